// What hangs off a person line: custom and communication values (also of sections and conduct
// records), one-column notes, medical conditions and history with their types, and notes.
#include <memory>

#include "core/xcurrency.h"
#include "core/xdate.h"
#include "core/xdatetime.h"
#include "core/xstring.h"
#include "core/xtime.h"
#include "framework/logmanager.h"
#include "import/kvfieldids.h"
#include "import/kvimportfield.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportpersonfields.h"
#include "import/kvimportpersonline.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

using kvimport::CustomOwnerKind;
using kvimport::PersonField;

// StoreNote puts this title on each note it writes, because a one-column note brings nothing but
// its text. Notes read by StoreNoteFields take their title from the line's own title column.
constexpr char kOneColumnNoteTitle[] = "Note";

using kvimport::kLinkIncident;
using kvimport::kLinkSection;
using kvimport::kLinkStaff;
using kvimport::kLinkStudent;

// The value type of amounts.
constexpr int kCurrency = 10;

// A record that has not been stored yet has a negative number, and the cast turns that into a huge
// unsigned one: -1 becomes 4294967295. A record must therefore be stored before its number is used
// as the key of another record.
std::uint32_t NumberOf(const XDBRecord& record) {
    return static_cast<std::uint32_t>(record.GetRecordNumber());
}

}  // namespace

// ---- custom and communication values ----

void KVUniversalImport::ClearPendingCommunication() {
    // The definition and the value type belong together and are dropped together. A type of -1
    // means that no type column has been read, which makes the value case of StoreCustomFields
    // look for one behind the value.
    state_->pendingDefinition.reset();
    state_->pendingValueType = -1;
}

// A pending definition belongs to the line it was read on; a store method that does not begin
// its lines through the person steps (sections, conduct) still never sees one of an earlier
// line.
void KVUniversalImport::SyncPendingLine() {
    // The file pointer is compared and not followed here. With no input open, null and -1 stand
    // for the file and line.
    const XTextFile* file =
        state_->inputStack.empty() ? nullptr : state_->inputStack.back().file.get();
    const int line = state_->inputStack.empty() ? -1 : state_->inputStack.back().line;
    const std::size_t depth = state_->inputStack.size();
    if (file == state_->pendingFile && line == state_->pendingLineNumber &&
        depth == state_->pendingDepth)
        return;
    ClearPendingCommunication();
    state_->pendingFile = file;
    state_->pendingLineNumber = line;
    state_->pendingDepth = depth;
}

