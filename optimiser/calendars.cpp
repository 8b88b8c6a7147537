// The calendar pass: every calendar's scheduling items get their positions and the calendar its
// ordered lists of bins, periods, rotation days and time frames, then its terms, date range, grid
// and checks. Data problems are logged and the pass goes on; record-file failures throw.
#include <cstring>
#include <string>

#include "optimiser/calendarsupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/school/kvldbschooldatabase.h"

using optimcal::OwnedRecords;
using optimcal::Records;
using optimcal::StableSort;
using optimcal::Str;

namespace {

// The number of day keys a weekly rotation text must hold, one for each position of the week.
// BuildWeeklyDayRotation divides the text by it, so the text's length has to be a multiple of it.
constexpr std::uint32_t kWeekdays = 5;

// Empty text counts as digits: an item without a key does not force the text order.
bool AllDigits(const char* text) {
    // A null text is treated like an empty one, so the caller can pass a field without checking it
    // first.
    if (text == nullptr) return true;
    // A sign, a space or a decimal point is not a digit here: "12" passes, "-12" and "1 2" do not.
    for (const char* c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// Replaces a list by the values when they differ, so an unchanged list leaves the record
// unchanged.
void SetList(XDBUInt32Array& list, const std::vector<std::uint32_t>& values) {
    // The comparison is by position, so the same values in another order count as a difference:
    // {3, 5} against {5, 3} rewrites the list. The loop stops at the first mismatch, and the size
    // test beforehand keeps GetAt inside the list.
    bool same = list.GetCount() == values.size();
    for (std::uint32_t i = 0; same && i < values.size(); ++i) same = list.GetAt(i) == values[i];
    if (same) return;
    list.Clear();
    for (std::uint32_t v : values) list.Append(v);
}

// Which of an owner's items have both ends of their range: every one, some, or none.
enum class Ranges { kAll, kSome, kNone };

// Counts the items for which hasRange holds and compares that with the whole. An owner without
// items gives kAll, since 0 equals 0, so the callers then take the range order on nothing and log
// nothing. With three items, 3 gives kAll, 2 gives kSome and 0 gives kNone.
template <class R, class HasRange>
Ranges SurveyRanges(const Records<R>& items, HasRange hasRange) {
    std::size_t with = 0;
    for (const auto& item : items)
        if (hasRange(*item)) ++with;
    if (with == items.size()) return Ranges::kAll;
    return with == 0 ? Ranges::kNone : Ranges::kSome;
}

}  // namespace

// Record number 0 is the default calendar, whose name does not use its key. The other calendars
// are named by their key, and the result goes into log messages and into the keys of tumbles made
// for a calendar.
XString KVLDBOptimTableBuilder::FormatCalendarName(const KVDBCalendar& calendar) {
    if (calendar.GetRecordNumber() == 0) return XString("DEFAULT CALENDAR");
    return XString(("Calendar " + Str(calendar.GetAdminKey())).c_str());
}

// Looks the record up by number for callers that hold no calendar record. When it cannot be read
// the name still has its usual opening, but no key follows it.
XString KVLDBOptimTableBuilder::GetCalendarName(std::uint32_t calendar) {
    std::unique_ptr<KVDBCalendar> record =
        SchoolDatabase_->CALE()->Read(static_cast<std::int32_t>(calendar));
    if (record) return FormatCalendarName(*record);
    return XString(calendar == 0 ? "DEFAULT CALENDAR" : "Calendar ");
}

// Opens and closes the bins table itself, so it does not depend on OptimizeCalendars having opened
// it. When the lookup finds no bin nothing is created, and a bin that already has the name is not
// rewritten.
void KVLDBOptimTableBuilder::NameCurrentBin() {
    KVDBBinTable* bins = SchoolDatabase_->BINS();
    bins->OpenWrite();
    std::unique_ptr<KVDBBin> current = bins->FindByAdminKey("");
    if (current) {
        current->SetName("Current");
        bins->StoreRecordIfChanged(current.get());
    }
    bins->Close();
}

// Counts the visible items of an owner through the index. If there are none it moves on to the
// default calendar, and the owner argument then tells the caller whose items were counted. For
// calendar 4 without visible periods, owner comes back as 0 with the default calendar's count. The
// caller must use the changed owner for ordering and listing as well.
std::uint32_t KVLDBOptimTableBuilder::CountCalendarItems(XDBIndex* ownerIndex,
                                                         std::uint32_t& owner) {
    XDBDatabase* database = ownerIndex->GetTable()->GetDatabase();
    for (;;) {
        // The flag is cleared on each round, so it speaks for the owner finally returned. The next
        // call overwrites it, which is why callers test it directly after the count.
        UnorderedItemSeen_ = false;
        // Only the common fields are read, so the scheduling-item base serves every table.
        XDBRecord key(database, 8);
        key.SetOwnerIdx(owner);
        XDBIndexSearch search(ownerIndex);
        std::uint32_t count = 0;
        for (std::unique_ptr<XDBRecord> found =
                 search.FindFirstVisibleWith(key, XDBRecord::CompareOwner);
             found; found = search.FindNextVisibleWith(key, XDBRecord::CompareOwner)) {
            ++count;
            // An item without an ordinal has not been placed yet. The callers reorder on this even
            // when the count is unchanged, as when one item has replaced another.
            if (found->GetWord(KVDBSchedParam::kOrdinalWord) == kXDBNone) UnorderedItemSeen_ = true;
        }
        // The loop runs at most twice: the second round has owner 0 and returns whatever it finds,
        // including 0.
        if (count != 0 || owner == 0) return count;
        owner = 0;
    }
}

// Sorts the owner's items with one of two comparisons and writes their places back as ordinals 0,
// 1, 2 and so on. The result lives in the records, and InOrdinalOrder reads it from there. Hidden
// items take part and use up ordinals too, so the visible ones may have gaps between them.
void KVLDBOptimTableBuilder::OrderOwnedRecords(std::uint32_t owner, KVDBSchedParamTable* table,
                                               XDBCompareFn numeric, XDBCompareFn text) {
    Records<KVDBSchedParam> items =
        OwnedRecords<KVDBSchedParam>(table->GetOwnerKeyIndex(), table->GetDatabase(), owner, false);
    // One comparison is chosen for the whole list, because switching between number and text order
    // from pair to pair could give no consistent order. An item forces the text order when both
    // its code and its key hold a non-digit: code "A" with key "12" keeps the numeric one, code
    // "A" with key "B" does not.
    bool useNumeric = true;
    for (const auto& item : items)
        if (!AllDigits(item->GetCode()) && !AllDigits(item->GetAdminKey())) {
            useNumeric = false;
            break;
        }
    StableSort(items, useNumeric ? numeric : text);
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        items[i]->SetOrdinal(i);
        // The store is conditional, so a second run over items already in order writes no records.
        table->StoreRecordIfChanged(items[i].get());
    }
}

// Orders the times of one bell schedule. The range comparisons need both ends of every item, so a
// single time without a start or an end moves the whole schedule to the order and key comparisons.
void KVLDBOptimTableBuilder::OrderBellTimes(std::uint32_t bell) {
    KVDBBellTimeTable* table = SchoolDatabase_->BELT();
    const Records<KVDBBellTime> items =
        OwnedRecords<KVDBBellTime>(table->GetOwnerKeyIndex(), SchoolDatabase_, bell, false);
    const Ranges ranges = SurveyRanges(items, [](const KVDBBellTime& b) {
        return !b.GetStartTime().IsNone() && !b.GetEndTime().IsNone();
    });
    if (ranges == Ranges::kAll) {
        OrderOwnedRecords(bell, table, KVDBBellTime::CompareTimeRangeNumeric,
                          KVDBBellTime::CompareTimeRange);
        return;
    }
    // A mixture is logged because the ranges that are present go unused. A schedule with no ranges
    // at all takes the same order without a message.
    if (ranges == Ranges::kSome)
        LogInfo(
            LogMessage("Bell Times for Bell Schedule %1 had only some time ranges defined, "
                       "ordering by Order and Key only.",
                       bell));
    OrderOwnedRecords(bell, table, KVDBSchedParam::CompareOrderAdminKeyNumeric,
                      KVDBSchedParam::CompareOrderAdminKey);
}

// Works like OrderBellTimes, with dates in place of times. The owner is passed apart from the
// calendar because it may be the default calendar when the calendar has no bins of its own; the
// message still names the calendar being built.
void KVLDBOptimTableBuilder::OrderBins(const KVDBCalendar& calendar, std::uint32_t owner) {
    KVDBBinTable* table = SchoolDatabase_->BINS();
    const Records<KVDBBin> items =
        OwnedRecords<KVDBBin>(table->GetOwnerKeyIndex(), SchoolDatabase_, owner, false);
    const Ranges ranges = SurveyRanges(items, [](const KVDBBin& b) {
        return !b.GetStartDate().IsNone() && !b.GetEndDate().IsNone();
    });
    if (ranges == Ranges::kAll) {
        OrderOwnedRecords(owner, table, KVDBBin::CompareDateRangeNumeric,
                          KVDBBin::CompareDateRange);
        return;
    }
    if (ranges == Ranges::kSome)
        LogInfo(
            LogMessage("Bins for %1 had only some date ranges defined, ordering by Order and "
                       "Key only.",
                       logtext::Code(FormatCalendarName(calendar))));
    // Without full date ranges the bins go by order and code, where the periods and bell times
    // have comparisons of their own for this case.
    OrderOwnedRecords(owner, table, KVDBSchedParam::CompareOrderCodeNumeric,
                      KVDBSchedParam::CompareOrderCodeAdminKey);
}

// Chooses the period order by the same survey as the bins. Both pairs of comparisons are the
// period table's own, so a change to how periods follow each other belongs in those comparisons
// and not here.
void KVLDBOptimTableBuilder::OrderPeriods(const KVDBCalendar& calendar, std::uint32_t owner) {
    KVDBPeriodTable* table = SchoolDatabase_->PERD();
    const Records<KVDBPeriod> items =
        OwnedRecords<KVDBPeriod>(table->GetOwnerKeyIndex(), SchoolDatabase_, owner, false);
    const Ranges ranges = SurveyRanges(items, [](const KVDBPeriod& p) {
        return !p.GetStartTime().IsNone() && !p.GetEndTime().IsNone();
    });
    if (ranges == Ranges::kAll) {
        OrderOwnedRecords(owner, table, KVDBPeriod::CompareAfterPeriodStartNumeric,
                          KVDBPeriod::CompareAfterPeriodStart);
        return;
    }
    if (ranges == Ranges::kSome)
        LogInfo(
            LogMessage("Periods for %1 had only some time ranges defined, ordering by Order "
                       "and Key only.",
                       logtext::Code(FormatCalendarName(calendar))));
    OrderOwnedRecords(owner, table, KVDBPeriod::CompareAfterPeriodNumeric,
                      KVDBPeriod::CompareAfterPeriod);
}

namespace {

// The owner's records (visible or not) in Ordinal order, ties in table order.
template <class R>
Records<R> InOrdinalOrder(KVDBSchedParamTable* table, std::uint32_t owner) {
    Records<R> items =
        OwnedRecords<R>(table->GetOwnerKeyIndex(), table->GetDatabase(), owner, false);
    // This relies on ordinals that OrderOwnedRecords or BuildWeeklyDayRotation stored earlier; it
    // assigns none itself.
    StableSort(items, KVDBSchedParam::CompareOrdinal);
    return items;
}

// Turns records into their record numbers in the same order, which is the form the calendar's
// lists hold.
template <class R>
std::vector<std::uint32_t> NumbersOf(const Records<R>& items) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(items.size());
    for (const auto& item : items)
        numbers.push_back(static_cast<std::uint32_t>(item->GetRecordNumber()));
    return numbers;
}

}  // namespace

