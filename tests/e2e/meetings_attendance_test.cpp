// The two small schools of meetings and attendance run through the program: the sections'
// calendar lines in the log file, and the period attendance and students that reach the school's
// Auguron database.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

class MeetingsAttendanceTest : public E2eTest {
protected:
    // Copies a school of tests/data into the data folder and runs it once.
    void RunSchool(const char* school) {
        const QString from = QString::fromUtf8(AUGURONS_TEST_DATA) + "/" + school;
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            const QString target = Data() + "/" + QDir(from).relativeFilePath(source);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
        }
        const e2e::Result result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QStringList());
        ExpectStatus("{D}", "Succeeded");
    }

    QStringList PeriodAttendance() {
        return AuguronRows(
            "SELECT admin_key, period_code, period_position, attendance_code, attendance_date, "
            "absent, tardy, excused, calendar_key FROM period_attendance_cache");
    }
    QStringList Students() {
        return AuguronRows("SELECT admin_key, last_name, calendar_key FROM student_cache");
    }

    // The log file's lines from the optimiser's log calls, without their time stamp and as a
    // reader sees them: without the invisible isolates around the values they quote.
    QStringList OptimiserLines(const QString& text) {
        QStringList lines;
        for (const QString& line : ReadableLogLines()) {
            if (!line.contains("KVLDBOptimTableBuilder::Log") || !line.contains(text)) continue;
            lines.append(line.mid(line.indexOf("KVLDBOptimTableBuilder::")));
        }
        return lines;
    }
};

// S1 leaves the default calendar for the one its meetings name, taking 1001 with it and
// leaving 1003 (on the annex) out; S4 names the annex's period. Marks given by code keep it.
TEST_F(MeetingsAttendanceTest, SectionsChangeCalendarsAndMarksByCodeReachTheCache) {
    RunSchool("meetings-school");
    EXPECT_EQ(OptimiserLines("Section S"),
              (QStringList{"KVLDBOptimTableBuilder::LogInfo: Section S1 changed DEFAULT CALENDAR "
                           "to Calendar C2",
                           "KVLDBOptimTableBuilder::LogWarning: Student 1003 was removed from "
                           "Section S1 because of a calendar conflict Student Calendar C3 vs. "
                           "Section Calendar C2",
                           "KVLDBOptimTableBuilder::LogInfo: Section S3 has no meetings and is in "
                           "no schedule.",
                           "KVLDBOptimTableBuilder::LogError: In Section S4, Period 9's "
                           "Non-Default Calendar C3 does not match a previous meeting's "
                           "Non-Default Calendar C2",
                           "KVLDBOptimTableBuilder::LogError: Section S4 with Calendar C2 had a "
                           "conflict with Calendar C2"}));
    // 1001's summer marks were taken before it had C2: one line for their day.
    EXPECT_EQ(OptimiserLines("attendance date"),
              (QStringList{"KVLDBOptimTableBuilder::LogWarning: Period attendance date "
                           "2014/07/01 is out of range for student 1001 Calendar C2"}));
    EXPECT_EQ(Students(),
              (QStringList{"1001 | Carter | C2", "1002 | Nguyen | C2", "1003 | Smith | C3"}));
    // Student, period, slot, code, date, absent, tardy, excused, calendar: by period (1001, and
    // 1002 on 11 May) and by section (1002 in S5 on 7 May, period 4 at slot 3).
    EXPECT_EQ(PeriodAttendance(), (QStringList{"1001 | 2 | 1 | A | 20150505 | 100 | 0 | 0 | C2",
                                               "1001 | 4 | 3 | T | 20150506 | 0 | 1 | 0 | C2",
                                               "1002 | 1 | 0 | E | 20150511 | 100 | 0 | 1 | C2",
                                               "1002 | 2 | 1 | E | 20150511 | 100 | 0 | 1 | C2",
                                               "1002 | 4 | 3 | A | 20150507 | 100 | 0 | 0 | C2"}));
}

