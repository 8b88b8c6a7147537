#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/nightaccount.h"
#include "framework/tableaccount.h"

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

}  // namespace
