// Auguron rows, the services the generators share, and the data-issue notice.
#include <QSqlError>

#include <cmath>

#include "auguron/auguroncache.h"

namespace {

// The values are handed over as a plain list, so the list in InsertAuguron has to follow the order
// of these placeholders. The date comes before the priority there, and the placeholder
// :created_date fills the column date_created.
const char kInsertAuguron[] =
    "insert into auguron(auguron_key, admin_key, type_key, title, details, data_before, "
    "data_after, date_created, priority, filter_value) values (:auguron_key, :admin_key, "
    ":type_key, :title, :details, :data_before, :data_after, :created_date, :priority, "
    ":filter_value)";
// Matches on title and type without looking at admin_key, so it removes the rows of that title for
// every student at once.
const char kDeleteByTitle[] = "DELETE FROM auguron WHERE title=:title AND type_key=:type_key";
// Students without a usable name: a last name the import gives a student until his name comes
// ("~" and the key), only the key, or no name at all.
const char kUnnamedStudents[] =
    "(last_name LIKE '~%' OR (first_name = '' AND (last_name = '' OR last_name = admin_key)))";
// isNewStudent and GetStudentName read this row by column position: 1 is first_name, 2 last_name,
// 3 goes_by_name and 4 updated. Reordering the columns means changing those indexes too.
const char kStudentRow[] =
    "SELECT admin_key, first_name, last_name, goes_by_name, updated, enter_date FROM "
    "student_cache WHERE admin_key=:admin_key";

}  // namespace

// Builds the key as day, type and running number joined by dashes, so type "system" with Sequence
// 7 ends in "-system-7". The day also goes out through date, which must not be null, so that the
// row's date_created agrees with its key. Each call uses up a number, even when no row is inserted
// afterwards.
QString AuguronCache::NextAuguronKey(const QString& type_key, QString* date) {
    *date = BuildDay();
    const QString key = *date + "-" + type_key + "-" + QString::number(Sequence);
    ++Sequence;
    return key;
}

bool AuguronCache::InsertAuguron(const QString& operation, const QString& key, const QString& date,
                                 const QString& admin_key, const QString& type_key,
                                 const QString& title, const QString& details,
                                 const QString& data_before, const QString& data_after,
                                 int priority, const QString& filter_value) {
    return Run(operation, kInsertAuguron,
               {key, admin_key, type_key, title, details, data_before, data_after, date, priority,
                filter_value}) != nullptr;
}

bool AuguronCache::CreateNewAuguron(const QString& admin_key, const QString& type_key,
                                    const QString& title, const QString& details,
                                    const QString& data_before, const QString& data_after,
                                    int priority, const QString& filter_value) {
    QString date;
    const QString key = NextAuguronKey(type_key, &date);
    return InsertAuguron("CreateNewAuguron", key, date, admin_key, type_key, title, details,
                         data_before, data_after, priority, filter_value);
}

// The check covers title and type only, so a row held by one student also blocks the same title
// for another. False means either that the title was already there or that a statement failed;
// callers can't tell the two apart.
bool AuguronCache::CreateNewAuguronIfNoOtherTitle(const QString& admin_key, const QString& type_key,
                                                  const QString& title, const QString& details,
                                                  const QString& data_before,
                                                  const QString& data_after, int priority,
                                                  const QString& filter_value) {
    QSqlQuery* existing =
        Run("CreateNewAuguronIfNoOtherTitle",
            "SELECT auguron_key FROM auguron WHERE title=:title AND type_key=:type_key",
            {title, type_key});
    if (!existing) return false;
    const bool found = existing->next();
    // Ends the read before CreateNewAuguron runs its own statement.
    existing->finish();
    if (found) return false;
    return CreateNewAuguron(admin_key, type_key, title, details, data_before, data_after, priority,
                            filter_value);
}

