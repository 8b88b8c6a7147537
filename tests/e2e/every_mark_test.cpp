// Every attendance mark a school sends is counted or reported, checked over generated schools:
// each mark of the extract reaches the period attendance cache at every place it covers, or a
// line of the log names it (its student and its date or section, or its date and calendar) or
// counts it with the others of its cause; and no mark makes a school day of a calendar that lists
// its dates.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <set>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/generated_school.h"

namespace {

using e2e::E2eTest;
using e2e::VariedSchool;

struct Case {
    const char* name;
    std::uint32_t seed;
    VariedSchool::Features features;
};

VariedSchool::Features Only(bool withoutTerms, bool holidays, bool noAttendance) {
    VariedSchool::Features f;
    f.calendarsWithoutTerms = withoutTerms;
    f.marksOnUnlistedHolidays = holidays;
    f.marksOnDaysWithoutAttendance = noAttendance;
    return f;
}

const Case kCases[] = {
    {"Seed1", 1, Only(false, false, false)},
    {"Seed2", 2, Only(false, false, false)},
    {"Seed3", 3, Only(false, false, false)},
    {"Everything", 4, VariedSchool::Features()},
    {"CalendarsWithoutTerms", 5, Only(true, false, false)},
    {"MarksOnUnlistedHolidays", 6, Only(false, true, false)},
    {"MarksOnDaysWithoutAttendance", 7, Only(false, false, true)},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EveryMarkTest : public E2eTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EveryMarkTest, IsCountedOrReportedAndMakesNoListedCalendarsDay) {
    const Case& c = GetParam();
    const VariedSchool school(c.seed, 300, c.features);
    ASSERT_TRUE(school.WriteFull(Data()));
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);
    ExpectStatus("{D}", "Succeeded");

    // The cached places: student|date|period code and student|date|#slot.
    std::set<QString> places;
    for (const QString& row :
         AuguronRows("SELECT admin_key, attendance_date, period_code, period_position FROM "
                     "period_attendance_cache",
                     "|")) {
        const QStringList f = row.split('|');
        places.insert(f[0] + "|" + f[1] + "|" + f[2]);
        places.insert(f[0] + "|" + f[1] + "|#" + f[3]);
    }
    // The log's lines as a reader sees them, without the isolates around quoted values.
    QStringList log;
    for (QString line : FileLines(Data() + "/" + e2e::kLogFileName))
        log.append(line.remove(QChar(0x2068)).remove(QChar(0x2069)));
    auto named = [&](const VariedSchool::Mark& m) {
        const QString slashed = m.date.left(4) + "/" + m.date.mid(4, 2) + "/" + m.date.mid(6);
        const QRegularExpression student("student " + m.student + "\\b");
        for (const QString& line : log) {
            const bool date = line.contains(slashed) || line.contains(m.date);
            if (line.contains(student) &&
                (date || (!m.section.isEmpty() && line.contains("Section " + m.section + " "))))
                return true;
            if (date && line.contains("Calendar " + m.calendar)) return true;
        }
        return false;
    };
    // The marks of a cause past the first few the log names are counted, not named: a line of
    // the cause gives their number, of which that many may go unnamed.
    static const QRegularExpression kCounted(
        "(Period|Section) attendance: (\\d+) marks .*; the "
        "first (\\d+) are named above");
    int counted = 0;
    for (const QString& line : log) {
        const QRegularExpressionMatch match = kCounted.match(line);
        if (match.hasMatch()) counted += match.captured(2).toInt() - match.captured(3).toInt();
    }
    QStringList lost;
    for (const VariedSchool::Mark& m : school.Marks()) {
        bool cached = m.periodCodes.isEmpty() && m.slotPositions.isEmpty() ? false : true;
        for (const QString& code : m.periodCodes)
            cached = cached && places.count(m.student + "|" + m.date + "|" + code) > 0;
        for (int slot : m.slotPositions)
            cached =
                cached && places.count(m.student + "|" + m.date + "|#" + QString::number(slot)) > 0;
        if (cached || named(m)) continue;
        lost.append("mark of student " + m.student + " on " + m.date + " (" +
                    (m.section.isEmpty() ? (m.periodCodes + QStringList{"slotPositions"} +
                                            QStringList{QString::number(m.slotPositions.size())})
                                               .join(' ')
                                         : m.section) +
                    ", calendar " + m.calendar + ")");
    }
    EXPECT_LE(lost.size(), counted)
        << "of " << school.Marks().size() << " marks, neither cached nor reported:\n"
        << lost.mid(0, 10).join('\n').toStdString();