// Settles whose bins the calendar uses, reorders them if needed, then lists the visible ones and
// drops grade definitions that can no longer be read or are hidden. The other lists are built on
// the same pattern, without the grade definitions.
void KVLDBOptimTableBuilder::BuildCalendarBins(KVDBCalendar& calendar) {
    KVDBBinTable* bins = SchoolDatabase_->BINS();
    XDBCustomFieldDefTable* gradeDefs = SchoolDatabase_->GDEF();
    std::uint32_t owner = static_cast<std::uint32_t>(calendar.GetRecordNumber());
    const std::uint32_t count = CountCalendarItems(bins->GetOwnerKeyIndex(), owner);
    // Reordering is due when the number of visible bins differs from the calendar's stored list or
    // a bin has no ordinal. Otherwise the stored ordinals stand. The owner may already be 0 here,
    // and then the default calendar's bins are the ones ordered.
    if (count != calendar.GetBins().GetCount() || UnorderedItemSeen_) OrderBins(calendar, owner);
    Records<KVDBBin> items = InOrdinalOrder<KVDBBin>(bins, owner);
    std::vector<std::uint32_t> listed;
    std::uint32_t gradeDefCount = 0;
    for (const auto& bin : items) {
        if (!bin->IsVisible()) continue;
        listed.push_back(static_cast<std::uint32_t>(bin->GetRecordNumber()));
        XDBUInt32Array& defs = bin->GetGradeDefs();
        // Runs from the last entry to the first, so that RemoveAt does not shift entries still to
        // be looked at. The test i-- > 0 also ends the loop properly for an unsigned index and for
        // an empty list.
        for (std::uint32_t i = defs.GetCount(); i-- > 0;) {
            std::unique_ptr<XDBRecord> def =
                gradeDefs->ReadRecord(static_cast<std::int32_t>(defs.GetAt(i)));
            if (!def || !def->IsVisible()) defs.RemoveAt(i);
        }
        // Added after the removals, so only definitions that are kept count. Two bins keeping 3
        // and 2 give 5, and a definition held by both bins counts twice.
        gradeDefCount += defs.GetCount();
        bins->StoreRecordIfChanged(bin.get());
    }
    SetList(calendar.GetBins(), listed);
    calendar.SetBinGradeDefCount(gradeDefCount);
}

