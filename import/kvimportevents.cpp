// Attendance codes, reasons and marks; conduct types, incidents and outcomes; grades and grade
// scores; fees.
#include <algorithm>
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
#include "import/kvimportfield.h"
#include "import/kvuniversalimport.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// A day's schedule orders its slots in one byte, 255 meaning unordered.
constexpr std::uint32_t kMaxTimeSlot = 254;
constexpr const char* kOneColumnNoteKey = "EGLETQBEDJ_MEZMZATC_DMLA_UNL";
constexpr const char* kAttendanceOrigin = "KVUniversalImport::StoreAttendanceFields";

// The first character of a flag value: the terminator of an empty text counts as "yes".
bool FirstCharIn(const XString& text, const char* set) {
    const char c = *text.CStr();
    for (const char* p = set;; ++p) {
        if (*p == c) return true;
        if (*p == '\0') return false;
    }
}
bool IsYes(const XString& text) {
    return FirstCharIn(text, "Y1TAyta");
}

// A decimal text (digits with at most one '.', at least one digit) as an integer scaled by
// 10^decimals: digits are shifted, further decimals cut, never a float product. False for any
// other text and for a value above limit.
bool ReadScaled(const XString& text, int decimals, std::int64_t limit, std::int64_t& value) {
    const char* p = text.CStr();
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
std::int32_t AbsenceValue(const XString& text) {
    std::int64_t value = 0;
    if (!ReadScaled(text, 2, 0x7FFFFFFF, value)) return 0;
    return static_cast<std::int32_t>(value);
}

// Digits that fit an int; false for anything else (a longer digit string is no number).
bool ReadDigits(const XString& text, std::uint32_t& value) {
    if (text.Length() == 0 || !text.IsAllDigits()) return false;
    std::uint64_t result = 0;
    for (const char* p = text.CStr(); *p != '\0'; ++p) {
        result = result * 10 + static_cast<std::uint64_t>(*p - '0');
        if (result > 0x7FFFFFFFu) return false;
    }
    value = static_cast<std::uint32_t>(result);
    return true;
}

std::uint32_t TardyValue(const XString& text) {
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

XString Concat(std::initializer_list<const char*> parts) {
    XString text;
    for (const char* part : parts) text.Append(part);
    return text;
}

// One column of a record kind that this file stores through a table: the column's field id and
// how its value reaches the record. The importer is passed for the readers that depend on its
// settings; rows are written inside the member that owns the table, so they reach its private
// readers.
template <class Record>
struct ColumnStore {
    int id;
    void (*store)(KVUniversalImport& import, Record& record, const XString& value);
};

// Stores the value through the row of columns for the id; false when no row names it.
template <class Record, std::size_t N>
bool StoreColumn(const ColumnStore<Record> (&columns)[N], KVUniversalImport& import, int id,
                 Record& record, const XString& value) {
    for (const ColumnStore<Record>& column : columns) {
        if (column.id != id) continue;
        column.store(import, record, value);
        return true;
    }
    return false;
}

// Puts the marks in the order of an attendance index. An extract lists its marks student by
// student, so when they come so, each student's stretch is sorted by itself, within the cache,
// instead of the whole list at once. No two marks share a key, so both give the same order.
void SortMarks(std::vector<std::uint32_t>& numbers, const KVAttMarkMap& map, bool unitFirst) {
    const auto less = [&map, unitFirst](std::uint32_t a, std::uint32_t b) {
        return map.KeyOf(a, unitFirst) < map.KeyOf(b, unitFirst);
    };
    const auto student = [&map](std::uint32_t number) { return map.KeyOf(number, false).a; };
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        if (student(numbers[i]) < student(numbers[i - 1])) {
            std::sort(numbers.begin(), numbers.end(), less);
            return;
        }
    }
    for (auto first = numbers.begin(); first != numbers.end();) {
        const std::uint32_t owner = student(*first);
        auto end = first + 1;
        while (end != numbers.end() && student(*end) == owner) ++end;
        if (!std::is_sorted(first, end, less)) std::sort(first, end, less);
        first = end;
    }
}

}  // namespace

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

KVUniversalImport::AttendanceColumns KVUniversalImport::AttendanceColumns::Of(
    const KVImportFieldList& header, bool codeHeader) {
    struct Ids {
        int excused, absent, unexcusedAbsent, excusedAbsent, tardy, unexcusedTardy, excusedTardy,
            reason, discipline, truant;
    };
    static constexpr Ids kCode{kAttCodeExcused,  kAttCodeAbs,       kAttCodeUnexcAbs,
                               kAttCodeExcAbs,   kAttCodeTardy,     kAttCodeUnexcTardy,
                               kAttCodeExcTardy, kAttCodeReasonRef, kAttCodeDiscipline,
                               kAttCodeTruant};
    static constexpr Ids kMark{kAttExcused,    kAttAbs,        kAttUnExcAbs, kAttExcAbs,
                               kAttTardy,      kAttUnExcTardy, kAttExcTardy, kAttAttReasonRef,
                               kAttDiscipline, kAttTruant};
    const Ids& ids = codeHeader ? kCode : kMark;
    AttendanceColumns columns;
    columns.excused = header.Find(ids.excused);
    columns.absences[0] = header.Find(ids.absent);
    columns.absences[1] = header.Find(ids.unexcusedAbsent);
    columns.absences[2] = header.Find(ids.excusedAbsent);
    columns.tardies[0] = header.Find(ids.tardy);
    columns.tardies[1] = header.Find(ids.unexcusedTardy);
    columns.tardies[2] = header.Find(ids.excusedTardy);
    columns.reason = header.Find(ids.reason);
    columns.discipline = header.Find(ids.discipline);
    columns.truant = header.Find(ids.truant);
    return columns;
}

// ---- state ----

struct KVUniversalImport::EventsState {
    // What the state was built for; any change starts it afresh.
    KVLDBSchoolDatabase* database = nullptr;
    bool updatePass = false;
    std::vector<const KVImportField*> columns;
    std::vector<const KVImportFieldDef*> defs;

    // ---- the current header ----
    // Attendance: the slot kind and its columns.
    enum class Slot { None, Period, TimeSlot, Section, TimeFrame };
    Slot slot = Slot::None;
    KVImportField* keyColumn = nullptr;
    KVImportField* dateColumn = nullptr;
    KVImportField* slotColumn = nullptr;
    KVImportField* endColumn = nullptr;
    KVImportField* codeColumn = nullptr;
    bool hasValueColumns = false;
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
    bool feeCategoryReported = false;
    bool severityReported = false;

    // Look-ups of this header's lines, served from memory after their first line.
    struct Student {
        std::uint32_t number;
        std::uint32_t calendar;
    };
    std::unordered_map<std::string, Student> students;
    std::unordered_map<std::string, std::uint32_t> periods;
    std::unordered_map<std::string, std::uint32_t> sections;
    std::unordered_map<std::string, std::uint32_t> timeFrames;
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
        std::uint32_t importedTimeSlotCount = kNone;
    };
    std::unordered_map<std::uint32_t, Calendar> calendars;
    std::uint32_t disciplineReason = kNone;
    std::uint32_t truantReason = kNone;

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

    void ResetHeader() {
        slot = Slot::None;
        keyColumn = dateColumn = slotColumn = endColumn = codeColumn = nullptr;
        hasValueColumns = false;
        valueColumns = KVUniversalImport::AttendanceColumns();
        dateKnown = false;
        beforeStartReported = afterEndReported = currencyReported = false;
        numericScoreKeyReported = feeCategoryReported = severityReported = false;
        students.clear();
        periods.clear();
        sections.clear();
        timeFrames.clear();
        codes.clear();
        reasons.clear();
        ordinals.clear();
        calendarDates.clear();
        calendars.clear();
        disciplineReason = truantReason = kNone;
    }
};

void KVUniversalImport::EventsStateDeleter::operator()(EventsState* state) const {
    delete state;
}

