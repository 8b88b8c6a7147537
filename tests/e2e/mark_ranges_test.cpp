// One-extract schools, each the smallest that shows how a mark's own form reaches the cache: a
// range of periods on a day that runs its periods in another order, ranges written from their end
// to their start, the line's own excused flag beside a code, and a code the code table lacks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

class MarkRangesTest : public E2eTest {
protected:
    // The log file's lines at a level that contain the text, from the text of the message on,
    // without the isolates around quoted values.
    QStringList LogLines(const QString& level, const QString& text) {
        QStringList lines;
        for (const QString& line : ReadableLogLines()) {
            if (line.contains(level) && line.contains(text)) lines.append(line);
        }
        return lines;
    }
};

// Four periods; day A runs them in order (tumble TA), day B as P3 P4 P1 P2 (TB), day C holds P1
// and P2 alone (TC). Time frames AM and PM.
const char kRotatingDays[] =
    "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\n"
    "TermKey\tTermStartDate\tTermEndDate\r\nT1\t20150901\t20150930\r\n*\r\n"
    "DayKey\r\nA\r\nB\r\nC\r\n*\r\n"
    "PerKey\tPerOrder\r\nP1\t1\r\nP2\t2\r\nP3\t3\r\nP4\t4\r\n*\r\n"
    "TimeFrameKey\tTimeFrameOrder\r\nAM\t1\r\nPM\t2\r\n*\r\n"
    "TumKey\tTumPerOrder\tTumPerRef\r\nTA\t1\tP1\r\nTA\t2\tP2\r\nTA\t3\tP3\r\nTA\t4\tP4\r\n"
    "TB\t1\tP3\r\nTB\t2\tP4\r\nTB\t3\tP1\r\nTB\t4\tP2\r\nTC\t1\tP1\r\nTC\t2\tP2\r\n*\r\n"
    "CalKey\tCalDate\tCalDateDayRef\tCalDateTumRef\r\n\t20150908\tA\tTA\r\n"
    "\t20150909\tB\tTB\r\n\t20150910\tC\tTC\r\n\t20150911\tA\tTA\r\n*\r\n"
    "StdKey\tStdLastName\r\nR1\tAdams\r\nR2\tBaker\r\nR3\tCole\r\nR4\tDiaz\r\n*\r\n";

// A range of periods covers the periods from its start to its end in period order, wherever
// each falls that day; a period of the range that does not meet that day is named.
TEST_F(MarkRangesTest, APeriodRangeCoversItsPeriodsWhereverTheDayRunsThem) {
    RunOneExtract(QByteArray(kRotatingDays) +
                  "AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef\r\n"
                  "R1\t20150908\tP1\tP4\tA\r\nR1\t20150909\tP1\tP4\tA\r\n"
                  "R2\t20150909\tP2\tP3\tA\r\nR2\t20150910\tP1\tP3\tA\r\n*\r\n");
    // Rows come sorted; the slot of each period shows where the day runs it.
    EXPECT_EQ(AuguronRows("SELECT admin_key, attendance_date, period_code, period_position FROM "
                          "period_attendance_cache"),
              (QStringList{
                  "R1 | 20150908 | P1 | 0", "R1 | 20150908 | P2 | 1", "R1 | 20150908 | P3 | 2",
                  "R1 | 20150908 | P4 | 3", "R1 | 20150909 | P1 | 2", "R1 | 20150909 | P2 | 3",
                  "R1 | 20150909 | P3 | 0", "R1 | 20150909 | P4 | 1", "R2 | 20150909 | P2 | 3",
                  "R2 | 20150909 | P3 | 0", "R2 | 20150910 | P1 | 0", "R2 | 20150910 | P2 | 1"}));
    EXPECT_EQ(LogLines("Warning", "Period attendance period P3 has no tumble entry").size(), 1);
}

