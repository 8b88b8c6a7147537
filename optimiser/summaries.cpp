// The summaries the Auguron build reads from persons and their satellite records: implicit
// persons hidden, contacts numbered in calling order, note, medical and conduct levels, conduct
// incidents and outcomes completed, fee balances. Every per-person look-up goes through an index
// of the satellite table; the small code tables are read once per pass.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "core/xstop.h"
#include "framework/logmanager.h"
#include "optimiser/cachesupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "platform/codepage.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvldbschooldatabase.h"

using optimcache::At;
using optimcache::ReadAs;
using optimcache::ReadColumn;

namespace {

// The table as its class, for the index accessors of that class.
template <class T>
T* TableAs(XDBTable* table) {
    // The cast is checked at run time, so a table of another class ends in an error that names it
    // instead of being read through the wrong accessors.
    T* typed = dynamic_cast<T*>(table);
    if (typed == nullptr)
        XThrowError(0, "Table %s is not of the kind this step reads.", table->GetName());
    return typed;
}

// The records a walk of one index range gives, read whole: `key` holds the range's key fields
// and `compare` orders the index like its own comparator on that prefix. The range is read
// before the caller changes any of them.
template <class R>
std::vector<std::unique_ptr<R>> ReadRange(XDBIndex* index, const XDBRecord& key,
                                          XDBCompareFn compare, bool visibleOnly) {
    // Callers may store changed records while they loop over the result, because the search has
    // ended by then and cannot be disturbed by index changes.
    std::vector<std::unique_ptr<R>> records;
    XDBIndexSearch search(index);
    for (std::unique_ptr<XDBRecord> found = visibleOnly ? search.FindFirstVisibleWith(key, compare)
                                                        : search.FindFirstWith(key, compare);
         found; found = visibleOnly ? search.FindNextVisibleWith(key, compare)
                                    : search.FindNextWith(key, compare)) {
        // The move leaves `found` null, which is harmless: the loop's step assigns the next record
        // before the condition tests it again.
        records.push_back(XDBRecordAs<R>(std::move(found)));
    }
    return records;
}

// Every visible record of one owner, through an index that orders by OwnerIdx first.
template <class R>
std::vector<std::unique_ptr<R>> VisibleOwned(XDBIndex* index, std::uint32_t owner) {
    // A blank record serves as the search key. CompareOwner looks at the owner alone, so the other
    // fields can stay at their defaults.
    R key(index->GetTable()->GetDatabase());
    key.SetOwnerIdx(owner);
    return ReadRange<R>(index, key, XDBRecord::CompareOwner, true);
}

// Null and "" count alike as empty; a text of one blank does not.
bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

// Constructing a std::string from a null pointer is undefined, so a null text becomes an empty
// string first.
std::string Str(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

// As an unsigned number this is the largest value there is, so a plain maximum would pick it over
// a real level. Code that compares levels has to test for it separately.
constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

// Minus a value in 32-bit two's complement, without overflow at the extremes.
std::int32_t Negated(std::uint32_t value) {
    // The subtraction wraps modulo 2^32: 5 gives 0xFFFFFFFB, which is -5 as a signed number, and
    // 0x80000000 gives itself, the lowest signed value.
    return static_cast<std::int32_t>(0u - value);
}

// Texts in unsigned byte order, case-sensitive (strcmp compares as unsigned char).
int CompareText(const char* a, const char* b) {
    // A null text compares equal to an empty one. Byte order puts capitals first, so "Zoe" comes
    // before "adam".
    return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b);
}

// The calling order of one person's contacts; see OrderContacts.
bool CallsBefore(const KVDBContact& a, const KVDBContact& b) {
    // A call order already stored outranks the rest; what follows only decides between contacts
    // with equal numbers.
    if (a.GetCallOrder() != b.GetCallOrder()) return a.GetCallOrder() < b.GetCallOrder();
    // The position in the array is the precedence. With equal call orders and neither marked as
    // not to be called, a contact with custody comes before one who merely lives with the person.
    const bool aFirst[] = {!a.GetDontCall(), a.GetHasCustody(), a.GetLivesWith(), a.MayPickUp(),
                           a.GetIsEmergency()};
    const bool bFirst[] = {!b.GetDontCall(), b.GetHasCustody(), b.GetLivesWith(), b.MayPickUp(),
                           b.GetIsEmergency()};
    // The first flag that differs decides, and the contact that has it set goes first.
    for (std::size_t i = 0; i < std::size(aFirst); ++i)
        if (aFirst[i] != bFirst[i]) return aFirst[i];
    const char* (KVDBContact::*const texts[])() const = {
        &KVDBContact::GetRelationship, &KVDBContact::GetLastName, &KVDBContact::GetFirstName,
        &KVDBContact::GetMiddleName, &KVDBContact::GetSalutation};
    // Texts are compared in the order listed, and a later one counts only when those before it are
    // equal.
    for (auto text : texts)
        if (const int c = CompareText((a.*text)(), (b.*text)())) return c < 0;
    // Record numbers break the last ties. std::sort keeps no order among equals, so without this
    // two identical contacts could swap places from run to run.
    return a.GetRecordNumber() < b.GetRecordNumber();
}

// RecordIdx alone: with RECO, walks every link to one record.
int CompareLinkedRecord(const XDBRecord* key, const XDBRecord* stored) {
    // The casts are unchecked: key and stored record must both be owned records. The values are
    // compared instead of subtracted because an unsigned difference would lose its sign.
    const std::uint32_t a = static_cast<const XDBOwnedRecord*>(key)->GetRecordIdx();
    const std::uint32_t b = static_cast<const XDBOwnedRecord*>(stored)->GetRecordIdx();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Every link (hidden ones too when visibleOnly is false) of one owner through OREC.
std::vector<std::unique_ptr<XDBOwnedRecord>> OwnedLinks(XDBOwnedRecordTable* links,
                                                        std::uint32_t owner, bool visibleOnly) {
    // RecalcConductStatus asks for visible links only, while OptimizeConductRecords takes the
    // hidden ones as well.
    XDBOwnedRecord key(links->GetDatabase());
    key.SetOwnerIdx(owner);
    return ReadRange<XDBOwnedRecord>(links->GetOwnerRecordIndex(), key, XDBRecord::CompareOwner,
                                     visibleOnly);
}

// A copy of the type fields the conduct passes use, so that their loops look types up in memory
// instead of reading the table for each outcome.
struct OutcomeType {
    std::string name;
    std::uint32_t severity = 0;
    // Zero in merits or demerits means the type sets no points of that sort, and the outcome's own
    // value is then left alone.
    std::uint32_t merits = 0;
    std::uint32_t demerits = 0;
};

struct IncidentType {
    std::string name;
    bool positive = false;
};

// The result is indexed by the type's record number, the same number outcomes hold as their type
// index. Callers must test the optional before use.
std::vector<std::optional<OutcomeType>> ReadOutcomeTypes(KVDBCndTypeTable* types) {
    return ReadColumn<KVDBCndType>(types, [](const KVDBCndType& t) {
        return std::optional<OutcomeType>(
            OutcomeType{Str(t.GetName()), t.GetSeverity(), t.GetMerits(), t.GetDemerits()});
    });
}

std::vector<std::optional<IncidentType>> ReadIncidentTypes(KVDBCndTypeTable* types) {
    return ReadColumn<KVDBCndType>(types, [](const KVDBCndType& t) {
        return std::optional<IncidentType>(IncidentType{Str(t.GetName()), t.GetIsPositive()});
    });
}

}  // namespace

// Gives the highest severity among the owner's visible notes, or 0 when there are none. It also
// writes: a note with neither title nor content is hidden on the way, so the table must be open
// for writing.
std::uint32_t KVLDBOptimTableBuilder::GetMaxNoteLevel(XDBTable* notes, std::uint32_t owner) {
    KVDBNoteTable* table = TableAs<KVDBNoteTable>(notes);
    // Callers run this once per person, incident or outcome, so the table is opened on the first
    // call and left open for the rest.
    if (table->GetOpenMode() != kXDBOpenWrite) table->OpenWrite();
    std::uint32_t level = 0;
    for (std::unique_ptr<KVDBNote>& note :
         VisibleOwned<KVDBNote>(table->GetOwnerKeyIndex(), owner)) {
        // An empty note adds nothing to the level. An empty one of severity 4 beside a filled one
        // of severity 2 gives 2.
        if (IsEmpty(note->GetTitle()) && IsEmpty(note->GetContent())) {
            note->SetVisible(false);
            table->StoreRecord(note.get());
        } else if (note->GetSeverity() > level) {
            level = note->GetSeverity();
        }
    }
    return level;
}

// Persons are hidden rather than deleted, so the records stay in place and the numbers by which
// other tables refer to them still fit. Keys are collected along the way and logged in one warning
// for students and one for staff.
void KVLDBOptimTableBuilder::RemoveMissingPersons() {
    // A student no student line defined is one that only references name, whatever his key's
    // characters. The import gives a staff member it creates from a mere reference with a
    // digits-only key the name "~" and the key.
    auto hide = [this](XDBTable* persons, bool students, const char* text) {
        persons->OpenWrite();
        QStringList keys;
        const std::uint32_t count = persons->GetRecordCount();
        XStopCheck stop;
        for (std::uint32_t n = 0; n < count; ++n) {
            stop();
            std::unique_ptr<KVDBMainPerson> person = ReadAs<KVDBMainPerson>(persons, n);
            if (!person) continue;
            const std::string key = Str(person->GetAdminKey());
            // Staff are recognised by name: key "1042" with last name "~1042" is hidden, while the
            // same key with a real last name is kept. For students the explicit flag alone
            // decides.
            if (students ? person->IsDefinedExplicit() : Str(person->GetLastName()) != "~" + key)
                continue;
            person->SetVisible(false);
            persons->StoreRecord(person.get());
            // Each key marked: the log's copy in the support package gives each its pseudonym.
            keys << platform::NarrowToQt(key.c_str());
        }
        if (!keys.isEmpty())
            emit writeLog(loglevel::kWarning,
                          LogMessage("%1%2", logtext::Program(text), logtext::Keys(keys)),
                          "KVLDBOptimTableBuilder::RemoveMissingPersons");
    };
    hide(SchoolDatabase_->STUD(), true, "Found some students that were implicitly added: ");
    hide(SchoolDatabase_->STAF(), false, "Found some staff that were implicitly added: ");
    SchoolDatabase_->CloseAllTables();
}

// Renumbers each person's visible contacts from 0 without gaps, in the order CallsBefore gives. As
// that order starts with the stored number, a second run over unchanged contacts leaves them as
// they are.
void KVLDBOptimTableBuilder::OrderContacts(XDBTable* persons, XDBTable* contacts) {
    KVDBContactTable* table = TableAs<KVDBContactTable>(contacts);
    const std::uint32_t count = persons->CountRecords();
    table->OpenWrite();
    XStopCheck stop;
    for (std::uint32_t p = 0; p < count; ++p) {
        stop();
        // The person's record number is the owner index of the contacts, so counting through the
        // persons reaches each list without reading the person.
        std::vector<std::unique_ptr<KVDBContact>> list =
            VisibleOwned<KVDBContact>(table->GetOwnerKeyIndex(), p);
        std::sort(list.begin(), list.end(),
                  [](const std::unique_ptr<KVDBContact>& a, const std::unique_ptr<KVDBContact>& b) {
                      return CallsBefore(*a, *b);
                  });
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i]->SetCallOrder(static_cast<std::uint32_t>(i));
            table->StoreRecord(list[i].get());
        }
    }
    SchoolDatabase_->CloseAllTables();
}

