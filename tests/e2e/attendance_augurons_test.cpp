// One-extract schools run through the program, each the smallest that shows whose marks an
// attendance Auguron speaks for: marks the calendar could not place, marks made under a calendar
// the student later left, and daily marks by time frame and by half day.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <set>

#include "tests/e2e/attendance_school.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

// The weekdays from the first day to the last as lines "<prefix><yyyyMMdd>\t<suffix>".
QByteArray Weekdays(const QByteArray& prefix, QDate first, QDate last, const QByteArray& suffix) {
    QByteArray lines;
    for (QDate day = first; day <= last; day = day.addDays(1))
        if (day.dayOfWeek() <= 5)
            lines += prefix + day.toString("yyyyMMdd").toLatin1() + "\t" + suffix + "\r\n";
    return lines;
}

QByteArray Marks(const QByteArray& student, const QList<QDate>& days, const QByteArray& rest) {
    QByteArray lines;
    for (const QDate& day : days)
        lines += student + "\t" + day.toString("yyyyMMdd").toLatin1() + "\t" + rest + "\r\n";
    return lines;
}

QList<QDate> Days(QDate first, int count) {
    QList<QDate> days;
    for (QDate day = first; days.size() < count; day = day.addDays(1))
        if (day.dayOfWeek() <= 5) days.append(day);
    return days;
}

const QByteArray kEnd = "*\r\n";
const QByteArray kCodes =
    "AttCodeKey\tAttCodeExcused\tAttCodeAbs\tAttCodeTardy\r\nA\tN\t1\t0\r\n"
    "P\tN\t0\t0\r\n" +
    kEnd;

// Calendar MAIN: a term from the first day to the last, rotation day A, periods P1 and P2, time
// frames AM and PM, and the weekdays from the listed day to the last as its days.
QByteArray Main(const char* first, QDate listed, const char* last) {
    return "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\nYR\tMAIN\t" + QByteArray(first) +
           "\t" + last + "\r\n" + kEnd + "DayKey\tDayCalRef\r\nA\tMAIN\r\n" + kEnd +
           "PerKey\tPerCalRef\tPerOrder\r\nP1\tMAIN\t1\r\nP2\tMAIN\t2\r\n" + kEnd +
           "TimeFrameKey\tTimeFrameCalRef\tTimeFrameOrder\r\nAM\tMAIN\t1\r\nPM\tMAIN\t2\r\n" +
           kEnd + "CalKey\tCalDate\tCalDateDayRef\r\n" +
           Weekdays("MAIN\t", listed, QDate::fromString(last, "yyyyMMdd"), "A") + kEnd + kCodes;
}

// A calendar whose term begins 18 August but whose listed days begin 1 October: E1's eight
// absences of late August and September are on days without attendance.
QByteArray ListedLaterThanTheTerm() {
    return Main("20140818", QDate(2014, 10, 1), "20150630") +
           "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nE1\tEvans\tMAIN\t20140818\r\n"
           "E2\tFord\tMAIN\t20140818\r\n" +
           kEnd + "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n" +
           Marks("E1", Days(QDate(2014, 8, 25), 8), "P1\tA") + "E2\t20141015\tP1\tA\r\n" + kEnd;
}

// Three calendars: HALL from 1 September, ANNEX alike with periods of its own, LATE from
// 6 October. M1, M2 and M3 miss HALL's first period on four days of September; the extract then
// moves M1 to ANNEX and M2 to LATE.
QByteArray MovedToAnotherCalendar() {
    QByteArray text =
        "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n"
        "HALLYR\tHALL\t20140901\t20150630\r\nANNEXYR\tANNEX\t20140901\t20150630\r\n"
        "LATEYR\tLATE\t20141006\t20150630\r\n" +
        kEnd + "DayKey\tDayCalRef\r\n";
    for (const char* cal : {"HALL", "ANNEX", "LATE"})
        text += QByteArray(cal) + "A\t" + cal + "\r\n";
    text += kEnd + "PerKey\tPerCalRef\tPerOrder\r\n";
    for (const char* cal : {"HALL", "ANNEX", "LATE"})
        text += QByteArray(cal) + "P1\t" + cal + "\t1\r\n" + cal + "P2\t" + cal + "\t2\r\n";
    text += kEnd + "CalKey\tCalDate\tCalDateDayRef\r\n" +
            Weekdays("HALL\t", QDate(2014, 9, 1), QDate(2015, 6, 30), "HALLA") +
            Weekdays("ANNEX\t", QDate(2014, 9, 1), QDate(2015, 6, 30), "ANNEXA") +
            Weekdays("LATE\t", QDate(2014, 10, 6), QDate(2015, 6, 30), "LATEA") + kEnd + kCodes;
    text +=
        "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nM1\tMoss\tHALL\t20140901\r\n"
        "M2\tMoore\tHALL\t20140901\r\nM3\tMills\tHALL\t20140901\r\n" +
        kEnd + "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n";
    for (const char* student : {"M1", "M2", "M3"})
        text += Marks(student, Days(QDate(2014, 9, 8), 4), "HALLP1\tA");
    text += kEnd + "StdKey\tStdCalRef\r\nM1\tANNEX\r\nM2\tLATE\r\n" + kEnd;
    return text;
}

