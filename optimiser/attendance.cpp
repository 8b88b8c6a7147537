// Attendance on the calendar grid: marks given by period or by section are placed on the
// date-and-slot table (STUD_ADTM), which every later reader of period attendance uses alone, and
// each student gets four totals of that table and four of the daily attendance (STUD_ATFR).
// Marks without a code get the generic code of their kind on the way.
//
// Every pass works one student at a time: the student's marks are gathered, their places on the
// grid sorted by (date, slot) and met in one walk of the student's date-and-slot records, so the
// work grows with the number of marks alone. Calendars are read once per pass.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "core/xstop.h"
#include "framework/logmanager.h"
#include "optimiser/cachesupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// The most slots after its first that one mark over a range of time slots covers.
constexpr std::uint32_t kMaxRangeSlots = 1024;

// An attendance date or a key (a student's, a section's) as a message quotes it: a value and a
// key of the school's data, so that the log that leaves the school does not carry them.
logtext::Arg DateText(std::int32_t day) {
    return logtext::Value(XDate(day).Format("YYYY/MM/DD"));
}

logtext::Arg MarkedKey(const char* key) {
    return logtext::Key(key);
}

// What the passes read of a calendar.
struct CalendarInfo {
    bool present = false;
    std::string label;
    std::uint32_t start = kXDBNone;  // day numbers, compared unsigned
    std::uint32_t end = kXDBNone;
    std::uint32_t slotCount = 0;
    bool dateTime = false;
    std::vector<std::uint32_t> dayTumbles;  // the tumble of day CalStartDate + i
    std::vector<std::uint32_t> dayValues;   // its attendance value, 0 when it takes none
    std::vector<std::uint32_t> periods;     // the calendar's periods in period order
};

std::vector<CalendarInfo> ReadCalendars(KVDBCalendarTable* calendars) {
    const std::uint32_t count = calendars->GetRecordCount();
    std::vector<CalendarInfo> out(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBCalendar> c = calendars->Read(static_cast<std::int32_t>(n));
        if (!c) continue;
        CalendarInfo& info = out[n];
        info.present = true;
        info.label = KVLDBOptimTableBuilder::FormatCalendarName(*c).CStr();
        info.start = static_cast<std::uint32_t>(c->GetCalStartDate().DayNumber());
        info.end = static_cast<std::uint32_t>(c->GetCalEndDate().DayNumber());
        info.slotCount = c->GetTimeSlotCount();
        info.dateTime = c->GetHasDateTimeSchedule();
        const XDBUInt32Array& periods = c->GetPeriods();
        for (std::uint32_t i = 0; i < periods.GetCount(); ++i)
            info.periods.push_back(periods.GetAt(i));
        const KVDBCalDateArray& days = c->GetCalDates();
        info.dayTumbles.resize(days.GetCount());
        info.dayValues.resize(days.GetCount());
        for (std::uint32_t i = 0; i < days.GetCount(); ++i) {
            info.dayTumbles[i] = days.GetWord(i, 1);
            info.dayValues[i] = days.GetWord(i, 3);
        }
    }
    return out;
}

const CalendarInfo& CalendarOf(const std::vector<CalendarInfo>& calendars, std::uint32_t n) {
    static const CalendarInfo kMissing;
    return n < calendars.size() ? calendars[n] : kMissing;
}

bool OutOfRange(const CalendarInfo& calendar, std::int32_t date) {
    const std::uint32_t day = static_cast<std::uint32_t>(date);
    return day < calendar.start || day > calendar.end;
}

// A day of the calendar's range that the calendar says takes no attendance: a listed day
// without attendance, a weekend, or a day a calendar that lists its days left out.
bool TakesNoAttendance(const CalendarInfo& calendar, std::int32_t date) {
    if (OutOfRange(calendar, date)) return false;
    const std::uint32_t day = static_cast<std::uint32_t>(date) - calendar.start;
    return day < calendar.dayValues.size() && calendar.dayValues[day] == 0;
}

// Every record of one owner through an index ordered by OwnerIdx first, hidden ones too when
// asked, read into memory before the caller changes anything.
std::vector<std::unique_ptr<KVDBStudentAtt>> OwnedMarks(XDBIndex* index, XDBDatabase* database,
                                                        std::uint32_t owner, bool hiddenToo) {
    std::vector<std::unique_ptr<KVDBStudentAtt>> out;
    KVDBStudentAtt key(database);
    key.SetOwnerIdx(owner);
    XDBIndexSearch search(index);
    std::unique_ptr<XDBRecord> found =
        hiddenToo ? search.FindFirstWith(key, XDBRecord::CompareOwner)
                  : search.FindFirstVisibleWith(key, XDBRecord::CompareOwner);
    while (found) {
        out.push_back(XDBRecordAs<KVDBStudentAtt>(std::move(found)));
        found = hiddenToo ? search.FindNextWith(key, XDBRecord::CompareOwner)
                          : search.FindNextVisibleWith(key, XDBRecord::CompareOwner);
    }
    return out;
}

// What a mark gives the place on the grid it fills, copied out of its record, so that a student's
// marks are held without a record object each.
struct MarkValues {
    std::int32_t date;
    std::uint32_t unit;  // period, section or time frame
    std::uint32_t code;
    std::uint32_t reason;
    bool excused;
    bool excusedGiven;
    std::int32_t absent;
    std::uint32_t tardy;
    std::uint32_t duration;  // further slots the mark covers; -1 (unset) is none
    std::uint32_t number;    // the record's number, within its table
    std::uint32_t line;      // where its line came in the import's reading order; -1 unknown
    std::uint32_t calendar;  // the calendar of its grid where not the student's; -1 his
};

// Whether a mark from the line `line` (record `number` of the same table) came after the mark
// that fills a place. Reading positions span the four tables; a mark stored without one falls back
// to the record order of its table.
bool ComesAfter(std::uint32_t line, std::uint32_t number, std::uint32_t placedLine,
                std::uint32_t placedNumber) {
    if (line != kXDBNone && placedLine != kXDBNone) return line > placedLine;
    return number > placedNumber;
}

// Writes a mark's values into the record of one place it covers: one slot, shown.
void PlaceMark(KVDBStudentAtt* record, const MarkValues& source) {
    record->SetAttCodeIdx(source.code);
    record->SetAttReasonIdx(source.reason);
    record->SetExcused(source.excused);
    record->SetExcusedGiven(source.excusedGiven);
    record->SetAbsentScaled(source.absent);
    record->SetTardy(source.tardy);
    record->SetDuration(0);
    record->SetLine(source.line);
    record->SetVisible(true);
}

// How many slots after its own a mark covers: the import stores end - start.
std::uint32_t SpanOf(const MarkValues& mark) {
    return mark.duration == kXDBNone ? 0u : mark.duration;
}

