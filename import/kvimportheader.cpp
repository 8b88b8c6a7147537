// Header lines: the columns of an extract table, the record kind its key column selects, the
// columns that kind needs, the imported-field masks and the tables the columns write.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/xtextfile.h"
#include "core/xtextscramble.h"
#include "framework/logmanager.h"
#include "import/kvimpexception.h"
#include "import/kvimportfield.h"
#include "import/kvimportvaluereaders.h"
#include "import/kvuniversalimport.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

constexpr char kProcessHeaderLine[] = "KVUniversalImport::ProcessHeaderLine";
constexpr int kMaxFixedWidth = 255;

// Field ids the header rules name.
enum FieldId : int {
    kStdKey = 24,
    kStdSecRef = 81,
    kStdHRSecRef = 82,
    kStdCrsRef = 88,
    kTchKey = 107,
    kConStdRef = 178,
    kConTchRef = 179,
    kConKey = 180,
    kConFullName = 181,
    kConFirstName = 184,
    kConRelationship = 187,
    kConType = 228,
    kSecKey = 239,
    kSecCrsRef = 242,
    kSecEndPerRef = 248,
    kSecEndTermRef = 256,
    kSecEndDayRef = 258,
    kGrdStdRef = 282,
    kGrdSecRef = 283,
    kGrdCrsRef = 284,
    kGrdBinRef = 285,
    kCalKey = 296,
    kCalDate = 298,
    kCalDateAttValue = 299,
    kAttCodeKey = 307,
    kAttCodeExcAbs = 310,
    kAttCodeReasonRef = 319,
    kAttStdRef = 334,
    kAttDate = 335,
    kAttPerRef = 336,
    kAttTimeFrameRef = 337,
    kAttTimeSlot = 338,
    kAttSecRef = 339,
    kAttAttCodeRef = 340,
    kAttAttReasonRef = 341,
    kAttExcAbs = 342,
    kAttExcused = 348,
    kAttStartPerRef = 351,
    kAttEndPerRef = 352,
    kAttStartTimeFrameRef = 353,
    kAttEndTimeFrameRef = 354,
    kAttStartTimeSlot = 355,
    kAttEndTimeSlot = 356,
    kAttDuration = 357,
    kMedConditStdRef = 362,
    kMedConditStaffRef = 363,
    kMedConditTypeRef = 364,
    kMedHistStdRef = 372,
    kMedHistStaffRef = 373,
    kMedHistKey = 374,
    kMedHistDate = 375,
    kMedHistDateTime = 377,
    kMedHistTypeRef = 378,
    kCndOutTypeKey = 393,
    kCndInKey = 402,
    kCndInPerpStdRef = 421,
    kCndInPerpStaffRef = 422,
    kCndInVictimStaffRef = 425,
    kCndInWitnessStaffRef = 428,
    kCndOutKey = 465,
    kCndOutInRef = 466,
    kCndOutTargetStdRef = 470,
    kCndOutTargetStaffRef = 471,
    kNoteStdRef = 507,
    kNoteStaffRef = 508,
    kNoteSecRef = 509,
    kNoteCndInRef = 510,
    kNoteCndOutRef = 511,
    kNoteCndOutInRef = 512,
    kNoteKey = 513,
    kFeeStdRef = 524,
    kFeeAccountRef = 525,
    kFeeKey = 526,
    kFeeCredit = 531,
    kFeeDebit = 532,
    kLutKey = 543,
    kBellTimeOrder = 548,
    kBellTimeStart = 549,
    kTumPerOrder = 553,
    kTumPerRef = 554,
    kSchlKey = 558,
};

// ---- imported-field masks ----

enum Mask { kStud, kStaff, kSection, kCndIn, kCndOut, kMed, kNote };

// A bit of a mask, set when the header's key column has one of keys (any key when the first is
// 0) and the header has one of columns (always when the first is 0). KeyPresent: only when the
// header's lines are stored.
struct MaskRule {
    Mask mask;
    std::uint32_t bit;
    int keys[2];
    int columns[3];
    bool keyPresent;
};

