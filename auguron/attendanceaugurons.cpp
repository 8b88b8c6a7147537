// Attendance Augurons (perfect and good attendance, infractions in the past two weeks, a bad
// start in the first 30 school days of a calendar) and the start-of-year gate.
//
// Dates are QDate: a missing date (an undated calendar, an empty text) is QDate's null date, which
// sorts before every real date, counts 0 days to anything and formats as empty text.
#include <QDate>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "auguron/auguroncache.h"
#include "auguron/datetext.h"
#include "core/xdate.h"
#include "core/xstring.h"

namespace {

const char kStartOfSchoolSettingPrefix[] = "GENERATE_START_SCHOOL_AUGURONS-";
const char kDateFormat[] = "yyyyMMdd";
// Whatever a generator reads from these keys belongs to the data-issue kind, not to attendance.
const QChar kIssueMark = QLatin1Char('~');

QDate parseDate(const QString& text) {
    return auguron::ParseDateText(text);
}

QString dateText(const QDate& date) {
    return date.toString(QLatin1String(kDateFormat));
}

QDate today() {
    return parseDate(AuguronCache::Today());
}

// A recorded calendar date (an XDate day number, -1 for none) as a date; no date stays missing.
QDate calendarDate(int dayNumber) {
    return parseDate(QString::fromLatin1(XDate(dayNumber).Format(kDateFormat).CStr()));
}

bool isSkippedKey(const QString& adminKey) {
    return adminKey.isEmpty() || adminKey.startsWith(kIssueMark);
}

// One row of the attendance titles: the months a streak must exceed, its title and texts.
struct StreakTitle {
    int months;
    int minimumDays;  // the streak must be longer than this
    const char* title;
    const char* details;
    int priority;
    const char* filterValue;
};

constexpr StreakTitle kPerfectTitles[] = {
    {6, 180, "Perfect Attendance (6 months)", "Perfect attendance for more than 6 months", 340,
     "2"},
    {3, 90, "Perfect Attendance (3 months)", "Perfect attendance so far this year", 330, "3"},
    {2, 60, "Perfect Attendance (2 months)", "Perfect attendance since the first day of school",
     320, "4"},
    {1, 30, "Perfect Attendance (1 month)", "Perfect attendance for the first month of school", 310,
     "5"},
};
constexpr StreakTitle kGoodTitles[] = {
    {6, 180, "Good Attendance (6 months)", "No absences in 6 months!", 140, "6"},
    {3, 90, "Good Attendance (3 months)", "Great attendance for 3 months", 130, "7"},
    {2, 60, "Good Attendance (2 months)", "No missed classes in 2 months", 120, "8"},
    {1, 30, "Good Attendance (1 month)", "Not absent for the past month", 110, "9"},
};

// The longest streak title the days reach, or null.
const StreakTitle* streakTitle(const StreakTitle (&titles)[4], qint64 days) {
    for (const StreakTitle& title : titles) {
        if (days > title.minimumDays) return &title;
    }
    return nullptr;
}

// The 1- and 2-month titles are never written.
const char* const kRefusedTitles[] = {
    "Perfect Attendance (2 months)",
    "Perfect Attendance (1 month)",
    "Good Attendance (2 months)",
    "Good Attendance (1 month)",
};

const char kAttendanceOperation[] = "GenerateStudentAttendanceAugurons";

}  // namespace

// A day is missed once, whichever marks say so: a missed class makes the day missed, daily
// marks count their share of the day (a half day as half). Classes are those the period marks
// miss.
struct AuguronCache::Absences {
    std::map<QString, double> dayShares;  // by "yyyyMMdd"
    int classes = 0;
    bool byDay = false;  // a daily mark counts: the student is counted in days, not classes

    double Days() const {
        double days = 0;
        for (const auto& day : dayShares) days += day.second;
        return days;
    }
};

