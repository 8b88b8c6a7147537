// Conduct types, incidents, outcomes and their custom columns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/xcurrency.h"
#include "core/xdate.h"
#include "core/xdatetime.h"
#include "core/xstrutil.h"
#include "core/xtime.h"
#include "framework/logmanager.h"
#include "import/kvfieldids.h"
#include "import/kvimpexception.h"
#include "import/kvimportattmarks.h"
#include "import/kvimporteventstate.h"
#include "import/kvimportfield.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportpersonline.h"
#include "import/kvimportrecordstore.h"
#include "import/kvuniversalimport.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvldbschooldatabase.h"

using namespace kvimport::events;

// ---- conduct types ----

void KVUniversalImport::StoreCndTypeName(KVDBCndType* type, const XString& code) {
    // An empty code leaves the type as it is, so a blank column does not wipe a code stored
    // earlier.
    if (code.Length() == 0) return;
    type->SetCode(code.CStr());
    // The code fills in for the name only while the name is still the admin key. With key "12" and
    // name "12", code "FGT" gives the name CaseText("FGT"); a name already set to "Fighting"
    // stays.
    if (XStrCmp(type->GetName(), type->GetAdminKey()) == 0) type->SetName(CaseText(code).CStr());
}

namespace {
// The name column of a conduct type: the name, and the code's first three characters while the
// code is still the key.
void StoreCndTypeRowName(KVDBCndType* type, const XString& name) {
    // An empty name changes neither the name nor the code.
    if (name.Length() == 0) return;
    type->SetName(KVUniversalImport::CaseText(name).CStr());
    // The short code comes from the value as read, not from its recased form: with key "12" and
    // code still "12", the name "Fighting" gives the code "Fig". A code that differs from the key
    // is kept.
    if (XStrCmp(type->GetCode(), type->GetAdminKey()) == 0) type->SetCode(name.Left(3).CStr());
}

// A flag that is set unless the value says no (an empty value says no).
bool FlagUnlessFalse(const XString& value) {
    // A value that is not recognised as a no sets the flag, even when it is no clear yes either.
    return !KVUniversalImport::ValueIsFalse(value);
}
}  // namespace

// The frame shared by the conduct type tables: it finds or creates the record by the key column,
// hands the header's columns to storeColumn and stores the record once at the end. The key column
// is handed over as well, so storeColumn has to pass over ids it does not know.
template <class StoreColumn>
void KVUniversalImport::StoreCndTypeRecord(KVDBCndTypeTable* table, int keyId,
                                           StoreColumn storeColumn) {
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(keyId);
    // Without a key column there is no record to address, and a null table is how callers pass on
    // that no school database is open; both end the store without a change.
    if (keyColumn == nullptr || table == nullptr) return;
    std::unique_ptr<KVDBCndType> type =
        table->FindOrCreateByAdminKey(GetFieldValue(keyColumn).CStr());
    MarkSeen(table, type.get());
    // Marks a type that has a line of its own. Types that StoreIncidentField and StoreOutcomeField
    // create from a mere reference do not get this flag from them.
    type->SetDefinedExplicit(true);
    // Columns run in header order, yet name and code end the same either way when both start as
    // the key. Key "12", name "Fighting", code "FGT": name first gives the code "Fig", which "FGT"
    // then replaces; code first gives a name made from "FGT", which "Fighting" then replaces.
    for (int i = 0; i < header.Count(); ++i) storeColumn(*type, header.At(i));
    table->StoreRecord(type.get());
}

namespace {
// The column step of a conduct type store whose columns are a table: a column the table names is
// read and stored through its row, any other is left unread.
template <std::size_t N>
auto ThroughColumns(KVUniversalImport& import, const ColumnStore<KVDBCndType> (&columns)[N]) {
    // The returned step holds references to the importer and to the column table, so both must
    // outlive it. The callers pass a static table and use the step within the same call.
    return [&import, &columns](KVDBCndType& type, KVImportField* column) {
        const int id = column->FieldId();
        for (const ColumnStore<KVDBCndType>& row : columns) {
            // The value is worked out only after a row matches, which spares unnamed columns the
            // evaluation of their modifiers in GetFieldValue.
            if (row.id != id) continue;
            row.store(import, type, import.GetFieldValue(column));
            return;
        }
    };
}
}  // namespace