void KVLDBOptimTableBuilder::BuildCalendarPeriods(KVDBCalendar& calendar) {
    KVDBPeriodTable* periods = SchoolDatabase_->PERD();
    std::uint32_t owner = static_cast<std::uint32_t>(calendar.GetRecordNumber());
    const std::uint32_t count = CountCalendarItems(periods->GetOwnerKeyIndex(), owner);
    if (count != calendar.GetPeriods().GetCount() || UnorderedItemSeen_)
        OrderPeriods(calendar, owner);
    // The owner may have become 0 in CountCalendarItems; the calendar then lists the default
    // calendar's periods by number, and no period records are copied.
    SetList(calendar.GetPeriods(), NumbersOf(InOrdinalOrder<KVDBPeriod>(periods, owner)));
}

// Time frames have no range survey: they go by order and key whatever times they carry.
void KVLDBOptimTableBuilder::BuildCalendarTimeFrames(KVDBCalendar& calendar) {
    KVDBTimeFrameTable* frames = SchoolDatabase_->TIMF();
    std::uint32_t owner = static_cast<std::uint32_t>(calendar.GetRecordNumber());
    const std::uint32_t count = CountCalendarItems(frames->GetOwnerKeyIndex(), owner);
    if (count != calendar.GetTimeFrames().GetCount() || UnorderedItemSeen_)
        OrderOwnedRecords(owner, frames, KVDBSchedParam::CompareOrderAdminKeyNumeric,
                          KVDBSchedParam::CompareOrderAdminKey);
    SetList(calendar.GetTimeFrames(), NumbersOf(InOrdinalOrder<KVDBTimeFrame>(frames, owner)));
}

