// The calendar pass: item ordering, weekly rotations, the term tree, the date range, the per-day
// grid and the size checks, read back from the school's records and the Auguron cache.
#include <functional>
#include <map>
#include <tuple>

#include "optimiser_test_support.h"

namespace {

using optimtest::Day;
using optimtest::Rows;
using optimtest::SchoolTest;

// Stands for "no record" wherever the tests pass or compare an index: a rotation day, a tumble, a
// parent term. It also serves as the unset order, time slot count and period rotation, so 0 stays
// free as a real record number or value.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// A null pointer becomes an empty string, because building a std::string from null is undefined
// behaviour. The record getters used here return C strings.
std::string Str(const char* text) {
    return text != nullptr ? text : "";
}

// "YYYY/MM/DD", empty for none.
std::string DateKey(const XDate& date) {
    return date.Format("YYYY/MM/DD").CStr();
}

// Shared fixture of the calendar tests. A test adds records through the small builders, each of
// which returns the new record's number for use as an owner, parent or link, then calls Run and
// reads the stored records back with Get, Keys or Grid. A school already holds the default
// calendar as record 0, so the first calendar a test adds is record 1; some tests write these
// numbers out directly.
class CalendarTest : public SchoolTest {
protected:
    // The name is set to the key so that log messages, which name the calendar, can be matched as
    // "Calendar C1". The caller's function runs last and may override either. It is tested first
    // because calling an empty std::function throws.
    std::uint32_t Calendar(const char* key, std::function<void(KVDBCalendar&)> set = {}) {
        return Add<KVDBCalendar>(school_->CALE(), [&](KVDBCalendar& c) {
            c.SetAdminKey(key);
            c.SetName(key);
            if (set) set(c);
        });
    }
    // Leaving out the parent stores kNone, which lets the pass work out a parent from the dates.
    // Either date may be an empty XDate, for terms without a start or an end.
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
            // An omitted order is stored as kNone rather than 0, so it cannot be mistaken for a
            // real first place.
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
            // Hour 0 is a valid start at midnight, so only negative hours leave the period without
            // times.
            if (hour >= 0) {
                // XTime is built from milliseconds of the day: hour 8 gives 28800000, and the end
                // an hour later 32400000.
                p.SetStartTime(XTime(hour * 3600000));
                p.SetEndTime(XTime((hour + 1) * 3600000));
            }
        });
    }
    // The attendance value is a fraction of a day: 1.0 reappears as 100 in the calendar's date
    // list and 0 means no school. A rotation day or tumble left at kNone is for the pass to fill
    // in, which is what most grid tests look at.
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
        // The database is handed over on each run because FreshSchool may have replaced school_
        // since the last one. Just the calendar pass runs here; tests that read the cache or the
        // expected-size checks call Optimise instead.
        optimiser_->SetSchoolDatabase(school_.get());
        optimiser_->OptimizeCalendars();
    }

    template <class R>
    std::unique_ptr<R> Get(XDBTable* table, std::uint32_t n) {
        // The table is opened and closed around a single read, so no read leaves it open behind
        // it; one test checks that no table is open at the end. The record belongs to the caller
        // and stays usable after the close. Callers that may follow a bad number test the result
        // for null.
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
            // Records are read without their type, and field 0 supplies the admin key, so one
            // helper serves bins, periods, rotation days and terms alike.
            table->OpenRead(nullptr);
            std::unique_ptr<XDBRecord> record =
                table->ReadRecord(static_cast<std::int32_t>(list.GetAt(i)));
            table->Close();
            out += record ? Str(record->GetString(0)) : "?";
        }
        return out;
    }

    // Starts the case on a school of its own.
    void FreshSchool(const std::string& id) {
        // Replacing the school makes all record numbers from the previous case meaningless, so a
        // case must add its calendars again. The log is cleared after the school is made, so that
        // the lines compared later come from this case alone.
        school_ = NewSchool(id.c_str());
        log_.lines.clear();
    }

    // Per entry of the calendar's per-date list: the date's rotation day and the periods of its
    // tumble, "R1 P1,P2"; "." for a day without school.
    std::vector<std::string> Grid(std::uint32_t calendar) {
        std::unique_ptr<KVDBCalendar> cal = Cal(calendar);
        std::vector<std::string> out;
        const KVDBCalDateArray& dates = cal->GetCalDates();
        for (std::uint32_t i = 0; i < dates.GetCount(); ++i) {
            // Word 0 of a day's entry is the number of its date record in CDAT. Rotation day and
            // tumble are then read from that record, not from the copies in the list, so the grid
            // shows what was stored.
            std::unique_ptr<KVDBCalDate> date =
                Get<KVDBCalDate>(school_->CDAT(), dates.GetWord(i, 0));
            if (!date) {
                out.push_back("?");
                continue;
            }
            // Attendance is looked at first, so a day without school shows "." whatever rotation
            // day or tumble its record may carry.
            if (date->GetDailyAttValue() == 0) {
                out.push_back(".");
                continue;
            }
            std::string cell = "-";
            // A school day may lack a rotation day and still have periods: a Saturday outside the
            // weekly rotation gives "- P1".
            if (date->GetRotDayIdx() != kNone) {
                auto day = Get<KVDBRotDay>(school_->ROTD(), date->GetRotDayIdx());
                cell = day ? Str(day->GetAdminKey()) : "?";
            }
            cell += " ";
            std::unique_ptr<KVDBTumble> tumble =
                date->GetTumbleIdx() == kNone
                    ? nullptr
                    : Get<KVDBTumble>(school_->TUMB(), date->GetTumbleIdx());
            // A missing tumble and an empty one read differently: "R -" is a date without a
            // tumble, while "R " is a date whose tumble lists no periods.
            cell += tumble ? Keys(school_->PERD(), tumble->GetSlotPeriods()) : "-";
            out.push_back(cell);
        }
        return out;
    }

    // Counts the records of the whole table, across calendars and including dates outside a
    // calendar's range. Expected numbers must allow for both.
    std::uint32_t CountDates() {
        school_->CDAT()->OpenRead(nullptr);
        const std::uint32_t count = school_->CDAT()->GetRecordCount();
        school_->CDAT()->Close();
        return count;
    }

    // The level and message of the pass's log lines.
    std::vector<std::string> Lines() {
        // Each line starts with its numeric level, as in "4 Term T in ...", so comparing text also
        // checks the level a message was logged at.
        std::vector<std::string> out;
        for (const optimtest::LogRecorder::Line& line : log_.lines)
            out.push_back(std::to_string(line.level) + " " + line.message.toStdString());
        return out;
    }
    // The lines that contain the text.
    std::vector<std::string> LinesWith(const std::string& text) {
        // The search is case-sensitive and keeps the order of the log, so an expected list fixes
        // the order of the messages as well as their wording.
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
};

