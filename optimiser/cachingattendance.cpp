// The attendance caching steps: daily attendance by time frame and period attendance by time
// slot, each mark with its code, amounts and excused flag as the attendance Augurons read them.
// Codes, reasons, time frames, student keys and calendars are read once per step; tumbles and
// periods come from the record caches.
#include <QHash>

#include <memory>

#include "auguron/auguroncache.h"
#include "optimiser/cachesupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/school/kvldbschooldatabase.h"

using optimcache::At;
using optimcache::DateText;
using optimcache::HiddenByThePasses;
using optimcache::ReadAs;
using optimcache::ReadColumn;
using optimcache::Text;

namespace {

// The caching steps read each mark table once, in record order: a page passed is not read
// again, and held in the page cache it would only add to the run's peak memory.
constexpr std::size_t kScanPages = 2;

// The marks of one table, each read into the table's own record object (the next read
// overwrites it) rather than a new record per mark. The table keeps one probe object, so its
// class is checked once.
class MarkReader {
public:
    explicit MarkReader(XDBTable* table) : table_(table) {}

    // Mark n; null when n names no record.
    const KVDBStudentAtt* Read(std::uint32_t n) {
        const XDBRecord* record = table_->ReadProbeRecord(n);
        if (record == nullptr) return nullptr;
        if (record != checked_) {
            if (dynamic_cast<const KVDBStudentAtt*>(record) == nullptr)
                XThrowError(0, "Record %d is not of the class its table reads.",
                            record->GetRecordNumber());
            checked_ = record;
        }
        return static_cast<const KVDBStudentAtt*>(record);
    }

private:
    XDBTable* table_;
    const XDBRecord* checked_ = nullptr;
};

// An attendance code as the steps use it. A reference that names no code reads as a new code:
// no text, no absence, no tardy, not excused.
struct AttCodeInfo {
    QString code;
    std::int32_t absent = 0;
    std::uint32_t tardy = 0;
    bool excused = false;
    // Only the marks named it: the school's code table lacks it, so its meaning is unknown.
    bool unknown = false;
};

struct AttValues {
    QString code;
    std::int32_t absent;  // hundredths
    std::uint32_t tardy;
    int excused;  // 1 = excused
};

std::vector<AttCodeInfo> ReadCodes(KVDBAttCodeTable* codes) {
    return ReadColumn<KVDBAttCode>(codes, [](const KVDBAttCode& c) {
        AttCodeInfo info;
        info.code = Text(c.GetCode());
        // An unset amount of a code is no amount.
        info.absent = c.GetAbsent() < 0 ? 0 : c.GetAbsent();
        info.tardy = c.GetTardy() == kXDBNone ? 0 : c.GetTardy();
        info.excused = c.GetExcused();
        info.unknown = !c.IsDefinedExplicit() && info.absent == 0 && info.tardy == 0;
        return info;
    });
}

// The record's own absence and tardy count when they lie in 1..100; otherwise the code's. The
// excused flag is the record's own when it has its own absence or tardy or its line gave the flag,
// else the code's (as the attendance totals count it).
AttValues Derive(const KVDBStudentAtt& record, const std::vector<AttCodeInfo>& codes,
                 const std::vector<QString>& reasons) {
    const AttCodeInfo code = At(codes, record.GetAttCodeIdx());
    AttValues values;
    values.code = code.code.isEmpty() ? At(reasons, record.GetAttReasonIdx()) : code.code;
    const std::uint32_t ownAbsent = static_cast<std::uint32_t>(record.GetAbsent());
    const bool hasOwnAbsent = ownAbsent >= 1 && ownAbsent <= 100;
    values.absent = hasOwnAbsent ? static_cast<std::int32_t>(ownAbsent) : code.absent;
    const std::uint32_t ownTardy = record.GetTardy();
    const bool hasOwnTardy = ownTardy >= 1 && ownTardy <= 100;
    values.tardy = hasOwnTardy ? ownTardy : code.tardy;
    const bool excused = hasOwnAbsent || hasOwnTardy || record.GetExcusedGiven()
                             ? record.GetExcused()
                             : code.excused;
    values.excused = excused ? 1 : 0;
    return values;
}

// "yyyyMMdd" of day numbers, each formatted once per step.
class DateTexts {
public:
    const QString& Of(const XDate& date) {
        auto it = texts_.find(date.DayNumber());
        if (it == texts_.end()) it = texts_.insert(date.DayNumber(), DateText(date));
        return *it;
    }

private:
    QHash<int, QString> texts_;
};

// Whether a mark's only meaning is a code the school's table lacks: it may be an absence.
bool Unreadable(const KVDBStudentAtt& record, const std::vector<AttCodeInfo>& codes) {
    const std::uint32_t code = record.GetAttCodeIdx();
    return code < codes.size() && codes[code].unknown && record.GetAbsent() == -1 &&
           record.GetTardy() == kXDBNone;
}

// Whether a mark speaks against perfect attendance: it has an absence or tardy amount of its own
// or from its code, as Derive gives them, or it is unreadable. Told without building its values.
bool CarriesAmount(const KVDBStudentAtt& record, const std::vector<AttCodeInfo>& codes) {
    const std::uint32_t ownAbsent = static_cast<std::uint32_t>(record.GetAbsent());
    if (ownAbsent >= 1 && ownAbsent <= 100) return true;
    const std::uint32_t ownTardy = record.GetTardy();
    if (ownTardy >= 1 && ownTardy <= 100) return true;
    const std::uint32_t code = record.GetAttCodeIdx();
    return (code < codes.size() && (codes[code].absent > 0 || codes[code].tardy > 0)) ||
           Unreadable(record, codes);
}

// The marks with an absence or tardy amount, whether or not the passes placed them: a mark the
// grid could not hold still happened, and perfect attendance must not be claimed over it. The
// cache keeps the latest date per student; it is told once per student, at Tell, instead of
// once per mark: day numbers of four-digit years order as their "yyyyMMdd" texts do, and any
// other date goes to the cache as text at once.
class LatestMarks {
public:
    // The keys of the student records; a mark whose owner has none is not told.
    explicit LatestMarks(const std::vector<QString>& studentKeys)
        : keys_(studentKeys), days_(studentKeys.size(), -1) {}

