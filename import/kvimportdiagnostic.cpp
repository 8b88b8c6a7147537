// The diagnostic package: a replay of one school's extracts as the import reads them, written
// while the import runs without any database, with the values that could name or reach a person
// anonymised. The package leaves the school; keys and references of records about people go out
// under the support run's pseudonyms, which link the replay's records as the school's import
// linked them; the keys of the school's structure and code tables name nobody and stay.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "auguron/databasefiles.h"
#include "auguron/extracttables.h"
#include "core/xcurrency.h"
#include "core/xdate.h"
#include "core/xdatetime.h"
#include "core/xexception.h"
#include "core/xfile.h"
#include "core/xosversion.h"
#include "core/xpseudonyms.h"
#include "core/xstop.h"
#include "core/xtextscramble.h"
#include "core/xtime.h"
#include "framework/appinfo.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "framework/schoolimportentry.h"
#include "framework/tableaccount.h"
#include "import/extractlisting.h"
#include "import/kvfieldids.h"
#include "import/kvimpexception.h"
#include "import/kvimportfield.h"
#include "import/kvimportfiles.h"
#include "import/kvimportpackage.h"
#include "import/kvimportstate.h"
#include "import/kvimporttables.h"
#include "import/kvimportvaluereaders.h"
#include "import/kvstandardfields.h"
#include "import/kvuniversalimport.h"
#include "platform/codepage.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

// How the package writes a column's value, by the column's field id.
enum class Anonymise : unsigned char {
    kKeep,
    // Every letter and digit replaced.
    kText,
    // Moved back by a random time, in the current date format.
    kBirthdate,
    // A phone number keeps its shape; anything else is scrambled as text.
    kCommunication,
    // Scrambled as text unless it names a grade scale ("gs_").
    kCustomGrade,
    // A key or reference of a record about people: the run's pseudonym of it.
    kKey,
    // A name the import identifies a record by: the run's pseudonym of it, the same in every line.
    kName,
};

struct FieldRange {
    int first;
    int last;
    Anonymise how;
};

