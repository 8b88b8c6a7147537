// Header lines: the columns of an extract table, the record kind its key column selects, the
// columns that kind needs, the imported-field masks and the tables the columns write.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <tuple>

#include "core/xtextfile.h"
#include "core/xtextscramble.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "import/kvfieldids.h"
#include "import/kvimpexception.h"
#include "import/kvimportfield.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportpackage.h"
#include "import/kvimportpersonfields.h"
#include "import/kvimportstate.h"
#include "import/kvimportvaluereaders.h"
#include "import/kvstandardfields.h"
#include "import/kvuniversalimport.h"
#include "platform/codepage.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

constexpr char kProcessHeaderLine[] = "KVUniversalImport::ProcessHeaderLine";
// AddField refuses a wider fixed width, and the text of its error names this same number, so the
// two change together.
constexpr int kMaxFixedWidth = 255;
// The most columns a header may have, as many as a spreadsheet row holds: every data line costs
// as many columns, and a line of millions of separators would cost millions.
constexpr int kMaxHeaderColumns = 16384;

// ---- imported-field masks ----

enum Mask { kStud, kStaff, kSection, kCndIn, kCndOut, kMed, kNote };

// A bit of a mask, set when the header's key column has one of keys (any key when the first is
// 0) and the header has one of columns (always when the first is 0). KeyPresent: only when the
// header's lines are stored.
struct MaskRule {
    // Index into state_->importedFields, so the order of the Mask enumerators is the layout of
    // that array.
    Mask mask;
    std::uint32_t bit;
    // Unused places are 0 by aggregate initialisation. SetImportedFieldMasks skips 0 among the
    // columns, and takes a 0 in the first place of either list as a rule without that condition,
    // so a field id of 0 cannot be named here.
    int keys[2];
    int columns[3];
    bool keyPresent;
};

// Bits have a meaning only within their mask, and several rules may set the same one. A header
// with StdKey, StdBirthdate and StdNote sets bits 8 and 1 of the student mask, together 9. A new
// rule may stand anywhere, since bits are only added.
constexpr MaskRule kMaskRules[] = {
    // Students.
    {kStud, 8, {kStdKey}, {kStdBirthdate}, false},
    {kStud, 16, {kStdKey}, {kStdLicPlate}, false},
    {kStud, 32, {kStdKey}, {kStdParkSpot}, false},
    {kStud, 64, {kStdKey}, {kStdParkPermit}, false},
    {kStud, 128, {kStdKey}, {kStdGoesByName}, false},
    {kStud, 256, {kStdKey}, {kStdStateID}, false},
    {kStud, 512, {kStdKey}, {kStdBusIn}, false},
    {kStud, 1024, {kStdKey}, {kStdBusOut}, false},
    {kStud, 2048, {kStdKey}, {kStdGradeLevel}, false},
    {kStud, 4096, {kStdKey}, {kStdLockerNum}, false},
    {kStud, 2, {kStdKey}, {kStdMedAlert}, false},
    {kStud, 1, {kStdKey}, {kStdLegalAlert}, false},
    {kStud, 1, {kStdKey}, {kStdNote}, false},
    {kStud, 2, {kMedConditStdRef, kMedHistStdRef}, {0}, false},
    {kStud, 4, {kCndInKey}, {kCndInPerpStdRef}, false},
    {kStud, 4, {kCndOutKey}, {kCndOutTargetStdRef}, false},
    {kStud, 1, {kNoteStdRef}, {0}, false},
    {kStud, 0x8000, {kFeeStdRef}, {0}, true},
    // Staff.
    {kStaff, 8, {kTchKey}, {kTchBirthdate}, false},
    {kStaff, 16, {kTchKey}, {kTchLicPlate}, false},
    {kStaff, 32, {kTchKey}, {kTchParkSpot}, false},
    {kStaff, 64, {kTchKey}, {kTchParkPermit}, false},
    {kStaff, 128, {kTchKey}, {kStaffGoesByName}, false},
    {kStaff, 256, {kTchKey}, {kStaffStateID}, false},
    {kStaff, 2, {kTchKey}, {kStaffMedAlert}, false},
    {kStaff, 1, {kTchKey}, {kStaffLegalAlert}, false},
    {kStaff, 1, {kTchKey}, {kStaffNote}, false},
    {kStaff, 2, {kMedConditStaffRef, kMedHistStaffRef}, {0}, false},
    {kStaff, 1, {kNoteStaffRef}, {0}, false},
    // Sections.
    {kSection, 1, {kSecKey}, {kSecNote}, false},
    {kSection, 1, {kNoteSecRef}, {0}, false},
    // Conduct incidents.
    {kCndIn, 8, {kCndInKey, kCndOutKey}, {kCndInDate, kCndInDateTime}, false},
    {kCndIn, 1, {kCndInKey, kCndOutKey}, {kCndInNote}, false},
    {kCndIn, 1, {kNoteCndInRef}, {0}, false},
    // Conduct outcomes.
    {kCndOut, 8, {kCndOutKey}, {0}, false},
    {kCndOut, 16, {kCndOutKey}, {kCndOutTargetStdRef, kCndInPerpStdRef}, false},
    {kCndOut, 32, {kCndOutKey}, {kCndOutStartDate, kCndOutStartDateTime}, false},
    {kCndOut, 64, {kCndOutKey}, {kCndOutEndDate, kCndOutEndDateTime}, false},
    {kCndOut, 2048, {kCndOutKey}, {kCndOutRoomRef}, false},
    {kCndOut, 128, {kCndOutKey}, {kCndOutDuration}, false},
    {kCndOut, 256, {kCndOutKey}, {kCndOutCompleted}, false},
    {kCndOut, 1024, {kCndOutKey}, {kCndOutMerits, kCndOutDemerits}, false},
    {kCndOut, 1, {kCndOutKey}, {kCndOutNote}, false},
    {kCndOut, 512, {kCndOutTypeKey}, {kCndOutTypeSeverity}, false},
    {kCndOut, 1024, {kCndOutTypeKey}, {kCndOutTypeMerits, kCndOutTypeDemerits}, false},
    {kCndOut, 1, {kNoteCndOutRef}, {0}, false},
    // Medical records and notes, whatever the kind.
    {kMed, 1, {0}, {kStdMedAlert, kStaffMedAlert, kMedConditNote}, false},
    {kMed, 2, {0}, {kMedHistNote}, false},
    {kMed, 4, {0}, {kMedHistTypeCategory}, false},
    {kNote, 4, {0}, {kStdLegalAlert, kStaffLegalAlert, kNoteTitle}, false},
    {kNote, 1, {0}, {kNoteDateTime, kNoteDate}, false},
    {kNote, 2, {0}, {kNoteAuthorStaffRef}, false},
};

// A kind of record only some students have (auguron::kConductPerpetrators and the others) a
// header brings: its key column is key and it has one of columns (always when the first is 0),
// even without a line.
struct KindRule {
    // SetImportedFieldMasks finds duplicates by comparing these pointers, not the text, so a rule
    // should name the auguron constant; a literal with the same words could enter the list a
    // second time.
    const char* kind;
    int key;
    int columns[2];
};

constexpr KindRule kKindRules[] = {
    {auguron::kConductPerpetrators, kCndInKey, {kCndInPerpStdRef}},
    {auguron::kConductPerpetrators, kCndOutKey, {kCndOutTargetStdRef}},
    {auguron::kConductVictims, kCndInKey, {kCndInVictimStdRef}},
    {auguron::kConductWitnesses, kCndInKey, {kCndInWitnessStdRef}},
    {auguron::kMedicalAlerts, kStdKey, {kStdMedAlert, kStdMedAlertLifeThreatening}},
    {auguron::kMedicalConditions, kMedConditStdRef, {0}},
    {auguron::kMedicalHistory, kMedHistStdRef, {0}},
    {auguron::kNotes, kNoteStdRef, {0}},
    {auguron::kNoteColumns, kStdKey, {kStdNote}},
    {auguron::kLegalAlerts, kStdKey, {kStdLegalAlert}},
    {auguron::kLicensePlates, kStdKey, {kStdLicPlate}},
    {auguron::kParkingSpots, kStdKey, {kStdParkSpot}},
};

// ---- tables the columns write ----

// A column of a field id from first to last (last 0: first only) adds its tables. The tables
// are named by their accessors on the school database.
using TableOf = XDBTable* (*)(const KVLDBSchoolDatabase*);
// A lambda without captures converts to the plain function pointer TableOf. The written return
// type turns each accessor's own table type into XDBTable*, which the pointer type needs.
#define KV_TABLE(stem) [](const KVLDBSchoolDatabase* db) -> XDBTable* { return db->stem(); }