bool AuguronCache::ReadAbsences(const QString& first, const QString& last,
                                const QString& calendarKey, std::map<QString, Absences>& out,
                                QString* error) {
    for (const bool periods : {true, false}) {
        const QString sql =
            QStringLiteral("SELECT s.admin_key, a.attendance_date, ") +
            (periods ? QStringLiteral("COUNT(*) FROM student_cache s JOIN "
                                      "period_attendance_cache a")
                     : QStringLiteral("MIN(1.0, SUM(CAST(a.absent AS REAL))) FROM student_cache s "
                                      "JOIN daily_attendance_cache a")) +
            QStringLiteral(" ON s.admin_key = a.admin_key WHERE ") +
            (calendarKey.isEmpty() ? QString()
                                   : QStringLiteral("s.calendar_key = :calendar_key AND "
                                                    "a.attendance_date >= s.enter_date AND ")) +
            QStringLiteral(
                "a.attendance_date >= :first AND a.attendance_date <= :last AND "
                "a.absent > :absent_value AND a.excused <> 1 GROUP BY s.admin_key, "
                "a.attendance_date");
        QSqlQuery* query = calendarKey.isEmpty()
                               ? Execute(sql, {first, last, 0}, error)
                               : Execute(sql, {calendarKey, first, last, 0}, error);
        if (!query) return false;
        while (query->next()) {
            const QString adminKey = query->value(0).toString();
            if (isSkippedKey(adminKey)) continue;
            const double day = periods ? 1.0 : std::min(1.0, query->value(2).toDouble());
            if (day <= 0) continue;
            Absences& absences = out[adminKey];
            double& share = absences.dayShares[query->value(1).toString()];
            share = std::max(share, day);
            if (periods)
                absences.classes += query->value(2).toInt();
            else
                absences.byDay = true;
        }
        query->finish();
    }
    return true;
}

bool AuguronCache::GenerateStudentAttendanceAugurons() {
    const QString op = QString::fromLatin1(kAttendanceOperation);
    const QDate now = today();

    // An entry of the last 30 days that the school no longer has (a corrected absence) must stop
    // counting; such rows would have been seen again by this build's caching.
    const QString seenCutoff = dateText(now.addDays(-30));
    for (const char* table : {"daily_attendance_cache", "period_attendance_cache"}) {
        const QString name = QString::fromLatin1(table);
        if (!Run(op,
                 QStringLiteral("DELETE FROM ") + name +
                     QStringLiteral(" WHERE updated=0 AND attendance_date > :cutoff AND EXISTS "
                                    "(SELECT 1 FROM ") +
                     name + QStringLiteral(" WHERE updated<>0)"),
                 {seenCutoff})) {
            return false;
        }
    }

    bool hasStartDate = false;
    const QString start = dateText(GetEarliestCalendarStartDate(hasStartDate));
    const QString end = dateText(GetLatestCalendarEndDate());
    // Each student is counted by every mark the student has, of either table. The school's mode
    // only says whether there is anything to count, and which threshold the log gives.
    QSqlQuery* query =
        Run(op,
            QStringLiteral("SELECT admin_key, period_code, period_position, attendance_code, "
                           "attendance_date, absent, tardy, excused, calendar_key, updated FROM "
                           "period_attendance_cache WHERE attendance_date >= :start_date AND "
                           "attendance_date <= :end_date"),
            {start, end});
    if (!query) return false;
    const bool periodMode = query->next();
    query->finish();
    query = Run(op,
                QStringLiteral("SELECT admin_key, time_frame, attendance_code, attendance_date, "
                               "absent, tardy, excused, updated FROM daily_attendance_cache WHERE "
                               "attendance_date >= :start_date AND attendance_date <= :end_date"),
                {start, end});
    const bool dailyMode = query && query->next();
    if (query) query->finish();

    for (const QString& calendarKey : GetCalendarKeys()) {
        const QDate thirtieth = Get30thDayOfSchool(calendarKey);
        const QString done =
            GetSettingValue(QString::fromLatin1(kStartOfSchoolSettingPrefix) + calendarKey);
        // Without a thirtieth school day the check waits until the calendar's dates are there,
        // and while the marks are those the last saved build cached: the marks since would
        // never count.
        if (done.isEmpty() && thirtieth.isValid() && now > thirtieth &&
            !KeptLeftOut(KeptValues::Attendance) &&
            !GenerateStartOfSchoolYearAugurons(calendarKey, thirtieth, periodMode))
            return false;
    }

    if (!periodMode && !dailyMode) return true;
    return GeneratePerfectAttendanceAugurons(periodMode ? QStringLiteral("period")
                                                        : QStringLiteral("daily")) &&
           GenerateAttendanceInfractionAugurons();
}

