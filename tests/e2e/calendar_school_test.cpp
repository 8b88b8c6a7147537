// Two runs of the calendar school at a pinned clock. The first builds both calendars' grids: the
// high school's listed days keep their days, bell schedules and tumbles; the middle school's days
// come from its terms, their rotation days from its weekly rotation and their tumble from the
// school's periods. The second run adds a stray day of December 2013, which moves the high
// school's start into the year before: the Auguron database is kept, not emptied.
#include <gtest/gtest.h>

#include <QDate>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

class CalendarSchoolTest : public E2eTest {
protected:
    void Copy(const QString& relative, const QString& as) {
        const QString source = QString::fromUtf8(AUGURONS_TEST_DATA) + "/calendar-school/";
        ASSERT_TRUE(QFile::copy(source + relative, Data() + "/" + as)) << relative.toStdString();
    }

    // The run's log lines of the calendar pass and of the Auguron database's opening, as
    // "<level> <message>".
    QStringList RunOnce() {
        const e2e::Result result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QStringList());
        ExpectStatus("{D}", "Succeeded");
        QStringList lines;
        for (const QString& line : result.out) {
            const QStringList fields = line.split('\t');
            if (fields.size() != 5 || fields[0] != "log") continue;
            if (fields[3].startsWith("KVLDBOptimTableBuilder::Log") ||
                fields[3] == "AuguronCache::init")
                lines.append(fields[1].trimmed() + " " + fields[4]);
        }
        return lines;
    }

    // The rows of a query on the school's Auguron database, fields joined by "|", sorted.
    QStringList Rows(const QString& sql) { return AuguronRows(sql, "|"); }

    QMap<QString, QString> Settings() {
        QMap<QString, QString> settings;
        for (const QString& row : Rows("SELECT key, value FROM settings"))
            settings.insert(row.section('|', 0, 0), row.section('|', 1));
        return settings;
    }

    // The expected settings after either run: the first run's year and the middle school's
    // start-of-year check done (it has 35 school days; the high school's 15 are too few).
    static void ExpectSettingsOfTheFirstYear(const QMap<QString, QString>& settings) {
        EXPECT_EQ(settings.value("SCHOOL_YEAR"), "2014");
        EXPECT_TRUE(settings.contains("GRADE_TIMER"));
        EXPECT_EQ(settings.value("GRADE_TIMER", "absent"), "");
        EXPECT_EQ(settings.value("GENERATE_START_SCHOOL_AUGURONS-", "absent"), "");
        EXPECT_EQ(settings.value("GENERATE_START_SCHOOL_AUGURONS-MS"), "FALSE");
        EXPECT_FALSE(settings.contains("GENERATE_START_SCHOOL_AUGURONS-HS"));
    }
};

const char kCalendarDates[] =
    "SELECT calendar_key, name, calendar_date, rot_day, bell_sched, tumble_key, att_value, "
    "updated FROM calendar_date_cache";

// The high school's school days as imported: the holiday of 1 September is not one.
QStringList HighSchoolDays(const QString& updated) {
    QStringList rows = {
        "HS||20140825|A|REG|T1|1.00|",
        "HS||20140826|B|REG|T2|1.00|",
        "HS||20140827|A|REG|T1|1.00|",
        "HS||20140828|B|REG|T2|1.00|",
        "HS|Early Release|20140829|A|EARLY|T1|0.50|",
        "HS||20140902|B|REG|T2|1.00|",
        "HS||20140903|A|REG|T1|1.00|",
        "HS||20140904|B|REG|T2|1.00|",
        "HS||20140905|A|REG|T1|1.00|",
        "HS||20140908|B|REG|T2|1.00|",
        "HS||20140909|A|REG|T1|1.00|",
        "HS||20140910|B|REG|T2|1.00|",
        "HS||20140911|A|REG|T1|1.00|",
        "HS|Fall Picture Day|20140912|B|REG|T2|1.00|",
        "HS|Last Day Of School|20150612|A|EARLY|T1|0.50|",
    };
    for (QString& row : rows) row += updated;
    return rows;
}