// Names, addresses, postal codes, parking, plates, national and state numbers, free-text notes,
// lockers, values that are echoed but stored nowhere, conduct participants and fee details. Ids of
// students, staff and contacts run in parallel groups.
constexpr FieldRange kFieldRanges[] = {
    // Students
    {kStdSalutation, kStdFullName, Anonymise::kText},  // salutation, names, suffix, full name
    {kStdBirthdate, kStdBirthdate, Anonymise::kBirthdate},
    {kStdAddress1, kStdCity, Anonymise::kText},
    {kStdZip, kStdZip4, Anonymise::kText},
    {kStdMailAddress1, kStdMailCity, Anonymise::kText},
    {kStdMailZip, kStdMailZip4, Anonymise::kText},
    {kStdWorkAddress1, kStdWorkCity, Anonymise::kText},
    {kStdWorkZip, kStdWorkZip4, Anonymise::kText},
    {kStdLockerNum, kStdLockerCombo, Anonymise::kText},
    {kStdParkSpot, kStdLicPlate, Anonymise::kText},  // parking spot, permit, licence plate
    {kStdIDValue, kStdIDValue, Anonymise::kText},
    {kStdComValue, kStdComValue, Anonymise::kCommunication},
    {kStdSchoolValue, kStdSchoolValue, Anonymise::kText},
    {kStdMedValue, kStdMedValue, Anonymise::kText},
    {kStdCustom1, kStdCustom4, Anonymise::kCommunication},
    {kStdSSN, kStdSSN, Anonymise::kText},
    {kStdMedAlert, kStdMedAlert, Anonymise::kText},
    {kStdLegalAlert, kStdLegalAlert, Anonymise::kText},
    {kStdGoesByName, kStdNote, Anonymise::kText},  // goes-by name, state ID, note
    // Staff
    {kTchSalutation, kTchFullName, Anonymise::kText},
    {kTchAddress1, kTchCity, Anonymise::kText},
    {kTchZip, kTchZip4, Anonymise::kText},
    {kTchMailAddress1, kTchMailCity, Anonymise::kText},
    {kTchMailZip, kTchMailZip4, Anonymise::kText},
    {kTchWorkAddress1, kTchWorkCity, Anonymise::kText},
    {kTchWorkZip, kTchWorkZip4, Anonymise::kText},
    {kTchParkSpot, kTchLicPlate, Anonymise::kText},
    {kStaffIDValue, kStaffIDValue, Anonymise::kText},
    {kTchComValue, kTchComValue, Anonymise::kCommunication},
    {kStaffSchoolValue, kStaffSchoolValue, Anonymise::kText},
    {kStaffMedValue, kStaffMedValue, Anonymise::kText},
    {kTchBirthdate, kTchBirthdate, Anonymise::kBirthdate},
    {kTchCustom1, kTchCustom4, Anonymise::kCommunication},
    {kTchSSN, kTchSSN, Anonymise::kText},
    {kStaffMedAlert, kStaffMedAlert, Anonymise::kText},
    {kStaffLegalAlert, kStaffLegalAlert, Anonymise::kText},
    {kStaffGoesByName, kStaffNote, Anonymise::kText},
    // Contacts
    // Full name, salutation, names, suffix: the import tells a contact without a key by them.
    {kConFullName, kConNameSuffix, Anonymise::kName},
    {kConAddress1, kConCity, Anonymise::kText},
    {kConZip, kConZip4, Anonymise::kText},
    {kConMailAddress1, kConMailCity, Anonymise::kText},
    {kConMailZip, kConMailZip4, Anonymise::kText},
    {kConWorkAddress1, kConWorkCity, Anonymise::kText},
    {kConWorkZip, kConWorkZip4, Anonymise::kText},
    {kConIDValue, kConIDValue, Anonymise::kText},
    {kConComValue, kConComValue, Anonymise::kCommunication},
    {kConSchoolValue, kConSchoolValue, Anonymise::kText},
    {kConMedValue, kConMedValue, Anonymise::kText},
    {kConCustom1, kConCustom4, Anonymise::kCommunication},
    // Section note, grade custom fields, medical notes
    {kSecNote, kSecNote, Anonymise::kText},
    {kGrdCustom, kGrdCustom, Anonymise::kCustomGrade},
    {kMedConditNote, kMedConditNote, Anonymise::kText},
    {kMedHistNote, kMedHistNote, Anonymise::kText},
    // Conduct: notes, referrers, referees, participants and responders by name
    {kCndInNote, kCndInNote, Anonymise::kText},
    {kCndInReferrerName, kCndInReferrerName, Anonymise::kText},
    {kCndInRefereeName, kCndInRefereeName, Anonymise::kText},
    {kCndInPerpName, kCndInPerpName, Anonymise::kText},
    {kCndInVictimName, kCndInVictimName, Anonymise::kText},
    {kCndInWitnessName, kCndInWitnessName, Anonymise::kText},
    {kCndInPoliceName, kCndInPoliceID, Anonymise::kText},
    {kCndInPoliceReport, kCndInPoliceReport, Anonymise::kText},
    {kCndInFireName, kCndInFireID, Anonymise::kText},
    {kCndInFireReport, kCndInFireReport, Anonymise::kText},
    {kCndInAmbName, kCndInAmbID, Anonymise::kText},
    {kCndInAmbReport, kCndInAmbReport, Anonymise::kText},
    {kCndInValue, kCndInValue, Anonymise::kCommunication},
    {kCndOutTargetName, kCndOutTargetName, Anonymise::kText},
    {kCndOutRefereeName, kCndOutNote, Anonymise::kText},
    {kCndOutValue, kCndOutValue, Anonymise::kCommunication},
    // Notes, fees (a fee's name is free text too: "Bus fare for ...")
    {kNoteTitle, kNoteContent, Anonymise::kText},
    {kFeeName, kFeeName, Anonymise::kText},
    {kFeeMethodNumber, kFeeMethodNumber, Anonymise::kText},
    {kFeeNote, kFeeNote, Anonymise::kText},
    // A grade is kept: the replay must read the grades the school read, and with the keys and
    // names gone it names nobody.
    {kGrdValue, kGrdValue, Anonymise::kKeep},
    // A calendar without a key is known by its name: every line of it gets the same replacement.
    {kCalName, kCalName, Anonymise::kName},
    // A homeroom named on a student's line is the section of that name: one name, one
    // replacement, in the student's line and the section's.
    {kStdHRName, kStdHRName, Anonymise::kName},
    {kSecName, kSecName, Anonymise::kName},
    // A lookup table's descriptions become the values of the columns that look them up.
    {kLutDesc, kLutDesc, Anonymise::kText},
};

// Keys and references of records about people: students, staff, contacts, sections, incidents,
// outcomes, notes, medical histories and fees. The other keys are the school's structure and
// code tables (calendars, terms, days, periods, rooms, courses, bins, tumbles, bells, codes).
// clang-format off
constexpr const char* kPersonKeys[] = {
    "StdKey", "StdNum", "StdHRTeacherRef", "StdCounselorRef", "StdSecRef#", "StdHRSecRef",
    "TchKey", "TchNum", "ConStdRef", "ConTchRef", "ConKey", "SecKey", "SecNum", "SecTchRef",
    "GrdStdRef", "GrdSecRef", "AttStdRef", "AttSecRef", "MedConditStdRef", "MedConditStaffRef",
    "MedHistStdRef", "MedHistStaffRef", "MedHistKey", "CndInKey", "CndInReferrerStaffRef",
    "CndInRefereeStaffRef", "CndInPerpStdRef", "CndInPerpStaffRef", "CndInVictimStdRef",
    "CndInVictimStaffRef", "CndInWitnessStdRef", "CndInWitnessStaffRef", "CndOutKey", "CndOutInRef",
    "CndOutTargetStdRef", "CndOutTargetStaffRef", "CndOutRefereeStaffRef", "NoteStdRef",
    "NoteStaffRef", "NoteSecRef", "NoteCndInRef", "NoteCndOutRef", "NoteCndOutInRef", "NoteKey",
    "NoteAuthorStaffRef", "FeeAccountKey", "FeeStdRef", "FeeAccountRef", "FeeKey",
    "FeeTargetFeeRef", "FeeEnteredByStaffRef",
};
// Keys of the school's code tables: their values are the codes other columns may keep.
constexpr const char* kCodeTableKeys[] = {
    "AttCodeKey", "AttReasonKey", "MedConditTypeKey", "MedHistTypeKey", "CndInTypeKey",
    "CndOutTypeKey", "CndOutReasonKey", "CndOutStatusKey", "LutKey", "CustTblKey",
};
// clang-format on