constexpr MaskRule kMaskRules[] = {
    // Students.
    {kStud, 8, {kStdKey}, {33}, false},
    {kStud, 16, {kStdKey}, {68}, false},
    {kStud, 32, {kStdKey}, {66}, false},
    {kStud, 64, {kStdKey}, {67}, false},
    {kStud, 128, {kStdKey}, {100}, false},
    {kStud, 256, {kStdKey}, {101}, false},
    {kStud, 512, {kStdKey}, {64}, false},
    {kStud, 1024, {kStdKey}, {65}, false},
    {kStud, 2048, {kStdKey}, {57}, false},
    {kStud, 4096, {kStdKey}, {62}, false},
    {kStud, 2, {kStdKey}, {96}, false},
    {kStud, 1, {kStdKey}, {98}, false},
    {kStud, 1, {kStdKey}, {102}, false},
    {kStud, 2, {kMedConditStdRef, kMedHistStdRef}, {0}, false},
    {kStud, 4, {kCndInKey}, {kCndInPerpStdRef}, false},
    {kStud, 4, {kCndOutKey}, {kCndOutTargetStdRef}, false},
    {kStud, 1, {kNoteStdRef}, {0}, false},
    {kStud, 0x8000, {kFeeStdRef}, {0}, true},
    // Staff.
    {kStaff, 8, {kTchKey}, {153}, false},
    {kStaff, 16, {kTchKey}, {139}, false},
    {kStaff, 32, {kTchKey}, {137}, false},
    {kStaff, 64, {kTchKey}, {138}, false},
    {kStaff, 128, {kTchKey}, {174}, false},
    {kStaff, 256, {kTchKey}, {175}, false},
    {kStaff, 2, {kTchKey}, {170}, false},
    {kStaff, 1, {kTchKey}, {172}, false},
    {kStaff, 1, {kTchKey}, {176}, false},
    {kStaff, 2, {kMedConditStaffRef, kMedHistStaffRef}, {0}, false},
    {kStaff, 1, {kNoteStaffRef}, {0}, false},
    // Sections.
    {kSection, 1, {kSecKey}, {274}, false},
    {kSection, 1, {kNoteSecRef}, {0}, false},
    // Conduct incidents.
    {kCndIn, 8, {kCndInKey, kCndOutKey}, {404, 406}, false},
    {kCndIn, 1, {kCndInKey, kCndOutKey}, {413}, false},
    {kCndIn, 1, {kNoteCndInRef}, {0}, false},
    // Conduct outcomes.
    {kCndOut, 8, {kCndOutKey}, {0}, false},
    {kCndOut, 16, {kCndOutKey}, {kCndOutTargetStdRef, kCndInPerpStdRef}, false},
    {kCndOut, 32, {kCndOutKey}, {476, 478}, false},
    {kCndOut, 64, {kCndOutKey}, {479, 481}, false},
    {kCndOut, 2048, {kCndOutKey}, {490}, false},
    {kCndOut, 128, {kCndOutKey}, {482}, false},
    {kCndOut, 256, {kCndOutKey}, {494}, false},
    {kCndOut, 1024, {kCndOutKey}, {474, 475}, false},
    {kCndOut, 1, {kCndOutKey}, {493}, false},
    {kCndOut, 512, {kCndOutTypeKey}, {397}, false},
    {kCndOut, 1024, {kCndOutTypeKey}, {400, 399}, false},
    {kCndOut, 1, {kNoteCndOutRef}, {0}, false},
    // Medical records and notes, whatever the kind.
    {kMed, 1, {0}, {96, 170, 366}, false},
    {kMed, 2, {0}, {379}, false},
    {kMed, 4, {0}, {369}, false},
    {kNote, 4, {0}, {98, 172, 519}, false},
    {kNote, 1, {0}, {516, 514}, false},
    {kNote, 2, {0}, {517}, false},
};

// ---- tables the columns write ----

// A column of a field id from first to last (last 0: first only) adds its tables. The tables
// are named by their accessors on the school database.
using TableOf = XDBTable* (*)(const KVLDBSchoolDatabase*);
#define KV_TABLE(stem) [](const KVLDBSchoolDatabase* db) -> XDBTable* { return db->stem(); }

struct TableRule {
    int first;
    int last;
    std::initializer_list<TableOf> tables;
};

