// One-extract schools whose calendars hold one defect each (a term without dates, a school day
// without a rotation day, a weekly rotation the calendar refuses), each the smallest that shows
// that the defect stays on its term or day: the rest of the calendar is built, the marks that do
// not need the defective piece reach the cache and the attendance Augurons, and those that do are
// named with their date.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

class AttendanceGridTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        SetClock("2015-10-19 14:03:07");
    }

    // Student and title of every attendance Auguron.
    QStringList AttendanceAugurons() {
        return AuguronRows(
            "SELECT admin_key, title FROM auguron WHERE title LIKE '%ttendance%' ORDER BY "
            "admin_key, title");
    }
    // Student, date and period of every cached period mark.
    QStringList PeriodMarks() {
        return AuguronRows(
            "SELECT admin_key, attendance_date, period_code FROM period_attendance_cache ORDER BY "
            "admin_key, attendance_date, period_code");
    }

    // The calendars said not to have a grid, but the default one, which has no dates here.
    QStringList NotBuilt() {
        QStringList lines = OptimiserLines("could not be built");
        lines.removeAll(
            "Info: Date/Time Calendar could not be built: DEFAULT CALENDAR does not have date "
            "range defined.");
        return lines;
    }

    // The log file's optimiser lines that contain the text, from their level on, without the
    // isolates around quoted values.
    QStringList OptimiserLines(const QString& text) {
        QStringList lines;
        for (QString line : FileLines(Data() + "/Augurons-2015-10-19.log")) {
            line.remove(QChar(0x2068)).remove(QChar(0x2069));
            if (!line.contains("KVLDBOptimTableBuilder::Log") || !line.contains(text)) continue;
            lines.append(line.mid(line.indexOf("KVLDBOptimTableBuilder::Log") + 27));
        }
        return lines;
    }
};

QByteArray Dated(const QDate& day) {
    return day.toString("yyyyMMdd").toLatin1();
}

// The weekdays from 1 September to 30 October 2015 as CalKey/CalDate/CalDateDayRef lines: day
// keys in turn from the list (an empty list: no day key), the day left out of the rotation with
// an empty day key.
QByteArray SchoolDays(const char* calendar, const QList<QByteArray>& rotation,
                      QDate withoutRotation = QDate()) {
    QByteArray lines = "CalKey\tCalDate\tCalDateDayRef\r\n";
    int n = 0;
    for (QDate day(2015, 9, 1); day <= QDate(2015, 10, 30); day = day.addDays(1)) {
        if (day.dayOfWeek() > 5) continue;
        QByteArray key;
        if (day != withoutRotation && !rotation.isEmpty()) key = rotation[n++ % rotation.size()];
        lines += QByteArray(calendar) + "\t" + Dated(day) + "\t" + key + "\r\n";
    }
    return lines + "*\r\n";
}

// The day key that SchoolDays gives a date.
QByteArray DayKeyOf(QDate date, const QList<QByteArray>& rotation, QDate withoutRotation) {
    int n = 0;
    for (QDate day(2015, 9, 1); day < date; day = day.addDays(1))
        if (day.dayOfWeek() <= 5 && day != withoutRotation) ++n;
    return rotation[n % rotation.size()];
}

// Three marks a line of the header: the student, the three dates, the unit.
QByteArray ThreeMarks(const char* header, const char* student, const QList<QDate>& days,
                      const char* unit) {
    QByteArray lines = QByteArray("AttStdRef\tAttDate\t") + header + "\tAttAttCodeRef\r\n";
    for (const QDate& day : days)
        lines += QByteArray(student) + "\t" + Dated(day) + "\t" + unit + "\tA\r\n";
    return lines + "*\r\n";
}

const QList<QDate> kMissed = {QDate(2015, 10, 13), QDate(2015, 10, 14), QDate(2015, 10, 15)};