// Stores each person's highest note severity. The notes table is opened by GetMaxNoteLevel, which
// may also hide empty notes as it goes.
void KVLDBOptimTableBuilder::RecalcNoteLevel(XDBTable* notes, XDBTable* persons) {
    persons->OpenWrite();
    const std::uint32_t count = persons->GetRecordCount();
    XStopCheck stop;
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        std::unique_ptr<KVDBMainPerson> person = ReadAs<KVDBMainPerson>(persons, n);
        if (!person) continue;
        person->SetNoteSeverity(GetMaxNoteLevel(notes, n));
        persons->StoreRecord(person.get());
    }
    SchoolDatabase_->CloseAllTables();
}

// Raises each condition to the level of its definition where that is higher, and replaces unset
// levels with a number. It has to run before RecalcMedConditionLevel, whose plain maximum would
// let an unset level win over every real one.
void KVLDBOptimTableBuilder::ApplyMedConditionDefaults(XDBTable* conditions) {
    XDBCustomFieldDefTable* definitions = SchoolDatabase_->MECT();
    definitions->OpenRead(nullptr);
    // Levels are held by definition record number; a definition that cannot be read keeps kUnset
    // and so has no effect.
    std::vector<std::uint32_t> definitionLevels(definitions->GetRecordCount(), kUnset);
    for (std::uint32_t n = 0; n < definitionLevels.size(); ++n)
        if (std::unique_ptr<XDBCustomFieldDef> d = ReadAs<XDBCustomFieldDef>(definitions, n))
            definitionLevels[n] = d->GetValueType();
    conditions->OpenWrite();
    const std::uint32_t count = conditions->GetRecordCount();
    XStopCheck stop;
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        std::unique_ptr<XDBCustomField> condition = ReadAs<XDBCustomField>(conditions, n);
        if (!condition) continue;
        std::uint32_t level = condition->GetValueType();
        // The index is checked against the table size first, since a condition may point at no
        // definition.
        const std::uint32_t byDefinition = condition->GetFieldDefIdx() < definitionLevels.size()
                                               ? definitionLevels[condition->GetFieldDefIdx()]
                                               : kUnset;
        // A condition at 1 with a definition at 3 becomes 3, and one at 4 with a definition at 2
        // stays 4. An unset condition takes the definition's level, whatever it is.
        if (byDefinition != kUnset && (level == kUnset || byDefinition > level))
            level = byDefinition;
        // When neither side gives a level, 0 is stored, so no unset marker remains in the
        // conditions handled here.
        condition->SetValueType(level == kUnset ? 0 : level);
        conditions->StoreRecord(condition.get());
    }
    SchoolDatabase_->CloseAllTables();
}