struct TableRule {
    // A range takes in all ids between its ends, so it depends on the order of the numbers in the
    // field id list: an id put between first and last gets the tables too.
    int first;
    int last;
    std::initializer_list<TableOf> tables;
};

// HeaderTables applies every rule that matches a column, not just the first, and AddTable drops
// repeats; rules may therefore overlap, and their order decides nothing but the order of the
// tables. A column without a rule adds nothing from this list.
const TableRule kTableRules[] = {
    {kRoomKey, 0, {KV_TABLE(ROOM)}},
    {kCndInRoomRef, 0, {KV_TABLE(ROOM)}},
    {kStdKey, 0, {KV_TABLE(STUD)}},
    {kStdAddressTypeRef, kStdWorkZip4, {KV_TABLE(STUD_ADDR)}},
    {kStdHRRoomNum,
     kStdHRPeriodRef,
     {KV_TABLE(SECT), KV_TABLE(STUD_SECT), KV_TABLE(STAF), KV_TABLE(STAF_SECT), KV_TABLE(ROOM),
      KV_TABLE(IMP_MEET)}},
    {kStdHRName,
     0,
     {KV_TABLE(SECT), KV_TABLE(STUD_SECT), KV_TABLE(STAF), KV_TABLE(STAF_SECT), KV_TABLE(ROOM),
      KV_TABLE(IMP_MEET)}},
    {kSecRoomRef, 0, {KV_TABLE(ROOM), KV_TABLE(IMP_MEET)}},
    {kStdCounselorRef, 0, {KV_TABLE(STAF)}},
    {kTchKey, 0, {KV_TABLE(STAF)}},
    {kNoteAuthorStaffRef, 0, {KV_TABLE(STAF)}},
    {kStdLockerNum, kStdLockerCombo, {KV_TABLE(STUD_LOCK)}},
    {kStdLicPlate, 0, {KV_TABLE(STUD_LICP)}},
    {kStdIDKind, kStdMedValType, {KV_TABLE(STUD_CUST), KV_TABLE(STAF), KV_TABLE(SECT)}},
    {kStdCustom1, kStdCustom4, {KV_TABLE(STUD_CUST), KV_TABLE(STAF), KV_TABLE(SECT)}},
    {kStdMedAlert, kStdMedAlertLifeThreatening, {KV_TABLE(STUD_MEDC), KV_TABLE(STAF_MEDC)}},
    {kStaffMedAlert, kStaffMedAlertLifeThreatening, {KV_TABLE(STUD_MEDC), KV_TABLE(STAF_MEDC)}},
    {kStdLegalAlert, 0, {KV_TABLE(STUD_NOTE), KV_TABLE(STAF_NOTE)}},
    {kStaffLegalAlert, 0, {KV_TABLE(STUD_NOTE), KV_TABLE(STAF_NOTE)}},
    {kStdNote, 0, {KV_TABLE(STUD), KV_TABLE(STUD_NOTE)}},
    {kNoteStdRef, 0, {KV_TABLE(STUD), KV_TABLE(STUD_NOTE)}},
    {kLunchKey, 0, {KV_TABLE(LUNC)}},
    {kStdLunchRef, 0, {KV_TABLE(LUNC)}},
    {kTchAddressTypeRef, kTchWorkZip4, {KV_TABLE(STAF_ADDR)}},
    {kTchLicPlate, 0, {KV_TABLE(STAF_LICP)}},
    {kStaffdIDKind, kTchSex, {KV_TABLE(STAF_CUST), KV_TABLE(STUD), KV_TABLE(SECT)}},
    {kTchCustom1, kTchCustom4, {KV_TABLE(STAF_CUST), KV_TABLE(STUD), KV_TABLE(SECT)}},
    {kStaffNote, 0, {KV_TABLE(STAF), KV_TABLE(STAF_NOTE)}},
    {kNoteStaffRef, 0, {KV_TABLE(STAF), KV_TABLE(STAF_NOTE)}},
    {kConStdRef, 0, {KV_TABLE(STUD_CONT), KV_TABLE(STUD)}},
    {kConTchRef, 0, {KV_TABLE(STAF_CONT), KV_TABLE(STAF)}},
    {kConRelationship, 0, {KV_TABLE(CON_TYPE)}},
    {kConType, 0, {KV_TABLE(CON_TYPE)}},
    {kCrsKey, 0, {KV_TABLE(CORS)}},
    {kSecKey, 0, {KV_TABLE(CORS), KV_TABLE(SECT)}},
    {kSecTermRef, 0, {KV_TABLE(IMP_MEET)}},
    {kSecStartPerRef, kSecEndDayRef, {KV_TABLE(IMP_MEET)}},
    {kSecTchRef, 0, {KV_TABLE(STAF), KV_TABLE(STAF_SECT)}},
    {kSecCustom1,
     kSecCustom4,
     {KV_TABLE(SECT_CUST), KV_TABLE(STUD), KV_TABLE(STAF), KV_TABLE(SECT)}},
    // Section communication values are custom values of the section and need its table open.
    {kSecComKind,
     kSecComValType,
     {KV_TABLE(SECT_CUST), KV_TABLE(STUD), KV_TABLE(STAF), KV_TABLE(SECT)}},
    {kSecBinRef, 0, {KV_TABLE(SECT_BINS)}},
    {kSecNote, 0, {KV_TABLE(SECT), KV_TABLE(SECT_NOTE)}},
    {kNoteSecRef, 0, {KV_TABLE(SECT), KV_TABLE(SECT_NOTE)}},
    {kGrdStdRef,
     0,
     {KV_TABLE(SECT_BINI), KV_TABLE(STUD_BSCR), KV_TABLE(GSCR), KV_TABLE(STUD), KV_TABLE(SECT),
      KV_TABLE(STUD_SECT)}},
    {kStdSecRef, kStdHRSecRef, {KV_TABLE(SECT), KV_TABLE(STUD_SECT)}},
    {kGrdScoreKey, 0, {KV_TABLE(GSCR)}},
    {kCalKey, 0, {KV_TABLE(CDAT)}},
    {kAttCodeKey, 0, {KV_TABLE(ATTC), KV_TABLE(ATTR)}},
    {kAttReasonKey, 0, {KV_TABLE(ATTR)}},
    {kAttStdRef, 0, {KV_TABLE(ATTC), KV_TABLE(ATTR), KV_TABLE(STUD), KV_TABLE(CDAT)}},
    {kAttPerRef, 0, {KV_TABLE(STUD_APER)}},
    {kAttStartPerRef, 0, {KV_TABLE(STUD_APER)}},
    {kAttTimeFrameRef, 0, {KV_TABLE(STUD_ATFR)}},
    {kAttStartTimeFrameRef, 0, {KV_TABLE(STUD_ATFR)}},
    {kAttTimeSlot, 0, {KV_TABLE(STUD_ADTM)}},
    {kAttStartTimeSlot, 0, {KV_TABLE(STUD_ADTM)}},
    {kAttSecRef, 0, {KV_TABLE(SECT), KV_TABLE(STUD_ASEC)}},
    {kMedConditTypeKey, 0, {KV_TABLE(MECT)}},
    {kMedConditStdRef, 0, {KV_TABLE(STUD), KV_TABLE(STUD_MEDC), KV_TABLE(MECT)}},
    {kMedConditStaffRef, 0, {KV_TABLE(STAF), KV_TABLE(STAF_MEDC), KV_TABLE(MECT)}},
    {kMedHistTypeKey, 0, {KV_TABLE(MEHT)}},
    {kMedHistStdRef, 0, {KV_TABLE(STUD), KV_TABLE(STUD_MEDH), KV_TABLE(MEHT)}},
    {kMedHistStaffRef, 0, {KV_TABLE(STAF), KV_TABLE(STAF_MEDH), KV_TABLE(MEHT)}},
    {kCndInTypeKey, 0, {KV_TABLE(CDIN_TYPE)}},
    {kCndInKey,
     0,
     {KV_TABLE(STUD), KV_TABLE(STAF), KV_TABLE(CDIN), KV_TABLE(CDIN_TYPE), KV_TABLE(CDIN_TYLK),
      KV_TABLE(CDOU), KV_TABLE(CDOU_TYPE)}},
    {kCndOutKey,
     0,
     {KV_TABLE(STUD), KV_TABLE(STAF), KV_TABLE(CDIN), KV_TABLE(CDIN_TYPE), KV_TABLE(CDIN_TYLK),
      KV_TABLE(CDOU), KV_TABLE(CDOU_TYPE)}},
    {kCndOutTypeKey, 0, {KV_TABLE(CDOU_TYPE)}},
    {kCndInNote, 0, {KV_TABLE(CDIN), KV_TABLE(CDIN_NOTE)}},
    {kNoteCndInRef, 0, {KV_TABLE(CDIN), KV_TABLE(CDIN_NOTE)}},
    {kCndInVictimStdRef, 0, {KV_TABLE(CDIN_VICT)}},
    {kCndInWitnessStdRef, 0, {KV_TABLE(CDIN_WITN)}},
    {kCndInKind, kCndInCustom, {KV_TABLE(CDIN_CUST)}},
    {kCndOutReasonRef, 0, {KV_TABLE(CDOU_REAS)}},
    {kCndOutReasonKey, 0, {KV_TABLE(CDOU_REAS)}},
    {kCndOutStatusRef, 0, {KV_TABLE(CDOU_STAT)}},
    {kCndOutStatusKey, 0, {KV_TABLE(CDOU_STAT)}},
    {kCndInPerpStdRef, 0, {KV_TABLE(CDIN_PERP)}},
    {kCndOutNote, 0, {KV_TABLE(CDIN), KV_TABLE(CDOU), KV_TABLE(CDOU_NOTE)}},
    {kNoteCndOutRef, 0, {KV_TABLE(CDIN), KV_TABLE(CDOU), KV_TABLE(CDOU_NOTE)}},
    {kCndOutKind, kCndOutCustom, {KV_TABLE(CDOU_CUST)}},
    {kFeeAccountKey, 0, {KV_TABLE(FEAC)}},
    {kFeeKey, 0, {KV_TABLE(STUD), KV_TABLE(FEAC), KV_TABLE(STUD_FEES)}},
};