// Weekly rotation R1 to R5 over two weeks of a term, periods P1 to P3, no rotation day or tumble
// on any date: every weekday gets its day, weekends none, and one default tumble serves all.
TEST_F(CalendarTest, AGridFromAWeeklyRotationAndADefaultTumble) {
    // The rotation string has five equal parts, one for each weekday from Monday; with ten
    // characters each part is two long, giving R1 for Monday to R5 for Friday.
    const std::uint32_t c1 =
        Calendar("C1", [](KVDBCalendar& c) { c.SetWeeklyDayRotation("R1R2R3R4R5"); });
    Term(c1, "Y", Day(2014, 9, 1), Day(2014, 9, 14));
    // Days are added backwards and the periods below out of time order, so records merely taken in
    // the order they were added would fail the checks.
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
    // Both ends of the range count: 1 to 14 September is 14 entries, with school or without.
    ASSERT_EQ(dates.GetCount(), 14u);
    std::string rotation;
    for (std::uint32_t i = 0; i < 14; ++i) {
        std::unique_ptr<KVDBCalDate> date = Get<KVDBCalDate>(school_->CDAT(), dates.GetWord(i, 0));
        ASSERT_TRUE(date);
        EXPECT_EQ(date->GetDate().DayNumber(), cal->GetCalStartDate().DayNumber() + int(i));
        // The range starts on a Monday, so entries 0-4 and 7-11 are weekdays and 5, 6, 12 and 13
        // fall on weekends. Word 3 holds the attendance value times 100.
        EXPECT_EQ(dates.GetWord(i, 3), i % 7 < 5 ? 100u : 0u);
        // The first tumble record is number 0, so 0 on a weekday is a real link, shared by all ten
        // school days. Weekend dates must hold kNone instead.
        EXPECT_EQ(date->GetTumbleIdx(), i % 7 < 5 ? 0u : kNone);
        // Word 1 repeats the date record's tumble; the two copies must agree.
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
    // The complete log is compared. The missing tumble is reported for 1 September alone although
    // ten school days lack one, and the default calendar adds a line because it has no dates or
    // terms to take a range from.
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "7 Date/Time Calendar could not be built: DEFAULT CALENDAR does not have date "
                  "range defined.",
                  "7 Found unspecified tumble on in-session date 20140901 attendance value 100",
                  "7 Date/Time Calendar: Calendar C1 does not have period rotation defined, "
                  "assuming single day rotation."}));
    // Checks that neither the pass nor the reads above left a table open.
    EXPECT_TRUE(school_->GetOpenTables().empty());
}

TEST_F(CalendarTest, ItemsTakeTheirOrderFromKeysRangesAndTheAfterFlag) {
    const std::uint32_t numeric = Calendar("C1");
    const std::uint32_t text = Calendar("C2");
    const std::uint32_t timed = Calendar("C3");
    const std::uint32_t withoutPeriods = Calendar("C4");
    // Keys made of digits sort by value, giving 1, 2, 10; sorted as text, 10 would come before 2.
    for (const char* key : {"10", "2", "1"})
        Add<KVDBBin>(school_->BINS(), [&](KVDBBin& b) {
            b.SetOwnerIdx(numeric);
            b.SetAdminKey(key);
        });
    // One key with a letter takes the list out of plain number order, and "2" then stands before
    // "A1" as it does in text.
    for (const char* key : {"A1", "2"})
        Add<KVDBBin>(school_->BINS(), [&](KVDBBin& b) {
            b.SetOwnerIdx(text);
            b.SetAdminKey(key);
            b.SetCode(key);  // an empty code would count as digits
        });
    // LATE would be first both by its start at 7 and by its order 0, so its place at the end can
    // come only from the after flag.
    Period(timed, "LATE", 7, 0, true);  // an after period first in time and order
    // Time and order disagree on purpose: P2 has the lower order but starts at 9, P1 at 8. The
    // expected P1, P2 shows that complete times outrank the order.
    Period(timed, "P2", 9, 1);
    Period(timed, "P1", 8, 2);
    // These belong to the default calendar and have no times, so their order decides. C4 has no
    // periods of its own and is expected to show the same list.
    Period(0, "D2", -1, 2);
    Period(0, "D1", -1, 1);
    // Three bell times of bell schedule 0, one without an end: by Order alone.
    Add<KVDBBell>(school_->BELL(), [](KVDBBell& b) { b.SetAdminKey("B"); });
    const int orders[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i)
        Add<KVDBBellTime>(school_->BELT(), [&](KVDBBellTime& t) {
            t.SetOwnerIdx(0);
            t.SetAdminKey(("T" + std::to_string(i)).c_str());
            t.SetOrder(static_cast<std::uint32_t>(orders[i]));
            t.SetStartTime(XTime((8 + i) * 3600000));
            // T1 lacks its end, and one incomplete range is enough to set the times aside for the
            // whole schedule. With orders 3, 1, 2 the result is T1, T2, T0, starting at 9, 10 and
            // 8; by time it would have been T0, T1, T2.
            if (i != 1) t.SetEndTime(XTime((9 + i) * 3600000));
        });
    Run();

    EXPECT_EQ(Keys(school_->BINS(), Cal(numeric)->GetBins()), "1,2,10");
    EXPECT_EQ(Keys(school_->BINS(), Cal(text)->GetBins()), "2,A1");
    EXPECT_EQ(Keys(school_->PERD(), Cal(timed)->GetPeriods()), "P1,P2,LATE");
    EXPECT_EQ(Keys(school_->PERD(), Cal(withoutPeriods)->GetPeriods()), "D1,D2");
    EXPECT_EQ(Keys(school_->PERD(), Cal(0)->GetPeriods()), "D1,D2");
    std::unique_ptr<KVDBBell> bell = Get<KVDBBell>(school_->BELL(), 0);
    const KVDBBellTimeArray& times = bell->GetBellTimes();
    ASSERT_EQ(times.GetCount(), 3u);
    EXPECT_EQ(times.GetWord(0, 0), 9u * 3600000);  // T1, Order 1, without end
    EXPECT_EQ(times.GetWord(0, 1), kNone);
    EXPECT_EQ(times.GetWord(1, 0), 10u * 3600000);
    EXPECT_EQ(times.GetWord(2, 0), 8u * 3600000);
    // T0 was added first but has order 3, so its ordinal, counted from 0, is 2.
    EXPECT_EQ(Get<KVDBBellTime>(school_->BELT(), 0)->GetOrdinal(), 2u);
    EXPECT_EQ(LinesWith("Bell Times"),
              std::vector<std::string>{"7 Bell Times for Bell Schedule 0 had only some time "
                                       "ranges defined, ordering by Order and Key only."});
    EXPECT_EQ(Get<KVDBBin>(school_->BINS(), 0)->GetOrdinal(), 2u);  // "10"
}

