// Attendance codes, reasons and marks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvldbschooldatabase.h"

using namespace kvimport::events;

namespace {

// A day's schedule orders its slots in one byte, 255 meaning unordered.
constexpr std::uint32_t kMaxTimeSlot = 254;
constexpr const char* kAttendanceOrigin = "KVUniversalImport::StoreAttendanceFields";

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
    // An absence or tardy that is no number counts as none, aloud.
    const auto absence = [this](const XString& text, KVImportField* column) {
        std::int64_t value = 0;
        if (ReadScaled(text, 2, 0x7FFFFFFF, value)) return static_cast<std::int32_t>(value);
        ReportNumber(text, column->FieldId());
        return std::int32_t{0};
    };

    // An empty flag or amount says nothing: the code's meaning stands where the line is silent.
    if (KVImportField* column = columns.excused) {
        const XString value = GetFieldValue(column);
        values.ExcusedGiven = value.Length() > 0;
        values.Excused = values.ExcusedGiven && IsYes(value);
    }

    // -1 leaves the excused flag, 0 clears it, 1 sets it.
    static constexpr int kExcused[3] = {-1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        KVImportField* column = columns.absences[i];
        if (column == nullptr) continue;
        const XString text = GetFieldValue(column);
        if (text.Length() == 0) continue;
        values.AbsenceGiven = true;
        const std::int32_t value = absence(text, column);
        if (value > values.Absence) {
            values.Absence = value;
            if (kExcused[i] >= 0) values.Excused = kExcused[i] == 1;
        }
    }
    for (int i = 0; i < 3; ++i) {
        KVImportField* column = columns.tardies[i];
        if (column == nullptr) continue;
        const XString text = GetFieldValue(column);
        if (text.Length() == 0) continue;
        values.TardyGiven = true;
        const std::uint32_t value =
            static_cast<std::uint32_t>(ReadCountOrDefault(text, 0, column->FieldId()));
        if (value > values.Tardy) {
            values.Tardy = value;
            if (kExcused[i] >= 0) values.Excused = kExcused[i] == 1;
        }
    }