MarkValues ValuesOf(const KVDBStudentAtt& mark) {
    return MarkValues{mark.GetDate().DayNumber(),
                      mark.GetTimeFrameIdx(),
                      mark.GetAttCodeIdx(),
                      mark.GetAttReasonIdx(),
                      mark.GetExcused(),
                      mark.GetExcusedGiven(),
                      mark.GetAbsent(),
                      mark.GetTardy(),
                      mark.GetDuration(),
                      static_cast<std::uint32_t>(mark.GetRecordNumber()),
                      mark.GetLine(),
                      kXDBNone};
}

// The visible records of an index ordered by OwnerIdx first, handed out owner by owner in one
// walk of the index: a pass that asks for its owners in rising order then reads the index once
// instead of searching it for every owner. Owners never asked for are passed over. Each entry is
// read into the table's probe record, not a record of its own.
class OwnerWalk {
public:
    explicit OwnerWalk(XDBIndex* index) : index_(index) {}

    // Owners must be asked for in rising order. Records the caller adds for an owner already
    // taken move the rest of the index on; the count is read again for that.
    void Take(std::uint32_t owner, std::vector<MarkValues>& out) {
        out.clear();
        count_ = index_->GetCount();
        for (; next_ < count_; ++next_) {
            const KVDBStudentAtt& mark = Probe(next_);
            if (mark.GetOwnerIdx() > owner) break;
            if (!mark.IsVisible()) continue;
            if (mark.GetOwnerIdx() == owner)
                out.push_back(ValuesOf(mark));
            else
                passedOver_.push_back({mark.GetOwnerIdx(), ValuesOf(mark)});
        }
    }

    // The visible marks of owners never asked for (a student without a record), with their
    // owners, up to the last owner asked for.
    struct PassedOver {
        std::uint32_t owner;
        MarkValues mark;
    };
    const std::vector<PassedOver>& PassedOverMarks() const { return passedOver_; }

private:
    const KVDBStudentAtt& Probe(std::uint32_t i) {
        const XDBRecord* record = index_->ProbeEntryRecord(i);
        // The table keeps one probe object, so its class is checked once.
        if (record != checked_) {
            if (dynamic_cast<const KVDBStudentAtt*>(record) == nullptr)
                XThrowError(0, "Record %d is not of the class its table reads.",
                            record->GetRecordNumber());
            checked_ = record;
        }
        return *static_cast<const KVDBStudentAtt*>(record);
    }

    XDBIndex* index_;
    std::vector<PassedOver> passedOver_;
    std::uint32_t count_ = 0;
    std::uint32_t next_ = 0;
    const XDBRecord* checked_ = nullptr;
};

// The lines of a pass that name one mark each, counted by cause: the first few of a cause are
// written as they are, and one line at the end of the pass gives the count of the cause, so that
// a school whose marks all meet one fault gets a few examples and a count, not a line per mark.
class MarkLines {
public:
    static constexpr std::uint64_t kExamples = 3;

    MarkLines(KVLDBOptimTableBuilder& builder, const char* kind) : builder_(builder), kind_(kind) {}
    MarkLines(const MarkLines&) = delete;
    MarkLines& operator=(const MarkLines&) = delete;

    // Counts a mark of the cause (a fixed text); true while its line is to be written.
    bool Take(const char* cause) {
        for (Cause& known : causes_)
            if (known.text == cause) return ++known.count <= kExamples;
        causes_.push_back({cause, 1});
        return true;
    }

    // The count of every cause that had more marks than examples.
    void Finish() {
        for (const Cause& cause : causes_)
            if (cause.count > kExamples)
                builder_.LogWarning(LogMessage(
                    "%1 attendance: %2 marks %3; the first %4 are named above.",
                    logtext::Program(kind_), cause.count, logtext::Program(cause.text), kExamples));
        causes_.clear();
    }

private:
    struct Cause {
        const char* text;
        std::uint64_t count;
    };
    KVLDBOptimTableBuilder& builder_;
    const char* kind_;
    std::vector<Cause> causes_;
};

constexpr char kNoTumbleEntry[] = "had no tumble entry on their date";
constexpr char kSectionOutOfRange[] = "were out of their calendar's range";
constexpr char kNoRotationDay[] = "were on a day without a rotation day";
constexpr char kSectionMeetsNowhere[] = "were of a section that meets on no date";
constexpr char kSectionNotThatDay[] = "were on a day their section does not meet";
constexpr char kSectionWithoutGrid[] = "were of a section whose calendar has no date grid";
constexpr char kSectionWithoutCalendar[] = "were of a section whose calendar no record holds";
constexpr char kWithoutGrid[] = "were of a student whose calendar has no date grid";
constexpr char kWithoutCalendar[] = "were of a student whose calendar no record holds";
constexpr char kWithoutStudent[] = "were of no student record";
constexpr char kLeftOver[] = "were not placed";

// The account's last word on the marks of a student that a pass neither placed nor named, so
// that no mark the school sent vanishes without a word: one level-4 line per date, naming the
// student, the date and the unit, for the first marks of the cause, which the pass's lines then
// count.
template <class UnitText>
void NameUnplaced(KVLDBOptimTableBuilder& builder, MarkLines& lines, const char* kind,
                  const char* cause, const logtext::Arg& student, const LogMessage& why,
                  const std::vector<MarkValues>& marks, const std::vector<std::uint8_t>& settled,
                  const UnitText& unitText) {
    std::int32_t last = -1;
    for (std::size_t m = 0; m < marks.size(); ++m) {
        if (settled[m] || !lines.Take(cause) || marks[m].date == last) continue;
        last = marks[m].date;
        const LogMessage unit = unitText(marks[m].unit);
        if (why.isEmpty())
            builder.LogWarning(LogMessage("%1 attendance of student %2 on %3 (%4) was not placed.",
                                          logtext::Program(kind), student, DateText(marks[m].date),
                                          unit));
        else
            builder.LogWarning(
                LogMessage("%1 attendance of student %2 on %3 (%4) was not placed: %5.",
                           logtext::Program(kind), student, DateText(marks[m].date), unit, why));
    }
}

// Marks of owners that no student record holds.
template <class UnitText>
void NamePassedOver(KVLDBOptimTableBuilder& builder, MarkLines& lines, const char* kind,
                    const std::vector<OwnerWalk::PassedOver>& marks, const UnitText& unitText) {
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // Marks of one owner and date share their line, and are counted each.
        if (i > 0 && marks[i - 1].owner == marks[i].owner &&
            marks[i - 1].mark.date == marks[i].mark.date) {
            lines.Take(kWithoutStudent);
            continue;
        }
        NameUnplaced(builder, lines, kind, kWithoutStudent, LogMessage("record %1", marks[i].owner),
                     "no student record holds it", {marks[i].mark}, {0}, unitText);
    }
}

// A place on the grid and the mark that fills it (an index into the student's marks).
struct Target {
    std::uint32_t date;
    std::uint32_t slot;
    std::size_t source;
};