    void Note(AuguronCache& cache, std::uint32_t owner, const XDate& date) {
        if (owner >= days_.size()) return;
        const int day = date.DayNumber();
        if (day >= 0 && day <= LastFourDigitDay()) {
            if (day > days_[owner]) days_[owner] = day;
            return;
        }
        cache.NoteAttendanceMark(keys_[owner], DateText(date));
    }

    // Every mark of a table the caching steps do not cache themselves.
    void NoteTable(AuguronCache& cache, XDBTable* table, const std::vector<AttCodeInfo>& codes) {
        MarkReader marks(table);
        table->LimitCachedPages(kScanPages);
        const std::uint32_t count = table->GetRecordCount();
        for (std::uint32_t n = 0; n < count; ++n) {
            const KVDBStudentAtt* mark = marks.Read(n);
            if (mark && CarriesAmount(*mark, codes))
                Note(cache, mark->GetOwnerIdx(), mark->GetDate());
        }
    }

    void Tell(AuguronCache& cache) const {
        for (std::size_t i = 0; i < days_.size(); ++i)
            if (days_[i] >= 0) cache.NoteAttendanceMark(keys_[i], DateText(XDate(days_[i])));
    }

private:
    static int LastFourDigitDay() {
        static const int last = [] {
            XDate date;
            date.SetYMD(9999, 12, 31);
            return date.DayNumber();
        }();
        return last;
    }

    const std::vector<QString>& keys_;
    std::vector<int> days_;
};

}  // namespace

