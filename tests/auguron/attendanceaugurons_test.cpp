// Attendance Augurons and the start-of-year gate: perfect and good attendance, infractions of
// the past two weeks, the bad start of a calendar, and when the gate opens.
#include <gtest/gtest.h>

#include "auguron/datetext.h"
#include "core/xdate.h"
#include "gradeattendance_support.h"

namespace {

using gradeattendancetest::BuildTest;
using gradeattendancetest::Row;

// Calendar bounds reach the cache as XDate day numbers, so dates written as QDate in these tests
// are converted here. PutCalendarInfo and PutCalendarSpanStart get numbers from this helper, while
// students and marks get text from Text().
int DayNumber(const QDate& date) {
    XDate day;
    day.SetYMD(date.year(), date.month(), date.day());
    return day.DayNumber();
}

// Eight digits without separators, the form in which entry dates, marks and calendar days are
// handed to the cache.
QString Text(const QDate& date) {
    return date.toString("yyyyMMdd");
}

// The "today" of most builds below, a Monday. Dates are given as offsets from it, so a day count
// such as 181 can be read directly in the test.
const QDate kJune1(2015, 6, 1);

// ---- The start-of-year gate ----

struct GateCase {
    const char* name;
    QDate today;
    std::vector<QDate> starts;  // a null date records an undated calendar
    bool open;
    // Only the end of the expected line; the test puts the level and method name in front. The
    // date closing it is the day the gate opens, 28 days after the start that was used.
    const char* logLine;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure message instead
// of the bytes of the struct.
void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

class GateTest : public ::testing::TestWithParam<GateCase> {
protected:
    // The clock set by the test would otherwise stay fixed for whatever test runs next in the
    // process. TearDown also runs after a failed assertion.
    void TearDown() override { platform::ClearFixedNowForTesting(); }
};

// Feeds the calendars of one case to a fresh cache and checks both the answer and the complete
// log. No build is started: the gate needs just the calendar infos and the clock.
TEST_P(GateTest, OpensFourWeeksAfterTheEarliestStart) {
    const GateCase& c = GetParam();
    platform::SetFixedNowForTesting(QDateTime(c.today, QTime(14, 3, 7)));
    AuguronCache cache;
    QStringList logs;
    // Connected before the gate is asked, since a signal sent earlier would be missed. Level,
    // method and message are joined by tabs, so one string comparison covers the three.
    QObject::connect(&cache, &AuguronCache::log,
                     [&logs](int level, const LogMessage& logged, const QString& method) {
                         const QString message = logged.plain();
                         logs.append(QString::number(level) + "\t" + method + "\t" + message);
                     });
    // Keys run CAL1, CAL2 and so on, so several calendars of one case do not replace each other.
    int number = 0;
    for (const QDate& start : c.starts) {
        // A null QDate has no day number to pass on, so it is recorded as -1 for both start and
        // end, with the last argument false. A dated calendar ends 300 days after its start.
        const int day = start.isValid() ? DayNumber(start) : -1;
        cache.PutCalendarInfo("CAL" + QString::number(++number), day, day < 0 ? -1 : day + 300, 7,
                              day >= 0);
    }
    EXPECT_EQ(cache.GenerateStartOfYearAugurons(), c.open);
    // Comparing the whole list also proves that exactly one line is logged, whichever way the gate
    // decides.
    EXPECT_EQ(logs,
              QStringList{QString("8\tAuguronCache::GenerateStartOfYearAugurons\t") + c.logLine});
}

// The gate date is the earliest start plus 28 days: 1 May gives 29 May, which is past on 1 June,
// while 10 May gives 7 June, which is not. EarliestOfSeveral lists the later start first, so
// taking the first or the last written would not both pass unnoticed. Without a dated calendar the
// expected dates imply an assumed start of 23 August 2014 or 22 August 2015. A start still ahead
// counts as today: 1 June plus 28 days is 29 June.
const GateCase kGateCases[] = {
    {"FourWeeksPast",
     kJune1,
     {QDate(2015, 5, 1)},
     true,
     "Generating: At least 4 weeks past "
     "school start, will generate all "
     "augurons:Fri May 29 2015"},
    {"WithinFourWeeks",
     kJune1,
     {QDate(2015, 5, 10)},
     false,
     "Waiting: Still within 4 weeks of "
     "school start, will not generate all "
     "augurons:Sun Jun 7 2015"},
    {"EarliestOfSeveral",
     kJune1,
     {QDate(2015, 5, 10), QDate(2015, 5, 1)},
     true,
     "Generating: At least 4 weeks past school start, will generate all augurons:Fri May 29 2015"},
    {"UndatedCalendarChangesNothing",
     kJune1,
     {QDate(2015, 5, 10), QDate()},
     false,
     "Waiting: Still within 4 weeks of school start, will not generate all augurons:Sun Jun 7 "
     "2015"},
    {"NoCalendarFirstHalfOfTheYear",
     kJune1,
     {},
     true,
     "Generating: At least 4 weeks past school start, will generate all augurons:Sat Sep 20 2014"},
    {"OnlyUndatedCalendars",
     kJune1,
     {QDate()},
     true,
     "Generating: At least 4 weeks past school start, will generate all augurons:Sat Sep 20 2014"},
    {"NoCalendarSecondHalfOfTheYear",
     QDate(2015, 9, 1),
     {},
     false,
     "Waiting: Still within 4 weeks of school start, will not generate all augurons:Sat Sep 19 "
     "2015"},
    {"StartInTheFuture",
     kJune1,
     {QDate(2015, 8, 20)},
     false,
     "Waiting: Still within 4 weeks of school start, will not generate all augurons:Mon Jun 29 "
     "2015"},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Dates, GateTest, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Builds ----

// Calendar CAL from 25 August 2014 to 30 June 2015, students of it entered on the given days.
class AttendanceTest : public BuildTest {
protected:
    // Begins a build on the given day and records CAL, which must be known before the generators
    // judge anybody's attendance. A test of several builds calls this again for each one and must
    // put its students and marks anew, while the Augurons written earlier remain.
    AuguronCache& StartSchool(const QDate& day, const QDate& calStart = QDate(2014, 8, 25),
                              const QDate& calEnd = QDate(2015, 6, 30)) {
        AuguronCache& cache = Start(day);
        cache.PutCalendarInfo("CAL", DayNumber(calStart), DayNumber(calEnd), 0, true);
        return cache;
    }

    // The first name is filled in so that the student is an ordinary one. Tests that want a
    // student among the data issues call the cache directly with an empty first name and a last
    // name of "~" plus the key.
    static void PutStudent(AuguronCache& cache, const QString& key, const QDate& entered) {
        EXPECT_TRUE(cache.PutStudent(key, "First" + key, "Last", "", "CAL", "9", Text(entered)));
    }

    // An unexcused absence from one class.
    static void PutClassAbsence(AuguronCache& cache, const QString& key, const QDate& day,
                                int period = 1, int excused = 0) {
        // The period key is "P" and the number, the same form StartApril gives the periods of its
        // tumble. The amounts 1.0 and 0.0 are absent and tardy; passing 1 for excused makes it an
        // absence that must not count.
        EXPECT_TRUE(cache.PutPeriodAttendance(key, "P" + QString::number(period),
                                              QString::number(period), "ABS", Text(day), 1.0f, 0.0f,
                                              excused, "CAL"));
    }

    // One daily mark under the time frame "DAY". The defaults are a full unexcused absence; 0.5
    // for absent makes a half day, and 0 absent with 1 tardy makes a pure tardy.
    static void PutDayAbsence(AuguronCache& cache, const QString& key, const QDate& day,
                              float absent = 1.0f, float tardy = 0.0f, int excused = 0) {
        EXPECT_TRUE(cache.PutDailyAttendance(key, "DAY", "ABS", Text(day), absent, tardy, excused));
    }
};

// Expected row of the "greatatt" kind, where the two fields between details and priority stay
// empty.
Row Great(const char* admin, const char* title, const char* details, int priority,
          const char* filter) {
    return {"greatatt", admin, title, details, "", "", priority, filter};
}

// Written for student S181; tests that expect the same title for somebody else copy this row and
// change admin_key.
const Row kSixMonths = Great("S181", "Perfect Attendance (6 months)",
                             "Perfect attendance for more than 6 months", 340, "2");
const Row kThreeMonths =
    Great("S180", "Perfect Attendance (3 months)", "Perfect attendance so far this year", 330, "3");

// Pins the edge between the titles: 181 days since entry earn 6 months, 180 days just 3 months,
// and 61 days nothing. A second build a day later shows that a title already held is not written
// twice.
TEST_F(AttendanceTest, PerfectAttendanceCountsDaysSinceEntryAndIsNotRepeated) {
    const auto puts = [](AuguronCache& cache) {
        PutStudent(cache, "S181", kJune1.addDays(-181));
        PutStudent(cache, "S180", kJune1.addDays(-180));
        PutStudent(cache, "S061", kJune1.addDays(-61));  // a 2-month title is never written
        // A student listed among the data issues is left to them.
        EXPECT_TRUE(cache.PutStudent("N1", "", "~N1", "", "CAL", "9", Text(kJune1.addDays(-181))));
        // Last absence before the calendar began: still perfect since entry.
        PutStudent(cache, "OLD", kJune1.addDays(-181));
        // 2 June 2014 lies before both the calendar's start on 25 August and the student's entry,
        // so it must not turn the perfect title into a good one.
        PutClassAbsence(cache, "OLD", QDate(2014, 6, 2));
        // Last absence 120 days ago.
        PutStudent(cache, "G120", QDate(2014, 8, 25));
        // 120 days before 1 June is 1 February, inside the calendar. The student can therefore no
        // longer be perfect, but has gone more than 3 months without another absence.
        PutClassAbsence(cache, "G120", kJune1.addDays(-120));
    };
    AuguronCache& cache = StartSchool(kJune1);
    puts(cache);
    EXPECT_TRUE(cache.GeneratePerfectAttendanceAugurons("period"));
    Finish();
    Row old = kSixMonths;
    old.admin_key = "OLD";
    const Row good =
        Great("G120", "Good Attendance (3 months)", "Great attendance for 3 months", 130, "7");
    const std::vector<Row> expected{good, old, kThreeMonths, kSixMonths};  // by admin key
    EXPECT_EQ(Rows(), expected);

    // The next day each title is still within its months; S180's streak now passes 180 days.
    AuguronCache& again = StartSchool(kJune1.addDays(1));
    // The same marks are put again, because the second build compares what the cache is given now
    // with the rows left by the first.
    puts(again);
    EXPECT_TRUE(again.GeneratePerfectAttendanceAugurons("period"));
    // An attendance kind that is neither "period" nor "daily" is turned down with false. The build
    // itself goes on and Finish() still succeeds with the rows of the call before.
    EXPECT_FALSE(again.GeneratePerfectAttendanceAugurons("weekly"));
    Finish();
    Row s180 = kSixMonths;
    s180.admin_key = "S180";
    // S180 keeps its 3 months row and gains the 6 months one, now that 181 days have passed. The
    // new row stands after the kept ones, so the list is no longer in key order.
    std::vector<Row> next = expected;
    next.push_back(s180);
    EXPECT_EQ(Rows(), next);
}

// The calendar ends on 30 June, so the end less 14 days is 16 June. That day still gives month
// titles; 17 June is the first that gives the whole year.
TEST_F(AttendanceTest, PerfectAttendanceAllYearInTheLastTwoWeeks) {
    const auto puts = [](AuguronCache& cache) {
        PutStudent(cache, "S1", QDate(2014, 8, 1));     // enrolled since the calendar began
        PutStudent(cache, "LATE", QDate(2014, 11, 3));  // joined later: month titles only
    };
    // 16 June is not yet past the end less 14 days.
    AuguronCache& before = StartSchool(QDate(2015, 6, 16));
    // By now LATE has 225 days since 3 November, enough for 6 months, but entered after the
    // calendar began and so cannot have the whole year on any later run.
    puts(before);
    EXPECT_TRUE(before.GeneratePerfectAttendanceAugurons("daily"));
    Finish();
    const Row late = Great("LATE", "Perfect Attendance (6 months)",
                           "Perfect attendance for more than 6 months", 340, "2");
    const Row sixMonths = Great("S1", "Perfect Attendance (6 months)",
                                "Perfect attendance for more than 6 months", 340, "2");
    EXPECT_EQ(Rows(), (std::vector<Row>{late, sixMonths}));

    // Each run of the last two weeks writes the whole year again, then the 6 months it removed.
    const Row allYear = Great("S1", "Perfect Attendance All Year",
                              "Perfect attendance the whole school year!", 350, "1");
    // The suffix is expected from the first whole-year run on, although S1 held no more than the 6
    // months title before it.
    Row allYearAgain = allYear;
    allYearAgain.details += " (Updated)";
    AuguronCache& last = StartSchool(QDate(2015, 6, 17));
    puts(last);
    EXPECT_TRUE(last.GeneratePerfectAttendanceAugurons("daily"));
    Finish();
    EXPECT_EQ(Rows(), (std::vector<Row>{late, allYearAgain, sixMonths}));
    // A third build gives the same three rows, so repeated runs in the last two weeks do not pile
    // up copies or add the suffix twice.
    AuguronCache& next = StartSchool(QDate(2015, 6, 18));
    puts(next);
    EXPECT_TRUE(next.GeneratePerfectAttendanceAugurons("daily"));
    Finish();
    EXPECT_EQ(Rows(), (std::vector<Row>{late, allYearAgain, sixMonths}));
}

// Calendar CAL from 1 May 2015: nobody has a month of attendance to be praised for yet, and its
// thirtieth school day lies ahead, so only infractions are written.
class InfractionTest : public AttendanceTest {
protected:
    // Short enough a year that by 1 June just 31 days have passed, which keeps attendance titles
    // and the bad start check out of the expected rows.
    AuguronCache& StartMay(const QDate& day) {
        return StartSchool(day, QDate(2015, 5, 1), QDate(2015, 6, 30));
    }
};

// Expected row of the "attinfraction" kind. In these tests priority equals the number of
// infractions, and the filter follows it: 3 gives "1", 4 and 5 give "2", 6 gives "3" and 11 gives
// "5".
Row Infraction(const char* admin, const char* title, const QString& details, int priority,
               const char* filter) {
    return {"attinfraction", admin, title, details, "", "", priority, filter};
}

// Covers the steps of the count. A2 stays silent with 2, A3 has 5 classes on 3 days, A6 turns
// chronic with 6, and A11 reaches 11 from 6 first periods and 5 second ones. N9 has 9 but is
// listed among the data issues.
TEST_F(InfractionTest, CountsClassesAndDaysOfTheLastTwoWeeks) {
    AuguronCache& cache = StartMay(kJune1);
    const QDate entered(2015, 4, 20);
    for (const char* key : {"A2", "A3", "A6", "A11", "OLD"}) PutStudent(cache, key, entered);
    EXPECT_TRUE(cache.PutStudent("N9", "", "~N9", "", "CAL", "9", Text(entered)));
    for (int day = 0; day < 2; ++day) PutClassAbsence(cache, "A2", kJune1.addDays(-day));
    // Three days, five classes.
    PutClassAbsence(cache, "A3", kJune1, 1);
    PutClassAbsence(cache, "A3", kJune1, 2);
    PutClassAbsence(cache, "A3", kJune1.addDays(-1), 1);
    PutClassAbsence(cache, "A3", kJune1.addDays(-1), 2);
    // Thirteen days back, 19 May, is the oldest day still inside the window, which holds 14 days
    // counting today. Without it A3 would have 2 days and 4 classes.
    PutClassAbsence(cache, "A3", kJune1.addDays(-13), 1);
    for (int day = 0; day < 6; ++day) PutClassAbsence(cache, "A6", kJune1.addDays(-day));
    for (int day = 0; day < 6; ++day) {
        PutClassAbsence(cache, "A11", kJune1.addDays(-day), 1);
        if (day < 5) PutClassAbsence(cache, "A11", kJune1.addDays(-day), 2);
    }
    for (int day = 0; day < 9; ++day) PutClassAbsence(cache, "N9", kJune1.addDays(-day));
    // Fourteen days ago is outside the window; an excused absence does not count.
    for (int day = 0; day < 2; ++day) PutClassAbsence(cache, "OLD", kJune1.addDays(-day));
    // Both this mark and the excused one below would lift OLD from 2 to 3 and so produce a row;
    // its absence from the expected list shows that neither counts.
    PutClassAbsence(cache, "OLD", kJune1.addDays(-14));
    PutClassAbsence(cache, "OLD", kJune1.addDays(-3), 1, 1);
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(
        Rows(),
        (std::vector<Row>{
            Infraction("A11", "Chronic Attendance Problems",
                       "Chronic attendance problem: 11 infractions in the past 2 weeks.", 11, "5"),
            Infraction("A3", "Attendance Problems",
                       "Missed 3 days of school (5 classes) in the past 2 weeks.", 5, "2"),
            Infraction("A6", "Chronic Attendance Problems",
                       "Chronic attendance problem: 6 infractions in the past 2 weeks.", 6, "3"),
        }));
}

// The first build writes the same row for both students. The second must leave SAME alone because
// its count is equal, and replace the row of MORE because its count grew.
TEST_F(InfractionTest, AnEqualCountOfTheLastTwoWeeksIsNotRepeated) {
    const QDate first(2015, 5, 22);
    const auto fourDays = [&](AuguronCache& cache, const QString& key) {
        PutStudent(cache, key, QDate(2015, 4, 20));
        // Absences on 19 to 22 May. On 1 June the window begins on 19 May, so the four are still
        // inside it and the count of SAME stays at 4.
        for (int day = 0; day < 4; ++day) PutClassAbsence(cache, key, first.addDays(-day));
    };
    AuguronCache& cache = StartMay(first);
    fourDays(cache, "SAME");
    fourDays(cache, "MORE");
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    const QString four = "Missed 4 days of school (4 classes) in the past 2 weeks.";
    // Stops the test on a mismatch, since the second half is judged against these rows.
    ASSERT_EQ(Rows(), (std::vector<Row>{Infraction("MORE", "Attendance Problems", four, 4, "2"),
                                        Infraction("SAME", "Attendance Problems", four, 4, "2")}));

    // Ten days later both still have their four days; one has a fifth.
    AuguronCache& later = StartMay(kJune1);
    fourDays(later, "SAME");
    fourDays(later, "MORE");
    PutClassAbsence(later, "MORE", kJune1.addDays(-3));
    EXPECT_TRUE(later.GenerateStudentAttendanceAugurons());
    Finish();
    // The replaced row of MORE comes after the untouched one of SAME, where the first build had
    // them in key order. The old text with 4 days is gone.
    EXPECT_EQ(Rows(), (std::vector<Row>{
                          Infraction("SAME", "Attendance Problems", four, 4, "2"),
                          Infraction("MORE", "Attendance Problems",
                                     "Missed 5 days of school (5 classes) in the past 2 weeks. "
                                     "(Updated)",
                                     5, "2"),
                      }));
}

// TARDY, EXCUSED and FIXED each have two countable absences, one short of a row. D3 has three and
// is the control; its details name days without classes, as its marks are daily.
TEST_F(InfractionTest, DailyAbsencesCountButNotTardiesExcusesOrRemovedEntries) {
    const QDate first(2015, 5, 29);
    const auto puts = [&](AuguronCache& cache, bool secondBuild) {
        for (const char* key : {"D3", "TARDY", "EXCUSED", "FIXED"}) {
            PutStudent(cache, key, QDate(2015, 4, 20));
        }
        for (int day = 1; day <= 3; ++day) PutDayAbsence(cache, "D3", first.addDays(-day));
        for (int day = 1; day <= 2; ++day) {
            PutDayAbsence(cache, "TARDY", first.addDays(-day));
            PutDayAbsence(cache, "EXCUSED", first.addDays(-day));
        }
        PutDayAbsence(cache, "TARDY", first.addDays(-3), 0.0f, 1.0f);
        PutDayAbsence(cache, "EXCUSED", first.addDays(-3), 1.0f, 0.0f, 1);
        // Two absences each build; the first build's earlier one was corrected away.
        PutDayAbsence(cache, "FIXED", first.addDays(-1));
        // The first build has 27 and 28 May, the second 28 and 30 May. Were the dropped 27 May
        // kept in the cache, the second build would count three days and flag FIXED.
        PutDayAbsence(cache, "FIXED", first.addDays(secondBuild ? 1 : -2));
    };
    AuguronCache& cache = StartMay(first);
    puts(cache, false);
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    const Row d3 = Infraction("D3", "Attendance Problems",
                              "Missed 3 days of school in the past 2 weeks.", 3, "1");
    ASSERT_EQ(Rows(), std::vector<Row>{d3});

    AuguronCache& later = StartMay(kJune1);
    puts(later, true);
    EXPECT_TRUE(later.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{d3});
    // Checks the table itself: the mark that the second build no longer sent has been deleted, not
    // merely skipped by the count.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM daily_attendance_cache WHERE admin_key='FIXED'"), "2");
}

TEST_F(InfractionTest, AFailedSelectIsReportedAsTheAttendanceStep) {
    AuguronCache& cache = StartMay(kJune1);
    // The table is removed while the build is open, so the select of the step fails for real.
    QSqlQuery(QSqlDatabase::database()).exec("DROP TABLE period_attendance_cache");
    EXPECT_FALSE(cache.GenerateAttendanceInfractionAugurons());
    // After a failed step the build must end as refused, hence not the Finish() of the other
    // tests.
    FinishRefused();
    // The size is asserted first because the checks below index the list. The step reports its own
    // error first, then the end of the build wraps it in a second one. Both name
    // GenerateStudentAttendanceAugurons although another method was called.
    ASSERT_EQ(errors_.size(), 2);
    EXPECT_TRUE(
        errors_[1].startsWith("Auguron Cache\tThe Auguron build failed: "
                              "GenerateStudentAttendanceAugurons: Passed Query failed: "))
        << errors_[1].toStdString();
    EXPECT_TRUE(
        errors_[0].startsWith("Auguron Cache\tGenerateStudentAttendanceAugurons: no such "
                              "table: period_attendance_cache"))
        << errors_[0].toStdString();
    // The failure is logged once by the step at level 8 and once by finishBuild at level 3.
    // Prefixes are compared, which leaves the rest of the database driver's message open.
    const QStringList logged = LogsWith("Passed Query failed: ");
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(
        logged[0].startsWith("8\tAuguronCache::GenerateStudentAttendanceAugurons\tPassed "
                             "Query failed: no such table: period_attendance_cache"))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[1].startsWith("3\tAuguronCache::finishBuild\tThe Auguron build failed: "))
        << logged[1].toStdString();
}

// ---- Attendance Bad Start ----

// The weekdays from 1 April 2015 as school days of CAL (the 31st is 13 May), each with tumble T1
// of four periods.
class BadStartTest : public AttendanceTest {
protected:
    // With the default of 45 the school days run from Wednesday 1 April to 2 June. The days name
    // the given tumble, but the periods always go to T1, so another name gives days without
    // periods.
    AuguronCache& StartApril(const QDate& day, int schoolDays = 45, const QString& tumble = "T1") {
        AuguronCache& cache = StartSchool(day, QDate(2015, 4, 1), QDate(2015, 6, 30));
        QDate date(2015, 4, 1);
        for (int counted = 0; counted < schoolDays; date = date.addDays(1)) {
            // The date still moves on, because the loop header advances it, while the counter does
            // not. Weekends are therefore passed over without using up a school day.
            if (date.dayOfWeek() > 5) continue;
            EXPECT_TRUE(
                cache.PutCalendarDate("CAL", "Calendar", Text(date), "A", "B", tumble, "1"));
            ++counted;
        }
        // A weekend day marked as no school.
        EXPECT_TRUE(cache.PutCalendarDate("CAL", "Calendar", "20150404", "", "", tumble, "0"));
        for (int period = 1; period <= 4; ++period) {
            EXPECT_TRUE(cache.PutTumble("T1", "Tumble", "P" + QString::number(period),
                                        QString::number(period)));
        }
        return cache;
    }