// One custom, communication-kind, -value or -value-type column of the owner; false when the
// column is none of these (it is then not stored).
bool KVUniversalImport::StoreCustomFields(KVImportField* field, const CustomFieldOwner& owner) {
    // Works on one column per call. A kind, its type and its value are separate columns, so they
    // meet through the pending definition and type in state_. True means that the column was dealt
    // with, even when nothing was stored, as with a tag that does not match or a value without a
    // kind.
    const kvimport::PersonFieldRole& role = kvimport::RoleOf(field->FieldId());
    if (role.group != kvimport::PersonGroup::Custom) return false;
    SyncPendingLine();
    if (HasNonMatchingCustomFieldTag(owner.values)) return true;
    const bool conduct =
        role.owner == CustomOwnerKind::Incident || role.owner == CustomOwnerKind::Outcome;
    // Values are keyed by the owner's record number, which is negative until the owner is stored.
    // This has to run before NumberOf is taken of the owner, or the value would hang on a number
    // that names no record.
    auto storeOwnerWhenNew = [&] {
        if (owner.record->GetRecordNumber() < 0) owner.table->StoreRecord(owner.record);
    };
    // An amount in the user's currency format. A text that is no amount, as an extract writes
    // amounts, is said to be so and stored as no value: read by a looser rule it would become
    // another amount than the school's.
    auto currencyText = [this](const XString& value) {
        XCurrency amount;
        return ReadCurrency(amount, value, true) ? amount.FormatLocal() : XString();
    };

    switch (role.field) {
        case PersonField::ComKind: {
            // Dropped before the value is read, so that an empty kind leaves no definition. The
            // value column after it is then skipped instead of being stored under the kind before.
            state_->pendingDefinition.reset();
            const XString value = GetFieldValue(field);
            if (value.Length() == 0) return true;
            const XString key = CaseText(value);
            XDBCustomFieldDefTable* definitions = owner.definitions;
            std::unique_ptr<XDBCustomFieldDef> definition =
                definitions->FindOrCreateByImportKey(key.CStr());
            // The ordinal is set just for a new definition, and the test must come before
            // StoreRecord, which gives the record its number. The field type below is likewise
            // filled in where there is none, so a type set earlier stays.
            if (definition->GetRecordNumber() < 0) definition->SetOrdinal(0);
            MarkSeen(definitions, definition.get());
            if (definition->GetFieldType() == kXDBNone)
                definition->SetFieldType(conduct ? kvimport::kCustomBasic
                                                 : kvimport::kCustomCommunication);
            definitions->StoreRecord(definition.get());
            // The state owns the definition from here on, so it outlives this call and is there
            // when the value column is handled. It is already stored, so its number can be used as
            // a key.
            state_->pendingDefinition = std::move(definition);
            return true;
        }
        case PersonField::ComValType:
            // The header's one type column beside its one kind column is the type of the kind's
            // values wherever it stands; another types the kind before it.
            if (state_->pendingDefinition != nullptr || headerState_->SoleComValTypeField == field)
                state_->pendingValueType = CustomFormatFromString(GetFieldValue(field));
            return true;
        case PersonField::ComValue: {
            // The header's one kind column stands after its value: it is the value's kind.
            KVImportField* soleKind = headerState_->SoleComKindField;
            // With the value at position 3 and the kind at 5, the call for 3 first runs the kind's
            // own case and then goes on with the definition that case left in state_. The owner
            // test keeps out a kind that belongs to another sort of owner.
            if (state_->pendingDefinition == nullptr && soleKind != nullptr &&
                soleKind->Position > field->Position &&
                kvimport::RoleOf(soleKind->FieldId()).owner == role.owner)
                StoreCustomFields(soleKind, owner);
            // A value without a kind has no definition to be stored under. It counts as handled,
            // and nothing is written.
            if (state_->pendingDefinition == nullptr) return true;
            storeOwnerWhenNew();
            if (state_->pendingValueType == -1) {
                // The type column after the value: the header's one, or the next column.
                KVImportField* type = headerState_->SoleComValTypeField;
                // A sole type column behind the value is used at whatever distance: value at 3,
                // type at 7 works. When there is no sole one, or it stands before the value, the
                // column right after the value is tried.
                if (type == nullptr || type->Position < field->Position)
                    type = header_->Next(field);
                if (type != nullptr) {
                    // The next column can be anything, so it counts as a type only if its role
                    // says so and it has the same owner as the value.
                    const kvimport::PersonFieldRole& typeRole = kvimport::RoleOf(type->FieldId());
                    if (typeRole.field == PersonField::ComValType && typeRole.owner == role.owner)
                        state_->pendingValueType = CustomFormatFromString(GetFieldValue(type));
                }
            }
            // A type given on the line goes before the one kept in the definition, which serves
            // when the line gives none.
            const int declared = state_->pendingValueType != -1
                                     ? state_->pendingValueType
                                     : static_cast<int>(state_->pendingDefinition->GetValueType());
            // Kept apart from the declared type because it is handed to CleanCustomValue with the
            // text. The tests for amounts and links go by the declared type.
            int kind = declared;
            XString text = declared == kCurrency ? currencyText(GetFieldValue(field))
                                                 : CleanCustomValue(GetFieldValue(field), kind);
            std::uint32_t linked = kXDBNone;
            // The range test relies on the link types being numbered in a row. An empty text is
            // not looked up, since the look-up may create the record it names.
            if (text.Length() > 0 && declared >= kLinkStudent && declared <= kLinkSection) {
                linked = static_cast<std::uint32_t>(GetLinkedIdx(declared, text));
                kind = declared;
            }
            XDBCustomFieldTable* values = owner.values;
            const std::uint32_t ownerIdx = NumberOf(*owner.record);
            const std::uint32_t definitionIdx = NumberOf(*state_->pendingDefinition);
            std::unique_ptr<XDBCustomField> value =
                values->FindByOwnerFieldDef(ownerIdx, definitionIdx);
            // Looked up before anything is created, so an empty text makes no record. Where a
            // record exists, the empty text goes on and overwrites it, which is how a value
            // emptied at the school is emptied here.
            if (value == nullptr) {
                if (text.Length() == 0) return true;
                value = values->FindOrCreateByOwnerFieldDef(ownerIdx, definitionIdx);
            }
            value->SetValue(text.CStr());
            value->SetValueType(static_cast<std::uint32_t>(kind));
            value->SetLinkedIdx(linked);
            MarkSeen(values, value.get());
            values->StoreRecord(value.get());
            // The kind is used up by its value. A further value column needs a kind of its own and
            // cannot inherit this one or its type.
            ClearPendingCommunication();
            return true;
        }
        case PersonField::CustomColumn:
            break;
        default:
            return false;
    }

    // The binding has to come before CustomDef is read. A column still without a definition after
    // it is taken as handled and stores nothing.
    BindCustomFields(owner.definitions, role.owner);
    XDBCustomFieldDef* definition = field->CustomDef;
    if (definition == nullptr) return true;
    storeOwnerWhenNew();
    XDBCustomFieldTable* values = owner.values;
    const std::uint32_t ownerIdx = NumberOf(*owner.record);
    const std::uint32_t definitionIdx = NumberOf(*definition);
    std::unique_ptr<XDBCustomField> record = values->FindByOwnerFieldDef(ownerIdx, definitionIdx);
    const XString value = GetFieldValue(field);
    // An empty value makes no new record but does go on to clear an existing one.
    if (record == nullptr && value.Length() == 0) return true;

    // The definition's type picks the path, amounts first, then cleaned columns, then links. A
    // student link with the value "S100" gets the student's record number as linked, the link type
    // as kind and "S100" unchanged as text. A plain column keeps kind -1, which is stored as
    // 4294967295.
    const int type = static_cast<int>(definition->GetValueType());
    const bool cleaned = kvimport::IsCleanedCustomColumn(role);
    int kind = -1;
    XString text = value;
    std::uint32_t linked = kXDBNone;
    if (type == kCurrency) {
        kind = kCurrency;
        text = currencyText(value);
    } else if (cleaned) {
        kind = type;
        text = CleanCustomValue(value, kind);
    } else if (value.Length() > 0 && type >= kLinkStudent && type <= kLinkIncident) {
        linked = static_cast<std::uint32_t>(GetLinkedIdx(type, value));
        kind = type;
    } else if (type >= kLinkStudent && type <= kLinkIncident) {
        kind = type;
    }
    // Text that found a linked record keeps the key as it was written. Amounts and cleaned texts
    // have their final form already, so recasing is left to the remaining values.
    if (type != kCurrency && !cleaned && linked == kXDBNone) text = CaseTextIfLong(value, 4);
    // A refused amount is no value: like an empty one, it makes no record.
    if (type == kCurrency && record == nullptr && text.Length() == 0) return true;
    // Created this late so that the returns above leave no empty record behind. A refused amount
    // on an existing record does come this far and empties it.
    if (record == nullptr) record = values->FindOrCreateByOwnerFieldDef(ownerIdx, definitionIdx);
    record->SetValue(text.CStr());
    record->SetValueType(static_cast<std::uint32_t>(kind));
    record->SetLinkedIdx(linked);
    MarkSeen(values, record.get());
    values->StoreRecord(record.get());
    return true;
}