void KVUniversalImport::ResetEventsHeaderState() {
    FlushAttendanceMarks();
    if (events_ != nullptr) {
        events_->columns.clear();
        events_->defs.clear();
        events_->ResetHeader();
    }
}

KVUniversalImport::EventsState& KVUniversalImport::Events() {
    if (events_ == nullptr) events_.reset(new EventsState());
    EventsState& state = *events_;
    if (state.database != schoolDatabase_.get()) {
        for (KVAttMarkMap& map : state.marks) map.Clear();
        for (std::vector<EventsState::Run>& list : state.pending) list.clear();
        state.dateTimeAttendance = state.timeFrameAttendance = false;
    }
    // Seen marks differ between the passes, so what was marked in one is looked up again.
    if (state.database != schoolDatabase_.get() || state.updatePass != updatePass_) {
        state.database = schoolDatabase_.get();
        state.updatePass = updatePass_;
        state.columns.clear();
    }
    // A header is recognised by its columns and their definitions; the header line also resets
    // the state, so columns that a later header happens to reuse cannot carry anything over.
    const KVImportFieldList& header = Header();
    bool same = static_cast<int>(state.columns.size()) == header.Count();
    for (int i = 0; same && i < header.Count(); ++i)
        same = state.columns[static_cast<std::size_t>(i)] == header.At(i) &&
               state.defs[static_cast<std::size_t>(i)] == header.At(i)->Def;
    if (!same) {
        state.columns.clear();
        state.defs.clear();
        for (int i = 0; i < header.Count(); ++i) {
            state.columns.push_back(header.At(i));
            state.defs.push_back(header.At(i)->Def);
        }
        state.ResetHeader();
    }
    return state;
}

// ---- attendance codes and reasons ----

void KVUniversalImport::TranslateAttendanceCode(AttendanceValues& values, bool codeHeader,
                                                const AttendanceColumns* known) {
    AttendanceColumns found;
    if (known == nullptr) {
        found = AttendanceColumns::Of(Header(), codeHeader);
        known = &found;
    }
    const AttendanceColumns& columns = *known;
    values = AttendanceValues();

    if (KVImportField* column = columns.excused) values.Excused = IsYes(GetFieldValue(column));

    // -1 leaves the excused flag, 0 clears it, 1 sets it.
    static constexpr int kExcused[3] = {-1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        KVImportField* column = columns.absences[i];
        if (column == nullptr) continue;
        values.AbsenceGiven = true;
        const std::int32_t value = AbsenceValue(GetFieldValue(column));
        if (value > values.Absence) {
            values.Absence = value;
            if (kExcused[i] >= 0) values.Excused = kExcused[i] == 1;
        }
    }
    for (int i = 0; i < 3; ++i) {
        KVImportField* column = columns.tardies[i];
        if (column == nullptr) continue;
        values.TardyGiven = true;
        const std::uint32_t value = TardyValue(GetFieldValue(column));
        if (value > values.Tardy) {
            values.Tardy = value;
            if (kExcused[i] >= 0) values.Excused = kExcused[i] == 1;
        }
    }

    bool reasonNamed = false;
    if (KVImportField* column = columns.reason) {
        if (realImport_ && schoolDatabase_ != nullptr) {
            EventsState& events = Events();
            const XString& key = FieldValueRef(column, events.scratch[EventsState::kReasonValue]);
            reasonNamed = key.Length() > 0;
            if (events.reasons.insert(std::string(key.CStr(), key.Length())).second) {
                KVDBAttReasonTable* attr = schoolDatabase_->ATTR();
                std::unique_ptr<KVDBAttReason> reason = attr->FindOrCreateByAdminKey(key.CStr());
                MarkSeen(attr, reason.get());
                attr->StoreRecord(reason.get());
            }
        } else {
            reasonNamed = GetFieldValue(column).Length() > 0;
        }
    }

    // The discipline and truant columns count as absences and make sure their reasons exist.
    const struct {
        KVImportField* column;
        const char* key;
        const char* code;
        const char* desc;
        bool discipline;
    } specials[] = {{columns.discipline, "_DISCIPLINE_", "DSC", "Discipline", true},
                    {columns.truant, "_TRUANT_", "TRU", "Truant", false}};
    for (const auto& special : specials) {
        KVImportField* column = special.column;
        if (column == nullptr) continue;
        values.AbsenceGiven = true;
        const std::int32_t value = AbsenceValue(GetFieldValue(column));
        if (value <= values.Absence) continue;
        values.Absence = value;
        if (reasonNamed || !realImport_ || schoolDatabase_ == nullptr) continue;
        EventsState& events = Events();
        std::uint32_t& known = special.discipline ? events.disciplineReason : events.truantReason;
        if (known != kNone) continue;
        KVDBAttReasonTable* attr = schoolDatabase_->ATTR();
        std::unique_ptr<KVDBAttReason> reason = attr->FindByAdminKey(special.key);
        if (reason == nullptr) {
            reason = attr->FindOrCreateByAdminKey(special.key);
            reason->SetCode(special.code);
            reason->SetDesc(special.desc);
            if (special.discipline)
                reason->SetDiscipline(true);
            else
                reason->SetTruant(true);
            attr->StoreRecord(reason.get());
        }
        known = static_cast<std::uint32_t>(reason->GetRecordNumber());
    }
}

void KVUniversalImport::StoreAttCodeFields() {
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kAttCodeKey);
    if (keyColumn == nullptr || schoolDatabase_ == nullptr) return;
    KVDBAttCodeTable* attc = schoolDatabase_->ATTC();
    std::unique_ptr<KVDBAttCode> code =
        attc->FindOrCreateByAdminKey(GetFieldValue(keyColumn).CStr());
    MarkSeen(attc, code.get());
    code->SetDefinedExplicit(true);
    AttendanceValues values;
    TranslateAttendanceCode(values, true);
    code->SetReasonIdx(kNone);
    code->SetExcused(values.Excused);
    code->SetAbsentScaled(values.Absence);
    code->SetTardy(values.Tardy);
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        if (column->FieldId() == kAttCodeCode)
            code->SetCode(GetFieldValue(column).CStr());
        else if (column->FieldId() == kAttCodeName)
            code->SetName(CaseText(GetFieldValue(column)).CStr());
    }
    attc->StoreRecord(code.get());
}

void KVUniversalImport::StoreAttReasonFields() {
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kAttReasonKey);
    if (keyColumn == nullptr || schoolDatabase_ == nullptr) return;
    KVDBAttReasonTable* attr = schoolDatabase_->ATTR();
    std::unique_ptr<KVDBAttReason> reason =
        attr->FindOrCreateByAdminKey(GetFieldValue(keyColumn).CStr());
    MarkSeen(attr, reason.get());
    reason->SetDefinedExplicit(true);
    using Reason = KVDBAttReason;
    static constexpr ColumnStore<Reason> kColumns[] = {
        {kAttReasonCode,
         [](KVUniversalImport&, Reason& r, const XString& v) { r.SetCode(v.CStr()); }},
        {kAttReasonName,
         [](KVUniversalImport&, Reason& r, const XString& v) { r.SetDesc(CaseText(v).CStr()); }},
        {kAttReasonHealth,
         [](KVUniversalImport&, Reason& r, const XString& v) { r.SetSick(IsYes(v)); }},
        {kAttReasonDiscipline,
         [](KVUniversalImport&, Reason& r, const XString& v) { r.SetDiscipline(IsYes(v)); }},
        {kAttReasonTruant,
         [](KVUniversalImport&, Reason& r, const XString& v) { r.SetTruant(IsYes(v)); }},
    };
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        if (id < kAttReasonCode || id > kAttReasonTruant) continue;
        StoreColumn(kColumns, *this, id, *reason, GetFieldValue(column));
    }
    attr->StoreRecord(reason.get());
}

// ---- attendance marks ----

// The steps of one attendance line. Built for each line; the steps share what the earlier ones
// found.
class KVUniversalImport::AttendanceLine {
public:
    using Slot = EventsState::Slot;

