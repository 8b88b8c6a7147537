#include "auguron/sqlliteimporter.h"

#include "auguron/auguroncache.h"
#include "auguron/databasefiles.h"
#include "auguron/datedextracts.h"
#include "auguron/extracttables.h"
#include "auguron/retiredupdates.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/xpseudonyms.h"
#include "platform/codepage.h"

namespace {

const char kConnection[] = "qt_sql_default_connection";

// The random values come from SQLite's random(), one per row; the program seeds nothing.
const char* const kValueStatements[] = {
    "UPDATE address_cache SET address1=abs(random()%10000)||' Morwick St.' WHERE address1 != ''",
    "UPDATE address_cache SET address2='Apt. '||abs(random()%1000) WHERE address2 <> ''",
    "UPDATE locker_cache SET locker_num=abs(random()%2)||abs(random()%10)||abs(random()%10)",
    // substr counts from 1: the offsets are 1 to 26, every letter with the same chance.
    "UPDATE license_plate_cache SET "
    "license_plate=substr('ABCDEFGHIJKLMNOPQRSTUVWXYZ', abs(random()%26)+1,1)"
    "||substr('ABCDEFGHIJKLMNOPQRSTUVWXYZ', abs(random()%26)+1,1)"
    "||substr('ABCDEFGHIJKLMNOPQRSTUVWXYZ', abs(random()%26)+1,1)"
    "||'-'||abs(random()%10)||abs(random()%10)||abs(random()%10)||abs(random()%10)",
    // A section key made of parts ("name--teacher" of a homeroom) carries the homeroom's name:
    // each becomes a numbered key, the same in every table.
    "CREATE TEMP TABLE compound_section AS SELECT sec_key AS old FROM student_schedule_cache "
    "WHERE instr(sec_key, '--') > 0 UNION SELECT sec_key FROM student_grades_cache "
    "WHERE instr(sec_key, '--') > 0",
    "UPDATE student_schedule_cache SET sec_key='Section--'||(SELECT rowid FROM compound_section "
    "WHERE old=sec_key) WHERE instr(sec_key, '--') > 0",
    "UPDATE student_grades_cache SET sec_key='Section--'||(SELECT rowid FROM compound_section "
    "WHERE old=sec_key) WHERE instr(sec_key, '--') > 0",
    "DROP TABLE compound_section",
};

// The kinds whose before and after values are the person's own data.
const char* const kBeforeAfterKinds[] = {"address",    "locker",    "vehicle",      "custody",
                                         "contact",    "note",      "medcondition", "medhistory",
                                         "negconduct", "posconduct"};

const char kTitleTemplate[] =
    "UPDATE auguron SET details=:details WHERE type_key=:type_key AND title=:title";
const char kKindTemplate[] = "UPDATE auguron SET details=:details WHERE type_key=:type_key ";

// One rewrite of the details: a statement (with its fixed sentence bound as :details when it
// has one), or the template of a kind (with a title when there is one) and its fixed sentence.
// The phrase statements change only the rows that hold their phrase, so that other details are
// neither cut nor given a second "Student ".
struct DetailRewrite {
    const char* statement;
    const char* typeKey;
    const char* title;
    const char* details;
};

const DetailRewrite kDetailRewrites[] = {
    {"UPDATE auguron SET details=:details WHERE type_key='custody' AND "
     "title='Contact has Changed Custody Status'",
     nullptr, nullptr, "Student changed custody status"},
    {"UPDATE auguron SET details=:details WHERE type_key='custody' AND "
     "title='Contact has Changed Status'",
     nullptr, nullptr, "Student changed multiple custody flags"},
    {"UPDATE auguron SET details=:details WHERE type_key='custody' AND "
     "title='Contact has Changed Pickup Status'",
     nullptr, nullptr, "Student changed pickup status"},
    {"UPDATE auguron SET details=:details WHERE type_key='custody' AND "
     "title='Contact has Changed Lives With Status'",
     nullptr, nullptr, "Student lives with status"},
    {"UPDATE auguron SET details=admin_key||' is a new student in your school.' WHERE "
     "type_key='student' ",
     nullptr, nullptr, nullptr},
    {nullptr, "note", "New Note", "Student has a new note."},
    {nullptr, "note", "Note Changed", "Student has a note that changed."},
    {nullptr, "note", "Note Removed", "Student had a note that was removed."},
    {nullptr, "medcondition", "New Medical Condition", "Student has a new medical condition."},
    {nullptr, "medcondition", "Medical Condition Changed",
     "Student has a medical condition record that was changed."},
    {nullptr, "medcondition", "Medical Condition Removed",
     "Student no longer has a medical condition."},
    {nullptr, "tenpercentatt", nullptr,
     "Student missed 10% of classes in the first 30 days of school."},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has a chronic' )) "
     "WHERE type_key='attinfraction' AND instr(details, 'has a chronic' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details=substr(details, instr(details, 'has missed' )) WHERE "
     "type_key='attinfraction' AND instr(details, 'has missed' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details=:details WHERE type_key='locker' ", nullptr, nullptr,
     "Student has a new locker."},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has dropped' )) "
     "WHERE type_key='class' AND instr(details, 'has dropped' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'was involved' )) "
     "WHERE type_key='negconduct' AND instr(details, 'was involved' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has had a' )) "
     "WHERE type_key='negconduct' AND instr(details, 'has had a' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has a new' )) "
     "WHERE type_key='posconduct' AND instr(details, 'has a new' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has had' )) WHERE "
     "type_key='greatatt' AND instr(details, 'has had' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has not' )) WHERE "
     "type_key='greatatt' AND instr(details, 'has not' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has very' )) WHERE "
     "type_key LIKE '%avggrade' AND instr(details, 'has very' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has low' )) WHERE "
     "type_key LIKE '%avggrade' AND instr(details, 'has low' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has high' )) WHERE "
     "type_key LIKE '%avggrade' AND instr(details, 'has high' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'did well' )) WHERE "
     "type_key='highclassgrade' AND instr(details, 'did well' ) > 0",
     nullptr, nullptr, nullptr},
    {"UPDATE auguron SET details='Student '||substr(details, instr(details, 'has only' )) WHERE "
     "type_key='lowclassgrade' AND instr(details, 'has only' ) > 0",
     nullptr, nullptr, nullptr},
    {nullptr, "medhistory", "New Medical History", "Student has a new Medical History record."},
    {nullptr, "medhistory", "Medical History Changed",
     "Student has a Medical History record that changed."},
    {nullptr, "medhistory", "Medical History Removed", "Student removed a Medical History record."},
    {"UPDATE auguron SET details=:details WHERE type_key='vehicle' AND "
     "details LIKE '%new vehicle%'",
     nullptr, nullptr, "Student has a new vehicle."},
    {"UPDATE auguron SET details=:details WHERE type_key='vehicle' AND "
     "details LIKE '%removed a vehicle%'",
     nullptr, nullptr, "Student has removed a vehicle."},
    {"UPDATE auguron SET details=:details WHERE type_key='vehicle' AND "
     "details LIKE '%new parking%'",
     nullptr, nullptr, "Student has a parking spot."},
    // Both wordings of a removed spot: "... removed a parking spot" and "Removed parking spot: ".
    {"UPDATE auguron SET details=:details WHERE type_key='vehicle' "
     "AND details LIKE '%removed%parking%'",
     nullptr, nullptr, "Student has removed a parking spot."},
    {"UPDATE auguron SET details=:details WHERE type_key='address' ", nullptr, nullptr,
     "Student has a new address"},
    {nullptr, "contact", "New Contact", "Student has a new contact"},
    {nullptr, "contact", "Contact Changed", "Student contact changed."},
    {nullptr, "contact", "Contact was Removed", "Student contact was removed."},
    {"UPDATE auguron SET details=:details WHERE type_key='contact' "
     "AND title='Contact has Changed Emergency Status' AND details LIKE '%is now%'",
     nullptr, nullptr, "Student has a new emergency contact."},
    {"UPDATE auguron SET details=:details WHERE "
     "type_key='contact' AND title='Contact has Changed Emergency Status' AND details LIKE '%is "
     "no longer%'",
     nullptr, nullptr, "Student had an emergency contact removed."},
};