// The vocabulary names each column by what it holds, and the end of a field's first name says
// which of its values may leave the school as they are: every other column is scrambled, so that
// a column new to the vocabulary ships scrambled until it is known to be safe.
// clang-format off
constexpr const char* kSafeEndings[] = {
    // Keys, references and display numbers: the replay links its records by them.
    "Key", "Ref", "Ref#", "Num",
    // Codes of the school's code lists and enumerations: they sort records into kinds, name
    // nobody, and the replay's filters and lookups need them as they are.
    "Code", "Kind", "ValType", "Type", "Sex", "GradeLevel", "Track", "Language", "Severity",
    "Category", "Method", "Relationship", "Rotation", "Group", "LutDesc",
    // Yes/no flags.
    "Active", "Positive", "Related", "HateCrime", "Called", "Pickup", "LivesWith", "HasCustody",
    "IsEmergency", "DontContact", "Completed", "Excused", "Abs", "Tardy", "Truant", "Discipline",
    "AutoDial", "Health", "LifeThreatening", "IsESE", "IsESL", "HasAtt",
    // Counts, positions, durations and amounts: numbers the replay needs to read the same
    // attendance, conduct and fees.
    "Order", "Count", "Credits", "Credit", "Debit", "Duration", "Merits", "Demerits", "Tardies",
    "TimeSlot", "AttValue",
    // Dates and times of the school's records; a person's birth date has a rule of its own.
    "Date", "Time", "DateTime", "Start", "End",
};
// clang-format on

bool EndsWith(const char* name, const char* ending) {
    const std::size_t length = std::strlen(name);
    const std::size_t endingLength = std::strlen(ending);
    return length >= endingLength && std::strcmp(name + length - endingLength, ending) == 0;
}

bool KnownSafe(const char* name) {
    for (const char* ending : kSafeEndings)
        if (EndsWith(name, ending)) return true;
    return false;
}

// The rule of each field id, looked up once per value: what the vocabulary's name of the field
// says, then the rules of the columns that name or reach a person. An id without a name in the
// vocabulary (a custom field's) is scrambled.
const std::array<Anonymise, kFieldIdCount>& AnonymiseTable() {
    static const std::array<Anonymise, kFieldIdCount> table = [] {
        std::array<Anonymise, kFieldIdCount> rules{};
        rules.fill(Anonymise::kText);
        for (int i = 0; i < kKVStandardFieldCount; ++i) {
            const KVStandardField& field = kKVStandardFields[i];
            if (field.FieldId >= 0 && field.FieldId < kFieldIdCount && KnownSafe(field.Names[0]))
                rules[field.FieldId] = Anonymise::kKeep;
        }
        for (const FieldRange& range : kFieldRanges)
            for (int id = range.first; id <= range.last; ++id) rules[id] = range.how;
        // A photo id is often the person's number or a file name built on the name; nothing
        // links records by it. Under the run's pseudonyms it is the owner's own pseudonym where
        // it equals the key, and one replacement per value elsewhere.
        for (int i = 0; i < kKVStandardFieldCount; ++i) {
            const KVStandardField& field = kKVStandardFields[i];
            if (field.FieldId >= 0 && field.FieldId < kFieldIdCount &&
                EndsWith(field.Names[0], "PhotoID"))
                rules[field.FieldId] = Anonymise::kName;
        }
        for (int i = 0; i < kKVStandardFieldCount; ++i) {
            const KVStandardField& field = kKVStandardFields[i];
            if (field.FieldId < 0 || field.FieldId >= kFieldIdCount) continue;
            for (const char* name : kPersonKeys)
                if (std::strcmp(field.Names[0], name) == 0) rules[field.FieldId] = Anonymise::kKey;
        }
        return rules;
    }();
    return table;
}

Anonymise RuleOf(int fieldId) {
    if (fieldId < 0 || fieldId >= kFieldIdCount) return Anonymise::kText;
    return AnonymiseTable()[fieldId];
}

// A custom field of these format kinds holds codes of the school's own (dates, numbers, amounts,
// yes/no and the like), which the replay needs as they are.
bool HasValueModifiers(const KVImportField& field) {
    return field.HasFallback || field.BlankValues.Count() > 0 || field.ExcludeValues.Count() > 0 ||
           field.IncludeValues.Count() > 0;
}

// The format kinds of custom fields whose values are keys of records about people: student,
// staff, section, incident, outcome.
constexpr int kFirstLinkFormat = 5;
constexpr int kLastLinkFormat = 9;

bool IsLinkCustom(const KVImportField& field) {
    return field.Def->IsCustom() && field.Def->FormatKind >= kFirstLinkFormat &&
           field.Def->FormatKind <= kLastLinkFormat;
}

bool MayAnonymise(const KVImportField& field) {
    if (!field.Def->IsCustom()) return true;
    return field.Def->FormatKind < 3 || field.Def->FormatKind > 9;
}

void AppendQuoted(XString& line, const char* modifier, const XString& text) {
    line.Append(modifier);
    line.Append("\"");
    line.Append(text.CStr());
    line.Append("\"");
}