void KVUniversalImport::StoreCndInTypeFields() {
    using Type = KVDBCndType;
    // The functions capture nothing and get the importer as a parameter, so the table can be a
    // constant built once. A column missing here is ignored without a message, the key column
    // among them.
    static constexpr ColumnStore<Type> kColumns[] = {
        {kCndInTypeCode,
         [](KVUniversalImport& im, Type& t, const XString& v) { im.StoreCndTypeName(&t, v); }},
        {kCndInTypeName,
         [](KVUniversalImport&, Type& t, const XString& v) { StoreCndTypeRowName(&t, v); }},
        {kCndInTypeCategory,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetCategory(v.CStr()); }},
        {kCndInTypeStateID,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetStateID(v.CStr()); }},
        {kCndInTypeViolenceCode,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetViolenceCode(v.CStr()); }},
        {kCndInTypeWeaponCode,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetWeaponCode(v.CStr()); }},
        {kCndInTypePositive, [](KVUniversalImport&, Type& t,
                                const XString& v) { t.SetIsPositive(FlagUnlessFalse(v)); }},
        {kCndInTypeAlcoholRelated,
         [](KVUniversalImport&, Type& t, const XString& v) {
             t.SetAlcoholRelated(FlagUnlessFalse(v));
         }},
        {kCndInTypeDrugRelated, [](KVUniversalImport&, Type& t,
                                   const XString& v) { t.SetDrugRelated(FlagUnlessFalse(v)); }},
        {kCndInTypeFightRelated, [](KVUniversalImport&, Type& t,
                                    const XString& v) { t.SetFightRelated(FlagUnlessFalse(v)); }},
        {kCndInTypeGangRelated, [](KVUniversalImport&, Type& t,
                                   const XString& v) { t.SetGangRelated(FlagUnlessFalse(v)); }},
        {kCndInTypeHateCrime,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetHateCrime(FlagUnlessFalse(v)); }},
    };
    // The null check belongs here because the table is fetched through the database pointer;
    // StoreCndTypeRecord then gives up on the null table.
    StoreCndTypeRecord(schoolDatabase_ != nullptr ? schoolDatabase_->CDIN_TYPE() : nullptr,
                       kCndInTypeKey, ThroughColumns(*this, kColumns));
}

// Works as StoreCndInTypeFields does, with one difference to keep in mind: the positive flag is
// read through IsYes here and through FlagUnlessFalse there, so the two tables do not treat flag
// values by the same reader.
void KVUniversalImport::StoreCndOutTypeFields() {
    using Type = KVDBCndType;
    static constexpr ColumnStore<Type> kColumns[] = {
        {kCndOutTypeCode,
         [](KVUniversalImport& im, Type& t, const XString& v) { im.StoreCndTypeName(&t, v); }},
        {kCndOutTypeName,
         [](KVUniversalImport&, Type& t, const XString& v) { StoreCndTypeRowName(&t, v); }},
        {kCndOutTypePositive,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetIsPositive(IsYes(v)); }},
        {kCndOutTypeSeverity,
         [](KVUniversalImport& im, Type& t, const XString& v) {
             t.SetSeverity(static_cast<std::uint32_t>(im.CndSeverityFromString(v)));
         }},
        {kCndOutTypeCategory,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetCategory(v.CStr()); }},
        {kCndOutTypeMerits,
         [](KVUniversalImport& im, Type& t, const XString& v) {
             // An empty value counts as 0 without a message, and text that is no count is reported
             // under this column's name and also gives 0. A blank merits column therefore resets
             // merits stored earlier.
             t.SetMerits(
                 static_cast<std::uint32_t>(im.ReadCountOrDefault(v, 0, kCndOutTypeMerits)));
         }},
        {kCndOutTypeDemerits,
         [](KVUniversalImport& im, Type& t, const XString& v) {
             // The same rule as for merits; the field id differs so that a report names the
             // demerits column.
             t.SetDemerits(
                 static_cast<std::uint32_t>(im.ReadCountOrDefault(v, 0, kCndOutTypeDemerits)));
         }},
        {kCndOutTypeStateID,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetStateID(v.CStr()); }},
    };
    StoreCndTypeRecord(schoolDatabase_ != nullptr ? schoolDatabase_->CDOU_TYPE() : nullptr,
                       kCndOutTypeKey, ThroughColumns(*this, kColumns));
}

