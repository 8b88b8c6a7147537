// Small schools run night after night through the program, each the smallest that shows one
// shape of a student's school year the attendance Augurons must speak for: a flag left empty, an
// entrant of April, marks of last year, escalation over nights, sections left, calendar moves,
// re-entry, calendars that share period keys, daily marks beside period marks, codes the program
// cannot read, keys that lost a zero; and the lines that name marks no Auguron can count and keys
// no student line has.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

const QByteArray kEnd = "*\r\n";

QByteArray D(const QDate& date) {
    return date.toString("yyyyMMdd").toLatin1();
}

// Calendar `key`: its year term from the first day to the last, rotation day A, the periods
// given (PerCalRef the calendar), and the weekdays from `listed` (the first day unless given) to
// the last as its school days.
QByteArray Calendar(const QByteArray& key, QDate first, QDate last, QDate listed = QDate(),
                    const QList<QByteArray>& periods = {"1", "2"}) {
    QByteArray text = "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n" + key + "YR\t" + key +
                      "\t" + D(first) + "\t" + D(last) + "\r\n" + kEnd + "DayKey\tDayCalRef\r\n" +
                      key + "A\t" + key + "\r\n" + kEnd + "PerKey\tPerCalRef\tPerOrder\r\n";
    for (int i = 0; i < periods.size(); ++i)
        text += periods[i] + "\t" + key + "\t" + QByteArray::number(i + 1) + "\r\n";
    text += kEnd + "CalKey\tCalDate\tCalDateDayRef\r\n";
    for (QDate day = listed.isValid() ? listed : first; day <= last; day = day.addDays(1))
        if (day.dayOfWeek() <= 5) text += key + "\t" + D(day) + "\t" + key + "A\r\n";
    return text + kEnd;
}

const QByteArray kCodes =
    "AttCodeKey\tAttCodeExcused\tAttCodeAbs\tAttCodeTardy\r\nA\tN\t1\t0\r\nE\tY\t1\t0\r\n"
    "T\tN\t0\t1\r\nP\tN\t0\t0\r\n" +
    kEnd;

// Lines "<student>\t<yyyyMMdd>\t<rest>" for each day and each rest.
QByteArray Marks(const QByteArray& student, const QList<QDate>& days,
                 const QList<QByteArray>& rests) {
    QByteArray lines;
    for (const QDate& day : days)
        for (const QByteArray& rest : rests)
            lines += student + "\t" + D(day) + "\t" + rest + "\r\n";
    return lines;
}

QList<QDate> Days(const QDate& first, int count) {
    QList<QDate> days;
    for (QDate day = first; days.size() < count; day = day.addDays(1))
        if (day.dayOfWeek() <= 5) days.append(day);
    return days;
}

const QDate kYearStart(2014, 9, 2);
const QDate kYearEnd(2015, 6, 12);

// ---- the example school, changed in one place ----

const QString kExample = QString::fromUtf8(AUGURONS_EXAMPLE);

using Files = std::vector<std::pair<QString, QByteArray>>;

// The example's full extracts, each passed through `change` (file name, text).
Files Example(const std::function<void(const QString&, QByteArray&)>& change = nullptr) {
    Files files;
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files, QDir::Name)) {
        QFile file(kExample + "/" + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray text = file.readAll();
        if (change) change(name, text);
        files.emplace_back(name, text);
    }
    return files;
}

// The example's marks with an AttExcused column: "Y" on the excused absences, empty elsewhere.
Files ExampleWithAnExcusedColumn() {
    return Example([](const QString& name, QByteArray& text) {
        if (name != "year-attendance.kxe") return;
        QList<QByteArray> lines = text.split('\n');
        bool marks = false;
        for (QByteArray& line : lines) {
            const bool cr = line.endsWith('\r');
            if (cr) line.chop(1);
            if (line.startsWith("AttStdRef")) {
                marks = true;
                line += "\tAttExcused";
            } else if (marks && line == "*") {
                marks = false;
            } else if (marks && !line.isEmpty()) {
                line += line.split('\t').value(3) == "E" ? "\tY" : "\t";
            }
            if (cr) line += '\r';
        }
        text = lines.join('\n');
    });
}

