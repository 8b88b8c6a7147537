// The lines about people: students, staff members and their contacts, with the name, address,
// vehicle, alert and custom columns they share, and the look-ups of persons by key.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "core/xdate.h"
#include "core/xnameformat.h"
#include "core/xstring.h"
#include "core/xstrutil.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "import/kvfieldids.h"
#include "import/kvimportfield.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportpersonfields.h"
#include "import/kvimportpersonline.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

using kvimport::PersonField;

// The key every one-column note is stored under, and the legal alert's.
constexpr char kOneColumnNoteKey[] = "EGLETQBEDJ_MEZMZATC_DMLA_UNL";
// StoreLegalAlert finds a person's legal alert again by owner and this text, so it works as part
// of the stored data. If it changed, notes saved under the old text would no longer be found, and
// the next import would add a second alert beside them.
constexpr char kLegalAlertKey[] = "KESTRAVANE_LEGAL_ALERT_ADMINKEY";
constexpr char kLegalAlertTitle[] = "Legal Alert";
constexpr char kLifeThreateningText[] = "Life threatening condition";
constexpr char kHomeRoomName[] = "HomeRoom";
// IsNoPeriodKey compares this with an upper-cased copy of the school's text, so it has to stay in
// capitals itself.
constexpr char kNoPeriodKey[] = "BEFORE";
// Indexed by the slot number of a column's role, so the order must match those slots: a column of
// slot 1 with no type column before it writes the "Mail" address. The first entry also stands in
// for an empty type text in GetAddress.
const char* const kAddressTypes[3] = {"Home", "Mail", "Work"};

// The photo-ID sources of the school entry.
constexpr int kPhotoFromPhotoId = 0;
constexpr int kPhotoFromSsn = 1;
constexpr int kPhotoFromStateId = 2;
constexpr int kPhotoFromKey = 3;

// A person has left when the school says no, or sends the status words of one who has:
// I (Inactive) and W (Withdrawn).
bool HasLeft(const XString& text) {
    if (KVUniversalImport::ValueIsFalse(text)) return true;
    const char first = platform::AsciiToUpperChar(text.CStr()[0]);
    return first == 'I' || first == 'W';
}

// A yes or no of the active column stands, before or after the dates: a school that marks a
// student inactive on the day he leaves, or keeps one active past an old leave date, means it.
// Without one, a leave date the line gives decides (not yet passed, or followed by a later
// entry, is active), else an entry date after the leave date known makes the person active
// again.
void SettleActive(KVDBMainPerson& person, std::optional<bool> said, bool enterGiven,
                  bool leaveGiven) {
    // Both dates come from the record, not from the line, so a date the line did not give is the
    // one stored earlier. That is why EndPersonLine calls this after the last column: the outcome
    // then does not depend on the order of the columns.
    const XDate enter = person.GetEnterDate();
    const XDate leave = person.GetLeaveDate();
    if (said.has_value()) {
        person.SetActive(*said);
    } else if (leaveGiven) {
        XDate today;
        today.SetToday();
        // With a leave date of 10 June the person is still active on 10 June and inactive from 11
        // June, unless the entry date is later, say 20 August, which means the person came back.
        // An empty or unreadable leave column also counts as given and leaves no date, which makes
        // the person active.
        person.SetActive(leave.IsNone() || today <= leave || leave < enter);
    } else if (enterGiven && !enter.IsNone() && !leave.IsNone() && leave < enter) {
        // This branch can only switch a person on. When none of the three cases applies, the flag
        // already in the record stays as it is.
        person.SetActive(true);
    }
}

// True for an empty key and for "before" in any mix of capitals. The caller then gives the
// homeroom's meeting no period instead of creating one under that word.
bool IsNoPeriodKey(const XString& key) {
    if (key.Length() == 0) return true;
    XString upper(key);
    upper.ToUpper();
    return upper.Equals(kNoPeriodKey);
}

}  // namespace

// ---- look-ups of persons ----

std::unique_ptr<KVDBStudent> KVUniversalImport::GetStudent(const XString& key, bool reference,
                                                           bool owned) {
    // The look-up goes from strict to loose: the key as written, then a student whose key is the
    // same number, and only then a new record. Creating earlier would split one student into two
    // whenever two files write the number differently.
    KVDBStudentTable* table = schoolDatabase_->STUD();
    // An exact key always wins; a spreadsheet that dropped the leading zeros of one file's keys
    // is read as the school meant it, whichever file is read first.
    std::unique_ptr<KVDBStudent> student = table->FindByAdminKey(key.CStr());
    const bool exact = student != nullptr;
    if (!exact) student = StudentOfSameNumber(key, reference);
    if (student == nullptr) student = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, student.get());
    // A record has a negative number until it is stored. Storing it here gives it the number that
    // NoteReferencedStudent below and the callers that keep student indexes need.
    if (student->GetRecordNumber() < 0) table->StoreRecord(student.get());
    const bool settled = NoteStudentNamed(*student, key);
    // Named at the end of the school's import, once per table: by then a student line may have
    // named the student, and its key may have become another of the same number (a line of the
    // students' names gives his key while none has). Keys are found without regard to case.
    const bool other = XStrICmp(key.CStr(), student->GetAdminKey()) != 0;
    // A reference is noted while the student has had no line of his own, when the key found
    // differs from the one asked for, or when the name is not settled. A student's own line is
    // noted for a differing key, or for an unsettled one when the header has no student names. The
    // insert comes last, so a key is remembered only if it is to be noted, and a second mention
    // under the same header adds nothing.
    if ((reference ? !student->IsDefinedExplicit() || other || !settled
                   : other || (!settled && !headerState_->StudentNames)) &&
        headerState_->StudentKeysNoted.insert(std::string(key.CStr())).second)
        NoteReferencedStudent(key, student->GetRecordNumber(), owned || !reference);
    return student;
}

// Unlike students, staff are matched by the key as given, with no second try by number. A new
// record is stored at once, because callers such as GetStaffIdx go on to use its record number.
std::unique_ptr<KVDBStaff> KVUniversalImport::GetStaff(const XString& key) {
    KVDBStaffTable* table = schoolDatabase_->STAF();
    std::unique_ptr<KVDBStaff> staff = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, staff.get());
    if (staff->GetRecordNumber() < 0) table->StoreRecord(staff.get());
    return staff;
}

// Asking for an index can add data: a key not known yet creates and stores a student, and the
// number returned is that of the new record. Callers for whom an empty key means nobody have to
// test for it first.
std::int32_t KVUniversalImport::GetStudentIdx(const XString& key) {
    return GetStudent(key)->GetRecordNumber();
}

// As with students, an unknown key creates a staff record. The counselor column and the homeroom
// teacher therefore check for an empty text before they call this.
std::int32_t KVUniversalImport::GetStaffIdx(const XString& key) {
    return GetStaff(key)->GetRecordNumber();
}

