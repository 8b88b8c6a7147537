// Augurons of new, changed and removed medical conditions, medical history records and notes.
// The three generators run one walk over their cache table, grouped by record (student and
// record key), driven by a table of their statements, values and texts.
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "auguron/auguroncache.h"
#include "auguron/changewalk.h"

namespace {

// The texts of one case of a record. Details are patterns in which
//   %k is the record key,
//   %a, %b are the old texts of the first and second value, %A, %B the new ones,
//   %o, %n are the old and new parts with ", " between their lines.
// A value's own line feeds are kept wherever the value is pasted whole.
struct CaseTexts {
    const char* title;
    const char* details;      // group closed by a following row
    const char* lastDetails;  // group closed after the final row
};

struct RecordWalk {
    const char* operation;
    const char* select;  // admin_key, record key, first value, second value, updated
    const char* deleteUnseen;
    const char* kind;
    // What the texts call a record whose key is empty, or null to paste the empty key.
    const char* emptyKeyName;
    // Before each value in the changed parts ("Severity Changed "); empty for the bare texts.
    const char* firstPartPrefix;
    const char* secondPartPrefix;
    CaseTexts added;
    CaseTexts changed;
    CaseTexts removed;
    // The kind of record (auguron::kMedicalAlerts and the others) a record key tells.
    const char* (*kindOf)(const QString& recordKey);
    const char* table;
};

// A medical alert column's condition has no condition type.
const char* ConditionKind(const QString& type) {
    return type.isEmpty() ? auguron::kMedicalAlerts : auguron::kMedicalConditions;
}

const char* HistoryKind(const QString&) {
    return auguron::kMedicalHistory;
}

const char* NoteKind(const QString& noteKey) {
    if (noteKey == QLatin1String(auguron::kColumnNoteKey)) return auguron::kNoteColumns;
    if (noteKey == QLatin1String(auguron::kLegalAlertNoteKey)) return auguron::kLegalAlerts;
    return auguron::kNotes;
}

// Rows that are not unchanged, of the students that have a removed or new row; rowid keeps the
// rows of one record in insertion order.
constexpr RecordWalk kMedicalConditionWalk = {
    "GenerateMedicalConditionAugurons",
    "SELECT admin_key, type, severity, note, updated FROM medical_condition_cache WHERE "
    "admin_key IN ( SELECT DISTINCT admin_key FROM medical_condition_cache WHERE updated=0 OR "
    "updated=2 ) AND updated <> 1 ORDER BY admin_key, type, rowid",
    "DELETE FROM medical_condition_cache WHERE updated=0",
    "medcondition",
    // The condition a medical alert column gives has no condition type.
    "Medical alert",
    "Severity Changed ",
    "Note Changed ",
    {"New Medical Condition", "New medical condition: %k", "New medical condition: %k"},
    {"Medical Condition Changed", "Medical condition record that was changed: %k",
     "Medical condition record changed: %k"},
    {"Medical Condition Removed", "No longer has a medical condition: %k",
     "No longer has a medical condition: %k"},
    ConditionKind,
    "medical_condition_cache",
};

constexpr RecordWalk kMedicalHistoryWalk = {
    "GenerateMedicalHistoryAugurons",
    "SELECT admin_key, hist_key, type, note, updated FROM medical_history_cache WHERE "
    "admin_key IN ( SELECT DISTINCT admin_key FROM medical_history_cache WHERE updated=0 OR "
    "updated=2 ) AND updated <> 1 ORDER BY admin_key, hist_key, rowid",
    "DELETE FROM medical_history_cache WHERE updated=0",
    "medhistory",
    nullptr,
    "",
    "",
    {"New Medical History", "New %A medical history record: %A, %B",
     "New medical history record: %A, %B"},
    {"Medical History Changed", "Changed %A medical history record: %n",
     "Medical history record changed"},
    {"Medical History Removed", "Removed %a medical history record: %b",
     "Medical history record removed: %a, %b"},
    HistoryKind,
    "medical_history_cache",
};

constexpr RecordWalk kNoteWalk = {
    "GenerateNoteAugurons",
    "SELECT admin_key, note_key, title, content, updated FROM note_cache WHERE admin_key IN ( "
    "SELECT DISTINCT admin_key FROM note_cache WHERE updated=0 OR updated=2 ) AND updated <> 1 "
    "ORDER BY admin_key, note_key, rowid",
    "DELETE FROM note_cache WHERE updated=0",
    "note",
    nullptr,
    "",
    "",
    {"New Note", "New note: %A, %B", "New note: %A, %B"},
    {"Note Changed", "Note changed from: %o to: %n", "Note changed from: %o to: %n"},
    {"Note Removed", "Note removed: %a, %b", "Note removed: %a, %b"},
    NoteKind,
    "note_cache",
};

// One record's rows: the texts of its two values in the removed rows (mark 0) and in the new or
// changed rows (marks 2 and 3).
struct RecordGroup {
    QString adminKey;
    QString recordKey;
    LineList oldFirst, oldSecond, newFirst, newSecond;
    bool changed = false;
    int lastMark = -1;
};

// Fills a details pattern in one pass, so that a value that happens to hold "%" is pasted as it is.
QString FillPattern(const char* pattern, const QString& key, const RecordGroup& group,
                    const LineList& oldParts, const LineList& newParts) {
    QString text;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%' || !p[1]) {
            text += QLatin1Char(*p);
            continue;
        }
        switch (*++p) {
            case 'k':
                text += key;
                break;
            case 'a':
                text += group.oldFirst.lines();
                break;
            case 'b':
                text += group.oldSecond.lines();
                break;
            case 'A':
                text += group.newFirst.lines();
                break;
            case 'B':
                text += group.newSecond.lines();
                break;
            case 'o':
                text += oldParts.commaSeparated();
                break;
            case 'n':
                text += newParts.commaSeparated();
                break;
            default:
                text += QLatin1Char('%');
                text += QLatin1Char(*p);
                break;
        }
    }
    return text;
}