    bool reasonNamed = false;
    if (KVImportField* column = columns.reason) {
        if (state_->realImport && schoolDatabase_ != nullptr) {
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
        const XString text = GetFieldValue(column);
        if (text.Length() == 0) continue;
        values.AbsenceGiven = true;
        const std::int32_t value = absence(text, column);
        if (value <= values.Absence) continue;
        values.Absence = value;
        if (reasonNamed || !state_->realImport || schoolDatabase_ == nullptr) continue;
        EventsState& events = Events();
        std::uint32_t& known = special.discipline ? events.disciplineReason : events.truantReason;
        if (known != kXDBNone) continue;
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
    code->SetReasonIdx(kXDBNone);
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
    // Places the student's marks (table, record) read without a calendar in his calendar.
    void Place(std::uint32_t student, std::uint32_t calendar,
               const std::vector<std::pair<int, std::uint32_t>>& marks);

private:
    void ReadStudent();
    bool ReadDate();
    bool EnsureCalendarDate();
    void LogUnlistedDate(const XString& dateText);
    void FindUnit();
    void ReadValues();
    void FindOrCreateMark();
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
    std::uint32_t unit_ = kXDBNone;
    std::uint32_t duration_ = 0;
    // The student's calendar has known periods or tumbles, which tell its slots.
    bool structured_ = false;
    // Periods, time slots, sections or time frames: the index of the marks' table.
    int table_ = 0;
    KVDBStudentAttTable* marksTable_ = nullptr;
    const XString* codeKey_ = nullptr;
    AttendanceValues values_;
    std::uint32_t found_ = kXDBNone;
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
    return start == kXDBNone || end == kXDBNone || end < start ? 0u : end - start;
}
}  // namespace

void KVUniversalImport::AttendanceLine::BindColumns(EventsState& events,
                                                    const KVImportFieldList& header) {
    events.keyColumn = header.Find(kAttStdRef);
    events.dateColumn = header.Find(kAttDate);
    static_assert(static_cast<int>(Slot::TimeFrame) == static_cast<int>(AttSlotMode::TimeFrame) &&
                      static_cast<int>(Slot::Section) == static_cast<int>(AttSlotMode::Section),
                  "a line's slot kinds are the header's");
    int count = 0;
    const AttSlotColumn* columns = AttSlotColumns(&count);
    for (int i = 0; i < count; ++i) {
        KVImportField* column = header.Find(columns[i].id);
        if (column == nullptr) continue;
        events.slot = static_cast<Slot>(columns[i].mode);
        events.slotColumn = column;
        events.endColumn = columns[i].endId != 0 ? header.Find(columns[i].endId) : nullptr;
        break;
    }
    // Without a column that names a part of the day, a mark is the whole day's, as under an
    // empty AttTimeFrameRef.
    if (events.slotColumn == nullptr) events.slot = Slot::TimeFrame;
    events.codeColumn = header.Find(kAttAttCodeRef);
    events.valueColumns = AttendanceColumns::Of(header, false);
}

void KVUniversalImport::AttendanceLine::Store() {
    ReadStudent();
    if (!ReadDate()) return;
    // Before any line gave the student a calendar, his mark is read in the default one, and
    // waits for the calendar a line of his gives later (Place): that calendar has the day, and
    // the key of its period or time frame is that calendar's. A school of the default calendar
    // alone has nothing to wait for; where marks may not add days, the default calendar's days
    // decide at once, as a mark once stored stays.
    const bool waits = student_.calendarPending && import_.state_->schoolFlags.NonDefaultCalendar &&
                       !import_.settings_.AttendanceDoesntCreateDates;
    if (!waits && !EnsureCalendarDate()) return;
    FindUnit();
    ReadValues();
    FindOrCreateMark();
    StoreValues();
    StoreMark();
    if (!waits) {
        RecordAttendanceInCalendar();
        return;
    }
    events_.uncalendared[student_.number].emplace_back(
        table_, static_cast<std::uint32_t>(mark_->GetRecordNumber()));
}

// The marks move to the periods and time frames of the calendar's that their keys name, and the
// calendar has their days and learns their kinds, as if it had been known when they were read.
void KVUniversalImport::AttendanceLine::Place(
    std::uint32_t student, std::uint32_t calendar,
    const std::vector<std::pair<int, std::uint32_t>>& marks) {
    student_ = EventsState::Student{student, calendar, false};
    KVDBStudentAttTable* tables[] = {db_.STUD_APER(), db_.STUD_ADTM(), db_.STUD_ASEC(),
                                     db_.STUD_ATFR()};
    Writable(db_.PERD());
    Writable(db_.TIMF());
    Writable(db_.CALE());
    Writable(db_.CDAT());
    for (const auto& [table, number] : marks) {
        table_ = table;
        marksTable_ = Writable(tables[table]);
        mark_ = marksTable_->Read(static_cast<std::int32_t>(number));
        if (mark_ == nullptr) continue;
        date_ = mark_->GetDate();
        day_ = static_cast<std::uint32_t>(date_.DayNumber());
        // A day the calendar lacks, where marks may not add days, keeps the mark off the
        // calendar's school days, as a mark read after his line would not have been stored.
        if (!EnsureCalendarDate()) continue;
        // A time-slot mark tells the calendar its slots, as its line would have.
        slot_ = table == 1 ? Slot::TimeSlot : Slot::None;
        unit_ = mark_->GetTimeFrameIdx();
        duration_ = mark_->GetDuration();
        structured_ = import_.KnownTimeSlots(calendar) != 0;
        RecordAttendanceInCalendar();
        if (table != 0 && table != 3) continue;
        const std::uint32_t unit = mark_->GetTimeFrameIdx();
        std::unique_ptr<KVDBSchedParam> keyed;
        if (table == 0)
            keyed = db_.PERD()->Read(static_cast<std::int32_t>(unit));
        else
            keyed = db_.TIMF()->Read(static_cast<std::int32_t>(unit));
        if (keyed == nullptr) continue;
        const XString key(keyed->GetAdminKey());
        const auto placed =
            static_cast<std::uint32_t>(table == 0 ? import_.GetPeriodIdx(key, calendar)
                                                  : import_.GetTimeFrameIdx(key, calendar));
        if (placed == unit || placed == kXDBNone) continue;
        KVAttMarkMap& map = events_.marks[table];
        if (!map.Mirrors(marksTable_, marksTable_->GetRecordCount())) map.Load(marksTable_);
        // A mark his calendar's period already holds was read after this one: it stands.
        if (map.Find(student, day_, placed) != kXDBNone) continue;
        mark_->SetTimeFrameIdx(placed);
        marksTable_->StoreRecord(mark_.get());
        map.Move(number, placed);
    }
}

// The student, looked up once a header.
void KVUniversalImport::AttendanceLine::ReadStudent() {
    key_ = &import_.FieldValueRef(events_.keyColumn, events_.scratch[EventsState::kKeyValue]);
    const std::string studentKey(key_->CStr(), static_cast<std::size_t>(key_->Length()));
    auto known = events_.students.find(studentKey);
    if (known == events_.students.end()) {
        const std::uint32_t number = import_.GetStudentIdx(*key_);
        std::unique_ptr<KVDBStudent> record = db_.STUD()->Read(static_cast<std::int32_t>(number));
        const std::uint32_t calendar = record != nullptr ? record->GetCalendarIdx() : kXDBNone;
        known = events_.students
                    .emplace(studentKey,
                             EventsState::Student{number, calendar, !import_.CalendarGiven(number)})
                    .first;
    }
    student_ = known->second;
}

// The date, read again only when its text or the date format changed. A line without a date
// names no day to store it on, which is said; false for a date that cannot be read, which the
// date reader named with its value (and the header, when it read no date at all).
bool KVUniversalImport::AttendanceLine::ReadDate() {
    const XString& dateText =
        import_.FieldValueRef(events_.dateColumn, events_.scratch[EventsState::kDateValue]);
    const XString& dateFormat = import_.settings_.DateFormat;
    if (!events_.dateKnown || !SameText(dateText, events_.dateText) ||
        !SameText(dateFormat, events_.dateFormat)) {
        events_.dateKnown = false;
        if (dateText.Length() == 0) throw EKVImpWarning("Blank date in attendance record.");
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
    if (student_.calendar == kXDBNone) return true;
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
            if (!import_.state_->schoolFlags.UnlistedDateSkipReported) {
                import_.state_->schoolFlags.UnlistedDateSkipReported = true;
                import_.Log(loglevel::kInfo,
                            LogMessage("%1 %2 was skipped because it was not part of calendar "
                                       "'%3', and #pragma attendancedoesntcreatedates is defined.",
                                       import_.FilePosition(), logtext::Value(dateText),
                                       logtext::Code(calendar_->adminKey)),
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
    if (!import_.state_->schoolFlags.UnlistedDateReported) {
        import_.state_->schoolFlags.UnlistedDateReported = true;
        // The student as stored, not as this line wrote the key.
        std::unique_ptr<KVDBStudent> record =
            db_.STUD()->Read(static_cast<std::int32_t>(student_.number));
        const XString adminKey = record != nullptr ? XString(record->GetAdminKey()) : *key_;
        import_.Log(
            loglevel::kWarning,
            LogMessage("%1 Found attendance value for a calendar date unspecified in the "
                       "calendar: %2 student: %3",
                       import_.FilePosition(), logtext::Value(dateText), logtext::Key(adminKey)),
            kAttendanceOrigin);
    }
    if (import_.settings_.AttendanceDoesntCreateDates) return;
    const XString& format = import_.settings_.DateFormat;
    if (!calendar_->importedStart.IsNone() && date_ < calendar_->importedStart &&
        !events_.beforeStartReported) {
        events_.beforeStartReported = true;
        import_.Log(loglevel::kInfo,
                    LogMessage("%1 Attendance imported for date %2 that was before calendar "
                               "start date %3",
                               import_.FilePosition(), logtext::Value(dateText),
                               logtext::Code(calendar_->importedStart.FormatString(format))),
                    kAttendanceRangeOrigin);
    }
    if (!calendar_->importedEnd.IsNone() && date_ > calendar_->importedEnd &&
        !events_.afterEndReported) {
        events_.afterEndReported = true;
        import_.Log(loglevel::kInfo,
                    LogMessage("%1 Attendance imported for date %2 that was after calendar end "
                               "date %3",
                               import_.FilePosition(), logtext::Value(dateText),
                               logtext::Code(calendar_->importedEnd.FormatString(format))),
                    kAttendanceRangeOrigin);
    }
}

// The unit of the day the mark is for, how many units it spans, and its table.
void KVUniversalImport::AttendanceLine::FindUnit() {
    slot_ = events_.slot;
    const XString* slotValue =
        events_.slotColumn == nullptr
            ? &events_.empty
            : &import_.FieldValueRef(events_.slotColumn, events_.scratch[EventsState::kSlotValue]);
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
    // A range from its end to its start is the range between its two ends, named once an
    // extract: one slot alone would drop the rest of the range without a word.
    const auto reversed = [&import](const XString& start, const XString& end) {
        if (import.state_->reversedRangeReported) return;
        import.state_->reversedRangeReported = true;
        import.Log(loglevel::kWarning,
                   LogMessage("%1 Attendance range from %2 to %3 is reversed: read as the range "
                              "from %3 to %2.",
                              import.FilePosition(), logtext::Value(start), logtext::Value(end)),
                   kAttendanceOrigin);
    };
    // Orders a range by its two ends' positions: unit_ becomes the earlier end.
    const auto between = [&](std::uint32_t startUnit, std::uint32_t startAt, std::uint32_t endUnit,
                             std::uint32_t endAt, const XString& endText) {
        if (startAt != kXDBNone && endAt != kXDBNone && endAt < startAt) {
            reversed(value, endText);
            unit_ = endUnit;
            duration_ = startAt - endAt;
            return;
        }
        unit_ = startUnit;
        duration_ = Span(startAt, endAt);
    };
    const auto ordinal = [&import, &events](bool timeFrame, std::uint32_t number) {
        const std::uint64_t memoKey = (static_cast<std::uint64_t>(timeFrame) << 32) | number;
        auto found = events.ordinals.find(memoKey);
        if (found == events.ordinals.end()) {
            std::uint32_t result = kXDBNone;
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
            // The student's calendar's own period of the key, where calendars share keys.
            const std::uint32_t calendar = student_.calendar;
            const auto period = [&import, calendar](const XString& text) {
                return import.GetPeriodIdx(text, calendar);
            };
            if (events.lastPeriods == nullptr || events.lastPeriodCalendar != calendar) {
                events.lastPeriods = &events.periods[calendar];
                events.lastPeriodCalendar = calendar;
            }
            auto& memo = *events.lastPeriods;
            unit_ = LookUp(memo, value, period);
            if (endColumn != nullptr) {
                const XString endText = import.GetFieldValue(endColumn);
                const std::uint32_t end = LookUp(memo, endText, period);
                between(unit_, ordinal(false, unit_), end, ordinal(false, end), endText);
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
                between(unit_, unit_, end, end, endValue);
            }
            // A slot the student's calendar does not have, once its periods or tumbles are
            // known, is no class: the line would widen every day of the calendar.
            if (student_.calendar != kXDBNone) {
                const std::uint32_t known = import.KnownTimeSlots(student_.calendar);
                const std::uint32_t declared =
                    calendar_ != nullptr && calendar_->importedTimeSlotCount != kXDBNone
                        ? calendar_->importedTimeSlotCount
                        : 0;
                structured_ = known != 0;
                if (structured_ && unit_ + duration_ >= std::max(known, declared))
                    throw EKVImpWarning("Time slot out of range in attendance record.");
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
            // The student's calendar's own time frame of the key, where calendars share keys.
            const std::uint32_t calendar = student_.calendar;
            const auto timeFrame = [&import, calendar](const XString& text) {
                return import.GetTimeFrameIdx(text, calendar);
            };
            if (events.lastFrames == nullptr || events.lastFrameCalendar != calendar) {
                events.lastFrames = &events.timeFrames[calendar];
                events.lastFrameCalendar = calendar;
            }
            auto& memo = *events.lastFrames;
            unit_ = LookUp(memo, value, timeFrame);
            if (endColumn != nullptr) {
                const XString endText = import.GetFieldValue(endColumn);
                const std::uint32_t end = LookUp(memo, endText, timeFrame);
                between(unit_, ordinal(true, unit_), end, ordinal(true, end), endText);
            }
            table_ = 3;
            break;
        }
    }
}

// The code and the values of the line's columns.
void KVUniversalImport::AttendanceLine::ReadValues() {
    codeKey_ =
        events_.codeColumn != nullptr
            ? &import_.FieldValueRef(events_.codeColumn, events_.scratch[EventsState::kCodeValue])
            : &events_.empty;
    import_.TranslateAttendanceCode(values_, false, &events_.valueColumns);
}

// The mark, found or created. A line with neither code nor amount makes no mark: it says
// nothing that could be counted, and is named.
void KVUniversalImport::AttendanceLine::FindOrCreateMark() {
    KVDBStudentAttTable* marks[] = {db_.STUD_APER(), db_.STUD_ADTM(), db_.STUD_ASEC(),
                                    db_.STUD_ATFR()};
    marksTable_ = marks[table_];
    KVAttMarkMap& map = events_.marks[table_];
    if (!map.Mirrors(marksTable_, marksTable_->GetRecordCount())) map.Load(marksTable_);
    found_ = map.Find(student_.number, day_, unit_);
    if (found_ != kXDBNone) {
        mark_ = marksTable_->Read(static_cast<std::int32_t>(found_));
    } else {
        if (codeKey_->Length() == 0 && !values_.AbsenceGiven && !values_.TardyGiven)
            throw EKVImpWarning("No attendance code or amount in attendance record.");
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
}

// The mark's span, code and values.
void KVUniversalImport::AttendanceLine::StoreValues() {
    mark_->SetDuration(duration_);
    mark_->SetLine(++import_.state_->attendanceLine);
    if (codeKey_->Length() > 0) {
        KVUniversalImport& import = import_;
        mark_->SetAttCodeIdx(LookUp(events_.codes, *codeKey_, [&import](const XString& text) {
            std::unique_ptr<KVDBAttCode> code = import.GetAttCode(text);
            import.schoolDatabase_->ATTC()->StoreRecord(code.get());
            return static_cast<std::uint32_t>(code->GetRecordNumber());
        }));
    }
    mark_->SetAttReasonIdx(kXDBNone);
    mark_->SetExcused(values_.Excused);
    mark_->SetExcusedGiven(values_.ExcusedGiven);
    mark_->SetAbsentScaled(values_.AbsenceGiven ? values_.Absence : -1);
    mark_->SetTardy(values_.TardyGiven ? values_.Tardy : kXDBNone);
}

// The mark: a new one appended, a found one stored in place.
void KVUniversalImport::AttendanceLine::StoreMark() {
    if (found_ != kXDBNone) {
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
    // An unset count (-1) is raised too; only the marks of a calendar without known periods or
    // tumbles tell its slots.
    const std::uint32_t slotCount = slot_ == Slot::TimeSlot ? unit_ + duration_ + 1 : 0;
    const bool raise = slot_ == Slot::TimeSlot && !structured_ &&
                       (calendar_->importedTimeSlotCount == kXDBNone ||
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

void KVUniversalImport::PlaceMarksInCalendar(std::uint32_t student, std::uint32_t calendar) {
    // A line that gives him another calendar later moves him, not the marks placed.
    if (!NoteCalendarGiven(student) || events_ == nullptr || calendar == kXDBNone) return;
    EventsState& events = *events_;
    if (events.database != schoolDatabase_.get()) return;
    const auto found = events.uncalendared.find(student);
    if (found == events.uncalendared.end()) return;
    const std::vector<std::pair<int, std::uint32_t>> marks = std::move(found->second);
    events.uncalendared.erase(found);
    // The marks' index entries are made from the map's keys, which moving marks changes.
    FlushAttendanceMarks();
    AttendanceLine(*this, events).Place(student, calendar, marks);
}

void KVUniversalImport::PlaceMarksOfDefaultCalendar() {
    if (events_ == nullptr || events_->database != schoolDatabase_.get()) return;
    EventsState& events = *events_;
    if (events.uncalendared.empty()) return;
    FlushAttendanceMarks();
    KVDBStudentTable* students = schoolDatabase_->STUD();
    if (students->GetOpenMode() == kXDBClosed) students->OpenRead(nullptr);
    // Kept: a line of a later pass may still give the student his calendar.
    for (const auto& [number, marks] : events.uncalendared) {
        std::unique_ptr<KVDBStudent> student = students->Read(static_cast<std::int32_t>(number));
        if (student != nullptr)
            AttendanceLine(*this, events).Place(number, student->GetCalendarIdx(), marks);
    }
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

// Attendance marks are appended during a file without entering the indexes, which are then
// completed here in one sorted pass: called at every header line and at the end of every
// file, before anything else can search or close the attendance tables.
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