    // `count` unexcused class absences in the first days of April, four a day.
    static void PutAbsences(AuguronCache& cache, const QString& key, int count, int excused = 0) {
        PutStudent(cache, key, QDate(2015, 3, 1));
        // Fills periods 1 to 4 of one day before the next: 12 absences cover 1 to 3 April, and the
        // 13th is period 1 of 4 April. That is a Saturday, and the mark counts all the same.
        for (int i = 0; i < count; ++i) {
            PutClassAbsence(cache, key, QDate(2015, 4, 1).addDays(i / 4), i % 4 + 1, excused);
        }
    }

    // Sits on both sides of the threshold: 30 days of 4 periods are 120 classes, a tenth is 12.
    // B12 has exactly that and is not over it, B13 is, and EXC has 13 that are excused.
    static void PutRoll(AuguronCache& cache) {
        PutAbsences(cache, "B12", 12);
        PutAbsences(cache, "B13", 13);
        PutAbsences(cache, "EXC", 13, 1);
    }
};

// The details hold no count, so this row serves each test that flags a student named B13, whatever
// the threshold was.
const Row kBadStart{"tenpercentatt",
                    "B13",
                    "Attendance Bad Start",
                    "Missed more than 10% of classes in first 30 days of school",
                    "",
                    "",
                    550,
                    ""};
// The setting that marks the check as done for CAL. It is missing until the check has run and then
// holds "FALSE", even when nobody was flagged.
const char kCheckDone[] = "GENERATE_START_SCHOOL_AUGURONS-CAL";

// Three runs around the limit: nothing on 13 May itself, the row on 14 May, and no second one on
// 15 May. The absences of early April are outside the two-week window by then, so no infractions
// mix in.
TEST_F(BadStartTest, WrittenOnceTheRunAfterTheThirtiethSchoolDay) {
    AuguronCache& onTheDay = StartApril(QDate(2015, 5, 13));
    PutRoll(onTheDay);
    EXPECT_EQ(onTheDay.Get30thDayOfSchool("CAL"), QDate(2015, 5, 13));
    EXPECT_TRUE(onTheDay.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{});
    // The setting must stay unset here, or the run of the next day would take the check for done
    // and flag nobody.
    EXPECT_TRUE(Settings(kCheckDone).isEmpty());

    AuguronCache& after = StartApril(QDate(2015, 5, 14));
    PutRoll(after);
    EXPECT_TRUE(after.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{kBadStart});
    EXPECT_EQ(Settings(kCheckDone), QStringList{"FALSE"});
    EXPECT_EQ(LogsWith("10% att threshold").join("|"),
              "8\tAuguronCache::GenerateStartOfSchoolYearAugurons\t10% att threshold is 12");

    // Once per calendar.
    AuguronCache& later = StartApril(QDate(2015, 5, 15));
    PutRoll(later);
    EXPECT_TRUE(later.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{kBadStart});
}

// Present and tardy-only entries of a school that marks every slot are no missed classes: only
// unexcused absences count, by period and by day alike.
class BadStartMarksEverySlotTest : public BadStartTest,
                                   public ::testing::WithParamInterface<bool> {};

TEST_P(BadStartMarksEverySlotTest, OnlyUnexcusedAbsencesAreMissedClasses) {
    const bool daily = GetParam();
    AuguronCache& cache = StartApril(QDate(2015, 5, 14));
    if (daily) {
        // One time frame makes one slot a day, so the threshold falls to a tenth of 30, which is
        // 3. That is why B13 needs 4 absences here but 13 with periods.
        EXPECT_TRUE(cache.PutTimeFrame("TF1", "All day", "1", "CAL"));
    }
    PutStudent(cache, "PRESENT", QDate(2015, 3, 1));
    PutStudent(cache, "TARDY", QDate(2015, 3, 1));
    PutStudent(cache, "B13", QDate(2015, 3, 1));
    QDate day(2015, 4, 1);
    // 34 marks are more than either threshold, 12 or 3. If present or tardy marks were taken for
    // missed classes, PRESENT and TARDY would be flagged too.
    for (int counted = 0; counted < 34; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5) continue;
        const QString text = Text(day);
        if (daily) {
            EXPECT_TRUE(cache.PutDailyAttendance("PRESENT", "DAY", "P", text, 0.0f, 0.0f, 0));
            EXPECT_TRUE(cache.PutDailyAttendance("TARDY", "DAY", "T", text, 0.0f, 1.0f, 0));
            if (counted < 4) PutDayAbsence(cache, "B13", day);
        } else {
            EXPECT_TRUE(
                cache.PutPeriodAttendance("PRESENT", "P1", "1", "P", text, 0.0f, 0.0f, 0, "CAL"));
            EXPECT_TRUE(
                cache.PutPeriodAttendance("TARDY", "P1", "1", "T", text, 0.0f, 1.0f, 0, "CAL"));
            if (counted < 13) PutClassAbsence(cache, "B13", day);
        }
        ++counted;
    }
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{kBadStart});
}

