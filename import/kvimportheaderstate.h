#pragma once
// What the current header found out for the store methods: its key column and kind, the role
// columns its kind's rules picked, and the messages already written under it. Only the import's
// own sources and the tests that look at a header's columns include it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "import/kvimportheaderrules.h"
#include "import/kvuniversalimport.h"

class KVImportField;

enum class KVUniversalImport::AttSlotMode { None, Period, TimeSlot, Section, TimeFrame };

// endId is the column of the slot's end. After a start column the header requires it (with
// missingEnd as its message); after a single period, time slot or time frame column the header
// asks for nothing, but a line still reads the end column where the header has one, so that a
// header of AttPerRef and AttEndPerRef covers the periods between them.
struct KVUniversalImport::AttSlotColumn {
    int id;
    AttSlotMode mode;
    int endId;               // 0: no end column for this kind
    const char* missingEnd;  // set only where the end column is required
};

// OncePerHeader(bit) is true the first time. The bits from 8 on belong to the store methods of
// one kind.
enum KVUniversalImport::HeaderOnce : int {
    kOnceConductSeverity = 0,
    kOnceMedicalSeverity,
    kOnceMedHistCategory,
    kOnceFeeCategory,
    kOnceNonMatchingCustomField,
    // The person lines.
    kOnceLicensePlate = 8,
    kOnceNoteSeverity,
    kOnceActiveWord,
    kOnceYesNoWord,
    kOnceCount = 64
};

// Emptied by every header line. Column pointers are null when the header has no such column.
struct KVUniversalImport::HeaderState {
    KVImportField* KeyField = nullptr;
    // The key table's row of the key column.
    const KVRecordKind* Kind = nullptr;
    // The first SchlKey column.
    KVImportField* SchoolKeyField = nullptr;
    // A key column exists and every column its kind requires is there: lines are stored.
    bool KeyPresent = false;
    // The level 3 line that refused the header (no key column, or a column its kind requires
    // missing); empty while none did.
    LogMessage Refused;
    KVStoreMethod StoreMethod = KVStoreMethod::None;
    // Some column has '?' or '^' values.
    bool FilterListsPresent = false;
    // One bit per custom-column owner kind whose columns are bound to their definitions.
    std::uint32_t CustomFieldsBound = 0;
    // The first data line after the header is compared with the header's format.
    bool FormatCheckPending = false;
    // The first field past the header's columns was reported.
    bool ExtraDataReported = false;
    // Some column is a copy of another (KVImportField::FirstCopy).
    bool HasCopies = false;
    // Of a table's text read again, the columns passed over because tonight's tables bring
    // them: still the table's, as the last saved night read it.
    QStringList LeftToTonight;
    // Blank values of the header line, named once with their count.
    int BlankHeaderValues = 0;
    // Where the header stands (the position prefix of its line), the dates read under it, and
    // the lines whose date was refused, with the last of them and the date format then in force.
    LogMessage Position;
    int DatesRead = 0;
    int DateLinesRefused = 0;
    const XTextFile* LastDateFileRefused = nullptr;
    int LastDateLineRefused = -1;
    XString RefusedDateFormat;
    bool Once[kOnceCount] = {};
    // The person records the lines of this table wrote, by owner and key: the line that last
    // wrote each (NameRepeatedRecord).
    std::unordered_map<std::string, int> LineOfRecord;
    // Student keys of the header's references that no student line has, noted or named once.
    std::unordered_set<std::string> StudentKeysNoted;
    // Of the tables that named a student tonight, this one's number (0 until it names one), and
    // whether it gives the students' names (KVUniversalImport::StudentTable).
    int StudentTable = 0;
    bool StudentNames = false;

    // The header's one communication kind column and its one locker column, when it has only
    // one of each: a value column before it belongs to it all the same.
    KVImportField* SoleComKindField = nullptr;
    // Its one value-type column, where the header has one kind column: the type of its values,
    // wherever it stands.
    KVImportField* SoleComValTypeField = nullptr;
    KVImportField* SoleLockerField = nullptr;
    // Contacts: the column that tells contacts of one person apart.
    KVImportField* ContactNameField = nullptr;
    // Sections.
    KVImportField* SecEndTermField = nullptr;
    KVImportField* SecEndDayField = nullptr;
    KVImportField* SecEndPerField = nullptr;
    // Calendars.
    KVImportField* CalDateField = nullptr;
    // Attendance lines: the slot column chosen and its end column, the mode, AttDuration.
    KVImportField* AttSlotField = nullptr;
    KVImportField* AttEndField = nullptr;
    AttSlotMode AttMode = AttSlotMode::None;
    KVImportField* AttDurationField = nullptr;
    // Medical records.
    KVImportField* MedConditTypeField = nullptr;
    bool SeveralMedConditTypes = false;
    KVImportField* MedHistKeyField = nullptr;
    // Conduct and notes of outcomes: the incident column.
    KVImportField* IncidentField = nullptr;
    // Bell schedules and tumbles.
    KVImportField* BellTimeKeyField = nullptr;
    KVImportField* TumPeriodKeyField = nullptr;
};

inline const KVUniversalImport::HeaderState& KVUniversalImport::CurrentHeader() const {
    return *headerState_;
}