// Stores the plain code tables (reasons and statuses), which have only a code, a name and a state
// id besides their key. The ids are parameters, so comparisons take the place of the constant
// column table the type stores use.
void KVUniversalImport::StoreCndCodeFields(KVDBCndTypeTable* table, int codeId, int nameId,
                                           int stateId) {
    // The key column is taken to be the id just below the code's id. Renumbering the field ids so
    // that a key no longer directly precedes its code would make this look for the wrong column.
    StoreCndTypeRecord(table, codeId - 1, [&](KVDBCndType& type, KVImportField* column) {
        const int id = column->FieldId();
        if (id == codeId)
            StoreCndTypeName(&type, GetFieldValue(column));
        else if (id == nameId)
            StoreCndTypeRowName(&type, GetFieldValue(column));
        else if (id == stateId)
            type.SetStateID(GetFieldValue(column).CStr());
    });
}

void KVUniversalImport::StoreCndOutReasonFields() {
    // The table is fetched through the database pointer in the argument list below, so the null
    // check in StoreCndTypeRecord would come too late.
    if (schoolDatabase_ == nullptr) return;
    StoreCndCodeFields(schoolDatabase_->CDOU_REAS(), kCndOutReasonCode, kCndOutReasonName,
                       kCndOutReasonStateID);
}

void KVUniversalImport::StoreCndOutStatusFields() {
    if (schoolDatabase_ == nullptr) return;
    StoreCndCodeFields(schoolDatabase_->CDOU_STAT(), kCndOutStatusCode, kCndOutStatusName,
                       kCndOutStatusStateID);
}

// ---- conduct incidents and outcomes ----

