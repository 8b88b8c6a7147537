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

// What the students' attendance Augurons must be after each night, told from the extract's lines
// alone, with the rows the nights before left: perfect attendance when the student has no
// absence, tardy or unreadable mark of the year at all (placed or not), else good attendance since
// the last one; infractions of the past two weeks and a bad start in the first 30 school days of
// the student's calendar by the unexcused absences that land on school days of the calendar that
// holds them (a day once, whichever form says so; a half day as half). A row is
// "key | title", an infraction's "key | title | days | priority" ("key | title | priority" when
// chronic).
std::vector<QStringList> ExpectedNights(const e2e::AttendanceSchool& school) {
    using School = e2e::AttendanceSchool;
    struct Row {
        QString title;
        int priority = 0;  // infractions
        QString days;      // an infraction's day count as its details say it
    };
    std::map<QString, std::vector<Row>> kept;
    std::vector<QStringList> nights;
    const auto months = [](qint64 days) { return days > 180 ? 6 : days > 90 ? 3 : 0; };
    const QString chronicTitle = "Chronic Attendance Problems";
    for (int night = 0; night < School::kNights; ++night) {
        const QDate today = School::Night(night);
        QStringList out;
        for (const School::Student& s : school.Students()) {
            std::vector<Row>& rows = kept[s.key];
            // The Augurons of a student who left go with him.
            if (!s.active) {
                rows.clear();
                continue;
            }
            const School::Calendar& cal = school.CalendarOf(s.calendars[night]);
            const auto isSchoolDay = [](const School::Calendar& c, const QDate& day) {
                return std::binary_search(c.schoolDays.begin(), c.schoolDays.end(), day);
            };
            // A period or section mark lands on the calendar whose period or section it names,
            // a time slot on the student's calendar of the night; a daily mark counts on the
            // school days of his calendar and outside its range.
            const auto counts = [&](const School::Mark& m) {
                if (m.night > night || m.absent <= 0 || m.excused || m.unknown) return false;
                if (m.daily)
                    return isSchoolDay(cal, m.date) || m.date < cal.rangeStart ||
                           m.date > cal.rangeEnd;
                return isSchoolDay(m.calendar.isEmpty() ? cal : school.CalendarOf(m.calendar),
                                   m.date);
            };
            struct Missed {
                std::map<QDate, double> days;
                int classes = 0;
                bool byDay = false;
                double Days() const {
                    double total = 0;
                    for (const auto& day : days) total += day.second;
                    return total;
                }
            };
            const auto missedIn = [&](const QDate& from, const QDate& to) {
                Missed missed;
                for (const School::Mark& m : s.marks) {
                    if (!counts(m) || m.date < from || m.date > to) continue;
                    double& share = missed.days[m.date];
                    share = std::max(share, m.daily ? std::min(1.0, m.absent) : 1.0);
                    if (m.daily)
                        missed.byDay = true;
                    else
                        missed.classes += m.classes;
                }
                return missed;
            };
            const auto has = [&](const QString& title) {
                return std::any_of(rows.begin(), rows.end(),
                                   [&](const Row& r) { return r.title == title; });
            };

            // Perfect and good attendance.
            QDate lastMark;
            for (const School::Mark& m : s.marks)
                if (m.night <= night && m.date >= School::YearStart() &&
                    (m.absent > 0 || m.tardy || m.unknown) &&
                    (!lastMark.isValid() || m.date > lastMark))
                    lastMark = m.date;
            const QDate calEnd(2015, 6, 30);
            const QDate end = std::min(calEnd, today);
            QString title;
            if (!lastMark.isValid()) {
                const QDate since = std::max(s.entered, School::YearStart());
                if (since == School::YearStart() && today > calEnd.addDays(-14)) {
                    rows.erase(std::remove_if(rows.begin(), rows.end(),
                                              [](const Row& r) {
                                                  return r.priority == 0 &&
                                                         !r.title.contains("Bad Start");
                                              }),
                               rows.end());
                    rows.push_back({"Perfect Attendance All Year", 0, {}});
                }
                if (const int m = months(since.daysTo(end)))
                    title = "Perfect Attendance (" + QString::number(m) + " months)";
            } else if (const int m = months(lastMark.daysTo(end))) {
                title = "Good Attendance (" + QString::number(m) + " months)";
            }
            if (!title.isEmpty() && !has(title)) rows.push_back({title, 0, {}});

            // Infractions of the past two weeks.
            const Missed recent = missedIn(today.addDays(-13), today);
            const double dayCount = recent.byDay ? recent.Days() : double(recent.days.size());
            const int days = static_cast<int>(std::floor(dayCount + 1e-9));
            const int entries = recent.byDay ? days : recent.classes;
            const QString infraction = days >= 6   ? chronicTitle
                                       : days >= 3 ? QString("Attendance Problems")
                                                   : QString();
            if (!infraction.isEmpty()) {
                int highest = -1;
                bool chronic = false;
                for (const Row& r : rows) {
                    if (r.priority == 0) continue;
                    highest = std::max(highest, r.priority);
                    chronic = chronic || r.title == chronicTitle;
                }
                const bool escalates = infraction == chronicTitle && !chronic;
                if (highest < days || escalates) {
                    rows.erase(std::remove_if(rows.begin(), rows.end(),
                                              [](const Row& r) { return r.priority != 0; }),
                               rows.end());
                    rows.push_back(
                        {infraction, entries,
                         infraction == chronicTitle ? QString() : QString::number(dayCount)});
                }
            }

            // A bad start, told on the first night after the thirtieth school day.
            if (night == 0 && cal.schoolDays.size() > 30 && cal.schoolDays[30] < today) {
                const Missed early = missedIn(std::max(cal.schoolDays.front(), s.entered),
                                              cal.schoolDays[30].addDays(-1));
                // A tenth of 30 school days, of four classes each for period attendance.
                if (early.byDay ? early.Days() * 10 > 30 : early.classes * 10 > 120)
                    rows.push_back({"Attendance Bad Start", 0, {}});
            }

            for (const Row& r : rows) {
                QString text = s.key + " | " + r.title;
                if (r.priority != 0)
                    text += (r.days.isEmpty() ? QString() : " | " + r.days) + " | " +
                            QString::number(r.priority);
                out << text;
            }
        }
        out.sort();
        nights.push_back(out);
    }
    return nights;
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
    f.mixedDailyAndPeriod = f.laterListedWindow = f.workDaysFirst = f.movingStudents =
        f.leaversAndReentries = f.previousYear = f.mixedForms = f.flagsAndLookups = f.strayKeys =
            augurons;
    f.rotatingOrders = f.undatedTerms = f.dayWithoutRotation = f.reversedRanges =
        f.sharedPeriodKeys = f.sections = optimiser;
    return f;
}