#undef KV_TABLE

// ---- columns written twice ----

// Where a column of a person's line stands among others of its field. A kind column (an address
// type, a communication kind, a locker, a condition type) opens a group: the columns after it
// belong to it, up to the next column of that kind, so that two communication values are two
// values when a kind stands between them. A column of which every occurrence is one more (a
// section, a plate, an identifier) is never a copy; neither is a kind column itself.
enum class CopyRole { Single, Opener, Member, Each };
// The three address groups follow one another in the order of the address slots, because PlaceOf
// adds the slot to kHomeAddress. kCopyGroupCount stays last: it sizes the counters in
// LinkColumnCopies.
enum CopyGroup {
    kNoGroup,
    kHomeAddress,
    kMailAddress,
    kWorkAddress,
    kCommunication,
    kLocker,
    kCondition,
    kCopyGroupCount
};

struct CopyPlace {
    CopyRole role;
    int group;
};

// Looks first at the role the column has in kvimport, then at ranges of ids and at single ids.
// What none of them names is Single: a second occurrence of it is a copy of the first.
CopyPlace PlaceOf(int fieldId) {
    using kvimport::PersonField;
    const kvimport::PersonFieldRole& role = kvimport::RoleOf(fieldId);
    switch (role.field) {
        case PersonField::AddressType:
            return {CopyRole::Opener, kHomeAddress + role.slot};
        case PersonField::Address1:
        case PersonField::Address2:
        case PersonField::City:
        case PersonField::State:
        case PersonField::Country:
        case PersonField::Zip:
        case PersonField::Zip4:
            return {CopyRole::Member, kHomeAddress + role.slot};
        case PersonField::ComKind:
            return {CopyRole::Opener, kCommunication};
        case PersonField::ComValue:
        case PersonField::ComValType:
            return {CopyRole::Member, kCommunication};
        case PersonField::LicPlate:
            return {CopyRole::Each, kNoGroup};
        default:
            break;
    }
    // Tested after the roles, so a column that has a role above keeps it even where its id lies in
    // one of these ranges.
    for (const KVFieldIdRange kinds :
         {KVFieldIdRange{kStdIDKind, kStdMedValType},
          KVFieldIdRange{kStaffdIDKind, kStaffMedValType}, kConCustomFields})
        if (kinds.Contains(fieldId)) return {CopyRole::Each, kNoGroup};
    switch (fieldId) {
        case kStdLockerNum:
            return {CopyRole::Opener, kLocker};
        case kStdLockerCombo:
            return {CopyRole::Member, kLocker};
        case kMedConditTypeRef:
            return {CopyRole::Opener, kCondition};
        case kMedConditSeverity:
        case kMedConditNote:
            return {CopyRole::Member, kCondition};
        case kStdSecRef:
        case kStdHRSecRef:
            return {CopyRole::Each, kNoGroup};
        default:
            return {CopyRole::Single, kNoGroup};
    }
}

void AddTable(std::vector<XDBTable*>& tables, XDBTable* table) {
    if (table != nullptr && std::find(tables.begin(), tables.end(), table) == tables.end())
        tables.push_back(table);
}

// The name a key column is remembered by, whichever of its names the header gave it: the first
// of the vocabulary's.
QString KeyColumnName(int fieldId) {
    static const std::vector<QString> kNames = [] {
        std::vector<QString> names(kFieldIdCount);
        // Runs backwards so that, of several entries with one field id, the first is written last
        // and stays: of entries 3 and 7, 7 is written and 3 replaces it. The list is built once,
        // at the first call.
        for (int i = kKVStandardFieldCount - 1; i >= 0; --i) {
            const KVStandardField& field = kKVStandardFields[i];
            if (field.FieldId >= 0 && field.FieldId < kFieldIdCount)
                names[static_cast<std::size_t>(field.FieldId)] =
                    QString::fromLatin1(field.Names[0]);
        }
        return names;
    }();
    // A field id the vocabulary does not list gives an empty name, which ValueColumnName passes on
    // and its callers treat as no value column. An id outside the range gives its number as text.
    return fieldId >= 0 && fieldId < kFieldIdCount ? kNames[static_cast<std::size_t>(fieldId)]
                                                   : QString::number(fieldId);
}

// The first columns of a header as a line names it: three of them at most, each cut short where
// it is longer than a column name could be.
QString FirstColumns(const KVImportFieldList& header) {
    constexpr int kShown = 3;
    constexpr int kLongest = 80;
    QStringList shown;
    for (int i = 0; i < header.Count() && i < kShown; ++i) {
        const XString& text = header.At(i)->HeaderText;
        // Cut before the conversion, so a line of data taken for a header costs at most 80
        // characters a column. Of five columns the result is the first three and "...", joined by
        // commas.
        QString column = platform::NarrowToQt(text.CStr(), std::min(text.Length(), kLongest));
        if (text.Length() > kLongest) column += QStringLiteral("...");
        shown.append(column);
    }
    if (header.Count() > kShown) shown.append(QStringLiteral("..."));
    return shown.join(QStringLiteral(", "));
}

}  // namespace

// ---- header lines ----

