#pragma once
// What the event store methods (attendance, conduct, grades, fees) share: the state they keep
// between lines and the value readers and column tables of their columns. Only the import's own
// sources include it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/xdate.h"
#include "core/xdatetime.h"
#include "core/xstrutil.h"
#include "core/xtime.h"
#include "import/kvimportattmarks.h"
#include "import/kvimportfield.h"
#include "import/kvuniversalimport.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace kvimport::events {

inline constexpr const char* kOneColumnNoteKey = "EGLETQBEDJ_MEZMZATC_DMLA_UNL";

// The first character of a flag value: the terminator of an empty text counts as "yes".
inline bool FirstCharIn(const XString& text, const char* set) {
    const char c = *text.CStr();
    for (const char* p = set;; ++p) {
        if (*p == c) return true;
        if (*p == '\0') return false;
    }
}
inline bool IsYes(const XString& text) {
    return FirstCharIn(text, "Y1TAyta");
}

// A decimal text (an optional '+', digits with at most one '.', at least one digit) as an
// integer scaled by 10^decimals: digits are shifted, further decimals cut, never a float
// product. False for any other text and for a value above limit.
inline bool ReadScaled(const XString& text, int decimals, std::int64_t limit, std::int64_t& value) {
    const char* p = text.CStr();
    if (*p == '+') ++p;
    std::int64_t result = 0;
    bool point = false;
    bool digits = false;
    int fraction = 0;
    for (; *p != '\0'; ++p) {
        if (*p == '.') {
            if (point) return false;
            point = true;
            continue;
        }
        if (*p < '0' || *p > '9') return false;
        digits = true;
        if (point) {
            if (fraction == decimals) continue;
            ++fraction;
        }
        result = result * 10 + (*p - '0');
        if (result > limit * 1000) result = limit * 1000 + 1;  // stays above the limit
    }
    if (!digits) return false;
    for (; fraction < decimals; ++fraction) result *= 10;
    if (result > limit) return false;
    value = result;
    return true;
}

// An absence value in hundredths; 0 for any text that is not a number that fits the field.
inline std::int32_t AbsenceValue(const XString& text) {
    std::int64_t value = 0;
    if (!ReadScaled(text, 2, 0x7FFFFFFF, value)) return 0;
    return static_cast<std::int32_t>(value);
}

// Digits that fit an int, after an optional '+' ("+2" is 2); false for anything else (a longer
// digit string is no number).
inline bool ReadDigits(const XString& text, std::uint32_t& value) {
    const char* digits = text.CStr();
    if (*digits == '+') ++digits;
    if (*digits == '\0') return false;
    for (const char* p = digits; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    std::uint64_t result = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        result = result * 10 + static_cast<std::uint64_t>(*p - '0');
        if (result > 0x7FFFFFFFu) return false;
    }
    value = static_cast<std::uint32_t>(result);
    return true;
}

inline std::uint32_t TardyValue(const XString& text) {
    std::uint32_t value = 0;
    return ReadDigits(text, value) ? value : 0;
}

// A table a line writes that the header did not open: an outcome's target becomes a perpetrator
// of its incident, and a fee names the staff member who entered it, whatever the header's other
// columns; the table joins the open ones until the next header.
template <class Table>
Table* Writable(Table* table) {
    if (table->GetOpenMode() != kXDBOpenWrite) table->OpenWrite();
    return table;
}

// One column of a record kind that the event store methods store through a table: the column's
// field id and how its value reaches the record. The importer is passed for the readers that depend
// on its settings; rows are written inside the member that owns the table, so they reach its
// private readers.
template <class Record>
struct ColumnStore {
    int id;
    void (*store)(KVUniversalImport& import, Record& record, const XString& value);
};

// Stores the value through the row of columns for the id; false when no row names it.
template <class Record, std::size_t N>
inline bool StoreColumn(const ColumnStore<Record> (&columns)[N], KVUniversalImport& import, int id,
                        Record& record, const XString& value) {
    for (const ColumnStore<Record>& column : columns) {
        if (column.id != id) continue;
        column.store(import, record, value);
        return true;
    }
    return false;
}

// The date, time and date-time columns of one moment of an event record, with its setters.
template <class Record>
struct Moment {
    int dateId, timeId, dateTimeId;
    void (Record::*setDate)(const XDate&);
    void (Record::*setTime)(const XTime&);
};

// Stores the column `id` when it is the date, time or date-time of one of the record's moments;
// false when it is none of them.
template <class Record, std::size_t N>
inline bool StoreMoment(KVUniversalImport& import, const Moment<Record> (&moments)[N], int id,
                        Record* record, const XString& value) {
    for (const Moment<Record>& moment : moments) {
        if (id == moment.dateId) {
            XDate date;
            import.ReadDate(date, value);
            (record->*moment.setDate)(date);
            return true;
        }
        if (id == moment.timeId) {
            XTime time;
            import.ReadTime(time, value);
            (record->*moment.setTime)(time);
            return true;
        }
        if (id == moment.dateTimeId) {
            XDateTime dateTime;
            import.ReadDateTime(dateTime, value);
            (record->*moment.setDate)(dateTime.date);
            (record->*moment.setTime)(dateTime.time);
            return true;
        }
    }
    return false;
}
}  // namespace kvimport::events

// What the attendance value columns of the current line say; absence in hundredths.
struct KVUniversalImport::AttendanceValues {
    bool Excused = false;
    bool ExcusedGiven = false;
    std::int32_t Absence = 0;
    std::uint32_t Tardy = 0;
    bool AbsenceGiven = false;
    bool TardyGiven = false;
};

