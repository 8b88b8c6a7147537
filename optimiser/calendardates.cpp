// The date step of the calendar pass: the calendar's date range, a calendar date for every day
// of it, the per-date list, the time-slot count and the dates of its terms.
#include <string>
#include <unordered_map>

#include "optimiser/calendarsupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/school/kvldbschooldatabase.h"

using optimcal::DateOf;
using optimcal::DateText;
using optimcal::Records;
using optimcal::Str;
using optimcal::WordOf;

namespace {

// A longer range is taken for a stray date, not a school year: a day per date would be made and
// walked for decades.
constexpr std::uint32_t kMaxRangeDays = 1096;
constexpr std::uint32_t kWarnRangeDays = 500;
// A day's schedule orders its time slotTotal in 8 bits.
constexpr std::uint32_t kMaxTimeSlots = 255;

struct Range {
    const char* source;
    std::uint32_t start;
    std::uint32_t end;
};

// Days of the range; 0 when an end is unset or the end lies before the start.
std::uint32_t LengthOf(const Range& range) {
    if (range.start == kXDBNone || range.end == kXDBNone) return 0;
    const std::int64_t start = static_cast<std::int32_t>(range.start);
    const std::int64_t end = static_cast<std::int32_t>(range.end);
    if (end < start) return 0;
    return static_cast<std::uint32_t>(end - start + 1);
}

// The "All Terms" root the term step makes above a calendar's top-level terms, or alone for a
// calendar without terms: the only term without a key.
bool IsMadeRootTerm(const KVDBTerm& term) {
    return Str(term.GetAdminKey()).empty() && Str(term.GetCode()) == "All";
}

}  // namespace