// The example with 20452 enrolled on 15 April.
Files ExampleWithAnAprilEntrant() {
    return Example([](const QString& name, QByteArray& text) {
        if (name == "students.kxe") text.replace("English\t20090831", "English\t20150415");
    });
}

// The example with the tardy of 20455 sent under the key 020455, which no student line has.
Files ExampleWithAPaddedKey() {
    return Example([](const QString& name, QByteArray& text) {
        if (name == "year-attendance.kxe") text.replace("\n20455\t", "\n020455\t");
    });
}

// The example whose every table names 20454 as 020454, but for the marks.
Files ExampleWithKeysPaddedButTheMarks() {
    return Example([](const QString& name, QByteArray& text) {
        if (name != "year-attendance.kxe") text.replace("20454", "020454");
    });
}

// ---- the nights ----

struct Night {
    const char* clock;
    Files files;       // written into the data folder (paths below it) before the run
    QStringList rows;  // the attendance Augurons after the run: key | title [| details | priority]
};

struct YearCase {
    const char* name;
    std::vector<Night> nights;
};

void PrintTo(const YearCase& c, std::ostream* os) {
    *os << c.name;
}

// Two calendars, C1 over the year and C2 from 16 March, that both name their periods 1 and 2.
QByteArray TwoCalendarsOneKeySet() {
    return Calendar("C1", kYearStart, kYearEnd) + Calendar("C2", QDate(2015, 3, 16), kYearEnd) +
           kCodes;
}

QByteArray Students(const QList<QByteArray>& lines,
                    const QByteArray& header = "StdKey\tStdLastName\tStdCalRef\tStdEnterDate") {
    QByteArray text = header + "\r\n";
    for (const QByteArray& line : lines) text += line + "\r\n";
    return text + kEnd;
}

const QByteArray kByPeriod = "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n";
const QByteArray kByDay = "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n";