// Keeps one row per student and type: whatever titles the student has under this type are deleted
// before the new row goes in.
bool AuguronCache::CreateReplaceAllAuguron(const QString& admin_key, const QString& type_key,
                                           const QString& title, const QString& details,
                                           const QString& data_before, const QString& data_after,
                                           int priority, const QString& filter_value) {
    const QString operation = "CreateReplaceAllAuguron";
    QString date;
    const QString key = NextAuguronKey(type_key, &date);
    QString text = details;
    QSqlQuery* removed =
        Run(operation, "DELETE FROM auguron WHERE admin_key=:admin_key AND type_key=:type_key",
            {admin_key, type_key});
    // The suffix tells the reader that this notice took the place of an earlier one; a first
    // notice keeps its details unchanged.
    if (removed && removed->numRowsAffected() > 0) text += " (Updated)";
    return InsertAuguron(operation, key, date, admin_key, type_key, title, text, data_before,
                         data_after, priority, filter_value);
}

bool AuguronCache::CreateReplaceTitleAuguron(const QString& admin_key, const QString& type_key,
                                             const QString& title, const QString& details,
                                             const QString& data_before, const QString& data_after,
                                             int priority, const QString& filter_value) {
    const QString operation = "CreateReplaceTitleAuguron";
    QString date;
    const QString key = NextAuguronKey(type_key, &date);
    QSqlQuery* removed = Run(operation, kDeleteByTitle, {title, type_key});
    // Empty details turn the call into a plain removal: the old rows are already deleted and
    // nothing replaces them.
    if (details.isEmpty()) return true;
    QString text = details;
    if (removed && removed->numRowsAffected() > 0) text += " (Updated)";
    return InsertAuguron(operation, key, date, admin_key, type_key, title, text, data_before,
                         data_after, priority, filter_value);
}

// Succeeds when the statement runs, even if no row had that title.
bool AuguronCache::RemoveAuguronsByTitle(const QString& type_key, const QString& title) {
    return Run("CreateReplaceTitleAuguron", kDeleteByTitle, {title, type_key}) != nullptr;
}

// The return value says whether the query ran; the answer itself is in has, which is left
// untouched on failure.
bool AuguronCache::HasAuguronTitle(const QString& type_key, const QString& title, bool* has) {
    QSqlQuery* query =
        Run("HasAuguronTitle",
            "SELECT 1 FROM auguron WHERE title=:title AND type_key=:type_key LIMIT 1",
            {title, type_key});
    if (!query) return false;
    *has = query->next();
    query->finish();
    return true;
}

bool AuguronCache::RemoveInactiveStudentAugurons(const QStringList& admin_keys) {
    for (const QString& key : admin_keys) {
        // The school's own notices are kept under the empty key.
        if (key.isEmpty()) continue;
        QString error;
        if (!Execute("DELETE FROM auguron WHERE admin_key=:admin_key", {key}, &error)) {
            Report("RemoveInactiveStudentAugurons",
                   LogMessage("Remove Inactive Student: %1", logtext::Failure(error)),
                   "RemoveInactiveStudentAugurons: Remove Inactive Student: " + error);
            // Stops at the first failure, so the keys after it in the list are not processed.
            return false;
        }
    }
    return true;
}

void AuguronCache::ReportSummary() {
    const QString origin = "AuguronCache::ReportSummary";
    emit log(7, "**** Auguron Report Summary ****", origin);
    QString error;
    // The inner join leaves out rows whose type_key is not in augr_type, and types without any
    // rows get no line.
    QSqlQuery* counts = Execute(
        "SELECT t.name, count(*) FROM auguron a JOIN augr_type t ON a.type_key = t.type_key "
        "GROUP BY t.type_key ORDER BY t.type_key",
        {}, &error);
    if (!counts) {
        emit log(8, LogMessage("%1", logtext::Failure(error)), origin);
        NoteFailedStatement("ReportSummary", LogMessage("%1", logtext::Failure(error)));
        emit errorMsg(tr("Report Summary"), error);
        return;
    }
    while (counts->next()) {
        emit log(7,
                 LogMessage("  %1 : %2", logtext::Program(counts->value(0).toString()),
                            logtext::Program(counts->value(1).toString())),
                 origin);
    }
    counts->finish();
    emit log(7, "**** Auguron Report End ****", origin);
}

