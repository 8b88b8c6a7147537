// Grade Augurons: a student's average far from the grade level's, one class grade far from the
// student's others, and the "Grades Received" notice while new grades wait two weeks.
#include <QDate>
#include <QLocale>
#include <QSqlQuery>
#include <QVariant>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "auguron/auguroncache.h"
#include "auguron/gradevalue.h"

namespace {

const char kGradeTimerKey[] = "GRADE_TIMER";
// "1" while an evaluation due waits for the grades of a table left out.
const char kGradeWaitingKey[] = "GRADE_EVALUATION_WAITING";
const char kGradesReceivedTitle[] = "Grades Received";

struct GradeRow {
    QString secName;
    QString binKey;
    QString binName;
    QString gradeName;
    QString gradeValue;
    float value;
};

// A grade Auguron as an evaluation finds it holds.
struct GradeAlert {
    QString type;
    QString title;
    QString details;
    int priority;
    QString filterValue;
};

// Whether a grade Auguron's details name the grading period.
bool NamesPeriod(const QString& type, const QString& details, const QString& period) {
    if (type == QLatin1String("lowavggrade") || type == QLatin1String("highavggrade")) {
        for (const char* lead : {"Very low ", "Low ", "Very high ", "High "}) {
            if (details.startsWith(QLatin1String(lead) + period +
                                   QLatin1String(" average grades of ")))
                return true;
        }
        return false;
    }
    if (type == QLatin1String("lowclassgrade"))
        return details.startsWith(QLatin1String("Only ")) &&
               details.endsWith(QLatin1String(" (") + period + QLatin1Char(')'));
    return details.startsWith(QLatin1String("Did well in ")) &&
           details.contains(QLatin1String(" (") + period + QLatin1String(") with a grade of "));
}

QString groupKey(const QString& binKey, const QString& gradeName) {
    return binKey + QLatin1Char(',') + gradeName;
}

bool sameGroup(const GradeRow& a, const GradeRow& b) {
    return a.binKey == b.binKey && a.gradeName == b.gradeName;
}

// Whole part toward zero, for numbers that reach an int column; what no int can hold reads 0 or
// the nearest end.
int wholePart(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(INT_MAX)) return INT_MAX;
    if (value <= double(INT_MIN)) return INT_MIN;
    return int(value);
}

using GroupValues = QMap<QString, float>;
void generateAverageGradeAugurons(AuguronCache& cache, const GroupValues& means,
                                  const GroupValues& deviations, const std::vector<GradeRow>& rows,
                                  std::vector<GradeAlert>& alerts);
void generateClassGradeAugurons(AuguronCache& cache, const std::vector<GradeRow>& rows,
                                std::vector<GradeAlert>& alerts);

}  // namespace