INSTANTIATE_TEST_SUITE_P(PeriodAndDaily, BadStartMarksEverySlotTest, ::testing::Bool());

// The single time frame must win over the four periods of T1: with these the threshold would be 12
// and B13's four days would pass. With 3, B13 is over it and THREE is exactly on it.
TEST_F(BadStartTest, DailyCalendarsCountTheirTimeFrames) {
    AuguronCache& cache = StartApril(QDate(2015, 5, 14));
    EXPECT_TRUE(cache.PutTimeFrame("TF1", "All day", "1", "CAL"));
    const std::pair<const char*, int> absences[] = {{"B13", 4}, {"THREE", 3}};
    for (const auto& [key, days] : absences) {
        PutStudent(cache, key, QDate(2015, 3, 1));
        for (int day = 0; day < days; ++day) PutDayAbsence(cache, key, QDate(2015, 4, 6 + day));
    }
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{kBadStart});
    EXPECT_EQ(Settings(kCheckDone), QStringList{"FALSE"});
}

// Zero slots would make a threshold of 0, which B12 and B13 would both exceed. The check must flag
// nobody in that case, yet still be recorded as done.
TEST_F(BadStartTest, NoSlotsFlagNobodyButTheCheckIsDone) {
    // The calendar's days name a tumble without periods, and no slot count was recorded.
    AuguronCache& cache = StartApril(QDate(2015, 5, 14), 45, "NONE");
    PutRoll(cache);
    EXPECT_EQ(cache.GetTimeslotsCount("CAL"), 0);
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{});
    EXPECT_EQ(Settings(kCheckDone), QStringList{"FALSE"});
}

