#pragma once
// Where the program remembers the update extracts it retired (see RetiredUpdate): the settings
// of the school's Auguron database, one row a file, written in the build's transaction
// (AuguronCache::PutRetiredUpdates) and read before the next run stages its updates.
//
//   key    "RETIRED_UPDATE-" + the name of a file of "Updates", or "RETIRED_DATA_UPDATE-" + the
//          name of a file of the data folder itself (each byte one character, as Latin-1)
//   value  stamp, size, modification time and a hash of the bytes in hex, each followed by one
//          blank, then "keyed" and a blank: "20151002170000 1234 20151002170000123 9f86d0...0a08
//          keyed ". The hash is keyed by the school's salt (datedextracts.h), which the anonymised
//          copy of the database leaves out, so that guessed bytes of an update cannot be
//          confirmed from it. Rows of earlier versions hold the plain SHA-256 (no "keyed"), or
//          end after the modification time (no hash). An update read before it was retired
//          ends with the columns its tables held, by key column: "held=" and, for each key
//          column, the key, ":" and its columns separated by ",", the keys separated by ";",
//          then a blank: "held=NoteStdRef:NoteContent,NoteKey;StdKey:StdAddress1,StdCity ".
#include <QString>

#include <vector>

#include "framework/schoolimportentry.h"

namespace auguron {

extern const char kRetiredUpdatePrefix[];
extern const char kRetiredDataUpdatePrefix[];

QString RetiredUpdateKey(const RetiredUpdate& update);
QString RetiredUpdateValue(const RetiredUpdate& update);
// False when the key is not one of these rows or the value is not readable.
bool ParseRetiredUpdate(const QString& key, const QString& value, RetiredUpdate* update);
// The word after a keyed hash.
extern const char kRetiredUpdateKeyed[];
// What the columns an update held follow.
extern const char kRetiredUpdateHeld[];

// The retired updates remembered in the Auguron database of the data folder (its OS path), in
// the order of their keys. Nothing is created or changed; none when the database is missing, is
// reached through a link, cannot be read or holds no settings.
std::vector<RetiredUpdate> ReadRetiredUpdates(const QString& dataFolder);

}  // namespace auguron