// Daily attendance by morning and afternoon: AMPM misses both halves of three days, HALVES half
// of six days (one entry of 0.5 each), HALF5 half of five days.
QByteArray TwoTimeFramesADay() {
    return Main("20150504", QDate(2015, 5, 4), "20150630") +
           "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nAMPM\tAmes\tMAIN\t20150504\r\n"
           "HALVES\tHale\tMAIN\t20150504\r\nHALF5\tHart\tMAIN\t20150504\r\n" +
           kEnd + "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAbs\tAttExcused\r\n" +
           Marks("AMPM", Days(QDate(2015, 5, 26), 3), "AM\t1\tN") +
           Marks("AMPM", Days(QDate(2015, 5, 26), 3), "PM\t1\tN") +
           Marks("HALVES", Days(QDate(2015, 5, 22), 6), "AM\t0.5\tN") +
           Marks("HALF5", Days(QDate(2015, 5, 22), 5), "AM\t0.5\tN") + kEnd;
}

// A K-8 school: grade 3 (K1) takes whole-day attendance through the period code DAY, grade 7
// (M7) period attendance, with one tardy.
QByteArray DailyAndPeriodGrades() {
    return "#pragma periodattendancehasdaily DAY\r\n" +
           Main("20140901", QDate(2014, 9, 1), "20150630") +
           "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nK1\tKing\tMAIN\t20140901\r\n"
           "M7\tMarsh\tMAIN\t20140901\r\n" +
           kEnd + "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n" +
           Marks("K1", Days(QDate(2015, 5, 26), 3), "DAY\tA") + "M7\t20141016\tP1\tT\r\n" + kEnd +
           "AttCodeKey\tAttCodeExcused\tAttCodeAbs\tAttCodeTardy\r\nT\tN\t0\t1\r\n" + kEnd;
}

// PRESENT is marked Present in both periods of every school day, ONCE on one day; ABSENT misses
// one class.
QByteArray PresentMarks() {
    return Main("20140901", QDate(2014, 9, 1), "20150630") +
           "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nPRESENT\tPratt\tMAIN\t20140901\r\n"
           "ONCE\tOwen\tMAIN\t20140901\r\nABSENT\tAbel\tMAIN\t20140901\r\n" +
           kEnd + "AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef\r\n" +
           Weekdays("PRESENT\t", QDate(2014, 9, 1), QDate(2015, 5, 29), "P1\tP2\tP") +
           "ONCE\t20150527\tP1\tP2\tP\r\nABSENT\t20141015\tP1\tP1\tA\r\n" + kEnd;
}

// Teacher work days 25-29 August are listed without attendance before the first school day,
// 1 September; S1 has no mark, S2 missed a class in October. Run in the year's last two weeks.
QByteArray WorkDaysBeforeTheFirstSchoolDay() {
    QByteArray text = Main("20140825", QDate(2014, 9, 1), "20150630");
    QByteArray workDays = "CalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\r\n" +
                          Weekdays("MAIN\t", QDate(2014, 8, 25), QDate(2014, 8, 29), "A\t0") + kEnd;
    return text + workDays +
           "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nS1\tShaw\tMAIN\t20140901\r\n"
           "S2\tStone\tMAIN\t20140901\r\n" +
           kEnd + "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\nS2\t20141015\tP1\tA\r\n" + kEnd;
}