// A range written from its end to its start (periods, time slots, time frames) is the range
// between its two ends, and each extract names the first such line once.
TEST_F(MarkRangesTest, AReversedRangeIsTheRangeBetweenItsEnds) {
    RunOneExtract(QByteArray(kRotatingDays) +
                  "AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef\r\n"
                  "R1\t20150908\tP4\tP1\tA\r\n*\r\n"
                  "AttStdRef\tAttDate\tAttStartTimeSlot\tAttEndTimeSlot\tAttAttCodeRef\r\n"
                  "R2\t20150911\t3\t1\tA\r\n*\r\n"
                  "AttStdRef\tAttDate\tAttStartTimeFrameRef\tAttEndTimeFrameRef\tAttAttCodeRef\r\n"
                  "R3\t20150908\tPM\tAM\tA\r\n*\r\n");
    EXPECT_EQ(AuguronRows("SELECT admin_key, attendance_date, period_code FROM "
                          "period_attendance_cache"),
              (QStringList{"R1 | 20150908 | P1", "R1 | 20150908 | P2", "R1 | 20150908 | P3",
                           "R1 | 20150908 | P4", "R2 | 20150911 | P2", "R2 | 20150911 | P3",
                           "R2 | 20150911 | P4"}));
    EXPECT_EQ(AuguronRows("SELECT admin_key, time_frame FROM daily_attendance_cache ORDER BY "
                          "time_frame"),
              (QStringList{"R3 | AM", "R3 | PM"}));
    const QStringList named = LogLines("Warning", "is reversed");
    ASSERT_EQ(named.size(), 1) << named.join('\n').toStdString();
    EXPECT_TRUE(named[0].contains("school.kxe, ")) << named[0].toStdString();
}

}  // namespace

namespace {

// Code UA is not in the code table: its marks are kept and count as present, and the code is
// named once, whichever table its marks are in.
TEST_F(MarkRangesTest, ACodeTheCodeTableLacksIsNamedOnce) {
    RunOneExtract(
        QByteArray(kRotatingDays) +
        "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\nR1\t20150908\tP1\tUA\r\n"
        "R1\t20150909\tP1\tUA\r\nR2\t20150908\tP2\tA\r\n*\r\n"
        "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\nR3\t20150908\tAM\tUA\r\n*\r\n");
    EXPECT_EQ(AuguronRows("SELECT admin_key, attendance_date, attendance_code, absent FROM "
                          "period_attendance_cache"),
              (QStringList{"R1 | 20150908 | UA | 0", "R1 | 20150909 | UA | 0",
                           "R2 | 20150908 | A | 100"}));
    const QStringList named = LogLines("Warning", "UA");
    ASSERT_EQ(named.size(), 1) << named.join('\n').toStdString();
    EXPECT_TRUE(named[0].contains("Attendance code UA is not in the code table"))
        << named[0].toStdString();
}

}  // namespace

namespace {

// A line with a code and its own excused flag but no amount: the amount comes from the code, the
// excused flag from the line, by period and by day alike.
TEST_F(MarkRangesTest, TheLinesOwnExcusedFlagHoldsBesideItsCode) {
    RunOneExtract(QByteArray(kRotatingDays) +
                  "AttCodeKey\tAttCodeAbs\tAttCodeExcused\r\nX\t1\tY\r\n*\r\n"
                  "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\tAttExcused\r\n"
                  "R1\t20150908\tP1\tA\tY\r\nR2\t20150908\tP1\tX\tN\r\n*\r\n"
                  "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\nR3\t20150908\tP1\tX\r\n*\r\n"
                  "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\tAttExcused\r\n"
                  "R1\t20150909\tAM\tA\tY\r\nR2\t20150909\tAM\tX\tN\r\n*\r\n");
    EXPECT_EQ(AuguronRows("SELECT admin_key, attendance_code, absent, excused FROM "
                          "period_attendance_cache"),
              (QStringList{"R1 | A | 100 | 1", "R2 | X | 100 | 0", "R3 | X | 100 | 1"}));
    EXPECT_EQ(AuguronRows("SELECT admin_key, attendance_code, absent, excused FROM "
                          "daily_attendance_cache"),
              (QStringList{"R1 | A | 1 | 1", "R2 | X | 1 | 0"}));
}

}  // namespace