// The rest of the emergency-status rows: those the two statements above did not rewrite.
const char kEmergencyRestDetails[] = "Student emergency contact changed.";
const char kEmergencyRest[] =
    "UPDATE auguron SET details=:details WHERE type_key=:type_key AND title=:title AND details "
    "NOT IN (:now, :removed)";

// Cached personal values that the copy does not need: each non-empty one becomes a fixed word.
// The mark of a student without a usable name ("~" and the student's own key) stays, so that the
// data-issue notice still finds its students; any other name, one beginning with "~" too, goes.
struct ColumnRewrite {
    const char* table;
    const char* column;
    const char* word;
    bool keepNoNameMark;
};

const ColumnRewrite kColumnRewrites[] = {
    {"student_cache", "first_name", "First", true},
    {"student_cache", "last_name", "Last", true},
    {"student_cache", "goes_by_name", "GoesBy", false},
    {"student_contact_cache", "name", "Contact", false},
    {"note_cache", "title", "Title", false},
    {"note_cache", "content", "Content", false},
    {"medical_condition_cache", "type", "Condition", false},
    {"medical_condition_cache", "note", "Note", false},
    {"medical_history_cache", "type", "History", false},
    {"medical_history_cache", "note", "Note", false},
    {"parking_spot_cache", "parking_spot", "Spot", false},
    // The school's own names: a homeroom's section is named after its teacher or room, and
    // none of them is needed to read the copy.
    {"student_schedule_cache", "name", "Section", false},
    {"student_grades_cache", "sec_name", "Section", false},
    {"student_grades_cache", "grade_name", "Grade", false},
    {"grading_period_cache", "bin_name", "Bin", false},
    {"timeframe_cache", "name", "TimeFrame", false},
    {"calendar_date_cache", "name", "Calendar", false},
    {"tumble_cache", "name", "Tumble", false},
    {"conduct_incident_cache", "name", "Incident", false},
};