// Fills the calendar's rotation days in one of two ways. A usable weekly text names the day for
// each weekday position; otherwise the list comes from the rotation day records, as for periods.
// WeeklyRotationValid_ carries the choice to BuildDateTimeCalendar, which must therefore run for
// the same calendar before this is called for the next.
void KVLDBOptimTableBuilder::BuildWeeklyDayRotation(KVDBCalendar& calendar) {
    // Reset first, because the member still holds the previous calendar's result and the fallback
    // below returns without setting it.
    WeeklyRotationValid_ = false;
    KVDBRotDayTable* days = SchoolDatabase_->ROTD();
    const std::uint32_t self = static_cast<std::uint32_t>(calendar.GetRecordNumber());
    const std::string rotation = Str(calendar.GetWeeklyDayRotation());
    const std::string calName = FormatCalendarName(calendar).CStr();
    // An empty text is simply no weekly rotation and is not an error. A text of 7 characters is
    // reported, since 7 % 5 leaves 2, and then handled as if there were none.
    if (!rotation.empty() && rotation.size() % kWeekdays != 0)
        LogError(LogMessage("%1's weekly day rotation [%2] length must be divisible by %3",
                            logtext::Code(calName), logtext::Code(rotation), kWeekdays));
    if (rotation.empty() || rotation.size() % kWeekdays != 0) {
        std::uint32_t owner = self;
        const std::uint32_t count = CountCalendarItems(days->GetOwnerKeyIndex(), owner);
        if (count != calendar.GetRotDays().GetCount() || UnorderedItemSeen_)
            OrderOwnedRecords(owner, days, KVDBSchedParam::CompareOrderAdminKeyNumeric,
                              KVDBSchedParam::CompareOrderAdminKey);
        SetList(calendar.GetRotDays(), NumbersOf(InOrdinalOrder<KVDBRotDay>(days, owner)));
        return;
    }

    WeeklyRotationValid_ = true;
    // All keys have the same length. "D1D2D3D4D5" has 10 characters, so keyLength is 2, and
    // position 3 reads two characters from offset 6, which is "D4".
    const std::size_t keyLength = rotation.size() / kWeekdays;
    std::uint32_t defaultLength = calendar.GetRotDays().GetCount();
    if (self != 0) {
        // OptimizeCalendars handles record 0 before the others and stores it, so the list read
        // here has already been rebuilt in this run. The length is used for the message about
        // default days below.
        std::unique_ptr<KVDBCalendar> defaults = SchoolDatabase_->CALE()->Read(0);
        defaultLength = defaults ? defaults->GetRotDays().GetCount() : 0;
    }
    std::vector<std::uint32_t> listed;
    for (std::uint32_t w = 0; w < kWeekdays; ++w) {
        const std::string key = rotation.substr(w * keyLength, keyLength);
        const LogMessage opening("processing CalWeeklyDayRotation for %1, day key %2: ",
                                 logtext::Code(calName), logtext::Code(key));
        // Calendars may share day keys: the calendar's own day of the key, else the default
        // calendar's, else any of the key (named below).
        std::unique_ptr<KVDBRotDay> day = days->FindByOwnerAdminKey(self, key.c_str());
        if (!day && self != 0) day = days->FindByOwnerAdminKey(0, key.c_str());
        if (!day) day = days->FindByAdminKey(key.c_str());
        if (!day) {
            LogError(LogMessage("Error while %1Rotation day is not defined.", opening));
            continue;
        }
        const std::uint32_t dayOwner = day->GetOwnerIdx();
        // The last lookup goes by key alone and may return another calendar's day. Such a day is
        // refused before its ordinal is touched, so that calendar's own order stays as it was.
        if (dayOwner != self && dayOwner != 0) {
            LogError(LogMessage("Error while %1Day is defined on different non-default calendar",
                                opening));
            continue;
        }
        if (dayOwner == 0 && self != 0 && defaultLength != kWeekdays)
            LogInfo(
                LogMessage("While %1Day is defined on default calendar, but default calendar "
                           "has more days (%2) than are in the weekly rotation (%3).",
                           opening, defaultLength, kWeekdays));
        day->SetOrdinal(w);
        days->StoreRecordIfChanged(day.get());
        // A key repeated in the week stays repeated in the list: with "ABABA" the days are A, B,
        // A, B, A. The grid picks from this list by weekday, so the repeats must not be merged.
        listed.push_back(static_cast<std::uint32_t>(day->GetRecordNumber()));
    }
    SetList(calendar.GetRotDays(), listed);
}