// The record a custom value of a link type names (found, or created and stored), and the
// table it is kept in; -1 and null for any other type.
std::int32_t KVUniversalImport::GetLinkedIdx(int linkType, const XString& key) {
    // Each look-up may write to the table that LinkTable names for the same type, so the two
    // switches must be kept in step: a link type added here needs its table there, or the header
    // will not open it.
    switch (linkType) {
        case kLinkStudent:
            return GetStudent(key, true, false)->GetRecordNumber();
        case kLinkStaff:
            return GetStaffIdx(key);
        case kLinkSection:
            return GetSectionIdx(key);
        case kLinkIncident:
            return GetCndInIdx(key);
        default:
            return -1;
    }
}

// The tables the look-ups above write; a header opens the one of every link type its columns
// may carry.
XDBTable* KVUniversalImport::LinkTable(int linkType) const {
    switch (linkType) {
        case kLinkStudent:
            return schoolDatabase_->STUD();
        case kLinkStaff:
            return schoolDatabase_->STAF();
        case kLinkSection:
            return schoolDatabase_->SECT();
        case kLinkIncident:
            return schoolDatabase_->CDIN();
        default:
            return nullptr;
    }
}

// ---- notes ----

void KVUniversalImport::StoreNote(std::uint32_t owner, const char* key, const XString& content,
                                  KVDBNoteTable* table) {
    // The note is looked up first so that empty content creates none. An existing note is still
    // rewritten with the empty content, which removes a text the extract no longer gives.
    std::unique_ptr<KVDBNote> note = table->FindByOwnerAdminKey(owner, key);
    if (note == nullptr) {
        if (content.Length() == 0) return;
        note = table->FindOrCreateByOwnerAdminKey(owner, key);
    }
    MarkSeen(table, note.get());
    note->SetTitle(kOneColumnNoteTitle);
    note->SetContent(content.CStr());
    table->StoreRecord(note.get());
}