void KVUniversalImport::GetPersonStudent(const XString& key, bool reference) {
    // Successive lines about one student, such as several contacts, keep using the record in hand
    // and skip the look-up and its notes. On this path the reference argument has no effect.
    if (currentStudent_ != nullptr && key.Equals(currentStudent_->GetAdminKey())) return;
    // The old record is let go before the next one is fetched, so the two are not held together
    // and no stale student remains current if the fetch fails by an exception.
    currentStudent_.reset();
    currentStudent_ = GetStudent(key, reference);
    // EndPersonLine asks IsChanged to learn what the line altered. Clearing the mark here keeps
    // changes made while the record was found or created from counting as the line's.
    currentStudent_->SetChanged(false);
}

void KVUniversalImport::GetPersonStaff(const XString& key) {
    // The same short cut as for students: the staff member in hand is kept while the key stays the
    // same, and is otherwise released before the next is fetched.
    if (currentStaff_ != nullptr && key.Equals(currentStaff_->GetAdminKey())) return;
    currentStaff_.reset();
    currentStaff_ = GetStaff(key);
    currentStaff_->SetChanged(false);
}

// The line state is emptied first because it holds a plain pointer to the current student or staff
// member. Resetting the owners before it would leave that pointer dangling for a moment.
void KVUniversalImport::ReleaseCurrentPersons() {
    *personLine_ = PersonLine();
    currentStudent_.reset();
    currentStaff_.reset();
    state_->pendingDefinition.reset();
    state_->pendingValueType = -1;
    state_->pendingFile = nullptr;
}

// Joins two keys with a double dash: section "3" and course "ALG" give "3--ALG". The result serves
// as a stored key for sections and for contacts without a key of their own, so a different
// separator would stop later imports from finding the earlier records.
XString KVUniversalImport::BuildCompoundKey(const XString& key, const XString& secondKey) {
    XString compound(key);
    compound.Append("--");
    compound.Append(secondKey.CStr());
    return compound;
}

// ---- the line ----

void KVUniversalImport::BeginPersonLine(PersonKind kind, KVDBPerson* person) {
    *personLine_ = PersonLine();
    personLine_->kind = kind;
    // A borrowed pointer: the student and staff records belong to the current-person members, a
    // contact to StoreContactFields. The record has to live until EndPersonLine has stored it and
    // cleared the line.
    personLine_->person = person;
    KVLDBSchoolDatabase* db = schoolDatabase_.get();
    // The tables are picked once here, so the functions for shared columns work through
    // personLine_ without asking again whose line it is. A new kind of person needs its own case,
    // or its line would start without tables.
    switch (kind) {
        case PersonKind::Student:
            personLine_->persons = db->STUD();
            personLine_->addresses = db->STUD_ADDR();
            personLine_->customValues = db->STUD_CUST();
            personLine_->plates = db->STUD_LICP();
            personLine_->conditions = db->STUD_MEDC();
            personLine_->notes = db->STUD_NOTE();
            break;
        case PersonKind::Staff:
            personLine_->persons = db->STAF();
            personLine_->addresses = db->STAF_ADDR();
            personLine_->customValues = db->STAF_CUST();
            personLine_->plates = db->STAF_LICP();
            personLine_->conditions = db->STAF_MEDC();
            personLine_->notes = db->STAF_NOTE();
            break;
        // Contacts get no tables for plates, conditions or notes. Their columns go straight to
        // StorePersonFields and so do not reach the functions that use those three.
        case PersonKind::StudentContact:
            personLine_->persons = db->STUD_CONT();
            personLine_->addresses = db->STUD_CONT_ADDR();
            personLine_->customValues = db->STUD_CONT_CUST();
            break;
        case PersonKind::StaffContact:
            personLine_->persons = db->STAF_CONT();
            personLine_->addresses = db->STAF_CONT_ADDR();
            personLine_->customValues = db->STAF_CONT_CUST();
            break;
    }
    ClearPendingCommunication();
    SyncPendingLine();
}

// At the line's end, so that the ZIP column may stand before or after the extension's.
void KVUniversalImport::AddressSlot::Finish() {
    // Nothing happens for a slot that the line did not use or that got no extension column, so
    // this can be called on every slot at the end of a line.
    if (address == nullptr || !zip4Given) return;
    // CatZipCode works on copies and gets the ZIP, the extension just read and the extension
    // stored before. Both results are then written back, so the ZIP column must already have been
    // handled when this runs.
    XString zip(address->GetZip());
    const XString extension(zip4.c_str());
    CatZipCode(zip, extension, XString(address->GetZip4()));
    address->SetZip(zip.CStr());
    address->SetZip4(extension.CStr());
    // Clearing the flag makes a second call harmless to the same address and keeps the extension
    // from being applied to another address that a later type column brings into this slot.
    zip4Given = false;
}

// Closes the line in a fixed order: the columns held back are applied first, then the changes are
// judged, then the records are stored and the line is emptied. The result says whether the line
// changed a person or address that already had a record, which NameRepeatedRecord uses to choose
// between a warning and silence.
bool KVUniversalImport::EndPersonLine() {
    StoreLineLocker();
    // The cast holds because these three marks are set only by StoreMainPersonField, which student
    // and staff lines use and contact lines do not.
    if (personLine_->activeSaid.has_value() || personLine_->enterDateGiven ||
        personLine_->leaveDateGiven)
        SettleActive(*static_cast<KVDBMainPerson*>(personLine_->person), personLine_->activeSaid,
                     personLine_->enterDateGiven, personLine_->leaveDateGiven);
    // The extensions have to be joined before the test for changes below, or a line that altered
    // nothing but a ZIP extension would pass as unchanged.
    for (AddressSlot& slot : personLine_->addressSlots) slot.Finish();
    // His marks read before it wait no longer, nor do those read after it.
    if (personLine_->kind == PersonKind::Student && personLine_->namesGiven &&
        personLine_->person != nullptr && personLine_->person->GetRecordNumber() >= 0)
        PlaceMarksInCalendar(static_cast<std::uint32_t>(personLine_->person->GetRecordNumber()),
                             static_cast<KVDBMainPerson*>(personLine_->person)->GetCalendarIdx());
    // What the line changed of records that were there before it: the person and addresses.
    XDBRecord* person = personLine_->person;
    // This must be read before the person is stored and the mark cleared further down. A record
    // without a number yet is new and does not count, as there was nothing earlier to overwrite.
    bool changed = person != nullptr && person->GetRecordNumber() >= 0 && person->IsChanged();
    for (AddressSlot& slot : personLine_->addressSlots)
        if (slot.address != nullptr && slot.address->GetRecordNumber() >= 0 &&
            slot.address->IsChanged())
            changed = true;
    // The addresses can be stored ahead of the person because GetAddress already entered the
    // owner's record number in them. Resetting each slot releases its record.
    for (AddressSlot& slot : personLine_->addressSlots) {
        if (slot.address == nullptr) continue;
        personLine_->addresses->StoreRecord(slot.address.get());
        slot.address.reset();
    }
    if (person != nullptr) {
        // The person is stored last, so everything settled above, such as the active flag, is
        // included in this one write.
        personLine_->persons->StoreRecord(person);
        // The record now equals its stored copy; a later line about the same person rewrites
        // it only when that line changes it.
        person->SetChanged(false);
    }
    *personLine_ = PersonLine();
    return changed;
}