TEST_F(BadStartTest, WithoutAThirtiethSchoolDayTheCheckWaits) {
    // Thirty school days end on 12 May. The date asked for is the one after thirty full days, so
    // it does not exist here, however late the run is.
    AuguronCache& cache = StartApril(QDate(2015, 6, 20), 30);
    PutRoll(cache);
    EXPECT_FALSE(cache.Get30thDayOfSchool("CAL").isValid());
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{});
    // Unlike the case without slots, the check stays open, so a later build with more calendar
    // days can still make it.
    EXPECT_TRUE(Settings(kCheckDone).isEmpty());
    EXPECT_FALSE(LogsWith("Don't have 30 days in our calendar").isEmpty());
}

// No calendar days are put, so the date has to be counted from the start of CAL by weekdays. It
// matches the one found from cached days in StartApril. A calendar without dates gives an invalid
// date.
TEST_F(BadStartTest, ThirtiethDayFromWeekdaysWithoutCachedDays) {
    AuguronCache& cache = StartSchool(QDate(2015, 5, 14), QDate(2015, 4, 1), QDate(2015, 6, 30));
    // Thirty weekdays after Wednesday 1 April.
    EXPECT_EQ(cache.Get30thDayOfSchool("CAL"), QDate(2015, 5, 13));
    cache.PutCalendarInfo("UNDATED", -1, -1, 0, false);
    EXPECT_FALSE(cache.Get30thDayOfSchool("UNDATED").isValid());
    Finish();
}