// Finds or creates the student's date-and-slot record of every target and copies the source's
// values into it. Targets are sorted stably by (date, slot, source record), so of several marks
// of one pass for one place the last gathered of the latest record wins (a range and a single
// mark of one slot: the later line), and met with the student's records (hidden ones too) in one
// walk. Each place is a mark of its own: one slot long. The targets written go to `placed`.
void PlaceTargets(KVDBStudentAttTable* grid, XDBDatabase* database, std::uint32_t student,
                  std::vector<Target>& targets, const std::vector<MarkValues>& sources,
                  std::vector<Target>& placed) {
    placed.clear();
    if (targets.empty()) return;
    std::stable_sort(targets.begin(), targets.end(), [&](const Target& a, const Target& b) {
        if (a.date != b.date) return a.date < b.date;
        if (a.slot != b.slot) return a.slot < b.slot;
        const MarkValues& x = sources[a.source];
        const MarkValues& y = sources[b.source];
        return ComesAfter(y.line, y.number, x.line, x.number);
    });
    std::vector<std::unique_ptr<KVDBStudentAtt>> existing =
        OwnedMarks(grid->GetDateIndex(), database, student, true);
    std::size_t e = 0;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const Target& target = targets[t];
        if (t + 1 < targets.size() && targets[t + 1].date == target.date &&
            targets[t + 1].slot == target.slot)
            continue;  // a later mark fills the same place
        auto keyOf = [](const KVDBStudentAtt& r) {
            return std::make_pair(static_cast<std::uint32_t>(r.GetDate().DayNumber()),
                                  r.GetTimeFrameIdx());
        };
        const auto wanted = std::make_pair(target.date, target.slot);
        while (e < existing.size() && keyOf(*existing[e]) < wanted) ++e;
        std::unique_ptr<KVDBStudentAtt> created;
        KVDBStudentAtt* record;
        if (e < existing.size() && keyOf(*existing[e]) == wanted) {
            record = existing[e].get();
            // A place filled from a later line, in whatever form, keeps its mark.
            const MarkValues& source = sources[target.source];
            if (record->IsVisible() && source.line != kXDBNone && record->GetLine() != kXDBNone &&
                record->GetLine() > source.line)
                continue;
        } else {
            created = std::make_unique<KVDBStudentAtt>(database);
            created->SetOwnerIdx(student);
            created->SetDate(XDate(static_cast<std::int32_t>(target.date)));
            created->SetTimeFrameIdx(target.slot);
            record = created.get();
        }
        // No import pass runs over the table here, so a place written again must show itself.
        PlaceMark(record, sources[target.source]);
        grid->MarkImported(record);
        grid->StoreRecord(record);
        placed.push_back(target);
    }
}

// Keeps the places the targets wrote on the grid of a calendar the student has left (the
// builder's record of them), and forgets a place a mark of his own calendar wrote again.
template <class Places>
void NoteGridPlaces(Places& places, std::uint32_t student, const std::vector<Target>& placed,
                    const std::vector<MarkValues>& sources) {
    for (const Target& target : placed) {
        const std::uint32_t calendar = sources[target.source].calendar;
        if (calendar == kXDBNone && places.empty()) continue;
        const typename Places::key_type place{student, static_cast<std::int32_t>(target.date),
                                              target.slot};
        if (calendar != kXDBNone)
            places[place] = calendar;
        else
            places.erase(place);
    }
}

// An attendance code's values; an unset amount is none.
struct CodeValues {
    bool present = false;
    bool defined = true;  // the school's code table holds it, not only a mark's line
    std::int32_t absent = 0;
    std::uint32_t tardy = 0;
    bool excused = false;
};

CodeValues ValuesOf(const KVDBAttCode& code) {
    CodeValues v;
    v.present = true;
    v.absent = code.GetAbsent() == -1 ? 0 : code.GetAbsent();
    v.tardy = code.GetTardy() == kXDBNone ? 0 : code.GetTardy();
    v.excused = code.GetExcused();
    // A code the lookups of marks made holds no values; one with values was defined somewhere.
    v.defined = code.IsDefinedExplicit() || v.absent != 0 || v.tardy != 0;
    return v;
}

// The generic codes, by the slot of GenericAttCode: 0 excused absence, 1 unexcused absence,
// 2 excused tardy, 3 unexcused tardy.
struct GenericCode {
    const char* prefixes;  // search 2: a Code beginning with one of these letters
    const char* adminKey;
    const char* code;
    const char* name;
};
constexpr GenericCode kGenericCodes[4] = {
    {"EX", "KESTRAVANE GENERIC EXCUSED ABSENCE", "E", "Excused Absent"},
    {"U", "KESTRAVANE GENERIC UNEXCUSED ABSENCE", "U", "Unexcused Absent"},
    {"T", "KESTRAVANE GENERIC EXCUSED TARDY", "T", "Excused Tardy"},
    {"L", "KESTRAVANE GENERIC UNEXCUSED TARDY", "L", "Unexcused Tardy"},
};

}  // namespace

XString KVLDBOptimTableBuilder::GetPeriodKey(std::uint32_t periodIdx) {
    KVLDBRecordCache::Ref period = PeriodCache_.Get(SchoolDatabase_->PERD(), periodIdx);
    return period ? XString(period.As<KVDBPeriod>()->GetAdminKey()) : XString();
}

XString KVLDBOptimTableBuilder::GetTermKey(std::uint32_t termIdx) {
    KVLDBRecordCache::Ref term = TermCache_.Get(SchoolDatabase_->TERM(), termIdx);
    return term ? XString(term.As<KVDBTerm>()->GetAdminKey()) : XString();
}

