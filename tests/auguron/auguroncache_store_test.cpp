// What the cache operations store, value by value and type by type, how their failures are
// worded, and the filter that lets a table's first build skip the lookups of new keys.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <random>
#include <string>

#include "auguron/cachefamilies.h"
#include "auguron/cachetables.h"
#include "tests/auguron/auguron_fixture.h"

namespace {

// "<typeof>:<hex>" of a stored value (hex() of an integer is that of its decimal text).
QString Stored(const QString& text) {
    return "text:" + QString::fromLatin1(text.toUtf8().toHex().toUpper());
}
QString Integer(int value) {
    return "integer:" + QString::fromLatin1(QByteArray::number(value).toHex().toUpper());
}

// Texts plain, empty, null, accented, outside the 16-bit range, and longer than short texts.
const QString kTexts[] = {"P1",
                          "",
                          QString(),
                          QString::fromUtf8("Zo\xC3\xAB"),
                          QString::fromUtf8("\xF0\x9D\x94\xB8x"),
                          QString(300, 'k'),
                          QString(300, 'k') + QString::fromUtf8("\xC3\xA9")};

void CacheTexts(AuguronCache& c) {
    int i = 0;
    for (const QString& text : kTexts) {
        const QString key = "S" + QString::number(i++);
        EXPECT_TRUE(c.PutPeriodAttendance(key, text, "3", text, "20150529", 1.9f, 0, i % 2, text));
        EXPECT_TRUE(c.PutDailyAttendance(key, text, text, "20150529", 0.5f, 0, 1));
        EXPECT_TRUE(c.PutConductIncident(key, "I1", text, "Victim", i % 2 == 0));
        EXPECT_TRUE(c.PutStudent(key, text, "Lee", "", "C1", "09", "20140825"));
    }
}

}  // namespace