std::vector<YearCase> Cases() {
    const QStringList exampleRows = {
        "20451 | Perfect Attendance (6 months)", "20451 | Perfect Attendance All Year",
        "20452 | Perfect Attendance (6 months)", "20452 | Perfect Attendance All Year",
        "20454 | Attendance Problems | Missed 3 days of school (6 classes) in the past 2 weeks. | "
        "6"};
    std::vector<YearCase> cases;

    cases.push_back({"AnEmptyExcusedFlagLeavesTheCodesMeaning",
                     {{"2015-06-01 14:00:00", ExampleWithAnExcusedColumn(), exampleRows}}});

    // 20455's tardy reaches him under 020455: no longer a whole year without a mark.
    cases.push_back({"AKeyOfTheSameNumberIsReadAsItsStudent",
                     {{"2015-06-01 14:00:00", ExampleWithAPaddedKey(), exampleRows}}});
    {
        QStringList rows = exampleRows;
        rows.back().replace("20454", "020454");
        rows.sort();
        cases.push_back({"MarksWhoseKeysLostTheirZerosReachTheirStudent",
                         {{"2015-06-01 14:00:00", ExampleWithKeysPaddedButTheMarks(), rows}}});
    }

    cases.push_back(
        {"AnAprilEntrantOfALateListedCalendarHasNoYearLongClaim",
         {{"2015-06-01 14:00:00",
           ExampleWithAnAprilEntrant(),
           {"20451 | Perfect Attendance (6 months)", "20451 | Perfect Attendance All Year",
            "20454 | Attendance Problems | Missed 3 days of school (6 classes) in the past 2 "
            "weeks. | 6"}}}});

    // 301's only marks are of May 2014, before the year; 302 missed four of C1's first days;
    // 303 and 304 are in C2, which begins in January: 303's absences of October come before it.
    {
        const QByteArray text =
            Calendar("C1", kYearStart, kYearEnd) + Calendar("C2", QDate(2015, 1, 5), kYearEnd) +
            kCodes +
            Students({"301\tOld\tC1\t20130903", "302\tEarly\tC1\t20140902",
                      "303\tOctober\tC2\t20140902", "304\tJanuary\tC2\t20150105"}) +
            kByDay + Marks("301", Days(QDate(2014, 5, 5), 4), {"\tA"}) +
            Marks("302", Days(QDate(2014, 9, 8), 4), {"\tA"}) +
            Marks("303", Days(QDate(2014, 10, 6), 4), {"\tA"}) +
            Marks("304", Days(QDate(2015, 1, 12), 4), {"\tA"}) + kEnd;
        cases.push_back({"ABadStartCountsTheFirstThirtySchoolDaysOnly",
                         {{"2015-02-20 14:00:00",
                           {{"school.kxe", text}},
                           {"301 | Perfect Attendance (3 months)", "302 | Attendance Bad Start",
                            "302 | Good Attendance (3 months)", "303 | Good Attendance (3 months)",
                            "304 | Attendance Bad Start"}}}});
    }

    // 401 misses both periods on three days; the next update adds three more days.
    {
        const QByteArray text = Calendar("C1", kYearStart, kYearEnd) + kCodes +
                                Students({"401\tFour\tC1\t20140902"}) + kByPeriod +
                                Marks("401", Days(QDate(2015, 3, 10), 3), {"1\tA", "2\tA"}) + kEnd;
        const QByteArray update = "#pragma update 20150317120000\r\n" + kByPeriod +
                                  Marks("401", Days(QDate(2015, 3, 13), 3), {"1\tA", "2\tA"}) +
                                  kEnd;
        const QString chronic =
            "401 | Chronic Attendance Problems | Chronic attendance problem: 12 infractions in "
            "the past 2 weeks. (Updated) | 12";
        cases.push_back(
            {"ChronicComesWhenTheDaysSaySo",
             {{"2015-03-12 14:00:00",
               {{"school.kxe", text}},
               {"401 | Attendance Problems | Missed 3 days of school (6 classes) in the past 2 "
                "weeks. | 6"}},
              {"2015-03-17 14:00:00", {{"Updates/20150317.kxu", update}}, {chronic}},
              {"2015-03-18 14:00:00", {}, {chronic}}}});
    }

    // 501 is scheduled in SB only; his marks name SA on three days and SB on one.
    {
        const QByteArray text =
            Calendar("C1", kYearStart, kYearEnd) + kCodes +
            "SecKey\tSecName\tSecCalRef\tSecTermRef\tSecPerRef\r\nSA\tART\tC1\tC1YR\t1\r\n"
            "SB\tMUSIC\tC1\tC1YR\t2\r\n" +
            kEnd + Students({"501\tFive\tC1\t20140902"}) + "StdKey\tStdSecRef\r\n501\tSB\r\n" +
            kEnd + "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n" +
            Marks("501", Days(QDate(2015, 3, 9), 3), {"SA\tA"}) + "501\t20150312\tSB\tA\r\n" + kEnd;
        cases.push_back({"MarksOfASectionTheStudentLeftCount",
                         {{"2015-03-20 14:00:00",
                           {{"school.kxe", text}},
                           {"501 | Attendance Problems | Missed 4 days of school (4 classes) in "
                            "the past 2 weeks. | 4"}}}});
    }

    // 601 is moved from C1 to C2 by the update of 16 March, after period absences under C1;
    // 602 has the same absences as daily marks.
    {
        const QByteArray text = TwoCalendarsOneKeySet() +
                                Students({"601\tSix\tC1\t20140902", "602\tSeven\tC1\t20140902"}) +
                                kByPeriod +
                                Marks("601", Days(QDate(2015, 3, 10), 3), {"1\tA", "2\tA"}) + kEnd +
                                kByDay + Marks("602", Days(QDate(2015, 3, 10), 3), {"\tA"}) + kEnd;
        const QByteArray update = "#pragma update 20150316120000\r\n" +
                                  Students({"601\tC2", "602\tC2"}, "StdKey\tStdCalRef");
        cases.push_back(
            {"PeriodMarksBeforeACalendarMoveCount",
             {{"2015-03-20 14:00:00",
               {{"school.kxe", text}, {"Updates/20150316.kxu", update}},
               {"601 | Attendance Problems | Missed 3 days of school (6 classes) in the past 2 "
                "weeks. | 6",
                "602 | Attendance Problems | Missed 3 days of school in the past 2 weeks. | 3"}}}});
    }

    // 701 re-entered on 2 February after leaving on 15 January; 702 left and stayed away.
    {
        const QByteArray text =
            Calendar("C1", kYearStart, kYearEnd) + kCodes +
            Students({"701\tBack\tC1\t20150202\t20150115", "702\tGone\tC1\t20140902\t20150115"},
                     "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\tStdLeaveDate") +
            kByDay + Marks("701", Days(QDate(2015, 3, 10), 3), {"\tA"}) +
            Marks("702", Days(QDate(2015, 3, 10), 3), {"\tA"}) + kEnd;
        cases.push_back(
            {"AStudentWhoReEnteredIsActive",
             {{"2015-03-20 14:00:00",
               {{"school.kxe", text}},
               {"701 | Attendance Problems | Missed 3 days of school in the past 2 weeks. | 3"}}}});
    }

    // C1 and C2 both list periods 1 and 2; 801 is in C1, 802 in C2.
    {
        const QByteArray text =
            Calendar("C1", kYearStart, kYearEnd) + Calendar("C2", kYearStart, kYearEnd) + kCodes +
            Students({"801\tEight\tC1\t20140902", "802\tNine\tC2\t20140902"}) + kByPeriod +
            Marks("801", Days(QDate(2015, 3, 10), 3), {"1\tA", "2\tA"}) +
            Marks("802", Days(QDate(2015, 3, 10), 3), {"1\tA", "2\tA"}) + kEnd;
        const QString row =
            " | Attendance Problems | Missed 3 days of school (6 classes) in the past 2 weeks. | 6";
        cases.push_back(
            {"CalendarsThatShareAPeriodKeyKeepTheirOwnPeriods",
             {{"2015-03-20 14:00:00", {{"school.kxe", text}}, {"801" + row, "802" + row}}}});
    }

    // The same with a tumble of each calendar's own, T1 and T2 of periods 1 and 2, that its school
    // days name: a tumble's period is its calendar's, whether the tumbles come before the
    // calendars or after them.
    for (const bool tumblesFirst : {false, true}) {
        const auto withTumble = [](const QByteArray& key) {
            QByteArray text = Calendar(key, kYearStart, kYearEnd);
            text.replace("CalKey\tCalDate\tCalDateDayRef\r\n",
                         "CalKey\tCalDate\tCalDateDayRef\tCalDateTumRef\r\n");
            text.replace(key + "A\r\n", key + "A\t" + key + "T\r\n");
            return text;
        };
        const QByteArray tumbles =
            "TumKey\tTumPerOrder\tTumPerRef\r\nC1T\t1\t1\r\nC1T\t2\t2\r\n"
            "C2T\t1\t1\r\nC2T\t2\t2\r\n" +
            kEnd;
        const QByteArray calendars = withTumble("C1") + withTumble("C2");
        const QByteArray text =
            (tumblesFirst ? tumbles + calendars : calendars + tumbles) + kCodes +
            Students({"801\tEight\tC1\t20140902", "802\tNine\tC2\t20140902"}) + kByPeriod +
            Marks("801", Days(QDate(2015, 3, 10), 3), {"1\tA", "2\tA"}) +
            Marks("802", Days(QDate(2015, 3, 10), 3), {"1\tA", "2\tA"}) + kEnd;
        const QString row =
            " | Attendance Problems | Missed 3 days of school (6 classes) in the past 2 weeks. | 6";
        cases.push_back(
            {tumblesFirst ? "CalendarsThatShareAPeriodKeyKeepTheirTumblesListedFirst"
                          : "CalendarsThatShareAPeriodKeyKeepTheirOwnTumbles",
             {{"2015-03-20 14:00:00", {{"school.kxe", text}}, {"801" + row, "802" + row}}}});
    }

    // 901 has one period absence and three days absent by daily marks; 902 the daily marks alone.
    {
        const QByteArray text = Calendar("C1", kYearStart, kYearEnd) + kCodes +
                                Students({"901\tTen\tC1\t20140902", "902\tEleven\tC1\t20140902"}) +
                                kByPeriod + "901\t20150316\t1\tA\r\n" + kEnd + kByDay +
                                Marks("901", Days(QDate(2015, 3, 17), 3), {"\tA"}) +
                                Marks("902", Days(QDate(2015, 3, 17), 3), {"\tA"}) + kEnd;
        cases.push_back(
            {"DailyMarksBesidePeriodMarksCount",
             {{"2015-03-20 14:00:00",
               {{"school.kxe", text}},
               {"901 | Attendance Problems | Missed 4 days of school in the past 2 weeks. | 4",
                "902 | Attendance Problems | Missed 3 days of school in the past 2 weeks. | 3"}}}});
    }

    // Marks the program cannot read: 1101's code is missing from the code table, 1102's comes
    // through a lookup table that lacks it, 1103's through a lookup table of another file. 1104
    // has no mark.
    {
        const QByteArray codes =
            Calendar("C1", kYearStart, kYearEnd) + kCodes +
            "LutKey\tLutCode\tLutDesc\r\nCODES\tABS\tA\r\n" + kEnd +
            Students({"1101\tOne\tC1\t20140902", "1102\tTwo\tC1\t20140902",
                      "1103\tThree\tC1\t20140902", "1104\tFour\tC1\t20140902"});
        const QByteArray text =
            codes + kByPeriod + Marks("1101", Days(QDate(2015, 5, 18), 3), {"1\tUA", "2\tUA"}) +
            kEnd + "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef@CODES\r\n" +
            Marks("1102", Days(QDate(2015, 5, 18), 3), {"1\tTD", "2\tTD"}) + kEnd;
        const QByteArray marks = "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef@CODES\r\n" +
                                 Marks("1103", Days(QDate(2015, 5, 18), 3), {"1\tABS"}) + kEnd;
        cases.push_back(
            {"MarksOfCodesTheProgramCannotReadMakeNoClaim",
             {{"2015-06-01 14:00:00",
               {{"a.kxe", text}, {"b.kxe", marks}},
               {"1104 | Perfect Attendance (6 months)", "1104 | Perfect Attendance All Year"}}}});
    }
    return cases;
}