// The middle school's days: every weekday of its two sessions, Labor Day included (it lists no
// days of its own), each with the day of its weekday and the tumble made of its periods.
QStringList MiddleSchoolDays(const QString& updated) {
    QStringList rows;
    for (QDate day(2014, 8, 25); day <= QDate(2014, 10, 10); day = day.addDays(1)) {
        if (day.dayOfWeek() > 5) continue;
        rows.append("MS||" + day.toString("yyyyMMdd") + "|" +
                    QString("MTWRF")[day.dayOfWeek() - 1] + "||~Calendar MS|1.00|" + updated);
    }
    return rows;
}

TEST_F(CalendarSchoolTest, GridsAndYearThenAStrayDayOfTheYearBefore) {
    Copy("calendar.kxe", "calendar.kxe");
    Copy("school-days.kxe", "school-days.kxe");
    const QStringList calendarLines = {
        "Informational Bell Times for Bell Schedule 1 had only some time ranges defined, ordering "
        "by Order and Key only.",
        "Informational Date/Time Calendar could not be built: DEFAULT CALENDAR does not have date "
        "range defined.",
        "Warning Calendar HS bin count: 3 is greater than expected: 2",
        "Informational Found unspecified tumble on in-session date 20140825 attendance value 100",
        "Informational Date/Time Calendar: Calendar MS does not have period rotation defined, "
        "assuming single day rotation.",
    };
    EXPECT_EQ(RunOnce(), calendarLines);

    QStringList days = HighSchoolDays("2") + MiddleSchoolDays("2");
    days.sort();
    EXPECT_EQ(Rows(kCalendarDates), days);
    // The middle school's tumble is made of the school's periods, in their order, under a key
    // of its own.
    EXPECT_EQ(Rows("SELECT tumble_key, name, period, period_order, updated FROM tumble_cache"),
              QStringList({"T1|Forward|H1|0|2", "T1|Forward|H2|1|2", "T1|Forward|H3|2|2",
                           "T1|Forward|H4|3|2", "T2|Backward|H1|3|2", "T2|Backward|H2|2|2",
                           "T2|Backward|H3|1|2", "T2|Backward|H4|0|2", "~Calendar MS||1|0|2",
                           "~Calendar MS||2|1|2", "~Calendar MS||3|2|2", "~Calendar MS||4|3|2",
                           "~Calendar MS||5|4|2", "~Calendar MS||6|5|2"}));
    EXPECT_EQ(Rows("SELECT timeframe_key, name, timeframe_order, calendar_key, updated FROM "
                   "timeframe_cache"),
              QStringList({"AM|Morning|1|HS|2", "DAY|Full Day|1|MS|2", "PM|Afternoon|2|HS|2"}));
    ExpectSettingsOfTheFirstYear(Settings());

    // The stray day makes the high school's dates reach 544 days, longer than its terms, so the
    // high school starts in 2013: that year is older than the stored one and empties nothing.
    Copy("december/december.kxe", "december.kxe");
    QStringList secondLines = calendarLines;
    secondLines.insert(2,
                       "Warning Date range for Calendar HS of 544 calculated from Calendar Dates "
                       "exceeds maximum of 500");
    secondLines.append(
        "Warning School year '2013' is not later than the stored school year 2014, the Auguron "
        "database is kept.");
    EXPECT_EQ(RunOnce(), secondLines);

    ExpectSettingsOfTheFirstYear(Settings());
    // Every day cached before is still there, unchanged; the stray day is new.
    days = HighSchoolDays("1") + MiddleSchoolDays("1");
    days.append("HS|Make-Up Day|20131216|A|REG|T1|1.00|2");
    days.sort();
    EXPECT_EQ(Rows(kCalendarDates), days);
}

}  // namespace