    AttendanceLine(KVUniversalImport& import, EventsState& events)
        : import_(import), events_(events), db_(*import.schoolDatabase_) {}

    // Which columns give the student, the date, the unit of the day and the code; once a header.
    static void BindColumns(EventsState& events, const KVImportFieldList& header);
    void Store();

private:
    void ReadStudent();
    bool ReadDate();
    bool EnsureCalendarDate();
    void LogUnlistedDate(const XString& dateText);
    void FindUnit();
    bool FindOrCreateMark();
    void StoreValues();
    void StoreMark();
    void RecordAttendanceInCalendar();

    KVUniversalImport& import_;
    EventsState& events_;
    KVLDBSchoolDatabase& db_;
    const XString* key_ = nullptr;
    EventsState::Student student_{};
    XDate date_;
    std::uint32_t day_ = 0;
    EventsState::Calendar* calendar_ = nullptr;
    Slot slot_ = Slot::None;
    std::uint32_t unit_ = kNone;
    std::uint32_t duration_ = 0;
    // Periods, time slots, sections or time frames: the index of the marks' table.
    int table_ = 0;
    KVDBStudentAttTable* marksTable_ = nullptr;
    const XString* codeKey_ = nullptr;
    std::uint32_t found_ = KVAttMarkMap::kNone;
    std::unique_ptr<KVDBStudentAtt> mark_;
};

namespace {
// The origin of the messages about dates outside the calendar's imported range.
constexpr const char* kAttendanceRangeOrigin = "KVUniversalImport::StoreAttendnaceFields";

// The memo's number for the text, found through find on its first use.
template <class Find>
std::uint32_t LookUp(std::unordered_map<std::string, std::uint32_t>& memo, const XString& text,
                     Find&& find) {
    const std::string memoKey(text.CStr(), static_cast<std::size_t>(text.Length()));
    auto found = memo.find(memoKey);
    if (found == memo.end()) found = memo.emplace(memoKey, find(text)).first;
    return found->second;
}

bool SameText(const XString& a, const XString& b) {
    return a.Length() == b.Length() &&
           std::memcmp(a.CStr(), b.CStr(), static_cast<std::size_t>(a.Length())) == 0;
}

std::uint32_t Span(std::uint32_t start, std::uint32_t end) {
    return start == kNone || end == kNone || end < start ? 0u : end - start;
}
}  // namespace

void KVUniversalImport::AttendanceLine::BindColumns(EventsState& events,
                                                    const KVImportFieldList& header) {
    events.keyColumn = header.Find(kAttStdRef);
    events.dateColumn = header.Find(kAttDate);
    const struct {
        int id;
        Slot slot;
        int end;
    } kinds[] = {{kAttPerRef, Slot::Period, kAttEndPerRef},
                 {kAttTimeSlot, Slot::TimeSlot, kAttEndTimeSlot},
                 {kAttSecRef, Slot::Section, 0},
                 {kAttTimeFrameRef, Slot::TimeFrame, kAttEndTimeFrameRef},
                 {kAttStartPerRef, Slot::Period, kAttEndPerRef},
                 {kAttStartTimeSlot, Slot::TimeSlot, kAttEndTimeSlot},
                 {kAttStartTimeFrameRef, Slot::TimeFrame, kAttEndTimeFrameRef}};
    for (const auto& kind : kinds) {
        KVImportField* column = header.Find(kind.id);
        if (column == nullptr) continue;
        events.slot = kind.slot;
        events.slotColumn = column;
        events.endColumn = kind.end != 0 ? header.Find(kind.end) : nullptr;
        break;
    }
    events.codeColumn = header.Find(kAttAttCodeRef);
    for (int id : {kAttExcAbs, kAttUnExcAbs, kAttExcTardy, kAttUnExcTardy, kAttDiscipline,
                   kAttTruant, kAttAbs, kAttTardy})
        events.hasValueColumns = events.hasValueColumns || header.Find(id) != nullptr;
    events.valueColumns = AttendanceColumns::Of(header, false);
}

void KVUniversalImport::AttendanceLine::Store() {
    ReadStudent();
    if (!ReadDate()) return;
    if (!EnsureCalendarDate()) return;
    FindUnit();
    if (!FindOrCreateMark()) return;
    StoreValues();
    StoreMark();
    RecordAttendanceInCalendar();
}

// The student, looked up once a header.
void KVUniversalImport::AttendanceLine::ReadStudent() {
    key_ = &import_.FieldValueRef(events_.keyColumn, events_.scratch[EventsState::kKeyValue]);
    const std::string studentKey(key_->CStr(), static_cast<std::size_t>(key_->Length()));
    auto known = events_.students.find(studentKey);
    if (known == events_.students.end()) {
        const std::uint32_t number = import_.GetStudentIdx(*key_);
        std::unique_ptr<KVDBStudent> record = db_.STUD()->Read(static_cast<std::int32_t>(number));
        const std::uint32_t calendar = record != nullptr ? record->GetCalendarIdx() : kNone;
        known = events_.students.emplace(studentKey, EventsState::Student{number, calendar}).first;
    }
    student_ = known->second;
}

// The date, read again only when its text or the date format changed; false when unreadable.
bool KVUniversalImport::AttendanceLine::ReadDate() {
    const XString& dateText =
        import_.FieldValueRef(events_.dateColumn, events_.scratch[EventsState::kDateValue]);
    const XString& dateFormat = import_.settings_.DateFormat;
    if (!events_.dateKnown || !SameText(dateText, events_.dateText) ||
        !SameText(dateFormat, events_.dateFormat)) {
        events_.dateKnown = false;
        if (!import_.ReadDate(events_.date, dateText)) return false;
        events_.dateText = dateText;
        events_.dateFormat = dateFormat;
        events_.dateKnown = true;
    }
    date_ = events_.date;
    day_ = static_cast<std::uint32_t>(date_.DayNumber());
    return true;
}

// The calendar date, created when the student's calendar lacks it; false when the line is
// skipped because dates may not be created.
bool KVUniversalImport::AttendanceLine::EnsureCalendarDate() {
    if (student_.calendar == kNone) return true;
    auto cached = events_.calendars.find(student_.calendar);
    if (cached == events_.calendars.end()) {
        EventsState::Calendar info;
        std::unique_ptr<KVDBCalendar> record =
            db_.CALE()->Read(static_cast<std::int32_t>(student_.calendar));
        if (record != nullptr) {
            info.adminKey = record->GetAdminKey();
            info.importedStart = record->GetImportedStartDate();
            info.importedEnd = record->GetImportedEndDate();
            info.dateTimeAtt = record->GetHasDateTimeAtt();
            info.timeFrameAtt = record->GetHasTimeFrameAtt();
            info.importedTimeSlotCount = record->GetImportedTimeSlotCount();
        }
        cached = events_.calendars.emplace(student_.calendar, info).first;
    }
    calendar_ = &cached->second;
    const std::uint64_t dateKey = (static_cast<std::uint64_t>(student_.calendar) << 32) | day_;
    if (events_.calendarDates.count(dateKey) != 0) return true;
    KVDBCalDateTable* cdat = db_.CDAT();
    std::unique_ptr<KVDBCalDate> calDate = cdat->FindByOwnerDate(student_.calendar, date_);
    if (calDate == nullptr) {
        const XString dateText = date_.FormatString(import_.settings_.DateFormat);
        LogUnlistedDate(dateText);
        if (import_.settings_.AttendanceDoesntCreateDates) {
            if (!import_.schoolFlags_.HeaderFlags[3]) {
                import_.schoolFlags_.HeaderFlags[3] = true;
                import_.Log(loglevel::kInfo,
                            Concat({import_.FilePosition().CStr(), " ",
                                    LogManager::markValue(dateText.CStr()).CStr(),
                                    " was skipped because it was not part of calendar '",
                                    calendar_->adminKey.CStr(),
                                    "', and #pragma attendancedoesntcreatedates is defined."}),
                            kAttendanceOrigin);
            }
            return false;
        }
        calDate = cdat->FindOrCreateByOwnerDate(student_.calendar, date_);
        calDate->SetDailyAttValueScaled(100);
        // Not a date of the calendar's own: it does not stretch a calendar that has dates or
        // terms of its own.
        calDate->SetActive(false);
    }
    import_.MarkSeen(cdat, calDate.get());
    cdat->StoreRecord(calDate.get());
    events_.calendarDates.insert(dateKey);
    return true;
}