// Stores one line of the notes' own table. The key column's field decides whose note it is and in
// which table it is kept; owner and note key then find or create the note, and the columns fill it
// in header order, so a later column overrides an earlier one for the same value.
void KVUniversalImport::StoreNoteFields() {
    KVImportField* keyColumn = headerState_->KeyField;
    if (keyColumn == nullptr) return;
    KVImportField* noteKeyColumn = header_->Find(kNoteKey);
    const XString noteKey =
        noteKeyColumn != nullptr ? CaseText(GetFieldValue(noteKeyColumn)) : XString();
    const XString ownerKey = GetFieldValue(keyColumn);

    std::uint32_t owner = kXDBNone;
    KVDBNoteTable* table = nullptr;
    switch (keyColumn->FieldId()) {
        case kNoteStdRef:
            // The student found is left in currentStudent_, from which the number is read next.
            // The staff case works the same way through currentStaff_.
            GetPersonStudent(ownerKey);
            owner = NumberOf(*currentStudent_);
            table = schoolDatabase_->STUD_NOTE();
            break;
        case kNoteStaffRef:
            GetPersonStaff(ownerKey);
            owner = NumberOf(*currentStaff_);
            table = schoolDatabase_->STAF_NOTE();
            break;
        case kNoteSecRef:
            owner = static_cast<std::uint32_t>(GetSectionIdx(ownerKey));
            table = schoolDatabase_->SECT_NOTE();
            break;
        case kNoteCndInRef:
            owner = static_cast<std::uint32_t>(GetCndInIdx(ownerKey));
            table = schoolDatabase_->CDIN_NOTE();
            break;
        // Any other key column names an outcome, which is found within its incident, so the
        // incident has to be resolved first. Without an incident column the key serves for both:
        // "77" names incident 77 and then outcome 77 in it.
        default: {
            KVImportField* incidentColumn = headerState_->IncidentField;
            if (incidentColumn == nullptr) incidentColumn = keyColumn;
            const std::int32_t incident = GetCndInIdx(GetFieldValue(incidentColumn));
            owner = static_cast<std::uint32_t>(GetCndOutIdx(incident, ownerKey));
            table = schoolDatabase_->CDOU_NOTE();
            break;
        }
    }

    std::unique_ptr<KVDBNote> note = table->FindOrCreateByOwnerAdminKey(owner, noteKey.CStr());
    note->SetDefinedExplicit(true);
    MarkSeen(table, note.get());
    for (KVImportField* field = header_->First(); field != nullptr; field = header_->Next(field)) {
        switch (field->FieldId()) {
            case kNoteDate: {
                XDate date;
                // A date that cannot be read leaves the note's present date alone; the time
                // columns behave likewise.
                if (ReadDate(date, GetFieldValue(field))) note->SetDate(date);
                break;
            }
            case kNoteTime: {
                XTime time;
                if (ReadTime(time, GetFieldValue(field))) note->SetTime(time);
                break;
            }
            case kNoteDateTime: {
                XDateTime stamp;
                if (ReadDateTime(stamp, GetFieldValue(field))) {
                    // A stamp may carry just one of its two parts. The part it lacks is passed
                    // over, so it does not wipe out a value from a separate date or time column.
                    if (!stamp.date.IsNone()) note->SetDate(stamp.date);
                    if (!stamp.time.IsNone()) note->SetTime(stamp.time);
                }
                break;
            }
            case kNoteAuthorStaffRef: {
                const XString value = GetFieldValue(field);
                // An empty author is written as -1 cast to unsigned, which replaces an author the
                // note had before.
                note->SetAuthorStaffIdx(
                    static_cast<std::uint32_t>(value.Length() > 0 ? GetStaffIdx(value) : -1));
                break;
            }
            case kNoteSeverity: {
                const XString value = GetFieldValue(field);
                XString upper(value);
                upper.ToUpper();
                const bool normal = value.Length() == 0 || upper.Equals("NORMAL");
                // Severity is 1 for an empty text or NORMAL and 2 for anything else, in any letter
                // case. So "alert" gives 2 silently, while "High" gives 2 and a warning.
                note->SetSeverity(normal ? 1 : 2);
                // OncePerHeader is asked last, so that recognised values do not reach it and the
                // one warning per header is left for a value that needs it.
                if (!normal && !upper.Equals("ALERT") && OncePerHeader(kOnceNoteSeverity)) {
                    LogLine(loglevel::kWarning,
                            LogMessage(" Unrecognized NoteSeverity: %1, assuming ALERT.",
                                       logtext::Value(value)),
                            "KVUniversalImport::StoreNoteFields");
                }
                break;
            }
            case kNoteTitle:
                note->SetTitle(GetFieldValue(field).CStr());
                break;
            case kNoteContent:
                note->SetContent(GetFieldValue(field).CStr());
                break;
            default:
                break;
        }
    }
    // Must be taken before StoreRecord, which numbers a new note. A note created by this line
    // still has a negative number here and so does not count as changed.
    const bool changed = note->GetRecordNumber() >= 0 && note->IsChanged();
    table->StoreRecord(note.get());
    NameRepeatedRecord("NoteKey", noteKey, keyColumn->Def->Name.CStr(), ownerKey, owner, changed,
                       "KVUniversalImport::StoreNoteFields");
}

