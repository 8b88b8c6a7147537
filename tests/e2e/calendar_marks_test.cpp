// One-extract schools run through the program, each the smallest that shows where a calendar
// lets the school's marks land in the Auguron database: a calendar without terms of its own
// still places its section marks, a mark on a day its calendar takes no attendance on makes no
// school day, reaches no cache row and is named in the log, calendars that share time frame keys
// each read their own frames, and sections of calendars that share term, day and period keys
// each read the keys they name in their own calendar.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QRegularExpression>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

class CalendarMarksTest : public E2eTest {
protected:
    QStringList PeriodAttendance() {
        return AuguronRows(
            "SELECT admin_key, period_code, period_position, attendance_code, attendance_date, "
            "absent, calendar_key FROM period_attendance_cache");
    }
    QStringList DailyAttendance() {
        return AuguronRows("SELECT admin_key, attendance_date FROM daily_attendance_cache");
    }
    QStringList SchoolDays(const QString& calendar) {
        return AuguronRows("SELECT calendar_date FROM calendar_date_cache WHERE calendar_key='" +
                           calendar + "'");
    }

    // The log file's optimiser lines that contain the text, without their time stamp and the
    // isolates around quoted values.
    QStringList OptimiserLines(const QString& text) {
        QStringList lines;
        for (const QString& line : ReadableLogLines()) {
            if (!line.contains("KVLDBOptimTableBuilder::Log") || !line.contains(text)) continue;
            lines.append(line.mid(line.indexOf("KVLDBOptimTableBuilder::")));
        }
        return lines;
    }
};

// The weekdays of a calendar from the first day to the last but the one left out, as lines of a
// CalKey/CalDate/CalDateDayRef header.
QByteArray Weekdays(const char* calendar, QDate first, QDate last, QDate leftOut = QDate()) {
    QByteArray lines;
    for (QDate day = first; day <= last; day = day.addDays(1))
        if (day.dayOfWeek() <= 5 && day != leftOut)
            lines += QByteArray(calendar) + "\t" + day.toString("yyyyMMdd").toLatin1() + "\tA\r\n";
    return lines;
}

// The default calendar lists its days and has no terms: the section mark and the period mark
// both reach the cache.
TEST_F(CalendarMarksTest, ACalendarWithoutTermsPlacesItsSectionMarks) {
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nDayKey\r\nA\r\n*\r\n"
        "PerKey\r\nP1\r\nP2\r\n*\r\nCalKey\tCalDate\tCalDateDayRef\r\n" +
        Weekdays("", QDate(2015, 5, 4), QDate(2015, 5, 15)) +
        "*\r\nSecKey\tSecDayRef\tSecPerRef\r\nS1\tA\tP1\r\n*\r\n"
        "StdKey\tStdLastName\r\n1\tAdams\r\n*\r\nStdKey\tStdSecRef\r\n1\tS1\r\n*\r\n"
        "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n1\t20150505\tS1\tA\r\n*\r\n"
        "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n1\t20150506\tP2\tA\r\n*\r\n");
    EXPECT_EQ(OptimiserLines("could not be built"), QStringList());
    EXPECT_EQ(PeriodAttendance(), (QStringList{"1 | P1 | 0 | A | 20150505 | 100 | ",
                                               "1 | P2 | 1 | A | 20150506 | 100 | "}));
}