// Texts are stored as text in UTF-8 (a null text as ''), amounts and flags bound as integers take
// the columns' own types, and the next build finds every row again by comparing the same values.
TEST_F(AuguronTest, CachedValuesKeepTheirTextsAndTypes) {
    ASSERT_TRUE(Begin());
    CacheTexts(cache());
    ASSERT_TRUE(Finish());

    QStringList period;
    QStringList daily;
    QStringList conduct;
    QStringList student;
    int i = 0;
    for (const QString& text : kTexts) {
        const QString key = Stored("S" + QString::number(i++));
        const QString t = Stored(text);
        period << QStringList{key,
                              t,
                              Stored("3"),
                              t,
                              Stored("20150529"),
                              Stored("1"),
                              Stored("0"),
                              Stored(QString::number(i % 2)),
                              t,
                              Integer(2)}
                      .join("|");
        daily << QStringList{key,           t,           t,           Stored("20150529"),
                             Stored("0.5"), Stored("0"), Stored("1"), Integer(2)}
                     .join("|");
        // An incident without a name is cached under a stand-in name.
        conduct << QStringList{key,
                               Stored("I1"),
                               text.isEmpty() ? Stored("NO INCIDENT NAME") : t,
                               Stored("Victim"),
                               Integer(i % 2 == 0 ? 1 : 0),
                               Integer(2)}
                       .join("|");
        student << QStringList{key,
                               t,
                               Stored("Lee"),
                               Stored(""),
                               Stored("C1"),
                               Stored("09"),
                               Stored("20150601"),
                               Stored("20140825"),
                               Integer(2)}
                       .join("|");
    }
    auto typed = [](const QString& table, const QStringList& columns) {
        QStringList parts;
        for (const QString& column : columns)
            parts << "typeof(" + column + ")||':'||hex(" + column + ")";
        return QueryRows("SELECT " + parts.join("||'|'||") + " FROM " + table + " ORDER BY rowid");
    };
    EXPECT_EQ(typed("period_attendance_cache",
                    {"admin_key", "period_code", "period_position", "attendance_code",
                     "attendance_date", "absent", "tardy", "excused", "calendar_key", "updated"}),
              period);
    EXPECT_EQ(typed("daily_attendance_cache",
                    {"admin_key", "time_frame", "attendance_code", "attendance_date", "absent",
                     "tardy", "excused", "updated"}),
              daily);
    EXPECT_EQ(typed("conduct_incident_cache",
                    {"admin_key", "incident_key", "name", "role", "positive", "updated"}),
              conduct);
    EXPECT_EQ(typed("student_cache",
                    {"admin_key", "first_name", "last_name", "goes_by_name", "calendar_key",
                     "grade_level", "date_created", "enter_date", "updated"}),
              student);

    ASSERT_TRUE(Begin());
    CacheTexts(cache());
    for (const char* table : {"period_attendance_cache", "daily_attendance_cache",
                              "conduct_incident_cache", "student_cache"}) {
        EXPECT_EQ(QueryRows(QString("SELECT count(*), min(updated), max(updated) FROM ") + table),
                  QStringList({"7|1|1"}))
            << table;
    }
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

// A false hit of the new-key filter sends a mark down the lookup path, which must leave the rows
// the straight insert leaves. Here every mark of a build takes that path, as the table did not
// begin the build empty.
TEST_F(AuguronTest, TheLookupPathLeavesTheRowsOfTheStraightInsert) {
    auto cacheMarks = [](AuguronCache& c) {
        for (int student = 0; student < 20; ++student) {
            for (int day = 20; day <= 29; ++day) {
                for (const char* period : {"P1", "P2"}) {
                    EXPECT_TRUE(c.PutPeriodAttendance("S" + QString::number(student), period, "1",
                                                      "A", "201505" + QString::number(day), 1, 0, 0,
                                                      "C1"));
                }
            }
        }
        // A mark given twice, and a known key with another code.
        EXPECT_TRUE(c.PutPeriodAttendance("S0", "P1", "1", "A", "20150520", 1, 0, 0, "C1"));
        EXPECT_TRUE(c.PutPeriodAttendance("S0", "P1", "1", "T", "20150520", 0, 1, 0, "C1"));
    };
    auto rows = [] {
        return QueryRows(
            "SELECT * FROM period_attendance_cache WHERE admin_key <> 'other' ORDER BY rowid");
    };

    ASSERT_TRUE(Begin());
    cacheMarks(cache());
    ASSERT_TRUE(Finish());
    const QStringList straight = rows();
    EXPECT_EQ(straight.size(), 401);
    EXPECT_TRUE(straight.contains("S0|P1|1|A|20150520|1|0|0|C1|1"));
    EXPECT_TRUE(straight.contains("S0|P1|1|T|20150520|0|1|0|C1|3"));

    QTemporaryDir other;
    ASSERT_TRUE(BeginIn(InternalFolder(other.path()), "2015"));
    EXPECT_TRUE(cache().PutPeriodAttendance("other", "P1", "1", "A", "20150529", 1, 0, 0, "C1"));
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(BeginIn(InternalFolder(other.path()), "2015"));
    cacheMarks(cache());
    ASSERT_TRUE(Finish());
    EXPECT_EQ(rows(), straight);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

// A caching step that merges its period marks with the cached rows leaves every row and mark
// that putting them one by one leaves, build after build: marks seen, given twice, changed,
// new, removed and too old to cache, a student handed over in two runs, a student not handed
// over at all, marks of no student, and rows whose texts or mark are NULL.
TEST_F(AuguronTest, MergedPeriodMarksLeaveTheRowsOfMarksPutOneByOne) {
    struct Mark {
        const char* student;
        const char* period;
        const char* code;
        const char* date;
    };
    const std::vector<std::vector<Mark>> builds = {
        {{"S1", "P1", "A", "20150520"},
         {"S1", "P2", "A", "20150520"},
         {"S1", "P1", "A", "20150520"},
         {"S1", "P1", "T", "20150520"},
         {"S2", "P1", "A", "20150501"},
         {"S2", "P1", "E", "20150521"},
         {"S1", "P3", "A", "20150522"},
         {"S3", "P1", "A", "20150522"},
         {"S3", "P2", "A", "20150522"},
         {"S3", "P3", "A", "20150522"},
         {"", "P1", "A", "20150522"}},
        {{"S1", "P1", "A", "20150520"},
         {"S1", "P2", "T", "20150520"},
         {"S2", "P1", "A", "20150501"},
         {"S2", "P2", "A", "20150430"},
         {"S1", "P3", "A", "20150522"},
         {"S1", "P4", "A", "20150529"},
         {"S1", "P4", "A", "20150529"},
         {"S3", "P1", "A", "20150522"},
         {"S3", "P2", "A", "20150522"},
         {"", "P1", "A", "20150522"},
         {"", "P2", "A", "20150522"}},
        {{"S1", "P1", "A", "20150520"},
         {"S1", "P2", "T", "20150520"},
         {"S3", "P2", "A", "20150522"},
         {"S3", "P1", "A", "20150522"}},
        {},
    };
    auto run = [&](const QString& folder, bool merge) {
        std::vector<QStringList> tables;
        for (const std::vector<Mark>& marks : builds) {
            EXPECT_TRUE(BeginIn(folder, "2015", merge));
            for (const Mark& m : marks) {
                if (merge) {
                    EXPECT_TRUE(cache().MergePeriodAttendance(m.student, m.period, "1", m.code,
                                                              m.date, 1, 0, 0, "C1"));
                } else {
                    EXPECT_TRUE(cache().PutPeriodAttendance(m.student, m.period, "1", m.code,
                                                            m.date, 1, 0, 0, "C1"));
                }
            }
            if (merge) cache().EndPeriodAttendance();
            EXPECT_TRUE(Finish());
            tables.push_back(Table("period_attendance_cache"));
            if (tables.size() == 1) {
                QueryRows("UPDATE period_attendance_cache SET calendar_key=NULL WHERE rowid=2");
                QueryRows("UPDATE period_attendance_cache SET updated=NULL WHERE rowid=5");
            }
        }
        return tables;
    };
    QTemporaryDir oneByOne;
    QTemporaryDir merged;
    const std::vector<QStringList> expected = run(InternalFolder(oneByOne.path()), false);
    EXPECT_EQ(expected[1].size(), 13);
    EXPECT_EQ(run(InternalFolder(merged.path()), true), expected);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

// A statement the database refuses is reported under the operation with the database's message
// and the driver's words, whether it is the first build's insert or a later build's lookup, and
// whether it ran on the driver's SQLite statement or through QtSql; the build is not saved.
TEST_F(AuguronTest, RefusedCacheStatementsAreReportedAsTheDriverWordsThem) {
    struct Case {
        const char* name;
        const char* trigger;
        bool rowBefore;
        const char* message;
    };
    const Case cases[] = {
        {"insert into a table that began empty",
         "CREATE TRIGGER refuse BEFORE INSERT ON period_attendance_cache BEGIN SELECT "
         "RAISE(ABORT, 'no new marks'); END",
         false, "no new marks Unable to fetch row"},
        {"lookup of a known mark",
         "CREATE TRIGGER refuse BEFORE UPDATE ON period_attendance_cache WHEN NEW.updated = 1 "
         "BEGIN SELECT RAISE(FAIL, 'no seen marks'); END",
         true, "no seen marks Unable to fetch row"},
    };
    for (int run = 0; run < 4; ++run) {
        const Case& c = cases[run % 2];
        const bool qtSql = run >= 2;
        SCOPED_TRACE(std::string(c.name) + (qtSql ? ", through QtSql" : ""));
        AuguronCache::SetQtSqlPutsForTesting(qtSql);
        QTemporaryDir dir;
        ASSERT_TRUE(BeginIn(InternalFolder(dir.path()), "2015"));
        if (c.rowBefore) {
            EXPECT_TRUE(
                cache().PutPeriodAttendance("S1", "P1", "1", "A", "20150529", 1, 0, 0, "C1"));
        }
        ASSERT_TRUE(Finish());
        {
            QSqlQuery query(QSqlDatabase::database());
            ASSERT_TRUE(query.exec(c.trigger)) << query.lastError().text().toStdString();
        }

        ASSERT_TRUE(BeginIn(InternalFolder(dir.path()), "2015"));
        EXPECT_FALSE(cache().PutPeriodAttendance("S1", "P1", "1", "A", "20150529", 1, 0, 0, "C1"));
        EXPECT_EQ(errors_,
                  QStringList{QString("Auguron Cache: PutPeriodAttendance: ") + c.message});
        QStringList reported;
        for (const LogLine& line : logs_) {
            if (line.method == "AuguronCache::PutPeriodAttendance")
                reported << QString::number(line.level) + " " + line.message;
        }
        EXPECT_EQ(reported, QStringList{QString("8 ") + c.message});
        // The build lacks the refused mark: it is not saved.
        EXPECT_FALSE(Finish());
    }
}

// The cache steps the statements QtSql prepared with the SQLite library the driver loaded: the
// process must hold that library once, never a second copy beside the driver's.
TEST_F(AuguronTest, TheDriverAndTheCacheShareOneSqliteLibrary) {
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutPeriodAttendance("S1", "P1", "1", "A", "20150529", 1, 0, 0, "C1"));
    ASSERT_TRUE(Finish());

    std::vector<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("libsqlite3") != std::string::npos)
                static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        },
        &loaded);
    ASSERT_EQ(loaded.size(), 1u);
    Dl_info step{};
    ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "sqlite3_step"), &step), 0);
    EXPECT_EQ(std::string(step.dli_fname), loaded[0]);
}

