#pragma once
// The import's side of the night's table account (framework/tableaccount.h): the line that names
// a table passed over for a header of no column the program knows, and the hold of the night's
// full extracts against the tables the school's last saved build remembers
// (auguron/extracttables.h).
#include <QString>

#include <functional>

#include "framework/logtext.h"
#include "framework/nightaccount.h"
#include "framework/tableaccount.h"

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

// Removes Augurons/StoppedTables.txt once the build that read it is saved, and says so.
void ForgetStoppedTables(SchoolImportEntry& entry, const QString& dataFolder, const TableLog& log);

}  // namespace kvimport