bool IsCodeTableKey(int fieldId) {
    static const std::array<bool, kFieldIdCount> table = [] {
        std::array<bool, kFieldIdCount> keys{};
        for (int i = 0; i < kKVStandardFieldCount; ++i) {
            const KVStandardField& field = kKVStandardFields[i];
            if (field.FieldId < 0 || field.FieldId >= kFieldIdCount) continue;
            for (const char* name : kCodeTableKeys)
                if (std::strcmp(field.Names[0], name) == 0) keys[field.FieldId] = true;
        }
        return keys;
    }();
    return fieldId >= 0 && fieldId < kFieldIdCount && table[fieldId];
}

// What a kept column holds, by the end of its vocabulary name.
enum class KeptKind : unsigned char { kDate, kTime, kNumber, kFlag, kCode, kStructure };

struct KeptEnding {
    const char* ending;
    KeptKind kind;
};

// clang-format off
constexpr KeptEnding kKeptEndings[] = {
    {"DateTime", KeptKind::kDate}, {"Date", KeptKind::kDate}, {"Start", KeptKind::kDate},
    {"End", KeptKind::kDate}, {"Time", KeptKind::kTime}, {"TimeSlot", KeptKind::kNumber},
    {"Order", KeptKind::kNumber}, {"Count", KeptKind::kNumber}, {"Credits", KeptKind::kNumber},
    {"Credit", KeptKind::kNumber}, {"Debit", KeptKind::kNumber}, {"Duration", KeptKind::kNumber},
    {"Merits", KeptKind::kNumber}, {"Demerits", KeptKind::kNumber}, {"Tardies", KeptKind::kNumber},
    // A day's attendance value is a weight or a flag ("N" for a day off), as a mark's.
    {"AttValue", KeptKind::kFlag},
    // A grade's excused and unexcused absences are counts, not the flag of an attendance line.
    {"ExcAbs", KeptKind::kNumber}, {"UnexcAbs", KeptKind::kNumber},
    {"Active", KeptKind::kFlag}, {"Positive", KeptKind::kFlag}, {"Related", KeptKind::kFlag},
    {"HateCrime", KeptKind::kFlag}, {"Called", KeptKind::kFlag}, {"Pickup", KeptKind::kFlag},
    {"LivesWith", KeptKind::kFlag}, {"HasCustody", KeptKind::kFlag},
    {"IsEmergency", KeptKind::kFlag}, {"DontContact", KeptKind::kFlag},
    {"Completed", KeptKind::kFlag}, {"Excused", KeptKind::kFlag}, {"Abs", KeptKind::kFlag},
    {"Tardy", KeptKind::kFlag}, {"Truant", KeptKind::kFlag}, {"Discipline", KeptKind::kFlag},
    {"AutoDial", KeptKind::kFlag}, {"Health", KeptKind::kFlag},
    {"LifeThreatening", KeptKind::kFlag}, {"IsESE", KeptKind::kFlag}, {"IsESL", KeptKind::kFlag},
    {"HasAtt", KeptKind::kFlag},
    {"Code", KeptKind::kCode}, {"Kind", KeptKind::kCode}, {"ValType", KeptKind::kCode},
    {"Type", KeptKind::kCode}, {"TypeRef", KeptKind::kCode}, {"Sex", KeptKind::kCode},
    {"GradeLevel", KeptKind::kCode}, {"Track", KeptKind::kCode}, {"Language", KeptKind::kCode},
    {"Severity", KeptKind::kCode}, {"Category", KeptKind::kCode},
    {"CategoryRef", KeptKind::kCode}, {"Method", KeptKind::kCode},
    {"Relationship", KeptKind::kCode}, {"Rotation", KeptKind::kCode}, {"Group", KeptKind::kCode},
    {"ReasonRef", KeptKind::kCode}, {"StatusRef", KeptKind::kCode}, {"AttCodeRef", KeptKind::kCode},
};
// clang-format on

KeptKind KeptKindOf(int fieldId) {
    static const std::array<KeptKind, kFieldIdCount> table = [] {
        std::array<KeptKind, kFieldIdCount> kinds{};
        kinds.fill(KeptKind::kStructure);
        for (int i = 0; i < kKVStandardFieldCount; ++i) {
            const KVStandardField& field = kKVStandardFields[i];
            if (field.FieldId < 0 || field.FieldId >= kFieldIdCount) continue;
            // The longest ending decides: "TimeSlot" is a number, not a time.
            std::size_t longest = 0;
            for (const KeptEnding& ending : kKeptEndings) {
                const std::size_t length = std::strlen(ending.ending);
                if (length > longest && EndsWith(field.Names[0], ending.ending)) {
                    kinds[field.FieldId] = ending.kind;
                    longest = length;
                }
            }
        }
        return kinds;
    }();
    if (fieldId < 0 || fieldId >= kFieldIdCount) return KeptKind::kStructure;
    return table[fieldId];
}

std::string Folded(const XString& value) {
    XString folded(value);
    folded.Trim();
    folded.ToUpper();
    return std::string(folded.CStr(), static_cast<std::size_t>(folded.Length()));
}

// The flags of the extracts, in any letter case.
bool ReadsAsFlag(const XString& value) {
    for (const char* word : {"Y", "N", "YES", "NO", "T", "F", "TRUE", "FALSE", "1", "0", "X", "-1"})
        if (value.CompareNoCase(word) == 0) return true;
    return false;
}