void KVLDBOptimTableBuilder::ExpandPeriodAttendance() {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBStudentAttTable* marks = db.STUD_APER();
    if (marks->CountRecords() == 0) return;
    KVDBStudentAttTable* grid = db.STUD_ADTM();
    db.STUD()->OpenRead(nullptr);
    db.CALE()->OpenRead(nullptr);
    marks->OpenRead(marks->GetDateIndex());
    grid->OpenWrite();
    const std::vector<CalendarInfo> calendars = ReadCalendars(db.CALE());

    const std::uint32_t count = db.STUD()->GetRecordCount();
    std::vector<Target> targets;
    std::vector<Target> placed;
    std::vector<MarkValues> sources;
    // The marks' table is only read here, so one walk of its index serves every student.
    OwnerWalk walk(marks->GetDateIndex());
    XStopCheck stop;
    // The account of the pass: every mark of a student ends it placed on the slots it covers or
    // named by a line; one that ends with neither is named at the end of its student.
    std::vector<std::uint8_t> settled;
    MarkLines markLines(*this, "Period");
    auto periodText = [&](std::uint32_t period) {
        return LogMessage("period %1", logtext::Code(GetPeriodKey(period)));
    };
    // The periods of each tumble's slots, copied out of its record at its first use: every mark
    // looks through its day's.
    std::vector<std::vector<std::uint32_t>> tumbleSlots(TumbleCache_.Count());
    std::vector<std::uint8_t> tumbleSlotsRead(TumbleCache_.Count(), 0);
    // The tumble is TumbleCache_'s item tumbleIdx, so the index lies below its count.
    auto slotPeriodsOf = [&](std::uint32_t tumbleIdx,
                             const XDBRecord* tumble) -> const std::vector<std::uint32_t>& {
        std::vector<std::uint32_t>& periodsOfSlots = tumbleSlots[tumbleIdx];
        if (!tumbleSlotsRead[tumbleIdx]) {
            const XDBUInt32Array& periods =
                static_cast<const KVDBTumble*>(tumble)->GetSlotPeriods();
            periodsOfSlots.resize(periods.GetCount());
            for (std::uint32_t i = 0; i < periods.GetCount(); ++i)
                periodsOfSlots[i] = periods.GetAt(i);
            tumbleSlotsRead[tumbleIdx] = 1;
        }
        return periodsOfSlots;
    };
    // The calendar of each period, which a mark names: a mark of a period the student's
    // calendar does not hold was made under the calendar that held the student that day, and
    // is placed on that calendar's grid.
    std::vector<std::uint32_t> periodCalendars(PeriodCache_.Count(), kXDBNone);
    for (std::uint32_t p = 0; p < periodCalendars.size(); ++p)
        if (const XDBRecord* period = PeriodCache_.Item(p))
            periodCalendars[p] = period->GetOwnerIdx();
    // Whether each calendar holds each period, told without a search per mark.
    std::vector<std::vector<std::uint8_t>> holdsPeriod(calendars.size());
    for (std::size_t c = 0; c < calendars.size(); ++c) {
        holdsPeriod[c].assign(periodCalendars.size(), 0);
        for (const std::uint32_t period : calendars[c].periods)
            if (period < periodCalendars.size()) holdsPeriod[c][period] = 1;
    }
    const auto holds = [&](std::uint32_t calendar, std::uint32_t period) {
        return calendar < holdsPeriod.size() && period < holdsPeriod[calendar].size() &&
               holdsPeriod[calendar][period] != 0;
    };
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        std::unique_ptr<KVDBStudent> student = db.STUD()->Read(static_cast<std::int32_t>(n));
        if (!student) continue;
        const std::uint32_t own = student->GetCalendarIdx();
        const CalendarInfo& home = CalendarOf(calendars, own);
        const bool explicitly = student->IsDefinedExplicit();
        // The calendar whose grid takes a mark of the period.
        const auto calendarOfMark = [&](std::uint32_t period) {
            const std::uint32_t other =
                period < periodCalendars.size() ? periodCalendars[period] : kXDBNone;
            if (other == own || holds(own, period)) return own;
            const CalendarInfo& held = CalendarOf(calendars, other);
            return held.present && held.dateTime && holds(other, period) ? other : own;
        };
        walk.Take(n, sources);
        settled.assign(sources.size(), 0);
        if (!home.present) {
            NameUnplaced(*this, markLines, "Period", kWithoutCalendar,
                         MarkedKey(student->GetAdminKey()), "no record holds its calendar", sources,
                         settled, periodText);
            continue;
        }
        targets.clear();
        std::int32_t previous = -1;
        for (std::size_t m = 0; m < sources.size(); ++m) {
            MarkValues& mark = sources[m];
            const std::int32_t date = mark.date;
            const bool newDate = date != previous;
            previous = date;
            const std::uint32_t markCalendar = calendarOfMark(mark.unit);
            mark.calendar = markCalendar == own ? kXDBNone : markCalendar;
            const CalendarInfo& calendar =
                markCalendar == own ? home : CalendarOf(calendars, markCalendar);
            // Reports only where the calendar pass built a date grid; it said why it did not,
            // and the account names the marks.
            const bool logging = calendar.dateTime;
            // Made only for a line that names a problem: most marks have none.
            const auto suffix = [&] {
                return LogMessage(" for student %1 %2", MarkedKey(student->GetAdminKey()),
                                  logtext::Code(calendar.label));
            };
            if (OutOfRange(calendar, date)) {
                if (logging && newDate)
                    LogRecordProblem(explicitly, LogMessage("Period attendance date %1 is out of "
                                                            "range%2",
                                                            DateText(date), suffix()));
                // The line of its date names it.
                settled[m] = logging;
                continue;
            }
            if (TakesNoAttendance(calendar, date)) {
                if (logging) ReportDayWithoutAttendance(markCalendar, calendar.label, date);
                settled[m] = logging;
                continue;
            }
            const std::uint32_t day = static_cast<std::uint32_t>(date) - calendar.start;
            const std::uint32_t tumbleIdx =
                day < calendar.dayTumbles.size() ? calendar.dayTumbles[day] : kXDBNone;
            const XDBRecord* tumble = TumbleCache_.Item(tumbleIdx);
            if (tumble == nullptr) {
                if (logging && newDate)
                    LogRecordProblem(explicitly,
                                     LogMessage("Period attendance date %1 has no tumble%2",
                                                DateText(date), suffix()));
                settled[m] = logging;
                continue;
            }
            const std::vector<std::uint32_t>& periods = slotPeriodsOf(tumbleIdx, tumble);
            const std::uint32_t daySlots = static_cast<std::uint32_t>(periods.size());
            // Every slot of one period that day (a period may meet twice); false when it does not
            // meet that day, which is named.
            auto placePeriod = [&](std::uint32_t period) {
                bool placed = false;
                for (std::uint32_t i = 0; i < daySlots; ++i) {
                    if (periods[i] != period) continue;
                    targets.push_back({static_cast<std::uint32_t>(date), i, m});
                    placed = true;
                }
                if (!placed && logging && markLines.Take(kNoTumbleEntry))
                    LogRecordProblem(
                        explicitly,
                        LogMessage("Period attendance period %1 has no tumble entry "
                                   "on %2%3",
                                   logtext::Code(GetPeriodKey(period)), DateText(date), suffix()));
                if (placed || logging) settled[m] = 1;
            };
            // A mark over a range of periods covers the periods from its start through its end
            // in the calendar's period order (the import counts the range in that order),
            // wherever each falls that day: a rotating day runs them in another order.
            const std::uint32_t span = SpanOf(mark);
            if (span == 0) {
                placePeriod(mark.unit);
                continue;
            }
            const auto first =
                std::find(calendar.periods.begin(), calendar.periods.end(), mark.unit);
            if (first == calendar.periods.end()) {
                // A period the calendar does not list has no period order here: the day's own
                // order is the only one, from each slot of the start on.
                bool placed = false;
                for (std::uint32_t i = 0; i < daySlots; ++i) {
                    if (periods[i] != mark.unit) continue;
                    const std::uint32_t last = std::min(daySlots - 1, i + std::min(span, daySlots));
                    for (std::uint32_t k = i; k <= last; ++k)
                        targets.push_back({static_cast<std::uint32_t>(date), k, m});
                    placed = true;
                }
                if (placed)
                    settled[m] = 1;
                else
                    placePeriod(mark.unit);
                continue;
            }
            const std::size_t from = static_cast<std::size_t>(first - calendar.periods.begin());
            const std::size_t to = std::min<std::size_t>(calendar.periods.size() - 1, from + span);
            for (std::size_t k = from; k <= to; ++k) placePeriod(calendar.periods[k]);
        }
        NameUnplaced(*this, markLines, "Period", home.dateTime ? kLeftOver : kWithoutGrid,
                     MarkedKey(student->GetAdminKey()),
                     home.dateTime ? LogMessage()
                                   : LogMessage("%1 has no date grid", logtext::Code(home.label)),
                     sources, settled, periodText);
        PlaceTargets(grid, &db, n, targets, sources, placed);
        NoteGridPlaces(ForeignGridPlaces_, n, placed, sources);
    }
    NamePassedOver(*this, markLines, "Period", walk.PassedOverMarks(), periodText);
    markLines.Finish();
    db.CloseAllTables();
}