// The keys of records about people, in every table of the copy: each goes out under the run's
// pseudonym of it, the one the package and the log copies give it. Calendars, bins, tumbles and
// time frames name nobody and keep their keys.
struct KeyColumn {
    const char* table;
    const char* column;
};

const KeyColumn kKeyColumns[] = {
    {"auguron", "admin_key"},
    {"locker_cache", "admin_key"},
    {"student_cache", "admin_key"},
    {"address_cache", "admin_key"},
    {"license_plate_cache", "admin_key"},
    {"parking_spot_cache", "admin_key"},
    {"medical_condition_cache", "admin_key"},
    {"medical_history_cache", "admin_key"},
    {"medical_history_cache", "hist_key"},
    {"note_cache", "admin_key"},
    {"note_cache", "note_key"},
    {"conduct_incident_cache", "admin_key"},
    {"conduct_incident_cache", "incident_key"},
    {"student_schedule_cache", "admin_key"},
    {"student_schedule_cache", "sec_key"},
    {"student_contact_cache", "admin_key"},
    {"student_contact_cache", "con_key"},
    {"student_grades_cache", "admin_key"},
    {"student_grades_cache", "sec_key"},
    {"daily_attendance_cache", "admin_key"},
    {"period_attendance_cache", "admin_key"},
};

// The keys the import gives notes of its own making (a one-column note, a legal alert) are the
// program's, name nobody, and are made again alike by the replay.
const char* const kProgramKeys[] = {"EGLETQBEDJ_MEZMZATC_DMLA_UNL",
                                    "KESTRAVANE_LEGAL_ALERT_ADMINKEY"};

bool IsProgramKey(const QString& key) {
    for (const char* own : kProgramKeys)
        if (key == QLatin1String(own)) return true;
    return false;
}

// The text columns of the Augurons in which the generators put the school's names and keys, in
// wordings of their own. A title is always the program's own wording, and never searched.
const char* const kAuguronTextColumns[] = {"details", "data_before", "data_after", "filter_value"};

// Where the school's values stand in an Auguron's text, as the generators word it (after the
// rewrites of the details above): %v a place of the school's values, %p one of text of the
// program's own making (a count, a unit, a date, a role); every other character is the
// program's wording, in which no value is looked for. A text that matches none of its kind's
// patterns for its column is searched whole: a word of the program's may then be taken for a
// value, but no value stays in clear.
struct TextPattern {
    const char* typeKey;
    const char* title;  // null: any title of the kind
    const char* column;
    const char* pattern;
};

// clang-format off
const TextPattern kTextPatterns[] = {
    {"student", nullptr, "details", "%v is a new student in your school."},
    {"attinfraction", nullptr, "details", "%p"},
    {"greatatt", nullptr, "details", "%p"},
    {"tenpercentatt", nullptr, "details", "%p"},
    {"class", nullptr, "details", "Dropped: %v"},
    {"lowclassgrade", nullptr, "details", "Only %v in %v (%v)"},
    {"highclassgrade", nullptr, "details", "Did well in %v (%v) with a grade of %v"},
    {"lowavggrade", nullptr, "details", "Very low %v average grades of %p% (%v) in their classes"},
    {"lowavggrade", nullptr, "details", "Low %v average grades of %p% (%v) in their classes"},
    {"highavggrade", nullptr, "details", "Very high %v average grades of %p% (%v) in their classes"},
    {"highavggrade", nullptr, "details", "High %v average grades of %p% (%v) in their classes"},
    {"negconduct", nullptr, "details", "Added conduct incident: %p"},
    {"negconduct", nullptr, "details", "Involved in a conduct incident as a %p"},
    {"negconduct", nullptr, "details", "Changed conduct incident: %p"},
    {"negconduct", nullptr, "details", "Removed conduct incident: %p"},
    {"negconduct", nullptr, "details", "Conduct record changed"},
    {"negconduct", nullptr, "details", "Conduct record removed"},
    {"posconduct", nullptr, "details", "Added conduct incident: %p"},
    {"posconduct", nullptr, "details", "%p good conduct record! (%v)"},
    {"posconduct", nullptr, "details", "Changed conduct incident: %p"},
    {"posconduct", nullptr, "details", "Removed conduct incident: %p"},
    {"posconduct", nullptr, "details", "Conduct record changed"},
    {"posconduct", nullptr, "details", "Conduct record removed"},
    {"system", nullptr, "details", "%p"},
    {"system", "Grades Received", "data_after", "%p"},
    {"system", "Student Issues", "data_after", "%v"},
};
// clang-format on