// ---- Attendance Augurons speak for the marks each student has ----

// A school whose students take attendance in different ways, or whose marks are only partly
// absences: each student's Augurons follow the marks that student has.
class MarksOfEachStudentTest : public AttendanceTest {};

// One student with daily marks and one with period marks share a school. K1's three days must be
// found although period marks exist, and the tardy costs M7 the perfect title but not the good
// one.
TEST_F(MarksOfEachStudentTest, DailyStudentsOfASchoolWithPeriodMarksCountTheirDays) {
    AuguronCache& cache = StartSchool(kJune1);
    PutStudent(cache, "K1", QDate(2014, 8, 25));
    PutStudent(cache, "M7", QDate(2014, 8, 25));
    for (int day = 1; day <= 3; ++day) PutDayAbsence(cache, "K1", kJune1.addDays(-day));
    // A tardy of the period student: the school has period marks.
    EXPECT_TRUE(cache.PutPeriodAttendance("M7", "P1", "1", "T", Text(kJune1.addDays(-200)), 0.0f,
                                          1.0f, 0, "CAL"));
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    // M7 comes before K1 because the praise is written ahead of the infractions; key order holds
    // within one kind.
    EXPECT_EQ(Rows(),
              (std::vector<Row>{
                  Great("M7", "Good Attendance (6 months)", "No absences in 6 months!", 140, "6"),
                  Infraction("K1", "Attendance Problems",
                             "Missed 3 days of school in the past 2 weeks.", 3, "1"),
              }));
}