void KVLDBOptimTableBuilder::ExpandSectionAttendance() {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBStudentAttTable* marks = db.STUD_ASEC();
    if (marks->CountRecords() == 0) return;
    KVDBStudentAttTable* grid = db.STUD_ADTM();
    KVDBPersonSectionTable* links = db.STUD_SECT();
    for (XDBTable* table :
         std::initializer_list<XDBTable*>{db.SECT_SCHE(), db.STUD(), db.CALE(), db.SECT()})
        table->OpenRead(nullptr);
    marks->OpenRead(marks->GetTimeFrameIndex());
    links->OpenRead(links->GetOwnerRecordIndex());
    grid->OpenWrite();
    const std::vector<CalendarInfo> calendars = ReadCalendars(db.CALE());

    // Per section its calendar and its grid cells, sorted; read the first time a student needs
    // them.
    const std::uint32_t sectionCount = db.SECT()->GetRecordCount();
    std::vector<std::uint32_t> sectionCalendars(sectionCount, kXDBNone);
    std::vector<std::string> sectionKeys(sectionCount);
    for (std::uint32_t s = 0; s < sectionCount; ++s) {
        std::unique_ptr<KVDBSection> section = db.SECT()->Read(static_cast<std::int32_t>(s));
        if (!section) continue;
        sectionCalendars[s] = section->GetCalendarIdx();
        sectionKeys[s] = section->GetAdminKey();
    }
    std::vector<std::unique_ptr<std::vector<std::uint32_t>>> sectionCells(sectionCount);
    auto cellsOf = [&](std::uint32_t s) -> const std::vector<std::uint32_t>* {
        if (s >= sectionCount) return nullptr;
        if (!sectionCells[s]) {
            auto cells = std::make_unique<std::vector<std::uint32_t>>();
            std::unique_ptr<KVDBSchedule> schedule =
                db.SECT_SCHE()->Read(static_cast<std::int32_t>(s));
            if (schedule) {
                const XDBUInt32Array& list = schedule->GetDateTimeMeetings();
                cells->reserve(list.GetCount());
                for (std::uint32_t i = 0; i < list.GetCount(); ++i) cells->push_back(list.GetAt(i));
                std::sort(cells->begin(), cells->end());
            }
            sectionCells[s] = std::move(cells);
        }
        return sectionCells[s].get();
    };

    const std::uint32_t count = db.STUD()->GetRecordCount();
    std::vector<Target> targets;
    std::vector<Target> placed;
    std::vector<MarkValues> sources;
    XStopCheck stop;
    // Every mark of a student, by section then date: a mark counts on its section's meeting
    // that day whether or not the student is in the section now (links carry no dates).
    OwnerWalk everyMark(marks->GetTimeFrameIndex());
    std::vector<MarkValues> studentMarks;
    // The account of the pass: every mark is placed or named; one that ends with neither is
    // named at the end of its student.
    std::vector<std::uint8_t> settledMarks;
    // The student's sections in the order their marks are placed: those he is not in first, then
    // his own in the order he was linked to them, so that of two sections meeting in one slot the
    // one linked later wins where the lines do not tell.
    std::vector<std::uint32_t> order;
    MarkLines markLines(*this, "Section");
    auto sectionText = [&](std::uint32_t s) {
        return s < sectionCount ? LogMessage("Section %1", MarkedKey(sectionKeys[s].c_str()))
                                : LogMessage("Section %1", s);
    };
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        std::unique_ptr<KVDBStudent> student = db.STUD()->Read(static_cast<std::int32_t>(n));
        if (!student) continue;
        const std::uint32_t own = student->GetCalendarIdx();
        const CalendarInfo& home = CalendarOf(calendars, own);
        everyMark.Take(n, studentMarks);
        settledMarks.assign(studentMarks.size(), 0);
        if (!home.present || !home.dateTime) {
            // No grid to place them on: the calendar pass said why, and the account names the
            // marks.
            NameUnplaced(*this, markLines, "Section",
                         home.present ? kWithoutGrid : kWithoutCalendar,
                         MarkedKey(student->GetAdminKey()),
                         home.present ? LogMessage("%1 has no date grid", logtext::Code(home.label))
                                      : LogMessage("no record holds its calendar"),
                         studentMarks, settledMarks, sectionText);
            continue;
        }
        const bool explicitly = student->IsDefinedExplicit();
        targets.clear();
        sources.clear();

        std::vector<std::uint32_t> linked;
        optimcache::ForEachVisibleOwned<XDBOwnedRecord>(
            links->GetOwnerRecordIndex(), &db, n,
            [&](const XDBOwnedRecord& link) { linked.push_back(link.GetRecordIdx()); });
        order.clear();
        for (std::size_t m = 0; m < studentMarks.size(); ++m) {
            const std::uint32_t s = studentMarks[m].unit;
            if (m > 0 && studentMarks[m - 1].unit == s) continue;
            if (std::find(linked.begin(), linked.end(), s) == linked.end()) order.push_back(s);
        }
        order.insert(order.end(), linked.begin(), linked.end());

        // A mark that finds no place is named or counted by its cause, so that no mark the school
        // sent is lost without a word, and a section that meets nowhere costs a few lines, not
        // one per student.
        auto reportDropped = [&](std::uint32_t s, std::int32_t date, const char* cause,
                                 const LogMessage& why) {
            if (!markLines.Take(cause)) return;
            const bool known = s < sectionCount;
            LogRecordProblem(
                explicitly,
                LogMessage("Section attendance on %1 for Section %2 of %3 was not placed for "
                           "student %4 %5: %6.",
                           DateText(date),
                           known ? MarkedKey(sectionKeys[s].c_str()) : logtext::Arg(s),
                           logtext::Code(
                               CalendarOf(calendars, known ? sectionCalendars[s] : kXDBNone).label),
                           MarkedKey(student->GetAdminKey()), logtext::Code(home.label), why));
        };
        for (std::uint32_t s : order) {
            // The section's marks: a stretch of the student's, which come by section.
            const auto begin = std::lower_bound(
                studentMarks.begin(), studentMarks.end(), s,
                [](const MarkValues& m, std::uint32_t unit) { return m.unit < unit; });
            if (begin == studentMarks.end() || begin->unit != s) continue;
            // A section of another calendar (one the student has left, or one he is kept in under
            // the pragma ignorestaffmultical) places its marks on that calendar's grid.
            const std::uint32_t calendarIdx = s < sectionCount ? sectionCalendars[s] : kXDBNone;
            const CalendarInfo& calendar = CalendarOf(calendars, calendarIdx);
            const std::vector<std::uint32_t>* cells =
                calendar.present && calendar.dateTime ? cellsOf(s) : nullptr;
            const std::uint64_t slotCount = calendar.slotCount;
            const auto rotationGap = DaysWithoutRotation_.find(calendarIdx);
            const std::vector<std::int32_t>* withoutRotation =
                rotationGap == DaysWithoutRotation_.end() || rotationGap->second.empty()
                    ? nullptr
                    : &rotationGap->second;
            std::size_t c = 0;
            for (auto it = begin; it != studentMarks.end() && it->unit == s; ++it) {
                const MarkValues& mark = *it;
                const std::int32_t date = mark.date;
                // Each way through below places the mark, or names or counts it.
                settledMarks[static_cast<std::size_t>(it - studentMarks.begin())] = 1;
                if (cells == nullptr) {
                    if (calendar.present)
                        reportDropped(
                            s, date, kSectionWithoutGrid,
                            LogMessage("%1 has no date grid", logtext::Code(calendar.label)));
                    else
                        reportDropped(s, date, kSectionWithoutCalendar,
                                      LogMessage("no record holds the section's calendar"));
                    continue;
                }
                if (OutOfRange(calendar, date)) {
                    if (markLines.Take(kSectionOutOfRange))
                        LogRecordProblem(
                            explicitly,
                            LogMessage("Section attendance date %1 is out of range for "
                                       "student %2 %3",
                                       DateText(date), MarkedKey(student->GetAdminKey()),
                                       logtext::Code(calendar.label)));
                    continue;
                }
                if (TakesNoAttendance(calendar, date)) {
                    ReportDayWithoutAttendance(calendarIdx, calendar.label, date);
                    continue;
                }
                const std::uint64_t first =
                    slotCount * (static_cast<std::uint32_t>(date) - calendar.start);
                // Marks come in date order, so the cells are merged forward.
                while (c < cells->size() && (*cells)[c] < first) ++c;
                bool used = false;
                for (std::size_t k = c; k < cells->size() && (*cells)[k] < first + slotCount; ++k) {
                    targets.push_back({static_cast<std::uint32_t>(date),
                                       static_cast<std::uint32_t>((*cells)[k] - first),
                                       sources.size()});
                    used = true;
                }
                if (!used && withoutRotation != nullptr &&
                    std::binary_search(withoutRotation->begin(), withoutRotation->end(), date)) {
                    // The section meets by rotation day, and the calendar could not tell this
                    // day's: the mark is named with its date, not lost with the section's.
                    if (markLines.Take(kNoRotationDay))
                        LogRecordProblem(
                            explicitly,
                            LogMessage("Section attendance on %1 for Section %2 was not placed for "
                                       "student %3 %4: the day has no rotation day.",
                                       DateText(date), MarkedKey(sectionKeys[s].c_str()),
                                       MarkedKey(student->GetAdminKey()),
                                       logtext::Code(calendar.label)));
                    continue;
                }
                if (used) {
                    sources.push_back(mark);
                    sources.back().calendar = calendarIdx == own ? kXDBNone : calendarIdx;
                    // Where the lines do not tell, the later section of the order wins.
                    sources.back().number = static_cast<std::uint32_t>(sources.size());
                } else if (cells->empty()) {
                    // No meetings at all (a conflict with its calendar left it out of every
                    // schedule, or it names none), or a meeting without a period, which has no
                    // slot to hold the mark.
                    reportDropped(s, date, kSectionMeetsNowhere,
                                  LogMessage("the section meets on no date"));
                } else {
                    reportDropped(s, date, kSectionNotThatDay,
                                  LogMessage("the section does not meet that day"));
                }
            }
        }
        NameUnplaced(*this, markLines, "Section", kLeftOver, MarkedKey(student->GetAdminKey()),
                     LogMessage(), studentMarks, settledMarks, sectionText);
        PlaceTargets(grid, &db, n, targets, sources, placed);
        NoteGridPlaces(ForeignGridPlaces_, n, placed, sources);
    }
    NamePassedOver(*this, markLines, "Section", everyMark.PassedOverMarks(), sectionText);
    markLines.Finish();
    db.CloseAllTables();
}