// Tells whether every tumble named by the calendar's dates runs through the periods in the
// calendar's own order. With periods {4, 5, 6}, the slots {4, none, 6} and {4, 5} match, while {5,
// 4} does not. Dates without a tumble, and tumbles that cannot be read, do not count against it,
// so a calendar without dates matches.
void KVLDBOptimTableBuilder::CheckCalendarTumbles(KVDBCalendar& calendar) {
    KVDBTumbleTable* tumbles = SchoolDatabase_->TUMB();
    const XDBUInt32Array& periods = calendar.GetPeriods();
    const KVDBCalDateArray& dates = calendar.GetCalDates();
    std::vector<std::uint32_t> checked;  // tumbles already found to match
    bool match = true;
    for (std::uint32_t i = 0; match && i < dates.GetCount(); ++i) {
        // Word 1 of an entry is the tumble, in the order BuildDateTimeCalendar passes to SetAt:
        // date record, tumble, bell, attendance value.
        const std::uint32_t tumbleIdx = dates.GetWord(i, 1);
        if (tumbleIdx == kXDBNone ||
            std::find(checked.begin(), checked.end(), tumbleIdx) != checked.end())
            continue;
        std::unique_ptr<KVDBTumble> tumble = tumbles->Read(static_cast<std::int32_t>(tumbleIdx));
        if (!tumble) continue;
        const XDBUInt32Array& slotList = tumble->GetSlotPeriods();
        // More slots than periods cannot match, and this test also keeps periods.GetAt(j) inside
        // the list in the loop below.
        if (slotList.GetCount() > periods.GetCount()) {
            match = false;
            break;
        }
        for (std::uint32_t j = 0; j < slotList.GetCount(); ++j)
            if (slotList.GetAt(j) != kXDBNone && slotList.GetAt(j) != periods.GetAt(j)) {
                match = false;
                break;
            }
        checked.push_back(tumbleIdx);
    }
    calendar.SetPeriodsMatchTimeSlots(match);
}