// A word of the vocabulary's fixed lists (severities of medical conditions, notes and conduct,
// categories of medical history and fees): the replay must read the level the school read.
bool ReadsAsVocabularyWord(const XString& value) {
    // A note's two severities.
    if (value.CompareNoCase("NORMAL") == 0 || value.CompareNoCase("ALERT") == 0) return true;
    using Readers = KVImportValueReaders;
    for (const auto read :
         {&Readers::SeverityFromString, &Readers::CndSeverityFromString,
          &Readers::MedHistTypeCategoryFromName, &Readers::FeeCategoryFromString}) {
        bool unknown = false;
        bool reported = false;
        read(value, reported, [&unknown](int, const LogMessage&) { unknown = true; });
        if (!unknown) return true;
    }
    return false;
}

// A code short enough to name nobody: up to four letters, digits and signs, no blank.
bool ReadsAsShortCode(const XString& value) {
    if (value.Length() > 4) return false;
    for (int i = 0; i < value.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(*value.At(i));
        if (c <= ' ' || c >= 0x80) return false;
    }
    return true;
}

// A text made only of these characters is the extracts' mark of "no date"; it names nobody.
constexpr char kNoDateCharacters[] = "1-/ ";

// The kinds of value a night keeps from the last saved night's cache, each by the column that
// makes it, as the lines of the tables left out name them. The staff, the records nothing caches
// and the calendars are no kind the replay could miss: no cache holds them.
struct KeptKindColumn {
    KeptValues kind;
    const char* column;
};
constexpr KeptKindColumn kKeptKindColumns[] = {
    {KeptValues::Students, "StdKey"},
    {KeptValues::Addresses, "StdAddress1"},
    {KeptValues::Lockers, "StdLockerNum"},
    {KeptValues::LicensePlates, "StdLicPlate"},
    {KeptValues::ParkingSpots, "StdParkSpot"},
    {KeptValues::GoesByNames, "StdGoesByName"},
    {KeptValues::ColumnNotes, "StdNote"},
    {KeptValues::LegalAlerts, "StdLegalAlert"},
    {KeptValues::MedicalAlerts, "StdMedAlert"},
    {KeptValues::Notes, "NoteStdRef"},
    {KeptValues::MedicalConditions, "MedConditStdRef"},
    {KeptValues::MedicalHistory, "MedHistStdRef"},
    {KeptValues::Conduct, "CndInKey"},
    {KeptValues::Contacts, "ConStdRef"},
    {KeptValues::Attendance, "AttStdRef"},
    {KeptValues::Schedules, "StdSecRef"},
    {KeptValues::Homerooms, "StdHRName"},
    {KeptValues::Grades, "GrdStdRef"},
};

}  // namespace

// ---- the diagnostic package ----

bool KVUniversalImport::GenerateDiagnosticFile(const XFileSpec& packageFile,
                                               const XString& schoolName,
                                               const XFileSpec& schoolFolder) {
    ReleaseSchool();
    state_->realImport = false;
    SchoolImportEntry entry;
    entry.Name = schoolName;
    entry.Folder = schoolFolder;
    // A last table without its '*' was cut short where the night's extracts ended theirs: the
    // setting as the night read it, or as it left it, which is the same where it failed.
    entry.TablesEndedLastNight =
        auguron::ReadSavedSetting(kvimport::OsPath(schoolFolder),
                                  AuguronCache::kTablesEndedSetting) == QLatin1String("1");
    // The tables the last saved night read, which a replay in a fresh folder does not know.
    entry.TablesLastNight = auguron::ReadExtractTables(
        kvimport::OsPath(schoolFolder), &entry.TablesRemembered, &entry.ShapesLastNight);
    // And the texts of the tables it would read again, which the package carries as extracts.
    if (entry.TablesRemembered)
        entry.TableTextsLastNight = auguron::ReadTableTexts(kvimport::OsPath(schoolFolder));
    // What the package's reading could not read is its own account's, from nothing.
    if (state_->account == nullptr) state_->ownAccount.Begin();

    // Checked before the file is opened for writing, which would empty it.
    if (packageFile.Exists() && packageFile.IsInUse()) {
        XString message("Could not write to ");
        message.Append(packageFile.Path());
        message.Append(" because the file is locked.");
        throw EKVImpException(message.CStr());
    }
    XFile package;
    package.Open(packageFile, kXFileWrite);
    state_->diagnosticOutput = &package;
    Package writer(*this);
    state_->package = &writer;

    const char* method = "KVUniversalImport::GenerateDiagnosticFile";
    const QString name = platform::NarrowToQt(schoolName.CStr(), schoolName.Length());
    bool complete = false;
    bool stopped = false;
    try {
        XString line("// ");
        line.Append(appinfo::kShortName);
        line.Append(" ");
        line.Append(appinfo::kVersion);
        line.Append(kLineEnd);
        Echo(line);
        line.Assign("Using OS: ");
        line.Append(XGetOSVersionName());
        writer.EchoComment(line);
        writer.EchoSchoolConfiguration();
        writer.EchoCardPrefs();

        emit writeProgressIncrement(QStringLiteral("Generate Diagnostic File"));
        XThrowIfStopped();
        emit writeProgressIncrement(QStringLiteral("Simulating Import for ") + name);
        XThrowIfStopped();
        ImportSchool(&entry);

        // The folder as the simulation's listing holds it: "*.kxe" extracts and updates.
        bool found = false;
        const ExtractListing& listing = ListingFor(&entry);
        for (const ExtractListing::Entry& extract :
             listing.OfKind(ExtractListing::Kind::FullExtract))
            found = found || extract.name.size() < 4 ||
                    QString::fromLatin1(extract.name.c_str()).endsWith(".kxe", Qt::CaseInsensitive);
        if (!listing.OfKind(ExtractListing::Kind::Update).empty()) found = true;
        if (!found) {
            Log(loglevel::kWarning, "No import files found!", method);
            throw EKVImpException("No import files found!");
        }
        // Held to the last saved night as the school's night is: the package carries the verdict
        // (CarryNotRead), since its replay has no last night to be held to.
        kvimport::HoldTablesAgainstLastNight(
            entry, Account(), listing.DataFolder(),
            [this, method](int level, const LogMessage& message) { Log(level, message, method); });

        Echo("\r\n//\r\n// Begin Update Files\r\n//\r\n\r\n");
        emit writeProgressIncrement(QStringLiteral("Simulating Update for ") + name);
        XThrowIfStopped();
        UpdateSchool(&entry);
        writer.CarryNotRead();
        writer.CarryKept(entry);
        complete = !writer.CarriedAny();
    } catch (const XStopped&) {
        // A stop ends the command, not only the package: the package is left unfinished.
        stopped = true;
    } catch (const XException& e) {
        writer.EchoComment(e.what());
    } catch (...) {
        writer.EchoComment("Unknown error generating diagnostic file.");
    }
    // The own entry ends here: nothing of the simulation may point at it afterwards.
    ReleaseSchool();
    state_->package = nullptr;
    state_->diagnosticOutput = nullptr;
    package.Close();
    if (stopped) XThrowIfStopped();
    return complete;
}