void KVLDBOptimTableBuilder::BuildCalendarDates(KVDBCalendar& calendar) {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBCalDateTable* dateTable = db.CDAT();
    const std::uint32_t self = static_cast<std::uint32_t>(calendar.GetRecordNumber());
    const std::string calName = FormatCalendarName(calendar).CStr();

    Records<KVDBCalDate> dates =
        optimcal::VisibleDatesInOrder<KVDBCalDateTable, KVDBCalDate>(dateTable, self);
    Range fromTerms{"Terms", kXDBNone, kXDBNone};
    const XDBUInt32Array& leaves = calendar.GetLeafTerms();
    if (leaves.GetCount() > 0) {
        std::unique_ptr<KVDBTerm> first =
            db.TERM()->Read(static_cast<std::int32_t>(leaves.GetAt(0)));
        std::unique_ptr<KVDBTerm> last =
            db.TERM()->Read(static_cast<std::int32_t>(leaves.GetAt(leaves.GetCount() - 1)));
        if (first) fromTerms.start = WordOf(first->GetStartDate());
        if (last) fromTerms.end = WordOf(last->GetEndDate());
    }
    // A date that only an attendance mark made (the import leaves it inactive) stretches the
    // range of a calendar without dates or terms of its own only; otherwise one stray mark would
    // add weeks of school days. Left outside the range, such a date is reported by the grid and
    // its marks by the attendance passes.
    const bool ownRange = calendar.GetDatesDefinedExplicitly() ||
                          (fromTerms.start != kXDBNone && fromTerms.end != kXDBNone);
    Range fromDates{"Calendar Dates", kXDBNone, kXDBNone};
    for (const auto& date : dates) {
        if (ownRange && !date->IsActive()) continue;
        if (fromDates.start == kXDBNone) fromDates.start = WordOf(date->GetDate());
        fromDates.end = WordOf(date->GetDate());
    }
    const Range candidates[] = {
        {"Calendar Start and End Dates", WordOf(calendar.GetCalStartDate()),
         WordOf(calendar.GetCalEndDate())},
        fromDates,
        fromTerms,
    };

    // A range past the limit is reported and not used; one past the warning size still is.
    auto usable = [&](const Range& range, bool warn) {
        const std::uint32_t length = LengthOf(range);
        const LogMessage opening("Date range for %1 of %2 calculated from %3",
                                 logtext::Code(calName), length, logtext::Program(range.source));
        if (length > kMaxRangeDays) {
            LogError(
                LogMessage("%1 exceeds the limit of %2 and is not used", opening, kMaxRangeDays));
            return std::uint32_t{0};
        }
        if (warn && length > kWarnRangeDays)
            LogWarning(LogMessage("%1 exceeds maximum of %2", opening, kWarnRangeDays));
        return length;
    };

    Range range{nullptr, kXDBNone, kXDBNone};
    const Range imported{"Imported Start and End Dates", WordOf(calendar.GetImportedStartDate()),
                         WordOf(calendar.GetImportedEndDate())};
    const bool useImported =
        imported.start != kXDBNone && imported.end != kXDBNone && usable(imported, false) != 0;
    if (useImported) {
        range = imported;
    } else {
        std::uint32_t best = 0;
        for (const Range& candidate : candidates) {
            const std::uint32_t length = usable(candidate, true);
            if (length > best) {
                best = length;
                range = candidate;
            }
        }
    }

    calendar.SetCalStartDate(DateOf(range.start));
    calendar.SetCalEndDate(DateOf(range.end));
    std::uint32_t slotTotal = calendar.GetImportedTimeSlotCount();
    if (slotTotal != kXDBNone && slotTotal > kMaxTimeSlots) {
        LogError(LogMessage("Time slot count %1 of %2 exceeds the limit of %3 and is not used",
                            slotTotal, logtext::Code(calName), kMaxTimeSlots));
        slotTotal = kXDBNone;
    }
    if (slotTotal == kXDBNone) slotTotal = 0;
    if (range.start == kXDBNone || range.end == kXDBNone) {
        calendar.SetTimeSlotCount(slotTotal);
        return;
    }

    const bool zeroValued = useImported || calendar.GetDatesDefinedExplicitly();
    KVDBTumbleTable* tumbles = db.TUMB();
    std::unordered_map<std::uint32_t, std::uint32_t> tumbleLengths;
    KVDBCalDateArray& list = calendar.GetCalDates();
    list.Clear();
    std::size_t next = 0;  // the first collected date not yet passed
    const std::int32_t end = static_cast<std::int32_t>(range.end);
    for (std::int32_t day = static_cast<std::int32_t>(range.start); day <= end; ++day) {
        while (next < dates.size() && dates[next]->GetDate().DayNumber() < day) ++next;
        std::unique_ptr<KVDBCalDate> created;
        KVDBCalDate* date = nullptr;
        if (next < dates.size() && dates[next]->GetDate().DayNumber() == day) {
            date = dates[next].get();
            // A calendar that lists its days is not given one by a mark: the day stays one
            // without attendance, as if no mark had named it, and the marks on it count nowhere.
            if (calendar.GetDatesDefinedExplicitly() && !date->IsActive())
                date->SetDailyAttValue(0.0f);
        } else {
            created = std::make_unique<KVDBCalDate>(&db);
            created->SetOwnerIdx(self);
            created->SetDate(XDate(day));
            const bool weekday = XDate(day).DayOfWeek() < 5;
            created->SetDailyAttValue(!zeroValued && weekday ? 1.0f : 0.0f);
            date = created.get();
        }
        dateTable->StoreRecordIfChanged(date);
        const std::uint32_t tumbleIdx = date->GetTumbleIdx();
        list.Append(static_cast<std::uint32_t>(date->GetRecordNumber()), tumbleIdx,
                    date->GetBellIdx(), static_cast<std::uint32_t>(date->GetDailyAttValue()));
        if (tumbleIdx == kXDBNone) continue;
        auto known = tumbleLengths.find(tumbleIdx);
        if (known == tumbleLengths.end()) {
            std::unique_ptr<KVDBTumble> tumble =
                tumbles->Read(static_cast<std::int32_t>(tumbleIdx));
            known =
                tumbleLengths.emplace(tumbleIdx, tumble ? tumble->GetSlotPeriods().GetCount() : 0)
                    .first;
        }
        if (known->second > slotTotal) slotTotal = known->second;
    }
    if (slotTotal == 0) slotTotal = calendar.GetPeriods().GetCount();
    calendar.SetTimeSlotCount(slotTotal);

    const std::int32_t calStart = static_cast<std::int32_t>(range.start);
    const std::int32_t calEnd = end;
    KVDBCalendarTermArray& terms = calendar.GetTerms();
    Records<KVDBTerm> termRecords;
    bool anyDated = false;
    for (std::uint32_t i = 0; i < terms.GetCount(); ++i) {
        termRecords.push_back(db.TERM()->Read(static_cast<std::int32_t>(terms.GetWord(i, 0))));
        const KVDBTerm* term = termRecords.back().get();
        if (term && (!term->GetStartDate().IsNone() || !term->GetEndDate().IsNone()))
            anyDated = true;
    }
    for (std::uint32_t i = 0; i < terms.GetCount(); ++i) {
        const std::uint32_t termIdx = terms.GetWord(i, 0);
        const KVDBTerm* term = termRecords[i].get();
        std::uint32_t start = kXDBNone;
        std::uint32_t stop = kXDBNone;
        if (term && !anyDated && IsMadeRootTerm(*term)) {
            // None of the calendar's terms has a date (without terms of its own it has only the
            // made root): the root spans the calendar's own range, so its grid is built. The root
            // is shared by every such calendar, so only this calendar's entry takes the dates,
            // never the term itself.
            start = range.start;
            stop = range.end;
        } else if (term) {
            start = WordOf(term->GetStartDate());
            stop = WordOf(term->GetEndDate());
            if (start != kXDBNone &&
                (static_cast<std::int32_t>(start) < calStart || start == fromTerms.start))
                start = range.start;
            if (stop != kXDBNone &&
                (static_cast<std::int32_t>(stop) > calEnd || stop == fromTerms.end))
                stop = range.end;
            if (start != kXDBNone && stop != kXDBNone &&
                static_cast<std::int32_t>(stop) < static_cast<std::int32_t>(start))
                LogWarning(LogMessage(
                    "Term %1 in calendar %2 has an end date %3 less than the "
                    "start date %4",
                    logtext::Code(term->GetAdminKey()), logtext::Code(calName),
                    logtext::Code(DateText(DateOf(stop))), logtext::Code(DateText(DateOf(start)))));
        }
        terms.SetAt(i, termIdx, start, stop, kXDBNone);
    }
}