void KVLDBOptimTableBuilder::CacheStudentDailyAttRecords(AuguronCache& cache) {
    ProgressStep("Caching Student Daily Attendance", "CacheStudentDailyAttRecords");
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBStudentAttTable* marks = db.STUD_ATFR();
    const std::initializer_list<XDBTable*> tables = {marks, db.STUD(), db.TIMF(), db.ATTC(),
                                                     db.ATTR()};
    for (XDBTable* table : tables) table->OpenRead(nullptr);
    const std::vector<QString> studentKeys = StudentKeys();
    const auto frameCodes = ReadColumn<KVDBTimeFrame>(
        db.TIMF(), [](const KVDBTimeFrame& f) { return Text(f.GetCode()); });
    const std::vector<AttCodeInfo> codes = ReadCodes(db.ATTC());
    const auto reasons = ReadColumn<KVDBAttReason>(
        db.ATTR(), [](const KVDBAttReason& r) { return Text(r.GetCode()); });
    DateTexts dates;
    LatestMarks latest(studentKeys);

    MarkReader reader(marks);
    marks->LimitCachedPages(kScanPages);
    const std::uint32_t count = marks->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        const KVDBStudentAtt* mark = reader.Read(n);
        if (!mark) continue;
        // Placed or not, a mark with an amount still happened.
        if (CarriesAmount(*mark, codes)) latest.Note(cache, mark->GetOwnerIdx(), mark->GetDate());
        if (HiddenByThePasses(*mark)) continue;
        const AttValues values = Derive(*mark, codes, reasons);
        const QString& student = At(studentKeys, mark->GetOwnerIdx());
        // A full absence is 1, a half day 0.5: the absence is kept in hundredths.
        if (!cache.PutDailyAttendance(student, At(frameCodes, mark->GetTimeFrameIdx()), values.code,
                                      dates.Of(mark->GetDate()),
                                      static_cast<float>(values.absent) / 100.0f,
                                      static_cast<float>(values.tardy), values.excused))
            cache.EndFailedBuild();
    }
    latest.Tell(cache);
    for (XDBTable* table : tables) table->Close();
}