bool AuguronCache::GenerateStartOfYearAugurons() {
    bool hasStartDate = false;
    const QDate earliest = GetEarliestCalendarStartDate(hasStartDate);
    const QDate gate = hasStartDate ? earliest.addDays(28) : GetThirdSaturdayOfSeptember();
    const QString gateText = QLocale::c().toString(gate, QStringLiteral("ddd MMM d yyyy"));
    const QString origin = QStringLiteral("AuguronCache::GenerateStartOfYearAugurons");
    if (gate < today()) {
        emit log(8,
                 LogMessage("Generating: At least 4 weeks past school start, will generate all "
                            "augurons:%1",
                            logtext::Program(gateText)),
                 origin);
        return true;
    }
    emit log(8,
             LogMessage("Waiting: Still within 4 weeks of school start, will not generate all "
                        "augurons:%1",
                        logtext::Program(gateText)),
             origin);
    return false;
}

bool AuguronCache::GenerateStartOfSchoolYearAugurons(const QString& calendarKey,
                                                     const QDate& thirtiethDay, bool periodMode) {
    const QString op = QStringLiteral("GenerateStartOfSchoolYearAugurons");
    const QString before = dateText(thirtiethDay);

    // What the calendar held in the school days before the thirtieth: its days, and its classes
    // (the periods of each day's tumble), so that short days weigh as little as they are long.
    // A calendar without cached school days has 30 weekdays of its recorded slot count from its
    // start.
    qint64 heldDays = 0;
    qint64 heldClasses = 0;
    QString firstDay;
    QSqlQuery* query =
        Run(op,
            QStringLiteral("SELECT COUNT(*), MIN(calendar_date), (SELECT COUNT(*) FROM "
                           "calendar_date_cache d JOIN tumble_cache t ON t.tumble_key = "
                           "d.tumble_key WHERE d.calendar_key=:calendar_key AND d.att_value > 0 "
                           "AND d.calendar_date < :before) FROM calendar_date_cache WHERE "
                           "calendar_key=:key AND att_value > 0 AND calendar_date < :date"),
            {calendarKey, before, calendarKey, before});
    if (!query) return false;
    if (query->next()) {
        heldDays = query->value(0).toLongLong();
        firstDay = query->value(1).toString();
        heldClasses = query->value(2).toLongLong();
    }
    query->finish();
    if (heldDays == 0) heldDays = 30;
    if (heldClasses == 0) heldClasses = qint64(30) * GetTimeslotsCount(calendarKey);
    if (firstDay.isEmpty())
        firstDay = dateText(calendarDate(CalendarStartDates.value(calendarKey)));

    // 10% of what was held; a count must exceed it.
    const qint64 held = periodMode ? heldClasses : heldDays;
    emit log(8, LogMessage("10% att threshold is %1", held / 10),
             QStringLiteral("AuguronCache::GenerateStartOfSchoolYearAugurons"));

    // Only an unexcused absence of the calendar's first 30 school days (of the student's days
    // there, from his entry on) is a missed class: a school that marks every slot sends its
    // present and tardy entries too, and the marks of an earlier year or of a calendar that began
    // before this one belong to another start.
    std::map<QString, Absences> absences;
    QString error;
    if (!ReadAbsences(firstDay, dateText(thirtiethDay.addDays(-1)), calendarKey, absences,
                      &error)) {
        Report(op, error);
        return false;
    }
    for (const auto& [adminKey, missed] : absences) {
        // A student counted by daily marks is measured in days, one of period marks in classes.
        const bool flagged = missed.byDay ? missed.Days() * 10 > double(heldDays)
                                          : heldClasses > 0 && missed.classes * 10 > heldClasses;
        if (!flagged) continue;
        if (!CreateNewAuguron(
                adminKey, QStringLiteral("tenpercentatt"), QStringLiteral("Attendance Bad Start"),
                QStringLiteral("Missed more than 10% of classes in first 30 days of school"),
                QString(), QString(), 550, QString()))
            return false;
    }
    return PutSettingValue(QString::fromLatin1(kStartOfSchoolSettingPrefix) + calendarKey,
                           QStringLiteral("FALSE"));
}