// A text the rewrites above write whole: a sentence of the details, or the word a before or
// after value becomes.
bool IsRewrittenText(const QString& column, const QString& text) {
    if (column == QLatin1String("data_before")) return text == QLatin1String("Before");
    if (column == QLatin1String("data_after")) return text == QLatin1String("After");
    if (column != QLatin1String("details")) return false;
    if (text == QLatin1String(kEmergencyRestDetails)) return true;
    for (const DetailRewrite& rewrite : kDetailRewrites)
        if (rewrite.details != nullptr && text == QLatin1String(rewrite.details)) return true;
    return false;
}

// A pattern as an expression: its wording literal, each place a group; and which groups are
// places of the program's own text.
struct CompiledPattern {
    const TextPattern* pattern;
    QRegularExpression expression;
    std::vector<bool> programPlace;
};

const std::vector<CompiledPattern>& CompiledPatterns() {
    static const std::vector<CompiledPattern> compiled = [] {
        std::vector<CompiledPattern> all;
        for (const TextPattern& p : kTextPatterns) {
            QString expression = QStringLiteral("^");
            std::vector<bool> programPlace;
            const QString pattern = QString::fromLatin1(p.pattern);
            for (int i = 0; i < pattern.size(); ++i) {
                if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() &&
                    (pattern[i + 1] == QLatin1Char('v') || pattern[i + 1] == QLatin1Char('p'))) {
                    expression += QStringLiteral("(.*)");
                    programPlace.push_back(pattern[i + 1] == QLatin1Char('p'));
                    ++i;
                } else {
                    expression += QRegularExpression::escape(QString(pattern[i]));
                }
            }
            expression += QLatin1Char('$');
            all.push_back(
                {&p, QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption),
                 programPlace});
        }
        return all;
    }();
    return compiled;
}

// The characters of text that are the program's own, by the pattern it matches; all false when
// it matches none.
std::vector<bool> ProgramCharacters(const QString& typeKey, const QString& title,
                                    const QString& column, const QString& text) {
    std::vector<bool> own(static_cast<std::size_t>(text.size()), false);
    if (IsRewrittenText(column, text)) {
        own.assign(own.size(), true);
        return own;
    }
    for (const CompiledPattern& compiled : CompiledPatterns()) {
        const TextPattern& p = *compiled.pattern;
        if (typeKey != QLatin1String(p.typeKey) || column != QLatin1String(p.column)) continue;
        if (p.title != nullptr && title != QLatin1String(p.title)) continue;
        const QRegularExpressionMatch match = compiled.expression.match(text);
        if (!match.hasMatch()) continue;
        own.assign(own.size(), true);
        for (int g = 1; g <= match.lastCapturedIndex(); ++g) {
            if (compiled.programPlace[static_cast<std::size_t>(g - 1)]) continue;
            for (int i = match.capturedStart(g); i < match.capturedEnd(g); ++i)
                own[static_cast<std::size_t>(i)] = false;
        }
        return own;
    }
    return own;
}

// The school's names in the copy's rows, which the Augurons' texts may embed; each is replaced
// there by the word its own column gets.
struct NameColumn {
    const char* table;
    const char* column;
    const char* word;
};

const NameColumn kNameColumns[] = {
    {"student_cache", "first_name", "First"},
    {"student_cache", "last_name", "Last"},
    {"student_cache", "goes_by_name", "GoesBy"},
    {"student_contact_cache", "name", "Contact"},
    {"note_cache", "title", "Title"},
    {"medical_condition_cache", "type", "Condition"},
    {"medical_history_cache", "type", "History"},
    {"parking_spot_cache", "parking_spot", "Spot"},
    {"locker_cache", "locker_num", "Locker"},
    {"license_plate_cache", "license_plate", "Plate"},
    {"student_schedule_cache", "name", "Section"},
    {"student_grades_cache", "sec_name", "Section"},
    {"student_grades_cache", "grade_name", "Grade"},
    {"grading_period_cache", "bin_name", "Bin"},
    {"timeframe_cache", "name", "TimeFrame"},
    {"calendar_date_cache", "name", "Calendar"},
    {"tumble_cache", "name", "Tumble"},
    {"conduct_incident_cache", "name", "Incident"},
};

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber();
}

// A value short enough to be a count, or a single letter, names nobody and would be found inside
// the wording of every text: it is left.
bool WorthReplacing(const QString& value) {
    if (value.size() < 2) return false;
    bool digits = true;
    for (const QChar c : value) digits = digits && c.isDigit();
    return !digits || value.size() >= 4;
}