// Marks of a student who was there must not end the streak, whether there is one for each of 181
// days by period or a single daily one.
TEST_F(MarksOfEachStudentTest, PresentMarksKeepPerfectAttendance) {
    AuguronCache& cache = StartSchool(kJune1);
    PutStudent(cache, "S181", kJune1.addDays(-181));
    PutStudent(cache, "ONCE", kJune1.addDays(-181));
    for (int day = 0; day < 181; ++day)
        EXPECT_TRUE(cache.PutPeriodAttendance("S181", "P1", "1", "P", Text(kJune1.addDays(-day)),
                                              0.0f, 0.0f, 0, "CAL"));
    EXPECT_TRUE(
        cache.PutDailyAttendance("ONCE", "DAY", "P", Text(kJune1.addDays(-3)), 0.0f, 0.0f, 0));
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    Row once = kSixMonths;
    once.admin_key = "ONCE";
    EXPECT_EQ(Rows(), (std::vector<Row>{once, kSixMonths}));
}

// Daily marks by time frame: a day counts once whatever its entries, a half day as half.
TEST_F(MarksOfEachStudentTest, ADayCountsOnceAndAHalfDayAsHalf) {
    AuguronCache& cache = StartSchool(kJune1);
    // AMPM has two full marks on each of three days and must count 3; adding them up would give 6
    // and a chronic row. HALVES reaches 3 from six halves, while HALF5 stops at 2.5 and gets no
    // row.
    for (const char* key : {"AMPM", "HALVES", "HALF5"}) PutStudent(cache, key, QDate(2014, 8, 25));
    for (int day = 1; day <= 3; ++day) {
        PutDayAbsence(cache, "AMPM", kJune1.addDays(-day));
        EXPECT_TRUE(cache.PutDailyAttendance("AMPM", "PM", "ABS", Text(kJune1.addDays(-day)), 1.0f,
                                             0.0f, 0));
    }
    for (int day = 1; day <= 6; ++day) PutDayAbsence(cache, "HALVES", kJune1.addDays(-day), 0.5f);
    for (int day = 1; day <= 5; ++day) PutDayAbsence(cache, "HALF5", kJune1.addDays(-day), 0.5f);
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), (std::vector<Row>{
                          Infraction("AMPM", "Attendance Problems",
                                     "Missed 3 days of school in the past 2 weeks.", 3, "1"),
                          Infraction("HALVES", "Attendance Problems",
                                     "Missed 3 days of school in the past 2 weeks.", 3, "1"),
                      }));
}