int AuguronCache::GetTimeslotsCount(const QString& calendarKey) {
    // The periods of one tumble the calendar uses: the smallest tumble key's, so that a calendar
    // whose tumbles differ always gives the same count.
    QSqlQuery* query =
        Run(QStringLiteral("GetTimeslotsCount"),
            QStringLiteral("SELECT COUNT(*) FROM tumble_cache WHERE tumble_key IN (SELECT DISTINCT "
                           "tumble_key FROM calendar_date_cache WHERE calendar_key=:calendar_key) "
                           "GROUP BY tumble_key ORDER BY tumble_key"),
            {calendarKey});
    if (!query) return 0;
    const int count = query->next() ? query->value(0).toInt() : 0;
    query->finish();
    if (count != 0) return count;
    return CalendarTimeSlotCounts.value(calendarKey, 0);
}

int AuguronCache::GetTimeframeSlotsCount(const QString& calendarKey) {
    QSqlQuery* query =
        Run(QStringLiteral("GetTimeslotsCount"),
            QStringLiteral("SELECT COUNT(*) FROM timeframe_cache WHERE calendar_key=:calendar_key "
                           "GROUP BY timeframe_key ORDER BY timeframe_key"),
            {calendarKey});
    if (!query) return 0;
    const int count = query->next() ? query->value(0).toInt() : 0;
    query->finish();
    return count;
}

bool AuguronCache::GeneratePerfectAttendanceAugurons(const QString& mode) {
    if (mode != QLatin1String("period") && mode != QLatin1String("daily")) return false;
    const QString op = QStringLiteral("GeneratePerfectAttendanceAugurons");
    // Marks before the school's year began belong to an earlier one.
    bool hasStartDate = false;
    const QString yearStart = dateText(GetEarliestCalendarStartDate(hasStartDate));
    QSqlQuery* query = nullptr;

    // Only an absence or a tardy breaks perfect attendance, excused or not, whichever kind of
    // mark it is. Each table is read once, in its stored order: a look-up per student would
    // visit every mark of the student through the index and its row. The amounts are text, so
    // they are compared with text: a number would be turned into text for every row.
    QHash<QString, QString> lastMarks;
    for (const char* table : {"period_attendance_cache", "daily_attendance_cache"}) {
        query = Run(op,
                    QStringLiteral("SELECT admin_key, MAX(attendance_date) FROM ") +
                        QLatin1String(table) +
                        QStringLiteral(" NOT INDEXED WHERE (absent > '0' OR tardy > '0') AND "
                                       "attendance_date >= :start GROUP BY admin_key"),
                    {yearStart});
        if (!query) return false;
        while (query->next()) {
            QString& last = lastMarks[query->value(0).toString()];
            last = std::max(last, query->value(1).toString());
        }
        query->finish();
    }
    query = Run(op, QStringLiteral("SELECT s.admin_key, s.first_name, s.last_name, "
                                   "s.calendar_key, s.date_created, s.enter_date FROM "
                                   "student_cache s group by s.admin_key ORDER BY s.admin_key"));
    if (!query) return false;

    struct Student {
        QString adminKey;
        QString calendarKey;
        QString lastEntry;
        QString entered;
    };
    std::vector<Student> students;
    while (query->next()) {
        Student student;
        student.adminKey = query->value(0).toString();
        if (isSkippedKey(student.adminKey)) continue;
        student.calendarKey = query->value(3).toString();
        student.lastEntry = lastMarks.value(student.adminKey);
        // Marks that found no place in the caches still happened.
        const QString noted = LastMarkDates.value(student.adminKey);
        if (noted >= yearStart) student.lastEntry = std::max(student.lastEntry, noted);
        student.entered = query->value(5).toString();
        if (student.entered.isEmpty()) student.entered = query->value(4).toString();
        students.push_back(student);
    }
    query->finish();

    const QDate now = today();
    for (const Student& student : students) {
        // An undated calendar's dates are missing; a calendar never recorded reads day 0.
        // The span begins on the calendar's first day that takes attendance only where the
        // days before it are listed without attendance (work days); a calendar whose listing
        // begins late keeps the start of its terms.
        QDate calStart = calendarDate(CalendarStartDates.value(student.calendarKey, 0));
        const auto spanStart = CalendarSpanStarts.constFind(student.calendarKey);
        if (calStart.isValid() && spanStart != CalendarSpanStarts.constEnd())
            calStart = std::max(calStart, calendarDate(*spanStart));
        const QDate calEnd = calendarDate(CalendarEndDates.value(student.calendarKey, 0));
        const QDate end = std::min(calEnd, now);
        // Every mark of this year counts, made under this calendar or another the student was in.
        const QDate lastEntry = parseDate(student.lastEntry);
        const QDate entered = parseDate(student.entered);
        const QDate since = std::max(entered, calStart);

        bool nameChecked = false;
        bool issueName = false;
        auto isIssueStudent = [&] {
            if (!nameChecked) {
                issueName = GetStudentName(student.adminKey).startsWith(kIssueMark);
                nameChecked = true;
            }
            return issueName;
        };

        const StreakTitle* chosen = nullptr;
        if (!lastEntry.isValid()) {
            if (since == calStart && now > calEnd.addDays(-14) && !isIssueStudent() &&
                !CreateReplaceAllAuguron(
                    student.adminKey, QStringLiteral("greatatt"),
                    QStringLiteral("Perfect Attendance All Year"),
                    QStringLiteral("Perfect attendance the whole school year!"), QString(),
                    QString(), 350, QStringLiteral("1")))
                return false;
            chosen = streakTitle(kPerfectTitles, since.daysTo(end));
        } else {
            chosen = streakTitle(kGoodTitles, lastEntry.daysTo(end));
        }
        if (!chosen) continue;
        const QString title = QString::fromLatin1(chosen->title);
        if (shouldGenerateAttendanceAuguron(student.adminKey, title, 0, chosen->months) &&
            !isIssueStudent() &&
            !CreateNewAuguron(student.adminKey, QStringLiteral("greatatt"), title,
                              QString::fromLatin1(chosen->details), QString(), QString(),
                              chosen->priority, QString::fromLatin1(chosen->filterValue)))
            return false;
    }
    return true;
}