// Gathers what StoreCustomFields needs to know about the line's person. The values table depends
// on the kind of person, while the column definitions come from one table for all kinds.
KVUniversalImport::CustomFieldOwner KVUniversalImport::LineOwner() const {
    CustomFieldOwner owner;
    owner.record = personLine_->person;
    owner.table = personLine_->persons;
    owner.values = personLine_->customValues;
    owner.definitions = schoolDatabase_->CDEF();
    return owner;
}

// Puts the file position in front with no gap between the two parts, which is why the messages
// passed in begin with a space.
void KVUniversalImport::LogLine(int level, const LogMessage& text, const char* origin) {
    Log(level, LogMessage("%1%2", FilePosition(), text), origin);
}

// An empty flag says nothing, and so does a word that is neither yes nor no ("X", "maybe"): the
// stored value (or a new record's default) stands, rather than a guess that changes it.
KVUniversalImport::Answer KVUniversalImport::ReadYesNo(const KVImportField* field,
                                                       const XString& value, const char* origin) {
    if (value.Length() == 0) return Answer::Unsaid;
    if (ValueIsTrue(value)) return Answer::Yes;
    if (ValueIsFalse(value)) return Answer::No;
    // The mark is shared by all yes-no columns of a header: after the first odd word is logged,
    // further ones in any of these columns pass in silence. The answer is Unsaid each time, logged
    // or not.
    if (OncePerHeader(kOnceYesNoWord)) {
        LogLine(loglevel::kWarning,
                LogMessage(" %1 %2 is neither yes nor no: the value known before stands.",
                           field->Def->LoggedName(), logtext::Value(value)),
                origin);
    }
    return Answer::Unsaid;
}

// Exporters key records by what is not unique, as notes by their day: the later of two lines
// of one table that write the same record takes the earlier one's place. The school is told,
// with both lines, when the later one changed what the earlier one said (a line repeated as it
// was loses nothing). A table's records are remembered by the hash of owner and key, one
// look-up a line, and forgotten with the table.
void KVUniversalImport::NameRepeatedRecord(const char* keyName, const XString& key,
                                           const char* ownerName, const XString& ownerKey,
                                           std::uint32_t owner, bool changed, const char* origin) {
    // In update mode, or with no input open to take a line number from, repeats are neither
    // remembered nor reported.
    if (settings_.UpdateMode || state_->inputStack.empty()) return;
    std::string identity = std::to_string(owner);
    // The separator keeps number and key apart. Without it, owner 1 with key "23" and owner 12
    // with key "3" would both read "123" and be taken for the same record.
    identity += '\x1f';
    identity.append(key.CStr(), static_cast<std::size_t>(key.Length()));
    const int line = state_->inputStack.back().line + 1;
    // try_emplace leaves an entry that is already there untouched, so it both tells whether the
    // record is new to this table and gives the line that wrote it before.
    const auto [entry, first] = headerState_->LineOfRecord.try_emplace(std::move(identity), line);
    if (first) return;
    const int earlier = entry->second;
    entry->second = line;
    if (!changed) return;
    // The key columns are the vocabulary's own; the keys are the school's.
    const LogMessage record =
        ownerName == nullptr
            ? LogMessage("%1 %2", logtext::Program(keyName), logtext::Key(key))
            : LogMessage("%1 %2 of %3 %4", logtext::Program(keyName), logtext::Key(key),
                         logtext::Program(ownerName), logtext::Key(ownerKey));
    LogLine(
        loglevel::kWarning,
        LogMessage(" %1 repeats line %2 of this table: line %3 is kept.", record, earlier, line),
        origin);
}

void KVUniversalImport::SetPhotoSeen(int source, const XString& value) {
    // An empty column proves nothing about the photo key, and without a current school entry there
    // is no setting to compare with.
    if (value.Length() == 0 || state_->currentEntry == nullptr) return;
    const bool student = personLine_->kind == PersonKind::Student;
    const SchoolPhotoSource& photos =
        student ? state_->currentEntry->StudentPhotos : state_->currentEntry->StaffPhotos;
    // The source numbers are compared directly with the entry's setting, so the constants must
    // keep the values used there. The mark is only ever raised here: one filled column of the
    // configured source is enough, and later empty ones do not take it back.
    if (photos.IdentKind != source) return;
    (student ? state_->studentPhotoSeen : state_->staffPhotoSeen) = true;
}

// The locker is held open until the next locker column or the line's end, so that a combination
// column after it can still be added. Letting go of the record afterwards makes a second call do
// nothing.
void KVUniversalImport::StoreLineLocker() {
    if (personLine_->locker == nullptr) return;
    schoolDatabase_->STUD_LOCK()->StoreRecord(personLine_->locker.get());
    personLine_->locker.reset();
}

// Fetches the line person's address of the type ("Home" for the empty text) into an empty
// slot.
void KVUniversalImport::GetAddress(AddressSlot& slot, const XString& type) {
    // The first address column of a slot fetches the record and the others find it here, so
    // street, city and ZIP of one line end up in the same address.
    if (slot.address != nullptr) return;
    const char* typeName = type.Length() > 0 ? type.CStr() : kAddressTypes[0];
    KVDBAddressTable* table = personLine_->addresses;
    // The address is filed under the person's record number, so the person must be stored before
    // this. GetStudent, GetStaff and StoreContactFields see to that before the line begins.
    const auto owner = static_cast<std::uint32_t>(personLine_->person->GetRecordNumber());
    slot.address = table->FindOrCreateByOwnerType(owner, typeName);
    MarkSeen(table, slot.address.get());
}

// ---- students ----

