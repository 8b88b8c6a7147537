#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/nightaccount.h"
#include "framework/tableaccount.h"

// Found beside the type, where the comparisons look for them.
bool operator==(const ExtractKeys& a, const ExtractKeys& b) {
    return a.extract == b.extract && a.keys == b.keys;
}

void PrintTo(const ExtractKeys& keys, std::ostream* os) {
    *os << keys.extract.toStdString() << ": " << keys.keys.join(", ").toStdString();
}

namespace {

using Outcome = TableAccount::Outcome;

TableAccount::Table At(const char* extract, const char* file, int line, Outcome outcome,
                       const char* key = "", bool full = true) {
    TableAccount::Table table;
    table.extract = extract;
    table.file = file;
    table.line = line;
    table.full = full;
    table.outcome = outcome;
    table.key = key;
    return table;
}

TableAccount::Table Unknown(const char* file, int line) {
    TableAccount::Table table = At(file, file, line, Outcome::PassedOver);
    table.known = false;
    return table;
}

// A table read through an include belongs to the extract that includes it; updates and tables
// not stored are no extract's tables.
TEST(TableAccount, StoredTablesOfFullExtractsByTheirFileName) {
    TableAccount account;
    account.Enter(At("/d/students.kxe", "/d/students.kxe", 3, Outcome::Stored, "StdKey"),
                  {"StdKey", "StdLastName"});
    account.Enter(At("/d/students.kxe", "/d/parts/notes.txt", 1, Outcome::Stored, "NoteStdRef"));
    account.Enter(At("/d/students.kxe", "/d/students.kxe", 9, Outcome::Stored, "StdKey"),
                  {"StdKey", "StdCity"});
    account.Enter(At("/d/students.kxe", "/d/students.kxe", 15, Outcome::PassedOver));
    account.Enter(At("/d/contacts.kxe", "/d/contacts.kxe", 2, Outcome::Refused));
    account.Enter(At("/d/u.kxu", "/d/u.kxu", 2, Outcome::Stored, "StdKey", false), {"StdZip"});
    EXPECT_EQ(
        account.StoredByExtract(),
        (ExtractTables{{"students.kxe",
                        {{"StdKey", {"StdCity", "StdKey", "StdLastName"}}, {"NoteStdRef", {}}}}}));
}

// A table without a line holds no value: what only such tables brought is not remembered (a
// later night without them leaves nothing out), while what tables with lines brought, and what
// the night before's left-out tables carried, is. A refused line is a line.
TEST(TableAccount, ForgetsWhatOnlyTablesWithoutALineBrought) {
    TableAccount account;
    account.Enter(At("/d/students.kxe", "/d/students.kxe", 3, Outcome::Stored, "StdKey"),
                  {"StdKey", "StdLastName"});
    account.CountLine();
    account.CountLine();
    account.Enter(At("/d/students.kxe", "/d/students.kxe", 9, Outcome::Stored, "StdKey"),
                  {"StdKey", "StdCity"});
    account.End();
    account.Enter(At("/d/students.kxe", "/d/students.kxe", 12, Outcome::Stored, "StdKey"),
                  {"StdKey", "StdLastName"});
    account.End();
    account.Enter(At("/d/notes.kxe", "/d/notes.kxe", 1, Outcome::Stored, "NoteStdRef"),
                  {"NoteStdRef", "NoteTitle"});
    account.End();
    account.Enter(At("/d/calendar.kxe", "/d/calendar.kxe", 1, Outcome::Stored, "PerKey"),
                  {"PerKey"});
    account.CountRefusedLine();
    // An update's line makes no full extract's table one with lines.
    account.Enter(At("/d/u.kxu", "/d/u.kxu", 2, Outcome::Stored, "StdKey", false), {"StdCity"});
    account.CountLine();

    ExtractTables tables = account.StoredByExtract();
    ExtractShapes shapes = account.StoredShapesByExtract();
    ASSERT_EQ((shapes["students.kxe"]["StdKey"][{"StdKey", "StdLastName"}]), 2);
    // Carried from the night before, beside tonight's.
    tables["students.kxe"]["StdKey"].insert("StdZip");
    account.ForgetEmptyTables(&tables, &shapes);
    EXPECT_EQ(tables,
              (ExtractTables{{"students.kxe", {{"StdKey", {"StdKey", "StdLastName", "StdZip"}}}},
                             {"calendar.kxe", {{"PerKey", {"PerKey"}}}}}));
    EXPECT_EQ(shapes,
              (ExtractShapes{{"students.kxe", {{"StdKey", {{{"StdKey", "StdLastName"}, 1}}}}},
                             {"calendar.kxe", {{"PerKey", {{{"PerKey"}, 1}}}}}}));
}

// Lines of no known column read one after another are one table passed over; a "*" or a file's
// end, or any other header, ends it. Each is taken once, by the file its header stands in.
TEST(TableAccount, HeadersOfNoKnownColumnAreTablesPassedOver) {
    TableAccount account;
    account.Enter(At("/d/a.kxe", "/d/a.kxe", 1, Outcome::Stored, "StdKey"));
    EXPECT_FALSE(account.ContinuePassedOver());
    const std::size_t first = account.Enter(Unknown("/d/a.kxe", 5));
    EXPECT_TRUE(account.ContinuePassedOver());
    EXPECT_TRUE(account.ContinuePassedOver());
    account.End();
    EXPECT_FALSE(account.ContinuePassedOver());
    const std::size_t second = account.Enter(Unknown("/d/a.kxe", 9));
    account.Enter(At("/d/a.kxe", "/d/a.kxe", 10, Outcome::Stored, "TchKey"));
    EXPECT_FALSE(account.ContinuePassedOver());
    const std::size_t elsewhere = account.Enter(Unknown("/d/b.kxe", 1));
    EXPECT_EQ(account.At(first).linesPassedOver, 2);
    EXPECT_EQ(account.At(second).linesPassedOver, 0);
    EXPECT_EQ(account.TakePassedOver("/d/a.kxe"), (std::vector<std::size_t>{first, second}));
    EXPECT_EQ(account.TakePassedOver("/d/a.kxe"), std::vector<std::size_t>());
    EXPECT_EQ(account.TakePassedOver("/d/b.kxe"), std::vector<std::size_t>{elsewhere});
}

// A refused line is counted under its table and fails nothing; a refused table makes its file
// not read, with the first reason given.
TEST(TableAccount, ARefusedTableMakesItsFileNotReadAndARefusedLineIsCounted) {
    NightAccount night;
    night.Begin();
    night.Expect("/d/a.kxe");
    TableAccount& tables = night.Tables();
    const std::size_t read = tables.Enter(At("/d/a.kxe", "/d/a.kxe", 1, Outcome::Stored, "S"));
    tables.CountRefusedLine();
    tables.CountRefusedLine();
    EXPECT_EQ(tables.At(read).linesRefused, 2);
    night.ReadWhole("/d/a.kxe");
    EXPECT_TRUE(night.InputsRead());

    const std::size_t refused =
        night.RefuseTable(At("/d/a.kxe", "/d/inc.txt", 4, Outcome::Refused),
                          "inc.txt, 4:  Header does not contain a key field.");
    tables.Refuse(refused, "a second reason");
    night.ReadWhole("/d/inc.txt");
    EXPECT_EQ(night.OutcomeOf("/d/inc.txt"), NightAccount::Outcome::NotRead);
    EXPECT_FALSE(night.InputsRead());
    EXPECT_EQ(tables.At(refused).why.text(), "inc.txt, 4:  Header does not contain a key field.");
    EXPECT_EQ(night.Inputs().back().why.text(),
              "inc.txt, 4:  Header does not contain a key field.");

    night.Begin();
    EXPECT_TRUE(night.Tables().Tables().empty());

    // Past the most a night holds, a table is no entry; a refused one still fails its file.
    for (std::size_t i = 0; i < TableAccount::kMostTables; ++i)
        tables.Enter(At("/d/big.kxe", "/d/big.kxe", 1, Outcome::Stored, "StdKey"));
    EXPECT_EQ(tables.Enter(At("/d/big.kxe", "/d/big.kxe", 2, Outcome::Stored, "StdKey")),
              TableAccount::kNone);
    EXPECT_FALSE(tables.ContinuePassedOver());
    EXPECT_EQ(night.RefuseTable(At("/d/big.kxe", "/d/big.kxe", 3, Outcome::Refused), "refused"),
              TableAccount::kNone);
    EXPECT_EQ(night.OutcomeOf("/d/big.kxe"), NightAccount::Outcome::NotRead);
    EXPECT_EQ(tables.Tables().size(), TableAccount::kMostTables);
}

struct ComparisonCase {
    const char* name;
    ExtractTables tonight;
    std::set<QString> present;
    const char* stopped;
    std::vector<ExtractKeys> missing;
    std::vector<ExtractKeys> leftOut;
    std::vector<ExtractKeys> stoppedKeys;
    QStringList unmatched = {};
};

void PrintTo(const ComparisonCase& c, std::ostream* os) {
    *os << c.name;
}

class CompareTablesTest : public ::testing::TestWithParam<ComparisonCase> {};

// What the last saved night stored: names and addresses in two tables of StdKey, and notes; the
// contacts as a build wrote them before it remembered columns.
const ExtractTables kLastNight = {
    {"contacts.kxe", {{"ConStdRef", {}}}},
    {"students.kxe",
     {{"StdKey", {"StdAddress1", "StdCity", "StdKey", "StdLastName"}},
      {"NoteStdRef", {"NoteContent", "NoteStdRef"}}}},
};

// The students' addresses are a kind of value of their own; the other columns are their
// tables' records.
int AddressesApart(const QString& key, const QString& column) {
    return key == "StdKey" && (column == "StdAddress1" || column == "StdCity") ? 1 : 0;
}

TEST_P(CompareTablesTest, HoldsWhatTheNightStoredByWhatItIs) {
    const ComparisonCase& c = GetParam();
    const TableComparison compared = CompareTables(kLastNight, c.tonight, c.present,
                                                   QString::fromUtf8(c.stopped), AddressesApart);
    EXPECT_EQ(compared.missing, c.missing);
    EXPECT_EQ(compared.leftOut, c.leftOut);
    EXPECT_EQ(compared.stopped, c.stoppedKeys);
    EXPECT_EQ(compared.unmatched, c.unmatched);
}

const std::set<QString> kBoth = {"contacts.kxe", "students.kxe"};
const ExtractTables kSame = kLastNight;
const ExtractTables kNoContacts = {{"students.kxe", kLastNight.at("students.kxe")}};
const ExtractTables kNoNotes = {
    {"contacts.kxe", {{"ConStdRef", {"ConStdRef"}}}},
    {"students.kxe", {{"StdKey", {"StdAddress1", "StdCity", "StdKey", "StdLastName"}}}}};

INSTANTIATE_TEST_SUITE_P(
    Nights, CompareTablesTest,
    ::testing::Values(
        ComparisonCase{"every table again", kSame, kBoth, "", {}, {}, {}},
        ComparisonCase{"names and addresses merged into one table, and more tables",
                       {{"contacts.kxe", {{"ConStdRef", {"ConFirstName"}}}},
                        {"students.kxe",
                         {{"StdKey", {"StdAddress1", "StdCity", "StdKey", "StdLastName"}},
                          {"NoteStdRef", {"NoteContent", "NoteStdRef"}},
                          {"FeeStdRef", {}}}},
                        {"new.kxe", {{"TchKey", {}}}}},
                       {"contacts.kxe", "students.kxe", "new.kxe"},
                       "",
                       {},
                       {},
                       {}},
        ComparisonCase{"an extract missing",
                       kNoContacts,
                       {"students.kxe"},
                       "",
                       {{"contacts.kxe", {"ConStdRef"}}},
                       {},
                       {}},
        ComparisonCase{"an emptied table left out of an extract that came",
                       kNoNotes,
                       kBoth,
                       "",
                       {},
                       {{"students.kxe", {"NoteStdRef"}}},
                       {}},
        ComparisonCase{"columns left out of a table that came",
                       {{"contacts.kxe", {{"ConStdRef", {}}}},
                        {"students.kxe",
                         {{"StdKey", {"StdKey", "StdLastName"}},
                          {"NoteStdRef", {"NoteContent", "NoteStdRef"}}}}},
                       kBoth,
                       "",
                       {},
                       {{"students.kxe", {"StdKey (StdAddress1, StdCity)"}}},
                       {}},
        ComparisonCase{"an extract renamed, or dated copies cleaned up",
                       {{"contacts.kxe", {{"ConStdRef", {}}}},
                        {"students_20150601.kxe", kLastNight.at("students.kxe")}},
                       {"contacts.kxe", "students_20150601.kxe"},
                       "",
                       {},
                       {},
                       {}},
        ComparisonCase{"an extract gone, part of it in another",
                       {{"contacts.kxe",
                         {{"ConStdRef", {}}, {"StdKey", {"StdAddress1", "StdCity", "StdKey"}}}}},
                       {"contacts.kxe"},
                       "",
                       {},
                       {{"students.kxe", {"NoteStdRef", "StdKey (StdLastName)"}}},
                       {}},
        ComparisonCase{"an extract the school stopped sending, the line copied from the log",
                       kNoContacts,
                       {"students.kxe"},
                       "// the school's word\r\n\r\n\u2068CONTACTS.KXE\u2069\r\nstudnets.kxe\r\n",
                       {},
                       {},
                       {{"contacts.kxe", {"ConStdRef"}}},
                       {"studnets.kxe"}},
        ComparisonCase{"a table the school stopped sending",
                       kNoNotes,
                       kBoth,
                       "students.kxe\tnotestdref\nstudents.kxe ConStdRef\n",
                       {},
                       {},
                       {{"students.kxe", {"NoteStdRef"}}},
                       {"students.kxe ConStdRef"}},
        // The failure's line names the file, or the file and key, between single quotes; cmd's
        // "echo" writes the double quotes it was given.
        ComparisonCase{"an extract stopped, its line written with the log's quotes",
                       kNoContacts,
                       {"students.kxe"},
                       "'contacts.kxe'\r\n",
                       {},
                       {},
                       {{"contacts.kxe", {"ConStdRef"}}}},
        ComparisonCase{"an extract stopped, its line written with double quotes",
                       kNoContacts,
                       {"students.kxe"},
                       "\"contacts.kxe\" \r\n",
                       {},
                       {},
                       {{"contacts.kxe", {"ConStdRef"}}}},
        ComparisonCase{"a table stopped, file and key between the log's quotes",
                       kNoNotes,
                       kBoth,
                       "'students.kxe NoteStdRef'\r\n",
                       {},
                       {},
                       {{"students.kxe", {"NoteStdRef"}}}},
        ComparisonCase{"a table stopped, file and key each between quotes",
                       kNoNotes,
                       kBoth,
                       "'students.kxe' 'NoteStdRef'\r\n",
                       {},
                       {},
                       {{"students.kxe", {"NoteStdRef"}}}},
        ComparisonCase{"a table stopped, the file alone between quotes",
                       kNoNotes,
                       kBoth,
                       "'students.kxe'\tNoteStdRef\r\n",
                       {},
                       {},
                       {{"students.kxe", {"NoteStdRef"}}}},
        // A quote that closes nothing is part of the name, which names nothing.
        ComparisonCase{"a quote left open",
                       kNoContacts,
                       {"students.kxe"},
                       "'contacts.kxe\r\n",
                       {{"contacts.kxe", {"ConStdRef"}}},
                       {},
                       {},
                       {"'contacts.kxe"}},
        ComparisonCase{"a word on a table that still comes",
                       kSame,
                       kBoth,
                       "students.kxe\ncontacts.kxe ConStdRef\n",
                       {},
                       {},
                       {}},
        ComparisonCase{"an optional column left out",
                       {{"contacts.kxe", {{"ConStdRef", {}}}},
                        {"students.kxe",
                         {{"StdKey", {"StdCity", "StdKey", "StdLastName"}},
                          {"NoteStdRef", {"NoteContent", "NoteDate", "NoteStdRef"}}}}},
                       kBoth,
                       "",
                       {},
                       {},
                       {}}));

// An extract that came is held against its own tables: another extract that brought the same kind
// the night before brings its own records, not those left out; one that brings the kind for the
// first time holds a table moved there.
TEST(CompareTables, HoldsAnExtractThatCameAgainstItsOwnTables) {
    const ExtractTables last = {
        {"more.kxe",
         {{"NoteStdRef", {"NoteContent", "NoteStdRef"}}, {"StdKey", {"StdCity", "StdKey"}}}},
        {"students.kxe",
         {{"NoteStdRef", {"NoteContent", "NoteStdRef"}},
          {"StdKey", {"StdAddress1", "StdKey", "StdLastName"}}}}};
    const std::set<QString> came = {"more.kxe", "students.kxe"};
    const ExtractTables leftOut = {{"more.kxe", last.at("more.kxe")},
                                   {"students.kxe", {{"StdKey", {"StdKey", "StdLastName"}}}}};
    EXPECT_EQ(CompareTables(last, leftOut, came, "", AddressesApart).leftOut,
              std::vector<ExtractKeys>(
                  {{"students.kxe", {"NoteStdRef (NoteContent)", "StdKey (StdAddress1)"}}}));

    ExtractTables moved = leftOut;
    moved["new.kxe"] = {{"NoteStdRef", {"NoteContent", "NoteStdRef"}},
                        {"StdKey", {"StdAddress1", "StdKey"}}};
    EXPECT_EQ(
        CompareTables(last, moved, {"more.kxe", "new.kxe", "students.kxe"}, "", AddressesApart)
            .leftOut,
        std::vector<ExtractKeys>());

    // Gone, it is held against what any extract brings: dated copies cleaned up.
    EXPECT_EQ(
        CompareTables(last, {{"more.kxe", last.at("more.kxe")}}, {"more.kxe"}, "", AddressesApart)
            .leftOut,
        std::vector<ExtractKeys>({{"students.kxe", {"StdKey (StdLastName)"}}}));
}

// Given table by table, two tables of one key in one extract are two: one left out is named by
// its columns and remembered so, while tables merged, split or with an optional column less
// bring the same.
TEST(CompareTables, HoldsTheTablesOfOneKeyTableByTable) {
    const std::set<QString> period = {"AttDate", "AttPerRef", "AttStdRef"};
    const std::set<QString> daily = {"AttAbs", "AttDate", "AttStdRef"};
    std::set<QString> both = period;
    both.insert(daily.begin(), daily.end());
    const ExtractTables last = {{"marks.kxe", {{"AttStdRef", both}}}};
    const ExtractShapes lastShapes = {{"marks.kxe", {{"AttStdRef", {{period, 2}, {daily, 1}}}}}};
    const std::set<QString> came = {"marks.kxe"};
    struct Night {
        const char* name;
        TableShapes tonight;
        QStringList leftOut;
    };
    const std::set<QString> periodLess = {"AttDate", "AttStdRef"};
    for (const Night& night : std::vector<Night>{
             {"every table again", {{period, 2}, {daily, 1}}, {}},
             {"the daily marks left out", {{period, 2}}, {"AttStdRef (AttAbs, AttDate)"}},
             {"one of two tables of period marks left out",
              {{period, 1}, {daily, 1}},
              {"AttStdRef (AttDate, AttPerRef)"}},
             {"all merged into one table", {{both, 1}}, {}},
             {"an optional column left out of a table", {{period, 2}, {periodLess, 1}}, {}},
         }) {
        SCOPED_TRACE(night.name);
        std::set<QString> columns;
        for (const auto& [shape, count] : night.tonight) columns.insert(shape.begin(), shape.end());
        const ExtractTables tonight = {{"marks.kxe", {{"AttStdRef", columns}}}};
        const ExtractShapes tonightShapes = {{"marks.kxe", {{"AttStdRef", night.tonight}}}};
        const TableComparison compared =
            CompareTables(last, tonight, came, "", ColumnKind(), &lastShapes, &tonightShapes);
        EXPECT_EQ(compared.leftOut, night.leftOut.isEmpty()
                                        ? std::vector<ExtractKeys>()
                                        : std::vector<ExtractKeys>({{"marks.kxe", night.leftOut}}));
        // Held against the next nights as it was.
        if (!night.leftOut.isEmpty()) {
            EXPECT_EQ(compared.rememberedShapes.at("marks.kxe").at("AttStdRef"),
                      lastShapes.at("marks.kxe").at("AttStdRef"));
        }
    }
}

// What an extract that came left out is held against the next nights still; what one gone
// left out, or what the school named, is not.
TEST(CompareTables, RemembersWhatAnExtractThatCameLeftOut) {
    ExtractTables kept = kNoNotes;
    kept["students.kxe"]["NoteStdRef"] = {"NoteContent", "NoteStdRef"};
    EXPECT_EQ(CompareTables(kLastNight, kNoNotes, kBoth, "", AddressesApart).remembered, kept);
    EXPECT_EQ(CompareTables(kLastNight, kNoNotes, kBoth, "students.kxe NoteStdRef", AddressesApart)
                  .remembered,
              kNoNotes);
}

}  // namespace