// C5 lists the weekdays of 4 to 15 May but the holiday of 7 May; C1 lists 5 May as a day
// without attendance and has periods of its own after two of the default calendar's. Marks on
// those days make no school day, reach no cache row and are named once per day and calendar.
TEST_F(CalendarMarksTest, MarksOnDaysWithoutAttendanceReachNoCacheRow) {
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\n"
        "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\nT5\tC5\t20150504\t20150515\r\n"
        "T1\tC1\t20150504\t20150506\r\n*\r\n"
        "DayKey\tDayCalRef\r\nA\tC5\r\nB\tC1\r\n*\r\n"
        "PerKey\r\nX0\r\nX1\r\n*\r\nPerKey\tPerCalRef\r\nP1\tC5\r\nQ1\tC1\r\nQ2\tC1\r\n*\r\n"
        "CalKey\tCalDate\tCalDateDayRef\r\n" +
        Weekdays("C5", QDate(2015, 5, 4), QDate(2015, 5, 15), QDate(2015, 5, 7)) +
        "*\r\nCalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\r\nC1\t20150504\tB\t1\r\n"
        "C1\t20150505\tB\t0\r\nC1\t20150506\tB\t1\r\n*\r\n"
        "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nS1\tC5\tA\tP1\r\n*\r\n"
        "StdKey\tStdLastName\tStdCalRef\r\n5\tAdams\tC5\r\n6\tBaker\tC5\r\n1\tCole\tC1\r\n*\r\n"
        "StdKey\tStdSecRef\r\n5\tS1\r\n6\tS1\r\n*\r\n"
        "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n5\t20150507\tS1\tA\r\n*\r\n"
        "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\n6\t20150507\t0\tA\r\n"
        "1\t20150505\t0\tA\r\n1\t20150506\t1\tA\r\n*\r\n"
        "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n6\t20150507\t\tA\r\n*\r\n");
    QStringList c5Days;
    for (QDate day(2015, 5, 4); day <= QDate(2015, 5, 15); day = day.addDays(1))
        if (day.dayOfWeek() <= 5 && day != QDate(2015, 5, 7))
            c5Days.append(day.toString("yyyyMMdd"));
    EXPECT_EQ(SchoolDays("C5"), c5Days);
    EXPECT_EQ(SchoolDays("C1"), (QStringList{"20150504", "20150506"}));
    EXPECT_EQ(OptimiserLines("was not counted"),
              (QStringList{"KVLDBOptimTableBuilder::LogWarning: Attendance on 2015/05/07 was not "
                           "counted: Calendar C5 takes no attendance that day.",
                           "KVLDBOptimTableBuilder::LogWarning: Attendance on 2015/05/05 was not "
                           "counted: Calendar C1 takes no attendance that day."}));
    // Only C1's mark of 6 May, under C1's second period.
    EXPECT_EQ(PeriodAttendance(), (QStringList{"1 | Q2 | 1 | A | 20150506 | 100 | C1"}));
    EXPECT_EQ(DailyAttendance(), QStringList());
}

// Five marks of one cause: the first three are named, then one line counts the five, whether
// the marks meet the fault one by one or the pass's account finds them left over at the end of
// their student.
struct OneCauseCase {
    const char* name;
    const char* extract;  // after the attendance code A and the students' table
    const char* marks;    // a marks' table header; each line: AttStdRef, AttDate, its unit
    const char* unit;     // of the five marks
    const char* placed;   // the unit of a mark of 11 May that is placed, or none
    const char* lines;    // the opening of the pass's lines
    const char* named;    // the line that names one of the five, "{date}" its date
    const char* count;    // the line that counts the five
    QStringList cached;   // period_attendance_cache: student | period | position | date
};

// Weekdays of 4 to 15 May in calendar column order: calendar, date, day, tumble.
QByteArray TumbledDays() {
    QByteArray dates;
    for (QDate day(2015, 5, 4); day <= QDate(2015, 5, 15); day = day.addDays(1))
        if (day.dayOfWeek() <= 5)
            dates += "\t" + day.toString("yyyyMMdd").toLatin1() + "\tA\tT\r\n";
    return dates;
}

const OneCauseCase kOneCauseCases[] = {
    // Tumble T holds P1 and P2 alone, so marks of P3 find no slot.
    {"PeriodsWithoutATumbleEntry",
     "DayKey\r\nA\r\n*\r\nPerKey\tPerOrder\r\nP1\t1\r\nP2\t2\r\nP3\t3\r\n*\r\n"
     "TumKey\tTumPerOrder\tTumPerRef\r\nT\t1\tP1\r\nT\t2\tP2\r\n*\r\n"
     "CalKey\tCalDate\tCalDateDayRef\tCalDateTumRef\r\n{tumbled}*\r\n",
     "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n",
     "P3",
     "P1",
     "Period attendance",
     "Period attendance period P3 has no tumble entry on {date} for student 1 DEFAULT CALENDAR",
     "Period attendance: 5 marks had no tumble entry on their date; the first 3 are named above.",
     {"1 | P1 | 0 | 20150511"}},
    // Calendar NC lists two dates more than three years apart, a range it does not use, so it
    // has no grid: the account finds the marks of its student left over.
    {"PeriodMarksOfACalendarWithoutAGrid",
     "CalKey\tCalDate\r\nNC\t20100104\r\nNC\t20151013\r\n*\r\n"
     "PerKey\tPerCalRef\r\nP1\tNC\r\n*\r\nStdKey\tStdCalRef\r\n1\tNC\r\n*\r\n",
     "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n",
     "P1",
     nullptr,
     "Period attendance",
     "Period attendance of student 1 on {date} (period P1) was not placed: Calendar NC has no "
     "date grid.",
     "Period attendance: 5 marks were of a student whose calendar has no date grid; the first 3 "
     "are named above.",
     {}},
    {"SectionMarksOfACalendarWithoutAGrid",
     "CalKey\tCalDate\r\nNC\t20100104\r\nNC\t20151013\r\n*\r\n"
     "DayKey\tDayCalRef\r\nA\tNC\r\n*\r\nPerKey\tPerCalRef\r\nP1\tNC\r\n*\r\n"
     "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nSN\tNC\tA\tP1\r\n*\r\n"
     "StdKey\tStdCalRef\r\n1\tNC\r\n*\r\nStdKey\tStdSecRef\r\n1\tSN\r\n*\r\n",
     "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n",
     "SN",
     nullptr,
     "Section attendance",
     "Section attendance of student 1 on {date} (Section SN) was not placed: Calendar NC has no "
     "date grid.",
     "Section attendance: 5 marks were of a student whose calendar has no date grid; the first 3 "
     "are named above.",
     {}},
};