// Each rotation string is cut into five keys of equal length, which are looked up among the
// calendar's own days and those of the default calendar. A key that fails is logged and left out
// while the rest still count: ABXDE yields A, B, D, E. A string whose length five does not divide,
// such as ABCD, is refused and the days keep their ordinary order.
TEST_F(CalendarTest, WeeklyRotationsTakeTheirDaysByKey) {
    struct Case {
        const char* rotation;
        std::vector<std::pair<std::uint32_t, const char*>> days;  // owner, key
        std::string rotDays;
        std::vector<std::string> lines;
    };
    const std::string opening = "processing CalWeeklyDayRotation for Calendar C1, day key ";
    const Case cases[] = {
        {"ABABA", {{1, "A"}, {1, "B"}}, "A,B,A,B,A", {}},
        {"ABCD",
         {{1, "A"}, {1, "B"}, {1, "C"}, {1, "D"}},
         "A,B,C,D",
         {"3 Calendar C1's weekly day rotation [ABCD] length must be divisible by 5"}},
        {"ABXDE",
         {{1, "A"}, {1, "B"}, {1, "D"}, {1, "E"}},
         "A,B,D,E",
         {"3 Error while " + opening + "X: Rotation day is not defined."}},
        {"ABCDE",
         {{1, "A"}, {1, "B"}, {2, "C"}, {1, "D"}, {1, "E"}},
         "A,B,D,E",
         {"3 Error while " + opening + "C: Day is defined on different non-default calendar"}},
        {"AABBCCDDEE",
         {{0, "AA"}, {0, "BB"}, {0, "CC"}, {0, "DD"}, {0, "EE"}, {0, "FF"}},
         "AA,BB,CC,DD,EE",
         {}},
    };
    int n = 0;
    // The owners in the table are fixed numbers: 0 is the default calendar, 1 is C1 and 2 is C2.
    // They hold because every case starts on a fresh school and adds C1 before C2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        FreshSchool("W" + std::to_string(n++));
        const std::uint32_t c1 =
            Calendar("C1", [&](KVDBCalendar& cal) { cal.SetWeeklyDayRotation(c.rotation); });
        Calendar("C2");
        for (const auto& day : c.days) RotDay(day.first, day.second);
        Run();
        std::unique_ptr<KVDBCalendar> cal = Cal(c1);
        EXPECT_EQ(Keys(school_->ROTD(), cal->GetRotDays()), c.rotDays);
        // The missing first letter lets the search match both "Rotation" and "rotation". These
        // calendars have no date range, so no grid is built and its period rotation message does
        // not turn up here.
        std::vector<std::string> lines = LinesWith("otation");
        std::vector<std::string> expected = c.lines;
        // The days of the last case belong to the default calendar, which has six against the
        // rotation's five, FF being the extra. Each of the five keys used is found but gets its
        // own level 7 line.
        if (c.days.front().first == 0)
            for (const char* key : {"AA", "BB", "CC", "DD", "EE"})
                expected.push_back("7 While " + opening + key +
                                   ": Day is defined on default calendar, but default calendar "
                                   "has more days (6) than are in the weekly rotation (5).");
        EXPECT_EQ(lines, expected);
    }
    // ABABA: the last weekday written wins each day's position.
    FreshSchool("ABABA");
    const std::uint32_t c1 =
        Calendar("C1", [](KVDBCalendar& cal) { cal.SetWeeklyDayRotation("ABABA"); });
    const std::uint32_t a = RotDay(c1, "A");
    const std::uint32_t b = RotDay(c1, "B");
    Run();
    // A stands at positions 0, 2 and 4 of ABABA and so ends at 4; B stands at 1 and 3 and ends at
    // 3.
    EXPECT_EQ(Get<KVDBRotDay>(school_->ROTD(), a)->GetOrdinal(), 4u);
    EXPECT_EQ(Get<KVDBRotDay>(school_->ROTD(), b)->GetOrdinal(), 3u);
}