// Makes each tumble belong to one calendar and its slots name that calendar's periods. It runs in
// three steps: find which calendars use each tumble through their dates, split the shared ones
// into copies and point the dates at them, then replace periods of other calendars by the
// calendar's own period of the same key.
void KVLDBOptimTableBuilder::SettleTumblePeriods() {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBTumbleTable* tumbles = db.TUMB();
    KVDBTumblePeriodTable* tumblePeriods = db.TUMP();
    KVDBPeriodTable* periods = db.PERD();
    KVDBCalDateTable* dates = db.CDAT();
    // The calendars whose dates name each tumble, in rising order.
    std::vector<std::vector<std::uint32_t>> calendarsOf(tumbles->GetRecordCount());
    bool shared = false;
    const std::uint32_t dateCount = dates->GetRecordCount();
    for (std::uint32_t n = 0; n < dateCount; ++n) {
        std::unique_ptr<KVDBCalDate> date = dates->Read(static_cast<std::int32_t>(n));
        // The index is checked before it is used as a subscript, so a date naming a tumble outside
        // the table is passed over.
        if (!date || !date->IsVisible() || date->GetTumbleIdx() >= calendarsOf.size()) continue;
        std::vector<std::uint32_t>& calendars = calendarsOf[date->GetTumbleIdx()];
        const auto at = std::lower_bound(calendars.begin(), calendars.end(), date->GetOwnerIdx());
        // The lists stay sorted and free of repeats, so their size is the number of calendars
        // using the tumble, however many dates name it.
        if (at != calendars.end() && *at == date->GetOwnerIdx()) continue;
        calendars.insert(at, date->GetOwnerIdx());
        shared = shared || calendars.size() > 1;
    }
    // The calendar each tumble is read in; kXDBNone for none.
    std::vector<std::uint32_t> calendarOf(calendarsOf.size(), kXDBNone);
    // The list is sorted, so the front is the lowest calendar number. When the default calendar
    // uses a shared tumble, it is therefore the one that keeps the original.
    for (std::size_t t = 0; t < calendarsOf.size(); ++t)
        if (!calendarsOf[t].empty()) calendarOf[t] = calendarsOf[t].front();
    if (shared) {
        // A tumble the dates of several calendars name is read in each of them: the first keeps
        // it, every other gets a tumble of its own of the same slots, its dates name that one,
        // and each tumble's periods are then settled in its calendar.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> copies;  // (calendar, tumble) -> copy
        for (std::uint32_t t = 0; t < calendarsOf.size(); ++t) {
            if (calendarsOf[t].size() < 2) continue;
            std::unique_ptr<KVDBTumble> tumble = tumbles->Read(static_cast<std::int32_t>(t));
            if (!tumble) continue;
            // Read once, before any copy is made, and used for every further calendar, so all
            // copies start from the same slots.
            const Records<KVDBTumblePeriod> tumbleSlots =
                OwnedRecords<KVDBTumblePeriod>(tumblePeriods->GetOwnerKeyIndex(), &db, t, true);
            // Starts at 1 because entry 0 keeps the original. A tumble used by calendars 0, 3 and
            // 5 gets two copies, one for 3 and one for 5.
            for (std::size_t c = 1; c < calendarsOf[t].size(); ++c) {
                const std::uint32_t calendar = calendarsOf[t][c];
                const std::string base =
                    Str(tumble->GetAdminKey()) + " (" + GetCalendarName(calendar).CStr() + ")";
                std::string key = base;
                // The key is built from the tumble and the calendar, so a later run finds the
                // earlier copy again and refreshes it instead of adding another.
                std::unique_ptr<KVDBTumble> copy = tumbles->FindByAdminKey(key.c_str());
                // A tumble of the school's own under that key stays the school's.
                for (int n = 2; copy && copy->IsDefinedExplicit(); ++n) {
                    key = base + " (" + std::to_string(n) + ")";
                    copy = tumbles->FindByAdminKey(key.c_str());
                }
                if (!copy) {
                    copy = std::make_unique<KVDBTumble>(&db);
                    copy->SetAdminKey(key.c_str());
                }
                copy->SetName(tumble->GetName());
                copy->SetVisible(true);
                tumbles->MarkImported(copy.get());
                tumbles->StoreRecordIfChanged(copy.get());
                const std::uint32_t copyIdx = static_cast<std::uint32_t>(copy->GetRecordNumber());
                // A new copy has a number past the end of the table as it was first counted. The
                // map must grow to hold it, or the last step would skip the copy's slots.
                if (copyIdx >= calendarOf.size()) calendarOf.resize(copyIdx + 1, kXDBNone);
                calendarOf[copyIdx] = calendar;
                // The copy's slots are the tumble's, whatever it held the night before.
                for (const auto& old : OwnedRecords<KVDBTumblePeriod>(
                         tumblePeriods->GetOwnerKeyIndex(), &db, copyIdx, true)) {
                    // The old slots are hidden first; the loop below makes those visible again
                    // whose keys the source tumble still has. Turning the two loops round would
                    // hide the slots just copied.
                    old->SetVisible(false);
                    tumblePeriods->StoreRecordIfChanged(old.get());
                }
                for (const auto& slot : tumbleSlots) {
                    std::unique_ptr<KVDBTumblePeriod> own =
                        tumblePeriods->FindOrCreateByOwnerAdminKey(copyIdx, slot->GetAdminKey());
                    own->SetOrder(slot->GetOrder());
                    own->SetPerIdx(slot->GetPerIdx());
                    own->SetVisible(true);
                    tumblePeriods->MarkImported(own.get());
                    tumblePeriods->StoreRecordIfChanged(own.get());
                }
                // Calendar and tumble are packed into one number so they sort and compare
                // together. Calendar 3 with tumble 7 gives 3 * 4294967296 + 7 = 12884901895.
                copies.push_back({(static_cast<std::uint64_t>(calendar) << 32) | t, copyIdx});
            }
        }
        // The binary search over the dates below needs the copies in sorted order.
        std::sort(copies.begin(), copies.end());
        for (std::uint32_t n = 0; n < dateCount; ++n) {
            std::unique_ptr<KVDBCalDate> date = dates->Read(static_cast<std::int32_t>(n));
            if (!date || !date->IsVisible() || date->GetTumbleIdx() == kXDBNone) continue;
            const std::uint64_t pair =
                (static_cast<std::uint64_t>(date->GetOwnerIdx()) << 32) | date->GetTumbleIdx();
            // The second half of the search key is 0, the lowest copy number, so the search lands
            // on the entry for this pair if there is one. Dates of the first calendar have no
            // entry and keep the original tumble.
            const auto found = std::lower_bound(copies.begin(), copies.end(),
                                                std::make_pair(pair, std::uint32_t{0}));
            if (found == copies.end() || found->first != pair) continue;
            date->SetTumbleIdx(found->second);
            dates->StoreRecordIfChanged(date.get());
        }
    }
    // Counted after the copies are made, so that their new slots are settled too. They still name
    // the source tumble's periods at this point.
    const std::uint32_t tumblePeriodCount = tumblePeriods->GetRecordCount();
    for (std::uint32_t n = 0; n < tumblePeriodCount; ++n) {
        std::unique_ptr<KVDBTumblePeriod> slot = tumblePeriods->Read(static_cast<std::int32_t>(n));
        if (!slot || !slot->IsVisible() || slot->GetOwnerIdx() >= calendarOf.size()) continue;
        const std::uint32_t calendar = calendarOf[slot->GetOwnerIdx()];
        if (calendar == kXDBNone || slot->GetPerIdx() == kXDBNone) continue;
        std::unique_ptr<KVDBPeriod> period =
            periods->Read(static_cast<std::int32_t>(slot->GetPerIdx()));
        // A slot that already names a period of its calendar is left alone. If the tumble is read
        // in calendar 3 and the slot names period "P1" of calendar 0, the slot moves to calendar
        // 3's "P1".
        if (!period || period->GetOwnerIdx() == calendar) continue;
        std::unique_ptr<KVDBPeriod> own =
            periods->FindByOwnerAdminKey(calendar, period->GetAdminKey());
        // Without a period of that key in the calendar there is nothing to move to, and the slot
        // keeps the period it names.
        if (!own) continue;
        slot->SetPerIdx(static_cast<std::uint32_t>(own->GetRecordNumber()));
        tumblePeriods->StoreRecordIfChanged(slot.get());
    }
}