void KVUniversalImport::ProcessHeaderLine() {
    // The attendance marks of the header before are completed while their tables are open.
    ResetEventsHeaderState();
    XTextFile* file = CurrentFile();
    ReportUnreadDates();
    // Cleared before the definitions below, because the fields hold plain pointers to them in
    // CustomDef.
    header_->Clear();
    state_->boundCustomDefs.clear();
    *headerState_ = HeaderState();
    headerState_->Position = LogMessage("%1", FilePosition());
    ReleaseCurrentPersons();
    // The header's table enters the night's account, and what became of it.
    TableAccount& tables = Account().Tables();
    // A copy, because RefuseHeader replaces the header state before the catch below builds its
    // account entry.
    const LogMessage position = headerState_->Position;
    const auto here = [&](TableAccount::Outcome outcome) {
        TableAccount::Table table;
        // The front of the input stack is the extract itself, the back the file being read now;
        // they differ while an included file is read.
        table.extract = state_->inputStack.front().path;
        table.file = state_->inputStack.back().path;
        table.line = state_->inputStack.back().line + 1;
        table.where = position;
        table.full = !state_->updatePass;
        table.outcome = outcome;
        return table;
    };
    try {
        XString token;
        char end = '\0';
        const bool read =
            file->ReadFieldUntil(token, end, kXFieldKeepQuotes, settings_.HeaderSeparators.CStr());
        // The character that ends the first token is one of the header separators and becomes the
        // separator for the file, so the rest of the header is split by it alone. If none of them
        // ends the token, no column is taken from this line.
        if (read && end != '\0' && settings_.HeaderSeparators.FindChar(end) != nullptr) {
            file->SetSeparator(end);
            AddHeaderToken(token);
            while (!file->AtLineEnd()) {
                if (!file->ReadTrimmedField(token, kXFieldKeepQuotes)) break;
                // Tested before the column is added: the 16384th is still taken, a 16385th ends
                // the header through RefuseHeader, which throws.
                if (header_->Count() >= kMaxHeaderColumns) RefuseHeader();
                AddHeaderToken(token);
            }
        }
        // Columns gathered in columnTable go behind the line's own and only into this header,
        // since the table is cleared afterwards.
        for (int i = 0; i < state_->columnTable.Count(); ++i)
            AddField(state_->columnTable.CodeAt(i));
        state_->columnTable.Clear();
        ReportBlankHeaderValues();

        bool known = false;
        for (int i = 0; i < header_->Count() && !known; ++i)
            known = header_->At(i)->FieldId() != kIgnore;
        ++state_->inputStack.back().headerLines;
        if (known) state_->inputStack.back().tableRecognised = true;
        if (!known) {
            // A line without one known column is no header of the vocabulary: a table written for
            // another reader, or in another form (its lines, read where a header was expected,
            // are passed over with it), or a data line where a header was expected, so its words
            // go to the package scrambled.
            if (Capturing()) CaptureTable(TableAccount::kNone, QString(), QStringList());
            if (!tables.ContinuePassedOver()) {
                TableAccount::Table table = here(TableAccount::Outcome::PassedOver);
                table.known = false;
                // The words are taken before the loop below scrambles HeaderText in place; the
                // package is written after it and so gets the scrambled words.
                table.columns = FirstColumns(*header_);
                tables.Enter(table);
            }
            for (int i = 0; i < header_->Count(); ++i) XTextScramble(header_->At(i)->HeaderText);
            if (state_->package != nullptr) state_->package->EchoHeader();
            header_->Clear();
            // The next line is tried as a header again, so lines of an unknown table are passed
            // over one by one until a header with a known column comes.
            state_->expectHeader = true;
            return;
        }

        headerState_->KeyField = FindKeyField();
        headerState_->SchoolKeyField = FindTypedField();
        // Provisional: the kind's rules may still clear it through Require, and it is tested again
        // below before tables are opened and before the account is written.
        headerState_->KeyPresent = headerState_->KeyField != nullptr;
        if (headerState_->KeyField != nullptr) {
            // Before the kind's rules take the header's columns for their roles.
            IgnoreColumnsBroughtTonight();
            // The answer is kept until ApplyKindRules has run, since that sets StoreMethod from
            // the record kind and would undo a None set here.
            const bool gaveWay = GiveWayToNewerExtracts();
            ApplyKindRules();
            if (gaveWay) headerState_->StoreMethod = KVStoreMethod::None;
        }

        if (state_->package != nullptr) state_->package->EchoHeader();
        state_->expectHeader = header_->Count() == 0;
        headerState_->FormatCheckPending = true;
        // The steps depend on each other: mismatched columns become ignored ones first, and the
        // tables are opened last, from the columns and meanings that remain.
        if (headerState_->KeyPresent) {
            IgnoreMismatchedPrefixes();
            LinkColumnCopies();
            ConcatenateHeader();
            OpenHeaderTables();
        }
        // Read as nothing, a table the school sends would have each of its values reported as
        // removed: a header whose lines cannot be stored fails the night. A custom table is read
        // and stored nowhere, as the format says.
        const bool captured = Capturing();
        if (captured && headerState_->StoreMethod == KVStoreMethod::None)
            CaptureTable(TableAccount::kNone, QString(), QStringList());
        // A header ends in one of three ways: refused when its key or a required column is
        // lacking, passed over when its kind stores nothing or it gave way to newer extracts,
        // stored otherwise.
        if (!headerState_->KeyPresent) {
            Account().RefuseTable(here(TableAccount::Outcome::Refused), headerState_->Refused);
        } else if (headerState_->StoreMethod == KVStoreMethod::None) {
            tables.Enter(here(TableAccount::Outcome::PassedOver));
        } else {
            TableAccount::Table table = here(TableAccount::Outcome::Stored);
            if (state_->updatePass) state_->updateStored = true;
            table.key = KeyColumnName(headerState_->KeyField->FieldId());
            // What the table stores, known by its columns, wherever a later night sends them.
            QStringList columns;
            for (int i = 0; i < header_->Count(); ++i) {
                const int id = header_->At(i)->FieldId();
                if (id != kIgnore && id >= 0 && id < kFieldIdCount)
                    columns.append(KeyColumnName(id));
            }
            // These columns were turned into ignored ones, so the loop has not listed them; they
            // are added because the table does hold them.
            columns.append(headerState_->LeftToTonight);
            const std::size_t entry = tables.Enter(table, columns);
            if (captured) CaptureTable(entry, table.key, columns);
        }
    } catch (const EKVImpException& e) {
        if (state_->package != nullptr) state_->package->EchoHeader();
        // After RefuseHeader the header holds its one ignored column, so the lines below are read
        // as data; after an empty header the next line is tried as a header.
        state_->expectHeader = header_->Count() == 0;
        // A header refused on the way (too wide, a fixed width too great): the file loop writes
        // the line, the account keeps it.
        if (dynamic_cast<const EKVImpError*>(&e) != nullptr) {
            // Only an EKVImpError enters the account as a refusal; other import exceptions are
            // just passed on to the caller.
            state_->inputStack.back().tableRecognised = true;
            Account().RefuseTable(here(TableAccount::Outcome::Refused),
                                  LogMessage("%1 %2", FilePosition(), logtext::Failure(e.what())));
        }
        // Passes on the original exception with its own type, which throwing e would cut down to
        // EKVImpException.
        throw;
    }
}

// Called from ProcessHeaderLine once all columns are in, and from RefuseHeader, whose throw would
// otherwise skip it. The messages carry the name of AddField, where the blanks were counted.
void KVUniversalImport::ReportBlankHeaderValues() {
    const int blanks = headerState_->BlankHeaderValues;
    if (blanks == 0) return;
    Log(loglevel::kInfo,
        blanks == 1 ? LogMessage("%1 Tried to add blank header value.", FilePosition())
                    : LogMessage("%1 Tried to add %2 blank header values.", FilePosition(), blanks),
        "KVUniversalImport::AddField");
}

// Always throws. The order matters: the blanks are reported before the state that counts them is
// replaced, and the header line is counted here because the exception passes by the count in
// ProcessHeaderLine.
void KVUniversalImport::RefuseHeader() {
    ReportBlankHeaderValues();
    ++state_->inputStack.back().headerLines;
    // The lines under it are read as lines of one column that stores nothing, without a line
    // each for the fields past it.
    header_->Clear();
    *headerState_ = HeaderState();
    // One column is enough to make the header count as not empty, so the caller's catch leaves
    // expectHeader false and the wide table's lines are not each tried as a header.
    header_->Add(std::make_unique<KVImportField>(state_->ignoreDef))->HeaderText = "Ignore";
    headerState_->ExtraDataReported = true;
    XString message("The header has more than ");
    message.Append(XString(kMaxHeaderColumns).CStr());
    message.Append(" columns, the most a header may have; its table is not read.");
    throw EKVImpError(message.CStr());
}

// A warning costs only its own column: it is logged and the next token is read. An EKVImpError,
// such as a fixed width that is too great, goes through to ProcessHeaderLine and ends the header.
void KVUniversalImport::AddHeaderToken(const XString& token) {
    try {
        AddField(token);
    } catch (const EKVImpWarning& e) {
        Log(loglevel::kWarning, LogMessage("%1 %2", FilePosition(), logtext::Failure(e.what())),
            kProcessHeaderLine);
    }
}