    // A calendar that lists its dates keeps exactly its listed school days.
    for (const auto& [calendar, days] : school.ListedSchoolDays()) {
        const QStringList cached = AuguronRows(
            "SELECT calendar_date FROM calendar_date_cache WHERE calendar_key='" + calendar + "'");
        for (const QString& day : cached)
            EXPECT_TRUE(days.count(day) > 0) << "calendar " << calendar.toStdString()
                                             << " made a school day of " << day.toStdString();
    }
}

// The smallest schools of the class: a mark over periods P1-P3 and one over time slots 0-2 reach
// the cache at all three places, and S2 and S3, meeting in P2 and P3, read absent in the
// aggregate; marks of a section without meetings and of one with a term alone are reported by
// their cause: the first few named, all counted.
class SmallSchoolMarksTest : public E2eTest {
protected:
    QStringList Warnings(const QString& text) {
        QStringList lines;
        for (const QString& line : ReadableLogLines()) {
            if (line.contains("LogWarning: ") && line.contains(text))
                lines.append(line.mid(line.indexOf("LogWarning: ") + 12));
        }
        return lines;
    }
};

const char kThreePeriods[] =
    "TermKey\tTermStartDate\tTermEndDate\r\nT1\t20150504\t20150515\r\n*\r\n"
    "DayKey\r\nA\r\n*\r\nPerKey\tPerOrder\r\nP1\t1\r\nP2\t2\r\nP3\t3\r\n*\r\n"
    "CalKey\tCalDate\tCalDateDayRef\r\n\t20150504\tA\r\n\t20150505\tA\r\n\t20150506\tA\r\n"
    "\t20150507\tA\r\n\t20150508\tA\r\n*\r\n"
    "SecKey\tSecDayRef\tSecPerRef\r\nS1\tA\tP1\r\nS2\tA\tP2\r\nS3\tA\tP3\r\n*\r\n"
    "SecKey\tSecTermRef\r\nTERMONLY\tT1\r\n*\r\nSecKey\tSecName\r\nNOMEET\tNo meetings\r\n*\r\n"
    "AttCodeKey\tAttCodeExcused\tAttCodeAbs\r\nA\tN\t1\r\n*\r\n"
    "StdKey\tStdLastName\r\n1\tAdams\r\n2\tBrooks\r\n*\r\n"
    "StdKey\tStdSecRef\r\n1\tS1\r\n1\tS2\r\n1\tS3\r\n1\tNOMEET\r\n1\tTERMONLY\r\n"
    "2\tS1\r\n2\tS2\r\n2\tS3\r\n2\tNOMEET\r\n*\r\n"
    "AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef\r\n"
    "1\t20150505\tP1\tP3\tA\r\n*\r\n"
    "AttStdRef\tAttDate\tAttStartTimeSlot\tAttEndTimeSlot\tAttAttCodeRef\r\n"
    "2\t20150506\t0\t2\tA\r\n*\r\n"
    "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n1\t20150507\tNOMEET\tA\r\n"
    "2\t20150507\tNOMEET\tA\r\n1\t20150508\tNOMEET\tA\r\n1\t20150507\tTERMONLY\tA\r\n*\r\n";

TEST_F(SmallSchoolMarksTest, RangesCountEverySlotAndPlacelessSectionMarksAreReported) {
    RunOneExtract(kThreePeriods);
    EXPECT_EQ(AuguronRows("SELECT admin_key, attendance_date, period_code, period_position, "
                          "absent FROM period_attendance_cache"),
              (QStringList{"1 | 20150505 | P1 | 0 | 100", "1 | 20150505 | P2 | 1 | 100",
                           "1 | 20150505 | P3 | 2 | 100", "2 | 20150506 | P1 | 0 | 100",
                           "2 | 20150506 | P2 | 1 | 100", "2 | 20150506 | P3 | 2 | 100"}));
    // Four marks of one cause: three named, the fourth counted.
    auto named = [](const char* date, const char* section, const char* student) {
        return QString(
                   "Section attendance on %1 for Section %2 of DEFAULT CALENDAR was not placed "
                   "for student %3 DEFAULT CALENDAR: the section meets on no date.")
            .arg(date, section, student);
    };
    EXPECT_EQ(Warnings("Section attendance"),
              (QStringList{named("2015/05/07", "TERMONLY", "1"), named("2015/05/07", "NOMEET", "1"),
                           named("2015/05/08", "NOMEET", "1"),
                           "Section attendance: 4 marks were of a section that meets on no date; "
                           "the first 3 are named above."}));
}

INSTANTIATE_TEST_SUITE_P(GeneratedSchools, EveryMarkTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