void KVLDBOptimTableBuilder::CacheStudentPeriodAttRecords(AuguronCache& cache) {
    ProgressStep("Caching Student Period Attendance", "CacheStudentPeriodAttRecords");
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBStudentAttTable* marks = db.STUD_ADTM();
    const std::initializer_list<XDBTable*> tables = {marks,     db.STUD(), db.CALE(), db.TUMB(),
                                                     db.PERD(), db.ATTC(), db.ATTR()};
    for (XDBTable* table : tables) table->OpenRead(nullptr);

    struct Student {
        QString key;
        std::uint32_t calendar = kXDBNone;
    };
    const auto students = ReadColumn<KVDBStudent>(db.STUD(), [](const KVDBStudent& s) {
        return Student{Text(s.GetAdminKey()), s.GetCalendarIdx()};
    });
    // Per calendar its key, its first day, the tumble of each day of its range and its periods
    // in order.
    struct Calendar {
        QString key;
        std::int32_t start = -1;
        std::vector<std::uint32_t> dayTumbles;
        std::vector<std::uint32_t> periods;
    };
    const auto calendars = ReadColumn<KVDBCalendar>(db.CALE(), [](const KVDBCalendar& c) {
        Calendar calendar{Text(c.GetAdminKey()), c.GetCalStartDate().DayNumber(), {}, {}};
        const KVDBCalDateArray& days = c.GetCalDates();
        calendar.dayTumbles.resize(days.GetCount());
        for (std::uint32_t i = 0; i < days.GetCount(); ++i)
            calendar.dayTumbles[i] = days.GetWord(i, 1);
        const XDBUInt32Array& periods = c.GetPeriods();
        calendar.periods.resize(periods.GetCount());
        for (std::uint32_t i = 0; i < periods.GetCount(); ++i)
            calendar.periods[i] = periods.GetAt(i);
        return calendar;
    });
    const std::uint32_t periodCount = db.PERD()->GetRecordCount();
    std::vector<QString> periodCodes(periodCount);
    for (std::uint32_t p = 0; p < periodCount; ++p) {
        KVLDBRecordCache::Ref period = PeriodCache_.Get(db.PERD(), p);
        if (period) periodCodes[p] = Text(period.As<KVDBPeriod>()->GetCode());
    }
    // Per tumble the period code of each slot; a slot without a period (-1) has none.
    struct Tumble {
        bool present = false;
        std::vector<QString> slotCodes;
    };
    const std::uint32_t tumbleCount = db.TUMB()->GetRecordCount();
    std::vector<Tumble> tumbles(tumbleCount);
    for (std::uint32_t t = 0; t < tumbleCount; ++t) {
        KVLDBRecordCache::Ref tumble = TumbleCache_.Get(db.TUMB(), t);
        if (!tumble) continue;
        const XDBUInt32Array& slotPeriods = tumble.As<KVDBTumble>()->GetSlotPeriods();
        tumbles[t].present = true;
        tumbles[t].slotCodes.resize(slotPeriods.GetCount());
        for (std::uint32_t i = 0; i < slotPeriods.GetCount(); ++i)
            tumbles[t].slotCodes[i] = At(periodCodes, slotPeriods.GetAt(i));
    }
    const std::vector<AttCodeInfo> codes = ReadCodes(db.ATTC());
    const auto reasons = ReadColumn<KVDBAttReason>(
        db.ATTR(), [](const KVDBAttReason& r) { return Text(r.GetCode()); });
    DateTexts dates;
    std::vector<QString> studentKeys(students.size());
    for (std::size_t i = 0; i < students.size(); ++i) studentKeys[i] = students[i].key;
    LatestMarks latest(studentKeys);
    const Calendar noCalendar;
    // The position of each slot as text, made once; a day has a handful of slots.
    std::vector<QString> slotTexts(64);
    for (std::size_t i = 0; i < slotTexts.size(); ++i)
        slotTexts[i] = QString::number(static_cast<std::int32_t>(i));

    MarkReader reader(marks);
    marks->LimitCachedPages(kScanPages);
    const std::uint32_t count = marks->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        const KVDBStudentAtt* mark = reader.Read(n);
        if (!mark) continue;
        const std::uint32_t ownerIdx = mark->GetOwnerIdx();
        const Student* student = ownerIdx < students.size() ? &students[ownerIdx] : nullptr;
        // Placed or not, a mark with an amount still happened.
        if (CarriesAmount(*mark, codes)) latest.Note(cache, ownerIdx, mark->GetDate());
        // A mark the passes hid (out of its calendar's range, a day without attendance).
        if (HiddenByThePasses(*mark)) continue;
        // A mark made under a calendar the student has left lies on that calendar's grid.
        const std::uint32_t calendarIdx =
            GridCalendarOf(ownerIdx, mark->GetDate().DayNumber(), mark->GetTimeFrameIdx(),
                           student ? student->calendar : kXDBNone);
        const Calendar& calendar =
            calendarIdx < calendars.size() ? calendars[calendarIdx] : noCalendar;
        const std::uint32_t slot = mark->GetTimeFrameIdx();

        // The period of the slot in the tumble of the day; a day outside the calendar's range, or
        // a tumble that cannot be read, takes the calendar's own period at the slot's place (a
        // period record of the slot's number may be another calendar's).
        QString periodCode;
        if (slot < calendar.periods.size()) periodCode = At(periodCodes, calendar.periods[slot]);
        const std::int64_t day =
            static_cast<std::int64_t>(mark->GetDate().DayNumber()) - calendar.start;
        if (calendar.start != -1 && mark->GetDate().DayNumber() != -1 && day >= 0 &&
            day < static_cast<std::int64_t>(calendar.dayTumbles.size())) {
            const std::uint32_t tumbleIdx = calendar.dayTumbles[static_cast<std::size_t>(day)];
            if (tumbleIdx < tumbles.size() && tumbles[tumbleIdx].present)
                periodCode = At(tumbles[tumbleIdx].slotCodes, slot);
        }
        const AttValues values = Derive(*mark, codes, reasons);
        if (!cache.MergePeriodAttendance(
                student ? student->key : QString(), periodCode,
                slot < slotTexts.size() ? slotTexts[slot]
                                        : QString::number(static_cast<std::int32_t>(slot)),
                values.code, dates.Of(mark->GetDate()), static_cast<float>(values.absent),
                static_cast<float>(values.tardy), values.excused, calendar.key))
            cache.EndFailedBuild();
    }
    cache.EndPeriodAttendance();
    // Marks as the school sent them, by period and by section: placed or not, they end perfect
    // attendance. Each table is open only for its own scan, so that the pages of no two of
    // them are held at once.
    marks->Close();
    for (KVDBStudentAttTable* table : {db.STUD_APER(), db.STUD_ASEC()}) {
        table->OpenRead(nullptr);
        latest.NoteTable(cache, table, codes);
        table->Close();
    }
    latest.Tell(cache);
    for (XDBTable* table : tables) table->Close();
}
