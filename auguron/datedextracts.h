#pragma once
// Where the program remembers the full extracts it dated by their files (see DatedExtract): the
// settings of the school's Auguron database, one row for the bytes of each, written in the
// build's transaction (AuguronCache::PutDatedExtracts) and read before the next run dates its
// extracts.
//
//   key    "DATED_EXTRACT-" + the SHA-256 of the bytes in lower-case hex
//   value  the local time the bytes stand for and a blank, then the size, modification time and
//          name of the file they were last seen as, separated by blanks (the name last, as the
//          SHA-256 of its bytes: a file name may be the school's own words):
//          "20151002180000 5120 20151002180000123 9f86d0…"; a value of the time and the blank
//          alone knows no file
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