// The messages of a date the student's calendar does not list: once a school, then once a
// header for a date before the calendar's start or after its end.
void KVUniversalImport::AttendanceLine::LogUnlistedDate(const XString& dateText) {
    if (!import_.schoolFlags_.HeaderFlags[2]) {
        import_.schoolFlags_.HeaderFlags[2] = true;
        // The student as stored, not as this line wrote the key.
        std::unique_ptr<KVDBStudent> record =
            db_.STUD()->Read(static_cast<std::int32_t>(student_.number));
        const XString adminKey = record != nullptr ? XString(record->GetAdminKey()) : *key_;
        import_.Log(loglevel::kWarning,
                    Concat({import_.FilePosition().CStr(),
                            " Found attendance value for a calendar date unspecified in the "
                            "calendar: ",
                            LogManager::markValue(dateText.CStr()).CStr(),
                            " student: ", LogManager::markValue(adminKey.CStr()).CStr()}),
                    kAttendanceOrigin);
    }
    if (import_.settings_.AttendanceDoesntCreateDates) return;
    const XString& format = import_.settings_.DateFormat;
    if (!calendar_->importedStart.IsNone() && date_ < calendar_->importedStart &&
        !events_.beforeStartReported) {
        events_.beforeStartReported = true;
        import_.Log(loglevel::kInfo,
                    Concat({import_.FilePosition().CStr(), " Attendance imported for date ",
                            LogManager::markValue(dateText.CStr()).CStr(),
                            " that was before calendar start date ",
                            calendar_->importedStart.FormatString(format).CStr()}),
                    kAttendanceRangeOrigin);
    }
    if (!calendar_->importedEnd.IsNone() && date_ > calendar_->importedEnd &&
        !events_.afterEndReported) {
        events_.afterEndReported = true;
        import_.Log(loglevel::kInfo,
                    Concat({import_.FilePosition().CStr(), " Attendance imported for date ",
                            LogManager::markValue(dateText.CStr()).CStr(),
                            " that was after calendar end date ",
                            calendar_->importedEnd.FormatString(format).CStr()}),
                    kAttendanceRangeOrigin);
    }
}

// The unit of the day the mark is for, how many units it spans, and its table.
void KVUniversalImport::AttendanceLine::FindUnit() {
    slot_ = events_.slot;
    const XString* slotValue =
        &import_.FieldValueRef(events_.slotColumn, events_.scratch[EventsState::kSlotValue]);
    KVImportField* endColumn = events_.endColumn;
    if (slot_ == Slot::Period && import_.settings_.PeriodAttendanceHasDaily &&
        slotValue->Equals(import_.settings_.DailyAttendanceCode.CStr())) {
        slot_ = Slot::TimeFrame;
        slotValue = &events_.empty;
        endColumn = nullptr;
    }
    const XString& value = *slotValue;
    KVUniversalImport& import = import_;
    EventsState& events = events_;
    const auto ordinal = [&import, &events](bool timeFrame, std::uint32_t number) {
        const std::uint64_t memoKey = (static_cast<std::uint64_t>(timeFrame) << 32) | number;
        auto found = events.ordinals.find(memoKey);
        if (found == events.ordinals.end()) {
            std::uint32_t result = kNone;
            std::unique_ptr<KVDBSchedParam> record;
            if (timeFrame)
                record = import.schoolDatabase_->TIMF()->Read(static_cast<std::int32_t>(number));
            else
                record = import.schoolDatabase_->PERD()->Read(static_cast<std::int32_t>(number));
            if (record != nullptr) result = record->GetOrdinal();
            found = events.ordinals.emplace(memoKey, result).first;
        }
        return found->second;
    };
    switch (slot_) {
        case Slot::Period: {
            if (value.Length() == 0) throw EKVImpWarning("Blank period in attendance record.");
            const auto period = [&import](const XString& text) {
                return import.GetPeriodIdx(text);
            };
            unit_ = LookUp(events.periods, value, period);
            if (endColumn != nullptr) {
                const std::uint32_t end =
                    LookUp(events.periods, import.GetFieldValue(endColumn), period);
                duration_ = Span(ordinal(false, unit_), ordinal(false, end));
            }
            table_ = 0;
            break;
        }
        case Slot::TimeSlot: {
            if (value.Length() == 0) throw EKVImpWarning("Blank time slot in attendance record.");
            if (!ReadDigits(value, unit_))
                throw EKVImpWarning("Non-numeric time slot in attendance record.");
            if (unit_ > kMaxTimeSlot)
                throw EKVImpWarning("Time slot out of range in attendance record.");
            if (endColumn != nullptr) {
                const XString endValue = import.GetFieldValue(endColumn);
                std::uint32_t end = 0;
                if (endValue.Length() == 0)
                    throw EKVImpWarning("Blank end time slot in attendance record.");
                if (!ReadDigits(endValue, end))
                    throw EKVImpWarning("Non-numeric end time slot in attendance record.");
                if (end > kMaxTimeSlot)
                    throw EKVImpWarning("Time slot out of range in attendance record.");
                duration_ = Span(unit_, end);
            }
            table_ = 1;
            break;
        }
        case Slot::Section:
            unit_ = LookUp(events.sections, value,
                           [&import](const XString& text) { return import.GetSectionIdx(text); });
            table_ = 2;
            break;
        case Slot::TimeFrame:
        case Slot::None: {
            const auto timeFrame = [&import](const XString& text) {
                return import.GetTimeFrameIdx(text);
            };
            unit_ = LookUp(events.timeFrames, value, timeFrame);
            if (endColumn != nullptr) {
                const std::uint32_t end =
                    LookUp(events.timeFrames, import.GetFieldValue(endColumn), timeFrame);
                duration_ = Span(ordinal(true, unit_), ordinal(true, end));
            }
            table_ = 3;
            break;
        }
    }
}

// The mark, found or created; false for a line with neither code nor values and no mark yet.
bool KVUniversalImport::AttendanceLine::FindOrCreateMark() {
    KVDBStudentAttTable* marks[] = {db_.STUD_APER(), db_.STUD_ADTM(), db_.STUD_ASEC(),
                                    db_.STUD_ATFR()};
    marksTable_ = marks[table_];
    KVAttMarkMap& map = events_.marks[table_];
    if (!map.Mirrors(marksTable_, marksTable_->GetRecordCount())) map.Load(marksTable_);
    codeKey_ =
        events_.codeColumn != nullptr
            ? &import_.FieldValueRef(events_.codeColumn, events_.scratch[EventsState::kCodeValue])
            : &events_.empty;
    found_ = map.Find(student_.number, day_, unit_);
    if (found_ != KVAttMarkMap::kNone) {
        mark_ = marksTable_->Read(static_cast<std::int32_t>(found_));
    } else {
        if (codeKey_->Length() == 0 && !events_.hasValueColumns) return false;
        mark_ = std::make_unique<KVDBStudentAtt>(import_.schoolDatabase_.get());
        mark_->SetOwnerIdx(student_.number);
        mark_->SetDate(date_);
        mark_->SetTimeFrameIdx(unit_);
    }
    import_.MarkSeen(marksTable_, mark_.get());
    if (table_ == 3)
        events_.timeFrameAttendance = true;
    else
        events_.dateTimeAttendance = true;
    return true;
}