// Calendar JC's summer term is a placeholder without dates (or with a start alone): the grid is
// built from the fall term, J1's section marks and J2's period marks both count, the placeholder
// is named once, and nobody marked absent is told of perfect attendance.
TEST_F(AttendanceGridTest, ATermWithoutDatesLeavesTheRestOfItsCalendarBuilt) {
    for (const char* summer : {"SUM\tJC\t\t\tSummer school", "SUM\tJC\t20160601\t\tSummer"}) {
        SCOPED_TRACE(summer);
        RunOneExtract(
            "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\n"
            "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\tTermName\r\n"
            "S1\tJC\t20150901\t20151030\tFall\r\n" +
            QByteArray(summer) +
            "\r\n*\r\n"
            "DayKey\tDayCalRef\r\nA\tJC\r\n*\r\n"
            "PerKey\tPerCalRef\tPerOrder\r\nP1\tJC\t1\r\nP2\tJC\t2\r\n*\r\n" +
            SchoolDays("JC", {"A"}) +
            "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\tSecTermRef\r\nSEC1\tJC\tA\tP1\tS1\r\n"
            "SUMSEC\tJC\tA\tP2\tSUM\r\n*\r\n"
            "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nJ1\tAdams\tJC\t20150901\r\n"
            "J2\tBaker\tJC\t20150901\r\nJ3\tCole\tJC\t20150901\r\n*\r\n"
            "StdKey\tStdSecRef\r\nJ1\tSEC1\r\nJ2\tSEC1\r\nJ3\tSEC1\r\nJ3\tSUMSEC\r\n*\r\n" +
            ThreeMarks("AttSecRef", "J1", kMissed, "SEC1") +
            ThreeMarks("AttPerRef", "J2", kMissed, "P2") +
            ThreeMarks("AttSecRef", "J3", {QDate(2015, 10, 13)}, "SUMSEC"));
        EXPECT_EQ(NotBuilt(), QStringList());
        EXPECT_EQ(
            OptimiserLines("Term SUM"),
            (QStringList{"Warning: Term SUM in Calendar JC does not have a date range defined.",
                         "Warning: Term SUM in Calendar JC has no date range, so its "
                         "sections meet on no date: SUMSEC"}));
        EXPECT_EQ(PeriodMarks(),
                  (QStringList{"J1 | 20151013 | P1", "J1 | 20151014 | P1", "J1 | 20151015 | P1",
                               "J2 | 20151013 | P2", "J2 | 20151014 | P2", "J2 | 20151015 | P2"}));
        // J3's summer mark has no place and is named.
        EXPECT_EQ(OptimiserLines("Section SUMSEC").size(), 1);
        const QStringList augurons = AttendanceAugurons();
        EXPECT_TRUE(augurons.contains("J1 | Attendance Problems"))
            << augurons.join('\n').toStdString();
        EXPECT_TRUE(augurons.contains("J2 | Attendance Problems"))
            << augurons.join('\n').toStdString();
        EXPECT_FALSE(augurons.contains("J1 | Perfect Attendance All Year"));
        ASSERT_TRUE(QFile::remove(Data() + "/Augurons/Augurons.db"));
        ASSERT_TRUE(QFile::remove(Data() + "/Augurons-2015-10-19.log"));
    }
}

// Calendar KC rotates A and B days; its in-session exam day, 2 October, has no day key. The rest
// of the calendar is built: K1's period marks count on every day, K2's section mark of an A day
// counts, and K2's section mark of the exam day, which needs the rotation, is named with its
// date.
TEST_F(AttendanceGridTest, ASchoolDayWithoutRotationDayLeavesTheRestOfItsCalendarBuilt) {
    const QList<QByteArray> ab = {"A", "B"};
    const QDate exam(2015, 10, 2);
    QDate aDay(2015, 10, 13);
    while (DayKeyOf(aDay, ab, exam) != "A") aDay = aDay.addDays(1);
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\n"
        "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\nT1\tKC\t20150901\t20151030\r\n*"
        "\r\nDayKey\tDayCalRef\r\nA\tKC\r\nB\tKC\r\n*\r\n"
        "PerKey\tPerCalRef\tPerOrder\r\nP1\tKC\t1\r\nP2\tKC\t2\r\n*\r\n" +
        SchoolDays("KC", ab, exam) +
        "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nSA\tKC\tA\tP1\r\nSB\tKC\tB\tP1\r\n*\r\n"
        "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nK1\tAdams\tKC\t20150901\r\n"
        "K2\tBaker\tKC\t20150901\r\n*\r\n"
        "StdKey\tStdSecRef\r\nK2\tSA\r\nK2\tSB\r\n*\r\n" +
        ThreeMarks("AttPerRef", "K1", kMissed + QList<QDate>{exam}, "P2") +
        ThreeMarks("AttSecRef", "K2", {aDay, exam}, "SA"));
    EXPECT_EQ(NotBuilt(), QStringList());
    EXPECT_EQ(PeriodMarks(),
              (QStringList{"K1 | 20151002 | P2", "K1 | 20151013 | P2", "K1 | 20151014 | P2",
                           "K1 | 20151015 | P2", "K2 | " + QString(Dated(aDay)) + " | P1"}));
    const QStringList named = OptimiserLines("student K2");
    ASSERT_EQ(named.size(), 1) << named.join('\n').toStdString();
    EXPECT_TRUE(named[0].contains("2015/10/02")) << named[0].toStdString();
    EXPECT_TRUE(AttendanceAugurons().contains("K1 | Attendance Problems"));
}

