// Grade Augurons: a student's average far from the grade level's, one class grade far from the
// student's others, and the "Grades Received" notice while new grades wait two weeks.
#include <QDate>
#include <QLocale>
#include <QSqlQuery>
#include <QVariant>
#include <climits>
#include <cmath>
#include <set>
#include <vector>

#include "auguron/auguroncache.h"
#include "auguron/gradevalue.h"

namespace {

const char kGradeTimerKey[] = "GRADE_TIMER";
const char kGradesReceivedTitle[] = "Grades Received";

struct GradeRow {
    QString secName;
    QString binKey;
    QString binName;
    QString gradeName;
    QString gradeValue;
    float value;
    // Not part of an evaluation yet: its period was never evaluated, or the grade came or
    // changed since.
    bool fresh;
};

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
void generateAverageGradeAugurons(AuguronCache& cache, const QString& adminKey,
                                  const GroupValues& means, const GroupValues& deviations,
                                  const std::vector<GradeRow>& rows);
void generateClassGradeAugurons(AuguronCache& cache, const QString& adminKey,
                                const std::vector<GradeRow>& rows);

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
    if (newGrades) {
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
        CreateNewAuguronIfNoOtherTitle(
            QString(), QStringLiteral("system"), noticeTitle,
            QStringLiteral("New grades were received, grade Augurons will be generated in two "
                           "weeks if no new grades are received"),
            QString(), QLocale::c().toString(timer, QStringLiteral("dddd MMMM dd, yyyy")), 1,
            QString());
        return true;
    }

    const QString timerText = GetSettingValue(timerKey);
    if (timerText.isEmpty() || timerText == QLatin1String("''") ||
        timerText.toInt() > todayText.toInt()) {
        return true;
    }

    CreateReplaceTitleAuguron(QString(), QStringLiteral("system"), noticeTitle, QString(),
                              QString(), QString(), 1, QString());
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

    // Every grade of the student; a period evaluated already is evaluated again only for the
    // grades that came or changed since (their created_date is on or after its processed_date),
    // so that a grade column added late is not lost and nothing evaluated is said twice.
    const QString gradesSql = QStringLiteral(
        "SELECT g.admin_key, g.sec_key, g.sec_name, g.bin_key, gp.bin_name, g.grade_name, "
        "g.grade_value, g.updated, g.created_date, gp.processed_date FROM student_grades_cache g, "
        "grading_period_cache gp WHERE g.bin_key = gp.bin_key AND g.admin_key=:admin_key ORDER BY "
        "g.bin_key, g.grade_name, g.rowid");
    std::set<QString> evaluatedPeriods;
    std::vector<GradeRow> rows;
    for (const Student& student : students) {
        query = Run(op, gradesSql, {student.adminKey});
        if (!query) return false;
        rows.clear();
        while (query->next()) {
            GradeRow row;
            row.secName = query->value(2).toString();
            row.binKey = query->value(3).toString();
            row.binName = query->value(4).toString();
            row.gradeName = query->value(5).toString();
            row.gradeValue = query->value(6).toString();
            row.value = gradeValue(row.gradeValue);
            const QString processed = query->value(9).toString();
            row.fresh = processed.isEmpty() || query->value(8).toString() >= processed;
            rows.push_back(row);
        }
        query->finish();
        // Only the groups (period and column) that hold a fresh grade are evaluated.
        std::vector<GradeRow> due;
        for (size_t first = 0; first < rows.size();) {
            size_t end = first + 1;
            while (end < rows.size() && sameGroup(rows[end], rows[first])) ++end;
            bool fresh = false;
            for (size_t i = first; i < end; ++i) fresh = fresh || rows[i].fresh;
            if (fresh) {
                due.insert(due.end(), rows.begin() + first, rows.begin() + end);
                evaluatedPeriods.insert(rows[first].binKey);
            }
            first = end;
        }
        rows.swap(due);
        generateAverageGradeAugurons(*this, student.adminKey, GradeMeans.value(student.gradeLevel),
                                     GradeStandardDeviations.value(student.gradeLevel), rows);
        generateClassGradeAugurons(*this, student.adminKey, rows);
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
               {QString(), timerKey}) != nullptr;
}

namespace {

// Alerts on the student's average of each period and column against the grade level's.
void generateAverageGradeAugurons(AuguronCache& cache, const QString& adminKey,
                                  const GroupValues& means, const GroupValues& deviations,
                                  const std::vector<GradeRow>& rows) {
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
        cache.CreateNewAuguron(adminKey, type, title, details, QString(), QString(),
                               wholePart(std::fabs(double(a) - double(mean))),
                               cache.CalculatePriority(sd, distance));
    }
}

// Alerts on one class grade far from the student's other grades of the same period and column.
void generateClassGradeAugurons(AuguronCache& cache, const QString& adminKey,
                                const std::vector<GradeRow>& rows) {
    for (size_t first = 0; first < rows.size();) {
        size_t end = first + 1;
        while (end < rows.size() && sameGroup(rows[end], rows[first])) ++end;
        const size_t others = end - first - 1;
        // Each class grade is measured against the student's other grades of the same column;
        // one evaluated already is not measured again.
        for (size_t r = first; others > 0 && r < end; ++r) {
            if (!rows[r].fresh) continue;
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
                cache.CreateNewAuguron(
                    adminKey, QStringLiteral("lowclassgrade"), QStringLiteral("Low Grade in Class"),
                    QStringLiteral("Only ") + row.gradeValue + QStringLiteral(" in ") +
                        row.secName + QStringLiteral(" (") + row.binName + QStringLiteral(")"),
                    QString(), QString(), 1, cache.CalculatePriority(4.0f, z));
            } else if (f > m + 5.0f * sd + 5.0f) {
                cache.CreateNewAuguron(adminKey, QStringLiteral("highclassgrade"),
                                       QStringLiteral("High Grade in Class"),
                                       QStringLiteral("Did well in ") + row.secName +
                                           QStringLiteral(" (") + row.binName +
                                           QStringLiteral(") with a grade of ") + row.gradeValue,
                                       QString(), QString(), 1, cache.CalculatePriority(4.0f, z));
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