// Work days listed before the first school day are no school days: the year begins with the
// first day that takes attendance, which the optimiser found listed after them.
TEST_F(MarksOfEachStudentTest, TheYearBeginsOnTheFirstDayThatTakesAttendance) {
    AuguronCache& cache = StartSchool(QDate(2015, 6, 20), QDate(2014, 8, 24));
    // Moves the start of the year from 24 August to 1 September. S1 entered on 1 September, so
    // measured against the earlier date it would be a late joiner without the whole-year title.
    cache.PutCalendarSpanStart("CAL", DayNumber(QDate(2014, 9, 1)));
    for (QDate day(2014, 9, 1); day <= QDate(2015, 6, 30); day = day.addDays(1))
        if (day.dayOfWeek() <= 5) {
            EXPECT_TRUE(cache.PutCalendarDate("CAL", "Calendar", Text(day), "A", "B", "T1", "1"));
        }
    PutStudent(cache, "S1", QDate(2014, 9, 1));
    PutStudent(cache, "X", QDate(2014, 9, 1));
    PutClassAbsence(cache, "X", QDate(2015, 6, 1));
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    const std::vector<Row> rows = Rows();
    // Looks for the one row in question, so other titles or rows of X do not affect the result.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Row& row) {
        return row.admin_key == "S1" && row.title == "Perfect Attendance All Year";
    }));
}