// Replaces, in texts, every whole-word occurrence of the values it was given. The values are found
// by their first two characters and their lengths, each a look-up in a hash: a text is read once,
// whatever the number of values.
class ValueReplacer {
public:
    void add(const QString& value, const QString& replacement) {
        if (!WorthReplacing(value)) return;
        if (!values_.insert({value, replacement}).second) return;
        std::vector<int>& lengths = lengths_[value.left(2)];
        if (std::find(lengths.begin(), lengths.end(), value.size()) == lengths.end()) {
            lengths.push_back(value.size());
            // The longest first, so that a name is not cut by a shorter one it holds.
            std::sort(lengths.rbegin(), lengths.rend());
        }
    }
    // own: the characters of the program's wording; a value found wholly among them is a word
    // of the program's and stays.
    QString apply(const QString& text, const std::vector<bool>& own) const {
        QString out = QStringLiteral("");
        int i = 0;
        const int n = text.size();
        const auto programs = [&own](int from, int to) {
            for (int k = from; k < to; ++k)
                if (!own[static_cast<std::size_t>(k)]) return false;
            return true;
        };
        while (i < n) {
            const QString* replacement = nullptr;
            int length = 0;
            if (i + 1 < n && (i == 0 || !IsWordChar(text[i - 1]))) {
                const auto lengths = lengths_.find(text.mid(i, 2));
                if (lengths != lengths_.end()) {
                    for (const int candidate : lengths->second) {
                        const int end = i + candidate;
                        if (end > n) continue;
                        const auto hit = values_.find(text.mid(i, candidate));
                        if (hit == values_.end()) continue;
                        if (end < n && IsWordChar(text[end]) && IsWordChar(hit->first.back()))
                            continue;
                        if (programs(i, end)) continue;
                        replacement = &hit->second;
                        length = candidate;
                        break;
                    }
                }
            }
            if (replacement != nullptr) {
                out += *replacement;
                i += length;
            } else {
                out += text[i];
                ++i;
            }
        }
        return out;
    }

private:
    std::unordered_map<QString, QString> values_;
    std::unordered_map<QString, std::vector<int>> lengths_;
};

QString PseudonymOfKey(const QString& key) {
    const QByteArray narrow = platform::QtToNarrow(key);
    const XString pseudonym = XPseudonyms::Run().Key(XString(narrow.constData()));
    return platform::NarrowToQt(pseudonym.CStr(), pseudonym.Length());
}

}  // namespace

SQLliteImporter::SQLliteImporter() : QObject(nullptr) {}

SQLliteImporter::~SQLliteImporter() {
    if (!added_) return;
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(kConnection));
}

bool SQLliteImporter::init(const QString& path) {
    const QString origin = "SQLliteImporter::init";
    path_ = path;
    // A connection left from the build goes first, so that Qt does not warn about a duplicate.
    if (QSqlDatabase::contains(QLatin1String(kConnection))) {
        QSqlDatabase::removeDatabase(QLatin1String(kConnection));
    }
    db_ = QSqlDatabase::addDatabase("QSQLITE");
    added_ = true;
    emit log(
        8,
        LogMessage("Checking for driver in:: %1", logtext::Files(QCoreApplication::libraryPaths())),
        origin);
    QString error;
    if (auguron::OpenDatabase(db_, path, &error)) return true;
    emit log(8, LogMessage("Could not open database. %1", logtext::Failure(error)), origin);
    emit log(8,
             LogMessage("Drivers are : %1", logtext::Program(QSqlDatabase::drivers().join(", "))),
             origin);
    emit log(8,
             LogMessage("The import database could not be opened.  Please check your permissions "
                        "for %1.  Please contact Harbrell Support for additional assistance.",
                        logtext::File(path)),
             origin);
    return false;
}

bool SQLliteImporter::run(const QString& statement, const QVariantMap& values,
                          const QString& joiner, const char* method) {
    QString error;
    {
        QSqlQuery query(db_);
        bool ok = query.prepare(statement);
        if (ok) {
            for (auto value = values.cbegin(); value != values.cend(); ++value) {
                if (statement.contains(value.key())) query.bindValue(value.key(), value.value());
            }
            ok = query.exec();
        }
        if (ok) return true;
        error = query.lastError().text();
    }
    emit log(8,
             LogMessage("Problem randomizing table: %1%2%3", logtext::Failure(error),
                        logtext::Program(joiner), logtext::Program(statement)),
             QString("SQLliteImporter::") + method);
    return false;
}

bool SQLliteImporter::scrambleAuguronsTable(const QString& statement, const QVariantMap& values) {
    return run(statement, values, " in: ", "scrambleAuguronsTable");
}

bool SQLliteImporter::scrambleVariableAuguronsTable(const QString& statementTemplate,
                                                    const QString& typeKey, const QString& title,
                                                    const QString& details) {
    const QVariantMap values{{":type_key", typeKey}, {":title", title}, {":details", details}};
    return run(statementTemplate, values, " for: ", "scrambleVariableAuguronsTable");
}

bool SQLliteImporter::scrambleBeforeAfterData(const QStringList& typeKeys) {
    for (const QString& typeKey : typeKeys) {
        const QVariantMap values{{":type_key", typeKey}};
        if (!scrambleAuguronsTable("UPDATE auguron SET data_before='Before' WHERE data_before != "
                                   "'' AND type_key=:type_key",
                                   values) ||
            !scrambleAuguronsTable("UPDATE auguron SET data_after='After' WHERE data_after != '' "
                                   "AND type_key=:type_key",
                                   values)) {
            return false;
        }
    }
    return true;
}

