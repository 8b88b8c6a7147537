#pragma once
// The tables of one night's inputs, as the readers meet their headers. Each is entered with the
// input it is read as part of (the top-level extract, for a table read through an include), the
// file and line of its header, and what became of it: stored under its key column, passed over by
// a rule of the extract format (a header of no column the program knows, a custom table), or
// refused and why. A file is whole only when each of its tables is: the night's account takes
// the file of a refused table as not read (NightAccount::RefuseTable). A line refused under a
// table is counted there, and fails nothing.
//
// What the full extracts stored is held against the next night (CompareTables): a night whose
// extracts no longer bring a table the last saved night stored would report each of its values
// as removed.
//
// An entry costs nothing per line: the readers enter a table once a header, and a line passed
// over or refused adds one to a count. A night holds at most kMostTables entries, far more than a
// school's extracts have tables: past them a file of millions of short tables costs no memory,
// and its tables are neither named nor remembered (a refused one still fails its file).
#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <vector>

#include "framework/logtext.h"

// The key columns of the tables each full extract stored, in the order they were read, by the
// extract's file name.
using ExtractTables = std::map<QString, QStringList>;

class TableAccount {
public:
    enum class Outcome {
        Stored,      // read, its lines stored under its key column
        PassedOver,  // by a rule of the format: no column the program knows, a custom table
        Refused,     // not read: the night fails
    };
    struct Table {
        QString extract;    // the top-level input the table is read as part of, by its path
        QString file;       // the file whose line holds the header, by its path
        int line = 0;       // that line, counted from 1
        LogMessage where;   // the header's position as a line names it
        bool full = false;  // part of a full extract, not of an update
        Outcome outcome = Outcome::Stored;
        QString key;              // Stored: the key column
        LogMessage why;           // Refused: the line that said why
        bool known = true;        // false: a header of no column the program knows
        QString columns;          // of such a header: its first columns as the line names them
        int linesPassedOver = 0;  // of such a header: the lines after it read with it
        int linesRefused = 0;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kMostTables = 100000;

    void Clear();
    // Enters a table met at its header; it is the current table until the next one or End. kNone
    // once the account holds kMostTables.
    std::size_t Enter(const Table& table);
    // One more line passed over with the current table, when it is a header of no known column
    // that no "*", file end or other header has ended; false otherwise.
    bool ContinuePassedOver();
    // The current table ends: a "*" line, or the end of the file that holds it.
    void End() { current_ = kNone; }
    // A line of the current table was refused.
    void CountRefusedLine();
    // The table is not read; the first reason given stays.
    void Refuse(std::size_t table, const LogMessage& why);

    const std::vector<Table>& Tables() const { return tables_; }
    const Table& At(std::size_t table) const { return tables_[table]; }
    // The headers of no known column whose header stands in the file and that were not taken
    // before, in order: each is to be named once, when its file has been read.
    std::vector<std::size_t> TakePassedOver(const QString& file);
    // The key columns of the tables of full extracts that were stored, by the extract's file
    // name (the last part of its path).
    ExtractTables StoredByExtract() const;

private:
    std::vector<Table> tables_;
    std::size_t current_ = kNone;
    // Headers of no known column not yet taken.
    std::vector<std::size_t> unnamed_;
};

// Tables of one extract, by their key columns, one entry per table.
struct ExtractKeys {
    QString extract;  // the file name
    QStringList keys;
};

struct TableComparison {
    // The tables the last saved night stored that tonight's extracts do not bring.
    std::vector<ExtractKeys> missing;
    // Those of them the school said it no longer sends.
    std::vector<ExtractKeys> stopped;
};

// Holds the tables the full extracts stored tonight against those the last saved night stored.
// A table counts as brought while tonight's extracts hold as many tables of its key column as
// that night's did, wherever they stand: an extract renamed, or a table moved into another
// extract, still brings them. A key column short of them is missing from each extract that holds
// fewer of its tables than it did. stoppedText is the school's word on what it no longer sends:
// one line a table, its extract's file name and, after a blank or TAB, its key column; the file
// name alone stands for every table of the extract; letter case does not matter, and blank lines
// and lines that begin with "//" say nothing. A missing table it names is stopped instead.
TableComparison CompareTables(const ExtractTables& remembered, const ExtractTables& tonight,
                              const QString& stoppedText = QString());