class AttendanceYearTest : public E2eTest, public ::testing::WithParamInterface<YearCase> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }

    // Runs the one extract at the clock; the level and message of each line of standard output
    // that holds the text.
    QStringList LinesOfARun(const QByteArray& text, const char* clock, const char* holding) {
        QFile file(Data() + "/school.kxe");
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            ADD_FAILURE() << "the extract cannot be written";
            return {};
        }
        file.close();
        SetClock(clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.exitCode, 0);
        QStringList lines;
        for (const QString& line : result.out)
            if (line.contains(holding))
                lines << line.section('\t', 1, 1).trimmed() + " " + line.section('\t', 4);
        return lines;
    }
};

TEST_P(AttendanceYearTest, AuguronsSpeakForTheStudentsWholeYear) {
    const YearCase& c = GetParam();
    for (std::size_t i = 0; i < c.nights.size(); ++i) {
        const Night& night = c.nights[i];
        SCOPED_TRACE("night " + std::to_string(i + 1) + " at " + night.clock);
        for (const auto& [path, text] : night.files) {
            const QString target = Data() + "/" + path;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(text), text.size());
        }
        SetClock(night.clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);
        EXPECT_EQ(AuguronRows("SELECT admin_key, title, CASE WHEN type_key='attinfraction' THEN "
                              "details || ' | ' || priority END FROM auguron WHERE type_key IN "
                              "('greatatt', 'attinfraction', 'tenpercentatt')")
                      .replaceInStrings(QRegularExpression(" \\| $"), QString()),
                  night.rows);
    }
}