// The mark's span, code and values.
void KVUniversalImport::AttendanceLine::StoreValues() {
    mark_->SetDuration(duration_);
    if (codeKey_->Length() > 0) {
        KVUniversalImport& import = import_;
        mark_->SetAttCodeIdx(LookUp(events_.codes, *codeKey_, [&import](const XString& text) {
            std::unique_ptr<KVDBAttCode> code = import.GetAttCode(text);
            import.schoolDatabase_->ATTC()->StoreRecord(code.get());
            return static_cast<std::uint32_t>(code->GetRecordNumber());
        }));
    }
    AttendanceValues values;
    import_.TranslateAttendanceCode(values, false, &events_.valueColumns);
    mark_->SetAttReasonIdx(kNone);
    mark_->SetExcused(values.Excused);
    mark_->SetAbsentScaled(values.AbsenceGiven ? values.Absence : -1);
    mark_->SetTardy(values.TardyGiven ? values.Tardy : kNone);
}

// The mark: a new one appended, a found one stored in place.
void KVUniversalImport::AttendanceLine::StoreMark() {
    if (found_ != KVAttMarkMap::kNone) {
        marksTable_->StoreRecord(mark_.get());
        return;
    }
    // Appended without its index entries; FlushAttendanceMarks adds them in key order.
    marksTable_->WriteRecord(-1, mark_.get());
    events_.marks[table_].Add(student_.number, day_, unit_);
    const std::uint32_t number = static_cast<std::uint32_t>(mark_->GetRecordNumber());
    std::vector<EventsState::Run>& runs = events_.pending[table_];
    if (!runs.empty() && runs.back().end == number)
        ++runs.back().end;
    else
        runs.push_back(EventsState::Run{number, number + 1});
    events_.pendingTables[table_] = marksTable_;
}

// The student's calendar learns it has attendance of this kind, and how many time slots.
void KVUniversalImport::AttendanceLine::RecordAttendanceInCalendar() {
    if (calendar_ == nullptr) return;
    const bool timeFrame = table_ == 3;
    const bool flagMissing = timeFrame ? !calendar_->timeFrameAtt : !calendar_->dateTimeAtt;
    // An unset count (-1) is raised too.
    const std::uint32_t slotCount = slot_ == Slot::TimeSlot ? unit_ + duration_ + 1 : 0;
    const bool raise = slot_ == Slot::TimeSlot && (calendar_->importedTimeSlotCount == kNone ||
                                                   slotCount > calendar_->importedTimeSlotCount);
    if (!flagMissing && !raise) return;
    KVDBCalendarTable* cale = db_.CALE();
    std::unique_ptr<KVDBCalendar> record = cale->Read(static_cast<std::int32_t>(student_.calendar));
    if (record == nullptr) return;
    if (timeFrame)
        record->SetHasTimeFrameAtt(true);
    else
        record->SetHasDateTimeAtt(true);
    if (raise) record->SetImportedTimeSlotCount(slotCount);
    cale->StoreRecord(record.get());
    calendar_->timeFrameAtt = record->GetHasTimeFrameAtt();
    calendar_->dateTimeAtt = record->GetHasDateTimeAtt();
    calendar_->importedTimeSlotCount = record->GetImportedTimeSlotCount();
}

void KVUniversalImport::StoreAttendanceFields() {
    if (schoolDatabase_ == nullptr) return;
    EventsState& events = Events();
    if (events.keyColumn == nullptr) AttendanceLine::BindColumns(events, Header());
    if (events.keyColumn == nullptr || events.dateColumn == nullptr ||
        events.slot == EventsState::Slot::None)
        return;
    AttendanceLine(*this, events).Store();
}

// ---- conduct types ----

void KVUniversalImport::StoreCndTypeName(KVDBCndType* type, const XString& code) {
    if (code.Length() == 0) return;
    type->SetCode(code.CStr());
    if (XStrCmp(type->GetName(), type->GetAdminKey()) == 0) type->SetName(CaseText(code).CStr());
}

namespace {
// The name column of a conduct type: the name, and the code's first three characters while the
// code is still the key.
void StoreCndTypeRowName(KVDBCndType* type, const XString& name) {
    if (name.Length() == 0) return;
    type->SetName(KVUniversalImport::CaseText(name).CStr());
    if (XStrCmp(type->GetCode(), type->GetAdminKey()) == 0) type->SetCode(name.Left(3).CStr());
}

// A flag that is set unless the value says no (an empty value says no).
bool FlagUnlessFalse(const XString& value) {
    return !KVUniversalImport::ValueIsFalse(value);
}
}  // namespace

void KVUniversalImport::StoreCndInTypeFields() {
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kCndInTypeKey);
    if (keyColumn == nullptr || schoolDatabase_ == nullptr) return;
    KVDBCndTypeTable* table = schoolDatabase_->CDIN_TYPE();
    using Type = KVDBCndType;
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
    std::unique_ptr<KVDBCndType> type =
        table->FindOrCreateByAdminKey(GetFieldValue(keyColumn).CStr());
    MarkSeen(table, type.get());
    type->SetDefinedExplicit(true);
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        if (id == kCndInTypeKey || id < kCndInTypeCode || id > kCndInTypeHateCrime) continue;
        StoreColumn(kColumns, *this, id, *type, GetFieldValue(column));
    }
    table->StoreRecord(type.get());
}

void KVUniversalImport::StoreCndOutTypeFields() {
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kCndOutTypeKey);
    if (keyColumn == nullptr || schoolDatabase_ == nullptr) return;
    KVDBCndTypeTable* table = schoolDatabase_->CDOU_TYPE();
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
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetMerits(TardyValue(v)); }},
        {kCndOutTypeDemerits,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetDemerits(TardyValue(v)); }},
        {kCndOutTypeStateID,
         [](KVUniversalImport&, Type& t, const XString& v) { t.SetStateID(v.CStr()); }},
    };
    std::unique_ptr<KVDBCndType> type =
        table->FindOrCreateByAdminKey(GetFieldValue(keyColumn).CStr());
    MarkSeen(table, type.get());
    type->SetDefinedExplicit(true);
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        if (id <= kCndOutTypeKey || id > kCndOutTypeStateID) continue;
        StoreColumn(kColumns, *this, id, *type, GetFieldValue(column));
    }
    table->StoreRecord(type.get());
}

void KVUniversalImport::StoreCndCodeFields(KVDBCndTypeTable* table, int codeId, int nameId,
                                           int stateId) {
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(codeId - 1);
    if (keyColumn == nullptr || table == nullptr) return;
    std::unique_ptr<KVDBCndType> type =
        table->FindOrCreateByAdminKey(GetFieldValue(keyColumn).CStr());
    MarkSeen(table, type.get());
    type->SetDefinedExplicit(true);
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        if (id == codeId)
            StoreCndTypeName(type.get(), GetFieldValue(column));
        else if (id == nameId)
            StoreCndTypeRowName(type.get(), GetFieldValue(column));
        else if (id == stateId)
            type->SetStateID(GetFieldValue(column).CStr());
    }
    table->StoreRecord(type.get());
}