// KVHeaderRules::GetHeaderToken cuts the text into pieces, each with the sign that marks it, and
// the switch files each piece in the field. A sign the switch does not know is dropped without a
// message.
void KVUniversalImport::AddField(const XString& token) {
    // Added before the text is looked at, so that a blank or unknown token still holds its place
    // and the columns after it keep matching the fields of the data lines.
    KVImportField* field = header_->Add(std::make_unique<KVImportField>(state_->ignoreDef));
    XString text(token);
    text.Trim();
    field->HeaderText = text;
    const XString written(text);
    // An alias for the whole token is put in before it is split, so its target may bring modifiers
    // of its own. An alias for the name alone is tried later, after the vocabulary.
    if (const XString* target = state_->aliasTable.Find(text.CStr())) {
        text = *target;
        field->Aliased = true;
    }
    if (text.Length() == 0) {
        // Named once for the whole line, with their count.
        ++headerState_->BlankHeaderValues;
        return;
    }

    // The quotes the file reads (its code page decides which high bytes are quotes).
    XString openQuotes(settings_.OpenQuotes);
    XString closeQuotes(settings_.CloseQuotes);
    // The settings' quotes are the starting point, and stand as they are when there is no current
    // file.
    if (const XTextFile* file = CurrentFile()) {
        XString startOnly;
        file->GetQuotes(openQuotes, closeQuotes, startOnly);
    }
    const char* cursor = text.CStr();
    char modifier = '\0';
    XString piece;
    bool quoted = false;
    while (KVHeaderRules::GetHeaderToken(cursor, modifier, piece, quoted, openQuotes.CStr(),
                                         closeQuotes.CStr())) {
        switch (modifier) {
            case '\0': {
                // Reduced to the bare name, without modifiers, except where the whole token was an
                // alias. ConcatenateHeader looks columns up by this text, so it is what a '+' or
                // '~' in another column must name.
                field->HeaderText = field->Aliased ? written : piece;
                // Here the vocabulary comes first, and an alias only helps a name it does not
                // know; a name that neither resolves becomes an ignored column.
                const KVImportFieldDef* def = state_->vocabulary.FindByName(piece.CStr());
                if (def == nullptr) {
                    if (const XString* alias = state_->aliasTable.Find(piece.CStr())) {
                        def = state_->vocabulary.FindByName(alias->CStr());
                        field->NamedByAlias = true;
                    }
                }
                field->Def = def != nullptr ? def : state_->ignoreDef;
                break;
            }
            case ':': {
                if (piece.Length() == 0 || !piece.IsAllDigits()) break;
                int width = 0;
                // A width of 255 passes, 256 throws, and the error ends the whole header, not just
                // this column. A piece that is not all digits was left out above without a
                // message.
                if (!KVImportValueReaders::ReadDigits(piece, width) || width > kMaxFixedWidth)
                    throw EKVImpError("Fixed fields cannot exceed 255 characters in width.");
                field->FixedWidth = width;
                break;
            }
            case '@':
                // The lookup happens while the header is read, so a lookup table has to be defined
                // before it. If it is not, the column stays and LookupTable is null.
                field->LookupTable = state_->lookupTables.FindLut(piece.CStr());
                if (field->LookupTable == nullptr)
                    Log(loglevel::kWarning,
                        LogMessage("%1 Tried to use as yet undefined lookup table: %2",
                                   FilePosition(), logtext::Header(piece)),
                        "KVUniversalImport::AddField");
                break;
            case '+': {
                // A part is literal text followed by at most one source column; a new part starts
                // once the last one has its source. +"Rm " +Number +"-" +"A" gives two parts: "Rm
                // " with Number, then "-A" with no source.
                auto& parts = field->ConcatParts;
                if (quoted) {
                    if (parts.empty() || parts.back().SourceName.Length() > 0) parts.emplace_back();
                    parts.back().Text.Append(piece.CStr());
                } else {
                    if (parts.empty() || parts.back().SourceName.Length() > 0) parts.emplace_back();
                    parts.back().SourceName = piece;
                }
                break;
            }
            case '~':
                // Only the name is kept, as the column it names may stand further right;
                // ConcatenateHeader finds the column once the header is complete. The source names
                // of '+' wait in the same way.
                field->DependsOnNames.push_back(piece);
                break;
            case '!':
                // '!', '?' and '^' add to a list, so each may be written several times; for the
                // signs below that assign a single text, the last one stays.
                field->BlankValues.AddCopy(piece);
                break;
            case '?':
                field->IncludeValues.AddCopy(piece);
                headerState_->FilterListsPresent = true;
                break;
            case '^':
                field->ExcludeValues.AddCopy(piece);
                headerState_->FilterListsPresent = true;
                break;
            case '-':
                field->RemovalText = piece;
                break;
            case '%':
                field->RemovalChars = piece;
                break;
            case '{':
                field->LeadingStrip = piece;
                break;
            case '}':
                field->TrailingStrip = piece;
                break;
            case '=':
                field->Fallback = piece;
                // Kept apart from the text, so that an empty fallback differs from none.
                field->HasFallback = true;
                break;
            case '$':
                field->ReadFromLine = false;
                break;
            default:
                break;
        }
    }
}

// The first column that is the key of some record kind decides the kind. Later key columns are
// only logged and stay in the header as ordinary columns. With none, the reason is kept in Refused
// for the account.
KVImportField* KVUniversalImport::FindKeyField() {
    KVImportField* key = nullptr;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        const KVRecordKind* kind = KVHeaderRules::FindKind(field->FieldId());
        if (kind == nullptr) continue;
        if (key == nullptr) {
            key = field;
            headerState_->Kind = kind;
        } else {
            Log(loglevel::kInfo,
                LogMessage("%1 Found key field %2 but already had key field %3", FilePosition(),
                           field->Def->LoggedName(), key->Def->LoggedName()),
                "KVUniversalImport::FindKeyField");
        }
    }
    if (key == nullptr) {
        headerState_->Refused = LogMessage(
            "%1 Header does not contain a key field; its table is not read.", FilePosition());
        Log(loglevel::kError, headerState_->Refused, "KVUniversalImport::FindKeyField");
    }
    return key;
}

KVImportField* KVUniversalImport::FindTypedField() {
    return header_->Find(kSchlKey);
}

KVImportField* KVUniversalImport::Column(int fieldId) const {
    return header_->Find(fieldId);
}

// Returns the column, or reports it and marks the header as refused by clearing KeyPresent. It
// does not stop the rules, so one pass can log several lacking columns, while Refused keeps the
// first reason for the account.
KVImportField* KVUniversalImport::Require(int fieldId, const char* missing, const char* method) {
    KVImportField* field = Column(fieldId);
    if (field == nullptr) {
        const LogMessage message("%1%2", FilePosition(), logtext::Program(missing));
        Log(loglevel::kError, message, method);
        if (headerState_->Refused.isEmpty()) headerState_->Refused = message;
        headerState_->KeyPresent = false;
    }
    return field;
}