bool AuguronCache::shouldGenerateAttendanceAuguron(const QString& admin_key, const QString& title,
                                                   int /*days*/, int months) {
    for (const char* refused : kRefusedTitles) {
        if (title == QLatin1String(refused)) return false;
    }
    QSqlQuery* query = Run(
        QStringLiteral("shouldGenerateAttendanceAuguron"),
        QStringLiteral("SELECT auguron_key, date_created, priority FROM auguron WHERE "
                       "admin_key=:admin_key AND title=:title AND date_created > :created_date"),
        {admin_key, title, dateText(today().addMonths(-months))});
    if (!query) return false;
    const bool repeat = query->next();
    query->finish();
    return !repeat;
}

bool AuguronCache::GenerateAttendanceInfractionAugurons() {
    const QString op = QString::fromLatin1(kAttendanceOperation);
    const QDate now = today();
    // The 14 days after the cut-off, today included.
    std::map<QString, Absences> absences;
    QString error;
    if (!ReadAbsences(dateText(now.addDays(-13)), dateText(now), QString(), absences, &error)) {
        Report(op, LogMessage("Passed Query failed: %1", logtext::Failure(error)),
               op + QStringLiteral(": ") + error);
        return false;
    }

    for (const auto& [adminKey, missed] : absences) {
        // A student counted by daily marks is told in days of school (halves shown as such),
        // whole days deciding; one of period marks in days and classes.
        const double dayCount = missed.byDay ? missed.Days() : double(missed.dayShares.size());
        const int days = static_cast<int>(std::floor(dayCount + 1e-9));
        const int entries = missed.byDay ? days : missed.classes;
        const QString title = GetAttendanceInfractionTitle(adminKey, days, 14, 0);
        if (title.isEmpty()) continue;
        if (GetStudentName(adminKey).startsWith(kIssueMark)) continue;
        const QString f = QString::number(entries);
        QString details;
        if (title == QLatin1String("Chronic Attendance Problems")) {
            details = QStringLiteral("Chronic attendance problem: ") + f +
                      QStringLiteral(" infractions in the past 2 weeks.");
        } else if (missed.byDay) {
            details = QStringLiteral("Missed ") + QString::number(dayCount) +
                      QStringLiteral(" days of school in the past 2 weeks.");
        } else {
            details = QStringLiteral("Missed ") + QString::number(days) +
                      QStringLiteral(" days of school (") + f +
                      QStringLiteral(" classes) in the past 2 weeks.");
        }
        if (!CreateReplaceAllAuguron(adminKey, QStringLiteral("attinfraction"), title, details,
                                     QString(), QString(), entries,
                                     QString::number(std::min(entries / 2, 5))))
            return false;
    }
    return true;
}