// Calendar WC gives a weekly rotation of four days, which it refuses: the period marks count as
// before, and W1's section marks, which need the rotation, are named with their dates instead of
// vanishing.
TEST_F(AttendanceGridTest, ARefusedWeeklyRotationNamesTheSectionMarksItCannotPlace) {
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\n"
        "CalKey\tCalWeeklyDayRotation\r\nWC\tABAB\r\n*\r\n"
        "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\nT1\tWC\t20150901\t20151030\r\n*"
        "\r\nDayKey\tDayCalRef\r\nA\tWC\r\nB\tWC\r\n*\r\n"
        "PerKey\tPerCalRef\tPerOrder\r\nP1\tWC\t1\r\nP2\tWC\t2\r\n*\r\n" +
        SchoolDays("WC", {}) +
        "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nSA\tWC\tA\tP1\r\n*\r\n"
        "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\nW1\tAdams\tWC\t20150901\r\n"
        "W2\tBaker\tWC\t20150901\r\n*\r\n"
        "StdKey\tStdSecRef\r\nW1\tSA\r\n*\r\n" +
        ThreeMarks("AttSecRef", "W1", kMissed, "SA") +
        ThreeMarks("AttPerRef", "W2", kMissed, "P2"));
    EXPECT_EQ(PeriodMarks(),
              (QStringList{"W2 | 20151013 | P2", "W2 | 20151014 | P2", "W2 | 20151015 | P2"}));
    const QStringList named = OptimiserLines("student W1");
    ASSERT_EQ(named.size(), 3) << named.join('\n').toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(named[i].contains(kMissed[i].toString("yyyy/MM/dd"))) << named[i].toStdString();
    // The marks the grid could not take still speak against perfect attendance.
    const QStringList augurons = AttendanceAugurons();
    for (const char* student : {"W1", "W2"})
        for (const QString& auguron : augurons)
            EXPECT_FALSE(auguron.startsWith(QString(student) + " | Perfect Attendance"))
                << auguron.toStdString();
}

}  // namespace

namespace {

// Calendar NC lists two dates more than three years apart, a range it does not use, so it has no
// grid: the section mark and the period mark of N1 have nowhere to go, and the attendance
// passes' account names each with its student and date instead of letting them vanish.
TEST_F(AttendanceGridTest, MarksWithoutAPlaceOnAnyGridAreNamedByTheAccount) {
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\n"
        "CalKey\tCalDate\r\nNC\t20100104\r\nNC\t20151013\r\n*\r\n"
        "DayKey\tDayCalRef\r\nA\tNC\r\n*\r\nPerKey\tPerCalRef\r\nP1\tNC\r\n*\r\n"
        "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nSN\tNC\tA\tP1\r\n*\r\n"
        "StdKey\tStdLastName\tStdCalRef\r\nN1\tAdams\tNC\r\n*\r\n"
        "StdKey\tStdSecRef\r\nN1\tSN\r\n*\r\n" +
        ThreeMarks("AttSecRef", "N1", {QDate(2015, 10, 13)}, "SN") +
        ThreeMarks("AttPerRef", "N1", {QDate(2015, 10, 14)}, "P1"));
    EXPECT_EQ(OptimiserLines("student N1"),
              (QStringList{"Warning: Period attendance of student N1 on 2015/10/14 (period P1) was "
                           "not placed: Calendar NC has no date grid.",
                           "Warning: Section attendance of student N1 on 2015/10/13 (Section SN) "
                           "was not placed: Calendar NC has no date grid."}));
}

}  // namespace