struct Case {
    const char* name;
    QByteArray (*extract)();
    QStringList rows;             // admin_key | title of the attendance Augurons
    const char* clock = nullptr;  // 2015-06-01 unless given
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"DailyStudentsOfAPeriodSchoolCountTheirDays",
     DailyAndPeriodGrades,
     {"K1 | Attendance Problems | Missed 3 days of school in the past 2 weeks.",
      "M7 | Good Attendance (6 months)"}},
    {"PresentMarksKeepPerfectAttendance",
     PresentMarks,
     {"ABSENT | Good Attendance (6 months)", "ONCE | Perfect Attendance (6 months)",
      "PRESENT | Perfect Attendance (6 months)"}},
    {"WorkDaysBeforeTheFirstSchoolDayLeaveTheYearWhole",
     WorkDaysBeforeTheFirstSchoolDay,
     {"S1 | Perfect Attendance (6 months)", "S1 | Perfect Attendance All Year",
      "S2 | Good Attendance (6 months)"},
     "2015-06-20 14:03:07"},
    {"MarksOnDaysWithoutAttendanceEndPerfectAttendance",
     ListedLaterThanTheTerm,
     {"E1 | Good Attendance (6 months)", "E2 | Good Attendance (6 months)"}},
    {"MarksUnderAnEarlierCalendarCount",
     MovedToAnotherCalendar,
     {"M1 | Good Attendance (6 months)", "M2 | Good Attendance (6 months)",
      "M3 | Good Attendance (6 months)"}},
    {"ADayCountsOnceAndAHalfDayAsHalf",
     TwoTimeFramesADay,
     {"AMPM | Attendance Problems | Missed 3 days of school in the past 2 weeks.",
      "HALVES | Attendance Problems | Missed 3 days of school in the past 2 weeks."}},
};

class AttendanceAuguronsTest : public E2eTest, public ::testing::WithParamInterface<Case> {};

TEST_P(AttendanceAuguronsTest, SpeakForEveryMarkOfTheStudent) {
    const Case& c = GetParam();
    QFile file(Data() + "/school.kxe");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.extract());
    file.close();
    if (c.clock) SetClock(c.clock);
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(AuguronRows("SELECT admin_key, title, CASE WHEN type_key='attinfraction' THEN "
                          "details ELSE NULL END FROM auguron WHERE type_key IN ('greatatt', "
                          "'attinfraction', 'tenpercentatt')")
                  .replaceInStrings(QRegularExpression(" \\| $"), QString()),
              c.rows);
}