void KVUniversalImport::StoreStudentFields() {
    KVImportField* key = headerState_->KeyField;
    if (key == nullptr) return;
    // Passing false marks this as the student's own line, not a mention from another table, which
    // changes what GetStudent notes about the key.
    GetPersonStudent(GetFieldValue(key), false);
    KVDBStudent* student = currentStudent_.get();
    student->SetDefinedExplicit(true);
    // Every line: a student an earlier night named is named tonight by the first.
    NoteStudentLine(*student, GetFieldValue(key));
    BeginPersonLine(PersonKind::Student, student);
    KVDBStudentTable* students = schoolDatabase_->STUD();
    // Lockers and notes are filed under the student's record number, so the student has to be in
    // the table before they are made. For a student already stored this does nothing.
    auto storeWhenNew = [&] {
        if (student->GetRecordNumber() < 0) students->StoreRecord(student);
    };

    // The parts of a homeroom may stand in any order, so the loop only collects them and the
    // section is sought afterwards. A room index of 0xFFFFFFFF stands for no room.
    XString roomKey, teacherKey, periodKey, homeRoomName;
    std::uint32_t roomIdx = 0xFFFFFFFFu;
    bool explicitHomeRoom = false;
    KVImportField* courseColumn =
        settings_.CourseKeyInSectionKey ? header_->Find(kStdCrsRef) : nullptr;
    // Read ahead of the loop because the section column may come before the course column, and the
    // compound section key needs both.
    const XString courseKey = courseColumn != nullptr ? GetFieldValue(courseColumn) : XString();

    for (KVImportField* field = header_->First(); field != nullptr; field = header_->Next(field)) {
        const int id = field->FieldId();
        if (id < 0) continue;
        switch (id) {
            case kStdKey: {
                const XString value = GetFieldValue(field);
                // The key fills the ID number only while that is empty, whereas the number column
                // below overwrites it. With key "00123" and number "778" the result is "778",
                // whichever column comes first.
                if (XString(student->GetIDNumber()).Length() == 0)
                    student->SetIDNumber(value.CStr());
                SetPhotoSeen(kPhotoFromKey, value);
                break;
            }
            case kStdNum: {
                const XString value = GetFieldValue(field);
                student->SetIDNumber(value.CStr());
                SetPhotoSeen(kPhotoFromKey, value);
                break;
            }
            case kStdGradeLevel:
                student->SetGradeLevel(GetFieldValue(field).CStr());
                break;
            case kStdHRRoomNum:
                roomKey = GetFieldValue(field);
                roomIdx = static_cast<std::uint32_t>(GetRoomIdx(roomKey));
                break;
            case kStdHRTeacherRef:
                teacherKey = GetFieldValue(field);
                break;
            case kStdHRPeriodRef:
                periodKey = GetFieldValue(field);
                break;
            case kStdHRName:
                homeRoomName = GetFieldValue(field);
                break;
            case kStdCounselorRef: {
                const XString value = GetFieldValue(field);
                // An empty column takes the counselor away: -1 becomes 0xFFFFFFFF, the index for
                // none. Passing the empty text on to GetStaffIdx would look up or create a staff
                // member instead.
                student->SetCounselorIdx(
                    static_cast<std::uint32_t>(value.Length() > 0 ? GetStaffIdx(value) : -1));
                break;
            }
            case kStdLockerNum: {
                // A header may have several locker columns, so the locker of the previous one is
                // stored before this one takes its place. An empty column then leaves no locker
                // open.
                StoreLineLocker();
                const XString value = GetFieldValue(field);
                if (value.Length() == 0) break;
                storeWhenNew();
                KVDBLockerTable* lockers = schoolDatabase_->STUD_LOCK();
                personLine_->locker = lockers->FindOrCreateByOwnerLockerNum(
                    static_cast<std::uint32_t>(student->GetRecordNumber()), value.CStr());
                MarkSeen(lockers, personLine_->locker.get());
                // Hands over a combination that was read before its locker. The flag is cleared
                // afterwards so that it is not given to another locker on the same line.
                if (personLine_->comboPending)
                    personLine_->locker->SetCombo(personLine_->pendingCombo.c_str());
                personLine_->comboPending = false;
                break;
            }
            case kStdLockerCombo:
                // A combination goes to the locker read before it. If none is open, it is held
                // only when the header has a single locker column and that one is still to come;
                // in other cases it cannot be tied to a locker and is dropped.
                if (personLine_->locker != nullptr) {
                    personLine_->locker->SetCombo(GetFieldValue(field).CStr());
                } else if (headerState_->SoleLockerField != nullptr &&
                           headerState_->SoleLockerField->Position > field->Position) {
                    // The header's one locker column comes after: the combination is its.
                    personLine_->pendingCombo = GetFieldValue(field).CStr();
                    personLine_->comboPending = true;
                }
                break;
            case kStdBusIn:
                student->SetBusIn(GetFieldValue(field).CStr());
                break;
            case kStdBusOut:
                student->SetBusOut(GetFieldValue(field).CStr());
                break;
            case kStdSecRef:
            case kStdHRSecRef: {
                const XString value = GetFieldValue(field);
                if (value.Length() == 0) break;
                // When the school's section numbers repeat from course to course, the course is
                // added to the key: section "3" of course "ALG" is looked up as "3--ALG".
                const XString sectionKey =
                    settings_.CourseKeyInSectionKey ? BuildCompoundKey(value, courseKey) : value;
                std::unique_ptr<KVDBSection> section = GetSection(sectionKey);
                // The section must be stored before it is linked, since both the link and the
                // homeroom index hold its record number.
                schoolDatabase_->SECT()->StoreRecord(section.get());
                LinkStudentToSection(section.get());
                if (id == kStdHRSecRef) {
                    student->SetHomeRoomSecIdx(
                        static_cast<std::uint32_t>(section->GetRecordNumber()));
                    // A homeroom named by its section outranks one described by room, teacher or
                    // name: this flag keeps those parts from being used after the loop.
                    explicitHomeRoom = true;
                }
                break;
            }
            case kStdNote:
                storeWhenNew();
                StoreNote(static_cast<std::uint32_t>(student->GetRecordNumber()), kOneColumnNoteKey,
                          GetFieldValue(field), schoolDatabase_->STUD_NOTE());
                break;
            case kStdLunchRef:
                student->SetLunchIdx(static_cast<std::uint32_t>(GetLunchIdx(GetFieldValue(field))));
                break;
            case kStdIsESE:
            case kStdIsESL: {
                const Answer said =
                    ReadYesNo(field, GetFieldValue(field), "KVUniversalImport::StoreStudentFields");
                if (said == Answer::Unsaid) break;
                // The column's word is stored in one fixed spelling, whatever form of yes or no
                // the school uses.
                const char* answer = said == Answer::Yes ? "Yes" : "No";
                if (id == kStdIsESE)
                    student->SetIsESE(answer);
                else
                    student->SetIsESL(answer);
                break;
            }
            default:
                // Columns not handled here pass down a chain: StoreMainPersonField, then
                // StorePersonFields, then StoreCustomFields, each taking its own group and handing
                // on the rest.
                StoreMainPersonField(field);
                break;
        }
    }

    // Empty homeroom columns name no homeroom.
    if (!explicitHomeRoom &&
        (roomKey.Length() > 0 || teacherKey.Length() > 0 || homeRoomName.Length() > 0))
        StoreHomeRoomFromParts(homeRoomName, roomKey, roomIdx, teacherKey, periodKey);
    // The homeroom has to be settled before this call, because it writes its index into the
    // student, and this is where the student is stored.
    const bool changed = EndPersonLine();
    // Students are not filed under another record, so the owner is 0 for all of them and the key
    // alone identifies the line's record.
    NameRepeatedRecord("StdKey", GetFieldValue(key), nullptr, XString(), 0, changed,
                       "KVUniversalImport::StoreStudentFields");
}

// Shared by the section columns and the homeroom built from parts. It works on the current
// student, stores him first if he is new, and needs a section that is already stored.
void KVUniversalImport::LinkStudentToSection(KVDBSection* section) {
    KVDBStudent* student = currentStudent_.get();
    if (student->GetRecordNumber() < 0) schoolDatabase_->STUD()->StoreRecord(student);
    KVDBPersonSectionTable* links = schoolDatabase_->STUD_SECT();
    std::unique_ptr<XDBOwnedRecord> link =
        links->FindOrCreate(static_cast<std::uint32_t>(student->GetRecordNumber()),
                            static_cast<std::uint32_t>(section->GetRecordNumber()));
    MarkSeen(links, link.get());
    // An existing link holds nothing to update, so only a new one is written. Naming the same
    // section twice therefore gives one link.
    if (link->GetRecordNumber() < 0) links->StoreRecord(link.get());
}