void KVLDBOptimTableBuilder::ReportDayWithoutAttendance(std::uint32_t calendarIdx,
                                                        const std::string& label,
                                                        std::int32_t date) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(calendarIdx) << 32) | static_cast<std::uint32_t>(date);
    if (!DaysWithoutAttendanceReported_.insert(key).second) return;
    LogWarning(LogMessage("Attendance on %1 was not counted: %2 takes no attendance that day.",
                          DateText(date), logtext::Code(label)));
}

void KVLDBOptimTableBuilder::ExpandAttendanceRanges() {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    db.STUD()->OpenRead(nullptr);
    db.CALE()->OpenRead(nullptr);
    // The time frames of each calendar in their order, for marks over a range of time frames.
    std::vector<std::vector<std::uint32_t>> calendarFrames(db.CALE()->GetRecordCount());
    for (std::uint32_t c = 0; c < calendarFrames.size(); ++c) {
        std::unique_ptr<KVDBCalendar> calendar = db.CALE()->Read(static_cast<std::int32_t>(c));
        if (!calendar) continue;
        const XDBUInt32Array& frames = calendar->GetTimeFrames();
        for (std::uint32_t i = 0; i < frames.GetCount(); ++i)
            calendarFrames[c].push_back(frames.GetAt(i));
    }
    for (const bool timeFrames : {false, true}) {
        KVDBStudentAttTable* marks = timeFrames ? db.STUD_ATFR() : db.STUD_ADTM();
        if (marks->CountRecords() == 0) continue;
        marks->OpenWrite();
        ExpandRanges(marks, timeFrames ? &calendarFrames : nullptr);
        marks->Close();
    }
    db.CloseAllTables();
}