// A calendar's terms as "key<parent leaves", in the calendar's term order.
class TermTest : public CalendarTest {
protected:
    // An entry reads like "S2<Year[2,3]": the term's key, its parent's name, and the positions of
    // its leaves in the calendar's leaf list. The parent is shown by name because "All Terms" has
    // an empty key. For the same reason "<[0]" is that root itself, without a parent and standing
    // as its own single leaf.
    std::string Tree(std::uint32_t calendar) {
        std::unique_ptr<KVDBCalendar> cal = Cal(calendar);
        std::string out;
        const KVDBCalendarTermArray& terms = cal->GetTerms();
        for (std::uint32_t i = 0; i < terms.GetCount(); ++i) {
            std::unique_ptr<KVDBTerm> term = Get<KVDBTerm>(school_->TERM(), terms.GetWord(i, 0));
            if (!out.empty()) out += " ";
            out += Str(term->GetAdminKey()) + "<";
            if (term->GetParentTermIdx() != kNone)
                out += Str(Get<KVDBTerm>(school_->TERM(), term->GetParentTermIdx())->GetName());
            out += "[";
            const XDBUInt32Array& leaves = term->GetLeafOrdinals();
            for (std::uint32_t j = 0; j < leaves.GetCount(); ++j)
                out += (j ? "," : "") + std::to_string(leaves.GetAt(j));
            out += "]";
        }
        return out;
    }
    // Year, semesters and quarters of 2014-15 in the given order of keys.
    void SchoolYear(std::uint32_t calendar, const std::vector<const char*>& order) {
        struct Dates {
            const char* key;
            XDate start;
            XDate end;
        };
        const Dates all[] = {
            {"Year", Day(2014, 8, 25), Day(2015, 7, 5)}, {"S1", Day(2014, 9, 1), Day(2015, 1, 31)},
            {"S2", Day(2015, 2, 1), Day(2015, 6, 30)},   {"Q1", Day(2014, 9, 1), Day(2014, 11, 15)},
            {"Q2", Day(2014, 11, 16), Day(2015, 1, 31)}, {"Q3", Day(2015, 2, 1), Day(2015, 4, 15)},
            {"Q4", Day(2015, 4, 16), Day(2015, 6, 30)}};
        // The outer loop follows the caller's order, so the terms' record numbers do too. The two
        // tests that use this differ in nothing but that order. A key not in the table adds no
        // term.
        for (const char* key : order)
            for (const Dates& d : all)
                if (std::string(d.key) == key) Term(calendar, key, d.start, d.end);
    }
};

TEST_F(TermTest, ParentsFollowFromDatesWhenTheWidestTermComesFirst) {
    const std::uint32_t c1 = Calendar("C1");
    // Year becomes record 0 and each wider term is stored before those inside it. S1, for example,
    // holds Q1 and Q2, whose leaf positions 0 and 1 it then lists.
    SchoolYear(c1, {"Year", "S1", "S2", "Q1", "Q2", "Q3", "Q4"});
    Run();
    EXPECT_EQ(Tree(c1),
              "Year<[0,1,2,3] S1<Year[0,1] S2<Year[2,3] Q1<S1[0] Q2<S1[1] Q3<S2[2] Q4<S2[3]");
    std::unique_ptr<KVDBCalendar> cal = Cal(c1);
    EXPECT_EQ(cal->GetRootTermIdx(), 0u);
    EXPECT_EQ(Keys(school_->TERM(), cal->GetLeafTerms()), "Q1,Q2,Q3,Q4");
    EXPECT_EQ(Get<KVDBTerm>(school_->TERM(), 0)->GetChildTerms().GetCount(), 2u);
    // The default calendar, without terms and first, got an "All Terms" of its own.
    EXPECT_EQ(Tree(0), "<[0]");
    std::unique_ptr<KVDBTerm> all = Get<KVDBTerm>(school_->TERM(), Cal(0)->GetRootTermIdx());
    EXPECT_STREQ(all->GetCode(), "All");
    EXPECT_STREQ(all->GetName(), "All Terms");
    EXPECT_TRUE(all->IsDefinedExplicit());
    // The term list carries the dates of the date step.
    const KVDBCalendarTermArray& terms = cal->GetTerms();
    // Entry 2 of the term list is S2. Words 1 and 2 are its start and end as day numbers, which
    // XDate turns back into dates.
    EXPECT_EQ(DateKey(XDate(static_cast<int>(terms.GetWord(2, 1)))), "2015/02/01");
    EXPECT_EQ(DateKey(XDate(static_cast<int>(terms.GetWord(2, 2)))), "2015/06/30");
    EXPECT_EQ(terms.GetWord(2, 3), kNone);
    EXPECT_TRUE(cal->GetHasDateTimeSchedule());
    EXPECT_TRUE(LinesWith("Term").empty());
}

TEST_F(TermTest, WidestTermLastInfersNoParentAndAllTermsBecomesTheRoot) {
    Calendar("C1");
    const std::uint32_t c2 = Calendar("C2");
    // The same seven terms with the widest last give a flat list. Equal starts are settled by
    // name: Q1 comes before S1 on 1 September, and Q3 before S2 on 1 February.
    SchoolYear(c2, {"Q1", "Q2", "Q3", "Q4", "S1", "S2", "Year"});
    Run();
    // Every term is a leaf below "All Terms", in time order: by start, then by name.
    EXPECT_EQ(Tree(c2),
              "Year<All Terms[0] Q1<All Terms[1] S1<All Terms[2] Q2<All Terms[3] Q3<All Terms[4] "
              "S2<All Terms[5] Q4<All Terms[6]");
    std::unique_ptr<KVDBTerm> root = Get<KVDBTerm>(school_->TERM(), Cal(c2)->GetRootTermIdx());
    EXPECT_STREQ(root->GetName(), "All Terms");
    EXPECT_STREQ(root->GetAdminKey(), "");
    // The made root belongs to the default calendar, record 0, not to C2 whose terms hang below
    // it. This is what lets C1, without terms, share it.
    EXPECT_EQ(root->GetOwnerIdx(), 0u);
    EXPECT_EQ(root->GetChildTerms().GetCount(), 7u);
    EXPECT_EQ(Keys(school_->TERM(), Cal(c2)->GetLeafTerms()), "Year,Q1,S1,Q2,Q3,S2,Q4");
    // C1 has no terms: it takes the first calendar's root and the default calendar's terms.
    EXPECT_EQ(Cal(1)->GetRootTermIdx(), Cal(0)->GetRootTermIdx());
    EXPECT_EQ(Tree(1), "<[0]");
}