void KVLDBOptimTableBuilder::RecalcMedConditionLevel(XDBTable* conditions, XDBTable* persons) {
    XDBCustomFieldTable* table = TableAs<XDBCustomFieldTable>(conditions);
    table->OpenRead(table->GetOwnerFieldIndex());
    persons->OpenWrite();
    const std::uint32_t count = persons->GetRecordCount();
    XStopCheck stop;
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        std::unique_ptr<KVDBMainPerson> person = ReadAs<KVDBMainPerson>(persons, n);
        if (!person) continue;
        // A person without visible conditions is stored with 0, which also clears a level left
        // from an earlier run.
        std::uint32_t level = 0;
        for (const auto& condition : VisibleOwned<XDBCustomField>(table->GetOwnerFieldIndex(), n))
            level = std::max(level, condition->GetValueType());
        person->SetMedSeverity(level);
        persons->StoreRecord(person.get());
    }
    SchoolDatabase_->CloseAllTables();
}

// Works out one conduct level per student, with 2 as the neutral middle. Visible outcomes are
// weighed first; incidents the student is linked to count only when no outcome lies above 2.
void KVLDBOptimTableBuilder::RecalcConductStatus(XDBTable* students) {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBCndOutTable* outcomes = db.CDOU();
    XDBIndex* byTarget = outcomes->GetSlotIndex(KVDBCndOutTable::kTargetOwnerSlot);
    XDBOwnedRecordTable* perpetrators = db.CDIN_PERP();
    XDBOwnedRecordTable* typeLinks = db.CDIN_TYLK();
    outcomes->OpenRead(byTarget);
    // The two link tables are walked in opposite directions: from the student to his incidents
    // here, and from an incident to its types below. Each therefore needs its own index.
    perpetrators->OpenRead(perpetrators->GetRecordOwnerIndex());
    typeLinks->OpenRead(typeLinks->GetOwnerRecordIndex());
    db.CDOU_TYPE()->OpenRead(nullptr);
    db.CDIN_TYPE()->OpenRead(nullptr);
    const std::vector<std::optional<OutcomeType>> outcomeTypes = ReadOutcomeTypes(db.CDOU_TYPE());
    const std::vector<std::optional<IncidentType>> incidentTypes =
        ReadIncidentTypes(db.CDIN_TYPE());
    const std::uint32_t incidentCount = db.CDIN()->CountRecords();

    // What the visible types of each incident are, worked out when a perpetrator first needs it.
    enum : std::uint8_t { kKnown = 1, kNegative = 2, kPositive = 4 };
    // One byte per incident, 0 until it is looked at. kKnown is a bit of its own so that an
    // incident without types is remembered too and not searched again for the next student.
    std::vector<std::uint8_t> incidentKinds(incidentCount, 0);
    auto kindsOf = [&](std::uint32_t incident) {
        // This is a reference, so the bits set below stay in the cache. The caller must have
        // checked that the incident number is in range.
        std::uint8_t& kinds = incidentKinds[incident];
        if (kinds & kKnown) return kinds;
        kinds = kKnown;
        for (const auto& link : OwnedLinks(typeLinks, incident, true)) {
            const std::optional<IncidentType> type = At(incidentTypes, link->GetRecordIdx());
            if (type) kinds |= type->positive ? kPositive : kNegative;
        }
        return kinds;
    };

    students->OpenWrite();
    const std::uint32_t count = students->GetRecordCount();
    XStopCheck stop;
    for (std::uint32_t s = 0; s < count; ++s) {
        stop();
        std::unique_ptr<KVDBStudent> student = ReadAs<KVDBStudent>(students, s);
        if (!student) continue;
        // `high` can only rise from 2 and `low` can only fall. Outcomes of severity 4 and 1 leave
        // them at 4 and 1.
        std::uint32_t high = 2;
        std::uint32_t low = 2;
        KVDBCndOut outcomeKey(&db);
        outcomeKey.SetTargetIdx(s);
        for (const auto& outcome :
             ReadRange<KVDBCndOut>(byTarget, outcomeKey, KVDBCndOut::CompareTarget, true)) {
            if (const std::optional<OutcomeType> type = At(outcomeTypes, outcome->GetTypeIdx())) {
                high = std::max(high, type->severity);
                low = std::min(low, type->severity);
            }
        }
        if (high == 2) {
            XDBOwnedRecord linkKey(&db);
            linkKey.SetRecordIdx(s);
            for (const auto& link : ReadRange<XDBOwnedRecord>(perpetrators->GetRecordOwnerIndex(),
                                                              linkKey, CompareLinkedRecord, true)) {
                // A link to an incident number beyond the table is skipped, as it would index past
                // the end of the cache.
                if (link->GetOwnerIdx() >= incidentCount) continue;
                const std::uint8_t kinds = kindsOf(link->GetOwnerIdx());
                // A negative type gives 3. A positive one lowers `low` to 1 only if no outcome has
                // lowered it already.
                if (kinds & kNegative) high = 3;
                if ((kinds & kPositive) && low == 2) low = 1;
                // Once `high` has left 2 the result no longer depends on `low`, so the remaining
                // links need not be read.
                if (high != 2) break;
            }
        }
        // Anything above 2 outweighs anything below it: outcomes 4 and 1 give 4, a single outcome
        // 1 with no negative incident gives 1, and a student with neither outcomes nor incidents
        // gets 2.
        student->SetCndSeverity(high != 2 ? high : low);
        students->StoreRecord(student.get());
    }
    SchoolDatabase_->CloseAllTables();
}