// The homeroom a line names by its room, teacher or name instead of by its section: the first
// section of that name (in that room) that the teacher teaches, else one made for it.
void KVUniversalImport::StoreHomeRoomFromParts(const XString& givenName, const XString& roomKey,
                                               std::uint32_t roomIdx, const XString& teacherKey,
                                               const XString& periodKey) {
    const XString name = givenName.Length() > 0 ? givenName : XString(kHomeRoomName);
    const bool hasRoom = roomKey.Length() > 0;
    const bool hasTeacher = teacherKey.Length() > 0;
    std::uint32_t teacherIdx = 0xFFFFFFFFu;
    // A teacher not known yet is created here, so the search and the link below have an index to
    // work with.
    if (hasTeacher) teacherIdx = static_cast<std::uint32_t>(GetStaffIdx(teacherKey));

    KVDBSectionTable* sections = schoolDatabase_->SECT();
    KVDBPersonSectionTable* staffLinks = schoolDatabase_->STAF_SECT();
    std::unique_ptr<KVDBSection> taken;
    {
        // The probe is never stored; it only carries the name and room to search for. It and the
        // search live inside this block, so the search has ended before sections are stored below.
        KVDBSection probe(schoolDatabase_.get());
        probe.SetName(name.CStr());
        probe.SetRoomIdx(roomIdx);
        // With a room given, name and room must both match; without one, the name alone decides
        // and a section in any room will do. The same index serves both.
        const XDBCompareFn compare =
            hasRoom ? KVDBSection::CompareNameRoom : KVDBSection::CompareName;
        XDBIndexSearch search(sections->GetNameRoomIndex());
        for (std::unique_ptr<XDBRecord> found = search.FindFirstWith(probe, compare);
             found != nullptr; found = search.FindNextWith(probe, compare)) {
            // Sections of the right name and room but without a link to this teacher are passed
            // over. Without a teacher on the line, the first match is taken.
            if (hasTeacher &&
                staffLinks->FindByOwnerRecord(
                    teacherIdx, static_cast<std::uint32_t>(found->GetRecordNumber())) == nullptr)
                continue;
            taken = XDBRecordAs<KVDBSection>(std::move(found));
            MarkSeen(sections, taken.get());
            break;
        }
    }

    if (taken == nullptr) {
        // The key is built from the parts, so later lines with the same parts reach the same
        // section: "HomeRoom", room "12" and teacher "T5" give "HomeRoom-12-T5", and without a
        // room it is "HomeRoom--T5".
        XString key(name);
        key.Append("-");
        key.Append(roomKey.CStr());
        key.Append("-");
        key.Append(teacherKey.CStr());
        taken = GetSection(key);
        taken->SetName(name.CStr());
        taken->SetRoomIdx(roomIdx);
        // Stored now because the meeting and the teacher's link below need the section's record
        // number.
        sections->StoreRecord(taken.get());
        const auto sectionIdx = static_cast<std::uint32_t>(taken->GetRecordNumber());
        // A meeting is made only when there is a room to record. If the line names no period, the
        // meeting gets 0xFFFFFFFF in its place.
        if (hasRoom) {
            std::uint32_t periodIdx = 0xFFFFFFFFu;
            if (!IsNoPeriodKey(periodKey)) {
                std::unique_ptr<KVDBPeriod> period = GetPeriod(periodKey);
                schoolDatabase_->PERD()->StoreRecord(period.get());
                periodIdx = static_cast<std::uint32_t>(period->GetRecordNumber());
            }
            KVDBMeetingTable* meetings = schoolDatabase_->IMP_MEET();
            std::unique_ptr<KVDBMeeting> meeting =
                meetings->FindOrCreate(sectionIdx, 0xFFFFFFFFu, 0xFFFFFFFFu, periodIdx);
            MarkSeen(meetings, meeting.get());
            meeting->SetRoomIdx(roomIdx);
            meetings->StoreRecord(meeting.get());
        }
        if (hasTeacher) {
            // This link is what the search above checks for. Without it, the next student with the
            // same teacher would not find this section by its name and room.
            std::unique_ptr<XDBOwnedRecord> link = staffLinks->FindOrCreate(teacherIdx, sectionIdx);
            MarkSeen(staffLinks, link.get());
            if (link->GetRecordNumber() < 0) staffLinks->StoreRecord(link.get());
        }
        MarkSeen(sections, taken.get());
        sections->StoreRecord(taken.get());
    }

    LinkStudentToSection(taken.get());
    // Sets the index in the record only; the student is written later by EndPersonLine, so this
    // function must run before that call.
    currentStudent_->SetHomeRoomSecIdx(static_cast<std::uint32_t>(taken->GetRecordNumber()));
    sections->StoreRecord(taken.get());
}

// ---- staff ----

void KVUniversalImport::StoreStaffFields() {
    // Follows the same path as a student line, with no section, locker or homeroom to settle: find
    // the person, begin the line, hand out the columns, end the line, then report a repeat.
    KVImportField* key = headerState_->KeyField;
    if (key == nullptr) return;
    GetPersonStaff(GetFieldValue(key));
    KVDBStaff* staff = currentStaff_.get();
    staff->SetDefinedExplicit(true);
    BeginPersonLine(PersonKind::Staff, staff);
    for (KVImportField* field = header_->First(); field != nullptr; field = header_->Next(field)) {
        const int id = field->FieldId();
        if (id < 0) continue;
        switch (id) {
            case kTchKey: {
                const XString value = GetFieldValue(field);
                // As with students, the key serves as ID number only while there is none, and a
                // number column replaces it.
                if (XString(staff->GetIDNumber()).Length() == 0) staff->SetIDNumber(value.CStr());
                SetPhotoSeen(kPhotoFromKey, value);
                break;
            }
            case kTchNum: {
                const XString value = GetFieldValue(field);
                staff->SetIDNumber(value.CStr());
                SetPhotoSeen(kPhotoFromKey, value);
                break;
            }
            case kTchPosition:
                staff->SetPosition(GetFieldValue(field).CStr());
                break;
            case kTchDepartment:
                staff->SetDepartment(GetFieldValue(field).CStr());
                break;
            case kStaffNote:
                // The note is filed under the staff member's record number, so a new record has to
                // be stored first.
                if (staff->GetRecordNumber() < 0) schoolDatabase_->STAF()->StoreRecord(staff);
                StoreNote(static_cast<std::uint32_t>(staff->GetRecordNumber()), kOneColumnNoteKey,
                          GetFieldValue(field), schoolDatabase_->STAF_NOTE());
                break;
            default:
                StoreMainPersonField(field);
                break;
        }
    }
    const bool changed = EndPersonLine();
    NameRepeatedRecord("TchKey", GetFieldValue(key), nullptr, XString(), 0, changed,
                       "KVUniversalImport::StoreStaffFields");
}

// ---- columns students and staff share ----

void KVUniversalImport::NoteUpdatedByUpdate(std::set<std::int32_t> SchoolImportEntry::*students,
                                            const XDBRecord* person) {
    // The caller passes the set to fill as a pointer to member, so one function serves both
    // parking spots and goes-by names. As sets of record numbers, they count a student once even
    // if several lines update him.
    if (settings_.UpdateMode && personLine_->kind == PersonKind::Student &&
        person->GetRecordNumber() >= 0 && state_->currentEntry != nullptr)
        (state_->currentEntry->*students).insert(person->GetRecordNumber());
}