// Walks the generator's rows, writes one Auguron a record and deletes the rows not seen.
bool WalkRecordChanges(AuguronCache& cache, const RecordWalk& walk) {
    const QString operation = QString::fromLatin1(walk.operation);
    QSqlQuery* query = cache.Run(operation, QLatin1String(walk.select));
    if (!query) return false;

    // False when the Auguron could not be written.
    const auto close = [&cache, &walk](const RecordGroup& group, bool last) {
        // The records of a kind first brought tonight were there before: none is news.
        if (cache.RecordHeldBack(walk.kindOf(group.recordKey), walk.table, group.adminKey,
                                 group.recordKey))
            return true;
        const CaseTexts* texts = &walk.removed;
        LineList oldParts;
        LineList newParts;
        if (group.lastMark == 2) {
            texts = &walk.added;
        } else if (group.changed) {
            texts = &walk.changed;
            const auto compare = [&](const LineList& oldText, const LineList& newText,
                                     const char* prefix) {
                if (oldText.lines() == newText.lines()) return;
                oldParts.add(QLatin1String(prefix) + oldText.lines());
                newParts.add(QLatin1String(prefix) + newText.lines());
            };
            compare(group.oldFirst, group.newFirst, walk.firstPartPrefix);
            compare(group.oldSecond, group.newSecond, walk.secondPartPrefix);
        }
        const QString key = group.recordKey.isEmpty() && walk.emptyKeyName != nullptr
                                ? QString::fromLatin1(walk.emptyKeyName)
                                : group.recordKey;
        return cache.CreateNewAuguron(
            group.adminKey, QString::fromLatin1(walk.kind), QString::fromLatin1(texts->title),
            FillPattern(last ? texts->lastDetails : texts->details, key, group, oldParts, newParts),
            oldParts.lines(), newParts.lines(), 1, QString());
    };

    NewStudentTest isNewStudent(cache);
    RecordGroup group;
    bool pending = false;
    while (query->next()) {
        const QString adminKey = query->value(0).toString();
        if (isNewStudent(adminKey)) continue;
        const QString recordKey = query->value(1).toString();
        if (pending && (adminKey != group.adminKey || recordKey != group.recordKey)) {
            if (!close(group, false)) return false;
            group = RecordGroup();
        }
        group.adminKey = adminKey;
        group.recordKey = recordKey;
        group.lastMark = query->value(4).toInt();
        pending = true;
        switch (group.lastMark) {
            case 0:
                group.oldFirst.add(query->value(2).toString());
                group.oldSecond.add(query->value(3).toString());
                break;
            case 3:
                group.changed = true;
                [[fallthrough]];
            case 2:
                group.newFirst.add(query->value(2).toString());
                group.newSecond.add(query->value(3).toString());
                break;
            default:
                break;
        }
    }
    if (pending && !close(group, true)) return false;
    return cache.Run(operation, QLatin1String(walk.deleteUnseen)) != nullptr;
}

}  // namespace

bool AuguronCache::GenerateMedicalConditionAugurons() {
    if (FirstBuildOf("medical_condition_cache")) return true;
    return WalkRecordChanges(*this, kMedicalConditionWalk);
}

bool AuguronCache::GenerateMedicalHistoryAugurons() {
    if (FirstBuildOf("medical_history_cache")) return true;
    return WalkRecordChanges(*this, kMedicalHistoryWalk);
}

bool AuguronCache::GenerateNoteAugurons() {
    if (FirstBuildOf("note_cache")) return true;
    return WalkRecordChanges(*this, kNoteWalk);
}