TEST_F(TermTest, BrokenLinksAreReportedAndEveryWalkEnds) {
    const std::uint32_t c1 = Calendar("C1");
    const std::uint32_t c2 = Calendar("C2");
    // T1 and T2 name each other; U of C2 names T3 of C1; L of C1 climbs into a loop of C2.
    const std::uint32_t t1 = Term(c1, "T1", Day(2014, 9, 1), Day(2014, 12, 31));
    const std::uint32_t t2 = Term(c1, "T2", Day(2015, 1, 1), Day(2015, 6, 30), t1);
    // T1 was stored before T2 existed, so the loop has to be closed by a later update. X and Y
    // below are tied the same way.
    Update<KVDBTerm>(school_->TERM(), t1, [&](KVDBTerm& t) { t.SetParentTermIdx(t2); });
    const std::uint32_t t3 = Term(c1, "T3", Day(2014, 9, 1), Day(2015, 6, 30));
    Term(c2, "U", Day(2014, 9, 1), Day(2015, 6, 30), t3);
    const std::uint32_t x = Term(c2, "X", Day(2014, 9, 1), Day(2015, 6, 30));
    const std::uint32_t y = Term(c2, "Y", Day(2014, 9, 1), Day(2015, 6, 30), x);
    Update<KVDBTerm>(school_->TERM(), x, [&](KVDBTerm& t) { t.SetParentTermIdx(y); });
    // L has both troubles at once: its parent belongs to another calendar, and climbing from there
    // goes from X to Y and back to X. The climb must stop although L itself is not part of the
    // loop.
    Term(c1, "L", Day(2014, 9, 1), Day(2015, 6, 30), x);
    Run();

    EXPECT_EQ(LinesWith("Child Term"),
              (std::vector<std::string>{
                  "3 Child Term T2 has circular reference to Parent Term T1, ignoring "
                  "relationship.",
                  "3 Child Term T1 has circular reference to Parent Term T2, ignoring "
                  "relationship.",
                  "4 Child Term U is not owned by same Calendar as Parent Term T3, ignoring "
                  "relationship.",
                  "3 Child Term Y has circular reference to Parent Term X, ignoring "
                  "relationship.",
                  "4 Child Term L is not owned by same Calendar as Parent Term X, ignoring "
                  "relationship.",
                  "3 Child Term X has circular reference to Parent Term Y, ignoring "
                  "relationship."}));
    // The capitals pick out the messages of the upward walk, as the link check writes "circular
    // reference" in small letters. The second name is the last term reached before one repeats: L
    // climbs to X, then Y, and Y leads back to X, so Y is named.
    EXPECT_EQ(LinesWith("Circular Reference"),
              (std::vector<std::string>{
                  "3 Circular Reference in Term Hierarchy starting from Term L to Term Y",
                  "3 Circular Reference in Term Hierarchy starting from Term T1 to Term T2",
                  "3 Circular Reference in Term Hierarchy starting from Term T2 to Term T1",
                  "3 Circular Reference in Term Hierarchy starting from Term X to Term Y",
                  "3 Circular Reference in Term Hierarchy starting from Term Y to Term X"}));
    // Ignoring a link affects the tree that is built, not the stored record. Record 3 is U, the
    // fourth term added.
    EXPECT_EQ(Get<KVDBTerm>(school_->TERM(), 3)->GetParentTermIdx(), t3);  // U keeps its parent
}