// One column of a student or staff line that both kinds share; any other goes on to
// StorePersonFields.
void KVUniversalImport::StoreMainPersonField(KVImportField* field) {
    const kvimport::PersonFieldRole& role = kvimport::RoleOf(field->FieldId());
    if (role.group != kvimport::PersonGroup::Main) {
        StorePersonFields(field);
        return;
    }
    // The cast relies on the callers: only student and staff lines come here, and both kinds are
    // main persons.
    auto* person = static_cast<KVDBMainPerson*>(personLine_->person);
    const XString value = GetFieldValue(field);
    switch (role.field) {
        case PersonField::Sex: {
            // Only the first letter counts, in either case: "male" gives 1, "F" gives 2, and
            // anything else, an empty column included, sets 0.
            const char first = platform::AsciiToUpperChar(value.Length() > 0 ? value.CStr()[0] : 0);
            person->SetSex(first == 'M' ? 1 : first == 'F' ? 2 : 0);
            break;
        }
        case PersonField::BirthDate: {
            XDate date;
            // A text that cannot be read, an empty one included, clears the stored birth date. The
            // fresh XDate also discards whatever a failed read may have left behind.
            if (!ReadDate(date, value)) date = XDate();
            person->SetBirthDate(date);
            break;
        }
        case PersonField::Track:
            person->SetTrack(value.CStr());
            break;
        case PersonField::ParkSpot:
            person->SetParkingSpot(value.CStr());
            NoteUpdatedByUpdate(&SchoolImportEntry::ParkingSpotsUpdated, person);
            break;
        case PersonField::ParkPermit:
            person->SetParkingPermit(value.CStr());
            break;
        case PersonField::LicPlate:
            StoreLicensePlate(value);
            break;
        case PersonField::SSN:
            person->SetSSN(value.CStr());
            SetPhotoSeen(kPhotoFromSsn, value);
            break;
        case PersonField::PhotoID:
            person->SetPhotoID(value.CStr());
            SetPhotoSeen(kPhotoFromPhotoId, value);
            break;
        case PersonField::StateID:
            person->SetStateID(value.CStr());
            SetPhotoSeen(kPhotoFromStateId, value);
            break;
        case PersonField::Active:
            if (value.Length() == 0) break;
            // Tested before the yes-no reading, so that status words such as "W" are taken as an
            // answer and do not end up in the warning about words that are neither.
            if (HasLeft(value)) {
                // A plain no needs no remark. A status word is an interpretation, so the first one
                // under a header is logged with the text that was read.
                if (!ValueIsFalse(value) && OncePerHeader(kOnceActiveWord)) {
                    LogLine(loglevel::kWarning,
                            LogMessage(" %1 %2 is read as not active.", field->Def->LoggedName(),
                                       logtext::Value(value)),
                            "KVUniversalImport::StoreMainPersonField");
                }
                // The answer is only noted here. SettleActive applies it at the end of the line,
                // when the entry and leave dates are known as well.
                personLine_->activeSaid = false;
            } else if (ReadYesNo(field, value, "KVUniversalImport::StoreMainPersonField") ==
                       Answer::Yes) {
                personLine_->activeSaid = true;
            }
            break;
        case PersonField::EnterDate: {
            XDate date;
            if (!ReadDate(date, value)) date = XDate();
            person->SetEnterDate(date);
            // Set even when the text held no date, so an empty column still makes EndPersonLine
            // settle the active flag again.
            personLine_->enterDateGiven = true;
            break;
        }
        case PersonField::LeaveDate: {
            XDate date;
            if (!ReadDate(date, value)) date = XDate();
            person->SetLeaveDate(date);
            personLine_->leaveDateGiven = true;
            break;
        }
        case PersonField::CalRef:
            if (personLine_->kind == PersonKind::Student)
                state_->schoolFlags.StdCalRefSeen = true;
            else
                state_->schoolFlags.StaffCalRefSeen = true;
            // The calendar is set before the student's marks are placed, because the call below
            // reads the new index back from the record.
            person->SetCalendarIdx(static_cast<std::uint32_t>(GetCalendarIdx(value)));
            if (personLine_->kind == PersonKind::Student && person->GetRecordNumber() >= 0)
                PlaceMarksInCalendar(static_cast<std::uint32_t>(person->GetRecordNumber()),
                                     person->GetCalendarIdx());
            break;
        case PersonField::BellRef:
            person->SetBellIdx(static_cast<std::uint32_t>(GetBellIdx(value)));
            break;
        case PersonField::MedAlert:
            StoreMedicalAlert(value, false);
            break;
        case PersonField::MedAlertLifeThreatening: {
            const Answer said = ReadYesNo(field, value, "KVUniversalImport::StoreMainPersonField");
            // An unsaid answer must not reach the alert, where it would arrive as a no and lower a
            // condition already marked as life threatening.
            if (said != Answer::Unsaid) StoreMedicalAlert(value, true, said == Answer::Yes);
            break;
        }
        case PersonField::LegalAlert:
            StoreLegalAlert(value);
            break;
        default:
            break;
    }
}

void KVUniversalImport::StoreLicensePlate(const XString& value) {
    XDBOwnedStringTable* plates = personLine_->plates;
    // The table has to exist and be open for writing; otherwise the column is skipped with one
    // warning per header, and the rest of the line is still imported.
    if (plates == nullptr || plates->GetOpenMode() != kXDBOpenWrite) {
        if (OncePerHeader(kOnceLicensePlate)) {
            LogLine(loglevel::kWarning, " Tried to import non-matching license plate header.",
                    "KVUniversalImport::StoreMainPersonField");
        }
        return;
    }
    if (value.Length() == 0) return;
    XDBRecord* person = personLine_->person;
    if (person->GetRecordNumber() < 0) personLine_->persons->StoreRecord(person);
    std::unique_ptr<XDBOwnedString> plate =
        plates->FindOrCreate(static_cast<std::uint32_t>(person->GetRecordNumber()), value.CStr());
    MarkSeen(plates, plate.get());
    // A plate is identified by its owner and its text, so a plate already on file is only marked
    // as seen. A different text adds another plate beside it.
    if (plate->GetRecordNumber() < 0) plates->StoreRecord(plate.get());
}