void PrintTo(const OneCauseCase& c, std::ostream* os) {
    *os << c.name;
}

class OneCauseTest : public CalendarMarksTest,
                     public ::testing::WithParamInterface<OneCauseCase> {};

TEST_P(OneCauseTest, MarksOfOneCauseAreCountedNotNamedOneByOne) {
    const OneCauseCase& c = GetParam();
    QByteArray marks;
    for (int day : {4, 5, 6, 7, 8})
        marks += "1\t201505" + QByteArray::number(day).rightJustified(2, '0') + "\t" + c.unit +
                 "\tA\r\n";
    if (c.placed != nullptr) marks += "1\t20150511\t" + QByteArray(c.placed) + "\tA\r\n";
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nStdKey\tStdLastName\r\n1\tAdams\r\n*\r\n" +
        QByteArray(c.extract).replace("{tumbled}", TumbledDays()) + c.marks + marks + "*\r\n");
    QStringList expected;
    for (const char* date : {"2015/05/04", "2015/05/05", "2015/05/06"})
        expected.append("Warning: " + QString(c.named).replace("{date}", date));
    expected.append("Warning: " + QString(c.count));
    QStringList lines;
    for (const QString& line : OptimiserLines(c.lines))
        lines.append(line.mid(line.indexOf("Warning: ")));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(AuguronRows("SELECT admin_key, period_code, period_position, attendance_date FROM "
                          "period_attendance_cache"),
              c.cached);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneCauseTest, ::testing::ValuesIn(kOneCauseCases),
                         [](const ::testing::TestParamInfo<OneCauseCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Daily calendars DH and DI whose time frames share their keys, each with school days of its
// own: the frames of each calendar are its own, listed under it, and a mark over a range of time
// frames covers the frames of its student's calendar in that calendar's order.
struct SharedFramesCase {
    const char* name;
    const char* frames;  // TimeFrameKey, TimeFrameName, TimeFrameCode, TimeFrameCalRef, ...Order
    const char* marks;   // AttStdRef, AttDate, AttStartTimeFrameRef, AttEndTimeFrameRef
    const char* moves;   // StdKey, StdCalRef: students who change calendar after their marks
    // timeframe_cache: calendar | key | name | order. The first calendar's frame of a key keeps
    // the key, another calendar's is cached as "<key> (Calendar <name>)".
    QStringList listed;
    QStringList marked;  // daily_attendance_cache: student | date | time frame
};

const SharedFramesCase kSharedFramesCases[] = {
    {"TwoCalendarsShareMorningAndAfternoon",
     "AM\tDH morning\tAM\tDH\t1\r\nPM\tDH afternoon\tPM\tDH\t2\r\n"
     "AM\tDI morning\tAM\tDI\t1\r\nPM\tDI afternoon\tPM\tDI\t2\r\n",
     "H1\t20150505\tAM\tPM\r\nI1\t20150512\tAM\tPM\r\nI1\t20150513\tPM\tPM\r\n",
     "",
     {"DH | AM | DH morning | 1", "DH | PM | DH afternoon | 2",
      "DI | AM (Calendar DI) | DI morning | 1", "DI | PM (Calendar DI) | DI afternoon | 2"},
     {"H1 | 20150505 | AM", "H1 | 20150505 | PM", "I1 | 20150512 | AM", "I1 | 20150512 | PM",
      "I1 | 20150513 | PM"}},
    // DI runs its frames in another order and lacks NOON: AM to PM is all of DH's day, PM to AM
    // all of DI's, NOON to PM the end of DH's.
    {"TheCalendarsOrderTheirFramesDifferently",
     "AM\tDH morning\tAM\tDH\t1\r\nNOON\tDH noon\tNOON\tDH\t2\r\nPM\tDH afternoon\tPM\tDH\t3\r\n"
     "PM\tDI afternoon\tPM\tDI\t1\r\nAM\tDI morning\tAM\tDI\t2\r\n",
     "H1\t20150505\tAM\tPM\r\nI1\t20150512\tPM\tAM\r\nH1\t20150506\tNOON\tPM\r\n",
     "",
     {"DH | AM | DH morning | 1", "DH | NOON | DH noon | 2", "DH | PM | DH afternoon | 3",
      "DI | AM (Calendar DI) | DI morning | 2", "DI | PM (Calendar DI) | DI afternoon | 1"},
     {"H1 | 20150505 | AM", "H1 | 20150505 | NOON", "H1 | 20150505 | PM", "H1 | 20150506 | NOON",
      "H1 | 20150506 | PM", "I1 | 20150512 | AM", "I1 | 20150512 | PM"}},
    // DI's lines come first, and DJ shares the keys too.
    {"ThreeCalendarsShareTheKeys",
     "AM\tDI morning\tAM\tDI\t1\r\nPM\tDI afternoon\tPM\tDI\t2\r\n"
     "AM\tDH morning\tAM\tDH\t1\r\nPM\tDH afternoon\tPM\tDH\t2\r\n"
     "AM\tDJ morning\tAM\tDJ\t1\r\nPM\tDJ afternoon\tPM\tDJ\t2\r\n",
     "H1\t20150505\tAM\tPM\r\nI1\t20150512\tAM\tPM\r\nJ1\t20150519\tAM\tPM\r\n",
     "",
     {"DH | AM | DH morning | 1", "DH | PM | DH afternoon | 2",
      "DI | AM (Calendar DI) | DI morning | 1", "DI | PM (Calendar DI) | DI afternoon | 2",
      "DJ | AM (Calendar DJ) | DJ morning | 1", "DJ | PM (Calendar DJ) | DJ afternoon | 2"},
     {"H1 | 20150505 | AM", "H1 | 20150505 | PM", "I1 | 20150512 | AM", "I1 | 20150512 | PM",
      "J1 | 20150519 | AM", "J1 | 20150519 | PM"}},
    // H1 moves to DI after his marks were made in DH: they keep DH's frames.
    {"AStudentWhoMovesKeepsTheFramesOfHisMarks",
     "AM\tDH morning\tAM\tDH\t1\r\nNOON\tDH noon\tNOON\tDH\t2\r\nPM\tDH afternoon\tPM\tDH\t3\r\n"
     "AM\tDI morning\tAM\tDI\t1\r\nPM\tDI afternoon\tPM\tDI\t2\r\n",
     "H1\t20150512\tAM\tPM\r\n",
     "H1\tDI\r\n",
     {"DH | AM | DH morning | 1", "DH | NOON | DH noon | 2", "DH | PM | DH afternoon | 3",
      "DI | AM (Calendar DI) | DI morning | 1", "DI | PM (Calendar DI) | DI afternoon | 2"},
     {"H1 | 20150512 | AM", "H1 | 20150512 | NOON", "H1 | 20150512 | PM"}},
};

class SharedTimeFramesTest : public CalendarMarksTest,
                             public ::testing::WithParamInterface<SharedFramesCase> {};

TEST_P(SharedTimeFramesTest, EachCalendarReadsItsOwnFrames) {
    const SharedFramesCase& c = GetParam();
    // DH holds the weeks of 4 and 11 May, DI those of 11 and 18 May, DJ those of 18 and 25 May.
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nCalKey\tCalName\r\nDH\tDH\r\nDI\tDI\r\nDJ\tDJ\r\n*"
        "\r\n"
        "DayKey\r\nA\r\n*\r\n"
        "TimeFrameKey\tTimeFrameName\tTimeFrameCode\tTimeFrameCalRef\tTimeFrameOrder\r\n" +
        QByteArray(c.frames) + "*\r\nCalKey\tCalDate\tCalDateDayRef\r\n" +
        Weekdays("DH", QDate(2015, 5, 4), QDate(2015, 5, 15)) +
        Weekdays("DI", QDate(2015, 5, 11), QDate(2015, 5, 22)) +
        Weekdays("DJ", QDate(2015, 5, 18), QDate(2015, 5, 29)) +
        "*\r\nStdKey\tStdLastName\tStdCalRef\r\nH1\tAdams\tDH\r\nI1\tBaker\tDI\r\n"
        "J1\tCole\tDJ\r\n*\r\n"
        "AttStdRef\tAttDate\tAttStartTimeFrameRef\tAttEndTimeFrameRef\tAttAttCodeRef\r\n" +
        QByteArray(c.marks).replace("\r\n", "\tA\r\n") + "*\r\nStdKey\tStdCalRef\r\n" + c.moves +
        "*\r\n");
    EXPECT_EQ(AuguronRows("SELECT calendar_key, timeframe_key, name, timeframe_order FROM "
                          "timeframe_cache"),
              c.listed);
    EXPECT_EQ(AuguronRows("SELECT admin_key, attendance_date, time_frame FROM "
                          "daily_attendance_cache"),
              c.marked);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedTimeFramesTest, ::testing::ValuesIn(kSharedFramesCases),
                         [](const ::testing::TestParamInfo<SharedFramesCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Calendars HS, MS and ES share the keys of their term YR, rotation days A and B and periods 1
// and 2, and their sections name them: each section reads them in its own calendar, whatever
// the order of the tables. ES has no day B, MS runs its periods in the order 2, 1, and ES's YR
// ends a week before its last school day, so that a key read in the wrong calendar shows.
// Each student marks each of his calendar's sections on every weekday from 4 to 15 May; where
// each mark lands is worked out from the lines the case writes, and every mark is counted:
// placed, or told by the log.
struct SectionKeysCase {
    const char* name;
    // The columns the sections name after SecKey and SecCalRef, and their lines: key, calendar,
    // values. The first letter of a section's key is its students' calendar.
    const char* columns;
    const char* sections;
    // Where the sections come: after the calendars' terms, days and periods, before them, or
    // after them without SecCalRef, which a later table of the sections gives.
    enum Order { kAfterTheCalendars, kBeforeTheCalendars, kCalendarInALaterTable } order;
};

const SectionKeysCase kSectionKeysCases[] = {
    {"DayGroupOfTwoDays", "SecDayGroup\tSecPerRef",
     "HS-1\tHS\tAB\t1\r\nMS-1\tMS\tAB\t1\r\nES-1\tES\tAB\t1\r\n",
     SectionKeysCase::kAfterTheCalendars},
    {"DayGroupBeforeTheDays", "SecDayGroup\tSecPerRef",
     "HS-1\tHS\tAB\t1\r\nMS-1\tMS\tAB\t1\r\nES-1\tES\tAB\t1\r\n",
     SectionKeysCase::kBeforeTheCalendars},
    {"DayGroupWithTheCalendarInALaterTable", "SecDayGroup\tSecPerRef",
     "HS-1\tHS\tAB\t1\r\nMS-1\tMS\tAB\t1\r\nES-1\tES\tAB\t1\r\n",
     SectionKeysCase::kCalendarInALaterTable},
    // ES-2 names only B, which ES lacks: it meets nowhere, and its marks are told.
    {"DayGroupOfADayTheCalendarLacks", "SecDayGroup\tSecPerRef",
     "HS-1\tHS\tBA\t2\r\nMS-1\tMS\tB\t2\r\nES-1\tES\tBA\t1\r\nES-2\tES\tB\t2\r\n",
     SectionKeysCase::kAfterTheCalendars},
    {"TermDayAndPeriod", "SecTermRef\tSecDayRef\tSecPerRef",
     "HS-1\tHS\tYR\tB\t1\r\nMS-1\tMS\tYR\tA\t1\r\nES-1\tES\tYR\tA\t2\r\n",
     SectionKeysCase::kAfterTheCalendars},
    {"TermDayAndPeriodBeforeTheCalendars", "SecTermRef\tSecDayRef\tSecPerRef",
     "HS-1\tHS\tYR\tB\t1\r\nMS-1\tMS\tYR\tA\t1\r\nES-1\tES\tYR\tA\t2\r\n",
     SectionKeysCase::kBeforeTheCalendars},
    {"TermDayAndPeriodWithTheCalendarInALaterTable", "SecTermRef\tSecDayRef\tSecPerRef",
     "HS-1\tHS\tYR\tB\t1\r\nMS-1\tMS\tYR\tA\t1\r\nES-1\tES\tYR\tA\t2\r\n",
     SectionKeysCase::kCalendarInALaterTable},
    {"PeriodRangeAndDayGroupBeforeTheCalendars",
     "SecTermRef\tSecDayGroup\tSecStartPerRef\tSecEndPerRef",
     "HS-1\tHS\tYR\tAB\t1\t2\r\nMS-1\tMS\tYR\tA\t1\t2\r\nES-1\tES\tYR\tAB\t1\t2\r\n",
     SectionKeysCase::kBeforeTheCalendars},
};

void PrintTo(const SectionKeysCase& c, std::ostream* os) {
    *os << c.name;
}

// What the case's calendars hold.
struct SharedKeysCalendar {
    QString key;
    QString days;         // the rotation days it holds
    QString firstDays;    // its rotation days from 4 May on, in turn
    QStringList periods;  // in the calendar's order
    QDate termEnd;
};

const SharedKeysCalendar kSharedKeysCalendars[] = {
    {"HS", "AB", "AB", {"1", "2"}, QDate(2015, 5, 15)},
    {"MS", "AB", "BA", {"2", "1"}, QDate(2015, 5, 15)},
    {"ES", "A", "A", {"1", "2"}, QDate(2015, 5, 8)},
};

class SharedSectionKeysTest : public CalendarMarksTest,
                              public ::testing::WithParamInterface<SectionKeysCase> {
protected:
    static QList<QDate> Weekdays() {
        QList<QDate> days;
        for (QDate day(2015, 5, 4); day <= QDate(2015, 5, 15); day = day.addDays(1))
            if (day.dayOfWeek() <= 5) days.append(day);
        return days;
    }

    // The calendars' terms, days, periods and school days.
    static QByteArray Calendars() {
        QByteArray terms = "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n";
        QByteArray days = "DayKey\tDayCalRef\r\n";
        QByteArray periods = "PerKey\tPerCalRef\tPerOrder\r\n";
        QByteArray dates = "CalKey\tCalDate\tCalDateDayRef\r\n";
        for (const SharedKeysCalendar& c : kSharedKeysCalendars) {
            const QByteArray k = c.key.toLatin1();
            terms +=
                "YR\t" + k + "\t20150504\t" + c.termEnd.toString("yyyyMMdd").toLatin1() + "\r\n";
            // A calendar's last term runs to its last day: ES's week after YR is a term of its own.
            if (c.termEnd < QDate(2015, 5, 15)) terms += "T2\t" + k + "\t20150511\t20150515\r\n";
            for (const QChar day : c.days)
                days += QByteArray(1, day.toLatin1()) + "\t" + k + "\r\n";
            for (int p = 0; p < c.periods.size(); ++p)
                periods +=
                    c.periods[p].toLatin1() + "\t" + k + "\t" + QByteArray::number(p + 1) + "\r\n";
            int turn = 0;
            for (const QDate& day : Weekdays())
                dates += k + "\t" + day.toString("yyyyMMdd").toLatin1() + "\t" +
                         c.firstDays[turn++ % c.firstDays.size()].toLatin1() + "\r\n";
        }
        return terms + "*\r\n" + days + "*\r\n" + periods + "*\r\n" + dates + "*\r\n";
    }

    // The section marks the log tells were not placed: a line that names one, and the count of
    // a cause beyond the marks its first lines name.
    int SectionMarksTold() {
        static const QRegularExpression kCount("Section attendance: (\\d+) marks");
        int told = 0;
        for (const QString& line : OptimiserLines("Section attendance")) {
            const QRegularExpressionMatch count = kCount.match(line);
            told += count.hasMatch() ? count.captured(1).toInt() - 3 : 1;
        }
        return told;
    }

    // One section of the case, as its line says.
    struct Section {
        QString key;
        const SharedKeysCalendar* calendar = nullptr;
        bool termNamed = false;
        QString days;  // the days named, in the section's calendar or not
        QStringList periods;
    };
    static std::vector<Section> Sections(const SectionKeysCase& c) {
        const QStringList columns = QString(c.columns).split('\t');
        std::vector<Section> sections;
        for (const QString& line : QString(c.sections).split("\r\n", Qt::SkipEmptyParts)) {
            const QStringList f = line.split('\t');
            Section s;
            s.key = f[0];
            for (const SharedKeysCalendar& cal : kSharedKeysCalendars)
                if (cal.key == f[1]) s.calendar = &cal;
            QString start;
            for (int i = 0; i < columns.size(); ++i) {
                const QString& value = f[i + 2];
                if (columns[i] == "SecTermRef") s.termNamed = true;
                if (columns[i] == "SecDayRef" || columns[i] == "SecDayGroup") s.days += value;
                if (columns[i] == "SecPerRef") s.periods.append(value);
                if (columns[i] == "SecStartPerRef") start = value;
                if (columns[i] == "SecEndPerRef") {
                    // A range runs in the section's calendar's order.
                    const QStringList& order = s.calendar->periods;
                    const int a = order.indexOf(start), b = order.indexOf(value);
                    for (int p = std::min(a, b); p <= std::max(a, b); ++p)
                        s.periods.append(order[p]);
                }
            }
            sections.push_back(s);
        }
        return sections;
    }
};

TEST_P(SharedSectionKeysTest, EachSectionReadsItsKeysInItsOwnCalendar) {
    const SectionKeysCase& c = GetParam();
    const std::vector<Section> sections = Sections(c);
    const QList<QDate> weekdays = Weekdays();

    QByteArray sectionTables;
    const QByteArray columns = QByteArray(c.columns);
    if (c.order == SectionKeysCase::kCalendarInALaterTable) {
        QByteArray named = "SecKey\t" + columns + "\r\n", calendars = "SecKey\tSecCalRef\r\n";
        for (const QString& line : QString(c.sections).split("\r\n", Qt::SkipEmptyParts)) {
            const QStringList f = line.split('\t');
            named += (QStringList{f[0]} + f.mid(2)).join('\t').toLatin1() + "\r\n";
            calendars += (f[0] + "\t" + f[1]).toLatin1() + "\r\n";
        }
        sectionTables = named + "*\r\n" + calendars + "*\r\n";
    } else {
        sectionTables = "SecKey\tSecCalRef\t" + columns + "\r\n" + c.sections + "*\r\n";
    }
    QByteArray students = "StdKey\tStdLastName\tStdCalRef\r\n";
    for (const SharedKeysCalendar& cal : kSharedKeysCalendars)
        students += cal.key.left(1).toLatin1() + "1\tStudent\t" + cal.key.toLatin1() + "\r\n";
    QByteArray links = "StdKey\tStdSecRef\r\n";
    QByteArray marks = "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n";
    for (const Section& s : sections) {
        const QByteArray student = s.key.left(1).toLatin1() + "1";
        links += student + "\t" + s.key.toLatin1() + "\r\n";
        for (const QDate& day : weekdays)
            marks += student + "\t" + day.toString("yyyyMMdd").toLatin1() + "\t" +
                     s.key.toLatin1() + "\tA\r\n";
    }
    const QByteArray head =
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nCalKey\tCalName\r\n"
        "HS\tHS\r\nMS\tMS\r\nES\tES\r\n*\r\n";
    const QByteArray tail = students + "*\r\n" + links + "*\r\n" + marks + "*\r\n";
    RunOneExtract(c.order == SectionKeysCase::kBeforeTheCalendars
                      ? head + sectionTables + Calendars() + tail
                      : head + Calendars() + sectionTables + tail);

    // Where each mark lands: on each period the section names, at that period's place in the
    // section's calendar, on each day of the calendar's term whose rotation day the section
    // names; a day its calendar lacks is passed over, and a section all of whose days its
    // calendar lacks meets nowhere.
    QStringList expected;
    int unplaced = 0;
    QStringList conflicts;
    for (const Section& s : sections) {
        const SharedKeysCalendar& cal = *s.calendar;
        QString held;
        for (const QChar day : s.days)
            if (cal.days.contains(day)) held += day;
        const bool meets = s.days.isEmpty() || !held.isEmpty();
        if (!meets) conflicts.append(s.key);
        for (int d = 0; d < weekdays.size(); ++d) {
            const QDate& day = weekdays[d];
            const QChar rotation = cal.firstDays[d % cal.firstDays.size()];
            if (!meets || (s.termNamed && day > cal.termEnd) ||
                (!held.isEmpty() && !held.contains(rotation))) {
                ++unplaced;
                continue;
            }
            for (const QString& period : s.periods)
                expected.append(QStringList{s.key.left(1) + "1", period,
                                            QString::number(cal.periods.indexOf(period)), "A",
                                            day.toString("yyyyMMdd"), "100", cal.key}
                                    .join(" | "));
        }
    }
    expected.sort();
    EXPECT_EQ(PeriodAttendance(), expected);
    QStringList conflicted;
    for (const QString& line : OptimiserLines("had a conflict with"))
        conflicted.append(line.section(' ', 2, 2));
    EXPECT_EQ(conflicted, conflicts);
    EXPECT_EQ(SectionMarksTold(), unplaced);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedSectionKeysTest, ::testing::ValuesIn(kSectionKeysCases),
                         [](const ::testing::TestParamInfo<SectionKeysCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Calendars HS and MS share the keys of their periods 1 and 2 (MS runs them in the order 2, 1)
// and of their time frame AM. H1 is HS's, M1 MS's, as the students' lines say, and D1's line
// gives no calendar; where those lines stand among the marks (an extract of the students read
// after the others) does not move the marks off their students' calendars. A line that gives a
// student another calendar after his marks moves him, not the marks already placed.
struct MarksBeforeLinesCase {
    const char* name;
    const char* before;  // StdKey, StdLastName, StdCalRef lines before the marks
    const char* after;   // ... and after them
};

const MarksBeforeLinesCase kMarksBeforeLinesCases[] = {
    {"StudentLinesBeforeTheMarks", "H1\tAdams\tHS\r\nM1\tBaker\tMS\r\nD1\tCole\t\r\n", ""},
    {"StudentLinesAfterTheMarks", "", "H1\tAdams\tHS\r\nM1\tBaker\tMS\r\nD1\tCole\t\r\n"},
    {"OneStudentLineOnEachSide", "H1\tAdams\tHS\r\n", "M1\tBaker\tMS\r\nD1\tCole\t\r\n"},
    {"AStudentWhoMovesAfterHisMarksLeavesThemInPlace",
     "H1\tAdams\tHS\r\nM1\tBaker\tMS\r\nD1\tCole\t\r\n", "M1\tBaker\tHS\r\n"},
};

void PrintTo(const MarksBeforeLinesCase& c, std::ostream* os) {
    *os << c.name;
}

class MarksBeforeLinesTest : public CalendarMarksTest,
                             public ::testing::WithParamInterface<MarksBeforeLinesCase> {};

TEST_P(MarksBeforeLinesTest, MarksTakeTheCalendarOfTheirStudentsLine) {
    const MarksBeforeLinesCase& c = GetParam();
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nCalKey\tCalName\r\nHS\tHS\r\nMS\tMS\r\n*\r\n"
        "DayKey\r\nA\r\n*\r\nPerKey\tPerCalRef\tPerOrder\r\n1\tHS\t1\r\n2\tHS\t2\r\n2\tMS\t1\r\n"
        "1\tMS\t2\r\n*\r\nTimeFrameKey\tTimeFrameName\tTimeFrameCode\tTimeFrameCalRef\r\n"
        "AM\tHS morning\tHM\tHS\r\nAM\tMS morning\tMM\tMS\r\n*\r\n"
        "CalKey\tCalDate\tCalDateDayRef\r\n" +
        Weekdays("HS", QDate(2015, 5, 4), QDate(2015, 5, 15)) +
        Weekdays("MS", QDate(2015, 5, 4), QDate(2015, 5, 15)) +
        "*\r\nStdKey\tStdLastName\tStdCalRef\r\n" + c.before +
        "*\r\nAttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\nH1\t20150505\t1\tA\r\n"
        "M1\t20150505\t1\tA\r\nD1\t20150505\t1\tA\r\n*\r\n"
        "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n"
        "H1\t20150506\tAM\tA\r\nM1\t20150506\tAM\tA\r\nD1\t20150506\tAM\tA\r\n*"
        "\r\nStdKey\tStdLastName\tStdCalRef\r\n" +
        c.after + "*\r\n");
    // D1's default calendar has no periods of its own: the key alone names HS's first.
    EXPECT_EQ(PeriodAttendance(), (QStringList{"D1 | 1 | 0 | A | 20150505 | 100 | HS",
                                               "H1 | 1 | 0 | A | 20150505 | 100 | HS",
                                               "M1 | 1 | 1 | A | 20150505 | 100 | MS"}));
    // A time frame is cached by its code: HM is HS's morning, MM MS's.
    EXPECT_EQ(AuguronRows("SELECT admin_key, time_frame FROM daily_attendance_cache"),
              (QStringList{"D1 | HM", "H1 | HM", "M1 | MM"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MarksBeforeLinesTest, ::testing::ValuesIn(kMarksBeforeLinesCases),
                         [](const ::testing::TestParamInfo<MarksBeforeLinesCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