struct KVUniversalImport::AttendanceColumns {
    KVImportField* excused = nullptr;
    // Leaving the excused flag, clearing it, setting it.
    KVImportField* absences[3] = {};
    KVImportField* tardies[3] = {};
    KVImportField* reason = nullptr;
    KVImportField* discipline = nullptr;
    KVImportField* truant = nullptr;

    // The columns of an attendance-code header (codeHeader) or of an attendance header.
    static AttendanceColumns Of(const KVImportFieldList& header, bool codeHeader);
};

struct KVUniversalImport::EventsState {
    // What the state was built for; any change starts it afresh.
    KVLDBSchoolDatabase* database = nullptr;
    bool updatePass = false;
    std::vector<const KVImportField*> columns;
    std::vector<const KVImportFieldDef*> defs;

    // ---- the current header ----
    // Attendance: the slot kind and its columns.
    // The same kinds, in the same order, as the header's AttSlotMode.
    enum class Slot { None, Period, TimeSlot, Section, TimeFrame };
    Slot slot = Slot::None;
    KVImportField* keyColumn = nullptr;
    KVImportField* dateColumn = nullptr;
    KVImportField* slotColumn = nullptr;
    KVImportField* endColumn = nullptr;
    KVImportField* codeColumn = nullptr;
    KVUniversalImport::AttendanceColumns valueColumns;
    // Room for the values of columns that are worked out (see FieldValueRef), kept from line
    // to line since even an empty text takes an allocation; and an empty value.
    enum { kKeyValue, kDateValue, kSlotValue, kCodeValue, kReasonValue, kValueCount };
    XString scratch[kValueCount];
    const XString empty;
    // The last date text read and what it gave (the lines of a day follow one another).
    XString dateText;
    XString dateFormat;
    XDate date;
    bool dateKnown = false;
    // Once-per-header messages.
    bool beforeStartReported = false;
    bool afterEndReported = false;
    bool currencyReported = false;
    bool numericScoreKeyReported = false;

    // Look-ups of this header's lines, served from memory after their first line.
    struct Student {
        std::uint32_t number;
        std::uint32_t calendar;
        // No line has given him a calendar yet: his marks are placed again when one does.
        bool calendarPending;
    };
    std::unordered_map<std::string, Student> students;
    // Periods by the calendar of the line's student, then by key; the last calendar's at hand,
    // since the lines of a student follow one another.
    std::unordered_map<std::uint32_t, std::unordered_map<std::string, std::uint32_t>> periods;
    std::uint32_t lastPeriodCalendar = kXDBNone;
    std::unordered_map<std::string, std::uint32_t>* lastPeriods = nullptr;
    std::unordered_map<std::string, std::uint32_t> sections;
    // Time frames alike.
    std::unordered_map<std::uint32_t, std::unordered_map<std::string, std::uint32_t>> timeFrames;
    std::uint32_t lastFrameCalendar = kXDBNone;
    std::unordered_map<std::string, std::uint32_t>* lastFrames = nullptr;
    std::unordered_map<std::string, std::uint32_t> codes;
    std::unordered_set<std::string> reasons;
    // Ordinals of periods (high word 0) and time frames (1) by record number.
    std::unordered_map<std::uint64_t, std::uint32_t> ordinals;
    // Calendar dates found or created and marked seen, by (calendar, day).
    std::unordered_set<std::uint64_t> calendarDates;
    struct Calendar {
        XString adminKey;
        XDate importedStart;
        XDate importedEnd;
        bool dateTimeAtt = false;
        bool timeFrameAtt = false;
        std::uint32_t importedTimeSlotCount = kXDBNone;
    };
    std::unordered_map<std::uint32_t, Calendar> calendars;
    std::uint32_t disciplineReason = kXDBNone;
    std::uint32_t truantReason = kXDBNone;

    // ---- the school ----
    // Marks of the four attendance tables held in memory by key.
    KVAttMarkMap marks[4];
    // Marks appended to each table since its indexes were last completed, as runs of
    // consecutive record numbers [first, end): appended marks come in numbers one after another.
    struct Run {
        std::uint32_t first;
        std::uint32_t end;
    };
    std::vector<Run> pending[4];
    KVDBStudentAttTable* pendingTables[4] = {};
    bool dateTimeAttendance = false;
    bool timeFrameAttendance = false;
    // Period and time-frame marks read while no line had given their student a calendar, by
    // student: the table (0 or 3, as in marks) and the record of each. His line's calendar
    // places them (PlaceMarksInCalendar).
    std::unordered_map<std::uint32_t, std::vector<std::pair<int, std::uint32_t>>> uncalendared;

    void ResetHeader() {
        slot = Slot::None;
        keyColumn = dateColumn = slotColumn = endColumn = codeColumn = nullptr;
        valueColumns = KVUniversalImport::AttendanceColumns();
        dateKnown = false;
        beforeStartReported = afterEndReported = currencyReported = false;
        numericScoreKeyReported = false;
        students.clear();
        periods.clear();
        lastPeriodCalendar = kXDBNone;
        lastPeriods = nullptr;
        sections.clear();
        timeFrames.clear();
        lastFrameCalendar = kXDBNone;
        lastFrames = nullptr;
        codes.clear();
        reasons.clear();
        ordinals.clear();
        calendarDates.clear();
        calendars.clear();
        disciplineReason = truantReason = kXDBNone;
    }
};