// ---- medical conditions and their types ----

void KVUniversalImport::StoreMedConditTypeFields() {
    // Columns the header lacks are not touched, so an existing type keeps its name, severity or
    // note when a later extract leaves that column out.
    KVImportField* keyColumn = headerState_->KeyField;
    if (keyColumn == nullptr) return;
    XDBCustomFieldDefTable* types = schoolDatabase_->MECT();
    std::unique_ptr<XDBCustomFieldDef> type =
        types->FindOrCreateByImportKey(GetFieldValue(keyColumn).CStr());
    type->SetDefinedExplicit(true);
    MarkSeen(types, type.get());
    for (KVImportField* field = header_->First(); field != nullptr; field = header_->Next(field)) {
        switch (field->FieldId()) {
            case kMedConditTypeName:
                type->SetTitle(GetFieldValue(field).CStr());
                break;
            case kMedConditTypeSeverity:
                // The severity is held in the definition's value type, the same place where
                // StoreMedConditFields keeps the severity of a person's condition.
                type->SetValueType(
                    static_cast<std::uint32_t>(SeverityFromString(GetFieldValue(field))));
                break;
            case kMedConditTypeNote:
                type->SetNote(GetFieldValue(field).CStr());
                break;
            default:
                break;
        }
    }
    types->StoreRecord(type.get());
}