// Calendars that share the keys of one kind (two of them, or three), with sections, marks in
// every form and students who move between them.
enum Shared { kPeriods = 1, kTumble = 2, kTerm = 4, kDays = 8, kFrames = 16, kThree = 32 };
e2e::AttendanceSchool::Features Sharing(int shared) {
    e2e::AttendanceSchool::Features f = Shapes(false, false);
    f.sections = f.mixedForms = f.movesBetweenSharing = true;
    f.sharedPeriodKeys = (shared & kPeriods) != 0;
    f.sharedTumbleKey = (shared & kTumble) != 0;
    f.sharedTermKey = (shared & kTerm) != 0;
    f.sharedDayKeys = (shared & kDays) != 0;
    f.sharedFrameKeys = (shared & kFrames) != 0;
    f.thirdCalendar = (shared & kThree) != 0;
    return f;
}

const SchoolCase kSchools[] = {
    {"DailyPeriodMovesAndWindows", 11, Shapes(true, false)},
    {"RotationsTermsAndRanges", 12, Shapes(false, true)},
    {"Everything", 13, Shapes(true, true)},
    {"EverythingAgain", 14, Shapes(true, true)},
    {"ThreeCalendarsSharePeriodKeys", 21, Sharing(kPeriods | kThree)},
    {"TwoCalendarsShareATumbleKey", 22, Sharing(kTumble)},
    {"ThreeCalendarsShareATumbleKey", 23, Sharing(kTumble | kThree)},
    {"TwoCalendarsShareATermKey", 24, Sharing(kTerm)},
    {"TwoCalendarsShareDayKeys", 25, Sharing(kDays)},
    {"TwoCalendarsShareTimeFrameKeys", 26, Sharing(kFrames)},
    {"ThreeCalendarsShareEveryKey", 27,
     Sharing(kPeriods | kTumble | kTerm | kDays | kFrames | kThree)},
};