bool AuguronCache::GenerateStudentGradesAugurons() {
    const QString op = QStringLiteral("GenerateStudentGradesAugurons");
    const QString todayText = Today();
    const QDate today = QDate::fromString(todayText, QStringLiteral("yyyyMMdd"));
    const QString timerKey = QString::fromLatin1(kGradeTimerKey);
    const QString noticeTitle = QString::fromLatin1(kGradesReceivedTitle);

    // A grade the school no longer has must neither be evaluated nor weigh in the level means.
    if (!Run(op, QStringLiteral("DELETE FROM student_grades_cache WHERE updated=0"))) return false;

    QSqlQuery* query = Run(
        op, QStringLiteral(
                "SELECT admin_key, sec_key, sec_name, bin_key, grade_name, grade_value, updated, "
                "created_date FROM student_grades_cache WHERE updated = 2 OR updated = 3 ORDER BY "
                "admin_key, sec_key, bin_key, grade_name"));
    if (!query) return false;
    const bool newGrades = query->next();
    query->finish();
    // An evaluation that waited for the grades is made with them as they come, not put off again.
    const bool waited =
        GetSettingValue(QString::fromLatin1(kGradeWaitingKey)) == QLatin1String("1");
    if (newGrades && !(waited && !KeptLeftOut(KeptValues::Grades))) {
        // New or changed grades restart the wait: the school is likely still entering the
        // period's grades.
        const QDate timer = today.addDays(14);
        const QString timerText = timer.toString(QStringLiteral("yyyyMMdd"));
        QSqlQuery* update =
            Run(op, QStringLiteral("UPDATE settings SET value=:value WHERE key=:key"),
                {timerText, timerKey});
        if (!update) return false;
        if (update->numRowsAffected() == 0 &&
            !Run(op, QStringLiteral("insert into settings(key, value) values (:key, :value)"),
                 {timerKey, timerText})) {
            return false;
        }
        const bool written = CreateNewAuguronIfNoOtherTitle(
            QString(), QStringLiteral("system"), noticeTitle,
            QStringLiteral("New grades were received, grade Augurons will be generated in two "
                           "weeks if no new grades are received"),
            QString(), QLocale::c().toString(timer, QStringLiteral("dddd MMMM dd, yyyy")), 1,
            QString());
        // Nothing written also when the notice is there already; only a failed statement fails.
        return written || failedStatement_.isEmpty();
    }

    const QString timerText = GetSettingValue(timerKey);
    if (!waited && (timerText.isEmpty() || timerText == QLatin1String("''") ||
                    timerText.toInt() > todayText.toInt())) {
        return true;
    }
    // Evaluated on the grades the last saved build cached, a period would be marked done on
    // values the school may have corrected since.
    if (KeptLeftOut(KeptValues::Grades))
        return waited ||
               PutSettingValue(QString::fromLatin1(kGradeWaitingKey), QStringLiteral("1"));

    if (!CreateReplaceTitleAuguron(QString(), QStringLiteral("system"), noticeTitle, QString(),
                                   QString(), QString(), 1, QString()))
        return false;
    CalculateStandardDeviationForGrades();

    struct Student {
        QString adminKey;
        QString gradeLevel;
    };
    std::vector<Student> students;
    query = Run(op, QStringLiteral("SELECT admin_key, first_name, last_name, goes_by_name, "
                                   "grade_level, enter_date FROM student_cache WHERE updated=1 OR "
                                   "updated=2 ORDER BY rowid"));
    if (!query) return false;
    while (query->next()) {
        students.push_back({query->value(0).toString(), query->value(4).toString()});
    }
    query->finish();

    // The periods due: never evaluated, or with a grade that came or changed since they were
    // (its created_date is on or after the period's processed_date). A period due is evaluated
    // whole, so that a grade column added late is not lost and the level's figures are today's.
    std::map<QString, QString> duePeriods;  // bin_key -> bin_name
    query = Run(
        op, QStringLiteral("SELECT DISTINCT gp.bin_key, gp.bin_name FROM student_grades_cache g, "
                           "grading_period_cache gp WHERE g.bin_key = gp.bin_key AND "
                           "(gp.processed_date IS NULL OR gp.processed_date = '' OR g.created_date "
                           ">= gp.processed_date)"));
    if (!query) return false;
    while (query->next()) duePeriods[query->value(0).toString()] = query->value(1).toString();
    query->finish();

    // The grade Augurons a period due has from an earlier evaluation, by student: the evaluation
    // keeps those that still hold as they are, and removes the others.
    struct Existing {
        QString key;
        GradeAlert alert;
    };
    std::map<QString, std::vector<Existing>> earlier;
    query = Run(op, QStringLiteral("SELECT auguron_key, admin_key, type_key, title, details, "
                                   "priority, filter_value FROM auguron WHERE type_key IN "
                                   "('lowavggrade', 'highavggrade', 'lowclassgrade', "
                                   "'highclassgrade') ORDER BY rowid"));
    if (!query) return false;
    while (query->next()) {
        const QString type = query->value(2).toString();
        const QString details = query->value(4).toString();
        bool due = false;
        for (const auto& period : duePeriods)
            due = due || NamesPeriod(type, details, period.second);
        if (!due) continue;
        earlier[query->value(1).toString()].push_back(
            {query->value(0).toString(),
             {type, query->value(3).toString(), details, query->value(5).toInt(),
              query->value(6).toString()}});
    }
    query->finish();

    // Every grade of the student in the periods due.
    const QString gradesSql = QStringLiteral(
        "SELECT g.admin_key, g.sec_key, g.sec_name, g.bin_key, gp.bin_name, g.grade_name, "
        "g.grade_value, g.updated, g.created_date, gp.processed_date FROM student_grades_cache g, "
        "grading_period_cache gp WHERE g.bin_key = gp.bin_key AND g.admin_key=:admin_key ORDER BY "
        "g.bin_key, g.grade_name, g.rowid");
    std::set<QString> evaluatedPeriods;
    std::vector<GradeRow> rows;
    std::vector<GradeAlert> alerts;
    for (const Student& student : students) {
        query = Run(op, gradesSql, {student.adminKey});
        if (!query) return false;
        rows.clear();
        while (query->next()) {
            GradeRow row;
            row.secName = query->value(2).toString();
            row.binKey = query->value(3).toString();
            if (duePeriods.count(row.binKey) == 0) continue;
            row.binName = query->value(4).toString();
            row.gradeName = query->value(5).toString();
            row.gradeValue = query->value(6).toString();
            row.value = gradeValue(row.gradeValue);
            rows.push_back(row);
            evaluatedPeriods.insert(row.binKey);
        }
        query->finish();
        alerts.clear();
        generateAverageGradeAugurons(*this, GradeMeans.value(student.gradeLevel),
                                     GradeStandardDeviations.value(student.gradeLevel), rows,
                                     alerts);
        generateClassGradeAugurons(*this, rows, alerts);

        // What still holds is kept as it was; what no longer does, or holds with other figures
        // (it is written anew), goes.
        std::vector<Existing>* had = nullptr;
        if (const auto found = earlier.find(student.adminKey); found != earlier.end())
            had = &found->second;
        for (const GradeAlert& alert : alerts) {
            bool kept = false;
            for (std::size_t i = 0; had != nullptr && i < had->size() && !kept; ++i) {
                const GradeAlert& old = (*had)[i].alert;
                if (old.type == alert.type && old.title == alert.title &&
                    old.details == alert.details && old.priority == alert.priority &&
                    old.filterValue == alert.filterValue) {
                    had->erase(had->begin() + static_cast<std::ptrdiff_t>(i));
                    kept = true;
                }
            }
            if (!kept && !CreateNewAuguron(student.adminKey, alert.type, alert.title, alert.details,
                                           QString(), QString(), alert.priority, alert.filterValue))
                return false;
        }
        for (std::size_t i = 0; had != nullptr && i < had->size(); ++i) {
            if (!Run(op, QStringLiteral("DELETE FROM auguron WHERE auguron_key=:auguron_key"),
                     {(*had)[i].key}))
                return false;
        }
    }

    for (const QString& binKey : evaluatedPeriods) {
        if (!Run(op,
                 QStringLiteral("UPDATE grading_period_cache SET processed_date=:processed_date "
                                "WHERE bin_key=:bin_key"),
                 {todayText, binKey})) {
            return false;
        }
    }

    return Run(op, QStringLiteral("UPDATE settings SET value=:value WHERE key=:key"),
               {QString(), timerKey}) != nullptr &&
           (!waited || Run(op, QStringLiteral("DELETE FROM settings WHERE key=:key"),
                           {QString::fromLatin1(kGradeWaitingKey)}) != nullptr);
}

