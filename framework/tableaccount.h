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
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "framework/logtext.h"

// What the tables of one extract stored, known by what it is: by key column (the kind of record),
// the columns its tables of that key held. An empty set stands for any table of the key, as a
// build that remembered no columns wrote it.
using TableColumns = std::map<QString, std::set<QString>>;
// Those of each full extract, by the extract's file name.
using ExtractTables = std::map<QString, TableColumns>;
// Of one extract's tables of one key column, how many held each set of columns: two tables of one
// kind (the period and the daily marks, two tables of grades) are two, where TableColumns holds
// the columns of both as one. At most kMostShapes sets a key; past them the key has none, and is
// held by its columns alone.
using TableShapes = std::map<std::set<QString>, int>;
using ExtractShapes = std::map<QString, std::map<QString, TableShapes>>;
constexpr std::size_t kMostShapes = 16;

// A table of a full extract as the night read it: its header and lines, after the settings of its
// file that it was read under. The night derives the school year, the school days, the sections
// and what the lists name from such tables afresh, and no cache holds them: where a later night's
// extract leaves one out, the text is read again in its place.
struct TableText {
    QString extract;  // the extract's file name
    QString key;      // the key column
    std::set<QString> columns;
    QByteArray text;  // the bytes as the file held them
};
// Counts one more table of the set of columns (at most kMostShapes of one set); false, and
// nothing counted, when it would be the key's set past kMostShapes.
bool CountShape(TableShapes& shapes, const std::set<QString>& shape);

// The kinds of values the Auguron build keeps as the last saved build cached them when no full
// extract brings them tonight: a table left out is no value removed.
enum class KeptValues {
    Students,           // StdKey with the students' names or grade levels
    Addresses,          // StdKey with address columns
    Lockers,            // StdKey with StdLockerNum
    LicensePlates,      // StdKey with StdLicPlate
    ParkingSpots,       // StdKey with StdParkSpot
    GoesByNames,        // StdKey with StdGoesByName
    ColumnNotes,        // StdKey with StdNote
    LegalAlerts,        // StdKey with StdLegalAlert
    MedicalAlerts,      // StdKey with StdMedAlert
    Notes,              // NoteStdRef
    MedicalConditions,  // MedConditStdRef
    MedicalHistory,     // MedHistStdRef
    Conduct,            // CndInKey, CndOutKey
    Contacts,           // ConStdRef
    Attendance,         // AttStdRef
    Schedules,          // StdKey with StdSecRef or StdHRSecRef
    Homerooms,          // StdKey with StdHRName or another homeroom column: classes too
    Grades,             // GrdStdRef
    Staff,              // TchKey and the staff's own records: nothing cached to keep
    NotCached,          // notes of sections and conduct, lunches, fees: nothing cached either
    Calendars,          // calendars' days, students' calendars and enrolment: never kept
};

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
    // once the account holds kMostTables. `columns`: of a table stored, the names of its columns
    // the program knows; they are kept by extract and key column, not by table, so that a file
    // of many tables costs no more than one.
    std::size_t Enter(const Table& table, const QStringList& columns = QStringList());
    // One more line passed over with the current table, when it is a header of no known column
    // that no "*", file end or other header has ended; false otherwise.
    bool ContinuePassedOver();
    // The current table ends: a "*" line, or the end of the file that holds it.
    void End() { current_ = kNone; }
    // A data line of the current table, stored or not: the table is not empty.
    void CountLine();
    // A line of the current table was refused (it counts as a line).
    void CountRefusedLine();
    // The table is not read; the first reason given stays.
    void Refuse(std::size_t table, const LogMessage& why);

    const std::vector<Table>& Tables() const { return tables_; }
    const Table& At(std::size_t table) const { return tables_[table]; }
    // The headers of no known column whose header stands in the file and that were not taken
    // before, in order: each is to be named once, when its file has been read.
    std::vector<std::size_t> TakePassedOver(const QString& file);
    // What the tables of full extracts that were stored held, by the extract's file name (the
    // last part of its path).
    ExtractTables StoredByExtract() const;
    // The same, table by table: of each extract and key column, the sets of columns its tables
    // held.
    ExtractShapes StoredShapesByExtract() const;
    // Of each key column, the sets of columns of the stored tables of updates; past kMostShapes
    // sets a key has none (an empty map).
    const std::map<QString, TableShapes>& UpdateShapes() const { return updateShapes_; }
    // Takes out of what a build is to remember of tonight (by the extract's file name, as
    // StoredByExtract gives it) the columns and tables that only tables of full extracts without
    // a line brought: such a table holds no value, so that a later night without it leaves
    // nothing out. What the tables hold is told as brought all the same.
    void ForgetEmptyTables(ExtractTables* tables, ExtractShapes* shapes) const;