bool SQLliteImporter::scrambleAll() {
    // Overwritten values must not stay readable in freed or unused page space.
    if (!scrambleAuguronsTable("PRAGMA secure_delete = ON")) return false;
    for (const char* statement : kValueStatements) {
        if (!scrambleAuguronsTable(statement)) return false;
    }
    QStringList kinds;
    for (const char* kind : kBeforeAfterKinds) kinds << kind;
    if (!scrambleBeforeAfterData(kinds)) return false;
    for (const DetailRewrite& rewrite : kDetailRewrites) {
        bool ok = false;
        if (rewrite.statement) {
            ok = scrambleAuguronsTable(rewrite.statement,
                                       rewrite.details != nullptr
                                           ? QVariantMap{{":details", rewrite.details}}
                                           : QVariantMap());
        } else {
            ok = scrambleVariableAuguronsTable(rewrite.title ? kTitleTemplate : kKindTemplate,
                                               rewrite.typeKey, rewrite.title, rewrite.details);
        }
        if (!ok) return false;
    }
    if (!scrambleAuguronsTable(kEmergencyRest,
                               {{":details", kEmergencyRestDetails},
                                {":type_key", "contact"},
                                {":title", "Contact has Changed Emergency Status"},
                                {":now", "Student has a new emergency contact."},
                                {":removed", "Student had an emergency contact removed."}})) {
        return false;
    }
    if (!replaceEmbeddedValues()) return false;
    for (const ColumnRewrite& rewrite : kColumnRewrites) {
        const QString column = rewrite.column;
        QString statement = QString("UPDATE ") + rewrite.table + " SET " + column +
                            "=:word WHERE " + column + " != ''";
        if (rewrite.keepNoNameMark) statement += " AND " + column + " != '~'||admin_key";
        if (!scrambleAuguronsTable(statement, {{":word", rewrite.word}})) return false;
    }
    if (!pseudonymiseKeys()) return false;
    if (!pseudonymiseRetiredUpdates()) return false;
    // The dated extracts' hashes of file names and bytes are keyed by the school's salt: without
    // it, a guessed name cannot be confirmed from the copy.
    if (!scrambleAuguronsTable("DELETE FROM settings WHERE key = :key",
                               {{":key", QLatin1String(auguron::kDatedExtractSaltKey)}}))
        return false;
    // The texts of the tables the last night read hold the school's values as sent; the copy's
    // replay reads the package's extracts, which carry them scrambled.
    if (!scrambleAuguronsTable("DELETE FROM settings WHERE substr(key, 1, :length) = :prefix",
                               {{":length", QLatin1String(auguron::kTableTextPrefix).size()},
                                {":prefix", QLatin1String(auguron::kTableTextPrefix)}}))
        return false;
    // Every statement above has finished, which VACUUM requires.
    return scrambleAuguronsTable("VACUUM");
}

bool SQLliteImporter::replaceEmbeddedValues() {
    ValueReplacer replacer;
    QString error;
    {
        QSqlQuery query(db_);
        for (const KeyColumn& key : kKeyColumns) {
            if (!query.exec(QString("SELECT DISTINCT ") + key.column + " FROM " + key.table)) {
                error = query.lastError().text();
                break;
            }
            while (query.next()) {
                const QString value = query.value(0).toString();
                if (!value.trimmed().isEmpty() && !IsProgramKey(value))
                    replacer.add(value, PseudonymOfKey(value));
            }
        }
        for (const NameColumn& name : kNameColumns) {
            if (!error.isEmpty()) break;
            if (!query.exec(QString("SELECT DISTINCT ") + name.column + " FROM " + name.table)) {
                error = query.lastError().text();
                break;
            }
            while (query.next()) {
                const QString value = query.value(0).toString();
                if (!value.trimmed().isEmpty()) replacer.add(value, QLatin1String(name.word));
            }
        }
    }
    if (!error.isEmpty()) {
        emit log(8, LogMessage("Problem randomizing table: %1", logtext::Failure(error)),
                 "SQLliteImporter::scrambleAuguronsTable");
        return false;
    }
    // Each Auguron's texts read once, and written back only where they changed.
    std::vector<std::pair<qlonglong, QVariantList>> changed;
    {
        QSqlQuery query(db_);
        QString select = "SELECT rowid, type_key, title";
        for (const char* column : kAuguronTextColumns) select += QString(", ") + column;
        if (!query.exec(select + " FROM auguron")) {
            emit log(8,
                     LogMessage("Problem randomizing table: %1",
                                logtext::Failure(query.lastError().text())),
                     "SQLliteImporter::scrambleAuguronsTable");
            return false;
        }
        while (query.next()) {
            QVariantList values;
            bool differs = false;
            const QString typeKey = query.value(1).toString();
            const QString title = query.value(2).toString();
            for (int c = 0; c < static_cast<int>(std::size(kAuguronTextColumns)); ++c) {
                const QVariant value = query.value(c + 3);
                if (value.isNull() || value.type() != QVariant::String) {
                    values << value;
                    continue;
                }
                const QString text = value.toString();
                const QString replaced = replacer.apply(
                    text,
                    ProgramCharacters(typeKey, title, QLatin1String(kAuguronTextColumns[c]), text));
                differs = differs || replaced != value.toString();
                values << replaced;
            }
            if (differs) changed.emplace_back(query.value(0).toLongLong(), values);
        }
    }
    QString update = "UPDATE auguron SET ";
    for (int c = 0; c < static_cast<int>(std::size(kAuguronTextColumns)); ++c)
        update += QString(c > 0 ? ", " : "") + kAuguronTextColumns[c] + "=:v" + QString::number(c);
    update += " WHERE rowid=:rowid";
    for (const auto& row : changed) {
        QVariantMap values{{":rowid", row.first}};
        for (int c = 0; c < row.second.size(); ++c)
            values.insert(":v" + QString::number(c), row.second[c]);
        if (!scrambleAuguronsTable(update, values)) return false;
    }
    return true;
}