// Both alert columns share the person's one condition without a condition type.
void KVUniversalImport::StoreMedicalAlert(const XString& value, bool lifeThreatening,
                                          bool threatens) {
    XDBCustomFieldTable* conditions = personLine_->conditions;
    XDBRecord* person = personLine_->person;
    // A person who has not been stored cannot have conditions yet, so the search by record number
    // is made only for a stored one.
    const bool stored = person->GetRecordNumber() >= 0;
    std::unique_ptr<XDBCustomField> condition;
    if (stored)
        condition = conditions->FindByOwnerFieldDef(
            static_cast<std::uint32_t>(person->GetRecordNumber()), 0xFFFFFFFFu);
    const bool flag = lifeThreatening && threatens;
    if (condition == nullptr) {
        // No condition is created just to say that there is none: an empty alert text or a no to
        // the life-threatening question ends here. If a condition exists, the same input goes on
        // and updates it.
        if (lifeThreatening ? !flag : value.Length() == 0) return;
        if (!stored) personLine_->persons->StoreRecord(person);
        condition = conditions->FindOrCreateByOwnerFieldDef(
            static_cast<std::uint32_t>(person->GetRecordNumber()), 0xFFFFFFFFu);
        // A condition created by the flag alone gets a standing text so that it is not stored
        // without words. One that exists already keeps its own text.
        if (lifeThreatening) condition->SetValue(kLifeThreateningText);
    }
    if (lifeThreatening) {
        // The value type carries the severity: 2 for a life-threatening condition, 1 for any
        // other.
        condition->SetValueType(flag ? 2 : 1);
    } else {
        condition->SetValue(value.CStr());
        condition->SetValueType(1);
    }
    MarkSeen(conditions, condition.get());
    conditions->StoreRecord(condition.get());
}

void KVUniversalImport::StoreLegalAlert(const XString& value) {
    KVDBNoteTable* notes = personLine_->notes;
    XDBRecord* person = personLine_->person;
    std::unique_ptr<KVDBNote> note;
    // As with medical alerts, only a stored person can have a note to find, so the record number
    // is tested before it is used as owner.
    if (person->GetRecordNumber() >= 0)
        note = notes->FindByOwnerAdminKey(static_cast<std::uint32_t>(person->GetRecordNumber()),
                                          kLegalAlertKey);
    if (note == nullptr) {
        // An empty column creates no note. If the person has one, it goes on to clear its content
        // and set its severity to 0, so the note stays on file but no longer carries an alert.
        if (value.Length() == 0) return;
        if (person->GetRecordNumber() < 0) personLine_->persons->StoreRecord(person);
        note = notes->FindOrCreateByOwnerAdminKey(
            static_cast<std::uint32_t>(person->GetRecordNumber()), kLegalAlertKey);
    }
    note->SetTitle(kLegalAlertTitle);
    note->SetContent(value.CStr());
    note->SetSeverity(value.Length() > 0 ? 2 : 0);
    MarkSeen(notes, note.get());
    notes->StoreRecord(note.get());
}

// ---- names, language and addresses ----

// One name, language or address column of any person or contact; any other goes on to
// StoreCustomFields.
void KVUniversalImport::StorePersonFields(KVImportField* field) {
    const kvimport::PersonFieldRole& role = kvimport::RoleOf(field->FieldId());
    if (role.group != kvimport::PersonGroup::Person) {
        StoreCustomFields(field, LineOwner());
        return;
    }
    KVDBPerson* person = personLine_->person;
    const XString value = GetFieldValue(field);
    // A line that stored a full name keeps the parts it split when a part column is empty.
    const bool keepPart = personLine_->fullNameStored && value.Length() == 0;
    // Tells EndPersonLine that the line named its person, which for a student is the moment when
    // marks read earlier can be placed. The column's presence is enough, even if it is empty.
    if (role.field == PersonField::FirstName || role.field == PersonField::LastName ||
        role.field == PersonField::FullName)
        personLine_->namesGiven = true;
    switch (role.field) {
        case PersonField::Salutation:
            if (!keepPart) person->SetSalutation(CaseText(value).CStr());
            return;
        case PersonField::LastName:
            if (!keepPart) person->SetLastName(CaseText(value).CStr());
            return;
        case PersonField::FirstName:
            if (!keepPart) {
                const XString first = CaseText(value);
                person->SetFirstName(first.CStr());
                // The first name stands in for a missing goes-by name but does not replace one, so
                // a filled goes-by column wins whether it comes before or after.
                if (XString(person->GetGoesByName()).Length() == 0)
                    person->SetGoesByName(first.CStr());
            }
            return;
        case PersonField::MiddleName:
            if (!keepPart) person->SetMiddleName(CaseText(value).CStr());
            return;
        case PersonField::NameSuffix:
            if (!keepPart) person->SetNameSuffix(CaseWord(value).CStr());
            return;
        case PersonField::FullName:
            UpdateNameParts(person, value);
            personLine_->fullNameStored = true;
            return;
        case PersonField::GoesByName:
            // An empty column keeps the name in use, which may be the one taken over from the
            // first name.
            if (value.Length() == 0) return;
            person->SetGoesByName(CaseText(value).CStr());
            NoteUpdatedByUpdate(&SchoolImportEntry::GoesByNamesUpdated, person);
            return;
        case PersonField::Language:
            person->SetLanguage(CaseText(value).CStr());
            return;
        default:
            break;
    }

    AddressSlot& slot = personLine_->addressSlots[role.slot];
    if (role.field == PersonField::AddressType) {
        // A type column starts another address in its slot. The one in hand is completed with its
        // ZIP extension and stored first, so what earlier columns wrote is kept.
        if (slot.address != nullptr) {
            slot.Finish();
            personLine_->addresses->StoreRecord(slot.address.get());
            slot.address.reset();
        }
        GetAddress(slot, value);
        return;
    }
    // Without a type column before it, the slot's number decides the type, 0 for "Home" or 2 for
    // "Work". If the slot is already filled, this call returns at once and the type text is not
    // used.
    GetAddress(slot, XString(kAddressTypes[role.slot]));
    KVDBAddress* address = slot.address.get();
    switch (role.field) {
        case PersonField::Address1:
            address->SetAddr1(CaseText(value).CStr());
            break;
        case PersonField::Address2:
            address->SetAddr2(CaseText(value).CStr());
            break;
        case PersonField::City:
            address->SetCity(CaseText(value).CStr());
            break;
        case PersonField::State:
            address->SetState(CaseTextIfLong(value, 4).CStr());
            break;
        case PersonField::Country:
            address->SetCountry(CaseTextIfLong(value, 4).CStr());
            break;
        case PersonField::Zip:
            address->SetZip(value.CStr());
            break;
        case PersonField::Zip4:
            // Only held here. Finish joins it to the ZIP at the end of the line or when another
            // type column closes this address.
            slot.zip4 = value.CStr();
            slot.zip4Given = true;
            break;
        default:
            break;
    }
}

// Splits a full name and fills only the parts that are still empty, so separate name columns and
// names stored earlier are not overwritten. An empty full name leaves the record alone.
void KVUniversalImport::UpdateNameParts(KVDBPerson* person, const XString& fullName) {
    if (fullName.Length() == 0) return;
    XString last, first, middle, salutation;
    state_->nameFormat.Split(last, first, middle, salutation, fullName.CStr());
    auto fillEmpty = [](const char* current, const XString& part, auto set) {
        if (XString(current).Length() == 0) set(CaseText(part).CStr());
    };
    fillEmpty(person->GetSalutation(), salutation,
              [person](const char* t) { person->SetSalutation(t); });
    fillEmpty(person->GetFirstName(), first, [person](const char* t) { person->SetFirstName(t); });
    fillEmpty(person->GetMiddleName(), middle,
              [person](const char* t) { person->SetMiddleName(t); });
    fillEmpty(person->GetGoesByName(), first,
              [person](const char* t) { person->SetGoesByName(t); });
    // A person named only by reference carries its key, or "~" and its key, as a placeholder.
    const XString lastName(person->GetLastName());
    // For key "1234", a last name of "1234" or "~1234" is taken for a placeholder and replaced by
    // the real one, while "Smith" stays. Without this test, a person first met by reference would
    // keep the key as last name.
    const XString adminKey(person->GetAdminKey());
    XString placeholder("~");
    placeholder.Append(adminKey.CStr());
    if (lastName.Length() == 0 || lastName.Equals(adminKey.CStr()) ||
        lastName.Equals(placeholder.CStr()))
        person->SetLastName(CaseText(last).CStr());
}