namespace {

// Two marks for one slot, each student's pair in a different form: the later line wins, whatever
// form each has. P1 is slot 0 and section S1's period; code A is an absence, T a tardy.
TEST_F(MarkRangesTest, TheLaterLineWinsASlotWhateverFormEachMarkHas) {
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\tAttCodeTardy\r\nA\t1\t0\r\nT\t0\t1\r\n*\r\n"
        "DayKey\r\nA\r\n*\r\nPerKey\tPerOrder\r\nP1\t1\r\nP2\t2\r\n*\r\n"
        "CalKey\tCalDate\tCalDateDayRef\r\n\t20150908\tA\r\n*\r\n"
        "SecKey\tSecDayRef\tSecPerRef\r\nS1\tA\tP1\r\n*\r\n"
        "StdKey\tStdLastName\r\nR1\tAdams\r\nR2\tBaker\r\nR3\tCole\r\nR4\tDiaz\r\n"
        "R5\tEvans\r\nR6\tFox\r\n*\r\n"
        "StdKey\tStdSecRef\r\nR1\tS1\r\nR3\tS1\r\n*\r\n"
        // R1: section, then period. R2: period, then time slot. R6: period range, then slot.
        "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\nR1\t20150908\tS1\tT\r\n*\r\n"
        "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\nR1\t20150908\tP1\tA\r\n"
        "R2\t20150908\tP1\tA\r\n*\r\n"
        "AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef\r\n"
        "R6\t20150908\tP1\tP2\tA\r\n*\r\n"
        // R4: time slot, then period. R5: time-slot range, then period.
        "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\nR2\t20150908\t0\tT\r\n"
        "R4\t20150908\t0\tT\r\nR6\t20150908\t1\tT\r\n*\r\n"
        "AttStdRef\tAttDate\tAttStartTimeSlot\tAttEndTimeSlot\tAttAttCodeRef\r\n"
        "R5\t20150908\t0\t1\tT\r\n*\r\n"
        // R3: period, then section.
        "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\nR3\t20150908\tP1\tA\r\n"
        "R4\t20150908\tP1\tA\r\nR5\t20150908\tP2\tA\r\n*\r\n"
        "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\nR3\t20150908\tS1\tT\r\n*\r\n");
    EXPECT_EQ(AuguronRows("SELECT admin_key, period_code, attendance_code, absent, tardy FROM "
                          "period_attendance_cache"),
              (QStringList{"R1 | P1 | A | 100 | 0", "R2 | P1 | T | 0 | 1", "R3 | P1 | T | 0 | 1",
                           "R4 | P1 | A | 100 | 0", "R5 | P1 | T | 0 | 1", "R5 | P2 | A | 100 | 0",
                           "R6 | P1 | A | 100 | 0", "R6 | P2 | T | 0 | 1"}));
}

}  // namespace

namespace {

// The updates are read after the full export: an update line beats the export's mark for the
// same slot, whatever form each has.
TEST_F(MarkRangesTest, AnUpdateLineBeatsTheExportsMarkOfAnotherForm) {
    ASSERT_TRUE(QDir(Data()).mkpath("Updates"));
    QFile update(Data() + "/Updates/night.kxu");
    ASSERT_TRUE(update.open(QIODevice::WriteOnly));
    update.write(
        "#pragma update 20150909010000\r\n"
        "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\nR1\t20150908\t0\tT\r\n*\r\n"
        "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\nR2\t20150908\tP1\tA\r\n*\r\n");
    update.close();
    RunOneExtract(
        "AttCodeKey\tAttCodeAbs\tAttCodeTardy\r\nA\t1\t0\r\nT\t0\t1\r\n*\r\n"
        "DayKey\r\nA\r\n*\r\nPerKey\tPerOrder\r\nP1\t1\r\nP2\t2\r\n*\r\n"
        "CalKey\tCalDate\tCalDateDayRef\r\n\t20150908\tA\r\n*\r\n"
        "StdKey\tStdLastName\r\nR1\tAdams\r\nR2\tBaker\r\n*\r\n"
        "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\nR1\t20150908\tP1\tA\r\n*\r\n"
        "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\nR2\t20150908\t0\tT\r\n*\r\n");
    EXPECT_EQ(AuguronRows("SELECT admin_key, period_code, attendance_code FROM "
                          "period_attendance_cache"),
              (QStringList{"R1 | P1 | T", "R2 | P1 | A"}));
}

}  // namespace