void KVUniversalImport::Echo(const XString& text, bool quoted) {
    if (state_->diagnosticOutput == nullptr) return;
    if (quoted) state_->diagnosticOutput->WriteText("\"");
    state_->diagnosticOutput->WriteString(text);
    if (quoted) state_->diagnosticOutput->WriteText("\"");
}

void KVUniversalImport::Package::EchoComment(const char* text) {
    if (import_.state_->diagnosticOutput == nullptr) return;
    XString line("// ");
    line.Append(text);
    line.Append(kLineEnd);
    import_.Echo(line);
}

void KVUniversalImport::Package::EchoComment(const XString& text) {
    EchoComment(text.CStr());
}

// A school configuration has no place in this system; the block stays for the readers of the
// package, which look for it.
void KVUniversalImport::Package::EchoSchoolConfiguration() {
    import_.Echo(
        "//\r\n// Begin School Configuration\r\n//\r\n//\r\n// End School Configuration\r\n//\r\n");
}

void KVUniversalImport::Package::EchoCardPrefs() {
    if (import_.state_->diagnosticOutput == nullptr) return;
    import_.Echo("//\r\n// Begin Card Prefs\r\n//\r\n");
    XString line("Filters: ");
    line.Append(platform::QtToNarrow(import_.state_->filters.toString()).constData());
    EchoComment(line);
    line.Assign("Filters Full names: ");
    line.Append(platform::QtToNarrow(import_.state_->filters.filterNames()).constData());
    EchoComment(line);
    import_.Echo("//\r\n// End Card Prefs\r\n//\r\n");
}

void KVUniversalImport::Package::EchoHeader() {
    if (import_.state_->diagnosticOutput == nullptr) return;
    XString line;
    for (KVImportField* field = import_.header_->First(); field != nullptr;
         field = import_.header_->Next(field)) {
        if (field->Position > 0) line.Append("\t");
        line.Append(PackageColumnName(field).CStr());
        // An aliased column is written as the alias: the replay expands it again, modifiers and
        // all, from the echoed alias directive.
        if (field->Aliased) continue;
        if (!field->ReadFromLine) line.Append("$");
        // Each value is written as the import read it: looked up in its table, with its
        // removals, strips and blank values applied. The modifiers that rewrite a value the line
        // gives (@, -, %, {, }, !) would rewrite it a second time, a pseudonym at that: they are
        // not written. The rest name values of the column and are written as its values are,
        // so that they still select the same lines; a column a modifier names is written under
        // the pseudonym the package gives that column.
        if (field->HasFallback) AppendQuoted(line, "=", DiagnosticModifier(field, field->Fallback));
        if (!WrittenWhole(*field)) {
            for (const KVImportField::ConcatPart& part : field->ConcatParts) {
                if (part.Text.Length() > 0)
                    AppendQuoted(line, "+", DiagnosticModifier(field, part.Text));
                if (part.SourceName.Length() > 0) {
                    line.Append("+");
                    line.Append(
                        PackageReferenceName(part.SourceName, ResolvedReference(part.SourceName))
                            .CStr());
                }
            }
        }
        // No width: the data lines of the package are TAB-joined whatever the extract's layout,
        // and a width would have the replay cut them by position into other values.
        const auto appendValues = [&](const char* modifier, const XOrderedStringVector& values) {
            for (int i = 0; i < values.Count(); ++i)
                AppendQuoted(
                    line, modifier,
                    DiagnosticModifier(field, *static_cast<const XString*>(values.GetAt(i))));
        };
        for (const XString& name : field->DependsOnNames)
            AppendQuoted(line, "~", PackageReferenceName(name, ResolvedReference(name)));
        appendValues("^", field->ExcludeValues);
        appendValues("?", field->IncludeValues);
    }
    line.Append(kLineEnd);
    import_.Echo(line);
}