// The student or staff member named by the key column, held as the current one.
XDBRecord* KVUniversalImport::HoldKeyOwner(KVImportField* ownerColumn, bool ofStudent) {
    // The pointer returned is borrowed from the current-person member, so it is good only until
    // another person of that kind becomes current or ReleaseCurrentPersons runs.
    if (ofStudent) {
        GetPersonStudent(GetFieldValue(ownerColumn));
        return currentStudent_.get();
    }
    GetPersonStaff(GetFieldValue(ownerColumn));
    return currentStaff_.get();
}

// ---- contacts ----

void KVUniversalImport::StoreContactFields() {
    static const char kStoreContact[] = "KVUniversalImport::StoreContactFields";
    // The key column, ConStdRef or ConTchRef, names the owner.
    KVImportField* ownerColumn = headerState_->KeyField;
    if (ownerColumn == nullptr) return;
    // The kind of the key column, not its content, decides whether the whole line is about a
    // student's or a staff member's contact, and with it which tables are used.
    const bool ofStudent = ownerColumn->FieldId() == kConStdRef;
    XDBRecord* owner = HoldKeyOwner(ownerColumn, ofStudent);
    KVDBContactTable* contacts =
        ofStudent ? schoolDatabase_->STUD_CONT() : schoolDatabase_->STAF_CONT();

    KVImportField* keyColumn = headerState_->ContactNameField;
    XString contactKey;
    if (keyColumn != nullptr && keyColumn->FieldId() == kConKey) {
        contactKey = CaseText(GetFieldValue(keyColumn));
    } else {
        // Without ConKey a contact is known by relationship and name: two parents of one
        // student are two contacts, and neither takes the other's place.
        for (const int id :
             {kConRelationship, kConFullName, kConLastName, kConFirstName, kConMiddleName}) {
            KVImportField* column = header_->Find(id);
            if (column == nullptr) continue;
            const XString part = CaseText(GetFieldValue(column));
            if (part.Length() == 0) continue;
            // Parts join in the order listed above and empty ones leave no gap: relationship
            // "Mother", last name "Jones" and first name "Ann" give "Mother--Jones--Ann".
            // Reordering the list would change the keys, and contacts stored earlier would not be
            // found.
            contactKey = contactKey.Length() == 0 ? part : BuildCompoundKey(contactKey, part);
        }
    }
    std::unique_ptr<KVDBContact> contact = contacts->FindOrCreateByOwnerAdminKey(
        static_cast<std::uint32_t>(owner->GetRecordNumber()), contactKey.CStr());
    contact->SetDefinedExplicit(true);
    MarkSeen(contacts, contact.get());
    // Stored before the line begins because the contact's addresses are filed under its record
    // number.
    if (contact->GetRecordNumber() < 0) contacts->StoreRecord(contact.get());
    BeginPersonLine(ofStudent ? PersonKind::StudentContact : PersonKind::StaffContact,
                    contact.get());

    // The relationship also serves as contact type when the header has no type column. Looking
    // this up before the loop keeps the relationship from overwriting the type, whichever column
    // comes first.
    const bool hasTypeColumn = header_->Find(kConType) != nullptr;
    for (KVImportField* field = header_->First(); field != nullptr; field = header_->Next(field)) {
        const int id = field->FieldId();
        if (id < 0) continue;
        switch (id) {
            // These columns were used above to find the owner and the contact. They are listed so
            // that they do not fall to the default branch and travel on as ordinary person
            // columns.
            case kConStdRef:
            case kConTchRef:
            case kConKey:
                break;
            case kConRelationship: {
                const XString value = GetFieldValue(field);
                contact->SetRelationship(CaseText(value).CStr());
                if (!hasTypeColumn)
                    contact->SetConTypeIdx(static_cast<std::uint32_t>(GetContactTypeIdx(value)));
                break;
            }
            case kConType:
                contact->SetConTypeIdx(
                    static_cast<std::uint32_t>(GetContactTypeIdx(GetFieldValue(field))));
                break;
            case kConCallOrder:
                contact->SetCallOrder(static_cast<std::uint32_t>(ReadCountOrDefault(field, -1)));
                break;
            // A flag is known once the school has said yes or no to it.
            case kConPickup:
                if (const Answer said = ReadYesNo(field, GetFieldValue(field), kStoreContact);
                    said != Answer::Unsaid) {
                    contact->SetPickupAuthorized(said == Answer::Yes);
                    contact->SetPickupKnown(true);
                }
                break;
            case kConLivesWith:
                if (const Answer said = ReadYesNo(field, GetFieldValue(field), kStoreContact);
                    said != Answer::Unsaid) {
                    contact->SetLivesWith(said == Answer::Yes);
                    contact->SetLivesWithKnown(true);
                }
                break;
            case kConHasCustody:
                if (const Answer said = ReadYesNo(field, GetFieldValue(field), kStoreContact);
                    said != Answer::Unsaid) {
                    contact->SetHasCustody(said == Answer::Yes);
                    contact->SetHasCustodyKnown(true);
                }
                break;
            case kConIsEmergency:
                if (const Answer said = ReadYesNo(field, GetFieldValue(field), kStoreContact);
                    said != Answer::Unsaid) {
                    contact->SetIsEmergency(said == Answer::Yes);
                    contact->SetIsEmergencyKnown(true);
                }
                break;
            case kConDontContact:
                // An unsaid answer leaves the stored flag as it is. Unlike the four flags above,
                // this one has no companion that records whether it is known.
                if (const Answer said = ReadYesNo(field, GetFieldValue(field), kStoreContact);
                    said != Answer::Unsaid)
                    contact->SetDontCall(said == Answer::Yes);
                break;
            default:
                // Contacts enter the chain one step later than students and staff: names,
                // languages, addresses and custom columns apply to them, the columns of main
                // persons do not.
                StorePersonFields(field);
                break;
        }
    }
    // The line state only borrows the contact, which this function owns, so the line has to be
    // closed before the function returns.
    const bool changed = EndPersonLine();
    // The owner's record number is part of the identity, so contacts of the same name under two
    // students do not count as a repeat. The owner's key column and key are passed along for the
    // wording of the message.
    NameRepeatedRecord("Contact", contactKey, ownerColumn->Def->Name.CStr(),
                       GetFieldValue(ownerColumn),
                       static_cast<std::uint32_t>(owner->GetRecordNumber()), changed,
                       "KVUniversalImport::StoreContactFields");
}