// Marks by value alone get "U", "E", "L" or "T"; the activity period, twice in the late-start
// day, gives two slots; marks off the calendar are reported.
TEST_F(MeetingsAttendanceTest, MarksWithoutCodesReachTheCacheWithTheGenericCodes) {
    RunSchool("attendance-school");
    const QString section =
        "KVLDBOptimTableBuilder::LogWarning: Section attendance date "
        "2015/06/15 is out of range for student 2003 Calendar C2";
    EXPECT_EQ(OptimiserLines("attendance date"),
              (QStringList{"KVLDBOptimTableBuilder::LogWarning: Period attendance date "
                           "2015/06/15 is out of range for student 2002 Calendar C2",
                           section, section, section}));
    EXPECT_EQ(OptimiserLines("Attendance for student"),
              (QStringList{"KVLDBOptimTableBuilder::LogWarning: Attendance for student 2004 at "
                           "date 2015/05/04 and slot 7 is out of Calendar C2's range."}));
    // 2004 had no calendar until its section gave it C2; 2005 stays on the annex and in SA.
    EXPECT_EQ(OptimiserLines("Section S"),
              (QStringList{"KVLDBOptimTableBuilder::LogWarning: Student 2005 was kept in Section "
                           "SA even though there is a calendar conflict Student Calendar C3 vs. "
                           "Section Calendar C2 because of #pragma ignorestaffmultical"}));
    // In the file itself the student and the date are marked, for the copy that leaves.
    const QString log = QString::fromUtf8(Read(Data() + "/" + e2e::kLogFileName));
    EXPECT_TRUE(log.contains(QString::fromUtf8("Student \u20682005\u2069 was kept")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("date \u20682015/05/04\u2069 and slot 7")));
    EXPECT_EQ(Students(),
              (QStringList{"2001 | Adams | C2", "2002 | Brooks | C2", "2003 | Chen | C2",
                           "2004 | Diaz | C2", "2005 | Evans | C3"}));
    // 2004's slot-7 mark, hidden as out of range, is left out.
    EXPECT_EQ(PeriodAttendance(), (QStringList{"2001 | 1 | 0 | E | 20150505 | 100 | 0 | 1 | C2",
                                               "2001 | 1 | 0 | U | 20150504 | 100 | 0 | 0 | C2",
                                               "2001 | 2 | 1 | U | 20150506 | 50 | 0 | 0 | C2",
                                               "2001 | 2 | 1 | U | 20150507 | 100 | 1 | 0 | C2",
                                               "2002 | X | 2 | L | 20150513 | 0 | 1 | 0 | C2",
                                               "2002 | X | 5 | L | 20150513 | 0 | 1 | 0 | C2",
                                               "2003 | 1 | 0 | T | 20150508 | 0 | 1 | 1 | C2",
                                               "2003 | 3 | 2 | U | 20150511 | 100 | 0 | 0 | C2",
                                               "2003 | 3 | 3 | E | 20150513 | 100 | 0 | 1 | C2",
                                               "2004 | 1 | 0 | U | 20150505 | 100 | 0 | 0 | C2"}));
}

// Three calendars whose grids make a tumble each: C1 (periods P1-P6, terms S1 and S2 side by
// side), C2 (period Q1) and C3 (period R1, which lists a day before its term). Each calendar's
// days name its own tumble, so each reads its own slot count; a day the grid left out is no
// school day; a meeting without a term places its marks in both of C1's terms.
TEST_F(MeetingsAttendanceTest, EachCalendarKeepsItsTumbleAndItsDays) {
    QFile file(Data() + "/school.kxe");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n"
        "S1\tC1\t20150504\t20150508\r\nS2\tC1\t20150511\t20150515\r\n"
        "U1\tC2\t20150504\t20150515\r\nW1\tC3\t20150504\t20150515\r\n*\r\n"
        "DayKey\tDayCalRef\r\nA\tC1\r\nZ\tC2\r\nY\tC3\r\n*\r\n"
        "PerKey\tPerCalRef\r\nP1\tC1\r\nP2\tC1\r\nP3\tC1\r\nP4\tC1\r\nP5\tC1\r\n"
        "P6\tC1\r\nQ1\tC2\r\nR1\tC3\r\n*\r\n"
        "CalKey\tCalDate\tCalDateDayRef\r\nC3\t20150430\tY\r\nC3\t20150504\tY\r\n*\r\n"
        "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nNOTERM\tC1\tA\tP2\r\n"
        "WITHTERM\tC1\tA\tP2\r\n*\r\n"
        "SecKey\tSecTermRef\r\nWITHTERM\tS1\r\n*\r\n"
        "StdKey\tStdLastName\tStdCalRef\r\n1\tAdams\tC1\r\n*\r\n"
        "StdKey\tStdSecRef\r\n1\tNOTERM\r\n1\tWITHTERM\r\n*\r\n"
        "AttStdRef\tAttDate\tAttSecRef\tAttAbs\r\n1\t20150512\tNOTERM\t1\r\n"
        "1\t20150505\tWITHTERM\t1\r\n*\r\n");
    file.close();
    const e2e::Result result = Run({"run", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    ExpectStatus("{D}", "Succeeded");

    // The slot count the attendance Augurons read: the periods of the calendar's own tumble.
    EXPECT_EQ(
        AuguronRows("SELECT d.calendar_key, t.tumble_key, COUNT(*) FROM (SELECT DISTINCT "
                    "calendar_key, tumble_key FROM calendar_date_cache) d JOIN tumble_cache "
                    "t ON t.tumble_key = d.tumble_key GROUP BY d.calendar_key, "
                    "t.tumble_key ORDER BY d.calendar_key"),
        (QStringList{"C1 | ~Calendar C1 | 6", "C2 | ~Calendar C2 | 1", "C3 | ~Calendar C3 | 1"}));
    // C3 lists 30 April, before its term: reported, and not a school day. Its other days are
    // not listed, so they are not school days either.
    EXPECT_EQ(OptimiserLines("CalDate"),
              (QStringList{"KVLDBOptimTableBuilder::LogWarning: CalDate 2015/04/30 is before "
                           "Calendar C3 start date 2015/05/04"}));
    EXPECT_EQ(AuguronRows("SELECT calendar_date FROM calendar_date_cache WHERE "
                          "calendar_key='C3'"),
              (QStringList{"20150504"}));
    // Both section marks at P2's slot, the term-less section's in the second term.
    EXPECT_EQ(PeriodAttendance(), (QStringList{"1 | P2 | 1 | U | 20150505 | 100 | 0 | 0 | C1",
                                               "1 | P2 | 1 | U | 20150512 | 100 | 0 | 0 | C1"}));
}

}  // namespace
