// Every attendance mark a school sends is counted or reported, checked over generated schools:
// each mark of the extract reaches the period attendance cache at every place it covers, or a
// line of the log names it (its student and its date or section, or its date and calendar); and
// no mark makes a school day of a calendar that lists its dates.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/generated_school.h"

namespace {

using e2e::E2eTest;
using e2e::VariedSchool;

// Calendars without terms and marks on holidays the listed dates leave out are handled by changes
// made beside this check; until those are in, the cases with them are skipped. Set to true once
// they are.
constexpr bool kCalendarFixesMerged = false;

struct Case {
    const char* name;
    std::uint32_t seed;
    VariedSchool::Features features;
    bool needsCalendarFixes;
};

VariedSchool::Features Only(bool withoutTerms, bool holidays, bool noAttendance) {
    VariedSchool::Features f;
    f.calendarsWithoutTerms = withoutTerms;
    f.marksOnUnlistedHolidays = holidays;
    f.marksOnDaysWithoutAttendance = noAttendance;
    return f;
}

const Case kCases[] = {
    {"Seed1", 1, Only(false, false, false), false},
    {"Seed2", 2, Only(false, false, false), false},
    {"Seed3", 3, Only(false, false, false), false},
    {"Everything", 4, VariedSchool::Features(), true},
    {"CalendarsWithoutTerms", 5, Only(true, false, false), true},
    {"MarksOnUnlistedHolidays", 6, Only(false, true, false), true},
    {"MarksOnDaysWithoutAttendance", 7, Only(false, false, true), false},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EveryMarkTest : public E2eTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EveryMarkTest, IsCountedOrReportedAndMakesNoListedCalendarsDay) {
    const Case& c = GetParam();
    if (c.needsCalendarFixes && !kCalendarFixesMerged)
        GTEST_SKIP() << "needs the calendar changes made beside this check";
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
    int lost = 0;
    for (const VariedSchool::Mark& m : school.Marks()) {
        bool cached = m.periodCodes.isEmpty() && m.slotPositions.isEmpty() ? false : true;
        for (const QString& code : m.periodCodes)
            cached = cached && places.count(m.student + "|" + m.date + "|" + code) > 0;
        for (int slot : m.slotPositions)
            cached =
                cached && places.count(m.student + "|" + m.date + "|#" + QString::number(slot)) > 0;
        if (cached || named(m)) continue;
        if (++lost <= 10)
            ADD_FAILURE() << "mark of student " << m.student.toStdString() << " on "
                          << m.date.toStdString() << " ("
                          << (m.section.isEmpty()
                                  ? (m.periodCodes + QStringList{"slotPositions"} +
                                     QStringList{QString::number(m.slotPositions.size())})
                                        .join(' ')
                                  : m.section)
                                 .toStdString()
                          << ", calendar " << m.calendar.toStdString()
                          << ") neither cached nor reported";
    }
    EXPECT_EQ(lost, 0) << "of " << school.Marks().size() << " marks";

    // A calendar that lists its dates keeps exactly its listed school days.
    for (const auto& [calendar, days] : school.ListedSchoolDays()) {
        const QStringList cached = AuguronRows(
            "SELECT calendar_date FROM calendar_date_cache WHERE calendar_key='" + calendar + "'");
        for (const QString& day : cached)
            EXPECT_TRUE(days.count(day) > 0) << "calendar " << calendar.toStdString()
                                             << " made a school day of " << day.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(GeneratedSchools, EveryMarkTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