// No key once inserted is ever missed, through the filter's growth; keys never inserted are
// rarely taken for inserted ones; and the filter stays small.
TEST(KeyFilterTest, NeverMissesAKeyAndRarelyTakesANewOneForOld) {
    std::mt19937_64 random(29);
    std::vector<std::uint64_t> keys(300000);
    for (std::uint64_t& key : keys) key = random();
    auguron::KeyFilter filter;
    std::size_t missed = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        filter.insert(keys[i]);
        if (i % 1000 == 0) {
            for (std::size_t j = 0; j <= i; j += 97) missed += filter.mayContain(keys[j]) ? 0 : 1;
        }
    }
    for (std::uint64_t key : keys) missed += filter.mayContain(key) ? 0 : 1;
    EXPECT_EQ(missed, 0u);

    std::size_t falseHits = 0;
    const std::size_t probes = 300000;
    for (std::size_t i = 0; i < probes; ++i) falseHits += filter.mayContain(random()) ? 1 : 0;
    EXPECT_LT(falseHits, probes / 200);
    EXPECT_LE(filter.bytes(), keys.size() * 6);
}

TEST(CacheTablesTest, TextAffinityFollowsTheDeclaredTypes) {
    struct Case {
        const char* table;
        const char* column;
        bool text;
    };
    const Case cases[] = {
        {"period_attendance_cache", "absent", true},
        {"period_attendance_cache", "admin_key", true},
        {"period_attendance_cache", "updated", false},
        {"conduct_incident_cache", "positive", false},
        {"augr_type", "type_key", true},
        {"augr_type", "sort_order", false},
        {"period_attendance_cache", "absen", false},
        {"no_such_table", "absent", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(auguron::HasTextAffinity(auguron::TableIndex(c.table), c.column), c.text)
            << c.table << "." << c.column;
    }
}
