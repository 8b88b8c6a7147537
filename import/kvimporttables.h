#pragma once
// The import's side of the night's table account (framework/tableaccount.h): the line that names
// a table passed over for a header of no column the program knows.
#include <QString>

#include "framework/logtext.h"
#include "framework/tableaccount.h"

namespace kvimport {

// The level 3 line of a table passed over for a header of no column the program knows: where its
// header stands, its first columns, and how many lines were read with it.
LogMessage PassedOverLine(const TableAccount::Table& table);

}  // namespace kvimport