QString AuguronCache::GetAttendanceInfractionTitle(const QString& admin_key, int count, int days,
                                                   int months) {
    const QString op = QString::fromLatin1(kAttendanceOperation);
    const QString title = count >= 6   ? QStringLiteral("Chronic Attendance Problems")
                          : count >= 3 ? QStringLiteral("Attendance Problems")
                                       : QString();
    if (title.isEmpty()) return title;
    QString error;
    QSqlQuery* query =
        Execute(QStringLiteral("SELECT auguron_key, priority, title FROM auguron WHERE "
                               "admin_key=:admin_key AND type_key=:type_key AND date_created > "
                               ":created_date ORDER BY priority DESC"),
                {admin_key, QStringLiteral("attinfraction"),
                 dateText(today().addDays(-days).addMonths(-months))},
                &error);
    if (!query) {
        Report(op, LogMessage("Priority query failed: %1", logtext::Failure(error)),
               op + QStringLiteral(": ") + error);
        return QString();
    }
    // An equal or higher infraction of the same two weeks already tells the story, unless the
    // days now call for the chronic title it does not have: a priority counts classes where the
    // marks are by period, and would hold the escalation back.
    bool found = false;
    int highest = 0;
    bool chronic = false;
    while (query->next()) {
        if (!found) highest = query->value(1).toInt();
        found = true;
        chronic = chronic || query->value(2).toString().startsWith(QLatin1String("Chronic"));
    }
    query->finish();
    const bool escalates = title.startsWith(QLatin1String("Chronic")) && !chronic;
    if (found && highest >= count && !escalates) return QString();
    return title;
}

QDate AuguronCache::Get30thDayOfSchool(const QString& calendarKey) {
    QSqlQuery* query = Run(
        QStringLiteral("Get30thDayOfSchool"),
        QStringLiteral("SELECT calendar_key, name, calendar_date, rot_day, bell_sched, tumble_key, "
                       "att_value, updated FROM calendar_date_cache WHERE "
                       "calendar_key=:calendar_key AND att_value > 0 ORDER BY calendar_date"),
        {calendarKey});
    if (!query) return QDate();
    if (query->next()) {
        for (int day = 0; day < 30; ++day) {
            if (!query->next()) {
                query->finish();
                emit log(8, "Don't have 30 days in our calendar",
                         QStringLiteral("AuguronCache::Get30thDayOfSchool"));
                return QDate();
            }
        }
        const QDate thirtieth = parseDate(query->value(2).toString());
        query->finish();
        return thirtieth;
    }
    query->finish();

    // No school days cached: thirty weekdays after the calendar's start.
    QDate day = calendarDate(CalendarStartDates.value(calendarKey, 0));
    if (!day.isValid()) return QDate();
    for (int counted = 0; counted < 30;) {
        day = day.addDays(1);
        if (day.dayOfWeek() <= 5) ++counted;
    }
    return day;
}

QDate AuguronCache::GetEarliestCalendarStartDate(bool& hasStartDate) {
    QDate earliest = today();
    hasStartDate = false;
    for (const int dayNumber : CalendarStartDates) {
        const QDate start = calendarDate(dayNumber);
        // An undated calendar would otherwise open the gate on the first day.
        if (!start.isValid()) continue;
        hasStartDate = true;
        if (start < earliest) earliest = start;
    }
    return earliest;
}

QDate AuguronCache::GetLatestCalendarEndDate() {
    QDate latest = today();
    for (const int dayNumber : CalendarEndDates) {
        const QDate end = calendarDate(dayNumber);
        if (end.isValid() && end > latest) latest = end;
    }
    return latest;
}

QStringList AuguronCache::GetCalendarKeys() const {
    return CalendarStartDates.keys();
}

QDate AuguronCache::GetThirdSaturdayOfSeptember() {
    const QDate now = today();
    const int year = now.dayOfYear() < 181 ? now.year() - 1 : now.year();
    QDate day(year, 9, 15);
    while (day.dayOfWeek() != Qt::Saturday) day = day.addDays(1);
    return day;
}