XString KVUniversalImport::Package::PackageColumnName(const KVImportField* field) const {
    const XString& name = field->HeaderText;
    // An alias is the school's word: under the pseudonym its directive was written with, the
    // modifiers after it as they are.
    if (field->Aliased || field->NamedByAlias) return XPseudonyms::Run().Name(name);
    // A column the vocabulary does not know is ignored by the replay whatever it is called; a
    // leading lower-case "z" (a column the import may skip) stays. One name, one pseudonym, so
    // that a modifier of another column still names it.
    if (field->FieldId() == import_.IgnoreDef()->FieldId) {
        XString written = XPseudonyms::Run().Name(name);
        if (name.Length() > 0 && *name.At(0) == 'z') *written.At(0) = 'z';
        return written;
    }
    // A custom column: its record kind's prefix, then the name its directive was written with.
    const KVImportFieldDef* def = field->Def;
    if (def != nullptr && def->IsCustom() && def->PrefixLength > 0 &&
        name.Length() > def->PrefixLength) {
        XString written(name.Left(def->PrefixLength));
        written.Append(XPseudonyms::Run().Name(name.Mid(def->PrefixLength)).CStr());
        return written;
    }
    return name;
}

XString KVUniversalImport::Package::PackageReferenceName(const XString& name,
                                                         const KVImportField* resolved) const {
    if (resolved != nullptr) return PackageColumnName(resolved);
    const KVImportFieldDef* def = import_.state_->vocabulary.FindByName(name.CStr());
    if (def != nullptr && !def->IsCustom()) return name;
    return XPseudonyms::Run().Name(name);
}

const KVImportField* KVUniversalImport::Package::ResolvedReference(const XString& name) const {
    for (const KVImportField* column = import_.header_->First(); column != nullptr;
         column = import_.header_->Next(column))
        if (column->HeaderText.Equals(name.CStr())) return column;
    return nullptr;
}

bool KVUniversalImport::Package::WrittenWhole(const KVImportField& field) const {
    if (field.ConcatParts.empty()) return false;
    if (IsLinkCustom(field)) return true;
    const Anonymise rule = RuleOf(field.FieldId());
    return rule == Anonymise::kKey || rule == Anonymise::kName;
}

void KVUniversalImport::Package::EchoDataLine() {
    if (import_.state_->diagnosticOutput == nullptr) return;
    XString line;
    bool first = true;
    for (KVImportField* field = import_.header_->First(); field != nullptr;
         field = import_.header_->Next(field)) {
        if (!field->ReadFromLine) continue;
        const XString value = DiagnosticValue(field);
        // The first value is always quoted, so that no value read as "#", "!", "//" or "*"
        // turns into a directive, a comment or a terminator when the package is read.
        if (first) {
            line.Append("\"");
            line.Append(value.CStr());
            line.Append("\"");
            first = false;
        } else {
            line.Append("\t");
            line.Append(value.CStr());
        }
    }
    line.Append(kLineEnd);
    import_.Echo(line);
}

XString KVUniversalImport::Package::DiagnosticValue(KVImportField* field) {
    // Without the concatenation parts, which the echoed header adds again: written here they
    // would be added twice on replay, and would carry the parts' values past the rules of
    // their own columns. A column written whole is the exception: what identifies a record is
    // the whole value.
    return AnonymisedValue(
        field, WrittenWhole(*field) ? import_.GetFieldValue(field) : import_.BasicValue(field));
}

XString KVUniversalImport::Package::AnonymisedValue(KVImportField* field, XString value) {
    if (value.Length() == 0) return value;
    // A column whose values a modifier names keeps one replacement per value, so that the
    // modifier, written as the values are, still selects the same values in the replay.
    const bool named = HasValueModifiers(*field);
    const auto scrambled = [named](XString& text) {
        if (named)
            text = XPseudonyms::Run().Name(text);
        else
            XTextScramble(text);
    };

    const int fieldId = field->FieldId();
    if (fieldId == import_.IgnoreDef()->FieldId) {
        // Nothing says what an ignored column holds, so it is scrambled whatever its name: a
        // name beginning with a lower-case "z" says the import may skip the column, not that
        // its values name nobody.
        scrambled(value);
        return value;
    }
    // A custom value that names a student, a staff member, a section, an incident or an outcome
    // is that record's key, and goes out under its pseudonym like the key itself.
    if (IsLinkCustom(*field)) return XPseudonyms::Run().Key(value);
    // A custom field of a format that holds codes is kept whatever its id's rule.
    if (!MayAnonymise(*field)) return value;
    if (IsCodeTableKey(fieldId)) {
        diagnosticCodes_.insert(Folded(value));
        // A lookup table's name is the school's word; the header names it by the same pseudonym.
        if (fieldId == kLutKey) return XPseudonyms::Run().Name(value);
        return value;
    }
    switch (RuleOf(fieldId)) {
        case Anonymise::kKeep:
            CheckKeptValue(field, value);
            break;
        case Anonymise::kKey:
            value = XPseudonyms::Run().Key(value);
            break;
        case Anonymise::kName:
            value = XPseudonyms::Run().Name(value);
            break;
        case Anonymise::kText:
            scrambled(value);
            break;
        case Anonymise::kBirthdate:
            ScrambleBirthdate(value);
            break;
        case Anonymise::kCommunication: {
            XString probe(value);
            if (!named && IsPhoneNumber(probe))
                XTextScrambleDigits(value);
            else
                scrambled(value);
            break;
        }
        case Anonymise::kCustomGrade:
            if (value.StartsWithNoCase("gs_") != 0) scrambled(value);
            break;
    }
    return value;
}