const TableRule kTableRules[] = {
    {21, 0, {KV_TABLE(ROOM)}},
    {407, 0, {KV_TABLE(ROOM)}},
    {kStdKey, 0, {KV_TABLE(STUD)}},
    {34, 55, {KV_TABLE(STUD_ADDR)}},
    {58,
     60,
     {KV_TABLE(SECT), KV_TABLE(STUD_SECT), KV_TABLE(STAF), KV_TABLE(STAF_SECT), KV_TABLE(ROOM),
      KV_TABLE(IMP_MEET)}},
    {91,
     0,
     {KV_TABLE(SECT), KV_TABLE(STUD_SECT), KV_TABLE(STAF), KV_TABLE(STAF_SECT), KV_TABLE(ROOM),
      KV_TABLE(IMP_MEET)}},
    {244, 0, {KV_TABLE(ROOM), KV_TABLE(IMP_MEET)}},
    {61, 0, {KV_TABLE(STAF)}},
    {kTchKey, 0, {KV_TABLE(STAF)}},
    {517, 0, {KV_TABLE(STAF)}},
    {62, 63, {KV_TABLE(STUD_LOCK)}},
    {68, 0, {KV_TABLE(STUD_LICP)}},
    {69, 80, {KV_TABLE(STUD_CUST), KV_TABLE(STAF), KV_TABLE(SECT)}},
    {84, 87, {KV_TABLE(STUD_CUST), KV_TABLE(STAF), KV_TABLE(SECT)}},
    {96, 97, {KV_TABLE(STUD_MEDC), KV_TABLE(STAF_MEDC)}},
    {170, 171, {KV_TABLE(STUD_MEDC), KV_TABLE(STAF_MEDC)}},
    {98, 0, {KV_TABLE(STUD_NOTE), KV_TABLE(STAF_NOTE)}},
    {172, 0, {KV_TABLE(STUD_NOTE), KV_TABLE(STAF_NOTE)}},
    {102, 0, {KV_TABLE(STUD), KV_TABLE(STUD_NOTE)}},
    {kNoteStdRef, 0, {KV_TABLE(STUD), KV_TABLE(STUD_NOTE)}},
    {559, 0, {KV_TABLE(LUNC)}},
    {103, 0, {KV_TABLE(LUNC)}},
    {115, 136, {KV_TABLE(STAF_ADDR)}},
    {139, 0, {KV_TABLE(STAF_LICP)}},
    {140, 152, {KV_TABLE(STAF_CUST), KV_TABLE(STUD), KV_TABLE(SECT)}},
    {155, 158, {KV_TABLE(STAF_CUST), KV_TABLE(STUD), KV_TABLE(SECT)}},
    {176, 0, {KV_TABLE(STAF), KV_TABLE(STAF_NOTE)}},
    {kNoteStaffRef, 0, {KV_TABLE(STAF), KV_TABLE(STAF_NOTE)}},
    {kConStdRef, 0, {KV_TABLE(STUD_CONT), KV_TABLE(STUD)}},
    {kConTchRef, 0, {KV_TABLE(STAF_CONT), KV_TABLE(STAF)}},
    {kConRelationship, 0, {KV_TABLE(CON_TYPE)}},
    {kConType, 0, {KV_TABLE(CON_TYPE)}},
    {235, 0, {KV_TABLE(CORS)}},
    {kSecKey, 0, {KV_TABLE(CORS), KV_TABLE(SECT)}},
    {243, 0, {KV_TABLE(IMP_MEET)}},
    {247, 258, {KV_TABLE(IMP_MEET)}},
    {245, 0, {KV_TABLE(STAF), KV_TABLE(STAF_SECT)}},
    {262, 265, {KV_TABLE(SECT_CUST), KV_TABLE(STUD), KV_TABLE(STAF), KV_TABLE(SECT)}},
    // Section communication values are custom values of the section and need its table open.
    {269, 271, {KV_TABLE(SECT_CUST), KV_TABLE(STUD), KV_TABLE(STAF), KV_TABLE(SECT)}},
    {273, 0, {KV_TABLE(SECT_BINS)}},
    {274, 0, {KV_TABLE(SECT), KV_TABLE(SECT_NOTE)}},
    {kNoteSecRef, 0, {KV_TABLE(SECT), KV_TABLE(SECT_NOTE)}},
    {kGrdStdRef,
     0,
     {KV_TABLE(SECT_BINI), KV_TABLE(STUD_BSCR), KV_TABLE(GSCR), KV_TABLE(STUD), KV_TABLE(SECT),
      KV_TABLE(STUD_SECT)}},
    {kStdSecRef, kStdHRSecRef, {KV_TABLE(SECT), KV_TABLE(STUD_SECT)}},
    {293, 0, {KV_TABLE(GSCR)}},
    {kCalKey, 0, {KV_TABLE(CDAT)}},
    {kAttCodeKey, 0, {KV_TABLE(ATTC), KV_TABLE(ATTR)}},
    {321, 0, {KV_TABLE(ATTR)}},
    {kAttStdRef, 0, {KV_TABLE(ATTC), KV_TABLE(ATTR), KV_TABLE(STUD), KV_TABLE(CDAT)}},
    {kAttPerRef, 0, {KV_TABLE(STUD_APER)}},
    {kAttStartPerRef, 0, {KV_TABLE(STUD_APER)}},
    {kAttTimeFrameRef, 0, {KV_TABLE(STUD_ATFR)}},
    {kAttStartTimeFrameRef, 0, {KV_TABLE(STUD_ATFR)}},
    {kAttTimeSlot, 0, {KV_TABLE(STUD_ADTM)}},
    {kAttStartTimeSlot, 0, {KV_TABLE(STUD_ADTM)}},
    {kAttSecRef, 0, {KV_TABLE(SECT), KV_TABLE(STUD_ASEC)}},
    {358, 0, {KV_TABLE(MECT)}},
    {kMedConditStdRef, 0, {KV_TABLE(STUD), KV_TABLE(STUD_MEDC), KV_TABLE(MECT)}},
    {kMedConditStaffRef, 0, {KV_TABLE(STAF), KV_TABLE(STAF_MEDC), KV_TABLE(MECT)}},
    {367, 0, {KV_TABLE(MEHT)}},
    {kMedHistStdRef, 0, {KV_TABLE(STUD), KV_TABLE(STUD_MEDH), KV_TABLE(MEHT)}},
    {kMedHistStaffRef, 0, {KV_TABLE(STAF), KV_TABLE(STAF_MEDH), KV_TABLE(MEHT)}},
    {380, 0, {KV_TABLE(CDIN_TYPE)}},
    {kCndInKey,
     0,
     {KV_TABLE(STUD), KV_TABLE(STAF), KV_TABLE(CDIN), KV_TABLE(CDIN_TYPE), KV_TABLE(CDIN_TYLK),
      KV_TABLE(CDOU), KV_TABLE(CDOU_TYPE)}},
    {kCndOutKey,
     0,
     {KV_TABLE(STUD), KV_TABLE(STAF), KV_TABLE(CDIN), KV_TABLE(CDIN_TYPE), KV_TABLE(CDIN_TYLK),
      KV_TABLE(CDOU), KV_TABLE(CDOU_TYPE)}},
    {kCndOutTypeKey, 0, {KV_TABLE(CDOU_TYPE)}},
    {413, 0, {KV_TABLE(CDIN), KV_TABLE(CDIN_NOTE)}},
    {kNoteCndInRef, 0, {KV_TABLE(CDIN), KV_TABLE(CDIN_NOTE)}},
    {424, 0, {KV_TABLE(CDIN_VICT)}},
    {427, 0, {KV_TABLE(CDIN_WITN)}},
    {461, 464, {KV_TABLE(CDIN_CUST)}},
    {468, 0, {KV_TABLE(CDOU_REAS)}},
    {499, 0, {KV_TABLE(CDOU_REAS)}},
    {469, 0, {KV_TABLE(CDOU_STAT)}},
    {503, 0, {KV_TABLE(CDOU_STAT)}},
    {kCndInPerpStdRef, 0, {KV_TABLE(CDIN_PERP)}},
    {493, 0, {KV_TABLE(CDIN), KV_TABLE(CDOU), KV_TABLE(CDOU_NOTE)}},
    {kNoteCndOutRef, 0, {KV_TABLE(CDIN), KV_TABLE(CDOU), KV_TABLE(CDOU_NOTE)}},
    {495, 498, {KV_TABLE(CDOU_CUST)}},
    {521, 0, {KV_TABLE(FEAC)}},
    {kFeeKey, 0, {KV_TABLE(STUD), KV_TABLE(FEAC), KV_TABLE(STUD_FEES)}},
};