void KVUniversalImport::StoreCndOutReasonFields() {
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
// The date, time and date-time columns of one moment of a conduct record, with its setters.
template <class Record>
struct Moment {
    int dateId, timeId, dateTimeId;
    void (Record::*setDate)(const XDate&);
    void (Record::*setTime)(const XTime&);
};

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

struct IncidentText {
    int id;
    void (KVDBCndIn::*set)(const char*);
    // 0 as it is, 1 CaseText, 2 CaseTextIfLong(4)
    int casing;
};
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

void KVUniversalImport::StoreIncidentField(KVImportField* field, KVDBCndIn* incident,
                                           const XString& value) {
    const int id = field->FieldId();
    for (const IncidentText& text : kIncidentTexts) {
        if (text.id != id) continue;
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
    for (const Moment<KVDBCndIn>& moment : kIncidentMoments) {
        if (id == moment.dateId) {
            XDate date;
            ReadDate(date, value);
            (incident->*moment.setDate)(date);
            return;
        }
        if (id == moment.timeId) {
            XTime time;
            ReadTime(time, value);
            (incident->*moment.setTime)(time);
            return;
        }
        if (id == moment.dateTimeId) {
            XDateTime dateTime;
            ReadDateTime(dateTime, value);
            (incident->*moment.setDate)(dateTime.date);
            (incident->*moment.setTime)(dateTime.time);
            return;
        }
    }
    const std::uint32_t number = static_cast<std::uint32_t>(incident->GetRecordNumber());
    const struct {
        int id;
        XDBOwnedRecordTable* table;
    } participants[] = {{kCndInPerpStdRef, schoolDatabase_->CDIN_PERP()},
                        {kCndInVictimStdRef, schoolDatabase_->CDIN_VICT()},
                        {kCndInWitnessStdRef, schoolDatabase_->CDIN_WITN()}};
    for (const auto& participant : participants) {
        if (participant.id != id) continue;
        if (value.Length() == 0) return;
        std::unique_ptr<XDBOwnedRecord> link =
            participant.table->FindOrCreate(number, GetStudentIdx(value));
        MarkSeen(participant.table, link.get());
        participant.table->StoreRecord(link.get());
        return;
    }
    using Incident = KVDBCndIn;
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
        std::unique_ptr<KVDBCndType> type = types->FindOrCreateByAdminKey(value.CStr());
        MarkSeen(types, type.get());
        types->StoreRecord(type.get());
        XDBOwnedRecordTable* links = schoolDatabase_->CDIN_TYLK();
        std::unique_ptr<XDBOwnedRecord> link =
            links->FindOrCreate(number, static_cast<std::uint32_t>(type->GetRecordNumber()));
        MarkSeen(links, link.get());
        links->StoreRecord(link.get());
    } else if (id == kCndInNote) {
        StoreNote(number, kOneColumnNoteKey, value, schoolDatabase_->CDIN_NOTE());
    } else if (id != kCndInPerpStaffRef && id != kCndInVictimStaffRef &&
               id != kCndInWitnessStaffRef) {
        // Staff participants are not stored; custom and kind/value columns are.
        StoreConductCustomField(field, incident, nullptr);
    }
}

void KVUniversalImport::StoreOutcomeField(KVImportField* field, KVDBCndIn* incident,
                                          KVDBCndOut* outcome, const XString& value) {
    const int id = field->FieldId();
    for (const Moment<KVDBCndOut>& moment : kOutcomeMoments) {
        if (id == moment.dateId) {
            XDate date;
            ReadDate(date, value);
            (outcome->*moment.setDate)(date);
            return;
        }
        if (id == moment.timeId) {
            XTime time;
            ReadTime(time, value);
            (outcome->*moment.setTime)(time);
            return;
        }
        if (id == moment.dateTimeId) {
            XDateTime dateTime;
            ReadDateTime(dateTime, value);
            (outcome->*moment.setDate)(dateTime.date);
            (outcome->*moment.setTime)(dateTime.time);
            return;
        }
    }
    const struct {
        int id;
        KVDBCndTypeTable* table;
        void (KVDBCndOut::*set)(std::uint32_t);
    } codes[] = {{kCndOutReasonRef, schoolDatabase_->CDOU_REAS(), &KVDBCndOut::SetReasonIdx},
                 {kCndOutStatusRef, schoolDatabase_->CDOU_STAT(), &KVDBCndOut::SetStatusIdx},
                 {kCndOutTypeRef, schoolDatabase_->CDOU_TYPE(), &KVDBCndOut::SetTypeIdx}};
    for (const auto& code : codes) {
        if (code.id != id) continue;
        if (value.Length() == 0) return;
        std::unique_ptr<KVDBCndType> type = code.table->FindOrCreateByAdminKey(value.CStr());
        MarkSeen(code.table, type.get());
        code.table->StoreRecord(type.get());
        (outcome->*code.set)(static_cast<std::uint32_t>(type->GetRecordNumber()));
        return;
    }
    using Outcome = KVDBCndOut;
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
        {kCndOutMerits, [](KVUniversalImport&, Outcome& o,
                           const XString& v) { o.SetImportedMerits(ReadValueOrDefault(v, 0)); }},
        {kCndOutDemerits,
         [](KVUniversalImport&, Outcome& o, const XString& v) {
             o.SetImportedDemerits(ReadValueOrDefault(v, 0));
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
        XDBOwnedRecordTable* perps = Writable(schoolDatabase_->CDIN_PERP());
        std::unique_ptr<XDBOwnedRecord> link =
            perps->FindOrCreate(static_cast<std::uint32_t>(incident->GetRecordNumber()), student);
        MarkSeen(perps, link.get());
        perps->StoreRecord(link.get());
    } else if (id == kCndOutNote) {
        KVDBCndOutTable* outcomes = schoolDatabase_->CDOU();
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
    for (int i = 0; i < header.Count() && keyColumn == nullptr; ++i)
        if (header.At(i)->FieldId() == kCndInKey || header.At(i)->FieldId() == kCndOutKey)
            keyColumn = header.At(i);
    if (keyColumn == nullptr) return;
    const bool outcomeHeader = keyColumn->FieldId() == kCndOutKey;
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
    if (!outcomeHeader) incident->SetDefinedExplicit(true);
    if (incident->GetRecordNumber() == -1) incidents->StoreRecord(incident.get());
    KVDBCndOutTable* outcomes = schoolDatabase_->CDOU();
    std::unique_ptr<KVDBCndOut> outcome;
    if (outcomeColumn != nullptr) {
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
        if (column == incidentColumn || id == kCndInKey || id < 0) continue;
        const bool outcomeField = kCndOutFields.Contains(id);
        if (outcomeField) {
            if (outcome != nullptr)
                StoreOutcomeField(column, incident.get(), outcome.get(), GetFieldValue(column));
        } else {
            StoreIncidentField(column, incident.get(), GetFieldValue(column));
        }
    }

    // 4. The outcome and the incident.
    if (outcome != nullptr) outcomes->StoreRecord(outcome.get());
    incidents->StoreRecord(incident.get());
}

// ---- grades ----

bool KVUniversalImport::SetGradeScore(KVDBStudentBinScore* score, KVImportField* field,
                                      const XString& value, const char* method) {
    if (value.Length() == 0) return false;
    // A number: digits with at most one '.', not the '.' alone.
    const auto isNumber = [](const XString& text) {
        return text.Length() > 0 && text.IsNumber() &&
               !(text.Length() == 1 && text.CStr()[0] == '.');
    };
    const bool number = isNumber(value);
    // A negative number is refused like one too large; a text that only begins with '-' (a
    // letter grade such as "-" or "--") stays a grade-score record.
    const bool negative = value.CStr()[0] == '-' && isNumber(XString(value.CStr() + 1));
    if (!number && !negative) {
        score->SetScoreRecord(GetGradeScoreIdx(value));
        return true;
    }
    std::int64_t thousandths = 0;
    if (negative || !ReadScaled(value, 3, 100000000, thousandths)) {
        Log(loglevel::kWarning,
            Concat({FilePosition().CStr(),
                    "Tried to save Grade for header: ", XString(field->FieldId()).CStr(), " value ",
                    LogManager::markValue(value.CStr()).CStr(),
                    ". Value too large, or negative, skipping"}),
            method);
        return true;
    }
    score->SetScoreRecord(static_cast<std::uint32_t>(thousandths) ^
                          KVDBStudentBinScore::kScoreBias);
    return true;
}

void KVUniversalImport::StoreGradeFields() {
    if (schoolDatabase_ == nullptr) return;
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kGrdStdRef);
    KVImportField* sectionColumn = header.Find(kGrdSecRef);
    if (keyColumn == nullptr || sectionColumn == nullptr) return;

    // 1. Student and section key.
    const std::uint32_t student = GetStudentIdx(GetFieldValue(keyColumn));
    XString sectionKey = GetFieldValue(sectionColumn);
    if (settings_.CourseKeyInSectionKey) {
        KVImportField* courseColumn = header.Find(kGrdCrsRef);
        sectionKey = BuildCompoundKey(
            sectionKey, courseColumn != nullptr ? GetFieldValue(courseColumn) : XString());
    }

    // 2 and 3. The section, the student's link to it, the bin and the section's link to it.
    KVDBSectionTable* sections = schoolDatabase_->SECT();
    XDBOwnedRecordTable* studentSections = schoolDatabase_->STUD_SECT();
    std::unique_ptr<KVDBSection> section;
    std::unique_ptr<XDBOwnedRecord> link;
    if (settings_.GradesDontCreateSections) {
        section = sections->FindByAdminKey(sectionKey.CStr());
        if (section == nullptr || !section->IsImportedNow()) return;
        link = studentSections->FindByOwnerRecord(
            student, static_cast<std::uint32_t>(section->GetRecordNumber()));
        if (link == nullptr || !link->IsImportedNow()) return;
    } else {
        section = GetSection(sectionKey);
        sections->StoreRecord(section.get());
        link = studentSections->FindOrCreate(
            student, static_cast<std::uint32_t>(section->GetRecordNumber()));
    }
    const std::uint32_t sectionNumber = static_cast<std::uint32_t>(section->GetRecordNumber());
    MarkSeen(studentSections, link.get());
    if (link->GetRecordNumber() == -1) studentSections->StoreRecord(link.get());
    KVImportField* binColumn = header.Find(kGrdBinRef);
    KVDBBinTable* bins = schoolDatabase_->BINS();
    std::unique_ptr<KVDBBin> bin =
        bins->FindOrCreateByAdminKey(binColumn != nullptr ? GetFieldValue(binColumn).CStr() : "");
    MarkSeen(bins, bin.get());
    if (bin->GetRecordNumber() == -1) bins->StoreRecord(bin.get());
    const std::uint32_t binNumber = static_cast<std::uint32_t>(bin->GetRecordNumber());
    KVLDBSecBinTable* sectionBins = schoolDatabase_->SECT_BINI();
    std::unique_ptr<XDBOwnedRecord> binLink = sectionBins->FindOrCreate(sectionNumber, binNumber);
    MarkSeen(sectionBins, binLink.get());
    sectionBins->StoreRecord(binLink.get());

    // 4. The columns.
    KVDBStudentBinScoreTable* scores = schoolDatabase_->STUD_BSCR();
    XDBCustomFieldDefTable* gdef = schoolDatabase_->GDEF();
    const auto addGradeDef = [&bin](std::uint32_t definition) {
        if (!bin->GetGradeDefs().Contains(definition)) bin->GetGradeDefs().Append(definition);
    };
    std::unique_ptr<XDBCustomFieldDef> pendingDef;
    std::unique_ptr<KVDBStudentBinScore> pendingScore;
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        switch (id) {
            case kGrdKind: {
                pendingDef.reset();
                pendingScore.reset();
                const XString value = GetFieldValue(column);
                if (value.Length() == 0) break;
                pendingDef = gdef->FindByImportKey(value.CStr());
                if (pendingDef == nullptr)
                    pendingDef = AddCustomTableField(value, value, kGrdCustom, 4, -1, gdef, "GRD");
                if (pendingDef == nullptr) break;
                const std::uint32_t definition =
                    static_cast<std::uint32_t>(pendingDef->GetRecordNumber());
                pendingScore = scores->FindOrCreate(student, sectionNumber, binNumber, definition);
                addGradeDef(definition);
                break;
            }
            case kGrdKindType:
                if (pendingDef == nullptr) break;
                pendingDef->SetValueType(
                    static_cast<std::uint32_t>(TypeFromString(GetFieldValue(column))));
                gdef->StoreRecord(pendingDef.get());
                break;
            case kGrdValue: {
                if (pendingScore == nullptr) break;
                const XString value = GetFieldValue(column);
                if (value.Length() > 0) {
                    MarkSeen(scores, pendingScore.get());
                    SetGradeScore(pendingScore.get(), column, value,
                                  "KVUniversalImport::StoreGradeField");
                    scores->StoreRecord(pendingScore.get());
                }
                pendingScore.reset();
                break;
            }
            case kGrdExcAbs:
            case kGrdUnexcAbs:
            case kGrdTardies:
            case kGrdCustom: {
                const XString value = GetFieldValue(column);
                if (value.Length() == 0) break;
                std::uint32_t definition = static_cast<std::uint32_t>(id - kGrdExcAbs);
                if (id == kGrdCustom) {
                    std::unique_ptr<XDBCustomFieldDef> custom =
                        gdef->FindByImportKey(column->Def->WrittenName.CStr());
                    if (custom == nullptr) break;
                    definition = static_cast<std::uint32_t>(custom->GetRecordNumber());
                }
                std::unique_ptr<KVDBStudentBinScore> score =
                    scores->FindOrCreate(student, sectionNumber, binNumber, definition);
                MarkSeen(scores, score.get());
                SetGradeScore(score.get(), column, value, "KVUniversalImport::StoreGradeFields");
                addGradeDef(definition);
                scores->StoreRecord(score.get());
                break;
            }
            default:
                break;
        }
    }

    // 5. The bin.
    bins->StoreRecord(bin.get());
}

void KVUniversalImport::StoreGradeScoreFields() {
    if (schoolDatabase_ == nullptr) return;
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kGrdScoreKey);
    if (keyColumn == nullptr) return;
    const XString key = GetFieldValue(keyColumn);
    if (key.IsNumber() && key.ConsistsOf(".") == false) {
        EventsState& events = Events();
        if (!events.numericScoreKeyReported) {
            events.numericScoreKeyReported = true;
            Log(loglevel::kWarning,
                Concat({FilePosition().CStr(), " GrdScoreKey ", key.CStr(),
                        " is numeric, numeric GrdScoreKeys are not accepted."}),
                "KVUniversalImport::StoreGradeScoreFields");
        }
        return;
    }
    XDBLookupRecTable* gscr = schoolDatabase_->GSCR();
    std::unique_ptr<XDBLookupRec> score = gscr->FindOrCreateByKey(key.CStr());
    MarkSeen(gscr, score.get());
    score->SetDefinedExplicit(true);
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        if (column->FieldId() == kGrdScoreCode) {
            const XString value = GetFieldValue(column);
            const bool nameIsKey = XStrCmp(score->GetName(), score->GetKey()) == 0;
            score->SetCode(value.CStr());
            if (nameIsKey) score->SetName(value.CStr());
        } else if (column->FieldId() == kGrdScoreName) {
            score->SetName(GetFieldValue(column).CStr());
        }
    }
    gscr->StoreRecord(score.get());
}

