#pragma once
// Where the program remembers the full extracts it dated by their files (see DatedExtract): the
// settings of the school's Auguron database, one row for the bytes of each, written in the
// build's transaction (AuguronCache::PutDatedExtracts) and read before the next run dates its
// extracts.
//
//   key    "DATED_EXTRACT-" + the SHA-256 of the bytes in lower-case hex
//   value  the local time the bytes stand for, followed by one blank: "20151002180000 "
#include <QString>

#include <vector>

#include "framework/schoolimportentry.h"

namespace auguron {

extern const char kDatedExtractPrefix[];

QString DatedExtractKey(const DatedExtract& extract);
QString DatedExtractValue(const DatedExtract& extract);
// False when the key is not one of these rows or the value is not readable.
bool ParseDatedExtract(const QString& key, const QString& value, DatedExtract* extract);

// The dated extracts remembered in the Auguron database of the data folder (its OS path), in the
// order of their keys. Nothing is created or changed; none when the database is missing, is
// reached through a link, cannot be read or holds no settings.
std::vector<DatedExtract> ReadDatedExtracts(const QString& dataFolder);

}  // namespace auguron