namespace {
// Each row ties the columns a moment may arrive in (date, time, or both in one) to the setters for
// its two halves. StoreMoment works from these rows, so a new moment needs a row here and no
// further branch in StoreIncidentField.
constexpr Moment<KVDBCndIn> kIncidentMoments[] = {
    {kCndInDate, kCndInTime, kCndInDateTime, &KVDBCndIn::SetDate, &KVDBCndIn::SetTime},
    {kCndInReferralDate, kCndInReferralTime, kCndInReferralDateTime, &KVDBCndIn::SetReferralDate,
     &KVDBCndIn::SetReferralTime},
    {kCndInPoliceDate, kCndInPoliceTime, kCndInPoliceDateTime, &KVDBCndIn::SetPoliceDate,
     &KVDBCndIn::SetPoliceTime},
    {kCndInFireDate, kCndInFireTime, kCndInFireDateTime, &KVDBCndIn::SetFireDate,
     &KVDBCndIn::SetFireTime},
    {kCndInAmbDate, kCndInAmbTime, kCndInAmbDateTime, &KVDBCndIn::SetAmbDate,
     &KVDBCndIn::SetAmbTime},
};
// Planned and actual times are separate moments, so a line that gives only the actual ones does
// not touch the planned ones through this table.
constexpr Moment<KVDBCndOut> kOutcomeMoments[] = {
    {kCndOutStartDate, kCndOutStartTime, kCndOutStartDateTime, &KVDBCndOut::SetStartDate,
     &KVDBCndOut::SetStartTime},
    {kCndOutEndDate, kCndOutEndTime, kCndOutEndDateTime, &KVDBCndOut::SetEndDate,
     &KVDBCndOut::SetEndTime},
    {kCndOutActualStartDate, kCndOutActualStartTime, kCndOutActualStartDateTime,
     &KVDBCndOut::SetActualStartDate, &KVDBCndOut::SetActualStartTime},
    {kCndOutActualEndDate, kCndOutActualEndTime, kCndOutActualEndDateTime,
     &KVDBCndOut::SetActualEndDate, &KVDBCndOut::SetActualEndTime},
};

// One text column of an incident: its field id, the setter it goes to and how the value is recased
// before it is stored.
struct IncidentText {
    int id;
    void (KVDBCndIn::*set)(const char*);
    // 0 as it is, 1 CaseText, 2 CaseTextIfLong(4)
    int casing;
};
// Codes, ids and reports are kept exactly as read, since recasing could change what they refer to;
// the name columns and the stations are recased.
constexpr IncidentText kIncidentTexts[] = {
    {kCndInCode, &KVDBCndIn::SetCode, 0},
    {kCndInContext, &KVDBCndIn::SetContext, 0},
    {kCndInStateID, &KVDBCndIn::SetStateID, 0},
    {kCndInCategory, &KVDBCndIn::SetCategory, 0},
    {kCndInDamages, &KVDBCndIn::SetDamages, 0},
    {kCndInWeaponCode, &KVDBCndIn::SetWeaponCode, 0},
    {kCndInViolenceCode, &KVDBCndIn::SetViolenceCode, 0},
    {kCndInReferrerName, &KVDBCndIn::SetReferrerName, 1},
    {kCndInRefereeName, &KVDBCndIn::SetRefereeName, 1},
    {kCndInPerpName, &KVDBCndIn::SetPerpName, 1},
    {kCndInVictimName, &KVDBCndIn::SetVictimName, 1},
    {kCndInWitnessName, &KVDBCndIn::SetWitnessName, 1},
    {kCndInPoliceName, &KVDBCndIn::SetPoliceName, 1},
    {kCndInFireName, &KVDBCndIn::SetFireName, 1},
    {kCndInAmbName, &KVDBCndIn::SetAmbName, 1},
    {kCndInPoliceID, &KVDBCndIn::SetPoliceID, 0},
    {kCndInFireID, &KVDBCndIn::SetFireID, 0},
    {kCndInAmbID, &KVDBCndIn::SetAmbID, 0},
    {kCndInPoliceReport, &KVDBCndIn::SetPoliceReport, 0},
    {kCndInFireReport, &KVDBCndIn::SetFireReport, 0},
    {kCndInAmbReport, &KVDBCndIn::SetAmbReport, 0},
    {kCndInPoliceStation, &KVDBCndIn::SetPoliceStation, 2},
    {kCndInFireStation, &KVDBCndIn::SetFireStation, 2},
    {kCndInAmbStation, &KVDBCndIn::SetAmbStation, 2},
};

// One yes/no column of an incident and its setter. The values go through FlagUnlessFalse, so an
// empty column clears the flag instead of leaving it.
struct IncidentFlag {
    int id;
    void (KVDBCndIn::*set)(bool);
};
constexpr IncidentFlag kIncidentFlags[] = {
    {kCndInAlcoholRelated, &KVDBCndIn::SetAlcoholRelated},
    {kCndInDrugRelated, &KVDBCndIn::SetDrugRelated},
    {kCndInFightRelated, &KVDBCndIn::SetFightRelated},
    {kCndInGangRelated, &KVDBCndIn::SetGangRelated},
    {kCndInHateCrime, &KVDBCndIn::SetHateCrime},
    {kCndInPoliceCalled, &KVDBCndIn::SetPoliceCalled},
    {kCndInFireCalled, &KVDBCndIn::SetFireCalled},
    {kCndInAmbCalled, &KVDBCndIn::SetAmbCalled},
};
}  // namespace

