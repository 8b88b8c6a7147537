// One-extract schools run through the program, each the smallest that shows whose marks an
// attendance Auguron speaks for: marks the calendar could not place, marks made under a calendar
// the student later left, and daily marks by time frame and by half day.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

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

struct Case {
    const char* name;
    QByteArray (*extract)();
    QStringList rows;  // admin_key | title of the attendance Augurons
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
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
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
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

}  // namespace