void KVLDBOptimTableBuilder::ExpandRanges(
    KVDBStudentAttTable* marks, const std::vector<std::vector<std::uint32_t>>* calendarFrames) {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    const std::uint32_t count = db.STUD()->GetRecordCount();
    OwnerWalk walk(marks->GetDateIndex());
    std::vector<MarkValues> values;
    std::vector<Target> targets;
    // The calendar that lists each time frame.
    std::vector<std::uint32_t> frameCalendars;
    if (calendarFrames != nullptr)
        for (std::uint32_t c = 0; c < calendarFrames->size(); ++c)
            for (const std::uint32_t frame : (*calendarFrames)[c]) {
                if (frame >= frameCalendars.size()) frameCalendars.resize(frame + 1, kXDBNone);
                frameCalendars[frame] = c;
            }
    XStopCheck stop;
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        walk.Take(n, values);
        if (std::none_of(values.begin(), values.end(),
                         [](const MarkValues& m) { return SpanOf(m) != 0; }))
            continue;
        const std::vector<std::uint32_t>* frames = nullptr;
        if (calendarFrames != nullptr) {
            std::unique_ptr<KVDBStudent> student = db.STUD()->Read(static_cast<std::int32_t>(n));
            const std::uint32_t c = student ? student->GetCalendarIdx() : kXDBNone;
            if (c < calendarFrames->size()) frames = &(*calendarFrames)[c];
        }
        // A range that starts at a frame of another calendar (the student's before he moved,
        // where calendars share frame keys) runs over the frames of that calendar.
        const auto framesOf = [&](std::uint32_t unit) -> const std::vector<std::uint32_t>* {
            if (std::find(frames->begin(), frames->end(), unit) != frames->end() ||
                unit >= frameCalendars.size() || frameCalendars[unit] == kXDBNone)
                return frames;
            return &(*calendarFrames)[frameCalendars[unit]];
        };
        // Every slot (or time frame) after a range mark's own, up to its end.
        targets.clear();
        for (std::size_t m = 0; m < values.size(); ++m) {
            const std::uint32_t span = SpanOf(values[m]);
            if (span == 0) continue;
            const std::uint32_t date = static_cast<std::uint32_t>(values[m].date);
            if (frames == nullptr) {
                // The import bounds a time slot, so no range outgrows a day's slots by much.
                for (std::uint32_t k = 1; k <= span && k <= kMaxRangeSlots; ++k)
                    targets.push_back({date, values[m].unit + k, m});
                continue;
            }
            const std::vector<std::uint32_t>* held = framesOf(values[m].unit);
            const auto at = std::find(held->begin(), held->end(), values[m].unit);
            if (at == held->end()) continue;
            const std::size_t from = static_cast<std::size_t>(at - held->begin());
            for (std::size_t k = from + 1; k < held->size() && k <= from + span; ++k)
                targets.push_back({date, (*held)[k], m});
        }
        std::stable_sort(targets.begin(), targets.end(), [&](const Target& a, const Target& b) {
            if (a.date != b.date) return a.date < b.date;
            if (a.slot != b.slot) return a.slot < b.slot;
            const MarkValues& x = values[a.source];
            const MarkValues& y = values[b.source];
            return ComesAfter(y.line, y.number, x.line, x.number);
        });
        // A place the student already has keeps its own mark when that came from a later line.
        std::vector<std::unique_ptr<KVDBStudentAtt>> existing =
            OwnedMarks(marks->GetDateIndex(), &db, n, true);
        std::size_t e = 0;
        auto keyOf = [](const KVDBStudentAtt& r) {
            return std::make_pair(static_cast<std::uint32_t>(r.GetDate().DayNumber()),
                                  r.GetTimeFrameIdx());
        };
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const Target& target = targets[t];
            if (t + 1 < targets.size() && targets[t + 1].date == target.date &&
                targets[t + 1].slot == target.slot)
                continue;
            const MarkValues& source = values[target.source];
            const auto wanted = std::make_pair(target.date, target.slot);
            while (e < existing.size() && keyOf(*existing[e]) < wanted) ++e;
            std::unique_ptr<KVDBStudentAtt> created;
            KVDBStudentAtt* record;
            if (e < existing.size() && keyOf(*existing[e]) == wanted) {
                record = existing[e].get();
                if (record->IsVisible() &&
                    ComesAfter(record->GetLine(),
                               static_cast<std::uint32_t>(record->GetRecordNumber()), source.line,
                               source.number))
                    continue;
            } else {
                created = std::make_unique<KVDBStudentAtt>(&db);
                created->SetOwnerIdx(n);
                created->SetDate(XDate(static_cast<std::int32_t>(target.date)));
                created->SetTimeFrameIdx(target.slot);
                record = created.get();
            }
            PlaceMark(record, source);
            marks->StoreRecord(record);
        }
        // Each range mark now holds its first place alone.
        for (std::unique_ptr<KVDBStudentAtt>& record : existing) {
            if (!record->IsVisible() || record->GetDuration() == 0 ||
                record->GetDuration() == kXDBNone)
                continue;
            record->SetDuration(0);
            marks->StoreRecord(record.get());
        }
    }
}

void KVLDBOptimTableBuilder::AssignGenericAttendanceCode(KVDBStudentAtt& record) {
    // An unset amount is none, so a mark with neither amount gets no code and a tardy-only
    // mark is a tardy.
    const std::int32_t absent = record.GetAbsent() == -1 ? 0 : record.GetAbsent();
    const std::uint32_t tardy = record.GetTardy() == kXDBNone ? 0 : record.GetTardy();
    const bool excused = record.GetExcused();
    int kind;
    if (absent != 0) {
        kind = excused ? 0 : 1;
    } else if (tardy != 0) {
        kind = excused ? 2 : 3;
    } else {
        record.SetAttCodeIdx(kXDBNone);
        return;
    }
    const bool isAbsence = kind < 2;
    std::int32_t& remembered = GenericAttCodes_[kind];
    if (remembered == -1) {
        KVDBAttCodeTable* codes = SchoolDatabase_->ATTC();
        const std::uint32_t count = codes->GetRecordCount();
        for (std::uint32_t n = 0; n < count && remembered == -1; ++n) {
            std::unique_ptr<KVDBAttCode> code = codes->Read(static_cast<std::int32_t>(n));
            if (!code) continue;
            const CodeValues v = ValuesOf(*code);
            const bool fits = isAbsence ? v.absent != 0 : v.tardy != 0;
            if (fits && v.excused == excused) remembered = static_cast<std::int32_t>(n);
        }
        for (std::uint32_t n = 0; n < count && remembered == -1; ++n) {
            std::unique_ptr<KVDBAttCode> code = codes->Read(static_cast<std::int32_t>(n));
            const char* text = code ? code->GetCode() : nullptr;
            if (text && *text && std::strchr(kGenericCodes[kind].prefixes, *text))
                remembered = static_cast<std::int32_t>(n);
        }
        if (remembered == -1) {
            const GenericCode& generic = kGenericCodes[kind];
            KVDBAttCode code(SchoolDatabase_);
            code.SetAdminKey(generic.adminKey);
            code.SetCode(generic.code);
            code.SetName(generic.name);
            if (isAbsence) {
                code.SetAbsentScaled(100);
            } else {
                code.SetTardy(1);
            }
            code.SetExcused(excused);
            codes->StoreRecord(&code);
            remembered = code.GetRecordNumber();
            MadeAttCodes_.push_back({static_cast<std::uint32_t>(remembered), isAbsence ? 100 : 0,
                                     isAbsence ? 0u : 1u, excused});
        }
    }
    record.SetAttCodeIdx(static_cast<std::uint32_t>(remembered));
}