// One line may hold several conditions, each begun by a type column. The two lambdas below keep
// one condition current: open stores the previous one and starts the next, the severity and note
// columns write to the current one, and a last close stores what is left.
void KVUniversalImport::StoreMedConditFields() {
    KVImportField* ownerColumn = headerState_->KeyField;
    if (ownerColumn == nullptr) return;
    const bool ofStudent = ownerColumn->FieldId() == kMedConditStdRef;
    XDBRecord* owner = HoldKeyOwner(ownerColumn, ofStudent);
    XDBCustomFieldTable* conditions =
        ofStudent ? schoolDatabase_->STUD_MEDC() : schoolDatabase_->STAF_MEDC();
    XDBCustomFieldDefTable* types = schoolDatabase_->MECT();

    std::unique_ptr<XDBCustomField> condition;
    // A person holds one condition of each type. A second line of the same type in one full
    // import adds to the condition an earlier line gave instead of overwriting it, so that a
    // life-threatening condition is never lost to a milder one listed after it.
    struct Earlier {
        // Set by open when the condition was already imported in this run of a full import. The
        // fields below hold what it contained before the columns of this line overwrite it.
        bool merging = false;
        XString typeKey;
        std::uint32_t severity = 0;
        XString note;
    } earlier;
    // Stores the current condition, if there is one, after merging in what an earlier line gave.
    // It has to run once the condition's columns have been read, since it compares their result
    // with the saved values.
    auto close = [&] {
        if (condition == nullptr) return;
        if (earlier.merging) {
            // The higher severity wins and none loses to any: 3 from an earlier line and 1 from
            // this one give 3 again, while 1 followed by 3 stays 3.
            const std::uint32_t severity = condition->GetValueType();
            if (earlier.severity != kXDBNone &&
                (severity == kXDBNone || earlier.severity > severity))
                condition->SetValueType(earlier.severity);
            const XString note(condition->GetValue());
            // Equal notes are not joined, which also covers a line without a note column. "nuts"
            // followed by "uses pen" becomes "nuts; uses pen"; an empty note on the later line
            // brings the earlier one back.
            if (earlier.note.Length() > 0 && !note.Equals(earlier.note.CStr())) {
                XString joined(earlier.note);
                if (note.Length() > 0) {
                    joined.Append("; ");
                    joined.Append(note.CStr());
                }
                condition->SetValue(joined.CStr());
            }
            LogLine(loglevel::kWarning,
                    LogMessage(" Medical condition on more than one line for %1, type %2: the "
                               "lines are merged into one condition, the most severe kept.",
                               logtext::Key(GetFieldValue(ownerColumn)),
                               logtext::Value(earlier.typeKey)),
                    "KVUniversalImport::StoreMedConditFields");
        }
        conditions->StoreRecord(condition.get());
    };
    auto open = [&](const XString& typeKey) {
        // The previous condition is stored before it and its saved values are replaced. After an
        // empty type key no condition is current, so severity and note columns are ignored until
        // the next type.
        close();
        condition.reset();
        earlier = Earlier();
        if (typeKey.Length() == 0) return;
        std::unique_ptr<XDBCustomFieldDef> type = types->FindOrCreateByImportKey(typeKey.CStr());
        MarkSeen(types, type.get());
        // Stored before its number is taken, because a new type has no valid number to key the
        // condition by.
        types->StoreRecord(type.get());
        condition = conditions->FindOrCreateByOwnerFieldDef(NumberOf(*owner), NumberOf(*type));
        // Copied before any column of this line writes to the condition. In update mode nothing is
        // saved, and a later line simply overwrites.
        if (!settings_.UpdateMode && condition->IsImportedNow())
            earlier = {true, typeKey, condition->GetValueType(), XString(condition->GetValue())};
        condition->SetDefinedExplicit(true);
        MarkSeen(conditions, condition.get());
    };

    KVImportField* firstType = headerState_->MedConditTypeField;
    // Opened ahead of the loop so that a severity or note column standing before the first type
    // column still has a condition to go to.
    if (firstType != nullptr) open(GetFieldValue(firstType));
    for (KVImportField* field = header_->First(); field != nullptr; field = header_->Next(field)) {
        switch (field->FieldId()) {
            case kMedConditTypeRef:
                // The first type is already open. Opening it again here would store its condition
                // before the columns after it had been read.
                if (headerState_->SeveralMedConditTypes && field != firstType)
                    open(GetFieldValue(field));
                break;
            case kMedConditSeverity:
                if (condition != nullptr)
                    condition->SetValueType(
                        static_cast<std::uint32_t>(SeverityFromString(GetFieldValue(field))));
                break;
            case kMedConditNote:
                if (condition != nullptr) condition->SetValue(GetFieldValue(field).CStr());
                break;
            default:
                break;
        }
    }
    // Stores the last condition of the line, which no further type column closes.
    close();
}

// ---- medical history and its types ----

void KVUniversalImport::StoreMedHistTypeFields() {
    KVImportField* keyColumn = headerState_->KeyField;
    if (keyColumn == nullptr) return;
    XDBLookupRecTable* types = schoolDatabase_->MEHT();
    std::unique_ptr<XDBLookupRec> type = types->FindOrCreateByKey(GetFieldValue(keyColumn).CStr());
    type->SetDefinedExplicit(true);
    MarkSeen(types, type.get());
    for (KVImportField* field = header_->First(); field != nullptr; field = header_->Next(field)) {
        switch (field->FieldId()) {
            case kMedHistTypeName:
                type->SetName(GetFieldValue(field).CStr());
                break;
            case kMedHistTypeCategory:
                type->SetCategory(
                    static_cast<std::uint32_t>(MedHistTypeCategoryFromName(GetFieldValue(field))));
                break;
            case kMedHistTypeNote:
                type->SetNote1(GetFieldValue(field).CStr());
                break;
            case kMedHistTypeCategoryNote:
                type->SetNote2(GetFieldValue(field).CStr());
                break;
            default:
                break;
        }
    }
    // Runs after the columns, so it catches both a header without a category column and a category
    // that came out as none. A type that already has a category keeps it.
    if (type->GetCategory() == kXDBNone) type->SetCategory(0);
    types->StoreRecord(type.get());
}