namespace {

// Alerts on the student's average of each period and column against the grade level's.
void generateAverageGradeAugurons(AuguronCache& cache, const GroupValues& means,
                                  const GroupValues& deviations, const std::vector<GradeRow>& rows,
                                  std::vector<GradeAlert>& alerts) {
    // Group key -> the student's rounded average of the group; ascending key order.
    struct Average {
        QString binName;
        QString gradeName;
        float value;
        QString text;
    };
    QMap<QString, Average> averages;
    for (size_t first = 0; first < rows.size();) {
        size_t end = first + 1;
        while (end < rows.size() && sameGroup(rows[end], rows[first])) ++end;
        float sum = 0.0f;
        for (size_t i = first; i < end; ++i) sum += rows[i].value;
        const float average = sum / float(end - first);
        const GradeRow& row = rows[first];
        // The level statistics are keyed by period and column joined with a comma; a key that
        // holds a comma of its own could be read as another group's and is left out.
        if (!row.binKey.contains(QLatin1Char(',')) && !row.gradeName.contains(QLatin1Char(','))) {
            averages.insert(groupKey(row.binKey, row.gradeName),
                            {row.binName, row.gradeName, std::round(average),
                             QString::number(double(average), 'f', 0)});
        }
        first = end;
    }

    for (auto it = averages.cbegin(); it != averages.cend(); ++it) {
        const float sd = deviations.value(it.key(), 0.0f);
        if (sd == 0.0f) continue;
        const float mean = means.value(it.key(), 0.0f);
        const float a = it->value;
        QString type;
        QString title;
        QString lead;
        float distance = 0.0f;
        if (a < mean - 2.0f * sd) {
            type = QStringLiteral("lowavggrade");
            title = QStringLiteral("Very Low Average Grades");
            lead = QStringLiteral("Very low ");
        } else if (a < mean - sd) {
            type = QStringLiteral("lowavggrade");
            title = QStringLiteral("Low Average Grades");
            lead = QStringLiteral("Low ");
        } else if (a > mean + 2.0f * sd) {
            type = QStringLiteral("highavggrade");
            title = QStringLiteral("Very High Average Grades");
            lead = QStringLiteral("Very high ");
        } else if (a > mean + 1.5f * sd) {
            type = QStringLiteral("highavggrade");
            title = QStringLiteral("High Average Grades");
            lead = QStringLiteral("High ");
        } else {
            continue;
        }
        if (type == QLatin1String("lowavggrade")) {
            distance = (mean - sd) - a;
        } else {
            distance = a - (mean + 1.5f * sd);
        }
        const QString details = lead + it->binName + QStringLiteral(" average grades of ") +
                                it->text + QStringLiteral("% (") + it->gradeName +
                                QStringLiteral(") in their classes");
        alerts.push_back({type, title, details, wholePart(std::fabs(double(a) - double(mean))),
                          cache.CalculatePriority(sd, distance)});
    }
}

// Alerts on one class grade far from the student's other grades of the same period and column.
void generateClassGradeAugurons(AuguronCache& cache, const std::vector<GradeRow>& rows,
                                std::vector<GradeAlert>& alerts) {
    for (size_t first = 0; first < rows.size();) {
        size_t end = first + 1;
        while (end < rows.size() && sameGroup(rows[end], rows[first])) ++end;
        const size_t others = end - first - 1;
        // Each class grade is measured against the student's other grades of the same column.
        for (size_t r = first; others > 0 && r < end; ++r) {
            float sum = 0.0f;
            for (size_t i = first; i < end; ++i) {
                if (i != r) sum += rows[i].value;
            }
            const float m = sum / float(others);
            double total = 0.0;  // a whole number: each square's fraction is dropped
            for (size_t i = first; i < end; ++i) {
                if (i == r) continue;
                const float d = rows[i].value - m;
                total = std::trunc(total + double(d * d));
            }
            const float sd = float(std::sqrt(std::trunc(total / double(others))));
            const float f = rows[r].value;
            const float z = sd == 0.0f ? 0.0f : (f - m) / sd;
            const GradeRow& row = rows[r];
            if (f < m - 5.0f * sd - 5.0f) {
                alerts.push_back(
                    {QStringLiteral("lowclassgrade"), QStringLiteral("Low Grade in Class"),
                     QStringLiteral("Only ") + row.gradeValue + QStringLiteral(" in ") +
                         row.secName + QStringLiteral(" (") + row.binName + QStringLiteral(")"),
                     1, cache.CalculatePriority(4.0f, z)});
            } else if (f > m + 5.0f * sd + 5.0f) {
                alerts.push_back(
                    {QStringLiteral("highclassgrade"), QStringLiteral("High Grade in Class"),
                     QStringLiteral("Did well in ") + row.secName + QStringLiteral(" (") +
                         row.binName + QStringLiteral(") with a grade of ") + row.gradeValue,
                     1, cache.CalculatePriority(4.0f, z)});
            }
        }
        first = end;
    }
}

}  // namespace