// ---- fees ----

void KVUniversalImport::StoreFeeFields() {
    if (schoolDatabase_ == nullptr) return;
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kFeeStdRef);
    KVImportField* feeKeyColumn = header.Find(kFeeKey);
    if (keyColumn == nullptr || feeKeyColumn == nullptr) return;

    // 1. Student and account.
    const std::uint32_t student = GetStudentIdx(GetFieldValue(keyColumn));
    KVImportField* accountColumn = header.Find(kFeeAccountRef);
    std::unique_ptr<KVDBFeeAccount> account =
        GetFeeAccount(accountColumn != nullptr ? GetFieldValue(accountColumn) : XString());
    KVDBFeeAccountTable* feac = schoolDatabase_->FEAC();
    if (account->GetRecordNumber() == -1) feac->StoreRecord(account.get());
    const std::uint32_t accountNumber = static_cast<std::uint32_t>(account->GetRecordNumber());

    // 2. The fee, created only for a line that carries an amount.
    KVDBFeeTable* fees = schoolDatabase_->STUD_FEES();
    const XString feeKey = GetFieldValue(feeKeyColumn);
    std::unique_ptr<KVDBFee> fee =
        fees->FindByOwnerAccountAdminKey(student, accountNumber, feeKey.CStr());
    EventsState& events = Events();
    // An amount the record's signed 32 bits (four decimals) cannot hold is reported, not wrapped.
    const auto readAmount = [this, &events](int id, std::int32_t& amount) {
        amount = 0;
        KVImportField* column = Header().Find(id);
        const XString text = column != nullptr ? GetFieldValue(column) : XString();
        XCurrency currency;
        if (!ReadCurrency(currency, text)) return false;
        if (currency.Amount() > 0x7FFFFFFFll || currency.Amount() < -0x80000000ll) {
            if (!events.currencyReported) {
                events.currencyReported = true;
                Log(loglevel::kWarning,
                    Concat({FilePosition().CStr(), " Currency value too large to store: ",
                            LogManager::markValue(text.CStr()).CStr()}),
                    "KVUniversalImport::StoreFeeFields");
            }
            return false;
        }
        amount = static_cast<std::int32_t>(currency.Amount());
        return true;
    };
    std::int32_t credit = 0;
    std::int32_t debit = 0;
    const bool creditRead = readAmount(kFeeCredit, credit);
    const bool debitRead = readAmount(kFeeDebit, debit);
    if (fee == nullptr) {
        if (!creditRead && !debitRead) return;
        fee = fees->FindOrCreateByOwnerAccountAdminKey(student, accountNumber, feeKey.CStr());
    }

    // 3. The amounts.
    fee->SetCreditScaled(credit);
    fee->SetDebitScaled(debit);
    MarkSeen(fees, fee.get());

    // 4. The other columns.
    using Fee = KVDBFee;
    static constexpr ColumnStore<Fee> kColumns[] = {
        {kFeeName, [](KVUniversalImport&, Fee& f, const XString& v) { f.SetName(v.CStr()); }},
        {kFeeCategoryRef,
         [](KVUniversalImport& im, Fee& f, const XString& v) {
             f.SetCategory(static_cast<std::uint32_t>(im.FeeCategoryFromString(v)));
         }},
        {kFeeMethod, [](KVUniversalImport&, Fee& f, const XString& v) { f.SetMethod(v.CStr()); }},
        {kFeeMethodNumber,
         [](KVUniversalImport&, Fee& f, const XString& v) { f.SetMethodNumber(v.CStr()); }},
        {kFeeReceipt, [](KVUniversalImport&, Fee& f, const XString& v) { f.SetReceipt(v.CStr()); }},
        {kFeeNote, [](KVUniversalImport&, Fee& f, const XString& v) { f.SetNote(v.CStr()); }},
        {kFeeDate,
         [](KVUniversalImport& im, Fee& f, const XString& v) {
             XDate date;
             im.ReadDate(date, v);
             f.SetDate(date);
         }},
        {kFeeDueDate,
         [](KVUniversalImport& im, Fee& f, const XString& v) {
             XDate date;
             im.ReadDate(date, v);
             f.SetDueDate(date);
         }},
        {kFeeTime,
         [](KVUniversalImport& im, Fee& f, const XString& v) {
             XTime time;
             im.ReadTime(time, v);
             f.SetTime(time);
         }},
        {kFeeDueTime,
         [](KVUniversalImport& im, Fee& f, const XString& v) {
             XTime time;
             im.ReadTime(time, v);
             f.SetDueTime(time);
         }},
        {kFeeDateTime,
         [](KVUniversalImport& im, Fee& f, const XString& v) {
             XDateTime dateTime;
             im.ReadDateTime(dateTime, v);
             f.SetDate(dateTime.date);
             f.SetTime(dateTime.time);
         }},
        {kFeeDueDateTime,
         [](KVUniversalImport& im, Fee& f, const XString& v) {
             XDateTime dateTime;
             im.ReadDateTime(dateTime, v);
             f.SetDueDate(dateTime.date);
             f.SetDueTime(dateTime.time);
         }},
    };
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        if (id < kFeeName || id > kFeeNote || id == kFeeCredit || id == kFeeDebit) continue;
        const XString value = GetFieldValue(column);
        if (StoreColumn(kColumns, *this, id, *fee, value)) continue;
        if (id == kFeeTargetFeeRef) {
            // An empty reference names no fee.
            if (value.Length() == 0) {
                fee->SetTargetFeeIdx(kNone);
                continue;
            }
            std::unique_ptr<KVDBFee> target =
                fees->FindOrCreateByOwnerAccountAdminKey(student, accountNumber, value.CStr());
            MarkSeen(fees, target.get());
            fees->StoreRecord(target.get());
            fee->SetTargetFeeIdx(static_cast<std::uint32_t>(target->GetRecordNumber()));
        } else if (id == kFeeEnteredByStaffRef) {
            // An empty reference names no staff member.
            if (value.Length() == 0) {
                fee->SetEnteredByStaffIdx(kNone);
                continue;
            }
            Writable(schoolDatabase_->STAF());
            fee->SetEnteredByStaffIdx(static_cast<std::uint32_t>(GetStaffIdx(value)));
        }
    }

    // 5. The fee.
    fees->StoreRecord(fee.get());
}