namespace {

// The four totals of one table.
struct Totals {
    std::uint32_t absences = 0;
    std::uint32_t unexcusedAbsences = 0;
    std::uint32_t tardies = 0;
    std::uint32_t unexcusedTardies = 0;

    // An unset amount counts as none; an absence with a tardy is an absence.
    void Count(std::int32_t absent, std::uint32_t tardy, bool excused) {
        if (absent == -1) absent = 0;
        if (tardy == kXDBNone) tardy = 0;
        if (absent != 0) {
            absences += static_cast<std::uint32_t>(absent);
            if (!excused) ++unexcusedAbsences;
        } else if (tardy != 0) {
            tardies += tardy;
            if (!excused) ++unexcusedTardies;
        }
    }
};

}  // namespace

void KVLDBOptimTableBuilder::TotalPeriodAttendance() {
    TotalAttendance(SchoolDatabase_->STUD_ADTM(), true);
}

void KVLDBOptimTableBuilder::TotalDailyAttendance() {
    TotalAttendance(SchoolDatabase_->STUD_ATFR(), false);
}

void KVLDBOptimTableBuilder::TotalAttendance(KVDBStudentAttTable* marks, bool periodMarks) {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    db.CALE()->OpenRead(nullptr);
    db.STUD()->OpenWrite();
    marks->OpenWrite();
    db.ATTC()->OpenWrite();
    KVLDBRecordCache codes("Attendance Code");
    codes.Load(db.ATTC());
    MadeAttCodes_.clear();
    const std::vector<CalendarInfo> calendars = ReadCalendars(db.CALE());
    auto codeOf = [&](std::uint32_t n) {
        if (XDBRecord* code = codes.Item(n)) return ValuesOf(*static_cast<KVDBAttCode*>(code));
        for (const GenericCodeValues& made : MadeAttCodes_)
            if (made.number == n)
                return CodeValues{true, true, made.absent, made.tardy, made.excused};
        return CodeValues();
    };

    const std::uint32_t count = db.STUD()->GetRecordCount();
    XStopCheck stop;
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        std::unique_ptr<KVDBStudent> student = db.STUD()->Read(static_cast<std::int32_t>(n));
        if (!student) continue;
        Totals totals;
        const std::uint32_t own = student->GetCalendarIdx();
        const CalendarInfo& home = CalendarOf(calendars, own);
        // A student whose calendar no record holds has no grid to count period marks on.
        const bool counted = home.present || !periodMarks;
        for (std::unique_ptr<KVDBStudentAtt>& mark :
             counted ? OwnedMarks(marks->GetDateIndex(), &db, n, false)
                     : std::vector<std::unique_ptr<KVDBStudentAtt>>()) {
            const std::int32_t date = mark->GetDate().DayNumber();
            // A mark made under a calendar the student has left lies on that calendar's grid.
            const std::uint32_t calendarIdx =
                periodMarks ? GridCalendarOf(n, date, mark->GetTimeFrameIdx(), own) : own;
            const CalendarInfo& calendar =
                calendarIdx == own ? home : CalendarOf(calendars, calendarIdx);
            if (periodMarks) {
                const std::uint32_t slot = mark->GetTimeFrameIdx();
                if (slot >= calendar.slotCount || OutOfRange(calendar, date)) {
                    LogRecordProblem(
                        student->IsDefinedExplicit(),
                        LogMessage("Attendance for student %1 at date %2 and slot %3 is out of "
                                   "%4's range.",
                                   MarkedKey(student->GetAdminKey()), DateText(date), slot,
                                   logtext::Code(calendar.label)));
                    mark->SetVisible(false);
                    marks->StoreRecord(mark.get());
                    continue;
                }
            }
            // Hidden, so that neither the totals nor the Auguron cache count it.
            if (TakesNoAttendance(calendar, date)) {
                ReportDayWithoutAttendance(calendarIdx, calendar.label, date);
                mark->SetVisible(false);
                marks->StoreRecord(mark.get());
                continue;
            }
            CodeValues code;
            if (mark->GetAttCodeIdx() == kXDBNone) {
                AssignGenericAttendanceCode(*mark);
                if (mark->GetAttCodeIdx() != kXDBNone) code = codeOf(mark->GetAttCodeIdx());
            } else {
                code = codeOf(mark->GetAttCodeIdx());
            }
            if (mark->GetAbsent() == -1 && mark->GetTardy() == kXDBNone) {
                if (code.present && !code.defined &&
                    UnknownAttCodesReported_.insert(mark->GetAttCodeIdx()).second) {
                    // A code only the marks name has no values: its marks are kept but read as
                    // present, which the school is told once.
                    std::unique_ptr<KVDBAttCode> record =
                        db.ATTC()->Read(static_cast<std::int32_t>(mark->GetAttCodeIdx()));
                    LogWarning(
                        LogMessage("Attendance code %1 is not in the code table: its "
                                   "marks count as present until the school sends the "
                                   "code.",
                                   logtext::Code(record ? record->GetAdminKey() : "")));
                }
                // The line's own excused flag holds over the code's where the line gave one.
                if (code.present)
                    totals.Count(code.absent, code.tardy,
                                 mark->GetExcusedGiven() ? mark->GetExcused() : code.excused);
            } else {
                totals.Count(mark->GetAbsent(), mark->GetTardy(), mark->GetExcused());
            }
            // Read just now, so only a new code marks it changed: no second read to compare.
            if (mark->IsChanged()) marks->StoreRecord(mark.get());
        }
        if (periodMarks) {
            student->SetDateTimeAbsences(totals.absences);
            student->SetDateTimeUnexcAbsences(totals.unexcusedAbsences);
            student->SetDateTimeTardies(totals.tardies);
            student->SetDateTimeUnexcTardies(totals.unexcusedTardies);
        } else {
            student->SetTimeFrameAbsences(totals.absences);
            student->SetTimeFrameUnexcAbsences(totals.unexcusedAbsences);
            student->SetTimeFrameTardies(totals.tardies);
            student->SetTimeFrameUnexcTardies(totals.unexcusedTardies);
        }
        db.STUD()->StoreRecord(student.get());
    }
    db.CloseAllTables();
    codes.Clear();
}