void KVUniversalImport::Package::ScrambleBirthdate(XString& value) {
    if (value.ConsistsOf(kNoDateCharacters)) return;
    XDate date;
    if (!import_.ReadDate(date, value)) {
        // Unreadable is not harmless: it is still the person's date in a form of its own, or
        // some other text of the person's that was put in its column.
        XTextScramble(value);
        return;
    }
    const XDate read = date;
    XTextScrambleDate(value, date, import_.settings_.DateFormat.CStr());
    // A draw of no months and no days would ship the true date.
    if (date == read) {
        date.Subtract(0, 0, 1);
        value = date.Format(import_.settings_.DateFormat.CStr());
    }
}

void KVUniversalImport::Package::CheckKeptValue(KVImportField* field, XString& value) {
    bool readable = false;
    switch (KeptKindOf(field->FieldId())) {
        case KeptKind::kStructure:
            // Keys and references of the school's structure and code tables stay as written: the
            // replay builds its calendars and schedules from them.
            return;
        case KeptKind::kDate: {
            XDate date;
            XDateTime dateTime;
            XTime time;
            readable = value.ConsistsOf(kNoDateCharacters) || import_.ReadDate(date, value) ||
                       import_.ReadDateTime(dateTime, value) || import_.ReadTime(time, value);
            break;
        }
        case KeptKind::kTime: {
            XTime time;
            XDateTime dateTime;
            readable = import_.ReadTime(time, value) || import_.ReadDateTime(dateTime, value);
            break;
        }
        case KeptKind::kNumber: {
            XCurrency amount;
            readable = value.ConsistsOf("0123456789.,-+ ") || import_.ReadCurrency(amount, value);
            break;
        }
        case KeptKind::kFlag:
            // Some flags are weights: a half-day absence is "0.5".
            readable = ReadsAsFlag(value) || value.ConsistsOf("0123456789.-+");
            break;
        case KeptKind::kCode:
            readable = ReadsAsShortCode(value) || ReadsAsVocabularyWord(value) ||
                       diagnosticCodes_.count(Folded(value)) > 0;
            break;
    }
    // Unreadable, it is some text of the school's in the wrong column; the same text gets the
    // same replacement, so that the replay still tells its records apart alike.
    if (!readable) value = XPseudonyms::Run().Name(value);
}

void KVUniversalImport::Package::NoteNotRead(const QString& path, const LogMessage& why) {
    import_.Log(loglevel::kError, why, "KVUniversalImport::GenerateDiagnosticFile");
    import_.Account().NotRead(path, why);
}

bool KVUniversalImport::Package::CarryNotRead() {
    if (import_.state_->diagnosticOutput == nullptr) return false;
    bool any = false;
    QStringList spellings;
    for (const NightAccount::Input& input : import_.Account().Inputs()) {
        if (input.outcome != NightAccount::Outcome::NotRead || !carried_.insert(input.path).second)
            continue;
        if (!any) {
            spellings = logtext::DataFolderSpellings();
            if (const SchoolImportEntry* entry = import_.state_->currentEntry)
                spellings += logtext::SpellingsOf(kvimport::OsPath(entry->Folder));
            any = true;
        }
        QString why = QString::fromUtf8(LogManager::scrubbedText(input.why, spellings));
        why.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        EchoComment(XString(platform::QtToNarrow(why).constData()));
        import_.Echo(kNotRead);
        import_.Log(loglevel::kWarning,
                    LogMessage("The support package could not carry %1 whole; its replay fails "
                               "there: %2",
                               logtext::File(input.path), input.why),
                    "KVUniversalImport::GenerateDiagnosticFile");
    }
    return any;
}

void KVUniversalImport::Package::CarryKept(const SchoolImportEntry& entry) {
    if (import_.state_->diagnosticOutput == nullptr) return;
    const std::vector<KeptValues>& leftOut = entry.KeptLeftOut;
    for (const KeptKindColumn& kept : kKeptKindColumns) {
        if (std::find(leftOut.begin(), leftOut.end(), kept.kind) == leftOut.end()) continue;
        XString comment("The night kept the values of ");
        comment.Append(kept.column);
        comment.Append(" as the last saved night cached them: the package cannot carry them.");
        EchoComment(comment);
        XString line(kKept);
        line.Append(" ");
        line.Append(kept.column);
        line.Append(kLineEnd);
        import_.Echo(line);
        import_.Log(loglevel::kWarning,
                    LogMessage("The support package could not carry the values of %1 that the "
                               "night kept as the last saved night cached them; its replay is "
                               "built without them.",
                               logtext::Program(kept.column)),
                    "KVUniversalImport::GenerateDiagnosticFile");
    }
}

XString KVUniversalImport::Package::DiagnosticModifier(KVImportField* field, const XString& text) {
    // The column's values are given the same replacement (DiagnosticValue).
    return AnonymisedValue(field, text);
}
