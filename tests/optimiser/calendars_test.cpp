// The calendar pass: item ordering, weekly rotations, the term tree, the date range, the per-day
// grid and the size checks, read back from the school's records and the Auguron cache.
#include <functional>

#include "optimiser_test_support.h"

namespace {

using optimtest::Day;
using optimtest::Rows;
using optimtest::SchoolTest;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::string Str(const char* text) {
    return text != nullptr ? text : "";
}

// "YYYY/MM/DD", empty for none.
std::string DateKey(const XDate& date) {
    return date.Format("YYYY/MM/DD").CStr();
}

class CalendarTest : public SchoolTest {
protected:
    std::uint32_t Calendar(const char* key, std::function<void(KVDBCalendar&)> set = {}) {
        return Add<KVDBCalendar>(school_->CALE(), [&](KVDBCalendar& c) {
            c.SetAdminKey(key);
            c.SetName(key);
            if (set) set(c);
        });
    }
    std::uint32_t Term(std::uint32_t calendar, const char* key, XDate start, XDate end,
                       std::uint32_t parent = kNone) {
        return Add<KVDBTerm>(school_->TERM(), [&](KVDBTerm& t) {
            t.SetOwnerIdx(calendar);
            t.SetAdminKey(key);
            t.SetCode(key);
            t.SetName(key);
            t.SetStartDate(start);
            t.SetEndDate(end);
            t.SetParentTermIdx(parent);
        });
    }
    std::uint32_t RotDay(std::uint32_t calendar, const char* key, std::uint32_t order = kNone) {
        return Add<KVDBRotDay>(school_->ROTD(), [&](KVDBRotDay& d) {
            d.SetOwnerIdx(calendar);
            d.SetAdminKey(key);
            d.SetCode(key);
            d.SetName(key);
            d.SetOrder(order);
        });
    }
    // A period with a start time at `hour` (none when negative) and an end an hour later.
    std::uint32_t Period(std::uint32_t calendar, const char* key, int hour = -1,
                         std::uint32_t order = kNone, bool after = false) {
        return Add<KVDBPeriod>(school_->PERD(), [&](KVDBPeriod& p) {
            p.SetOwnerIdx(calendar);
            p.SetAdminKey(key);
            p.SetCode(key);
            p.SetName(key);
            p.SetOrder(order);
            p.SetIsAfterPeriod(after);
            if (hour >= 0) {
                p.SetStartTime(XTime(hour * 3600000));
                p.SetEndTime(XTime((hour + 1) * 3600000));
            }
        });
    }
    std::uint32_t Date(std::uint32_t calendar, XDate date, float value,
                       std::uint32_t rotDay = kNone, std::uint32_t tumble = kNone) {
        return Add<KVDBCalDate>(school_->CDAT(), [&](KVDBCalDate& d) {
            d.SetOwnerIdx(calendar);
            d.SetDate(date);
            d.SetDailyAttValue(value);
            d.SetRotDayIdx(rotDay);
            d.SetTumbleIdx(tumble);
        });
    }

    void Run() {
        optimiser_->SetSchoolDatabase(school_.get());
        optimiser_->OptimizeCalendars();
    }

    template <class R>
    std::unique_ptr<R> Get(XDBTable* table, std::uint32_t n) {
        table->OpenRead(nullptr);
        std::unique_ptr<R> record = XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n)));
        table->Close();
        return record;
    }
    std::unique_ptr<KVDBCalendar> Cal(std::uint32_t n) {
        return Get<KVDBCalendar>(school_->CALE(), n);
    }

    // The AdminKey of each listed record of a table ("-" for none, "?" for a missing record).
    std::string Keys(XDBTable* table, const XDBUInt32Array& list) {
        std::string out;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            if (!out.empty()) out += ",";
            if (list.GetAt(i) == kNone) {
                out += "-";
                continue;
            }
            table->OpenRead(nullptr);
            std::unique_ptr<XDBRecord> record =
                table->ReadRecord(static_cast<std::int32_t>(list.GetAt(i)));
            table->Close();
            out += record ? Str(record->GetString(0)) : "?";
        }
        return out;
    }

    // The level and message of the pass's log lines.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const optimtest::LogRecorder::Line& line : log_.lines)
            out.push_back(std::to_string(line.level) + " " + line.message.toStdString());
        return out;
    }
    // The lines that contain the text.
    std::vector<std::string> LinesWith(const std::string& text) {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
};

