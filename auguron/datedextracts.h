#pragma once
// Where the program remembers the full extracts it dated by their files (see DatedExtract): the
// settings of the school's Auguron database, one row for the bytes of each, written in the
// build's transaction (AuguronCache::PutDatedExtracts) and read before the next run dates its
// extracts.
//
//   key    "DATED_EXTRACT-" + the hash of the bytes in lower-case hex
//   value  the local time the bytes stand for and a blank, then the size, modification time and
//          name of the file they were last seen as, separated by blanks (the name last, as a
//          hash of its bytes: a file name may be the school's own words), and " declared" when
//          the bytes declare an export date of their own (one the run could not believe):
//          "20151002180000 5120 20151002180000123 9f86d0…"; a value of the time and the blank
//          alone knows no file
//
// Both hashes are keyed by the school's own random salt, the row "DATED_EXTRACT_SALT" (64
// hex digits), which the anonymised copy of the database leaves out: the settings travel in the
// support package, and an unkeyed hash would confirm a guessed file name. Rows saved without a
// salt, by earlier versions, hold the plain SHA-256 of the bytes and of the name.
#include <QString>

#include <string>
#include <vector>

#include "framework/schoolimportentry.h"

namespace auguron {

extern const char kDatedExtractPrefix[];
extern const char kDatedExtractSaltKey[];

QString DatedExtractKey(const DatedExtract& extract);
QString DatedExtractValue(const DatedExtract& extract);
// False when the key is not one of these rows or the value is not readable.
bool ParseDatedExtract(const QString& key, const QString& value, DatedExtract* extract);

// A new salt for a school's hashes: 32 random bytes as 64 lower-case hex digits.
std::string NewDatedExtractSalt();
// True when the text is a salt as NewDatedExtractSalt makes them.
bool IsDatedExtractSalt(const QString& text);

struct SavedDatedExtracts {
    // The school's salt; empty when none was saved, and the rows are of the unkeyed form.
    std::string Salt;
    std::vector<DatedExtract> Extracts;
};

// The dated extracts remembered in the Auguron database of the data folder (its OS path), in the
// order of their keys, with the salt of their hashes. Nothing is created or changed; none when
// the database is missing, is reached through a link, cannot be read or holds no settings.
SavedDatedExtracts ReadDatedExtracts(const QString& dataFolder);

}  // namespace auguron
