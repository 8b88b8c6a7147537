#pragma once
// What the tests of the change generators share: builds on a temporary folder, each one init,
// the case's Put calls, the generators under test and finishBuild, with the clock pinned at
// 2015-06-01 14:03:07; and the Auguron rows a build wrote, in the order of their keys.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "auguron/auguroncache.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "tests/auguron/auguron_rows.h"

namespace generatortest {

using Puts = std::function<void(AuguronCache&)>;
using Generator = bool (AuguronCache::*)();

using auguronrows::Row;

// The students every build hands over before the case's own values, so that they are never new:
// S1 Anna Berg, S2 Robert Cole who goes by Bob, S3 Carl Dunn.
inline void PutRoll(AuguronCache& cache) {
    EXPECT_TRUE(cache.PutStudent("S1", "Anna", "Berg", "", "CAL", "9", "20140825"));
    EXPECT_TRUE(cache.PutStudent("S2", "Robert", "Cole", "Bob", "CAL", "10", "20140825"));
    EXPECT_TRUE(cache.PutStudent("S3", "Carl", "Dunn", "", "CAL", "11", "20140825"));
}

// A case: the Put calls of a first and of a second build, and the rows the second writes. Beside
// them every case checks that the first build (which creates the tables) and a repeat of it write
// nothing, that the second build leaves no row marked 0 in `tables`, and that a third build equal
// to the second writes nothing: a removal is reported once.
struct Case {
    const char* name;  // the test's name: letters and digits
    std::vector<Generator> generators;
    std::vector<const char*> tables;
    Puts first;
    Puts second;
    std::vector<Row> expected;
};

inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

inline std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A connection left by an earlier test points at a folder that is gone.
        if (QSqlDatabase::contains()) QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
        ASSERT_TRUE(dir_.isValid());
        folder_ = QString::fromStdString(platform::FromOsPath(dir_.path())) + '\\';
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(14, 3, 7)));
    }
    void TearDown() override { platform::ClearFixedNowForTesting(); }

    // One build of the school year: init, the roll (unless withRoll is false), puts, each
    // generator (each must succeed), finishBuild. Returns the Auguron rows this build wrote.
    std::vector<Row> Build(const Puts& puts, const std::vector<Generator>& generators,
                           bool withRoll = true, const QString& schoolYear = "2015") {
        const int before = AuguronCount();
        {
            AuguronCache cache;
            EXPECT_TRUE(cache.init(folder_, schoolYear));
            if (withRoll) PutRoll(cache);
            if (puts) puts(cache);
            for (Generator generator : generators) EXPECT_TRUE((cache.*generator)());
            EXPECT_TRUE(cache.finishBuild());
        }
        return RowsAfter(before);
    }

    // Rows of the Auguron table from position `first` on, in the order of their keys (the
    // sequence numbers grow with every row written).
    static std::vector<Row> RowsAfter(int first) { return auguronrows::RowsFrom(first); }

    void RunCase(const Case& c) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Build(c.first, c.generators).empty()) << "first build";
        EXPECT_TRUE(Build(c.first, c.generators).empty()) << "identical build";
        EXPECT_EQ(Build(c.second, c.generators), c.expected);
        for (const char* table : c.tables) {
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ") + table + " WHERE updated=0"),
                      0)
                << table;
        }
        EXPECT_TRUE(Build(c.second, c.generators).empty()) << "third build";
    }

    // The first build of a new school year, which empties the tables: its values give nothing,
    // whatever the year before held.
    void RunIntoNewYear(const Case& c) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Build(c.first, c.generators).empty());
        EXPECT_TRUE(Build(c.second, c.generators, true, "2016").empty()) << "a new school year";
    }

    static int AuguronCount() { return Count("SELECT COUNT(*) FROM auguron"); }

    static int Count(const QString& statement) {
        if (!QSqlDatabase::contains()) return 0;
        QSqlQuery query(QSqlDatabase::database());
        if (!query.exec(statement) || !query.next()) return 0;
        return query.value(0).toInt();
    }

    QTemporaryDir dir_;
    QString folder_;
};

// The case tables of the generators are instantiated over this suite.
class CaseTest : public GeneratorTest, public ::testing::WithParamInterface<Case> {};

}  // namespace generatortest
