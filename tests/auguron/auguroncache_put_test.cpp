// The cache operations and their change marks.
#include <functional>

#include "tests/auguron/auguron_fixture.h"

namespace {

using Step = std::function<bool(AuguronCache&)>;

// One row of the table that drives both parameterized tests. A case has at most two builds:
// `before` fills the tables a week earlier, and `put` then meets either those rows or an empty
// table, which are the two situations the operations tell apart.
struct PutCase {
    const char* name;
    // Run in a first build on 25 May 2015; null: `put` runs in the first build itself.
    Step before;
    // Run in the build of 1 June 2015; its result is expected to be true.
    Step put;
    // The one table that LeavesTheRowsAndMarks compares; the QtSql test reads all tables and
    // ignores this field.
    const char* table;
    // Expected rows, columns joined by a bar. An empty text leaves nothing between two bars and
    // NULL reads `<null>`, so `S1|Home|||1` holds two empty texts and the mark 1.
    QStringList rows;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter, so it has to
// stay in the namespace of PutCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const PutCase& c, std::ostream* os) {
    *os << c.name;
}

// Fixes student, kind and last argument so that an address case varies in one value only. A second
// call with another line is therefore a changed address of the same student.
bool Address(AuguronCache& c, const char* line) {
    return c.PutAddress("S1", "Home", line, "");
}
// Fixes everything but date and code, the two values the attendance cases turn on. Leaving out the
// code gives "A", so passing "T" for a date already stored means a changed record.
bool Daily(AuguronCache& c, const char* date, const char* code = "A") {
    return c.PutDailyAttendance("S1", "AM", code, date, 1.0f, 0.0f, 0);
}
// Period counterpart of Daily, with the same default code. The date decides whether a changed code
// is still recorded: 20150529 is three days before the build of 1 June, 20150422 is 40.
bool Period(AuguronCache& c, const char* date, const char* code = "A") {
    return c.PutPeriodAttendance("S1", "P1", "1", code, date, 1.0f, 0.0f, 0, "C1");
}

// In the expected rows the mark is 0 for a row from an earlier build that was not given again, 1
// for one given again or overwritten, 2 for a new key and 3 for a known key with a changed value.
// The marks drop to 0 when a build begins, except in grading_period_cache. Test names come from a
// case's position here, so inserting a case renames those after it.
const PutCase kPutCases[] = {
    {"new address",
     nullptr,
     [](AuguronCache& c) { return Address(c, "1 Main"); },
     "address_cache",
     {"S1|Home|1 Main||2"}},
    {"unchanged address",
     [](AuguronCache& c) { return Address(c, "1 Main"); },
     [](AuguronCache& c) { return Address(c, "1 Main"); },
     "address_cache",
     {"S1|Home|1 Main||1"}},
    {"address changed: new row beside the old, no key lookup",
     [](AuguronCache& c) { return Address(c, "1 Main"); },
     [](AuguronCache& c) { return Address(c, "2 Oak"); },
     "address_cache",
     {"S1|Home|1 Main||0", "S1|Home|2 Oak||2"}},
    {"same value twice in a first build",
     nullptr,
     [](AuguronCache& c) { return c.PutLocker("S1", "L1") && c.PutLocker("S1", "L1"); },
     "locker_cache",
     {"S1|L1|1"}},
    {"same new value twice in a later build",
     [](AuguronCache& c) { return c.PutLocker("S1", "L1"); },
     [](AuguronCache& c) { return c.PutLocker("S1", "L2") && c.PutLocker("S1", "L2"); },
     "locker_cache",
     {"S1|L1|0", "S1|L2|1"}},
    {"note of a known key with a new title",
     [](AuguronCache& c) { return c.PutNote("S1", "N1", "T1", "C"); },
     [](AuguronCache& c) { return c.PutNote("S1", "N1", "T2", "C"); },
     "note_cache",
     {"S1|N1|T1|C|0", "S1|N1|T2|C|3"}},
    {"note changed within a first build",
     nullptr,
     [](AuguronCache& c) {
         // The second title is recognised as a change of S1/N1 although the table was empty when
         // the build began: keys put earlier in the same build count as known. The first row keeps
         // its mark 2 and the second gets 3.
         return c.PutNote("S1", "N1", "T1", "C") && c.PutNote("S1", "N1", "T2", "C");
     },
     "note_cache",
     {"S1|N1|T1|C|2", "S1|N1|T2|C|3"}},
    {"note of another student is a new key",
     [](AuguronCache& c) { return c.PutNote("S1", "N1", "T", "C"); },
     [](AuguronCache& c) { return c.PutNote("S2", "N1", "T", "C"); },
     "note_cache",
     {"S1|N1|T|C|0", "S2|N1|T|C|2"}},
    {"conduct incident without name, key and role",
     nullptr,
     [](AuguronCache& c) { return c.PutConductIncident("S1", "", "", "", true); },
     "conduct_incident_cache",
     {"S1|NO INCIDENT KEY|NO INCIDENT NAME|NO INCIDENT ROLE|1|2"}},
    {"conduct roles of one incident are separate keys",
     [](AuguronCache& c) { return c.PutConductIncident("S1", "I1", "Fight", "Victim", false); },
     [](AuguronCache& c) { return c.PutConductIncident("S1", "I1", "Fight", "Witness", false); },
     "conduct_incident_cache",
     {"S1|I1|Fight|Victim|0|0", "S1|I1|Fight|Witness|0|2"}},
    {"an empty text is stored as '' and matched by the next build",
     [](AuguronCache& c) { return c.PutAddress("S1", "Home", QString(), ""); },
     [](AuguronCache& c) { return c.PutAddress("S1", "Home", QString(), QString()); },
     "address_cache",
     {"S1|Home|||1"}},
    {"a text beyond ASCII is stored as it reads",
     [](AuguronCache& c) { return c.PutNote("S1", "N1", "Zoë", "Straße 5"); },
     [](AuguronCache& c) { return c.PutNote("S1", "N1", "Zoë", "Straße 5"); },
     "note_cache",
     {"S1|N1|Zoë|Straße 5|1"}},
    {"daily attendance 30 days old while the table had rows",
     [](AuguronCache& c) { return Daily(c, "20150520"); },
     [](AuguronCache& c) { return Daily(c, "20150502"); },
     "daily_attendance_cache",
     {"S1|AM|A|20150520|1|0|0|0"}},
    {"daily attendance 30 days old in the table's first build",
     nullptr,
     [](AuguronCache& c) { return Daily(c, "20150502"); },
     "daily_attendance_cache",
     {"S1|AM|A|20150502|1|0|0|2"}},
    {"daily attendance 29 days old with another code",
     [](AuguronCache& c) { return Daily(c, "20150503"); },
     [](AuguronCache& c) { return Daily(c, "20150503", "T"); },
     "daily_attendance_cache",
     {"S1|AM|A|20150503|1|0|0|0", "S1|AM|T|20150503|1|0|0|3"}},
    {"daily amounts as their shortest text",
     nullptr,
     [](AuguronCache& c) {
         // Called directly because Daily fixes the amounts. 0.0f has to come back as `0` and 0.5f
         // as `0.5`, with no trailing zeros, since the expected row is compared as text.
         return c.PutDailyAttendance("S1", "AM", "H", "20150529", 0.0f, 0.5f, 1);
     },
     "daily_attendance_cache",
     {"S1|AM|H|20150529|0|0.5|1|2"}},
    {"period attendance 40 days old, unchanged",
     [](AuguronCache& c) { return Period(c, "20150422"); },
     [](AuguronCache& c) { return Period(c, "20150422"); },
     "period_attendance_cache",
     {"S1|P1|1|A|20150422|1|0|0|C1|1"}},
    {"period attendance 40 days old, another code",
     [](AuguronCache& c) { return Period(c, "20150422"); },
     [](AuguronCache& c) { return Period(c, "20150422", "T"); },
     "period_attendance_cache",
     {"S1|P1|1|A|20150422|1|0|0|C1|0"}},
    {"period attendance of this week, another code",
     [](AuguronCache& c) { return Period(c, "20150529"); },
     [](AuguronCache& c) { return Period(c, "20150529", "T"); },
     "period_attendance_cache",
     {"S1|P1|1|A|20150529|1|0|0|C1|0", "S1|P1|1|T|20150529|1|0|0|C1|3"}},
    {"period amounts truncated toward zero",
     nullptr,
     [](AuguronCache& c) {
         // 1.7 is stored as 1 and -0.5 as 0. The pair pins down truncation: rounding to nearest
         // would turn 1.7 into 2, and rounding down would turn -0.5 into -1.
         return c.PutPeriodAttendance("S1", "P1", "1", "A", "20150529", 1.7f, -0.5f, 1, "C1");
     },
     "period_attendance_cache",
     {"S1|P1|1|A|20150529|1|0|1|C1|2"}},
    {"student handed over twice in one build",
     nullptr,
     [](AuguronCache& c) {
         // The second call finds the key and overwrites the row, so one row remains with the later
         // first name. Its mark ends at 1, not 2, while date_created is the day of this build.
         return c.PutStudent("S1", "Ann", "Lee", "", "C1", "09", "20140825") &&
                c.PutStudent("S1", "Anne", "Lee", "", "C1", "09", "20140825");
     },
     "student_cache",
     {"S1|Anne|Lee||C1|09|20150601|20140825|1"}},
    {"known student renamed keeps date_created",
     [](AuguronCache& c) { return c.PutStudent("S1", "Ann", "Lee", "", "C1", "09", "20140825"); },
     [](AuguronCache& c) {
         // First name, goes-by name and grade level change in the existing row. date_created stays
         // 20150525, the day of the first build, so an overwrite must leave that column out.
         return c.PutStudent("S1", "Anne", "Lee", "Annie", "C1", "10", "20140825");
     },
     "student_cache",
     {"S1|Anne|Lee|Annie|C1|10|20150525|20140825|1"}},
    // A changed grade is a new grade to wait for and evaluate, dated the day it changed.
    {"grade value changed",
     [](AuguronCache& c) { return c.PutStudentGrades("S1", "SEC1", "Math", "Q1", "Final", "A"); },
     [](AuguronCache& c) { return c.PutStudentGrades("S1", "SEC1", "Math", "Q1", "Final", "B"); },
     "student_grades_cache",
     {"S1|SEC1|Math|Q1|Final|B|3|20150601"}},
    {"grade of a renamed section keeps its key",
     [](AuguronCache& c) { return c.PutStudentGrades("S1", "SEC1", "Math", "Q1", "Final", "A"); },
     [](AuguronCache& c) {
         // Only the section's name differs, and it is not part of the key, so the row is
         // overwritten. As the grade itself is still "A", the mark is 1 and the date stays
         // 20150525; in the case above, a new grade gives 3 and 20150601.
         return c.PutStudentGrades("S1", "SEC1", "Mathematics", "Q1", "Final", "A");
     },
     "student_grades_cache",
     {"S1|SEC1|Mathematics|Q1|Final|A|1|20150525"}},
    {"class of a renamed section keeps its key",
     [](AuguronCache& c) { return c.PutStudentSchedule("S1", "SEC1", "Math"); },
     [](AuguronCache& c) { return c.PutStudentSchedule("S1", "SEC1", "Mathematics"); },
     "student_schedule_cache",
     {"S1|SEC1|Mathematics|1"}},
    {"tumble: same key replaced, another order inserted",
     [](AuguronCache& c) { return c.PutTumble("T1", "Normal", "P1", "1"); },
     [](AuguronCache& c) {
         // The first and last arguments form the key. T1 with order 1 exists, so its kind and
         // period are replaced and the mark is 1; T1 with order 2 is unknown and is inserted with
         // mark 2.
         return c.PutTumble("T1", "Short", "P2", "1") && c.PutTumble("T1", "Short", "P3", "2");
     },
     "tumble_cache",
     {"T1|Short|P2|1|1", "T1|Short|P3|2|2"}},
    {"new grading period has no processed date",
     nullptr,
     [](AuguronCache& c) { return c.PutGradingPeriod("Q1", "Quarter 1", "20150105", "20150327"); },
     "grading_period_cache",
     {"Q1|Quarter 1|20150105|20150327|<null>|2"}},
    {"grading period keeps its processed date",
     [](AuguronCache& c) {
         // PutGradingPeriod takes no processed date and leaves it NULL on insert, so the step sets
         // it with a statement of its own. No WHERE is needed: the table holds just this period.
         return c.PutGradingPeriod("Q1", "Quarter 1", "20150105", "20150327") &&
                c.Run("test", "UPDATE grading_period_cache SET processed_date='20150401'");
     },
     [](AuguronCache& c) {
         // The new name is written over the old one, but processed_date keeps 20150401. An
         // overwrite that rebuilt the whole row would lose it and make the period look
         // unprocessed.
         return c.PutGradingPeriod("Q1", "Quarter One", "20150105", "20150327");
     },
     "grading_period_cache",
     {"Q1|Quarter One|20150105|20150327|20150401|1"}},
    {"grading period marks are not reset, nor is a vanished period deleted",
     [](AuguronCache& c) { return c.PutGradingPeriod("Q1", "Quarter 1", "20150105", "20150327"); },
     [](AuguronCache&) { return true; },
     "grading_period_cache",
     {"Q1|Quarter 1|20150105|20150327|<null>|2"}},
};

// Runs each case of kPutCases on the AuguronTest fixture, which supplies the cache, the collected
// errors and the query helpers. One test checks a case against its expected rows; the other uses
// Builds twice and compares the results with each other.
class PutCaseTest : public AuguronTest, public ::testing::WithParamInterface<PutCase> {
protected:
    // The case's builds in `folder`, then every row of every table of the database, each value
    // with its type, and what each step gave.
    QStringList Builds(const PutCase& c, const QString& folder) {
        // Collects everything to be compared as one flat list of lines: results of the steps, then
        // table names with their rows, then errors. Two runs agree only if all of it agrees, in
        // order.
        QStringList dump;
        if (c.before) {
            // The clock has to be moved before the build begins, so that the first build's rows
            // carry 25 May. It is set back before the second build, on which both the stored dates
            // and the age of attendance depend.
            platform::SetFixedNowForTesting(TestNow(5, 25));
            if (!BeginIn(folder, "2015")) return {"first build not begun"};
            // The bool is formatted as a number, so success reads `before: 1`. The result is
            // recorded, not asserted, because a step that fails on one path should show up as a
            // difference from the other.
            dump << QString("before: %1").arg(c.before(cache()));
            if (!Finish()) return {"first build not finished"};
            platform::SetFixedNowForTesting(TestNow());
        }
        if (!BeginIn(folder, "2015")) return {"build not begun"};
        dump << QString("put: %1").arg(c.put(cache()));
        // The tables are taken from the schema, so a new table is compared without a change here.
        // SQLite's internal tables are left out, and sorting by name makes the list independent of
        // creation order. All rows are read before Finish, in the state `put` left them.
        const QStringList tables = QueryRows(
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY name");
        for (const QString& table : tables) {
            QStringList values;
            for (const QString& column :
                 QueryRows("SELECT name FROM pragma_table_info('" + table + "')")) {
                // Pairs each value with its storage class, because plain text would hide a
                // difference in type: integer 1 gives `integer 1`, the text gives `text '1'` and
                // NULL gives `null NULL`. The quotes around the column name allow for names that
                // are SQL keywords.
                values << "typeof(\"" + column + "\")||' '||quote(\"" + column + "\")";
            }
            dump << table;
            // Rowid order makes the sequence in which rows were inserted part of the comparison,
            // not just their content.
            dump << QueryRows("SELECT " + values.join(", ") + " FROM " + table + " ORDER BY rowid");
        }
        if (!Finish()) dump << "build not finished";
        // The error texts close the list, so a run that reports something different fails the
        // comparison even when its rows are equal.
        dump << errors_;
        return dump;
    }
};

}  // namespace

TEST_P(PutCaseTest, LeavesTheRowsAndMarks) {
    const PutCase& c = GetParam();
    // The first build must be finished before the next begins, since it is Begin that resets the
    // marks. These are assertions because the expected rows mean nothing if the starting rows are
    // missing.
    if (c.before) {
        platform::SetFixedNowForTesting(TestNow(5, 25));
        ASSERT_TRUE(Begin());
        ASSERT_TRUE(c.before(cache()));
        ASSERT_TRUE(Finish());
        // Back to 1 June. Left at 25 May, the dates in the rows would be wrong, and 20150502 would
        // be 23 days old, inside the 30-day limit that its case tests.
        platform::SetFixedNowForTesting(TestNow());
    }
    ASSERT_TRUE(Begin());
    // A record that is deliberately not stored, such as attendance that is too old, still counts
    // as success, so this expects true for those cases as well.
    EXPECT_TRUE(c.put(cache()));
    // Checked while the build is still open, so the rows show the effect of `put` alone and not of
    // anything Finish does.
    EXPECT_EQ(Table(c.table), c.rows);
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

// A driver that gives no SQLite statement of its own runs the operations through QtSql: the
// same values of the same types in every table, the same marks, the same results.
TEST_P(PutCaseTest, LeavesTheSameDatabaseThroughQtSql) {
    const PutCase& c = GetParam();
    // The reference run, made in the fixture's own folder before the switch to QtSql is turned on.
    const QStringList direct = Builds(c, Folder());
    ASSERT_FALSE(direct.isEmpty());
    // Builds returns a single message if a build cannot begin, and two runs that failed alike
    // would compare equal. Requiring this line proves that the reference run reached its `put` and
    // that it succeeded.
    EXPECT_TRUE(direct.contains(QString("put: 1")));
    // The second run needs a folder of its own. In the first one it would find the rows already
    // stored, and cases meant for an empty table would take the lookup path.
    QTemporaryDir qtSqlDir;
    ASSERT_TRUE(qtSqlDir.isValid());
    AuguronCache::SetQtSqlPutsForTesting(true);
    EXPECT_EQ(Builds(c, InternalFolder(qtSqlDir.path())), direct);
}

// GoogleTest accepts only letters, digits and underscores in these names, which the descriptive
// case names do not satisfy. The position is used instead, and PrintTo supplies the readable name.
INSTANTIATE_TEST_SUITE_P(Cases, PutCaseTest, ::testing::ValuesIn(kPutCases),
                         [](const ::testing::TestParamInfo<PutCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// Every family through both of its paths: the first build's (the table began empty) and a later
// build's lookups, with the value unchanged and then changed.
TEST_F(AuguronTest, EveryCacheOperationInFirstAndLaterBuilds) {
    // One cache operation reduced to a single varying value. The lambda puts that value in a
    // column that is not part of the key, where the table has a key lookup, so "one" followed by
    // "two" is a change and not a second key.
    struct Family {
        const char* table;
        std::function<bool(AuguronCache&, const QString&)> put;
        // The length tells how a change is stored: two entries mean a new row beside the old, one
        // means the row was overwritten. A last mark of 2 belongs to tables without a key lookup,
        // 3 to those that recognise the key.
        QStringList marksAfterChange;  // unchanged value first, then the changed one
    };
    const Family families[] = {
        {"address_cache",
         [](AuguronCache& c, const QString& v) { return c.PutAddress("S1", "Home", v, "x"); },
         {"1", "2"}},
        {"locker_cache",
         [](AuguronCache& c, const QString& v) { return c.PutLocker("S1", v); },
         {"1", "2"}},
        {"license_plate_cache",
         [](AuguronCache& c, const QString& v) { return c.PutLicensePlate("S1", v); },
         {"1", "2"}},
        {"parking_spot_cache",
         [](AuguronCache& c, const QString& v) { return c.PutParkingSpot("S1", v); },
         {"1", "2"}},
        {"medical_condition_cache",
         [](AuguronCache& c, const QString& v) {
             return c.PutMedicalCondition("S1", "Asthma", "2", v);
         },
         {"1", "3"}},
        {"medical_history_cache",
         [](AuguronCache& c, const QString& v) {
             return c.PutMedicalHistory("S1", "H1", "Exam", v);
         },
         {"1", "3"}},
        {"note_cache",
         [](AuguronCache& c, const QString& v) { return c.PutNote("S1", "N1", "T", v); },
         {"1", "3"}},
        {"conduct_incident_cache",
         [](AuguronCache& c, const QString& v) {
             return c.PutConductIncident("S1", "I1", v, "Victim", true);
         },
         {"1", "3"}},
        {"student_schedule_cache",
         [](AuguronCache& c, const QString& v) { return c.PutStudentSchedule("S1", "SEC1", v); },
         {"1"}},
        {"student_contact_cache",
         [](AuguronCache& c, const QString& v) {
             return c.PutStudentContact("S1", "K1", "Bo", v, "Y", "N", "Y");
         },
         {"1", "3"}},
        {"daily_attendance_cache",
         [](AuguronCache& c, const QString& v) {
             // The date lies three days before the build. A date 30 or more days back would be
             // skipped in the second build, and the changed code would leave no second row.
             return c.PutDailyAttendance("S1", "AM", v, "20150529", 1, 0, 0);
         },
         {"1", "3"}},
        {"period_attendance_cache",
         [](AuguronCache& c, const QString& v) {
             return c.PutPeriodAttendance("S1", "P1", "1", v, "20150529", 1, 0, 0, "C1");
         },
         {"1", "3"}},
        {"student_cache",
         [](AuguronCache& c, const QString& v) {
             return c.PutStudent("S1", v, "Lee", "", "C1", "09", "20140825");
         },
         {"1"}},
        {"student_grades_cache",
         [](AuguronCache& c, const QString& v) {
             // Unlike the other tables with a single row, this one ends at 3: a changed grade is
             // overwritten in place but still marked as changed.
             return c.PutStudentGrades("S1", "SEC1", "Math", "Q1", "Final", v);
         },
         {"3"}},
        {"calendar_date_cache",
         [](AuguronCache& c, const QString& v) {
             return c.PutCalendarDate("C1", "Main", "20150529", v, "B1", "T1", "1");
         },
         {"1"}},
        {"timeframe_cache",
         [](AuguronCache& c, const QString& v) { return c.PutTimeFrame("TF1", v, "1", "C1"); },
         {"1"}},
        {"tumble_cache",
         [](AuguronCache& c, const QString& v) { return c.PutTumble("T1", v, "P1", "1"); },
         {"1"}},
    };
    ASSERT_TRUE(Begin());
    // Each value is given twice in the first build. The repeat must match the row just inserted,
    // and a duplicate would show in the next build as a second mark.
    for (const Family& f : families) {
        EXPECT_TRUE(f.put(cache(), "one")) << f.table;
        EXPECT_TRUE(f.put(cache(), "one")) << f.table;
    }
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(Begin());
    for (const Family& f : families) {
        SCOPED_TRACE(f.table);
        // One "0" proves two things: the repeated put added no row, and beginning the second build
        // reset the mark.
        EXPECT_EQ(QueryRows(QString("SELECT updated FROM ") + f.table), QStringList({"0"}));
        EXPECT_TRUE(f.put(cache(), "one"));
        EXPECT_TRUE(f.put(cache(), "two"));
        // For note_cache the mark goes from 0 to 1 with "one", then "two" adds a row marked 3,
        // giving 1 and 3. For student_grades_cache the same row goes 0, 1, 3, so a single 3
        // remains.
        EXPECT_EQ(QueryRows(QString("SELECT updated FROM ") + f.table + " ORDER BY rowid"),
                  f.marksAfterChange);
    }
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(AuguronTest, StudentKeysThatAreEmptyOrBeginWithATildeAreNotCached) {
    ASSERT_TRUE(Begin());
    // A null string, an empty one and a key starting with a tilde are treated alike. The calls
    // return true, because skipping such a student is not a failure and must not stop a build.
    for (const QString& key : {QString(), QString(""), QString("~123")}) {
        AuguronCache& c = cache();
        EXPECT_TRUE(c.PutAddress(key, "Home", "1 Main", ""));
        EXPECT_TRUE(c.PutLocker(key, "L1"));
        EXPECT_TRUE(c.PutLicensePlate(key, "ABC"));
        EXPECT_TRUE(c.PutParkingSpot(key, "P1"));
        EXPECT_TRUE(c.PutMedicalCondition(key, "Asthma", "2", ""));
        EXPECT_TRUE(c.PutMedicalHistory(key, "H1", "Exam", ""));
        EXPECT_TRUE(c.PutNote(key, "N1", "T", "C"));
        EXPECT_TRUE(c.PutConductIncident(key, "I1", "Fight", "Victim", false));
        EXPECT_TRUE(c.PutStudentSchedule(key, "SEC1", "Math"));
        EXPECT_TRUE(c.PutStudentContact(key, "K1", "Bo", "Y", "Y", "N", "Y"));
        EXPECT_TRUE(c.PutStudent(key, "Ann", "Lee", "", "C1", "09", "20140825"));
        EXPECT_TRUE(c.PutStudentGrades(key, "SEC1", "Math", "Q1", "Final", "A"));
    }
    // The attendance pair has no such rule; a lower-case key or a later tilde is cached.
    EXPECT_TRUE(cache().PutDailyAttendance("~123", "AM", "A", "20150529", 1, 0, 0));
    EXPECT_TRUE(cache().PutLocker("a~1", "L1"));
    // The counts are added up, so one zero covers these tables at once. None of them is written by
    // the two calls that are meant to store a row.
    EXPECT_EQ(
        QueryRows("SELECT (SELECT count(*) FROM address_cache) + (SELECT count(*) FROM "
                  "student_cache) + (SELECT count(*) FROM note_cache) + (SELECT count(*) "
                  "FROM student_grades_cache) + (SELECT count(*) FROM conduct_incident_cache)"),
        QStringList({"0"}));
    // The full row is compared because this table does receive one record: only `a~1` may be
    // there, with nothing from the three skipped keys.
    EXPECT_EQ(Table("locker_cache"), QStringList({"a~1|L1|2"}));
    EXPECT_EQ(QueryRows("SELECT count(*) FROM daily_attendance_cache"), QStringList({"1"}));
}

TEST_F(AuguronTest, KindWrittenTwiceIsOverwritten) {
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutAuguronType("note", "Notes", "d", "2", "035100", "73ecd4", 4, 2, false));
    // The log tells which path was taken, insert or overwrite, which the final row alone could not
    // show.
    EXPECT_TRUE(Logged(8, "Inserting new values"));
    EXPECT_TRUE(
        cache().PutAuguronType("note", "Note Alert", "e", "3", "aaaaaa", "bbbbbb", 5, 1, true));
    EXPECT_TRUE(Logged(8, "Existing dataset key found, overwriting values"));
    // One row remains and all columns but the key hold the second call's values. The flag is
    // stored as a number, so true reads 1.
    EXPECT_EQ(Table("augr_type"), QStringList({"note|Note Alert|e|3|aaaaaa|bbbbbb|5|1|1"}));
}

TEST_F(AuguronTest, CalendarInfoIsKeptPerCalendar) {
    // A cache of its own on which Begin is not called: calendar info lives in maps in memory and
    // needs no open build.
    AuguronCache c;
    c.PutCalendarInfo("C1", 150000, 150300, 7, true);
    c.PutCalendarInfo("C1", 150001, 150301, 8, false);
    c.PutCalendarInfo("C2", 1, 2, 3, true);
    EXPECT_EQ(c.CalendarStartDates.value("C1"), 150001);
    EXPECT_EQ(c.CalendarEndDates.value("C1"), 150301);
    EXPECT_EQ(c.CalendarTimeSlotCounts.value("C1"), 8);
    EXPECT_FALSE(c.CalendarFlags.value("C1"));
    // Three calls leave two entries, as the second call for C1 replaced the first. C2 has
    // different values, so a mix-up between calendars would show in the checks above.
    EXPECT_EQ(c.CalendarStartDates.size(), 2);
}