// Logs a warning for each count above its limit and changes nothing; a count equal to the limit
// passes. The counts are held as signed 64-bit values, so comparing them with a signed limit
// involves no unsigned conversion.
void KVLDBOptimTableBuilder::CheckMaxExpectedCounts(const KVDBCalendar& calendar) {
    const std::string calName = FormatCalendarName(calendar).CStr();
    const struct {
        std::int64_t count;
        const char* label;
        std::int32_t limit;
    } checks[] = {
        {calendar.GetTerms().GetCount(), " term count: ", MaxExpectedTerms_},
        {calendar.GetRotDays().GetCount(), " day count: ", MaxExpectedDays_},
        {calendar.GetPeriods().GetCount(), " period count: ", MaxExpectedPeriods_},
        {calendar.GetTimeSlotCount(), " time slot count: ", MaxExpectedTimeSlots_},
        {calendar.GetBins().GetCount(), " bin count: ", MaxExpectedBins_},
    };
    for (const auto& check : checks)
        if (check.count > check.limit)
            LogWarning(LogMessage("%1%2%3 is greater than expected: %4", logtext::Code(calName),
                                  logtext::Program(check.label), check.count, check.limit));
}

// Runs the whole calendar pass with its tables open: first the bell schedules, then the tumbles,
// then the calendars one by one. The order matters, since the grid of a calendar reads the tumbles
// and the lists built before it.
void KVLDBOptimTableBuilder::OptimizeCalendars() {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    for (XDBTable* table : std::initializer_list<XDBTable*>{
             db.BELL(), db.BELT(), db.BINS(), db.CDAT(), db.CALE(), db.PERD(), db.ROTD(), db.TERM(),
             db.TIMF(), db.TUMP(), db.TUMB()})
        table->OpenWrite();
    db.GDEF()->OpenRead(nullptr);

    KVDBBellTable* bells = db.BELL();
    for (std::uint32_t n = 0; n < bells->GetRecordCount(); ++n) {
        std::unique_ptr<KVDBBell> bell = bells->Read(static_cast<std::int32_t>(n));
        if (!bell) continue;
        // Stores the ordinals that the next line reads back, so it has to come first.
        OrderBellTimes(n);
        const Records<KVDBBellTime> times = InOrdinalOrder<KVDBBellTime>(db.BELT(), n);
        KVDBBellTimeArray& pairs = bell->GetBellTimes();
        // The bell keeps a copy of its times as start and end pairs. The pairs are compared word
        // by word and rewritten only on a difference, so an unchanged bell is not stored again.
        bool same = pairs.GetCount() == times.size();
        for (std::uint32_t i = 0; same && i < times.size(); ++i)
            same = pairs.GetWord(i, 0) == times[i]->GetWord(KVDBBellTime::kStartTimeWord) &&
                   pairs.GetWord(i, 1) == times[i]->GetWord(KVDBBellTime::kEndTimeWord);
        if (!same) {
            pairs.Clear();
            for (const auto& time : times)
                pairs.Append(time->GetWord(KVDBBellTime::kStartTimeWord),
                             time->GetWord(KVDBBellTime::kEndTimeWord));
        }
        bells->StoreRecordIfChanged(bell.get());
    }

    // Must come before the loop below, which copies each slot's period number into the tumble.
    // Settling afterwards would leave the tumbles naming other calendars' periods. New copies are
    // covered as well, since the loop takes the record count after they are stored.
    SettleTumblePeriods();
    KVDBTumbleTable* tumbles = db.TUMB();
    for (std::uint32_t n = 0; n < tumbles->GetRecordCount(); ++n) {
        std::unique_ptr<KVDBTumble> tumble = tumbles->Read(static_cast<std::int32_t>(n));
        if (!tumble) continue;
        OrderOwnedRecords(n, db.TUMP(), KVDBSchedParam::CompareOrderAdminKeyNumeric,
                          KVDBSchedParam::CompareOrderAdminKey);
        std::vector<std::uint32_t> slotList;
        for (const auto& slot : InOrdinalOrder<KVDBTumblePeriod>(db.TUMP(), n))
            slotList.push_back(slot->GetPerIdx());
        SetList(tumble->GetSlotPeriods(), slotList);
        tumbles->StoreRecordIfChanged(tumble.get());
    }

    KVDBCalendarTable* calendars = db.CALE();
    for (std::uint32_t n = 0; n < calendars->GetRecordCount(); ++n) {
        std::unique_ptr<KVDBCalendar> calendar = calendars->Read(static_cast<std::int32_t>(n));
        if (!calendar) continue;
        BuildCalendarTerms(*calendar);
        BuildCalendarBins(*calendar);
        BuildCalendarPeriods(*calendar);
        // Has to precede BuildDateTimeCalendar, which reads both the rotation days and
        // WeeklyRotationValid_ for this calendar.
        BuildWeeklyDayRotation(*calendar);
        BuildCalendarTimeFrames(*calendar);
        BuildCalendarDates(*calendar);
        // Needs the period list from above. It may raise the time slot count and fills the tumble
        // numbers in the calendar's date list, so the two checks after it would otherwise judge
        // old values.
        BuildDateTimeCalendar(*calendar);
        CheckCalendarTumbles(*calendar);
        CheckMaxExpectedCounts(*calendar);
        // The steps above change the calendar in memory, and this one store writes their results
        // together.
        calendars->StoreRecordIfChanged(calendar.get());
    }
    db.CloseAllTables();
}

// Rebuilds just the period and time frame lists of every calendar. It opens and closes no tables,
// so the caller must have them open for writing; with the calendar table closed it does nothing
// and returns 0.
int KVLDBOptimTableBuilder::ReorderCalendarPeriodsAndTimeFrames(
    KVLDBSchoolDatabase* schoolDatabase) {
    // Set first because the build methods reach their tables through this member.
    SchoolDatabase_ = schoolDatabase;
    KVDBCalendarTable* calendars = schoolDatabase->CALE();
    if (calendars->GetOpenMode() == kXDBClosed) return 0;
    const std::uint32_t count = calendars->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBCalendar> calendar = calendars->Read(static_cast<std::int32_t>(n));
        if (!calendar) continue;
        BuildCalendarPeriods(*calendar);
        BuildCalendarTimeFrames(*calendar);
        calendars->StoreRecordIfChanged(calendar.get());
    }
    // The number of calendar records, including those that could not be read, and not the number
    // changed.
    return static_cast<int>(count);
}