// Stores one history entry of a student or staff member, and with it the type the line names. The
// type may be written twice: first to get a number for the entry to point to, then again once the
// columns have set its category.
void KVUniversalImport::StoreMedHistFields() {
    KVImportField* ownerColumn = headerState_->KeyField;
    if (ownerColumn == nullptr) return;
    const bool ofStudent = ownerColumn->FieldId() == kMedHistStdRef;
    XDBRecord* owner = HoldKeyOwner(ownerColumn, ofStudent);
    KVDBHistoryTable* entries =
        ofStudent ? schoolDatabase_->STUD_MEDH() : schoolDatabase_->STAF_MEDH();

    // The entry is keyed by the header's history key column: MedHistKey, else the date and
    // time, else the date.
    KVImportField* keyColumn = headerState_->MedHistKeyField;
    const XString key = keyColumn != nullptr ? CaseText(GetFieldValue(keyColumn)) : XString();
    std::unique_ptr<KVDBHistory> entry =
        entries->FindOrCreateByOwnerAdminKey(NumberOf(*owner), key.CStr());
    entry->SetDefinedExplicit(true);
    MarkSeen(entries, entry.get());

    XDBLookupRecTable* types = schoolDatabase_->MEHT();
    std::unique_ptr<XDBLookupRec> type;
    if (KVImportField* typeColumn = header_->Find(kMedHistTypeRef)) {
        type = types->FindOrCreateByKey(GetFieldValue(typeColumn).CStr());
        MarkSeen(types, type.get());
        types->StoreRecord(type.get());
        entry->SetHistTypeIdx(NumberOf(*type));
    } else {
        // Without a type column the link is cleared, also on an entry that had one from before.
        entry->SetHistTypeIdx(kXDBNone);
    }

    for (KVImportField* field = header_->First(); field != nullptr; field = header_->Next(field)) {
        switch (field->FieldId()) {
            case kMedHistTypeCategory:
                // The category belongs to the type and not to the entry, so it is ignored when the
                // header has no type column.
                if (type != nullptr)
                    type->SetCategory(static_cast<std::uint32_t>(
                        MedHistTypeCategoryFromName(GetFieldValue(field))));
                break;
            case kMedHistDate: {
                XDate date;
                if (ReadDate(date, GetFieldValue(field))) entry->SetDate(date);
                break;
            }
            case kMedHistTime: {
                XTime time;
                if (ReadTime(time, GetFieldValue(field))) entry->SetTime(time);
                break;
            }
            case kMedHistDateTime: {
                XDateTime stamp;
                if (ReadDateTime(stamp, GetFieldValue(field))) {
                    // As with notes, a part missing from the stamp leaves the entry's present date
                    // or time as it is.
                    if (!stamp.date.IsNone()) entry->SetDate(stamp.date);
                    if (!stamp.time.IsNone()) entry->SetTime(stamp.time);
                }
                break;
            }
            case kMedHistNote:
                entry->SetDesc(GetFieldValue(field).CStr());
                break;
            default:
                break;
        }
    }
    if (type != nullptr) {
        // A type seen first on a history line may have no category yet and gets 0, as in
        // StoreMedHistTypeFields.
        if (type->GetCategory() == kXDBNone) type->SetCategory(0);
        types->StoreRecord(type.get());
    }
    const bool changed = entry->GetRecordNumber() >= 0 && entry->IsChanged();
    entries->StoreRecord(entry.get());
    // Repeats are told by the history key, so the check is left out when the header has no column
    // to take that key from.
    if (keyColumn != nullptr)
        NameRepeatedRecord(keyColumn->Def->Name.CStr(), key, ownerColumn->Def->Name.CStr(),
                           GetFieldValue(ownerColumn), NumberOf(*owner), changed,
                           "KVUniversalImport::StoreMedHistFields");
}