bool SQLliteImporter::pseudonymiseRetiredUpdates() {
    // The settings name the update files the school's runs retired, from "Updates" or from the
    // data folder itself, and the full extracts whose tables the last build remembers: file
    // names of the school's. Each keeps its extension and gets the run's pseudonym of the rest,
    // as the package's files.
    const auto pseudonymOf = [](const QString& name) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QByteArray stem = name.left(dot < 0 ? name.size() : dot).toLatin1();
        const XString pseudonym = XPseudonyms::Run().Name(XString(stem.constData()));
        return QString::fromLatin1(pseudonym.CStr()) + (dot < 0 ? QString() : name.mid(dot));
    };
    // So do the updates the last build settled: "size name" lines.
    if (!renameSettingLines(AuguronCache::kUpdatesSettledSetting, pseudonymOf)) return false;
    for (const char* kind : {auguron::kRetiredUpdatePrefix, auguron::kRetiredDataUpdatePrefix,
                             auguron::kExtractTablesPrefix}) {
        const QString prefix = QLatin1String(kind);
        std::vector<QString> keys;
        std::vector<QString> values;
        {
            QSqlQuery query(db_);
            query.prepare(
                "SELECT key, value FROM settings WHERE substr(key, 1, :length) = :prefix");
            query.bindValue(":length", prefix.size());
            query.bindValue(":prefix", prefix);
            if (!query.exec()) {
                emit log(8,
                         LogMessage("Problem randomizing table: %1",
                                    logtext::Failure(query.lastError().text())),
                         "SQLliteImporter::scrambleAuguronsTable");
                return false;
            }
            while (query.next()) {
                keys.push_back(query.value(0).toString());
                values.push_back(query.value(1).toString());
            }
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const QString& key = keys[k];
            // A retired update's bytes are kept as a hash keyed by the school's salt, which the
            // copy leaves out; a row of an earlier version keeps their plain SHA-256, which
            // would confirm guessed bytes: the copy keeps the row without it.
            RetiredUpdate retired;
            if (auguron::ParseRetiredUpdate(key, values[k], &retired) && !retired.Hash.empty() &&
                !retired.Keyed) {
                retired.Hash.clear();
                if (!scrambleAuguronsTable(
                        "UPDATE settings SET value=:value WHERE key=:key",
                        {{":value", auguron::RetiredUpdateValue(retired)}, {":key", key}}))
                    return false;
            }
            const QString name = key.mid(prefix.size());
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            const QByteArray stem = name.left(dot < 0 ? name.size() : dot).toLatin1();
            const XString pseudonym = XPseudonyms::Run().Name(XString(stem.constData()));
            const QString renamed = prefix + QString::fromLatin1(pseudonym.CStr()) +
                                    (dot < 0 ? QString() : name.mid(dot));
            if (!scrambleAuguronsTable("UPDATE settings SET key=:new WHERE key=:old",
                                       {{":new", renamed}, {":old", key}}))
                return false;
        }
    }
    return true;
}

bool SQLliteImporter::renameSettingLines(const char* key,
                                         const std::function<QString(const QString&)>& rename) {
    QSqlQuery query(db_);
    query.prepare("SELECT value FROM settings WHERE key = :key");
    query.bindValue(":key", QLatin1String(key));
    if (!query.exec()) {
        emit log(
            8,
            LogMessage("Problem randomizing table: %1", logtext::Failure(query.lastError().text())),
            "SQLliteImporter::scrambleAuguronsTable");
        return false;
    }
    if (!query.next()) return true;
    QStringList lines = query.value(0).toString().split(QLatin1Char('\n'));
    query.finish();
    for (int i = 1; i < lines.size(); ++i) {
        const int blank = lines[i].indexOf(QLatin1Char(' '));
        if (blank < 0) continue;
        lines[i] = lines[i].left(blank + 1) + rename(lines[i].mid(blank + 1));
    }
    return scrambleAuguronsTable(
        "UPDATE settings SET value=:value WHERE key=:key",
        {{":value", lines.join(QLatin1Char('\n'))}, {":key", QLatin1String(key)}});
}