#undef KV_TABLE

void AddTable(std::vector<XDBTable*>& tables, XDBTable* table) {
    if (table != nullptr && std::find(tables.begin(), tables.end(), table) == tables.end())
        tables.push_back(table);
}

XString Message(const XString& position, std::initializer_list<const char*> parts) {
    XString text(position);
    for (const char* part : parts) text.Append(part);
    return text;
}

}  // namespace

// ---- header lines ----

void KVUniversalImport::ProcessHeaderLine() {
    // The attendance marks of the header before are completed while their tables are open.
    ResetEventsHeaderState();
    XTextFile* file = CurrentFile();
    header_->Clear();
    boundCustomDefs_.clear();
    headerState_ = HeaderState();
    ReleaseCurrentPersons();
    try {
        XString token;
        char end = '\0';
        const bool read =
            file->ReadFieldUntil(token, end, kXFieldKeepQuotes, settings_.HeaderSeparators.CStr());
        if (read && end != '\0' && settings_.HeaderSeparators.FindChar(end) != nullptr) {
            file->SetSeparator(end);
            AddHeaderToken(token);
            while (!file->AtLineEnd()) {
                if (!file->ReadTrimmedField(token, kXFieldKeepQuotes)) break;
                AddHeaderToken(token);
            }
        }
        for (int i = 0; i < columnTable_.Count(); ++i) AddField(columnTable_.CodeAt(i));
        columnTable_.Clear();

        bool known = false;
        for (int i = 0; i < header_->Count() && !known; ++i)
            known = header_->At(i)->FieldId() != -1;
        if (!known) {
            // A line without one known column is no header of the vocabulary: most often a data
            // line where a header was expected, so its words go to the package scrambled.
            for (int i = 0; i < header_->Count(); ++i) XTextScramble(header_->At(i)->HeaderText);
            EchoHeader();
            header_->Clear();
            expectHeader_ = true;
            return;
        }

        headerState_.KeyField = FindKeyField();
        headerState_.SchoolKeyField = FindTypedField();
        headerState_.KeyPresent = headerState_.KeyField != nullptr;
        if (headerState_.KeyField != nullptr) ApplyKindRules();

        EchoHeader();
        expectHeader_ = header_->Count() == 0;
        headerState_.FormatCheckPending = true;
        if (headerState_.KeyPresent) {
            IgnoreMismatchedPrefixes();
            ConcatenateHeader();
            OpenHeaderTables();
        }
    } catch (const EKVImpException&) {
        EchoHeader();
        expectHeader_ = header_->Count() == 0;
        throw;
    }
}