// Tries the column against the text, flag and moment tables, then the participants, the
// references, the type and the note; the first match ends the search. What is left over goes to
// the custom fields, so a new built-in column must be handled before that last step or it ends up
// there.
void KVUniversalImport::StoreIncidentField(KVImportField* field, KVDBCndIn* incident,
                                           const XString& value) {
    const int id = field->FieldId();
    for (const IncidentText& text : kIncidentTexts) {
        if (text.id != id) continue;
        // There is no test for an empty value here: a blank text column blanks the field of an
        // incident that already exists.
        const XString stored = text.casing == 0   ? value
                               : text.casing == 1 ? CaseText(value)
                                                  : CaseTextIfLong(value, 4);
        (incident->*text.set)(stored.CStr());
        return;
    }
    for (const IncidentFlag& flag : kIncidentFlags) {
        if (flag.id != id) continue;
        (incident->*flag.set)(FlagUnlessFalse(value));
        return;
    }
    if (StoreMoment(*this, kIncidentMoments, id, incident, value)) return;
    // The number is usable because StoreConductFields stores a new incident before it runs the
    // columns. The links and the note below are filed under it.
    const std::uint32_t number = static_cast<std::uint32_t>(incident->GetRecordNumber());
    // Built on each call, not as a static table, because the table pointers come from the school
    // database open at the time.
    const struct {
        int id;
        XDBOwnedRecordTable* table;
    } participants[] = {{kCndInPerpStdRef, schoolDatabase_->CDIN_PERP()},
                        {kCndInVictimStdRef, schoolDatabase_->CDIN_VICT()},
                        {kCndInWitnessStdRef, schoolDatabase_->CDIN_WITN()}};
    for (const auto& participant : participants) {
        if (participant.id != id) continue;
        // An empty reference names nobody, so no link is made and links from other lines stay.
        if (value.Length() == 0) return;
        // The link is looked up by incident and student together, so a second line that names the
        // same student for this incident finds the existing link, while another student gets one
        // of his own.
        std::unique_ptr<XDBOwnedRecord> link =
            participant.table->FindOrCreate(number, GetStudentIdx(value));
        MarkSeen(participant.table, link.get());
        participant.table->StoreRecord(link.get());
        return;
    }
    using Incident = KVDBCndIn;
    // An empty room reference is still passed to GetRoomIdx and its result stored, whereas an
    // empty staff reference leaves the stored index alone.
    static constexpr ColumnStore<Incident> kColumns[] = {
        {kCndInRoomRef, [](KVUniversalImport& im, Incident& r,
                           const XString& v) { r.SetRoomIdx(im.GetRoomIdx(v)); }},
        {kCndInReferrerStaffRef,
         [](KVUniversalImport& im, Incident& r, const XString& v) {
             if (v.Length() > 0) r.SetReferrerIdx(im.GetStaffIdx(v));
         }},
        {kCndInRefereeStaffRef,
         [](KVUniversalImport& im, Incident& r, const XString& v) {
             if (v.Length() > 0) r.SetRefereeIdx(im.GetStaffIdx(v));
         }},
    };
    if (StoreColumn(kColumns, *this, id, *incident, value)) return;
    if (id == kCndInTypeRef) {
        if (value.Length() == 0) return;
        KVDBCndTypeTable* types = schoolDatabase_->CDIN_TYPE();
        // The type may not have had a line of its own yet, so it is created from its key when
        // absent. Conduct types can thus be imported after the incidents that refer to them.
        std::unique_ptr<KVDBCndType> type = types->FindOrCreateByAdminKey(value.CStr());
        MarkSeen(types, type.get());
        types->StoreRecord(type.get());
        XDBOwnedRecordTable* links = schoolDatabase_->CDIN_TYLK();
        // Incident types are links, not a field of the incident, so lines with the same incident
        // and different types add up. The type is stored before this because the link is keyed by
        // its record number.
        std::unique_ptr<XDBOwnedRecord> link =
            links->FindOrCreate(number, static_cast<std::uint32_t>(type->GetRecordNumber()));
        MarkSeen(links, link.get());
        links->StoreRecord(link.get());
    } else if (id == kCndInNote) {
        // The one-column note has a fixed key under the incident's number, so notes from several
        // lines of one incident share that key.
        StoreNote(number, kOneColumnNoteKey, value, schoolDatabase_->CDIN_NOTE());
    } else if (id != kCndInPerpStaffRef && id != kCndInVictimStaffRef &&
               id != kCndInWitnessStaffRef) {
        // Staff participants are not stored; custom and kind/value columns are.
        StoreConductCustomField(field, incident, nullptr);
    }
}

