#include "import/kvimporttables.h"

#include <QDir>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

#include "auguron/extracttables.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "import/extractlisting.h"
#include "platform/codepage.h"

namespace kvimport {

LogMessage PassedOverLine(const TableAccount::Table& table) {
    const logtext::Arg columns = logtext::Header(table.columns);
    if (table.linesPassedOver == 0)
        return LogMessage(
            "%1 No column of this header is one the program knows (%2): it was passed over.",
            table.where, columns);
    if (table.linesPassedOver == 1)
        return LogMessage(
            "%1 No column of this header is one the program knows (%2): it and the line after it "
            "were passed over.",
            table.where, columns);
    return LogMessage(
        "%1 No column of this header is one the program knows (%2): it and the %3 lines after it "
        "were passed over.",
        table.where, columns, table.linesPassedOver);
}

namespace {

// The level 3 line of an extract gone, of which nothing comes tonight.
LogMessage MissingLine(const ExtractKeys& missing) {
    const logtext::Arg file = logtext::File(missing.extract);
    const logtext::Arg keys = logtext::Program(missing.keys.join(QStringLiteral(", ")));
    return missing.keys.size() == 1
               ? LogMessage(
                     "The file '%1' is missing: the last saved night read its table of %2. If "
                     "the school no longer sends it, write the line '%1' into "
                     "Augurons/StoppedTables.txt in the data folder.",
                     file, keys)
               : LogMessage(
                     "The file '%1' is missing: the last saved night read its tables of %2. "
                     "If the school no longer sends them, write the line '%1' into "
                     "Augurons/StoppedTables.txt in the data folder.",
                     file, keys);
}

// Where each kind of value the build keeps comes from: a table of the key column, holding one
// of the columns (any table of the key where none is listed).
struct KeptSource {
    KeptValues kind;
    const char* key;
    std::initializer_list<const char*> columns;
};

const KeptSource kKeptSources[] = {
    // The columns of a student's row of the students' cache that no other column stands in for:
    // tonight's tables make the row whole whatever they bring.
    {KeptValues::Students,
     "StdKey",
     {"StdFullName", "StdLastName", "StdFirstName", "StdGradeLevel"}},
    {KeptValues::Schedules, "StdKey", {"StdSecRef#", "StdHRSecRef"}},
    // The homeroom a student's table names is a class too, of a section the import makes; its
    // columns are a kind of their own, so that a table of them left out beside classes that
    // came is not taken for classes brought.
    {KeptValues::Homerooms,
     "StdKey",
     {"StdHRName", "StdHRRoomNum", "StdHRTeacherRef", "StdHRPeriodRef"}},
    {KeptValues::Addresses,
     "StdKey",
     {"StdAddressTypeRef", "StdAddress1", "StdAddress2", "StdCity", "StdStateProv", "StdCountry",
      "StdZip", "StdZip4"}},
    {KeptValues::Lockers, "StdKey", {"StdLockerNum"}},
    {KeptValues::LicensePlates, "StdKey", {"StdLicPlate#"}},
    {KeptValues::ParkingSpots, "StdKey", {"StdParkSpot"}},
    {KeptValues::GoesByNames, "StdKey", {"StdGoesByName"}},
    {KeptValues::ColumnNotes, "StdKey", {"StdNote"}},
    {KeptValues::LegalAlerts, "StdKey", {"StdLegalAlert"}},
    {KeptValues::MedicalAlerts, "StdKey", {"StdMedAlert", "StdMedAlertLifeThreatening"}},
    {KeptValues::Notes, "NoteStdRef", {}},
    {KeptValues::MedicalConditions, "MedConditStdRef", {}},
    {KeptValues::MedicalHistory, "MedHistStdRef", {}},
    {KeptValues::Conduct, "CndInKey", {}},
    {KeptValues::Conduct, "CndOutKey", {}},
    {KeptValues::Contacts, "ConStdRef", {}},
    {KeptValues::Attendance, "AttStdRef", {}},
    {KeptValues::Grades, "GrdStdRef", {}},
    // No cache holds a value of the staff: their tables give the night nothing to keep.
    {KeptValues::Staff, "TchKey", {}},
    {KeptValues::Staff, "ConTchRef", {}},
    {KeptValues::Staff, "NoteStaffRef", {}},
    {KeptValues::Staff, "MedConditStaffRef", {}},
    {KeptValues::Staff, "MedHistStaffRef", {}},
    // Nor of the notes of sections and of conduct, of lunches or of fees: their values reach the
    // working database only.
    {KeptValues::NotCached, "NoteSecRef", {}},
    {KeptValues::NotCached, "NoteCndInRef", {}},
    {KeptValues::NotCached, "NoteCndOutRef", {}},
    {KeptValues::NotCached, "LunchKey", {}},
    {KeptValues::NotCached, "FeeStdRef", {}},
    {KeptValues::NotCached, "FeeAccountKey", {}},
    // Nor of a calendar's name: the program names a calendar by its key.
    {KeptValues::NotCached, "CalKey", {"CalName"}},
    // What the night derives the school year, each student's school days and the place of every
    // mark from, afresh from tonight's records: the calendars' days and rotations, and each
    // student's calendar, bell schedule, track and the days he entered and left. It is never
    // kept, so that a table of it left out beside another table of its key fails the night, as
    // a calendar left out whole does, instead of being read as brought or kept.
    {KeptValues::Calendars,
     "CalKey",
     {"CalDate", "CalDateAttValue", "CalDateBellRef", "CalDateDayRef", "CalDateDesc",
      "CalDateTumRef", "CalWeeklyDayRotation", "CalPerRotation", "CalTimeSlotCount"}},
    {KeptValues::Calendars,
     "StdKey",
     {"StdCalRef", "StdBellRef", "StdTrack", "StdEnterDate", "StdLeaveDate", "StdActive"}},
};

// The lists other tables name their values from (codes, reasons, types, scores), and the key
// columns of those tables. Such a list tells nothing by itself: left out, it is kept while no
// table stored tonight, of a full extract or an update, names a value from it, as the values
// that name from it are then kept themselves. Named from tonight, a list the night has no record
// of would read every value named from it as unknown.
struct NamedFrom {
    const char* list;
    std::initializer_list<const char*> by;
};

const NamedFrom kLists[] = {
    {"AttCodeKey", {"AttStdRef"}},
    {"AttReasonKey", {"AttStdRef", "AttCodeKey"}},
    {"GrdScoreKey", {"GrdStdRef"}},
    {"CndInTypeKey", {"CndInKey", "CndOutKey"}},
    {"CndOutTypeKey", {"CndOutKey"}},
    {"CndOutReasonKey", {"CndOutKey"}},
    {"CndOutStatusKey", {"CndOutKey"}},
    {"MedConditTypeKey", {"MedConditStdRef", "MedConditStaffRef"}},
    {"MedHistTypeKey", {"MedHistStdRef", "MedHistStaffRef"}},
};

// The kinds of values none of tonight's full extracts brought.
std::vector<KeptValues> NotBrought(const ExtractTables& tonight) {
    std::set<KeptValues> brought;
    for (const auto& [extract, tables] : tonight)
        for (const KeptSource& source : kKeptSources) {
            const auto found = tables.find(QLatin1String(source.key));
            if (found == tables.end()) continue;
            bool any = source.columns.size() == 0;
            for (const char* column : source.columns)
                any = any || found->second.count(QLatin1String(column)) != 0;
            if (any) brought.insert(source.kind);
        }
    std::vector<KeptValues> kept;
    for (const KeptSource& source : kKeptSources)
        if (brought.count(source.kind) == 0 &&
            std::find(kept.begin(), kept.end(), source.kind) == kept.end())
            kept.push_back(source.kind);
    return kept;
}

// The columns the name of a table left out lists after its key ("StdKey (StdAddress1,
// StdCity)"); false, and none, where the name stands for the key's tables whole ("StdKey").
bool NamedColumns(const QString& table, QStringList* columns) {
    const int open = table.indexOf(QLatin1String(" ("));
    if (open < 0) return false;
    *columns = table.mid(open + 2, table.size() - open - 3).split(QStringLiteral(", "));
    return true;
}

// Whether the build keeps what a table left out held (`table`: its key column, and the columns
// it lacks tonight in brackets where the key's other tables came; `kept`: the kinds none brings
// tonight; `stored`: the key columns of every table stored tonight; `held`: the columns the
// extract's tables of the key held the last saved night, or null). A kind of some columns of a
// key is kept whole or not at all: the columns a table lacks must feed only kinds no table brings
// tonight, as the build makes a kind from tonight's tables alone once one of them brings it. The
// lists other tables name from are kept while nothing tonight names from them. The courses and
// sections are kept while nothing tonight links a student or a mark to a section, as nothing
// cached holds them but the students' classes and grades, which are then kept themselves. Linked
// tonight, a section the night has no record of would name those classes and grades by its key,
// and its meetings, which place a section's marks, would be gone. Of the calendars, days,
// periods, terms and grading periods the night derives the school year, each student's school
// days and where every mark falls, from the records of the working database alone, which holds
// nothing of the night before: a night without them is not built. A kind of records of their own
// (notes, incidents, marks, grades and the like) that another table brings tonight is kept beside
// it (`beside`): the last build's records the night did not bring again stay, as those of the
// table left out; a kind of a student's columns is one row of the student's, which tonight's
// other table would make alone, and is not kept, but for a value a student may lack (a parking
// spot, a goes-by name), which a student none of tonight's tables gives one keeps.
bool Kept(const QString& table, const std::vector<KeptValues>& kept, const ExtractTables& tonight,
          const std::set<QString>& stored, const std::set<QString>* held,
          std::vector<KeptValues>* beside) {
    const QString key = table.section(QLatin1Char(' '), 0, 0);
    const auto isKept = [&](KeptValues kind) {
        return std::find(kept.begin(), kept.end(), kind) != kept.end();
    };
    // What a kind needs to be kept: nothing where nothing cached comes from it; a homeroom's
    // class is a row among the other classes, which are then kept with it or not at all.
    const auto keepable = [&](KeptValues kind) {
        if (kind == KeptValues::Staff || kind == KeptValues::NotCached) return true;
        if (kind == KeptValues::Calendars) return false;
        if (kind == KeptValues::Homerooms) return isKept(kind) && isKept(KeptValues::Schedules);
        return isKept(kind);
    };
    QStringList lacking;
    const bool whole = !NamedColumns(table, &lacking);
    bool known = false;
    for (const KeptSource& source : kKeptSources) {
        if (key != QLatin1String(source.key)) continue;
        known = true;
        const bool records = source.columns.size() == 0;
        bool feeds = records;
        // A key left out whole feeds the kinds of the columns its tables held (every kind of
        // the key where they are not known).
        for (const char* column : source.columns)
            feeds = feeds || (whole ? held == nullptr || held->empty() ||
                                          held->count(QLatin1String(column)) != 0
                                    : lacking.contains(QLatin1String(column)));
        if (!feeds || keepable(source.kind)) continue;
        // A value a student may lack (a parking spot, a goes-by name) is kept beside another
        // table of its kind too: a student none of tonight's tables gives one keeps his.
        if (!records && source.kind != KeptValues::ParkingSpots &&
            source.kind != KeptValues::GoesByNames)
            return false;
        beside->push_back(source.kind);
    }
    if (known) return true;
    for (const NamedFrom& list : kLists) {
        if (key != QLatin1String(list.list)) continue;
        for (const char* by : list.by)
            if (stored.count(QLatin1String(by)) != 0) return false;
        return true;
    }
    if (key != QLatin1String("SecKey") && key != QLatin1String("CrsKey")) return false;
    for (const KeptValues linked : {KeptValues::Schedules, KeptValues::Grades})
        if (!isKept(linked)) return false;
    for (const auto& [extract, tables] : tonight) {
        const auto marks = tables.find(QStringLiteral("AttStdRef"));
        if (marks != tables.end() && marks->second.count(QStringLiteral("AttSecRef")) != 0)
            return false;
    }
    return true;
}

// The kinds of values a table feeds (its name as Kept takes it; `held`: the columns its extract's
// tables of the key held).
std::vector<KeptValues> KindsFed(const QString& table, const std::set<QString>* held) {
    const QString key = table.section(QLatin1Char(' '), 0, 0);
    QStringList lacking;
    const bool whole = !NamedColumns(table, &lacking);
    std::vector<KeptValues> kinds;
    for (const KeptSource& source : kKeptSources) {
        if (key != QLatin1String(source.key)) continue;
        bool feeds = source.columns.size() == 0;
        for (const char* column : source.columns)
            feeds = feeds || (whole ? held == nullptr || held->empty() ||
                                          held->count(QLatin1String(column)) != 0
                                    : lacking.contains(QLatin1String(column)));
        if (feeds && std::find(kinds.begin(), kinds.end(), source.kind) == kinds.end())
            kinds.push_back(source.kind);
    }
    return kinds;
}

// Of the kinds of records of their own (notes, incidents, contacts, classes, grades, marks and the
// like) a table held (its name as Kept takes it; `held`: the columns its extract's tables of the
// key held), those another table brings tonight (not among `kept`). A kind of a student's columns
// is one row of the student's, made whole from tonight's tables.
std::vector<KeptValues> RecordsBroughtBeside(const QString& table,
                                             const std::vector<KeptValues>& kept,
                                             const std::set<QString>* held) {
    const QString key = table.section(QLatin1Char(' '), 0, 0);
    QStringList lacking;
    const bool whole = !NamedColumns(table, &lacking);
    std::vector<KeptValues> kinds;
    for (const KeptSource& source : kKeptSources) {
        if (key != QLatin1String(source.key)) continue;
        const bool records = source.columns.size() == 0;
        bool feeds = records;
        for (const char* column : source.columns)
            feeds = feeds || (whole ? held == nullptr || held->empty() ||
                                          held->count(QLatin1String(column)) != 0
                                    : lacking.contains(QLatin1String(column)));
        const bool ofRecords = records || source.kind == KeptValues::Schedules;
        if (!feeds || !ofRecords || source.kind == KeptValues::Staff ||
            source.kind == KeptValues::NotCached ||
            std::find(kept.begin(), kept.end(), source.kind) != kept.end() ||
            std::find(kinds.begin(), kinds.end(), source.kind) != kinds.end())
            continue;
        kinds.push_back(source.kind);
    }
    return kinds;
}

// The level 3 line of a table an extract that came left out whose values the night keeps, from
// the cache or read again.
LogMessage KeptLine(const QString& extract, const QString& table) {
    return LogMessage(
        "The file '%1' did not bring its table of %2 that the last saved night read, nor did "
        "another extract: its values are kept as that night had them.",
        logtext::File(extract), logtext::Program(table));
}

// The level 3 line of an extract that came and did not bring a table the build cannot keep.
LogMessage NotBroughtLine(const QString& extract, const QString& table) {
    const logtext::Arg file = logtext::File(extract);
    const logtext::Arg keys = logtext::Program(table);
    return LogMessage(
        "The file '%1' did not bring its table of %2 that the last saved night read. If the "
        "school no longer sends it, write the line '%1 %3' into Augurons/StoppedTables.txt in "
        "the data folder.",
        file, keys, logtext::Program(table.section(QLatin1Char(' '), 0, 0)));
}

// Of a key column's columns, the kind of value each holds: the source above that lists it (its
// index and 1), or 0 for the key's own record.
int KindOfColumn(const QString& key, const QString& column) {
    int index = 0;
    for (const KeptSource& source : kKeptSources) {
        ++index;
        if (key != QLatin1String(source.key)) continue;
        for (const char* listed : source.columns)
            if (column == QLatin1String(listed)) return index;
    }
    return 0;
}

// Of the kinds a table left out held that no full extract brings tonight (`kept`), those that a
// table of an update tonight brings only in part: it holds some of the kind's columns, or for a
// kind of records of their own any, but not every one the table left out held (`columns`, its
// columns besides the key; none known: any update of the key). Past kMostShapes sets of columns
// of the key, every kind of it that updates bring counts.
std::vector<KeptValues> BroughtInPart(const QString& key, const std::set<QString>& columns,
                                      const std::vector<KeptValues>& kept,
                                      const std::map<QString, TableShapes>& updates) {
    std::vector<KeptValues> inPart;
    const auto found = updates.find(key);
    if (found == updates.end()) return inPart;
    const TableShapes& shapes = found->second;
    for (const KeptSource& source : kKeptSources) {
        if (key != QLatin1String(source.key)) continue;
        if (std::find(kept.begin(), kept.end(), source.kind) == kept.end()) continue;
        if (std::find(inPart.begin(), inPart.end(), source.kind) != inPart.end()) continue;
        const bool records = source.columns.size() == 0;
        const auto ofKind = [&](const QString& column) {
            if (records) return column != key;
            for (const char* listed : source.columns)
                if (column == QLatin1String(listed)) return true;
            return false;
        };
        std::set<QString> held;
        for (const QString& column : columns)
            if (ofKind(column)) held.insert(column);
        if (!records && held.empty() && !columns.empty()) continue;
        bool part = shapes.empty();
        for (const auto& [shape, count] : shapes) {
            bool touches = false;
            for (const QString& column : shape) touches = touches || ofKind(column);
            if (!touches) continue;
            bool whole = !columns.empty();
            for (const QString& column : held) whole = whole && shape.count(column) != 0;
            part = part || !whole;
        }
        if (part) inPart.push_back(source.kind);
    }
    return inPart;
}

}  // namespace

void FollowDatedCopies(SchoolImportEntry& entry, const std::vector<QString>& tonight) {
    if (!entry.TablesRemembered) return;
    std::set<QString> present;
    for (const QString& name : tonight) present.insert(name.toLower());
    // By the name without its date: the copies the last saved night read, all gone, and
    // tonight's new ones.
    std::map<QString, std::vector<QString>> gone;
    std::map<QString, std::vector<QString>> come;
    std::set<QString> stillThere;
    for (const auto& [extract, tables] : entry.TablesLastNight) {
        const QString undated = ExtractListing::Undated(extract);
        if (undated == extract.toLower()) continue;
        if (present.count(extract.toLower()) != 0)
            stillThere.insert(undated);
        else
            gone[undated].push_back(extract);
    }
    for (const QString& name : tonight) {
        const QString undated = ExtractListing::Undated(name);
        if (undated != name.toLower() && entry.TablesLastNight.count(name) == 0)
            come[undated].push_back(name);
    }
    for (auto& [undated, copies] : gone) {
        const auto found = come.find(undated);
        if (found == come.end() || found->second.size() != 1 || stillThere.count(undated) != 0)
            continue;
        const QString& copy = found->second.front();
        // What every copy held, each set of columns as often as one copy held it.
        for (const QString& extract : copies) {
            for (const auto& [key, columns] : entry.TablesLastNight[extract])
                entry.TablesLastNight[copy][key].insert(columns.begin(), columns.end());
            const auto shapes = entry.ShapesLastNight.find(extract);
            if (shapes != entry.ShapesLastNight.end()) {
                for (const auto& [key, ofKey] : shapes->second) {
                    TableShapes& held = entry.ShapesLastNight[copy][key];
                    for (const auto& [shape, count] : ofKey)
                        held[shape] = std::max(held[shape], count);
                }
                entry.ShapesLastNight.erase(shapes);
            }
            entry.TablesLastNight.erase(extract);
            for (TableText& text : entry.TableTextsLastNight)
                if (text.extract == extract) text.extract = copy;
        }
    }
}

void NameOlderCopies(const ExtractListing& listing, const TableLog& log) {
    for (const ExtractListing::Entry& copy : listing.OlderCopies())
        log(loglevel::kWarning,
            LogMessage("The file '%1' is an older copy of '%2', whose name differs from it only "
                       "by a later date: it was not read.",
                       logtext::File(platform::NarrowToQt(copy.name.c_str())),
                       logtext::File(platform::NarrowToQt(copy.newerCopy.c_str()))));
}

bool HoldTablesAgainstLastNight(SchoolImportEntry& entry, NightAccount& account,
                                const QString& dataFolder, const TableLog& log) {
    const TableAccount& tableAccount = account.Tables();
    const ExtractTables brought = tableAccount.StoredByExtract();
    entry.TablesTonight = brought;
    entry.ShapesTonight = tableAccount.StoredShapesByExtract();
    entry.TablesStored = true;
    entry.KeptTonight = NotBrought(brought);
    // The cache holds a name every student goes by, his first name where the school sends none:
    // the names are the school's to keep only where the last saved night read them.
    bool goesByRead = false;
    for (const auto& [extract, tables] : entry.TablesLastNight) {
        const auto students = tables.find(QStringLiteral("StdKey"));
        goesByRead = goesByRead || (students != tables.end() &&
                                    students->second.count(QStringLiteral("StdGoesByName")) != 0);
    }
    if (!goesByRead)
        entry.KeptTonight.erase(std::remove(entry.KeptTonight.begin(), entry.KeptTonight.end(),
                                            KeptValues::GoesByNames),
                                entry.KeptTonight.end());
    // The school's word is read, and goes with the build, whatever the night holds: left for a
    // later night, it would give up a table that night lost by accident.
    QString stopped;
    QString why;
    entry.StoppedTablesRead =
        auguron::ReadStoppedTables(dataFolder, &stopped, &why, &entry.StoppedTablesBytes);
    if (!why.isEmpty())
        log(loglevel::kWarning,
            LogMessage("Augurons/StoppedTables.txt was not read: %1.", logtext::Program(why)));
    // A school's first night, or the first since the program kept its tables: nothing to hold.
    if (!entry.TablesRemembered) {
        tableAccount.ForgetEmptyTables(&entry.TablesTonight, &entry.ShapesTonight);
        return true;
    }
    const auto pathOf = [&](const QString& extract) {
        return QDir::cleanPath(dataFolder + QLatin1Char('/') + extract);
    };
    std::set<QString> present;
    for (const auto& [extract, tables] : entry.TablesLastNight)
        if (account.OutcomeOf(pathOf(extract)) != NightAccount::Outcome::Pending)
            present.insert(extract);
    const TableComparison compared =
        CompareTables(entry.TablesLastNight, brought, present, stopped, KindOfColumn,
                      &entry.ShapesLastNight, &entry.ShapesTonight);
    entry.TablesTonight = compared.remembered;
    entry.ShapesTonight = compared.rememberedShapes;
    tableAccount.ForgetEmptyTables(&entry.TablesTonight, &entry.ShapesTonight);
    for (const QString& line : compared.unmatched)
        log(loglevel::kError,
            LogMessage("The line '%1' of Augurons/StoppedTables.txt names no file or table the "
                       "last saved night read; it was passed over. Write the file's name as the "
                       "log names it, and after a blank, one key column.",
                       logtext::Value(line)));
    for (const ExtractKeys& gone : compared.stopped) {
        for (const QString& table : gone.keys) {
            const std::set<QString>* held = nullptr;
            const auto extract = entry.TablesLastNight.find(gone.extract);
            if (extract != entry.TablesLastNight.end()) {
                const auto ofKey = extract->second.find(table.section(QLatin1Char(' '), 0, 0));
                if (ofKey != extract->second.end()) held = &ofKey->second;
            }
            for (const KeptValues kind : RecordsBroughtBeside(table, entry.KeptTonight, held))
                if (std::find(entry.StoppedBeside.begin(), entry.StoppedBeside.end(), kind) ==
                    entry.StoppedBeside.end())
                    entry.StoppedBeside.push_back(kind);
        }
        const logtext::Arg file = logtext::File(gone.extract);
        const logtext::Arg keys = logtext::Program(gone.keys.join(QStringLiteral(", ")));
        log(loglevel::kWarning,
            gone.keys.size() == 1
                ? LogMessage("The table of %2 that the last saved night read from the file '%1' "
                             "is no longer expected: Augurons/StoppedTables.txt names it.",
                             file, keys)
                : LogMessage("The tables of %2 that the last saved night read from the file "
                             "'%1' are no longer expected: Augurons/StoppedTables.txt names "
                             "them.",
                             file, keys));
    }
    // A night that fails on an input it could not read keeps nothing: what it did not bring is
    // not named as kept, and no extract is to be written into the school's word for it.
    const bool inputsRead = account.InputsRead();
    std::set<QString> stored;
    for (const TableAccount::Table& table : tableAccount.Tables())
        if (table.outcome == TableAccount::Outcome::Stored) stored.insert(table.key);
    bool whole = true;
    std::vector<KeptValues> beside;
    for (const ExtractKeys& left : compared.leftOut) {
        if (!inputsRead) break;
        for (const QString& table : left.keys) {
            const std::size_t besideBefore = beside.size();
            const std::set<QString>* held = nullptr;
            const auto extract = entry.TablesLastNight.find(left.extract);
            if (extract != entry.TablesLastNight.end()) {
                const auto ofKey = extract->second.find(table.section(QLatin1Char(' '), 0, 0));
                if (ofKey != extract->second.end()) held = &ofKey->second;
            }
            if (!Kept(table, entry.KeptTonight, brought, stored, held, &beside)) {
                const LogMessage message = NotBroughtLine(left.extract, table);
                log(loglevel::kError, message);
                account.NotRead(pathOf(left.extract), message);
                whole = false;
                continue;
            }
            log(loglevel::kError, KeptLine(left.extract, table));
            for (const KeptValues kind : KindsFed(table, held))
                if ((std::find(entry.KeptTonight.begin(), entry.KeptTonight.end(), kind) !=
                         entry.KeptTonight.end() ||
                     std::find(beside.begin(), beside.end(), kind) != beside.end()) &&
                    std::find(entry.KeptLeftOut.begin(), entry.KeptLeftOut.end(), kind) ==
                        entry.KeptLeftOut.end())
                    entry.KeptLeftOut.push_back(kind);
            // The columns it held: those named, or all the extract held of the key.
            const QString key = table.section(QLatin1Char(' '), 0, 0);
            std::set<QString> columns;
            QStringList named;
            if (NamedColumns(table, &named)) {
                columns.insert(named.begin(), named.end());
            } else {
                const auto extract = entry.TablesLastNight.find(left.extract);
                if (extract != entry.TablesLastNight.end()) {
                    const auto held = extract->second.find(key);
                    if (held != extract->second.end()) columns = held->second;
                }
                columns.erase(key);
            }
            // What it held is kept whole or beside another table of its kind.
            std::vector<KeptValues> keptHere = entry.KeptTonight;
            keptHere.insert(keptHere.end(),
                            beside.begin() + static_cast<std::ptrdiff_t>(besideBefore),
                            beside.end());
            for (const KeptValues kind :
                 BroughtInPart(key, columns, keptHere, tableAccount.UpdateShapes()))
                if (std::find(entry.KeptInPart.begin(), entry.KeptInPart.end(), kind) ==
                    entry.KeptInPart.end())
                    entry.KeptInPart.push_back(kind);
        }
    }
    for (const KeptValues kind : beside)
        if (std::find(entry.KeptBeside.begin(), entry.KeptBeside.end(), kind) ==
            entry.KeptBeside.end())
            entry.KeptBeside.push_back(kind);
    for (const ExtractKeys& missing : compared.missing) {
        const LogMessage message = MissingLine(missing);
        log(loglevel::kError, message);
        account.NotRead(pathOf(missing.extract), message);
        whole = false;
    }
    return whole;
}

namespace {

// A column that says where its row goes (the record it names or belongs to, the day or time of
// a calendar or bell schedule, a lookup's code, a section's meeting) rather than a value of the
// row's record: a text read again without it would put its rows elsewhere.
bool PlacesRow(const QString& column) {
    if (column.endsWith(QLatin1String("Ref"))) return true;
    for (const char* placing : {"CalDate", "BellTimeOrder", "BellTimeStart", "TumPerOrder",
                                "LutCode", "SecTermGroup", "SecDayGroup", "SecRotation"})
        if (column == QLatin1String(placing)) return true;
    return false;
}

// A kind each row of which sets its record whole: an attendance code's excused, absence and
// tardy values are made from the row's columns together, so a row read without one of them
// would make them anew from the others.
bool SetsRecordWhole(const QString& key) {
    return key == QLatin1String("AttCodeKey");
}

}  // namespace

BroughtDays DayEachValueWasBrought(const ExtractTables& stored,
                                   const std::map<QString, int>& days) {
    BroughtDays brought;
    for (const auto& [extract, tables] : stored) {
        const auto day = days.find(extract);
        if (day == days.end()) continue;
        for (const auto& [key, columns] : tables) {
            std::map<QString, int>& ofKey = brought[key];
            // A table of a build that remembered no columns: the key stands for them all.
            if (columns.empty()) ofKey[key] = std::max(ofKey[key], day->second);
            for (const QString& column : columns)
                ofKey[column] = std::max(ofKey[column], day->second);
        }
    }
    return brought;
}

bool GivesWay(const BroughtDays& brought, const QString& key, const QString& column, int day) {
    const auto ofKey = brought.find(key);
    if (ofKey == brought.end()) return false;
    // Only the students' own table holds values of several kinds side by side.
    const bool ownRecords = key != QLatin1String("StdKey");
    const int kind = KindOfColumn(key, column);
    for (const auto& [held, newest] : ofKey->second) {
        if (newest <= day) continue;
        if (ownRecords || held == column) return true;
        if (kind != 0 && held != key && KindOfColumn(key, held) == kind) return true;
    }
    return false;
}

bool SavesTableText(const QString& key, const std::set<QString>& columns) {
    bool cached = false;
    for (const KeptSource& source : kKeptSources) {
        if (key != QLatin1String(source.key)) continue;
        cached = true;
        if (source.kind != KeptValues::Calendars) continue;
        // The students' table only where it holds their calendars: read again, it is read
        // whole, and it is read only where no table of the students comes.
        if (key != QLatin1String("StdKey")) return true;
        for (const char* column : source.columns)
            if (columns.count(QLatin1String(column)) != 0) return true;
    }
    return !cached;
}

std::vector<TextsToReadAgain> TablesToReadAgain(const SchoolImportEntry& entry,
                                                const NightAccount& account,
                                                const QString& dataFolder) {
    std::vector<TextsToReadAgain> again;
    if (!entry.TablesRemembered || entry.TableTextsLastNight.empty()) return again;
    const TableAccount& tableAccount = account.Tables();
    const ExtractTables brought = tableAccount.StoredByExtract();
    const ExtractShapes shapes = tableAccount.StoredShapesByExtract();
    std::set<QString> present;
    for (const auto& [extract, tables] : entry.TablesLastNight)
        if (account.OutcomeOf(QDir::cleanPath(dataFolder + QLatin1Char('/') + extract)) !=
            NightAccount::Outcome::Pending)
            present.insert(extract);
    // An extract not read whole has said why, and fails the night: nothing stands for it.
    const auto whole = [&](const QString& extract) {
        return account.OutcomeOf(QDir::cleanPath(dataFolder + QLatin1Char('/') + extract)) ==
               NightAccount::Outcome::ReadWhole;
    };
    QString stopped;
    QString why;
    QByteArray read;
    auguron::ReadStoppedTables(dataFolder, &stopped, &why, &read);
    const TableComparison compared = CompareTables(entry.TablesLastNight, brought, present, stopped,
                                                   KindOfColumn, &entry.ShapesLastNight, &shapes);
    std::set<const TableText*> taken;
    for (const ExtractKeys& left : compared.leftOut) {
        if (!whole(left.extract)) continue;
        for (const QString& table : left.keys) {
            const QString key = table.section(QLatin1Char(' '), 0, 0);
            QStringList named;
            const bool some = NamedColumns(table, &named);
            // The key's columns tonight's full extracts brought: read again, a text would undo
            // tonight's values with the last night's, so it leaves them be.
            std::set<QString> come;
            for (const auto& [extract, tables] : brought) {
                const auto found = tables.find(key);
                if (found != tables.end()) come.insert(found->second.begin(), found->second.end());
            }
            // Tonight's students are those tonight's tables name: a students' table read
            // again beside one would bring back students the school dropped.
            if (key == QLatin1String("StdKey") && !come.empty()) continue;
            TextsToReadAgain texts{left.extract, table, {}, come};
            // A text of a table the extract brought tonight, column for column, is that table's.
            const TableShapes* cameShaped = nullptr;
            const auto cameOfExtract = shapes.find(left.extract);
            if (cameOfExtract != shapes.end()) {
                const auto ofKey = cameOfExtract->second.find(key);
                if (ofKey != cameOfExtract->second.end()) cameShaped = &ofKey->second;
            }
            for (const TableText& text : entry.TableTextsLastNight) {
                if (text.extract != left.extract || text.key != key || taken.count(&text) != 0 ||
                    !SavesTableText(key, text.columns) ||
                    (cameShaped != nullptr && cameShaped->count(text.columns) != 0))
                    continue;
                bool wanted = !some;
                bool own = false;
                bool placed = true;
                for (const QString& column : text.columns) {
                    if (column == key) continue;
                    wanted = wanted || named.contains(column);
                    own = own || come.count(column) == 0;
                    placed = placed && (come.count(column) == 0 ||
                                        (!PlacesRow(column) && !SetsRecordWhole(key)));
                }
                // Read again, it leaves tonight's values be; where one of them places its rows,
                // or its rows set their records whole, it cannot, and the table is not kept (the
                // night fails, as it says).
                if (!wanted || (own && !placed)) continue;
                texts.texts.push_back(&text);
                taken.insert(&text);
            }
            if (!texts.texts.empty()) again.push_back(std::move(texts));
        }
    }
    return again;
}

LogMessage ReadAgainLine(const TextsToReadAgain& again) {
    return KeptLine(again.extract, again.table);
}

void ForgetStoppedTables(SchoolImportEntry& entry, const QString& dataFolder, const TableLog& log) {
    if (!entry.StoppedTablesRead) return;
    entry.StoppedTablesRead = false;
    // Its word holds for the build that read it: left in place, it would also give up a table
    // the school sends again and then loses by accident. Words written since it was read are
    // the next night's.
    switch (auguron::RemoveStoppedTables(dataFolder, entry.StoppedTablesBytes)) {
        case auguron::RemovedStopped::Removed:
            log(loglevel::kInfo, "Augurons/StoppedTables.txt was read, and removed.");
            break;
        case auguron::RemovedStopped::Changed:
            log(loglevel::kWarning,
                "Augurons/StoppedTables.txt was written anew while the night ran, or could not "
                "be read: it stays, and is read the next night.");
            break;
        case auguron::RemovedStopped::Failed:
            log(loglevel::kWarning,
                "Augurons/StoppedTables.txt was read and could not be removed: it is read again "
                "each night until it is.");
            break;
    }
}

}  // namespace kvimport