INSTANTIATE_TEST_SUITE_P(Schools, AttendanceAuguronsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// ---- Attendance Augurons agree with the marks, over generated schools ----

// What a student's attendance Augurons must be, told from the extract's lines alone: perfect
// attendance when the student has no absence or tardy mark at all (placed or not), else good
// attendance since the last one; infractions and a bad start by the unexcused absences that
// land on school days of the student's calendar (a day once, a half day as half).
QStringList ExpectedRows(const e2e::AttendanceSchool& school) {
    using School = e2e::AttendanceSchool;
    const QDate today = School::Today();
    QStringList rows;
    for (const School::Student& s : school.Students()) {
        const School::Calendar& cal = school.CalendarOf(s.calendar);
        const std::set<QDate> schoolDays(cal.schoolDays.begin(), cal.schoolDays.end());
        auto lands = [&](const School::Mark& m) {
            return schoolDays.count(m.date) > 0 &&
                   (m.daily || m.bySlot || m.calendar == s.calendar);
        };
        QDate lastMark;
        for (const School::Mark& m : s.marks)
            if ((m.absent > 0 || m.tardy) && (!lastMark.isValid() || m.date > lastMark))
                lastMark = m.date;
        const QString key = s.key + " | ";
        auto months = [](qint64 days) { return days > 180 ? 6 : days > 90 ? 3 : 0; };
        if (!lastMark.isValid()) {
            const QDate since = std::max(s.entered, cal.schoolDays.front());
            if (since == cal.schoolDays.front()) rows << key + "Perfect Attendance All Year";
            if (const int m = months(since.daysTo(today)))
                rows << key + "Perfect Attendance (" + QString::number(m) + " months)";
        } else if (const int m = months(lastMark.daysTo(today))) {
            rows << key + "Good Attendance (" + QString::number(m) + " months)";
        }

        const bool daily = std::any_of(s.marks.begin(), s.marks.end(),
                                       [](const School::Mark& m) { return m.daily; });
        double recent = 0;
        double early = 0;
        const QDate thirtieth = cal.schoolDays.size() > 30 ? cal.schoolDays[30] : QDate();
        for (const School::Mark& m : s.marks) {
            if (!lands(m) || m.absent <= 0 || m.excused) continue;
            if (m.date > today.addDays(-14) && m.date <= today) recent += daily ? m.absent : 1;
            if (thirtieth.isValid() && m.date < thirtieth) early += daily ? m.absent : m.classes;
        }
        const int days = static_cast<int>(std::floor(recent + 1e-9));
        if (days >= 6)
            rows << key + "Chronic Attendance Problems";
        else if (days >= 3)
            rows << key + "Attendance Problems | " + QString::number(recent);
        // A tenth of 30 school days, of four classes each for period attendance.
        if (thirtieth.isValid() && thirtieth < today && early * 10 > (daily ? 30 : 120))
            rows << key + "Attendance Bad Start";
    }
    rows.sort();
    return rows;
}

struct SchoolCase {
    const char* name;
    std::uint32_t seed;
    e2e::AttendanceSchool::Features features;
};

void PrintTo(const SchoolCase& c, std::ostream* os) {
    *os << c.name;
}

e2e::AttendanceSchool::Features Shapes(bool augurons, bool optimiser) {
    e2e::AttendanceSchool::Features f;
    f.mixedDailyAndPeriod = f.laterListedWindow = f.workDaysFirst = f.movingStudents = augurons;
    f.rotatingOrders = f.undatedTerms = f.dayWithoutRotation = f.reversedRanges = optimiser;
    return f;
}

const SchoolCase kSchools[] = {
    {"DailyPeriodMovesAndWindows", 11, Shapes(true, false)},
    {"RotationsTermsAndRanges", 12, Shapes(false, true)},
    {"Everything", 13, Shapes(true, true)},
};

class AttendanceAgreesWithMarksTest : public E2eTest,
                                      public ::testing::WithParamInterface<SchoolCase> {};

TEST_P(AttendanceAgreesWithMarksTest, ForEveryStudent) {
    const SchoolCase& c = GetParam();
    const e2e::AttendanceSchool school(c.seed, 160, c.features);
    ASSERT_TRUE(school.WriteFull(Data()));
    SetClock(e2e::AttendanceSchool::Today().toString("yyyy-MM-dd") + " 14:03:07");
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);

    QStringList actual;
    const QRegularExpression missed("^Missed ([0-9.]+) days");
    for (const QString& row :
         AuguronRows("SELECT admin_key, title, details FROM auguron WHERE type_key IN ('greatatt', "
                     "'attinfraction', 'tenpercentatt')",
                     "\t")) {
        const QStringList f = row.split('\t');
        QString text = f[0] + " | " + f[1];
        if (f[1] == "Attendance Problems") text += " | " + missed.match(f[2]).captured(1);
        actual << text;
    }
    actual.sort();
    const QStringList expected = ExpectedRows(school);

    // The differences, student by student, with the calendar each student ended in.
    std::map<QString, QString> calendars;
    for (const auto& s : school.Students()) calendars[s.key] = s.calendar;
    std::map<QString, int> byCalendar;
    int shown = 0;
    auto report = [&](const QStringList& from, const QStringList& other, const char* what) {
        for (const QString& row : from) {
            if (other.contains(row)) continue;
            const QString student = row.section(" | ", 0, 0);
            ++byCalendar[calendars[student]];
            if (++shown <= 20)
                ADD_FAILURE() << what << " " << row.toStdString() << " (calendar "
                              << calendars[student].toStdString() << ")";
        }
    };
    report(expected, actual, "missing:");
    report(actual, expected, "unexpected:");
    for (const auto& [calendar, count] : byCalendar)
        ADD_FAILURE() << count << " differences for students of " << calendar.toStdString();
    EXPECT_GT(expected.size(), 40);
}

INSTANTIATE_TEST_SUITE_P(GeneratedSchools, AttendanceAgreesWithMarksTest,
                         ::testing::ValuesIn(kSchools),
                         [](const ::testing::TestParamInfo<SchoolCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