class AttendanceAgreesWithMarksTest : public E2eTest,
                                      public ::testing::WithParamInterface<SchoolCase> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }
};

TEST_P(AttendanceAgreesWithMarksTest, ForEveryStudentNightAfterNight) {
    const SchoolCase& c = GetParam();
    const e2e::AttendanceSchool school(c.seed, 160, c.features);
    const std::vector<QStringList> expectedNights = ExpectedNights(school);
    std::map<QString, QString> calendars;
    for (const auto& s : school.Students()) calendars[s.key] = s.calendars.back();
    const QRegularExpression missed("^Missed ([0-9.]+) days");
    for (int night = 0; night < e2e::AttendanceSchool::kNights; ++night) {
        SCOPED_TRACE("night " + std::to_string(night + 1));
        ASSERT_TRUE(school.WriteNight(Data(), night));
        SetClock(e2e::AttendanceSchool::Night(night).toString("yyyy-MM-dd") + " 14:03:07");
        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);

        QStringList actual;
        for (const QString& row : AuguronRows("SELECT admin_key, title, details, priority FROM "
                                              "auguron WHERE type_key IN ('greatatt', "
                                              "'attinfraction', 'tenpercentatt')",
                                              "\t")) {
            const QStringList f = row.split('\t');
            QString text = f[0] + " | " + f[1];
            if (f[1] == "Attendance Problems") text += " | " + missed.match(f[2]).captured(1);
            if (f[1].contains("Attendance Problems")) text += " | " + f[3];
            actual << text;
        }
        actual.sort();
        const QStringList& expected = expectedNights[static_cast<std::size_t>(night)];

        // The differences, student by student, with the calendar each student ended in.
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

        // Every unexcused absence by period, slot or section that lands on a school day of the
        // calendar that holds it is on the period attendance cache, under its student and date.
        std::set<QString> absentPlaces;
        for (const QString& row : AuguronRows("SELECT admin_key, attendance_date FROM "
                                              "period_attendance_cache WHERE absent > 0",
                                              "|"))
            absentPlaces.insert(row);
        for (const auto& s : school.Students()) {
            if (!s.active) continue;
            const e2e::AttendanceSchool::Calendar& cal = school.CalendarOf(s.calendars[night]);
            for (const auto& m : s.marks) {
                if (m.daily || m.night > night || m.absent <= 0 || m.excused || m.unknown ||
                    m.date < s.entered)
                    continue;
                const auto& held = m.calendar.isEmpty() ? cal : school.CalendarOf(m.calendar);
                if (!std::binary_search(held.schoolDays.begin(), held.schoolDays.end(), m.date))
                    continue;
                const QString place = s.key + "|" + m.date.toString("yyyyMMdd");
                if (absentPlaces.count(place) == 0 && ++byCalendar[calendars[s.key]] &&
                    ++shown <= 20)
                    ADD_FAILURE() << "absence not cached: " << place.toStdString() << " (calendar "
                                  << held.key.toStdString() << ")";
            }
        }
        for (const auto& [calendar, count] : byCalendar)
            ADD_FAILURE() << count << " differences for students of " << calendar.toStdString();
        EXPECT_GT(expected.size(), 40);
    }
}

INSTANTIATE_TEST_SUITE_P(GeneratedSchools, AttendanceAgreesWithMarksTest,
                         ::testing::ValuesIn(kSchools),
                         [](const ::testing::TestParamInfo<SchoolCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