private:
    std::vector<Table> tables_;
    // The columns of the stored tables of full extracts, by extract path and key column.
    std::map<QString, TableColumns> columns_;
    // Their sets of columns table by table, by extract path and key column; a key past
    // kMostShapes sets is marked by an empty map.
    std::map<QString, std::map<QString, TableShapes>> shapes_;
    std::map<QString, TableShapes> updateShapes_;
    // Of the stored tables of full extracts that held a line, the same two.
    std::map<QString, TableColumns> linedColumns_;
    std::map<QString, std::map<QString, TableShapes>> linedShapes_;
    std::size_t current_ = kNone;
    // The current table's known columns, and whether a line of it was met.
    std::set<QString> currentColumns_;
    bool currentLined_ = false;
    // Headers of no known column not yet taken.
    std::vector<std::size_t> unnamed_;
};

// Tables of one extract, each named by its key column, and by the columns left out where its
// key's other columns came ("StdKey (StdAddress1, StdCity)").
struct ExtractKeys {
    QString extract;  // the file name
    QStringList keys;
};

struct TableComparison {
    // Of the extracts the last saved night read that are gone tonight, those of which nothing
    // comes from any full extract: the night is not built without them.
    std::vector<ExtractKeys> missing;
    // What the full extracts no longer bring otherwise (left out of an extract that came, or of
    // one gone whose other tables came elsewhere): its values are kept.
    std::vector<ExtractKeys> leftOut;
    // Of what is not brought, what the school said it no longer sends.
    std::vector<ExtractKeys> stopped;
    // What the build remembers: tonight's, and what an extract that came left out and the school
    // did not name.
    ExtractTables remembered;
    // The same, table by table, where the shapes were given.
    ExtractShapes rememberedShapes;
    // The lines of the school's word that name nothing the last saved night read, as written.
    QStringList unmatched;
};

// Holds what the full extracts stored tonight against what the last saved night stored, by what
// it is: a key column's columns count as brought wherever tonight's extracts hold them, in one
// table or several, whatever the extract's name. `present`: the file names of tonight's full
// extracts. stoppedText is the school's word on what it no longer sends: one line a table, its
// extract's file name and, after a blank or TAB, its key column; the file name alone stands for
// every table of the extract; letter case does not matter, and blank lines and lines that begin
// with "//" say nothing. What it names is stopped instead of missing or left out.
// `kindOf` tells which kind of value a column of a key column's tables holds (0 when the columns
// of the key are all of one kind): a kind counts as brought when tonight's tables of the key hold
// one of its columns, so that an optional column left out leaves nothing out, and addresses left
// out beside the names do.
// Given the tables table by table (`shapesLastNight`, `shapesTonight`), an extract that came is
// also held table by table: a table the night before held whose set of columns does not come
// again, and of whose kinds not every one comes in another table of its key that did not stand
// for one of the night before's, is left out, named by its key and its columns.
using ColumnKind = std::function<int(const QString& key, const QString& column)>;
TableComparison CompareTables(const ExtractTables& remembered, const ExtractTables& tonight,
                              const std::set<QString>& present,
                              const QString& stoppedText = QString(),
                              const ColumnKind& kindOf = ColumnKind(),
                              const ExtractShapes* shapesLastNight = nullptr,
                              const ExtractShapes* shapesTonight = nullptr);