// Settles how the header's lines are stored and fills the column pointers the kind needs. It
// relies on KeyField and Kind from FindKeyField; a refusal shows only in KeyPresent, so
// ProcessHeaderLine tests that afterwards.
void KVUniversalImport::ApplyKindRules() {
    HeaderState& h = *headerState_;
    h.StoreMethod = h.Kind->Store;
    // A kind column that stands once in the header is the kind of every value column of its
    // kind, before it or after it.
    int comKinds = 0;
    int comValTypes = 0;
    int lockers = 0;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* column = header_->At(i);
        const kvimport::PersonField field = kvimport::RoleOf(column->FieldId()).field;
        if (field == kvimport::PersonField::ComKind) {
            h.SoleComKindField = column;
            ++comKinds;
        } else if (field == kvimport::PersonField::ComValType) {
            h.SoleComValTypeField = column;
            ++comValTypes;
        } else if (column->FieldId() == kStdLockerNum) {
            h.SoleLockerField = column;
            ++lockers;
        }
    }
    // The loop leaves each pointer on the last such column, and it is kept only if there was
    // exactly one. A value type is kept only beside a single kind: with one kind and two types the
    // kind stays and the type is dropped.
    if (comKinds != 1) h.SoleComKindField = nullptr;
    if (comKinds != 1 || comValTypes != 1) h.SoleComValTypeField = nullptr;
    if (lockers != 1) h.SoleLockerField = nullptr;
    const int key = h.KeyField->FieldId();
    const auto note = [this](int level, const char* text) {
        Log(level, LogMessage("%1%2", FilePosition(), logtext::Program(text)), kProcessHeaderLine);
    };
    // The order of the ids is the order of preference, wherever the columns stand in the header.
    const auto first = [this](std::initializer_list<int> ids) -> KVImportField* {
        for (int id : ids)
            if (KVImportField* field = Column(id)) return field;
        return nullptr;
    };

    switch (h.Kind->Store) {
        case KVStoreMethod::Student:
            // Kept beyond this header: the Grade rules look at it when a later header brings
            // grades.
            if (Column(kStdSecRef) != nullptr) state_->studentSectionsSeen = true;
            if (settings_.CourseKeyInSectionKey &&
                (Column(kStdSecRef) != nullptr || Column(kStdHRSecRef) != nullptr))
                Require(kStdCrsRef,
                        " Student section records should include a StdCrsRef (Course) field when "
                        "crskeyinseckey defined.",
                        kProcessHeaderLine);
            break;
        case KVStoreMethod::Contact:
            h.ContactNameField = first({kConKey, kConRelationship, kConFirstName, kConFullName});
            break;
        case KVStoreMethod::Section:
            if (settings_.CourseKeyInSectionKey)
                Require(kSecCrsRef,
                        " Section records should include a SecCrsRef (Course) field when "
                        "crskeyinseckey defined.",
                        kProcessHeaderLine);
            h.SecEndTermField = Column(kSecEndTermRef);
            h.SecEndDayField = Column(kSecEndDayRef);
            h.SecEndPerField = Column(kSecEndPerRef);
            break;
        case KVStoreMethod::Grade:
            Require(kGrdSecRef, " Grade records must include a GrdSecRef (Section) field.",
                    kProcessHeaderLine);
            if (settings_.CourseKeyInSectionKey)
                Require(kGrdCrsRef,
                        " Grade records should include a GrdCrsRef (Course) field when "
                        "crskeyinseckey defined.",
                        kProcessHeaderLine);
            // Logged as an error, yet the table is still read. StoreGradeFields then drops the
            // lines whose section or student link has not been imported.
            if (settings_.GradesDontCreateSections && !state_->studentSectionsSeen)
                note(loglevel::kError,
                     " #pragma gradesdontcreatesections is defined, but grades are imported "
                     "before student sections");
            break;
        case KVStoreMethod::Calendar:
            h.CalDateField = Column(kCalDate);
            if (h.CalDateField != nullptr && Column(kCalDateAttValue) == nullptr)
                note(loglevel::kInfo,
                     " Calendar does not specify daily attendance value, all imported days "
                     "assumed in-session.");
            break;
        case KVStoreMethod::Attendance:
            ApplyAttendanceRules();
            break;
        case KVStoreMethod::MedCondit: {
            // This is the first condition type column; the loop below goes on from position until
            // none is left, so it counts them all.
            h.MedConditTypeField = Column(kMedConditTypeRef);
            int position = 0;
            int count = 0;
            while (header_->Find(kMedConditTypeRef, position) != nullptr) ++count;
            h.SeveralMedConditTypes = count > 1;
            break;
        }
        case KVStoreMethod::MedHist:
            h.MedHistKeyField = first({kMedHistKey, kMedHistDateTime, kMedHistDate});
            if (h.MedHistKeyField == nullptr) {
                const LogMessage message(
                    "%1%2", FilePosition(),
                    logtext::Program(" has no MedHistKey, MedHistDateTime, MedHistDate set, "
                                     "cannot import Medical History, exitting..."));
                Log(loglevel::kError, message, kProcessHeaderLine);
                if (h.Refused.isEmpty()) h.Refused = message;
                h.KeyPresent = false;
            }
            break;
        case KVStoreMethod::Conduct: {
            const bool outcomes = key == kCndOutKey;
            // These flags outlive the header, and the rules here set them without clearing them,
            // so a later conduct header without such a column does not take them back.
            state_->schoolFlags.IncidentSeen = true;
            if (outcomes) {
                state_->schoolFlags.OutcomeSeen = true;
                h.IncidentField = Column(kCndOutInRef);
                if (h.IncidentField == nullptr) {
                    note(loglevel::kInfo,
                         " No CndOutInRef specified for Outcome, using CndOutKey to generate an "
                         "Incident.");
                    // In an outcome header, IncidentField equal to KeyField is the mark of an
                    // outcome that makes its own incident. The target then counts as the
                    // perpetrator, and HeaderTables opens CDIN_PERP for it.
                    h.IncidentField = h.KeyField;
                }
                if (Column(kCndOutTargetStdRef) != nullptr) {
                    state_->schoolFlags.TargetSeen = true;
                    if (h.IncidentField == h.KeyField) state_->schoolFlags.PerpetratorSeen = true;
                }
            } else {
                h.IncidentField = h.KeyField;
            }
            if (Column(kCndInPerpStdRef) != nullptr) state_->schoolFlags.PerpetratorSeen = true;
            if (Column(kCndInPerpStaffRef) != nullptr)
                note(loglevel::kInfo, " This version does not support staff Perps in Conduct.");
            if (Column(kCndInVictimStaffRef) != nullptr)
                note(loglevel::kInfo, " This version does not support staff Victims in Conduct.");
            if (Column(kCndInWitnessStaffRef) != nullptr)
                note(loglevel::kInfo, " This version does not support staff Witnesses in Conduct.");
            if (outcomes && Column(kCndOutTargetStaffRef) != nullptr)
                note(loglevel::kInfo, " This version does not support staff Targets in Conduct.");
            break;
        }
        case KVStoreMethod::Note:
            Require(kNoteKey,
                    " Must include a note key field when importing notes. This is now required "
                    "as of Kestravane 8.02, please update your bridges",
                    kProcessHeaderLine);
            if (key == kNoteCndOutRef) {
                h.IncidentField = Column(kNoteCndOutInRef);
                if (h.IncidentField == nullptr) h.IncidentField = h.KeyField;
            }
            break;
        case KVStoreMethod::Fee:
            Require(kFeeKey, " Fee records must include a FeeKey field.", kProcessHeaderLine);
            // Either column is enough. Require is called for FeeCredit only when both are lacking,
            // so the call is sure to refuse the header.
            if (Column(kFeeCredit) == nullptr && Column(kFeeDebit) == nullptr)
                Require(kFeeCredit, " Fee records must include a FeeCredit or FeeDebit field.",
                        "KVUNiversalImport::ProcessHeaderLine");
            break;
        case KVStoreMethod::Bell:
            h.BellTimeKeyField = first({kBellTimeOrder, kBellTimeStart});
            if (h.BellTimeKeyField == nullptr)
                note(loglevel::kInfo, " Imported a bell schedule with no time key fields.");
            break;
        case KVStoreMethod::Tumble:
            h.TumPeriodKeyField = first({kTumPerOrder, kTumPerRef});
            if (h.TumPeriodKeyField == nullptr)
                note(loglevel::kInfo, " Imported a tumble with no period key fields.");
            break;
        default:
            break;
    }
    // Last, because a rule marked keyPresent must see whether the steps above refused the header.
    // A fee table without FeeKey thus leaves its student bit unset.
    SetImportedFieldMasks();
}

const KVUniversalImport::AttSlotColumn* KVUniversalImport::AttSlotColumns(int* count) {
    // The order is the precedence: ApplyAttendanceRules takes the first of these the header has.
    // missingEnd is set for the start columns, which must have an end column beside them; for the
    // others the end id is not asked for there.
    static const AttSlotColumn kColumns[] = {
        {kAttPerRef, AttSlotMode::Period, kAttEndPerRef, nullptr},
        {kAttTimeSlot, AttSlotMode::TimeSlot, kAttEndTimeSlot, nullptr},
        {kAttSecRef, AttSlotMode::Section, 0, nullptr},
        {kAttTimeFrameRef, AttSlotMode::TimeFrame, kAttEndTimeFrameRef, nullptr},
        {kAttStartPerRef, AttSlotMode::Period, kAttEndPerRef,
         " Must include AttEndPerRef when using AttStartPerRef."},
        {kAttStartTimeSlot, AttSlotMode::TimeSlot, kAttEndTimeSlot,
         " Must include AttEndTimeSlot when using AttStartTimeSlot."},
        {kAttStartTimeFrameRef, AttSlotMode::TimeFrame, kAttEndTimeFrameRef,
         " Must include AttEndTimeFrameRef when using AttStartTimeFrameRef."},
    };
    *count = static_cast<int>(sizeof kColumns / sizeof kColumns[0]);
    return kColumns;
}

void KVUniversalImport::ApplyAttendanceRules() {
    HeaderState& h = *headerState_;
    Require(kAttDate, " Attendance records must include an AttDate field.", kProcessHeaderLine);
    h.AttDurationField = Column(kAttDuration);

    int slotCount = 0;
    const AttSlotColumn* slotColumns = AttSlotColumns(&slotCount);
    int chosen = -1;
    // The assignment stands in the condition, so AttSlotField is null after the loop when no slot
    // column is found; chosen then stays -1 and the mode keeps its default.
    for (int i = 0; i < slotCount && chosen < 0; ++i)
        if ((h.AttSlotField = Column(slotColumns[i].id)) != nullptr) chosen = i;
    if (chosen >= 0) {
        h.AttMode = slotColumns[chosen].mode;
        if (slotColumns[chosen].id == kAttSecRef && Column(kAttTimeFrameRef) != nullptr)
            Log(loglevel::kWarning,
                LogMessage("%1 Attendance header specified AttSecRef and AttTimeFrameRef, "
                           "results will use AttSecRef and ignore AttTimeFrameRef.",
                           FilePosition()),
                kProcessHeaderLine);
        if (slotColumns[chosen].missingEnd != nullptr)
            h.AttEndField = Require(slotColumns[chosen].endId, slotColumns[chosen].missingEnd,
                                    kProcessHeaderLine);
        // Only the columns after the chosen one need a look: those before it were tried and are
        // not in the header.
        for (int i = chosen + 1; i < slotCount; ++i)
            CheckAttendanceKeyCollision(h.AttSlotField, slotColumns[i].id);
    }
    // The calendar's periods and time frames are put in order only when an end or a duration
    // column can make a record cover a stretch of them. A refused header, or a run that is no real
    // import, leaves them alone.
    if ((h.AttEndField != nullptr || h.AttDurationField != nullptr) && h.KeyPresent &&
        state_->realImport && h.AttMode != AttSlotMode::TimeSlot && schoolDatabase_ != nullptr)
        state_->optimiser->ReorderCalendarPeriodsAndTimeFrames(schoolDatabase_.get());
}