// Each case gives C1 competing sources for its date range and checks the winner, the date records
// left behind and the messages. The longer of the calendar's own range, its dates and its terms
// wins, but an imported range beats even a longer one. A range above 500 days is used with a
// warning; one above 1096 is dropped and the next source takes over.
TEST_F(CalendarTest, TheDateRangeComesFromTheLongestSource) {
    struct Case {
        const char* name;
        std::function<void(std::uint32_t)> setUp;
        std::string range;               // "start-end", "" for none
        std::uint32_t dates;             // calendar dates in CDAT afterwards
        std::vector<std::string> lines;  // the lines naming Calendar C1 or a CalDate
    };
    auto term = [this](XDate s, XDate e) {
        // The returned function runs long after this call has ended, so the dates are captured by
        // value; references to them would dangle.
        return [this, s, e](std::uint32_t c) { Term(c, "T", s, e); };
    };
    const std::string notBuilt = "Date/Time Calendar could not be built: Calendar C1 ";
    const Case cases[] = {
        {"start and end",
         [this](std::uint32_t c) {
             Update<KVDBCalendar>(school_->CALE(), c, [](KVDBCalendar& cal) {
                 cal.SetCalStartDate(Day(2014, 9, 1));
                 cal.SetCalEndDate(Day(2014, 9, 30));
             });
             Term(c, "T", Day(2014, 9, 1), Day(2014, 9, 20));
         },
         "2014/09/01-2014/09/30",
         30,
         {}},
        {"dates",
         [this](std::uint32_t c) {
             // The later date is added first, so the range must come from the smallest and largest
             // date rather than the first and last record. 3 to 10 September is 8 days and beats
             // the term's 2.
             Date(c, Day(2014, 9, 10), 1.0f);
             Date(c, Day(2014, 9, 3), 1.0f);
             Term(c, "T", Day(2014, 9, 4), Day(2014, 9, 5));
         },
         "2014/09/03-2014/09/10",
         8,
         {}},
        {"terms", term(Day(2014, 9, 1), Day(2014, 9, 7)), "2014/09/01-2014/09/07", 7, {}},
        {"imported",
         [this](std::uint32_t c) {
             // The imported range covers 2 days and the term 30, yet the imported one is expected
             // to win.
             Update<KVDBCalendar>(school_->CALE(), c, [](KVDBCalendar& cal) {
                 cal.SetImportedStartDate(Day(2014, 9, 2));
                 cal.SetImportedEndDate(Day(2014, 9, 3));
             });
             Term(c, "T", Day(2014, 9, 1), Day(2014, 9, 30));
         },
         "2014/09/02-2014/09/03",
         2,
         {}},
        {"600 days",
         [this](std::uint32_t c) {
             // Dates without school still stretch the range: 365 days of 2014 and 235 of 2015 make
             // 600.
             Date(c, Day(2014, 1, 1), 0.0f);
             Date(c, Day(2015, 8, 23), 0.0f);
             Term(c, "T", Day(2014, 9, 1), Day(2015, 6, 30));
         },
         "2014/01/01-2015/08/23",
         600,
         {"4 Date range for Calendar C1 of 600 calculated from Calendar Dates exceeds maximum "
          "of 500"}},
        {"stray date",
         [this](std::uint32_t c) {
             // The term's range is 303 days. The date in 2105 is outside it but its record stays
             // in the table, which makes the expected 304.
             Term(c, "T", Day(2014, 9, 1), Day(2015, 6, 30));
             Date(c, Day(2014, 9, 2), 1.0f);
             Date(c, Day(2105, 1, 5), 1.0f);
         },
         "2014/09/01-2015/06/30",
         304,
         {"3 Date range for Calendar C1 of 32998 calculated from Calendar Dates exceeds the "
          "limit of 1096 and is not used",
          "4 CalDate 2105/01/05 is after Calendar C1 end date 2015/06/30"}},
        {"reversed term",
         term(Day(2015, 6, 30), Day(2014, 9, 1)),
         "",
         0,
         {"7 " + notBuilt + "does not have date range defined."}},
        {"nothing",
         [](std::uint32_t) {},
         "",
         0,
         {"7 " + notBuilt + "does not have date range defined."}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshSchool("R" + std::to_string(n++));
        const std::uint32_t c1 = Calendar("C1");
        // A single rotation day is given to every school day, which keeps a message about missing
        // day rotation for C1 out of the lines compared below.
        RotDay(c1, "A");
        c.setUp(c1);
        Run();
        std::unique_ptr<KVDBCalendar> cal = Cal(c1);
        const std::string range =
            cal->GetCalStartDate().IsNone()
                ? ""
                : DateKey(cal->GetCalStartDate()) + "-" + DateKey(cal->GetCalEndDate());
        EXPECT_EQ(range, c.range);
        EXPECT_EQ(CountDates(), c.dates);
        // The list must have one entry for each day of the range, and none when no range was
        // found.
        EXPECT_EQ(cal->GetCalDates().GetCount(), cal->GetDayCount());
        std::vector<std::string> lines;
        // The period rotation message appears for any grid built without one and says nothing
        // about the range, so it is dropped. CalDate lines are kept even where they do not name
        // C1.
        for (const std::string& line : Lines())
            if ((line.find("Calendar C1") != std::string::npos &&
                 line.find("period rotation") == std::string::npos) ||
                line.find("CalDate") != std::string::npos)
                lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(CalendarTest, ImportedRangesMakeDatesWithoutSchoolAndSlotCountsAreBounded) {
    const std::uint32_t c1 = Calendar("C1", [](KVDBCalendar& c) {
        c.SetImportedStartDate(Day(2014, 9, 1));
        c.SetImportedEndDate(Day(2014, 9, 3));
        // A count above 255 is refused and the number of periods, 2, is used in its place.
        c.SetImportedTimeSlotCount(100000);
    });
    Date(c1, Day(2014, 9, 2), 1.0f);
    Period(c1, "P1", 8);
    Period(c1, "P2", 9);
    Run();
    std::unique_ptr<KVDBCalendar> cal = Cal(c1);
    const KVDBCalDateArray& dates = cal->GetCalDates();
    ASSERT_EQ(dates.GetCount(), 3u);
    // Days that an imported range adds have no school, even on a Monday such as 1 September. A
    // range taken from terms gives its weekdays the value 100.
    EXPECT_EQ(dates.GetWord(0, 3), 0u);
    EXPECT_EQ(dates.GetWord(1, 3), 100u);  // the imported date keeps its value
    EXPECT_EQ(dates.GetWord(2, 3), 0u);
    EXPECT_EQ(cal->GetTimeSlotCount(), 2u);
    EXPECT_EQ(LinesWith("Time slot"),
              std::vector<std::string>{"3 Time slot count 100000 of Calendar C1 exceeds the "
                                       "limit of 255 and is not used"});
}

// The per-day grid over a week from Monday 1 September 2014 (Saturday and Sunday without
// school unless a case says so).
TEST_F(CalendarTest, TheGridFillsRotationDaysAndTumbles) {
    struct Case {
        const char* name;
        const char* rotation;  // WeeklyDayRotation
        std::uint32_t periodRotation;
        std::uint32_t timeSlots;
        std::vector<const char*> days;
        std::vector<const char*> periods;
        // Dates given explicitly: day of September, value, key of the rotation day or "".
        std::vector<std::tuple<int, float, const char*>> dates;
        std::vector<std::string> grid;
        bool built;
        std::vector<std::string> lines;  // the level-7 and level-4 lines of C1
    };
    // When a key fails, later days move up: without RX, Tuesday gets R3 and Friday none. A
    // rotation day of another calendar, Z, is replaced by C1's single day. Two rotation days with
    // four slots split eight periods into P1-P4 and P5-P8, and just school days advance the
    // rotation: with 3 September off, the 4th starts again at P1.
    const Case cases[] = {
        {"weekly rotation, a Saturday with school",
         "R1R2R3R4R5",
         kNone,
         kNone,
         {"R1", "R2", "R3", "R4", "R5"},
         {"P1"},
         {{6, 1.0f, ""}},
         {"R1 P1", "R2 P1", "R3 P1", "R4 P1", "R5 P1", "- P1", "."},
         true,
         {"Found unspecified tumble on in-session date 20140901 attendance value 100",
          "Date/Time Calendar: Calendar C1 does not have period rotation defined, assuming "
          "single day rotation."}},
        {"one rotation day for every school day",
         "",
         kNone,
         kNone,
         {"R"},
         {"P1"},
         {{2, 1.0f, "Z"}, {3, 1.0f, "Z"}},
         {"R P1", "R P1", "R P1", "R P1", "R P1", ".", "."},
         true,
         {"Found unspecified rotation day on in-session date 20140901 attendance value 100",
          "Found unspecified tumble on in-session date 20140901 attendance value 100",
          "Date/Time Calendar: Calendar C1 does not have period rotation defined, assuming "
          "single day rotation."}},
        {"two rotation days, one date without",
         "",
         kNone,
         kNone,
         {"R", "S"},
         {},
         {{1, 1.0f, "R"}, {2, 1.0f, ""}},
         // The days without a rotation day keep none; the rest of the grid is built.
         {"R ", "- ", "- ", "- ", "- ", ".", "."},
         true,
         {"Found unspecified tumble on in-session date 20140901 attendance value 100",
          "Found unspecified rotation day on in-session date 20140902 attendance value 100",
          "Date/Time Calendar: Calendar C1 does not have period rotation defined, assuming "
          "single day rotation.",
          "Calendar C1 does not have day rotation defined on 4 in-session date(s), the first "
          "2014/09/02: meetings by day are not placed on them."}},
        {"Tuesday's key failed",
         "R1RXR3R4R5",
         kNone,
         kNone,
         {"R1", "R3", "R4", "R5"},
         {"P1"},
         {},
         {"R1 P1", "R3 P1", "R4 P1", "R5 P1", "- P1", ".", "."},
         true,
         {"Found unspecified tumble on in-session date 20140901 attendance value 100",
          "Date/Time Calendar: Calendar C1 does not have period rotation defined, assuming "
          "single day rotation."}},
        {"period rotation over two days",
         "",
         2,
         4,
         {"R"},
         {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"},
         {{3, 0.0f, ""}},
         {"R P1,P2,P3,P4", "R P5,P6,P7,P8", ".", "R P1,P2,P3,P4", "R P5,P6,P7,P8", ".", "."},
         true,
         {"Found unspecified rotation day on in-session date 20140901 attendance value 100",
          "Found unspecified tumble on in-session date 20140901 attendance value 100"}},
        {"period rotation without periods",
         "",
         2,
         kNone,
         {"R"},
         {},
         {},
         {"R -", "R -", "R -", "R -", "R -", ".", "."},
         true,
         {"Found unspecified rotation day on in-session date 20140901 attendance value 100",
          "Found unspecified tumble on in-session date 20140901 attendance value 100"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshSchool("G" + std::to_string(n++));
        const std::uint32_t c1 = Calendar("C1", [&](KVDBCalendar& cal) {
            cal.SetWeeklyDayRotation(c.rotation);
            cal.SetPeriodRotation(c.periodRotation);
            cal.SetImportedTimeSlotCount(c.timeSlots);
        });
        Term(c1, "T", Day(2014, 9, 1), Day(2014, 9, 7));
        std::map<std::string, std::uint32_t> days;
        std::uint32_t order = 0;
        // The cases name days by key, and this map turns a key into the record number that a date
        // needs. Rising orders keep the days, and the periods below, in the sequence in which the
        // case lists them.
        for (const char* key : c.days) days[key] = RotDay(c1, key, order++);
        days["Z"] = RotDay(0, "Z");  // a day of another calendar
        order = 0;
        for (const char* key : c.periods) Period(c1, key, -1, order++);
        // An empty key means no rotation day. Looking up an unknown key in the map would add it
        // with the value 0, a real record number, so a case may name just the days added above.
        for (const auto& date : c.dates) {
            const char* key = std::get<2>(date);
            Date(c1, Day(2014, 9, std::get<0>(date)), std::get<1>(date), *key ? days[key] : kNone);
        }
        Run();
        EXPECT_EQ(Grid(c1), c.grid);
        EXPECT_EQ(Cal(c1)->GetHasDateTimeSchedule(), c.built);
        std::vector<std::string> lines;
        // Errors of level 3, such as the failed key RX, fall below this limit and are not
        // compared. The default calendar has no range in any case, so its line is dropped as well.
        for (const optimtest::LogRecorder::Line& line : log_.lines)
            if (line.level >= 4 && line.message.indexOf("DEFAULT CALENDAR") < 0)
                lines.push_back(line.message.toStdString());
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(CalendarTest, DatesSharingATumbleUnderPeriodRotationShowTheLastList) {
    // Two rotation days of one slot each use the periods in turn: P1 on the first date, P2 on the
    // second.
    const std::uint32_t c1 = Calendar("C1", [](KVDBCalendar& c) {
        c.SetPeriodRotation(2);
        c.SetImportedTimeSlotCount(1);
    });
    Term(c1, "T", Day(2014, 9, 1), Day(2014, 9, 2));
    const std::uint32_t r = RotDay(c1, "R");
    Period(c1, "P1", 8);
    Period(c1, "P2", 9);
    const std::uint32_t shared =
        Add<KVDBTumble>(school_->TUMB(), [](KVDBTumble& t) { t.SetAdminKey("TU"); });
    // Both dates point to the same tumble record, so the list written for 2 September replaces the
    // one for the 1st, and both dates then read P2.
    Date(c1, Day(2014, 9, 1), 1.0f, r, shared);
    Date(c1, Day(2014, 9, 2), 1.0f, r, shared);
    Run();
    EXPECT_EQ(Grid(c1), (std::vector<std::string>{"R P2", "R P2"}));
    EXPECT_FALSE(Cal(c1)->GetPeriodsMatchTimeSlots());  // P2 in the first slot
}

// The term is named; the grid of the calendar is built without it.
TEST_F(CalendarTest, ATermWithoutEndLeavesTheRestOfTheGridBuilt) {
    // The calendar brings its own three-day range, so the grid does not depend on the term, whose
    // end is an empty date.
    const std::uint32_t c1 = Calendar("C1", [](KVDBCalendar& c) {
        c.SetCalStartDate(Day(2014, 9, 1));
        c.SetCalEndDate(Day(2014, 9, 3));
    });
    Term(c1, "T", Day(2014, 9, 1), XDate());
    RotDay(c1, "R");
    Run();
    std::unique_ptr<KVDBCalendar> cal = Cal(c1);
    EXPECT_TRUE(cal->GetHasDateTimeSchedule());
    EXPECT_EQ(cal->GetCalDates().GetCount(), 3u);
    EXPECT_EQ(LinesWith("date range"),
              (std::vector<std::string>{
                  "7 Date/Time Calendar could not be built: DEFAULT CALENDAR does not have "
                  "date range defined.",
                  "4 Term T in Calendar C1 does not have a date range defined."}));
}

TEST_F(CalendarTest, LimitsAreCheckedInEverySchoolOfTheRun) {
    // Set once for both schools, each of which has three terms: the year counts along with its two
    // semesters.
    optimiser_->SetMaxExpectedTerms(2);
    // Keeps the fixture's own school alive. Assigning a new one to school_ would otherwise destroy
    // it.
    std::unique_ptr<KVLDBSchoolDatabase> first = std::move(school_);
    for (const char* id : {"A", "B"}) {
        school_ = NewSchool(id);
        const std::uint32_t c1 = Calendar("C1");
        const std::uint32_t year = Term(c1, "Y", Day(2014, 9, 1), Day(2015, 6, 30));
        Term(c1, "S1", Day(2014, 9, 1), Day(2015, 1, 31), year);
        Term(c1, "S2", Day(2015, 2, 1), Day(2015, 6, 30), year);
        // Cleared for each school, so the second has to produce the message itself and cannot pass
        // on the first one's line.
        log_.lines.clear();
        SchoolImportEntry entry;
        entry.Folder = XFileSpec((platform::FromOsPath(dir_.path()) + "\\" + id + "\\").c_str(),
                                 kXFileCodeUnknown, kXFileCodeUnknown);
        Optimise(school_.get(), &entry);
        EXPECT_EQ(LinesWith("greater than expected"),
                  std::vector<std::string>{"4 Calendar C1 term count: 3 is greater than "
                                           "expected: 2"})
            << id;
    }
}

// What the Auguron cache receives from the grid: each school day, the tumbles and the time
// frames, and the school year of the first calendar with a range.
TEST_F(CalendarTest, TheCacheShowsTheGridAndTheSchoolYear) {
    // The week gives A, B, A, B, A. Wednesday's own date record sets the value 0.5 but no rotation
    // day, so it must still receive A from the rotation.
    const std::uint32_t c1 =
        Calendar("C1", [](KVDBCalendar& c) { c.SetWeeklyDayRotation("ABABA"); });
    Term(c1, "T", Day(2014, 9, 1), Day(2014, 9, 7));
    RotDay(c1, "A");
    RotDay(c1, "B");
    Period(c1, "P1", 8);
    Period(c1, "P2", 9);
    Date(c1, Day(2014, 9, 3), 0.5f);
    // PM is stored before AM while their orders say the reverse. Reading the cache by rowid then
    // shows that the rows were written in order, not as stored.
    for (const char* key : {"PM", "AM"})
        Add<KVDBTimeFrame>(school_->TIMF(), [&](KVDBTimeFrame& f) {
            f.SetOwnerIdx(c1);
            f.SetAdminKey(key);
            f.SetName(key);
            f.SetOrder(std::string(key) == "AM" ? 1 : 2);
        });
    Optimise(school_.get(), &entry_);
    // Five rows come back for a range of seven days, because the weekend has no school and is not
    // written.
    EXPECT_EQ(Rows("SELECT calendar_key, calendar_date, rot_day, bell_sched, tumble_key, "
                   "att_value FROM calendar_date_cache ORDER BY calendar_date"),
              (std::vector<std::string>{
                  "C1|20140901|A||~Calendar C1|1.00", "C1|20140902|B||~Calendar C1|1.00",
                  "C1|20140903|A||~Calendar C1|0.50", "C1|20140904|B||~Calendar C1|1.00",
                  "C1|20140905|A||~Calendar C1|1.00"}));
    // The tumble made of C1's periods has a key of its own.
    EXPECT_EQ(Rows("SELECT tumble_key, period, period_order FROM tumble_cache ORDER BY rowid"),
              (std::vector<std::string>{"~Calendar C1|P1|0", "~Calendar C1|P2|1"}));
    EXPECT_EQ(Rows("SELECT timeframe_key, timeframe_order, calendar_key FROM timeframe_cache "
                   "ORDER BY rowid"),
              (std::vector<std::string>{"AM|1|C1", "PM|2|C1"}));
    // The default calendar has no range, so the year comes from C1, which starts on 1 September
    // 2014.
    EXPECT_EQ(Rows("SELECT value FROM settings WHERE key='SCHOOL_YEAR'"),
              std::vector<std::string>{"2014"});
}

}  // namespace
