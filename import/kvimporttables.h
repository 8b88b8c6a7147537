#pragma once
// The import's side of the night's table account (framework/tableaccount.h): the line that names
// a table passed over for a header of no column the program knows, and the hold of the night's
// full extracts against the tables the school's last saved build remembers
// (auguron/extracttables.h).
#include <QString>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "framework/logtext.h"
#include "framework/nightaccount.h"
#include "framework/tableaccount.h"

class ExtractListing;
class SchoolImportEntry;

namespace kvimport {

using TableLog = std::function<void(int level, const LogMessage& message)>;

// The level 3 line of a table passed over for a header of no column the program knows: where its
// header stands, its first columns, and how many lines were read with it.
LogMessage PassedOverLine(const TableAccount::Table& table);

// Holds the tables the night's full extracts stored against those the last saved build of the
// data folder (its OS path) remembers, and makes tonight's the ones the build saves. An extract
// short of a remembered table that the school's Augurons/StoppedTables.txt does not name is named
// at level 3 and not read; the ones it names are named at level 4 and forgotten. An extract not
// read whole has said why, and is not named again. Nothing is held on the first night the build
// remembers nothing; the school's file is read all the same, to be removed with the build. False
// when a table is missing.
bool HoldTablesAgainstLastNight(SchoolImportEntry& entry, NightAccount& account,
                                const QString& dataFolder, const TableLog& log);

// Makes the last saved night's dated copies of an extract tonight's (`tonight`: the file names of
// tonight's full extracts). An exporter that dates its files ("notes-20150602.kxe") and cleans up
// yesterday's copy sends the same extract under a new name: where the copies the last saved night
// read are all gone, and tonight brings one new copy of the same name but for its date, that copy
// is held to what they held, so that a table it leaves out is left out, not an extract missing.
void FollowDatedCopies(SchoolImportEntry& entry, const std::vector<QString>& tonight);

// Names at level 4 each full extract the listing passes over as an older dated copy of another
// (ExtractListing::OlderCopies): a file of the school's the night does not read.
void NameOlderCopies(const ExtractListing& listing, const TableLog& log);

// Of each key column, the columns tonight's full extracts brought, each with the day of the newest
// extract that brought it (its day number): an update's value gives way only to an extract
// written after it that brings it.
using BroughtDays = std::map<QString, std::map<QString, int>>;
// What the full extracts stored (TableAccount::StoredByExtract), dated by the day of each extract
// (by file name); an extract without a day brings nothing that an update gives way to.
BroughtDays DayEachValueWasBrought(const ExtractTables& stored, const std::map<QString, int>& days);
// Whether an update of `day`'s column of the key column gives way to what the full extracts
// brought. A record of its own (a note, an incident, a mark) gives way whole to any newer table of
// its key; a student's column to a newer one of the same kind (the parts of an address go
// together), or to itself where it is of no kind apart: a table of classes written after the
// update says nothing of the student's address.
bool GivesWay(const BroughtDays& brought, const QString& key, const QString& column, int day);

// Whether the text of a full extract's table of the key column and columns is kept for a later
// night to read again: a table of what the night derives afresh and no cache keeps (the
// calendars, their terms, days and periods, the courses, sections and rooms, the lists other
// tables name from), and the students' table that holds their calendars or the days they entered
// and left.
bool SavesTableText(const QString& key, const std::set<QString>& columns);

// Of a table the last saved night read that an extract present tonight did not bring, nor
// another full extract, the texts saved of it: read again before the night is held against the
// last one, they stand for the table left out.
struct TextsToReadAgain {
    QString extract;  // the extract's file name
    QString table;    // its key column, and the columns left out where others of the key came
    std::vector<const TableText*> texts;
    // The key's columns tonight's full extracts brought: read again, a text leaves them as
    // tonight's tables have them.
    std::set<QString> tonight;
};
// What the full extracts read so far left out that the last saved night's texts can stand for:
// the texts of the extract of the key (of the columns named, where the key's other tables came);
// of the students' tables, only where no full extract brought a table of the students. The school's
// Augurons/StoppedTables.txt is read as HoldTablesAgainstLastNight reads it: what it names is not
// read again.
std::vector<TextsToReadAgain> TablesToReadAgain(const SchoolImportEntry& entry,
                                                const NightAccount& account,
                                                const QString& dataFolder);

// The level 3 line of a table read again from the last saved night's text: its values are kept,
// as those of a table the caches keep.
LogMessage ReadAgainLine(const TextsToReadAgain& again);

// Removes Augurons/StoppedTables.txt once the build that read it is saved, and says so.
void ForgetStoppedTables(SchoolImportEntry& entry, const QString& dataFolder, const TableLog& log);

}  // namespace kvimport