bool SQLliteImporter::pseudonymiseKeys() {
    // One table of the old keys and their pseudonyms, looked up by its own index from every
    // table: a key column is rewritten in one pass.
    if (!scrambleAuguronsTable(
            "CREATE TEMP TABLE key_pseudonym (old TEXT PRIMARY KEY, new TEXT NOT NULL)"))
        return false;
    {
        std::vector<QString> keys;
        QString error;
        {
            QSqlQuery query(db_);
            for (const KeyColumn& key : kKeyColumns) {
                if (!query.exec(QString("SELECT DISTINCT ") + key.column + " FROM " + key.table +
                                " WHERE " + key.column + " != ''")) {
                    error = query.lastError().text();
                    break;
                }
                while (query.next()) {
                    const QString value = query.value(0).toString();
                    if (!IsProgramKey(value)) keys.push_back(value);
                }
            }
        }
        if (!error.isEmpty()) {
            emit log(8, LogMessage("Problem randomizing table: %1", logtext::Failure(error)),
                     "SQLliteImporter::scrambleAuguronsTable");
            return false;
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const QString& key : keys) {
            if (!scrambleAuguronsTable("INSERT INTO key_pseudonym (old, new) VALUES (:old, :new)",
                                       {{":old", key}, {":new", PseudonymOfKey(key)}}))
                return false;
        }
    }
    // The no-name mark carries the student's key: it follows the key.
    for (const char* column : {"first_name", "last_name"}) {
        const QString c = column;
        if (!scrambleAuguronsTable("UPDATE student_cache SET " + c +
                                   "='~'||(SELECT new FROM key_pseudonym WHERE old=admin_key) "
                                   "WHERE " +
                                   c +
                                   "='~'||admin_key AND admin_key IN (SELECT old "
                                   "FROM key_pseudonym)"))
            return false;
    }
    for (const KeyColumn& key : kKeyColumns) {
        const QString table = key.table;
        const QString column = key.column;
        if (!scrambleAuguronsTable("UPDATE " + table + " SET " + column +
                                   "=(SELECT new FROM key_pseudonym WHERE old=" + column +
                                   ") WHERE " + column + " IN (SELECT old FROM key_pseudonym)"))
            return false;
    }
    // The dates of the students' latest marks name each student by his key too.
    if (!renameSettingLines(AuguronCache::kLastMarksSetting, [](const QString& key) {
            return key.trimmed().isEmpty() || IsProgramKey(key) ? key : PseudonymOfKey(key);
        }))
        return false;
    return scrambleAuguronsTable("DROP TABLE key_pseudonym");
}

namespace auguron {

bool CopyCommittedDatabase(const QString& source, const QString& copy, QString* error) {
    sqlite3* db = nullptr;
    QString openError;
    int rc = auguron::OpenDatabase(source, SQLITE_OPEN_READWRITE, &db, &openError);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // The copy's path is bound like every value; VACUUM INTO writes only committed pages,
        // compacted, so no freed page of the source comes along either.
        rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            const QByteArray to = QFile::encodeName(copy);
            rc = sqlite3_bind_text(statement, 1, to.constData(), to.size(), SQLITE_TRANSIENT);
            if (rc == SQLITE_OK) rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        sqlite3_finalize(statement);
    }
    if (rc != SQLITE_OK && error != nullptr) {
        *error = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db)) : openError;
    }
    sqlite3_close(db);
    if (rc != SQLITE_OK) QFile::remove(copy);
    return rc == SQLITE_OK;
}

bool MakeScrambledCopy(const QString& source, const QString& copy, const QString& method,
                       const ScrambleLog& writeLog) {
    const QFileInfo folder(QFileInfo(copy).absolutePath());
    // The data folder is not trusted: nothing is copied from, or deleted below, a link.
    const bool linked = folder.isSymLink() || QFileInfo(source).isSymLink();
    if (!linked) {
        QFile::remove(copy);
        // A journal left by an interrupted earlier run would be replayed into the new copy.
        QFile::remove(copy + "-journal");
    }
    if (linked || !CopyCommittedDatabase(source, copy)) {
        writeLog(3, LogMessage("Unable to create: %1", logtext::File(copy)), method);
        return false;
    }
    writeLog(7, LogMessage("Processing Augurons database at: %1", logtext::File(copy)), method);
    bool opened = false;
    bool scrambled = false;
    {
        SQLliteImporter importer;
        QObject::connect(&importer, &SQLliteImporter::log, &importer,
                         [&writeLog](int level, const LogMessage& message, const QString& origin) {
                             writeLog(level, message, origin);
                         });
        opened = importer.init(copy);
        scrambled = opened && importer.scrambleAll();
    }
    if (opened && !scrambled) {
        writeLog(4,
                 LogMessage("Problems encountered scrambling Augurons database: %1",
                            logtext::File(copy)),
                 method);
    }
    if (!scrambled) {
        QFile::remove(copy);
        QFile::remove(copy + "-journal");
    }
    return scrambled;
}

}  // namespace auguron