QString AuguronCache::CalculatePriority(float spread, float distance) {
    // Single precision at every step, as the grade statistics are kept.
    float quotient = distance * 4.0f;
    quotient = quotient / spread;
    quotient = quotient + 0.5f;
    const double wide = quotient;
    // A spread of zero yields infinity or NaN, and casting those or a value beyond the int range
    // is undefined, so they are answered before the cast.
    if (!std::isfinite(wide) || wide <= -2147483649.0 || wide >= 2147483648.0) return "5";
    static const char* const kByStep[] = {"5", "4", "3", "2", "1", "1"};
    const int step = static_cast<int>(wide);
    // Guards the table index. A value between -1 and 0 passes, since the cast truncates it to step
    // 0.
    if (step < 0 || step > 5) return "5";
    return kByStep[step];
}

// A student counts as new while updated is 2. An unknown key or a failed query also gives false.
bool AuguronCache::isNewStudent(const QString& admin_key) {
    QSqlQuery* student = Run("isNewStudent", kStudentRow, {admin_key});
    if (!student) return false;
    const bool isNew = student->next() && student->value(4).toInt() == 2;
    student->finish();
    return isNew;
}

QString AuguronCache::GetStudentName(const QString& admin_key) {
    QSqlQuery* student = Run("GetStudentName", kStudentRow, {admin_key});
    if (!student) return QString();
    if (!student->next()) return QString();
    const QString first = student->value(1).toString();
    const QString last = student->value(2).toString();
    const QString goesBy = student->value(3).toString();
    student->finish();
    // A goes-by name replaces the first name when it is set. Trimming removes the space left over
    // when either part is empty.
    const QString name = (!goesBy.isEmpty() && goesBy != first ? goesBy : first) + " " + last;
    return name.trimmed();
}

bool AuguronCache::GenerateDataIssueAugurons() {
    return GenerateDataIssueAuguron();
}

bool AuguronCache::GenerateDataIssueAuguron() {
    const QString operation = "GenerateDataIssueAugurons";
    QString error;
    QSqlQuery* unnamed = Execute(
        QString("SELECT admin_key FROM student_cache WHERE ") + kUnnamedStudents, {}, &error);
    if (!unnamed) {
        Report(operation, LogMessage("Student: %1", logtext::Failure(error)),
               operation + ": Student: " + error);
        return false;
    }
    // The keys are copied out before the query is finished, because they later decide which branch
    // runs and become the notice's data_after.
    QStringList keys;
    while (unnamed->next()) keys << unnamed->value(0).toString();
    unnamed->finish();

    if (!beginStep()) return false;
    bool ok = true;
    if (!keys.isEmpty()) {
        // The notice belongs to the empty admin key, so RemoveInactiveStudentAugurons leaves it in
        // place.
        ok = CreateReplaceTitleAuguron(QString(), "system", "Student Issues",
                                       "Some Students do not have names.  Please contact your IT "
                                       "department or Harbrell Support to help resolve this issue",
                                       QString(), keys.join(", "), 1, QString());
        if (ok &&
            !Execute(QString("UPDATE student_cache SET updated=:updated WHERE ") + kUnnamedStudents,
                     {1}, &error)) {
            Report(operation, LogMessage("Update Student: %1", logtext::Failure(error)),
                   operation + ": Update Student: " + error);
            ok = false;
        }
    }
    // Runs even when the notice or the update failed, so the step begun above is closed on both
    // paths.
    if (!endStep()) return false;
    // With no unnamed students left, a notice from an earlier run is out of date and is deleted.
    if (ok && keys.isEmpty()) return RemoveAuguronsByTitle("system", "Student Issues");
    return ok;
}