void AuguronCache::CalculateStandardDeviationForGrades() {
    QSqlQuery* query = Run(QStringLiteral("CalculateStandardDeviationForGrades"),
                           QStringLiteral("SELECT DISTINCT s.grade_level FROM student_cache s, "
                                          "student_grades_cache sg WHERE sg.admin_key = "
                                          "s.admin_key ORDER BY s.grade_level"));
    if (!query) return;
    QStringList levels;
    while (query->next()) levels.append(query->value(0).toString());
    query->finish();
    for (const QString& level : levels) {
        const QMap<QString, float> means = GetGradeMeans(level);
        GradeMeans.insert(level, means);
        GradeStandardDeviations.insert(level, GetGradeStandardDeviations(level, means));
    }
}

namespace {

// Every cached grade of one grade level, grouped by period and column.
const char kLevelGradesSql[] =
    "SELECT bin_key, grade_name, grade_value FROM student_grades_cache sg, student_cache s WHERE "
    "sg.admin_key = s.admin_key AND s.grade_level=:grade_level ORDER BY bin_key, grade_name, "
    "grade_value";
const char kLevelStatisticsOperation[] = "CalculateStandardDeviationForGrade";

}  // namespace

QMap<QString, float> AuguronCache::GetGradeMeans(const QString& gradeLevel) {
    QMap<QString, float> means;
    QSqlQuery* query = Run(QString::fromLatin1(kLevelStatisticsOperation),
                           QString::fromLatin1(kLevelGradesSql), {gradeLevel});
    if (!query) return means;
    QString key;
    double sum = 0.0;  // a whole number: each grade's fraction is dropped as it is added
    int count = 0;
    auto close = [&] {
        if (count > 0) means.insert(key, float(std::trunc(sum / count)));
    };
    while (query->next()) {
        const QString rowKey = groupKey(query->value(0).toString(), query->value(1).toString());
        if (count > 0 && rowKey != key) {
            close();
            sum = 0.0;
            count = 0;
        }
        key = rowKey;
        sum = std::trunc(sum + double(gradeValue(query->value(2).toString())));
        ++count;
    }
    close();
    query->finish();
    return means;
}

QMap<QString, float> AuguronCache::GetGradeStandardDeviations(const QString& gradeLevel,
                                                              const QMap<QString, float>& means) {
    QMap<QString, float> deviations;
    QSqlQuery* query = Run(QString::fromLatin1(kLevelStatisticsOperation),
                           QString::fromLatin1(kLevelGradesSql), {gradeLevel});
    if (!query) return deviations;
    QString key;
    float sum = 0.0f;
    int count = 0;
    auto close = [&] {
        if (count > 0) deviations.insert(key, std::sqrt(sum / float(count)));
    };
    while (query->next()) {
        const QString rowKey = groupKey(query->value(0).toString(), query->value(1).toString());
        if (count > 0 && rowKey != key) {
            close();
            sum = 0.0f;
            count = 0;
        }
        key = rowKey;
        const float d = gradeValue(query->value(2).toString()) - means.value(key, 0.0f);
        sum += d * d;
        ++count;
    }
    close();
    query->finish();
    return deviations;
}