// Weekly rotation R1 to R5 over two weeks of a term, periods P1 to P3, no rotation day or tumble
// on any date: every weekday gets its day, weekends none, and one default tumble serves all.
TEST_F(CalendarTest, AGridFromAWeeklyRotationAndADefaultTumble) {
    const std::uint32_t c1 =
        Calendar("C1", [](KVDBCalendar& c) { c.SetWeeklyDayRotation("R1R2R3R4R5"); });
    Term(c1, "Y", Day(2014, 9, 1), Day(2014, 9, 14));
    for (const char* key : {"R5", "R4", "R3", "R2", "R1"}) RotDay(c1, key);
    Period(c1, "P3", 10);
    Period(c1, "P1", 8);
    Period(c1, "P2", 9);
    Run();

    std::unique_ptr<KVDBCalendar> cal = Cal(c1);
    ASSERT_TRUE(cal);
    EXPECT_EQ(DateKey(cal->GetCalStartDate()), "2014/09/01");
    EXPECT_EQ(DateKey(cal->GetCalEndDate()), "2014/09/14");
    EXPECT_TRUE(cal->GetHasDateTimeSchedule());
    EXPECT_TRUE(cal->GetPeriodsMatchTimeSlots());
    EXPECT_EQ(cal->GetTimeSlotCount(), 3u);
    EXPECT_EQ(Keys(school_->ROTD(), cal->GetRotDays()), "R1,R2,R3,R4,R5");
    EXPECT_EQ(Keys(school_->PERD(), cal->GetPeriods()), "P1,P2,P3");
    EXPECT_EQ(cal->GetRotationLength(), 5u);
    const KVDBCalDateArray& dates = cal->GetCalDates();
    ASSERT_EQ(dates.GetCount(), 14u);
    std::string rotation;
    for (std::uint32_t i = 0; i < 14; ++i) {
        std::unique_ptr<KVDBCalDate> date = Get<KVDBCalDate>(school_->CDAT(), dates.GetWord(i, 0));
        ASSERT_TRUE(date);
        EXPECT_EQ(date->GetDate().DayNumber(), cal->GetCalStartDate().DayNumber() + int(i));
        EXPECT_EQ(dates.GetWord(i, 3), i % 7 < 5 ? 100u : 0u);
        EXPECT_EQ(date->GetTumbleIdx(), i % 7 < 5 ? 0u : kNone);
        EXPECT_EQ(dates.GetWord(i, 1), date->GetTumbleIdx());
        rotation +=
            date->GetRotDayIdx() == kNone
                ? std::string("-")
                : Str(Get<KVDBRotDay>(school_->ROTD(), date->GetRotDayIdx())->GetAdminKey());
    }
    EXPECT_EQ(rotation, "R1R2R3R4R5--R1R2R3R4R5--");
    std::unique_ptr<KVDBTumble> tumble = Get<KVDBTumble>(school_->TUMB(), 0);
    ASSERT_TRUE(tumble);
    EXPECT_EQ(Keys(school_->PERD(), tumble->GetSlotPeriods()), "P1,P2,P3");
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "7 Date/Time Calendar could not be built: DEFAULT CALENDAR does not have date "
                  "range defined.",
                  "7 Found unspecified tumble on in-session date 20140901 attendance value 100",
                  "7 Date/Time Calendar: Calendar C1 does not have period rotation defined, "
                  "assuming single day rotation."}));
    EXPECT_TRUE(school_->GetOpenTables().empty());
}

}  // namespace