// Completes visible incidents first, then visible outcomes, with names, levels and points taken
// from the type tables read at the start. Hidden records are passed over unchanged.
void KVLDBOptimTableBuilder::OptimizeConductRecords() {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBCndInTable* incidents = db.CDIN();
    KVDBCndOutTable* outcomes = db.CDOU();
    XDBOwnedRecordTable* typeLinks = db.CDIN_TYLK();
    KVDBStudentTable* students = db.STUD();
    incidents->OpenWrite();
    outcomes->OpenWrite();
    // Both note tables are opened for writing because GetMaxNoteLevel may hide empty notes in
    // them.
    db.CDIN_NOTE()->OpenWrite();
    db.CDOU_NOTE()->OpenWrite();
    db.CDIN_TYPE()->OpenRead(nullptr);
    db.CDOU_TYPE()->OpenRead(nullptr);
    typeLinks->OpenRead(typeLinks->GetOwnerRecordIndex());
    students->OpenRead(nullptr);
    const std::vector<std::optional<IncidentType>> incidentTypes =
        ReadIncidentTypes(db.CDIN_TYPE());
    const std::vector<std::optional<OutcomeType>> outcomeTypes = ReadOutcomeTypes(db.CDOU_TYPE());

    bool reported = false;
    const std::uint32_t incidentCount = incidents->GetRecordCount();
    for (std::uint32_t i = 0; i < incidentCount; ++i) {
        std::unique_ptr<KVDBCndIn> incident = ReadAs<KVDBCndIn>(incidents, i);
        if (!incident || !incident->IsVisible()) continue;
        incident->SetNoteSeverity(GetMaxNoteLevel(db.CDIN_NOTE(), i));
        std::string names;
        bool found = false;
        bool allPositive = true;
        // Names are joined in index order, so two types "Late" and "Absent" met in that order give
        // "Late, Absent". Links to types that cannot be found are left out.
        for (const auto& link : OwnedLinks(typeLinks, i, false)) {
            const std::optional<IncidentType> type = At(incidentTypes, link->GetRecordIdx());
            if (!type) continue;
            if (found) names += ", ";
            names += type->name;
            found = true;
            allPositive = allPositive && type->positive;
        }
        // Without the test of `found`, an incident with no known type would count as positive,
        // since `allPositive` starts as true. One type that is not positive is enough to make the
        // whole incident not positive.
        incident->SetPositive(found && allPositive);
        if (names.empty()) {
            incident->SetDisplayName("[No Name]");
            // Only the first incident without a type name is logged, so a large import does not
            // flood the log.
            if (!reported)
                LogInfo(LogMessage("Incident %1 has no type assigned.",
                                   logtext::Key(incident->GetAdminKey())));
            reported = true;
        } else {
            incident->SetDisplayName(names.c_str());
        }
        incidents->StoreRecord(incident.get());
    }

    // Reset so that the first outcome without a type is logged as well, even if an incident was.
    reported = false;
    const std::uint32_t outcomeCount = outcomes->GetRecordCount();
    for (std::uint32_t o = 0; o < outcomeCount; ++o) {
        std::unique_ptr<KVDBCndOut> outcome = ReadAs<KVDBCndOut>(outcomes, o);
        if (!outcome || !outcome->IsVisible()) continue;
        outcome->SetNoteSeverity(GetMaxNoteLevel(db.CDOU_NOTE(), o));
        if (const std::optional<OutcomeType> type = At(outcomeTypes, outcome->GetTypeIdx())) {
            outcome->SetDisplayName(type->name.c_str());
            outcome->SetSeverity(type->severity);
            // The later assignment wins. A type with 5 merits and 2 demerits gives -2, and one
            // with neither leaves the stored points as they are.
            if (type->merits != 0) outcome->SetMerits(static_cast<std::int32_t>(type->merits));
            if (type->demerits != 0) outcome->SetMerits(Negated(type->demerits));
        } else {
            outcome->SetDisplayName("[No Name]");
            // 2 is the neutral level RecalcConductStatus starts from.
            outcome->SetSeverity(2);
            if (!reported)
                LogInfo(LogMessage("Outcome %1 has no type assigned.",
                                   logtext::Key(outcome->GetAdminKey())));
            reported = true;
        }
        // Imported points override those of the type, and imported demerits override imported
        // merits. Type merits of 5 with imported demerits of 3 end as -3, so these lines must
        // follow the type's.
        if (outcome->GetImportedMerits() != 0) outcome->SetMerits(outcome->GetImportedMerits());
        if (outcome->GetImportedDemerits() != 0)
            outcome->SetMerits(Negated(static_cast<std::uint32_t>(outcome->GetImportedDemerits())));
        // The student's current name is copied into the outcome. If the target cannot be read as a
        // student, the name stored with the outcome serves as last name, with an empty first name.
        if (std::unique_ptr<KVDBStudent> target =
                ReadAs<KVDBStudent>(students, outcome->GetTargetIdx())) {
            outcome->SetTargetLastName(Str(target->GetLastName()).c_str());
            outcome->SetTargetFirstName(Str(target->GetFirstName()).c_str());
        } else {
            const std::string name = Str(outcome->GetTargetName());
            outcome->SetTargetLastName(name.empty() ? "[No Name]" : name.c_str());
            outcome->SetTargetFirstName("");
        }
        outcomes->StoreRecord(outcome.get());
    }
    SchoolDatabase_->CloseAllTables();
}