void KVUniversalImport::CheckAttendanceKeyCollision(KVImportField* field, int otherFieldId) {
    const KVImportField* other = Column(otherFieldId);
    if (other == nullptr) return;
    Log(loglevel::kWarning,
        LogMessage("%1Attendance header specified %2 and %3, results will use the first, ignore "
                   "the second.",
                   FilePosition(), field->Def->LoggedName(), other->Def->LoggedName()),
        "KVUniversalImport::CheckAttendanceKeyCollision");
}

void KVUniversalImport::SetImportedFieldMasks() {
    const int key = headerState_->KeyField->FieldId();
    for (const MaskRule& rule : kMaskRules) {
        if (rule.keys[0] != 0 && rule.keys[0] != key && rule.keys[1] != key) continue;
        if (rule.keyPresent && !headerState_->KeyPresent) continue;
        bool present = rule.columns[0] == 0;
        for (int id : rule.columns)
            if (id != 0 && Column(id) != nullptr) present = true;
        // Bits are only added here, so one header does not undo what another set. A header with
        // CndOutKey and CndInNote sets bit 8 of the outcome mask by its key alone and bit 1 of the
        // incident mask by the note.
        if (present) state_->importedFields[rule.mask] |= rule.bit;
    }
    std::vector<const char*>& kinds = state_->kindsBrought;
    for (const KindRule& rule : kKindRules) {
        if (rule.key != key) continue;
        bool present = rule.columns[0] == 0;
        for (int id : rule.columns)
            if (id != 0 && Column(id) != nullptr) present = true;
        if (present && std::find(kinds.begin(), kinds.end(), rule.kind) == kinds.end())
            kinds.push_back(rule.kind);
    }
}

void KVUniversalImport::IgnoreMismatchedPrefixes() {
    const KVRecordKind& kind = *headerState_->Kind;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        if (field->FieldId() == kIgnore ||
            KVHeaderRules::NameFitsKind(field->Def->Name.CStr(), kind))
            continue;
        Log(loglevel::kWarning,
            LogMessage("%1 Header field %2 does not match key field %3", FilePosition(),
                       logtext::Header(field->HeaderText),
                       logtext::Header(headerState_->KeyField->HeaderText)),
            "KVUniversalImport::IgnoreMismatchedPrefixes");
        // The column is not taken out, only stripped of its meaning, so the ones after it keep
        // their places in the line.
        field->Def = state_->ignoreDef;
    }
}

QString KVUniversalImport::ValueColumnName(const KVImportField* field) const {
    const int id = field->FieldId();
    // An empty name means the column holds no value that another extract could bring: it is the
    // key, ignored, or outside the range of field ids. Both callers skip it.
    if (field == headerState_->KeyField || id == kIgnore || id < 0 || id >= kFieldIdCount)
        return QString();
    return KeyColumnName(id);
}

void KVUniversalImport::IgnoreColumnsBroughtTonight() {
    // Applies only while an extract is read again and tonight's columns are known, and only in the
    // extract itself, not in an included file: inputStack then holds one entry.
    if (state_->rereadPath.isEmpty() || state_->rereadTonight.empty() ||
        state_->inputStack.size() != 1)
        return;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        const QString name = ValueColumnName(field);
        if (name.isEmpty() || state_->rereadTonight.count(name) == 0) continue;
        // The name has to be noted before the definition is replaced, since ProcessHeaderLine
        // lists these columns in the account and their ids are gone afterwards.
        headerState_->LeftToTonight.append(name);
        field->Def = state_->ignoreDef;
    }
}

// True only if every value column gives way; the caller then stores nothing. If only some do, they
// are ignored here and the rest is stored. Of three columns with two giving way, kept is 1, the
// two lose their definitions and the result is false.
bool KVUniversalImport::GiveWayToNewerExtracts() {
    if (!state_->updatePass || !state_->realImport) return false;
    const QString key = KeyColumnName(headerState_->KeyField->FieldId());
    std::set<QString>& held = state_->updateHeld[key];
    int kept = 0;
    QStringList gaveWay;
    std::vector<KVImportField*> fields;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        const QString name = ValueColumnName(field);
        if (name.isEmpty()) continue;
        // Noted whether or not the column then gives way, so the set holds what the updates
        // contain, under the key column's name.
        held.insert(name);
        if (!kvimport::GivesWay(state_->broughtDays, key, name, state_->updateDay)) {
            ++kept;
            continue;
        }
        gaveWay.append(name);
        // Gathered first and ignored after the loop, because a header that gives way completely
        // keeps its definitions.
        fields.push_back(field);
    }
    if (gaveWay.isEmpty()) return false;
    state_->updateGaveWay = true;
    if (kept == 0) {
        // Stored nowhere, its columns stay as they are for the kind's rules.
        Log(loglevel::kDebug,
            LogMessage("%1 A full extract written after the update brings what the table holds: "
                       "it is not applied.",
                       FilePosition()),
            "KVUniversalImport::ProcessHeaderLine");
        return true;
    }
    for (KVImportField* field : fields) field->Def = state_->ignoreDef;
    Log(loglevel::kDebug,
        LogMessage("%1 A full extract written after the update brings %2: those columns are not "
                   "applied.",
                   FilePosition(), logtext::Header(gaveWay.join(QStringLiteral(", ")))),
        "KVUniversalImport::ProcessHeaderLine");
    return false;
}

// Finds columns that hold the same value twice and points each later one at the first through
// FirstCopy. Two columns are the same when definition or id, group and instance agree; the first
// pass counts the openers, since the instance depends on how many there are.
void KVUniversalImport::LinkColumnCopies() {
    switch (headerState_->StoreMethod) {
        case KVStoreMethod::Student:
        case KVStoreMethod::Staff:
        case KVStoreMethod::Contact:
        case KVStoreMethod::Note:
        case KVStoreMethod::MedCondit:
        case KVStoreMethod::MedHist:
            break;
        default:
            return;
    }
    // A kind that stands once in the header opens one group for every column of it, before or
    // after it: there is no other for them to belong to. Addresses are the exception: the columns
    // before an address type column are the home address's.
    int openers[kCopyGroupCount] = {};
    for (int i = 0; i < header_->Count(); ++i) {
        const CopyPlace place = PlaceOf(header_->At(i)->FieldId());
        if (place.role == CopyRole::Opener) ++openers[place.group];
    }
    int opened[kCopyGroupCount] = {};
    // A custom column is its definition's; a standard one its field id's.
    std::map<std::tuple<const void*, int, int, int>, KVImportField*> firsts;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* column = header_->At(i);
        const int id = column->FieldId();
        // A column not read from the line has no value of its own there, so it can neither be a
        // copy nor have one.
        if (id < 0 || !column->ReadFromLine) continue;
        const CopyPlace place = PlaceOf(id);
        if (place.role == CopyRole::Opener) ++opened[place.group];
        if (place.role != CopyRole::Single && place.role != CopyRole::Member) continue;
        const bool positional = place.group >= kHomeAddress && place.group <= kWorkAddress;
        // The instance is the number of openers passed so far. Kind, Value, Kind, Value gives the
        // values 1 and 2, so neither is a copy; Value, Kind, Value has one opener, both get 0 and
        // the second is a copy. City, AddressType, City gives 0 and 1, as addresses go by
        // position.
        const int instance =
            place.role == CopyRole::Member && (positional || openers[place.group] > 1)
                ? opened[place.group]
                : 0;
        const auto key = std::make_tuple(column->Def->IsCustom() ? column->Def : nullptr,
                                         column->Def->IsCustom() ? 0 : id, place.group, instance);
        // emplace leaves an existing entry alone, so a third occurrence is also linked to the
        // first column, not to the second.
        const auto [found, first] = firsts.emplace(key, column);
        if (first) continue;
        column->FirstCopy = found->second;
        headerState_->HasCopies = true;
        Log(loglevel::kWarning,
            LogMessage("%1 The header names %2 in columns %3 and %4: an empty value in one of them "
                       "leaves the other's.",
                       FilePosition(), column->Def->LoggedName(), found->second->Position + 1,
                       column->Position + 1),
            kProcessHeaderLine);
    }
}

