// The per-date grid of one calendar: the rotation day and the tumble (the periods of the day's
// time slotList) of every school day, and the calendar's per-date list by day of its range.
#include <string>

#include "optimiser/calendarsupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/school/kvldbschooldatabase.h"

using optimcal::DateText;
using optimcal::Records;
using optimcal::Str;

namespace {

// A date is a school day when its attendance value is not 0.
bool IsSchoolDay(const KVDBCalDate& date) {
    return date.GetDailyAttValue() != 0;
}

// A key for a tumble the grid makes, held by no other tumble. Tumbles are cached by key, so two
// made tumbles sharing one key (or one sharing an imported key) would mix the periods of
// different calendars' days.
std::string TumbleKeyOfItsOwn(KVDBTumbleTable* tumbles, const std::string& base) {
    std::string key = base;
    for (int n = 2; tumbles->FindByAdminKey(key.c_str()) != nullptr; ++n)
        key = base + " (" + std::to_string(n) + ")";
    return key;
}

}  // namespace

void KVLDBOptimTableBuilder::BuildDateTimeCalendar(KVDBCalendar& calendar) {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBCalDateTable* dateTable = db.CDAT();
    KVDBTumbleTable* tumbles = db.TUMB();
    const std::uint32_t self = static_cast<std::uint32_t>(calendar.GetRecordNumber());
    const std::string calName = FormatCalendarName(calendar).CStr();

    calendar.SetHasDateTimeSchedule(false);
    const XDate calStart = calendar.GetCalStartDate();
    const XDate calEnd = calendar.GetCalEndDate();
    if (calStart.IsNone() || calEnd.IsNone()) {
        LogInfo(
            LogMessage("Date/Time Calendar could not be built: %1 does not have date range "
                       "defined.",
                       logtext::Code(calName)));
        return;
    }

    // Survey: are the imported rotation days and tumbles complete on every school day?
    bool rotDaysIncomplete = false;
    bool tumblesIncomplete = false;
    {
        const Records<KVDBCalDate> dates =
            optimcal::VisibleDatesInOrder<KVDBCalDateTable, KVDBCalDate>(dateTable, self);
        if (dates.empty()) rotDaysIncomplete = tumblesIncomplete = true;
        for (const auto& date : dates) {
            if (rotDaysIncomplete && tumblesIncomplete) break;
            if (!IsSchoolDay(*date)) continue;
            // A day only an attendance mark made, outside the range, is no day of the grid: it
            // must not make the calendar's own days look incomplete.
            if (!date->IsActive() && (date->GetDate() < calStart || date->GetDate() > calEnd))
                continue;
            const LogMessage found(" on in-session date %1 attendance value %2",
                                   logtext::Code(DateText(date->GetDate(), "YYYYMMDD")),
                                   date->GetDailyAttValue());
            if (!rotDaysIncomplete && date->GetRotDayIdx() == kXDBNone) {
                rotDaysIncomplete = true;
                if (!WeeklyRotationValid_)
                    LogInfo(LogMessage("Found unspecified rotation day%1", found));
            }
            if (!tumblesIncomplete && date->GetTumbleIdx() == kXDBNone) {
                tumblesIncomplete = true;
                LogInfo(LogMessage("Found unspecified tumble%1", found));
            }
        }
    }

    // A school day without its rotation day, in a calendar that rotates more than one day and
    // cannot tell which, keeps none: the meetings by day are not placed on it, and the marks
    // that need them are named by the attendance passes. The rest of the grid is built.
    const XDBUInt32Array& rotDays = calendar.GetRotDays();
    std::vector<std::int32_t>& withoutRotation = DaysWithoutRotation_[self];
    withoutRotation.clear();

    const std::uint32_t rotation = calendar.GetPeriodRotation();
    const bool periodRotation = rotation != kXDBNone && rotation > 1;
    const XDBUInt32Array& periods = calendar.GetPeriods();

    std::uint32_t defaultTumble = kXDBNone;
    if (tumblesIncomplete && !periodRotation) {
        KVDBTumble tumble(&db);
        tumble.SetAdminKey(TumbleKeyOfItsOwn(tumbles, "~" + calName).c_str());
        tumble.SetName("");
        tumbles->StoreRecord(&tumble);
        defaultTumble = static_cast<std::uint32_t>(tumble.GetRecordNumber());
        for (std::uint32_t i = 0; i < periods.GetCount(); ++i) {
            KVDBTumblePeriod slot(&db);
            slot.SetOwnerIdx(defaultTumble);
            slot.SetOrdinal(i);
            slot.SetPerIdx(periods.GetAt(i));
            db.TUMP()->StoreRecord(&slot);
            tumble.GetSlotPeriods().Append(periods.GetAt(i));
        }
        if (tumble.GetSlotPeriods().GetCount() > calendar.GetTimeSlotCount())
            calendar.SetTimeSlotCount(tumble.GetSlotPeriods().GetCount());
        tumbles->StoreRecordIfChanged(&tumble);
        LogInfo(
            LogMessage("Date/Time Calendar: %1 does not have period rotation defined, "
                       "assuming single day rotation.",
                       logtext::Code(calName)));
    }

    // The rotation position and the period offset advance over school days only.
    std::uint32_t position = 0;
    std::uint32_t offset = 0;
    const std::uint32_t slotCount = calendar.GetTimeSlotCount();
    KVDBCalDateArray& list = calendar.GetCalDates();
    const Records<KVDBCalDate> dates =
        optimcal::VisibleDatesInOrder<KVDBCalDateTable, KVDBCalDate>(dateTable, self);
    for (const auto& date : dates) {
        const XDate day = date->GetDate();
        if (day < calStart) {
            LogWarning(LogMessage("CalDate %1 is before %2 start date %3",
                                  logtext::Code(DateText(day)), logtext::Code(calName),
                                  logtext::Code(DateText(calStart))));
            continue;
        }
        if (day > calEnd) {
            LogWarning(LogMessage("CalDate %1 is after %2 end date %3",
                                  logtext::Code(DateText(day)), logtext::Code(calName),
                                  logtext::Code(DateText(calEnd))));
            continue;
        }
        if (IsSchoolDay(*date)) {
            if (rotDaysIncomplete && (WeeklyRotationValid_ || rotDays.GetCount() <= 1)) {
                std::uint32_t rotDay = kXDBNone;
                if (WeeklyRotationValid_) {
                    const std::uint32_t weekday = static_cast<std::uint32_t>(day.DayOfWeek());
                    if (weekday < rotDays.GetCount()) rotDay = rotDays.GetAt(weekday);
                } else if (rotDays.GetCount() > 0) {
                    rotDay = rotDays.GetAt(0);
                }
                date->SetRotDayIdx(rotDay);
            }
            if (!WeeklyRotationValid_ && date->GetRotDayIdx() == kXDBNone && rotDays.GetCount() > 1)
                withoutRotation.push_back(day.DayNumber());
            if (periodRotation) {
                // Without periods there is nothing to rotate: the date keeps what it has.
                if (periods.GetCount() > 0) {
                    if (position >= rotation) position = offset = 0;
                    std::unique_ptr<KVDBTumble> tumble =
                        tumbles->Read(static_cast<std::int32_t>(date->GetTumbleIdx()));
                    if (!tumble) {
                        tumble = std::make_unique<KVDBTumble>(&db);
                        tumble->SetAdminKey(
                            TumbleKeyOfItsOwn(tumbles, "~" + calName + " " + DateText(day))
                                .c_str());
                        tumble->SetName("");
                        tumbles->StoreRecord(tumble.get());
                        date->SetTumbleIdx(static_cast<std::uint32_t>(tumble->GetRecordNumber()));
                    }
                    XDBUInt32Array& slotList = tumble->GetSlotPeriods();
                    for (std::uint32_t j = 0; j < slotCount; ++j) {
                        if (offset >= periods.GetCount()) offset = 0;
                        if (j < slotList.GetCount())
                            slotList.SetAt(j, periods.GetAt(offset));
                        else
                            slotList.Append(periods.GetAt(offset));
                        ++offset;
                    }
                    tumbles->StoreRecordIfChanged(tumble.get());
                    ++position;
                }
            } else if (date->GetTumbleIdx() == kXDBNone && defaultTumble != kXDBNone) {
                date->SetTumbleIdx(defaultTumble);
            }
        }
        dateTable->StoreRecordIfChanged(date.get());
        const std::uint32_t entry =
            static_cast<std::uint32_t>(day.DayNumber() - calStart.DayNumber());
        if (entry < list.GetCount())
            list.SetAt(entry, static_cast<std::uint32_t>(date->GetRecordNumber()),
                       date->GetTumbleIdx(), date->GetBellIdx(),
                       static_cast<std::uint32_t>(date->GetDailyAttValue()));
    }

    if (!withoutRotation.empty())
        LogWarning(
            LogMessage("%1 does not have day rotation defined on %2 in-session date(s), the "
                       "first %3: meetings by day are not placed on them.",
                       logtext::Code(calName), withoutRotation.size(),
                       logtext::Code(DateText(XDate(withoutRotation.front())))));

    // A term without a usable range (no dates, or a start alone) places its own sections on no
    // date; the grid of the other terms stands. The section pass names the sections it leaves
    // without dates.
    const KVDBCalendarTermArray& terms = calendar.GetTerms();
    for (std::uint32_t i = 0; i < terms.GetCount(); ++i) {
        if (terms.GetWord(i, 1) != kXDBNone && terms.GetWord(i, 2) != kXDBNone) continue;
        std::unique_ptr<KVDBTerm> term =
            db.TERM()->Read(static_cast<std::int32_t>(terms.GetWord(i, 0)));
        const std::string label =
            "Term " + Str(term ? term->GetAdminKey() : nullptr) + " in " + calName;
        LogWarning(LogMessage("%1 does not have a date range defined.", logtext::Code(label)));
        UndatedTerms_.push_back({self, terms.GetWord(i, 0), label, {}});
    }
    calendar.SetHasDateTimeSchedule(true);
}