// The outcome's counterpart of StoreIncidentField, with the same rule that unmatched columns fall
// through to the custom fields. It also needs the incident, because a target student may have to
// be linked to it as perpetrator.
void KVUniversalImport::StoreOutcomeField(KVImportField* field, KVDBCndIn* incident,
                                          KVDBCndOut* outcome, const XString& value) {
    const int id = field->FieldId();
    if (StoreMoment(*this, kOutcomeMoments, id, outcome, value)) return;
    const struct {
        int id;
        KVDBCndTypeTable* table;
        void (KVDBCndOut::*set)(std::uint32_t);
    } codes[] = {{kCndOutReasonRef, schoolDatabase_->CDOU_REAS(), &KVDBCndOut::SetReasonIdx},
                 {kCndOutStatusRef, schoolDatabase_->CDOU_STAT(), &KVDBCndOut::SetStatusIdx},
                 {kCndOutTypeRef, schoolDatabase_->CDOU_TYPE(), &KVDBCndOut::SetTypeIdx}};
    for (const auto& code : codes) {
        if (code.id != id) continue;
        // An empty reference keeps the reason, status or type the outcome already has.
        if (value.Length() == 0) return;
        std::unique_ptr<KVDBCndType> type = code.table->FindOrCreateByAdminKey(value.CStr());
        MarkSeen(code.table, type.get());
        // Stored before its number is taken, so that the outcome refers to a record that is in the
        // table. The type is created from the key when it is absent, as for incident types.
        code.table->StoreRecord(type.get());
        (outcome->*code.set)(static_cast<std::uint32_t>(type->GetRecordNumber()));
        return;
    }
    using Outcome = KVDBCndOut;
    // Blank texts and counts overwrite here (a blank merits value gives 0), but a blank referee
    // reference leaves the stored one.
    static constexpr ColumnStore<Outcome> kColumns[] = {
        {kCndOutCode,
         [](KVUniversalImport&, Outcome& o, const XString& v) { o.SetCode(v.CStr()); }},
        {kCndOutDuration,
         [](KVUniversalImport&, Outcome& o, const XString& v) { o.SetDuration(v.CStr()); }},
        {kCndOutActualDuration,
         [](KVUniversalImport&, Outcome& o, const XString& v) { o.SetActualDuration(v.CStr()); }},
        {kCndOutTargetName, [](KVUniversalImport&, Outcome& o,
                               const XString& v) { o.SetTargetName(CaseText(v).CStr()); }},
        {kCndOutRefereeName, [](KVUniversalImport&, Outcome& o,
                                const XString& v) { o.SetRefereeName(CaseText(v).CStr()); }},
        {kCndOutMerits,
         [](KVUniversalImport& im, Outcome& o, const XString& v) {
             o.SetImportedMerits(im.ReadCountOrDefault(v, 0, kCndOutMerits));
         }},
        {kCndOutDemerits,
         [](KVUniversalImport& im, Outcome& o, const XString& v) {
             o.SetImportedDemerits(im.ReadCountOrDefault(v, 0, kCndOutDemerits));
         }},
        {kCndOutRefereeStaffRef,
         [](KVUniversalImport& im, Outcome& o, const XString& v) {
             if (v.Length() > 0) o.SetRefereeIdx(im.GetStaffIdx(v));
         }},
        // The reverse of the other flag columns: a "no" word or an empty value completes.
        {kCndOutCompleted, [](KVUniversalImport&, Outcome& o,
                              const XString& v) { o.SetCompleted(FirstCharIn(v, "N0FUnfu")); }},
    };
    if (StoreColumn(kColumns, *this, id, *outcome, value)) return;
    // The key, the incident, the staff target and the room are read with the line.
    if (id == kCndOutKey || id == kCndOutInRef || id == kCndOutTargetStaffRef ||
        id == kCndOutRoomRef)
        return;
    if (id == kCndOutTargetStdRef) {
        if (value.Length() == 0) return;
        const std::uint32_t student = GetStudentIdx(value);
        outcome->SetTargetIdx(student);
        // The target gets the outcome: an outcome given to a victim or a witness of an incident
        // the lines name makes no perpetrator of him. Only an outcome that stands for an incident
        // of its own (no CndOutInRef) says who its incident's perpetrator is.
        if (headerState_->IncidentField != headerState_->KeyField) return;
        XDBOwnedRecordTable* perps = Writable(schoolDatabase_->CDIN_PERP());
        // Looked up by incident and student, so several outcomes given to one student for the same
        // incident share a single perpetrator link.
        std::unique_ptr<XDBOwnedRecord> link =
            perps->FindOrCreate(static_cast<std::uint32_t>(incident->GetRecordNumber()), student);
        MarkSeen(perps, link.get());
        perps->StoreRecord(link.get());
    } else if (id == kCndOutNote) {
        KVDBCndOutTable* outcomes = schoolDatabase_->CDOU();
        // The note is filed under the outcome's record number, and a new outcome is otherwise not
        // stored until the columns are done. Columns after the note are still saved by the final
        // store in StoreConductFields.
        outcomes->StoreRecord(outcome);
        StoreNote(static_cast<std::uint32_t>(outcome->GetRecordNumber()), kOneColumnNoteKey, value,
                  schoolDatabase_->CDOU_NOTE());
    } else {
        StoreConductCustomField(field, incident, outcome);
    }
}