void KVUniversalImport::AddHeaderToken(const XString& token) {
    try {
        AddField(token);
    } catch (const EKVImpWarning& e) {
        Log(loglevel::kWarning, Message(FilePosition(), {" ", e.what()}), kProcessHeaderLine);
    }
}

void KVUniversalImport::AddField(const XString& token) {
    KVImportField* field = header_->Add(std::make_unique<KVImportField>(ignoreDef_));
    XString text(token);
    text.Trim();
    field->HeaderText = text;
    const XString written(text);
    if (const XString* target = aliasTable_.Find(text.CStr())) {
        text = *target;
        field->Aliased = true;
    }
    if (text.Length() == 0) {
        Log(loglevel::kInfo, Message(FilePosition(), {" Tried to add blank header value."}),
            "KVUniversalImport::AddField");
        return;
    }

    const char* cursor = text.CStr();
    char modifier = '\0';
    XString piece;
    bool quoted = false;
    while (KVHeaderRules::GetHeaderToken(cursor, modifier, piece, quoted,
                                         settings_.OpenQuotes.CStr(),
                                         settings_.CloseQuotes.CStr())) {
        switch (modifier) {
            case '\0': {
                field->HeaderText = field->Aliased ? written : piece;
                const KVImportFieldDef* def = vocabulary_.FindByName(piece.CStr());
                if (def == nullptr) {
                    if (const XString* alias = aliasTable_.Find(piece.CStr()))
                        def = vocabulary_.FindByName(alias->CStr());
                }
                field->Def = def != nullptr ? def : ignoreDef_;
                break;
            }
            case ':': {
                if (piece.Length() == 0 || !piece.IsAllDigits()) break;
                int width = 0;
                if (!KVImportValueReaders::ReadDigits(piece, width) || width > kMaxFixedWidth)
                    throw EKVImpError("Fixed fields cannot exceed 255 characters in width.");
                field->FixedWidth = width;
                break;
            }
            case '@':
                field->LookupTable = lookupTables_.FindLut(piece.CStr());
                if (field->LookupTable == nullptr)
                    Log(loglevel::kWarning,
                        Message(FilePosition(),
                                {" Tried to use as yet undefined lookup table: ", piece.CStr()}),
                        "KVUniversalImport::AddField");
                break;
            case '+': {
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
                field->DependsOnNames.push_back(piece);
                break;
            case '!':
                field->BlankValues.AddCopy(piece);
                break;
            case '?':
                field->IncludeValues.AddCopy(piece);
                headerState_.FilterListsPresent = true;
                break;
            case '^':
                field->ExcludeValues.AddCopy(piece);
                headerState_.FilterListsPresent = true;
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

KVImportField* KVUniversalImport::FindKeyField() {
    KVImportField* key = nullptr;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        const KVRecordKind* kind = KVHeaderRules::FindKind(field->FieldId());
        if (kind == nullptr) continue;
        if (key == nullptr) {
            key = field;
            headerState_.Kind = kind;
        } else {
            Log(loglevel::kInfo,
                Message(FilePosition(), {" Found key field ", field->Def->Name.CStr(),
                                         " but already had key field ", key->Def->Name.CStr()}),
                "KVUniversalImport::FindKeyField");
        }
    }
    if (key == nullptr)
        Log(loglevel::kWarning, Message(FilePosition(), {" Header does not contain a key field."}),
            "KVUniversalImport::FindKeyField");
    return key;
}

KVImportField* KVUniversalImport::FindTypedField() {
    return header_->Find(kSchlKey);
}

KVImportField* KVUniversalImport::Column(int fieldId) const {
    return header_->Find(fieldId);
}

KVImportField* KVUniversalImport::Require(int fieldId, const char* missing, const char* method) {
    KVImportField* field = Column(fieldId);
    if (field == nullptr) {
        Log(loglevel::kError, Message(FilePosition(), {missing}), method);
        headerState_.KeyPresent = false;
    }
    return field;
}

void KVUniversalImport::ApplyKindRules() {
    HeaderState& h = headerState_;
    h.StoreMethod = h.Kind->Store;
    const int key = h.KeyField->FieldId();
    const auto note = [this](int level, const char* text) {
        Log(level, Message(FilePosition(), {text}), kProcessHeaderLine);
    };
    const auto first = [this](std::initializer_list<int> ids) -> KVImportField* {
        for (int id : ids)
            if (KVImportField* field = Column(id)) return field;
        return nullptr;
    };

    switch (h.Kind->Store) {
        case KVStoreMethod::Student:
            if (Column(kStdSecRef) != nullptr) studentSectionsSeen_ = true;
            if (settings_.CourseKeyInSectionKey &&
                (Column(kStdSecRef) != nullptr || Column(kStdHRSecRef) != nullptr))
                Require(kStdCrsRef,
                        " Student section records should include a StdCrsRef (Course) field when "
                        "crskeyinseckey defined.",
                        kProcessHeaderLine);
            break;
        case KVStoreMethod::Contact:
            h.ContactNameField = first({kConKey, kConRelationship, kConFirstName, kConFullName});
            h.ContactTypeField = Column(kConType);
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
            h.GrdBinField = Column(kGrdBinRef);
            if (settings_.GradesDontCreateSections && !studentSectionsSeen_)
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
        case KVStoreMethod::AttCode:
            h.AttCodeReasonField = Column(kAttCodeReasonRef);
            for (int i = 0; i < 9; ++i) h.AttCodeFlagFields[i] = Column(kAttCodeExcAbs + i);
            break;
        case KVStoreMethod::Attendance:
            ApplyAttendanceRules();
            break;
        case KVStoreMethod::MedCondit: {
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
                note(loglevel::kError,
                     " has no MedHistKey, MedHistDateTime, MedHistDate set, cannot import "
                     "Medical History, exitting...");
                h.KeyPresent = false;
            }
            h.MedHistTypeField = Column(kMedHistTypeRef);
            break;
        case KVStoreMethod::Conduct: {
            const bool outcomes = key == kCndOutKey;
            schoolFlags_.IncidentSeen = true;
            if (outcomes) {
                h.OutcomeField = h.KeyField;
                schoolFlags_.OutcomeSeen = true;
                h.IncidentField = Column(kCndOutInRef);
                if (h.IncidentField == nullptr) {
                    note(loglevel::kInfo,
                         " No CndOutInRef specified for Outcome, using CndOutKey to generate an "
                         "Incident.");
                    h.IncidentField = h.KeyField;
                }
                if (Column(kCndOutTargetStdRef) != nullptr) {
                    schoolFlags_.TargetSeen = true;
                    if (h.IncidentField == h.KeyField) schoolFlags_.PerpetratorSeen = true;
                }
            } else {
                h.IncidentField = h.KeyField;
            }
            if (Column(kCndInPerpStdRef) != nullptr) schoolFlags_.PerpetratorSeen = true;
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
            h.FeeAccountField = Column(kFeeAccountRef);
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
    SetImportedFieldMasks();
}

void KVUniversalImport::ApplyAttendanceRules() {
    HeaderState& h = headerState_;
    Require(kAttDate, " Attendance records must include an AttDate field.", kProcessHeaderLine);
    h.AttDurationField = Column(kAttDuration);

    // The slot columns in the order they are chosen; a start column names its end column.
    static const struct {
        int id;
        AttSlotMode mode;
        int endId;
        const char* missingEnd;
    } kSlots[] = {
        {kAttPerRef, AttSlotMode::Period, 0, nullptr},
        {kAttTimeSlot, AttSlotMode::TimeSlot, 0, nullptr},
        {kAttSecRef, AttSlotMode::Section, 0, nullptr},
        {kAttTimeFrameRef, AttSlotMode::TimeFrame, 0, nullptr},
        {kAttStartPerRef, AttSlotMode::Period, kAttEndPerRef,
         " Must include AttEndPerRef when using AttStartPerRef."},
        {kAttStartTimeSlot, AttSlotMode::TimeSlot, kAttEndTimeSlot,
         " Must include AttEndTimeSlot when using AttStartTimeSlot."},
        {kAttStartTimeFrameRef, AttSlotMode::TimeFrame, kAttEndTimeFrameRef,
         " Must include AttEndTimeFrameRef when using AttStartTimeFrameRef."},
    };
    constexpr int kSlotCount = static_cast<int>(sizeof kSlots / sizeof kSlots[0]);
    int chosen = -1;
    for (int i = 0; i < kSlotCount && chosen < 0; ++i)
        if ((h.AttSlotField = Column(kSlots[i].id)) != nullptr) chosen = i;
    if (chosen >= 0) {
        h.AttMode = kSlots[chosen].mode;
        if (kSlots[chosen].id == kAttSecRef && Column(kAttTimeFrameRef) != nullptr)
            Log(loglevel::kWarning,
                Message(FilePosition(),
                        {" Attendance header specified AttSecRef and AttTimeFrameRef, results "
                         "will use AttSecRef and ignore AttTimeFrameRef."}),
                kProcessHeaderLine);
        if (kSlots[chosen].endId != 0)
            h.AttEndField =
                Require(kSlots[chosen].endId, kSlots[chosen].missingEnd, kProcessHeaderLine);
        for (int i = chosen + 1; i < kSlotCount; ++i)
            CheckAttendanceKeyCollision(h.AttSlotField, kSlots[i].id);
    }
    if ((h.AttEndField != nullptr || h.AttDurationField != nullptr) && h.KeyPresent &&
        realImport_ && h.AttMode != AttSlotMode::TimeSlot && schoolDatabase_ != nullptr)
        optimiser_->ReorderCalendarPeriodsAndTimeFrames(schoolDatabase_.get());

    h.AttCodeField = Column(kAttAttCodeRef);
    h.AttReasonField = Column(kAttAttReasonRef);
    for (int i = 0; i < 9; ++i) {
        h.AttValueFields[i] = Column(kAttExcAbs + i);
        if (h.AttValueFields[i] != nullptr && kAttExcAbs + i != kAttExcused)
            h.HasAttValueColumns = true;
    }
}

void KVUniversalImport::CheckAttendanceKeyCollision(KVImportField* field, int otherFieldId) {
    const KVImportField* other = Column(otherFieldId);
    if (other == nullptr) return;
    Log(loglevel::kWarning,
        Message(FilePosition(),
                {"Attendance header specified ", field->Def->Name.CStr(), " and ",
                 other->Def->Name.CStr(), ", results will use the first, ignore the second."}),
        "KVUniversalImport::CheckAttendanceKeyCollision");
}

void KVUniversalImport::SetImportedFieldMasks() {
    const int key = headerState_.KeyField->FieldId();
    for (const MaskRule& rule : kMaskRules) {
        if (rule.keys[0] != 0 && rule.keys[0] != key && rule.keys[1] != key) continue;
        if (rule.keyPresent && !headerState_.KeyPresent) continue;
        bool present = rule.columns[0] == 0;
        for (int id : rule.columns)
            if (id != 0 && Column(id) != nullptr) present = true;
        if (present) importedFields_[rule.mask] |= rule.bit;
    }
}

void KVUniversalImport::IgnoreMismatchedPrefixes() {
    const KVRecordKind& kind = *headerState_.Kind;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        if (field->FieldId() == -1 || KVHeaderRules::NameFitsKind(field->Def->Name.CStr(), kind))
            continue;
        Log(loglevel::kWarning,
            Message(FilePosition(),
                    {" Header field ", field->HeaderText.CStr(), " does not match key field ",
                     headerState_.KeyField->HeaderText.CStr()}),
            "KVUniversalImport::IgnoreMismatchedPrefixes");
        field->Def = ignoreDef_;
    }
}

void KVUniversalImport::ConcatenateHeader() {
    const auto byHeaderText = [this](const XString& name) -> KVImportField* {
        for (int i = 0; i < header_->Count(); ++i)
            if (header_->At(i)->HeaderText.Equals(name.CStr())) return header_->At(i);
        return nullptr;
    };
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        for (KVImportField::ConcatPart& part : field->ConcatParts)
            if (part.SourceName.Length() > 0) part.Source = byHeaderText(part.SourceName);
        field->DependsOn.clear();
        for (const XString& name : field->DependsOnNames) {
            if (KVImportField* other = byHeaderText(name)) {
                field->DependsOn.push_back(other);
            } else {
                Log(loglevel::kWarning,
                    Message(FilePosition(),
                            {" Could not find specified ignore field: ", name.CStr()}),
                    "KVUniversalImport::ConcatenateHeader");
            }
        }
    }
}

void KVUniversalImport::OpenHeaderTables() {
    if (!realImport_ || schoolDatabase_ == nullptr) return;
    const KVLDBSchoolDatabase* db = schoolDatabase_.get();
    std::vector<XDBTable*> tables = CoreTables();
    const int key = headerState_.KeyField->FieldId();
    for (int i = 0; i < header_->Count(); ++i) {
        const int id = header_->At(i)->FieldId();
        for (const TableRule& rule : kTableRules) {
            if (id != rule.first && (rule.last == 0 || id < rule.first || id > rule.last)) continue;
            for (TableOf table : rule.tables) AddTable(tables, table(db));
        }
        // Columns whose tables depend on the key or on pragmas.
        if (id >= 188 && id <= 209)
            AddTable(tables, key == kConTchRef ? static_cast<XDBTable*>(db->STAF_CONT_ADDR())
                                               : db->STUD_CONT_ADDR());
        if ((id >= 210 && id <= 221) || (id >= 224 && id <= 227)) {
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
        if (settings_.TermsAreBins && (id == 243 || (id >= 247 && id <= 258)))
            AddTable(tables, db->SECT_BINS());
        if (id == kCndOutTargetStdRef && headerState_.IncidentField == headerState_.KeyField)
            AddTable(tables, db->CDIN_PERP());
        if (id == kAttStdRef) {
            const bool slotted =
                Column(kAttTimeSlot) != nullptr || Column(kAttStartTimeSlot) != nullptr ||
                Column(kAttPerRef) != nullptr || Column(kAttStartPerRef) != nullptr ||
                Column(kAttSecRef) != nullptr;
            if (!slotted || settings_.PeriodAttendanceHasDaily) AddTable(tables, db->STUD_ATFR());
        }
    }
    schoolDatabase_->OpenTablesForWrite(tables);
    tableSet_ = tables;
}

void KVUniversalImport::BindCustomFields(XDBCustomFieldDefTable* definitions,
                                         kvimport::CustomOwnerKind owner) {
    const std::uint32_t bit = 1u << static_cast<unsigned>(owner);
    if ((headerState_.CustomFieldsBound & bit) != 0) return;
    headerState_.CustomFieldsBound |= bit;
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
        field->CustomDef = record.get();
        if (record != nullptr) boundCustomDefs_.push_back(std::move(record));
    }
}

bool KVUniversalImport::HasNonMatchingCustomFieldTag(XDBTable* values) {
    if (values != nullptr && values->GetOpenMode() != 0) return false;
    if (OncePerHeader(kOnceNonMatchingCustomField))
        Log(loglevel::kWarning,
            Message(FilePosition(), {" Tried to import non-matching custom field header."}),
            "KVUniversalImport::HasNonMatchingCustomFieldTag");
    return true;
}

bool KVUniversalImport::OncePerHeader(int bit) {
    if (bit < 0 || bit >= kOnceCount || headerState_.Once[bit]) return false;
    headerState_.Once[bit] = true;
    return true;
}