void KVUniversalImport::FlushAttendanceMarks() {
    if (events_ == nullptr) return;
    EventsState& events = *events_;
    for (int t = 0; t < 4; ++t) {
        std::vector<EventsState::Run>& pending = events.pending[t];
        if (pending.empty()) continue;
        std::size_t total = 0;
        for (const EventsState::Run& run : pending) total += run.end - run.first;
        // A table closed since (a header that did not keep it open) saved its index without
        // the new marks; opened again, the index is completed all the same.
        KVDBStudentAttTable* table = Writable(events.pendingTables[t]);
        const KVAttMarkMap& map = events.marks[t];
        for (int i = 0; i < table->GetIndexCount(); ++i) {
            XDBIndex* index = table->GetIndex(i);
            const XDBCompareFn compare = index->GetComparator();
            const bool dateFirst = compare == &KVDBStudentAtt::CompareOwnerDateTimeFrame;
            const bool unitFirst = compare == &KVDBStudentAtt::CompareOwnerTimeFrameDate;
            if (!dateFirst && !unitFirst) {
                // An order this code does not know: each mark goes in through the index.
                for (const EventsState::Run& run : pending) {
                    for (std::uint32_t number = run.first; number < run.end; ++number) {
                        std::unique_ptr<XDBRecord> record =
                            table->ReadRecord(static_cast<std::int32_t>(number));
                        index->InsertRecord(*record);
                    }
                }
                continue;
            }
            std::vector<std::uint32_t> sorted;
            sorted.reserve(total);
            for (const EventsState::Run& run : pending)
                for (std::uint32_t number = run.first; number < run.end; ++number)
                    sorted.push_back(number);
            SortMarks(sorted, map, unitFirst);
            // The new entries are appended in order; when they do not all come after the old
            // ones, the two runs are merged from the back, each old entry moving at most once
            // and none below the first new key moving at all.
            const std::uint32_t existing = index->GetCount();
            for (std::uint32_t number : sorted) index->InsertValue(index->GetCount(), number);
            if (existing > 0 && map.KeyOf(sorted.front(), unitFirst) <
                                    map.KeyOf(index->GetWord(existing - 1, 0), unitFirst)) {
                std::uint32_t write = existing + static_cast<std::uint32_t>(sorted.size());
                std::uint32_t old = existing;
                std::size_t next = sorted.size();
                while (next > 0) {
                    --write;
                    if (old > 0) {
                        const std::uint32_t stored = index->GetWord(old - 1, 0);
                        if (map.KeyOf(sorted[next - 1], unitFirst) < map.KeyOf(stored, unitFirst)) {
                            index->Set(write, &stored);
                            --old;
                            continue;
                        }
                    }
                    index->Set(write, &sorted[next - 1]);
                    --next;
                }
            }
            index->SetHint(-1);
        }
        pending.clear();
    }
}

void KVUniversalImport::StoreConductCustomField(KVImportField* field, KVDBCndIn* incident,
                                                KVDBCndOut* outcome) {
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