void KVUniversalImport::StoreConductFields() {
    if (schoolDatabase_ == nullptr) return;
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = nullptr;
    // The first key column in header order decides what the line is. With CndInKey ahead of
    // CndOutKey it is an incident line and its outcome columns are skipped; the other way round it
    // is an outcome line and CndInKey is passed over.
    for (int i = 0; i < header.Count() && keyColumn == nullptr; ++i)
        if (header.At(i)->FieldId() == kCndInKey || header.At(i)->FieldId() == kCndOutKey)
            keyColumn = header.At(i);
    if (keyColumn == nullptr) return;
    const bool outcomeHeader = keyColumn->FieldId() == kCndOutKey;
    // An outcome line with key "O5" and CndOutInRef "I2" stores outcome "O5" under incident "I2".
    // Without a CndOutInRef column the outcome's key serves for both, which gives an incident "O5"
    // standing for this outcome alone.
    KVImportField* incidentColumn = keyColumn;
    KVImportField* outcomeColumn = nullptr;
    if (outcomeHeader) {
        outcomeColumn = keyColumn;
        if (KVImportField* reference = header.Find(kCndOutInRef)) incidentColumn = reference;
    }

    // 1. The incident, and the outcome of an outcome header.
    KVDBCndInTable* incidents = schoolDatabase_->CDIN();
    std::unique_ptr<KVDBCndIn> incident =
        incidents->FindOrCreateByAdminKey(GetFieldValue(incidentColumn).CStr());
    MarkSeen(incidents, incident.get());
    // An incident reached only through an outcome line is not marked as defined by a line of its
    // own.
    if (!outcomeHeader) incident->SetDefinedExplicit(true);
    // A new incident must be in its table before anything else happens: the outcome, the
    // participant links, the type links and the note are all filed under its record number.
    kvimport::StoreWhenNew(incidents, incident.get());
    KVDBCndOutTable* outcomes = schoolDatabase_->CDOU();
    std::unique_ptr<KVDBCndOut> outcome;
    if (outcomeColumn != nullptr) {
        // Outcome keys count within their incident: key "1" under two incidents gives two
        // outcomes.
        outcome = outcomes->FindOrCreateByOwnerAdminKey(
            static_cast<std::uint32_t>(incident->GetRecordNumber()),
            GetFieldValue(outcomeColumn).CStr());
        MarkSeen(outcomes, outcome.get());
        outcome->SetDefinedExplicit(true);
    }

    // 2 and 3. The columns: outcome columns only when there is an outcome.
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        // The incident's key has been used already, and a negative id would otherwise fall through
        // to the custom field step. An outcome key beside a CndOutInRef column does pass this test
        // and is dropped in StoreOutcomeField.
        if (column == incidentColumn || id == kCndInKey || id < 0) continue;
        const bool outcomeField = kCndOutFields.Contains(id);
        if (outcomeField) {
            // On an incident line there is no outcome to take the value, so the column is skipped
            // without being read.
            if (outcome != nullptr)
                StoreOutcomeField(column, incident.get(), outcome.get(), GetFieldValue(column));
        } else {
            StoreIncidentField(column, incident.get(), GetFieldValue(column));
        }
    }

    // 4. The outcome and the incident.
    if (outcome != nullptr) outcomes->StoreRecord(outcome.get());
    // Needed for new incidents too: the earlier store came before the columns, so their values
    // exist only in the object until now.
    incidents->StoreRecord(incident.get());
}

// A null outcome selects the incident's tables. StoreIncidentField passes null even on an outcome
// line, so an incident's custom column goes to the incident there as well.
void KVUniversalImport::StoreConductCustomField(KVImportField* field, KVDBCndIn* incident,
                                                KVDBCndOut* outcome) {
    // Record, table, values and definitions must all come from the same side; a mix would file an
    // outcome's value under an incident's number or the reverse.
    CustomFieldOwner owner;
    if (outcome != nullptr) {
        owner.record = outcome;
        owner.table = schoolDatabase_->CDOU();
        owner.values = schoolDatabase_->CDOU_CUST();
        owner.definitions = schoolDatabase_->CODF();
    } else {
        owner.record = incident;
        owner.table = schoolDatabase_->CDIN();
        owner.values = schoolDatabase_->CDIN_CUST();
        owner.definitions = schoolDatabase_->CIDF();
    }
    StoreCustomFields(field, owner);
}