// The line number of the first line of the text that holds the fragment.
int LineOf(const QByteArray& text, const QByteArray& fragment) {
    return text.left(text.indexOf(fragment)).count('\n') + 1;
}

// Lines that cannot count: one without a date, one with neither code nor amount, and time slots
// a two-period calendar does not have. Each is named with its file and line, and counts
// nowhere: 1003 is no student with attendance problems.
TEST_F(AttendanceYearTest, MarksThatCannotCountAreNamed) {
    const QByteArray text = Calendar("C1", kYearStart, kYearEnd) + kCodes +
                            Students({"1001\tOne\tC1\t20140902", "1002\tTwo\tC1\t20140902",
                                      "1003\tThree\tC1\t20140902"}) +
                            kByPeriod + "1001\t\t1\tA\r\n1002\t20150310\t1\t\r\n" + kEnd +
                            "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\n" +
                            Marks("1003", Days(QDate(2015, 3, 10), 3), {"7\tA"}) +
                            "1003\t20150313\t99\tA\r\n" + kEnd;
    const QStringList named = LinesOfARun(text, "2015-03-20 14:00:00", "in attendance record.");
    const auto at = [&](const QByteArray& fragment, const char* message) {
        return "Warning school.kxe, " + QString::number(LineOf(text, fragment)) + ":  " + message;
    };
    EXPECT_EQ(named,
              (QStringList{at("1001\t\t1", "Blank date in attendance record."),
                           at("1002\t2015", "No attendance code or amount in attendance record."),
                           at("1003\t20150310", "Time slot out of range in attendance record."),
                           at("1003\t20150311", "Time slot out of range in attendance record."),
                           at("1003\t20150312", "Time slot out of range in attendance record."),
                           at("1003\t20150313", "Time slot out of range in attendance record.")}));
    EXPECT_EQ(AuguronRows("SELECT admin_key, title FROM auguron WHERE type_key='attinfraction'"),
              QStringList());
}