// Sums credit minus debit over each student's visible fees and stores the result; a student
// without fees gets 0.
void KVLDBOptimTableBuilder::RecalcFeeBalances() {
    KVDBStudentTable* students = SchoolDatabase_->STUD();
    KVDBFeeTable* fees = SchoolDatabase_->STUD_FEES();
    fees->OpenRead(fees->GetOwnerAccountKeyIndex());
    students->OpenWrite();
    const std::uint32_t count = students->GetRecordCount();
    XStopCheck stop;
    for (std::uint32_t s = 0; s < count; ++s) {
        stop();
        std::unique_ptr<KVDBStudent> student = ReadAs<KVDBStudent>(students, s);
        if (!student) continue;
        // Wrapping unsigned sums give the 32-bit two's-complement balance.
        std::uint32_t balance = 0;
        // A credit of 50 and a debit of 80 leave 0xFFFFFFE2, which is -30 when read as signed. The
        // order of the fees does not matter, as wrapping sums come out the same in any order.
        for (const auto& fee : VisibleOwned<KVDBFee>(fees->GetOwnerAccountKeyIndex(), s))
            balance += static_cast<std::uint32_t>(fee->GetCredit()) -
                       static_cast<std::uint32_t>(fee->GetDebit());
        student->SetFeeBalance(balance);
        students->StoreRecord(student.get());
    }
    SchoolDatabase_->CloseAllTables();
}