// Turns the names kept by AddField into pointers to columns of this header; they hold until the
// header is cleared. A name is matched against HeaderText, and of equal ones the first is taken.
void KVUniversalImport::ConcatenateHeader() {
    const auto byHeaderText = [this](const XString& name) -> KVImportField* {
        for (int i = 0; i < header_->Count(); ++i)
            if (header_->At(i)->HeaderText.Equals(name.CStr())) return header_->At(i);
        return nullptr;
    };
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        // A part whose source is not found gets a null Source without a message, unlike the '~'
        // names below.
        for (KVImportField::ConcatPart& part : field->ConcatParts)
            if (part.SourceName.Length() > 0) part.Source = byHeaderText(part.SourceName);
        field->DependsOn.clear();
        for (const XString& name : field->DependsOnNames) {
            if (KVImportField* other = byHeaderText(name)) {
                field->DependsOn.push_back(other);
            } else {
                Log(loglevel::kWarning,
                    LogMessage("%1 Could not find specified ignore field: %2", FilePosition(),
                               logtext::Header(name)),
                    "KVUniversalImport::ConcatenateHeader");
            }
        }
    }
}

std::vector<XDBTable*> KVUniversalImport::HeaderTables() const {
    const KVLDBSchoolDatabase* db = schoolDatabase_.get();
    std::vector<XDBTable*> tables = CoreTables();
    const int key = headerState_->KeyField->FieldId();
    for (int i = 0; i < header_->Count(); ++i) {
        const int id = header_->At(i)->FieldId();
        for (const TableRule& rule : kTableRules) {
            if (id != rule.first && (rule.last == 0 || id < rule.first || id > rule.last)) continue;
            for (TableOf table : rule.tables) AddTable(tables, table(db));
        }
        // Columns whose tables depend on the key or on pragmas.
        if (kConAddressFields.Contains(id))
            AddTable(tables, key == kConTchRef ? static_cast<XDBTable*>(db->STAF_CONT_ADDR())
                                               : db->STUD_CONT_ADDR());
        // The key column tells whose contacts these are: ConTchRef means the staff tables, any
        // other key the student ones.
        if (kConCustomFields.Contains(id) || kConCustomSlots.Contains(id)) {
            AddTable(tables, key == kConTchRef ? static_cast<XDBTable*>(db->STAF_CONT_CUST())
                                               : db->STUD_CONT_CUST());
            AddTable(tables, db->STUD());
            AddTable(tables, db->STAF());
            AddTable(tables, db->SECT());
        }
        // A custom or communication value may name a record of another table: every table its
        // column's link types write is open, whatever the header's key.
        const kvimport::LinkTypes links = kvimport::LinkTypesOf(kvimport::RoleOf(id));
        for (int type = links.first; type <= links.last; ++type) AddTable(tables, LinkTable(type));
        if (settings_.TermsAreBins && (id == kSecTermRef || kSecScheduleRefs.Contains(id)))
            AddTable(tables, db->SECT_BINS());
        // The case where the outcome stands for its own incident, so its target needs the
        // perpetrator table as well.
        if (id == kCndOutTargetStdRef && headerState_->IncidentField == headerState_->KeyField)
            AddTable(tables, db->CDIN_PERP());
        if (id == kAttStdRef) {
            // A time frame column does not count as a slot here, so STUD_ATFR is opened with it.
            // Beside a real slot column, this rule opens the table only when the setting says that
            // period attendance has a daily part.
            const bool slotted =
                Column(kAttTimeSlot) != nullptr || Column(kAttStartTimeSlot) != nullptr ||
                Column(kAttPerRef) != nullptr || Column(kAttStartPerRef) != nullptr ||
                Column(kAttSecRef) != nullptr;
            if (!slotted || settings_.PeriodAttendanceHasDaily) AddTable(tables, db->STUD_ATFR());
        }
    }
    return tables;
}

// Opens the whole list in one call and keeps it in tableSet, which OpenTablesNowNeeded compares
// with later. A failure throws before tableSet changes.
void KVUniversalImport::OpenHeaderTables() {
    if (!state_->realImport || schoolDatabase_ == nullptr) return;
    std::vector<XDBTable*> tables = HeaderTables();
    try {
        schoolDatabase_->OpenTablesForWrite(tables);
    } catch (const XException& e) {
        ThrowTableOpenFailure(tables, e);
    }
    state_->tableSet = std::move(tables);
}

// Within a table (after a pragma, here or in an included file): the tables the header's
// lines now need are opened too, so that no store finds its table closed.
void KVUniversalImport::OpenTablesNowNeeded() {
    // HeaderTables reads KeyField without a test, so a header without one has to stop here, as
    // does the time between tables, when a header is still expected and will open its own.
    if (!state_->realImport || schoolDatabase_ == nullptr || state_->expectHeader ||
        !headerState_->KeyPresent || headerState_->KeyField == nullptr)
        return;
    // Only tables are added: the lines already stored keep every table they opened.
    std::vector<XDBTable*> added;
    for (XDBTable* table : HeaderTables())
        if (std::find(state_->tableSet.begin(), state_->tableSet.end(), table) ==
            state_->tableSet.end())
            added.push_back(table);
    if (added.empty()) return;
    try {
        for (XDBTable* table : added) table->OpenWrite();
    } catch (const XException& e) {
        ThrowTableOpenFailure(added, e);
    }
    // Reached only when each of the tables opened, so tableSet does not list one that failed.
    state_->tableSet.insert(state_->tableSet.end(), added.begin(), added.end());
}

void KVUniversalImport::ThrowTableOpenFailure(const std::vector<XDBTable*>& tables,
                                              const XException& e) const {
    // The first table of the list that is not open is the one that failed; its file lies in
    // the school's working folder, which means nothing to the school, so only its name is told.
    const char* name = "";
    // Relies on the tables being opened in the order of the list. If all of them turn out to be
    // open, the name stays empty.
    for (const XDBTable* table : tables) {
        if (table->GetOpenMode() == kXDBOpenWrite) continue;
        name = table->GetName();
        break;
    }
    // The exception's text keeps the marks of the line's values for the log that quotes it.
    const LogMessage message("%1 The school's table %2 could not be opened for writing (error %3).",
                             FilePosition(), logtext::Program(name), e.OsError());
    // A new exception with a text that names the school's table, while the system's error number
    // is carried over for the caller.
    throw XException(platform::QtToNarrow(message.text()).constData(), e.OsError());
}

// Binds each custom column of the owner kind to the record of the kind's definition table
// whose ImportKey is the column definition's name; once per header and owner kind.
void KVUniversalImport::BindCustomFields(XDBCustomFieldDefTable* definitions,
                                         kvimport::CustomOwnerKind owner) {
    // One bit for each owner kind, so the enumerators must stay below 32.
    const std::uint32_t bit = 1u << static_cast<unsigned>(owner);
    if ((headerState_->CustomFieldsBound & bit) != 0) return;
    // Set before the null test, so a missing definition table is not tried again for this header,
    // and no field is bound twice.
    headerState_->CustomFieldsBound |= bit;
    if (definitions == nullptr) return;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        // A header of incidents and outcomes holds the custom columns of both, each kind with
        // definitions of its own.
        const kvimport::PersonFieldRole& role = kvimport::RoleOf(field->FieldId());
        if (role.group != kvimport::PersonGroup::Custom ||
            role.field != kvimport::PersonField::CustomColumn || role.owner != owner)
            continue;
        // A custom entry's name carries its kind's prefix; the definition keeps the name the
        // directive wrote.
        const XString& key = field->Def->IsCustom() ? field->Def->WrittenName : field->Def->Name;
        std::unique_ptr<XDBCustomFieldDef> record = definitions->FindByImportKey(key.CStr());
        // A plain pointer to a record that boundCustomDefs comes to own; moving the unique_ptr
        // does not move the record. The pointer holds until ProcessHeaderLine clears that list.
        // Without a definition it is null.
        field->CustomDef = record.get();
        if (record != nullptr) state_->boundCustomDefs.push_back(std::move(record));
    }
}

// False when the custom-value table of the record being stored is open; otherwise true,
// with a message once per header.
bool KVUniversalImport::HasNonMatchingCustomFieldTag(XDBTable* values) {
    // A true result means the value has no open table to go to; a null table counts as one that is
    // not open.
    if (values != nullptr && values->GetOpenMode() != 0) return false;
    if (OncePerHeader(kOnceNonMatchingCustomField))
        Log(loglevel::kWarning,
            LogMessage("%1 Tried to import non-matching custom field header.", FilePosition()),
            "KVUniversalImport::HasNonMatchingCustomFieldTag");
    return true;
}

bool KVUniversalImport::OncePerHeader(int bit) {
    // True the first time for each bit, until the next header line replaces the state and with it
    // the Once marks. A bit out of range gives false, so its message is never written.
    if (bit < 0 || bit >= kOnceCount || headerState_->Once[bit]) return false;
    headerState_->Once[bit] = true;
    return true;
}