// Six periods on most days, three on early-release Wednesdays: the threshold is a tenth of the
// classes the calendar held in its first 30 school days.
TEST_F(BadStartTest, ThresholdCountsTheClassesTheCalendarHeld) {
    // The 30 days hold 6 times 3 plus 24 times 6, or 162 classes, and the threshold is 16. Six
    // periods throughout would give 18 and miss B13 with 17; three throughout would give 9 and
    // wrongly flag B10 with 10.
    AuguronCache& cache = StartSchool(QDate(2015, 5, 14), QDate(2015, 4, 1), QDate(2015, 6, 30));
    QDate date(2015, 4, 1);
    for (int counted = 0; counted < 45; date = date.addDays(1)) {
        if (date.dayOfWeek() > 5) continue;
        EXPECT_TRUE(cache.PutCalendarDate("CAL", "Calendar", Text(date), "A", "B",
                                          date.dayOfWeek() == 3 ? "EARLY" : "REGULAR", "1"));
        ++counted;
    }
    for (int period = 1; period <= 6; ++period) {
        const QString p = QString::number(period);
        EXPECT_TRUE(cache.PutTumble("REGULAR", "Regular", "P" + p, p));
        if (period <= 3) {
            EXPECT_TRUE(cache.PutTumble("EARLY", "Early", "P" + p, p));
        }
    }
    // 30 school days from Wednesday 1 April: 6 Wednesdays of 3 classes, 24 days of 6.
    PutAbsences(cache, "B10", 10);
    // Seventeen is one over the threshold, so each mark matters, including period 4 of Wednesday 1
    // April, which the EARLY tumble does not have, and the marks of the weekend.
    PutAbsences(cache, "B13", 17);
    EXPECT_TRUE(cache.GenerateStudentAttendanceAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{kBadStart});
    EXPECT_EQ(LogsWith("10% att threshold").join("|"),
              "8\tAuguronCache::GenerateStartOfSchoolYearAugurons\t10% att threshold is 16");
}

}  // namespace

// ---- Date text ----

// The direct reading of eight digits gives what Qt's parser gives, for every day of the years
// the generators meet and for text the parser must still judge.
TEST(DateTextTest, ReadsAsQtsParserDoes) {
    // The expected value comes from Qt at run time instead of a literal, so the test asks for
    // equal behaviour and not for a particular reading.
    auto parsed = [](const QString& text) {
        return QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    };
    // Covers 1998 to 2040 day by day, leap days included. ASSERT ends the loop at the first
    // difference rather than reporting thousands.
    for (QDate day(1998, 1, 1); day < QDate(2041, 1, 1); day = day.addDays(1)) {
        const QString text = day.toString(QStringLiteral("yyyyMMdd"));
        ASSERT_EQ(auguron::ParseDateText(text), day) << text.toStdString();
    }
    // Wrong lengths, months and days out of range, 29 February in and out of a leap year, years at
    // the edges, and signs, blanks or letters where a digit belongs. Several have exactly eight
    // characters, so a length check alone would let them through.
    const char* const odd[] = {
        "",         "2026121",   "202612155", "20261301", "20260230", "20240229", "20230229",
        "20261200", "20260001",  "00000101",  "00010101", "09991231", "10000101", "99991231",
        "2026-1-1", " 2026121",  "2026121 ",  "+2026121", "-2026121", "2026 1 1", "abcdefgh",
        "2O261215", "20261215x", "0",         "12345678",
    };
    for (const char* text : odd) {
        const QString value = QString::fromLatin1(text);
        EXPECT_EQ(auguron::ParseDateText(value), parsed(value)) << text;
        EXPECT_EQ(auguron::ParseDateText(value).isNull(), parsed(value).isNull()) << text;
    }
    // Digits of other scripts are the parser's to judge.
    const QString arabic = QString::fromUtf8(
        "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa6\xd9\xa1\xd9\xa2"
        "\xd9\xa1\xd9\xa5");
    // The text has the length of a date but no ASCII digits, so subtracting '0' from its
    // characters would give nonsense. It has to end with the same answer as Qt's parser.
    EXPECT_EQ(auguron::ParseDateText(arabic), parsed(arabic));
}