// Marks under keys no student line has: 20454 is the number of the one student 020454, and
// reaches him, said once for the table; B200 and 99 are nobody's, and each is named once. (a100
// is A100's key: keys are found without regard to case.)
TEST_F(AttendanceYearTest, KeysNoStudentLineHasAreNamed) {
    const QByteArray text = Calendar("C1", kYearStart, kYearEnd) + kCodes +
                            Students({"020454\tZero\tC1\t20140902", "A100\tLetter\tC1\t20140902"}) +
                            kByDay + Marks("20454", Days(QDate(2015, 3, 10), 3), {"\tA"}) +
                            Marks("a100", Days(QDate(2015, 3, 10), 3), {"\tA"}) +
                            Marks("B200", Days(QDate(2015, 3, 10), 3), {"\tA"}) +
                            "99\t20150312\t\tA\r\n" + kEnd;
    const QStringList named =
        LinesOfARun(text, "2015-03-20 14:00:00", "No student line has the key");
    const auto at = [&](const QByteArray& fragment) {
        return "Warning school.kxe, " + QString::number(LineOf(text, fragment)) + ":  ";
    };
    EXPECT_EQ(
        named,
        (QStringList{
            at("20454\t20150310") + "No student line has the key 20454: read as student 020454, "
                                    "whose key is the same number.",
            at("B200\t20150310") + "No student line has the key B200: the lines of this table "
                                   "that name it belong to no student.",
            at("99\t") + "No student line has the key 99: the lines of this table "
                         "that name it belong to no student."}));
    EXPECT_EQ(AuguronRows("SELECT admin_key, title FROM auguron WHERE type_key='attinfraction'"),
              (QStringList{"020454 | Attendance Problems", "A100 | Attendance Problems"}));
}

INSTANTIATE_TEST_SUITE_P(Schools, AttendanceYearTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<YearCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
