// Student term and daily schedules, section aggregates (dates, names, room, grades, the
// attendance string) and the section written into date-and-slot marks, on a small school built
// through the record classes: one calendar of ten days from Monday 25 May 2015 (today is 1 June),
// terms year > semester > two quarters, rotation days A and B, periods P1 to P3, three slots.
#include <algorithm>
#include <iterator>
#include <map>

#include "framework/providerfilters.h"
#include "framework/teachercontext.h"
#include "optimiser_step_runner.h"
#include "optimiser_test_support.h"
#include "tests/recorddb_engine/all_records.h"

namespace {

using optimtest::Day;
using optimtest::SchoolTest;

// Marks an absent value throughout: no parent, room or attendance code. As a meeting value in the
// schedule lists it means the opposite of absent: every term, every day.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Every test follows the same order: add sections and students, link them, add marks or scores,
// call Run, then read the result tables back through the text helpers below. Records are referred
// to by the number that Add returns, so expected strings are built from those numbers rather than
// written out.
class StudentScheduleTest : public SchoolTest {
protected:
    // The base class must set up first, because db_ is only a borrowed copy of the pointer that
    // school_ holds, and BuildCalendar writes through db_ at once.
    void SetUp() override {
        SchoolTest::SetUp();
        db_ = school_.get();
        BuildCalendar();
    }

    // Changes a calendar record that already exists. BuildCalendar fills record 0 this way instead
    // of adding one, so that record has to be there once the base set-up is done.
    template <class F>
    void SetCalendar(std::uint32_t n, F set) {
        Update<KVDBCalendar>(db_->CALE(), n, set);
    }
    // Adds a term and keeps the tree linked in both directions: the child stores its parent, and
    // the parent's child list gets the new number. A parent must therefore be added before its
    // children. Leaving the parent out makes a root.
    std::uint32_t AddTerm(const char* key, std::uint32_t parent = kNone,
                          std::uint32_t calendar = 0) {
        const std::uint32_t n = Add<KVDBTerm>(db_->TERM(), [&](KVDBTerm& t) {
            t.SetOwnerIdx(calendar);
            t.SetAdminKey(key);
            t.SetParentTermIdx(parent);
        });
        if (parent != kNone)
            Update<KVDBTerm>(db_->TERM(), parent,
                             [&](KVDBTerm& p) { p.GetChildTerms().Append(n); });
        return n;
    }
    // Serves record classes that need nothing but an admin key, here the rotation days and
    // periods.
    template <class R>
    std::uint32_t AddKeyed(XDBTable* table, const char* key) {
        return Add<R>(table, [&](R& r) { r.SetAdminKey(key); });
    }

    // Calendar 0: days 0-9 from 25 May 2015, days 5 and 6 (the weekend) no school days; every
    // day on tumble 0 (slots P1, P2, P3) and bell 3.
    void BuildCalendar() {
        // Parents come first, since each AddTerm call updates the parent's record.
        year_ = AddTerm("Y");
        semester_ = AddTerm("S1", year_);
        q1_ = AddTerm("Q1", semester_);
        q2_ = AddTerm("Q2", semester_);
        dayA_ = AddKeyed<KVDBRotDay>(db_->ROTD(), "A");
        dayB_ = AddKeyed<KVDBRotDay>(db_->ROTD(), "B");
        for (const char* key : {"P1", "P2", "P3"})
            periods_.push_back(AddKeyed<KVDBPeriod>(db_->PERD(), key));
        // The position in this list is the slot number, so slot 0 holds P1 and slot 2 holds P3.
        // Daily entries get their period through it.
        tumble_ = Add<KVDBTumble>(db_->TUMB(), [&](KVDBTumble& t) {
            t.SetAdminKey("T");
            for (std::uint32_t p : periods_) t.GetSlotPeriods().Append(p);
        });
        SetCalendar(0, [&](KVDBCalendar& c) {
            c.SetCalStartDate(Day(2015, 5, 25));
            c.SetHasDateTimeAtt(true);
            // With three slots a day, a date cell is day * 3 + slot. Day 7, slot 2 is cell 23.
            c.SetTimeSlotCount(3);
            // Bell 3 comes back as the fourth part of each daily entry placed on a slot. The last
            // value, 0 on days 5 and 6, is what makes those days read 4 in the attendance codes
            // and stay empty in the daily schedule.
            for (std::uint32_t i = 0; i < 10; ++i)
                c.GetCalDates().Append(kNone, tumble_, 3, i == 5 || i == 6 ? 0 : 100);
            for (std::uint32_t t : {year_, semester_, q1_, q2_})
                c.GetTerms().Append(t, kNone, kNone, kNone);
            // Meeting cells count leaf terms by their position in this list, not by record number:
            // Q1 is leaf 0 and Q2 is leaf 1. Changing the order would move every term-day meeting
            // in the tests.
            c.GetLeafTerms().Append(q1_);
            c.GetLeafTerms().Append(q2_);
            // Rotation days also count by position, A as 0 and B as 1. Together with three periods
            // this gives six term-day cells per leaf term.
            c.GetRotDays().Append(dayA_);
            c.GetRotDays().Append(dayB_);
            for (std::uint32_t p : periods_) c.GetPeriods().Append(p);
        });
    }

    // The six meeting lists of a schedule; each entry is (value, room), kNone room = none.
    struct Meetings {
        // The value is coded differently per list. termDay holds leaf * 6 + rotation day * 3 +
        // period, and the before and after term-day lists hold leaf * 2 + rotation day, so 1 is
        // day B of Q1. date holds day * 3 + slot, while beforeDate and afterDate hold the plain
        // day. A value of kNone stands for all of them.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> beforeTermDay, termDay, afterTermDay,
            beforeDate, date, afterDate;
    };
    // Adds a section together with its schedule record and returns the number they share. An empty
    // Meetings still adds a schedule, just one without entries.
    std::uint32_t AddSection(const char* key, const Meetings& m, std::uint32_t calendar = 0,
                             const char* name = "") {
        const std::uint32_t n = Add<KVDBSection>(db_->SECT(), [&](KVDBSection& s) {
            s.SetAdminKey(key);
            s.SetName(name);
            s.SetCalendarIdx(calendar);
        });
        const std::uint32_t schedule = Add<KVDBSchedule>(db_->SECT_SCHE(), [&](KVDBSchedule& s) {
            // Copies one meeting list. Values are appended as given, duplicates included, while
            // rooms are stored the other way round: one group per room, holding the values that
            // meet there. Section S below, with cells 2, 5, 8, 23 and 26 in room 4, becomes a
            // single group 4 with those five values.
            auto fill = [](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                           XDBUInt32Array& values, XDBMultiUInt32Array& rooms) {
                for (const auto& e : entries) {
                    values.Append(e.first);
                    // Without a room the value goes into no group, and the entry is later shown
                    // with "-" as its room.
                    if (e.second == kNone) continue;
                    // A meeting for every day has no value to list, so its room is stored as a
                    // group without values. The check keeps a repeated entry from adding the same
                    // room twice. A lone group like this is what FindGroupContaining returns for
                    // kNone.
                    if (e.first == kNone) {
                        if (!rooms.FindElement(e.second)) rooms.AddElement(e.second);
                    } else {
                        rooms.AppendToElement(e.second, e.first);
                    }
                }
            };
            fill(m.beforeTermDay, s.GetBeforeTermDayMeetings(), s.GetBeforeTermDayRooms());
            fill(m.termDay, s.GetTermDayMeetings(), s.GetTermDayRooms());
            fill(m.afterTermDay, s.GetAfterTermDayMeetings(), s.GetAfterTermDayRooms());
            fill(m.beforeDate, s.GetBeforeDateTimeMeetings(), s.GetBeforeDateTimeRooms());
            fill(m.date, s.GetDateTimeMeetings(), s.GetDateTimeRooms());
            fill(m.afterDate, s.GetAfterDateTimeMeetings(), s.GetAfterDateTimeRooms());
        });
        // Nothing stored here ties the schedule to its section except the equal record number, so
        // the two tables must grow in step. Adding a schedule elsewhere would break each later
        // section.
        EXPECT_EQ(schedule, n);
        return n;
    }
    // The calendar number is not checked, which lets a test place a student on a calendar that
    // does not exist.
    std::uint32_t AddStudent(const char* key, std::uint32_t calendar = 0) {
        return Add<KVDBStudent>(db_->STUD(), [&](KVDBStudent& s) {
            s.SetAdminKey(key);
            s.SetCalendarIdx(calendar);
        });
    }
    // Writes one owner-to-record row, used for both student-section and staff-section links. It
    // checks neither for repeats nor for a missing target, and tests rely on both.
    std::uint32_t Link(XDBOwnedRecordTable* links, std::uint32_t owner, std::uint32_t record) {
        return Add<XDBOwnedRecord>(links, [&](XDBOwnedRecord& l) {
            l.SetOwnerIdx(owner);
            l.SetRecordIdx(record);
        });
    }
    // Adds a mark for a calendar day and slot and leaves its section unset, because filling that
    // in is part of what Run is tested for. An absence of 100 reads as absent. The tests pass -1
    // where the tardy flag or the attendance code is to decide instead.
    std::uint32_t AddMark(std::uint32_t student, std::uint32_t day, std::uint32_t slot,
                          std::int32_t absent, std::uint32_t tardy, std::uint32_t code = kNone) {
        return Add<KVDBStudentAtt>(db_->STUD_ADTM(), [&](KVDBStudentAtt& a) {
            a.SetOwnerIdx(student);
            // Adding to the day number crosses the month end by itself: day 7 gives 1 June.
            a.SetDate(XDate(Day(2015, 5, 25).DayNumber() + static_cast<int>(day)));
            a.SetTimeFrameIdx(slot);
            a.SetAbsentScaled(absent);
            a.SetTardy(tardy);
            a.SetAttCodeIdx(code);
        });
    }

    // Begin has to come before the recalculation. A test may call Run again after changing data;
    // the helpers then see the new results, not the earlier ones. The last check catches a table
    // that a step opened and left open.
    void Run(const ProviderFilters* filters = nullptr) {
        OptimiserStepRunner::Begin(*optimiser_, db_);
        OptimiserStepRunner::RecalcSchedulesAndAttendance(*optimiser_, filters);
        EXPECT_TRUE(db_->GetOpenTables().empty());
    }

    static std::string Num(std::uint32_t n) { return n == kNone ? "-" : std::to_string(n); }
    // "section/room/order/bell/period" of an entry, "-" for none and 255 for unordered.
    static std::string Entry(std::uint32_t first, std::uint32_t second) {
        // Compares with the entry class's own kNone, which is a different constant from the one at
        // the top of the file.
        auto field = [](std::uint32_t v) {
            return v == KVDBScheduleEntry::kNone ? std::string("-") : std::to_string(v);
        };
        // The first word carries section and room, the second order, bell and period. Order skips
        // the "-" conversion, so an entry before or after school prints 255. Section 0 in room 4
        // at slot 2 on bell 3 with period record 2 reads "0/4/2/3/2".
        return std::to_string(KVDBScheduleEntry::SectionOf(first)) + "/" +
               field(KVDBScheduleEntry::RoomOf(first)) + "/" +
               std::to_string(KVDBScheduleEntry::OrderOf(second)) + "/" +
               field(KVDBScheduleEntry::BellOf(second)) + "/" +
               field(KVDBScheduleEntry::PeriodOf(second));
    }
    // The student's term schedules as "term rotday: entries".
    std::vector<std::string> TermSchedules(std::uint32_t student) {
        // Lines come out in table order and tests compare the whole list, so the order of the
        // stored rows is checked too. A term and day without entries has no row.
        std::vector<std::string> out;
        for (const auto& r : AllRecords<KVDBStudentTermSched>(db_->STUD_TSCH())) {
            if (r->GetOwnerIdx() != student) continue;
            std::string line = Num(r->GetTermIdx()) + " " + Num(r->GetRotDayIdx()) + ":";
            const KVDBTermSectionTimeslotArray& entries = r->GetSectionTimeslots();
            for (std::uint32_t i = 0; i < entries.GetCount(); ++i) {
                std::uint32_t a = 0, b = 0;
                entries.GetAt(i, &a, &b);
                line += " " + Entry(a, b);
            }
            out.push_back(line);
        }
        return out;
    }
    // The student's daily schedule: per day the entries, joined by blanks.
    std::vector<std::string> DailySchedule(std::uint32_t student) {
        // Returns the first record owned by the student. Weekend days and days without meetings
        // give an empty string, so a position in the result is always the calendar day.
        for (const auto& r : AllRecords<KVDBStudentDailySched>(db_->STUD_DSCH())) {
            if (r->GetOwnerIdx() != student) continue;
            std::vector<std::string> days;
            const KVDBDateSectionTimeslotArray& lists = r->GetSectionTimeslots();
            for (std::uint32_t d = 0; d < lists.GetElementCount(); ++d) {
                const XDBMultiDualUInt32ArrayElement* e = lists.GetElementAt(d);
                // Each list must be keyed by its own position; a skipped day would shift all later
                // days in the result.
                EXPECT_EQ(e->GetKey(), d);
                std::string line;
                for (std::uint32_t i = 0; i < e->GetCount(); ++i)
                    line += (i ? " " : "") + Entry(e->GetWord(i, 0), e->GetWord(i, 1));
                days.push_back(line);
            }
            return days;
        }
        // A missing record has to fail here, because a student without a calendar has a record
        // with no days, and that also returns an empty list.
        ADD_FAILURE() << "no daily schedule for student " << student;
        return {};
    }
    // Hands over ownership of the first matching row, or nullptr if there is none.
    std::unique_ptr<KVDBStudentAggr> Aggregate(std::uint32_t student, std::uint32_t section) {
        for (auto& r : AllRecords<KVDBStudentAggr>(db_->STUD_AGGR()))
            if (r->GetOwnerIdx() == student && r->GetSectionIdx() == section) return std::move(r);
        return nullptr;
    }
    // One code per calendar day. In the tests below 0 is present, 1 tardy, 2 absent, 3 a day that
    // does not apply, and 4 no school day.
    static std::vector<std::uint32_t> Codes(const KVDBStudentAggr& a) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < a.GetAttDayCount(); ++i) out.push_back(a.GetAttDayCode(i));
        return out;
    }

    // Not owned; school_ in the base class keeps the database alive.
    KVLDBSchoolDatabase* db_ = nullptr;
    std::uint32_t year_ = 0, semester_ = 0, q1_ = 0, q2_ = 0, dayA_ = 0, dayB_ = 0, tumble_ = 0;
    // Record numbers in slot order, so periods_[1] is P2 both as a slot and as a term-day
    // position.
    std::vector<std::uint32_t> periods_;
};

// Period P2 (slot 1) on day B of Q1 is cell 0*6 + 1*3 + 1 = 4. It reaches Q1, the semester and
// the year on day B; the before and after entries of the other sections frame it.
TEST_F(StudentScheduleTest, TermSchedulesReachEveryParentTermInSlotOrder) {
    Meetings math;
    math.termDay = {{4, 5}};
    Meetings early;
    // Cell 3 is 0 * 6 + 1 * 3 + 0, one period earlier on the same day as the Math section's cell
    // 4.
    early.termDay = {{3, kNone}};  // P1 on day B of Q1
    Meetings before;
    before.beforeTermDay = {{1, 8}, {1, 8}};  // day B of Q1, twice: one entry
    Meetings after;
    after.afterTermDay = {{kNone, 9}};  // every term, every day
    const std::uint32_t m = AddSection("M", math);
    const std::uint32_t e = AddSection("E", early);
    const std::uint32_t b = AddSection("B", before);
    const std::uint32_t a = AddSection("A", after);
    const std::uint32_t student = AddStudent("1");
    // The link order M, E, B, A differs from the expected B, E, M, A, so the result can't come
    // from simply appending.
    for (std::uint32_t s : {m, e, b, a}) Link(db_->STUD_SECT(), student, s);
    Link(db_->STUD_SECT(), student, m);  // linked twice: the entry is not added again
    Run();

    const std::string p1 = std::to_string(periods_[0]);
    const std::string p2 = std::to_string(periods_[1]);
    // Before school comes first, then the regular entries by period position 0 and 1, then after
    // school. Only the middle two have an order and a period, and none has a bell, since a term
    // schedule is not tied to a date.
    const std::string framed = " " + std::to_string(b) + "/8/255/-/- " + std::to_string(e) +
                               "/-/0/-/" + p1 + " " + std::to_string(m) + "/5/1/-/" + p2 + " " +
                               std::to_string(a) + "/9/255/-/-";
    const std::string after9 = " " + std::to_string(a) + "/9/255/-/-";
    auto line = [](std::uint32_t term, std::uint32_t day, const std::string& entries) {
        return std::to_string(term) + " " + std::to_string(day) + ":" + entries;
    };
    // Four terms by two days. Day A shows only the after-school section, which meets everywhere.
    // Q2 shows nothing else on day B either, as the other three sections meet in Q1 alone; the
    // semester and the year collect them from there.
    const std::vector<std::string> expected = {
        line(year_, dayA_, after9),     line(year_, dayB_, framed), line(semester_, dayA_, after9),
        line(semester_, dayB_, framed), line(q1_, dayA_, after9),   line(q1_, dayB_, framed),
        line(q2_, dayA_, after9),       line(q2_, dayB_, after9),
    };
    EXPECT_EQ(TermSchedules(student), expected);
}

// An after-school section the student is linked to before the regular ones still ends every
// term and daily schedule, and a before-school one still starts it, in either link order.
TEST_F(StudentScheduleTest, AfterSchoolEntriesStayLastWhateverComesLater) {
    Meetings after;
    after.afterTermDay = {{1, kNone}};   // day B of Q1
    after.afterDate = {{kNone, kNone}};  // every school day
    Meetings before;
    before.beforeTermDay = {{1, kNone}};
    before.beforeDate = {{2, kNone}};
    Meetings regular;
    regular.termDay = {{4, kNone}};       // P2 on day B of Q1
    regular.date = {{2 * 3 + 1, kNone}};  // day 2, slot 1
    const std::uint32_t a = AddSection("AFT", after);
    const std::uint32_t r = AddSection("REG", regular);
    const std::uint32_t b = AddSection("BEF", before);
    const std::uint32_t student = AddStudent("1");
    // The after-school section is linked first and the before-school one last, the reverse of
    // where they must end up.
    for (std::uint32_t s : {a, r, b}) Link(db_->STUD_SECT(), student, s);
    Run();

    const std::string aft = std::to_string(a) + "/-/255/-/-";
    const std::string bef = std::to_string(b) + "/-/255/-/-";
    const std::string p2 = std::to_string(periods_[1]);
    const std::string termLine = ": " + bef + " " + std::to_string(r) + "/-/1/-/" + p2 + " " + aft;
    const std::vector<std::string> terms = TermSchedules(student);
    EXPECT_EQ(terms.size(), 3u);  // Q1, the semester and the year on day B
    for (const std::string& schedule : terms)
        EXPECT_EQ(schedule.substr(schedule.find(':')), termLine) << schedule;
    const std::vector<std::string> days = DailySchedule(student);
    ASSERT_EQ(days.size(), 10u);
    // Day 2 is the only day on which all three meet. Cell 2 * 3 + 1 = 7 puts the regular section
    // at slot 1, hence order 1, bell 3 and P2.
    EXPECT_EQ(days[2], bef + " " + std::to_string(r) + "/-/1/3/" + p2 + " " + aft);
    EXPECT_EQ(days[0], aft);
}

// A section whose meeting has no period sits before school every day; its own marks show in its
// aggregate there, so its absence never reads as present.
TEST_F(StudentScheduleTest, ASectionWithoutAPeriodShowsItsOwnMarks) {
    Meetings termOnly;
    termOnly.beforeDate = {{kNone, kNone}};
    const std::uint32_t t = AddSection("TERMONLY", termOnly);
    const std::uint32_t student = AddStudent("1");
    Link(db_->STUD_SECT(), student, t);
    // These marks go to the table kept per section: the time frame field holds the section number
    // here, not a slot.
    auto own = [&](std::uint32_t day, std::int32_t absent, std::uint32_t tardy) {
        Add<KVDBStudentAtt>(db_->STUD_ASEC(), [&](KVDBStudentAtt& a) {
            a.SetOwnerIdx(student);
            a.SetDate(XDate(Day(2015, 5, 25).DayNumber() + static_cast<int>(day)));
            a.SetTimeFrameIdx(t);
            a.SetAbsentScaled(absent);
            a.SetTardy(tardy);
        });
    };
    own(2, 100, kNone);
    own(3, 0, 1);
    own(4, 0, 0);
    Run();
    std::unique_ptr<KVDBStudentAggr> aggregate = Aggregate(student, t);
    ASSERT_NE(aggregate, nullptr);
    // Days 2, 3 and 4 show the absent, tardy and present marks. School days up to today, day 7,
    // read 0 without a mark; days 8 and 9 lie ahead and read 3.
    EXPECT_EQ(Codes(*aggregate), (std::vector<std::uint32_t>{0, 0, 2, 1, 0, 4, 4, 0, 3, 3}));
}

// Days 0-9; section S meets at slot 2 on days 0, 1, 2, 7 and 8, T at slot 0 on day 2, U before
// school every day, V after school on day 2, W (another calendar starting a day later) before
// school on its day 0 and on its grid at day 3.
TEST_F(StudentScheduleTest, DailyScheduleAndAttendanceString) {
    const std::uint32_t other = Add<KVDBCalendar>(db_->CALE(), [](KVDBCalendar& c) {
        c.SetAdminKey("C2");
        // Starting a day later, this calendar's day 0 is the student's day 1. Before-school
        // meetings have to be matched by date, not by day number.
        c.SetCalStartDate(Day(2015, 5, 26));
    });
    // Gives a mark its tardiness through the code alone, for the mark on day 1 that has neither an
    // absence nor a tardy flag of its own.
    const std::uint32_t tardyCode = Add<KVDBAttCode>(db_->ATTC(), [](KVDBAttCode& c) {
        c.SetAdminKey("L");
        c.SetTardy(1);
    });
    Meetings sm;
    sm.date = {{0 * 3 + 2, 4}, {1 * 3 + 2, 4}, {2 * 3 + 2, 4}, {7 * 3 + 2, 4}, {8 * 3 + 2, 4}};
    Meetings tm;
    tm.date = {{2 * 3 + 0, 5000}};  // a room number too large for its field: none
    Meetings um;
    um.beforeDate = {{kNone, 7}};
    Meetings vm;
    vm.afterDate = {{2, kNone}, {2, kNone}};  // day 2 twice: one entry
    Meetings wm;
    // Only this meeting can reach the student, on day 1. The date cell and the term-day cell below
    // count in the other calendar's slots, days and terms, so neither may appear.
    wm.beforeDate = {{0, kNone}};
    wm.date = {{3 * 3 + 1, kNone}};
    wm.termDay = {{4, kNone}};
    const std::uint32_t s = AddSection("S", sm);
    const std::uint32_t t = AddSection("T", tm);
    const std::uint32_t u = AddSection("U", um);
    const std::uint32_t v = AddSection("V", vm);
    const std::uint32_t w = AddSection("W", wm, other);
    const std::uint32_t student = AddStudent("1");
    // 28 May is day 3. Leaving does not shorten the daily schedule, which still lists days 7 and
    // 8; it only changes the base value of the attendance codes.
    Update<KVDBStudent>(db_->STUD(), student,
                        [](KVDBStudent& x) { x.SetLeaveDate(Day(2015, 5, 28)); });
    for (std::uint32_t x : {s, t, u, v, w}) Link(db_->STUD_SECT(), student, x);

    const std::uint32_t absent = AddMark(student, 0, 2, 100, kNone);
    const std::uint32_t coded = AddMark(student, 1, 2, -1, kNone, tardyCode);
    const std::uint32_t otherSlot = AddMark(student, 7, 0, 100, kNone);  // T does not meet then
    const std::uint32_t tardy = AddMark(student, 7, 2, -1, 1);
    const std::uint32_t future = AddMark(student, 8, 2, 100, kNone);
    // Hiding the mark does not take it out of the calculation: day 8 still reads absent and the
    // mark still gets its section.
    Update<KVDBStudentAtt>(db_->STUD_ADTM(), future,
                           [](KVDBStudentAtt& a) { a.SetVisible(false); });
    // Slot 256 is not slot 0 of the same day.
    const std::uint32_t wide = AddMark(student, 2, 256, 100, kNone);
    Run();

    const std::string p1 = std::to_string(periods_[0]);
    const std::string p3 = std::to_string(periods_[2]);
    const std::string sEntry = std::to_string(s) + "/4/2/3/" + p3;
    const std::string uEntry = std::to_string(u) + "/7/255/-/-";
    // On day 1 W stands before U although U was linked first: a before-school entry added later
    // goes to the front. The weekend days are empty even for U, which meets every day.
    const std::vector<std::string> days = {
        uEntry + " " + sEntry,
        std::to_string(w) + "/-/255/-/- " + uEntry + " " + sEntry,
        uEntry + " " + std::to_string(t) + "/-/0/3/" + p1 + " " + sEntry + " " + std::to_string(v) +
            "/-/255/-/-",
        uEntry,
        uEntry,
        "",
        "",
        uEntry + " " + sEntry,
        uEntry + " " + sEntry,
        uEntry,
    };
    EXPECT_EQ(DailySchedule(student), days);
    // W has the only term-day meeting, and it is on another calendar.
    EXPECT_TRUE(TermSchedules(student).empty());

    std::unique_ptr<KVDBStudentAggr> aggregate = Aggregate(student, s);
    ASSERT_TRUE(aggregate);
    const XDBBlobField& blob = aggregate->GetAttAggregate();
    // Ten day codes take fewer than ten bytes, so they are stored packed; Codes reads them back
    // one at a time.
    ASSERT_EQ(blob.GetLength(), 6u);
    EXPECT_EQ(blob.GetBytes()[0], 0);
    EXPECT_EQ(blob.GetBytes()[1], 10);
    // Absent, tardy by code, present, no meeting twice, weekend twice, tardy and absent after the
    // leave date (3 but for the marks; day 8 is past today too), no meeting.
    EXPECT_EQ(Codes(*aggregate), (std::vector<std::uint32_t>{2, 1, 0, 3, 3, 4, 4, 1, 2, 3}));
    // Sections met only before or after school, or on the other calendar, read their base value:
    // 3 from the leave date (day 3) on.
    EXPECT_EQ(Codes(*Aggregate(student, u)),
              (std::vector<std::uint32_t>{0, 0, 0, 3, 3, 4, 4, 3, 3, 3}));
    // Only day 1, where W's before-school meeting lands, reads 0. The grid meeting, which would be
    // the student's day 4, leaves no trace.
    EXPECT_EQ(Codes(*Aggregate(student, w)),
              (std::vector<std::uint32_t>{3, 0, 3, 3, 3, 4, 4, 3, 3, 3}));

    // Comparing the full map covers each mark in the table, including the two that must stay
    // without a section because nothing meets at their day and slot.
    std::map<std::uint32_t, std::uint32_t> sections;
    for (const auto& mark : AllRecords<KVDBStudentAtt>(db_->STUD_ADTM()))
        sections[static_cast<std::uint32_t>(mark->GetRecordNumber())] = mark->GetSectionIdx();
    EXPECT_EQ(
        sections,
        (std::map<std::uint32_t, std::uint32_t>{
            {absent, s}, {coded, s}, {otherSlot, kNone}, {tardy, s}, {future, s}, {wide, kNone}}));
}

// Checks which source wins for each text: the section's own name, then the course name, then the
// key. The dates combine section and student: the later start and the earlier end, with an unset
// date giving way to the other.
TEST_F(StudentScheduleTest, AggregateNamesDatesRoomAndStaff) {
    const std::uint32_t course = Add<KVDBCourse>(db_->CORS(), [](KVDBCourse& c) {
        c.SetAdminKey("ALG");
        c.SetName("Algebra");
    });
    // Class row 0 belongs to another section than section 0: its room is that section's.
    const std::uint32_t s = AddSection("S-KEY", Meetings());
    const std::uint32_t bare = AddSection("BARE-KEY", Meetings());
    const std::uint32_t named = AddSection("N-KEY", Meetings(), 0, "Named");
    Update<KVDBSection>(db_->SECT(), s, [&](KVDBSection& x) {
        x.SetCourseIdx(course);
        x.SetStartDate(Day(2015, 5, 20));
        x.SetEndDate(Day(2015, 6, 30));
    });
    // This section has both a name and a course, so "Named" must win over "Algebra". It has no
    // start date, which leaves the student's enter date to decide.
    Update<KVDBSection>(db_->SECT(), named, [&](KVDBSection& x) {
        x.SetCourseIdx(course);
        x.SetEndDate(Day(2015, 6, 30));
    });
    auto classRow = [&](std::uint32_t section, std::uint32_t staff, const char* room,
                        bool visible) {
        Add<KVDBClass>(db_->CLAS(), [&](KVDBClass& c) {
            c.SetOwnerIdx(section);
            c.SetStaffIdx(staff);
            c.SetRoomName(room);
            c.SetVisible(visible);
        });
    };
    // The first visible row of the section with a room name decides. For S the row without a name
    // and the hidden row are passed over, so R101 is taken and R202 is never reached.
    classRow(named, 0, "Wrong", true);
    classRow(s, 0, "", true);
    classRow(s, 1, "Hidden", false);
    classRow(s, 2, "R101", true);
    classRow(s, 3, "R202", true);
    const std::uint32_t jane = Add<KVDBStaff>(db_->STAF(), [](KVDBStaff& x) {
        x.SetSalutation("Mr");
        x.SetFirstName("Jane");
        x.SetLastName("Doe");
    });
    const std::uint32_t ann = Add<KVDBStaff>(db_->STAF(), [](KVDBStaff& x) {
        x.SetFirstName("Ann");
        x.SetMiddleName("B");
        x.SetLastName("Lee");
    });
    const std::uint32_t gone =
        Add<KVDBStaff>(db_->STAF(), [](KVDBStaff& x) { x.SetLastName("Gone"); });
    // Ann is linked first, yet Jane is expected first: the names follow the order in which the
    // staff records were added, not that of the links.
    Link(db_->STAF_SECT(), ann, s);
    Link(db_->STAF_SECT(), jane, s);
    // The hidden link keeps this person out of the staff names, while the two visible ones are
    // joined by " / ".
    const std::uint32_t hidden = Link(db_->STAF_SECT(), gone, s);
    Update<XDBOwnedRecord>(db_->STAF_SECT(), hidden,
                           [](XDBOwnedRecord& l) { l.SetVisible(false); });

    const std::uint32_t student = AddStudent("1");
    Update<KVDBStudent>(db_->STUD(), student, [](KVDBStudent& x) {
        x.SetLastName("Lee");
        x.SetFirstName("Ann");
        x.SetMiddleName("M");
        x.SetIDNumber("ID-7");
        x.SetLeaveDate(Day(2015, 6, 2));
    });
    const std::uint32_t entered = AddStudent("2");
    Update<KVDBStudent>(db_->STUD(), entered,
                        [](KVDBStudent& x) { x.SetEnterDate(Day(2015, 5, 27)); });
    for (std::uint32_t x : {s, bare, named}) {
        Link(db_->STUD_SECT(), student, x);
        Link(db_->STUD_SECT(), entered, x);
    }
    Link(db_->STUD_SECT(), student, 99);  // no such section: skipped
    // A second, hidden link to a section the student already has. It must not add another
    // aggregate row.
    const std::uint32_t hiddenLink = Link(db_->STUD_SECT(), student, s);
    Update<XDBOwnedRecord>(db_->STUD_SECT(), hiddenLink,
                           [](XDBOwnedRecord& l) { l.SetVisible(false); });
    Run();

    struct Case {
        std::uint32_t student, section;
        const char* name;
        const char* staff;
        const char* room;
        std::int32_t start, end;
    };
    // The day number of a date that was never set, as the sections without a start date show it.
    const std::int32_t none = -1;
    // For the first student the leave date, 2 June, cuts off the section end of 30 June. For the
    // second the enter date, 27 May, replaces the section start of 20 May. "Jane  Doe" has two
    // blanks because an empty middle name keeps its separators, while an empty salutation leaves
    // none.
    const Case cases[] = {
        {student, s, "Algebra", "Mr Jane  Doe / Ann B Lee", "R101", Day(2015, 5, 20).DayNumber(),
         Day(2015, 6, 2).DayNumber()},
        {student, bare, "BARE-KEY", "", "", none, Day(2015, 6, 2).DayNumber()},
        {student, named, "Named", "", "Wrong", none, Day(2015, 6, 2).DayNumber()},
        {entered, s, "Algebra", "Mr Jane  Doe / Ann B Lee", "R101", Day(2015, 5, 27).DayNumber(),
         Day(2015, 6, 30).DayNumber()},
        {entered, named, "Named", "", "Wrong", Day(2015, 5, 27).DayNumber(),
         Day(2015, 6, 30).DayNumber()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.student) + " " + std::to_string(c.section));
        std::unique_ptr<KVDBStudentAggr> a = Aggregate(c.student, c.section);
        ASSERT_TRUE(a);
        EXPECT_STREQ(a->GetSectionName(), c.name);
        EXPECT_STREQ(a->GetStaffNames(), c.staff);
        EXPECT_STREQ(a->GetRoom(), c.room);
        EXPECT_EQ(a->GetStartDate().DayNumber(), c.start);
        EXPECT_EQ(a->GetEndDate().DayNumber(), c.end);
    }
    std::unique_ptr<KVDBStudentAggr> a = Aggregate(student, s);
    EXPECT_STREQ(a->GetStudentName(), "Lee, Ann M");
    EXPECT_STREQ(a->GetStudentID(), "ID-7");
    // A student without any names still gets the separators: a comma and two blanks.
    EXPECT_STREQ(Aggregate(entered, s)->GetStudentName(), ",  ");
    // Two students by three sections. Neither the link to section 99 nor the hidden one adds a
    // row.
    EXPECT_EQ(AllRecords<KVDBStudentAggr>(db_->STUD_AGGR()).size(), 6u);
    // One daily schedule per student, every day present even without meetings.
    EXPECT_EQ(DailySchedule(entered), std::vector<std::string>(10));
}

// Bins: Q1 (ordinal 1), Q2 (ordinal 2), the current bin (empty key, ordinal 0), Q1B (ordinal 1),
// each over the grade definitions 0, 1, 2; a grade-score record "A-".
TEST_F(StudentScheduleTest, GradesComeFromTheChosenBin) {
    // Adds a bin whose definition list fixes the order in which its scores are read, whatever
    // order the score records were added in.
    auto bin = [&](const char* key, std::uint32_t ordinal) {
        return Add<KVDBBin>(db_->BINS(), [&](KVDBBin& b) {
            b.SetAdminKey(key);
            b.SetOrdinal(ordinal);
            for (std::uint32_t d : {0u, 1u, 2u}) b.GetGradeDefs().Append(d);
        });
    };
    const std::uint32_t q1 = bin("Q1", 1);
    const std::uint32_t q2 = bin("Q2", 2);
    const std::uint32_t current = bin("", 0);
    const std::uint32_t q1b = bin("Q1B", 1);
    // A score can hold this record's number; the aggregate then shows the code, not the key.
    const std::uint32_t letter = Add<XDBLookupRec>(db_->GSCR(), [](XDBLookupRec& r) {
        r.SetKey("AM");
        r.SetCode("A-");
    });
    // Only four bins are added, so no bin has this number.
    const std::uint32_t missingBin = 77;
    // Numeric scores share one field with grade-score record numbers, so they must be encoded to
    // be told apart from them.
    const std::uint32_t numeric = KVDBStudentBinScore::EncodeScore(87.5f);
    struct Score {
        std::uint32_t bin, def, value;
        bool visible;
    };
    struct Case {
        const char* name;
        std::vector<Score> scores;
        const char* first;
        const char* second;
    };
    // One bin is chosen first, and only its scores are read. In the first case Q2 beats Q1 by
    // ordinal 2 to 1, so the letter in Q1 is dropped. In the walk case the numeric score belongs
    // to definition 2, and definitions 0 and 1 have already filled both grades. A hidden or
    // unresolved score uses up no place, so the next one becomes the first grade. 92.25 is exact
    // in binary, so 92.3 shows that a true half goes up.
    const Case cases[] = {
        {"greatest ordinal", {{q1, 0, letter, true}, {q2, 1, numeric, true}}, "87.5", ""},
        {"a tie goes to the later score's bin",
         {{q1, 0, letter, true}, {q1b, 0, numeric, true}},
         "87.5",
         ""},
        {"current bin wins at once",
         {{current, 2, letter, true}, {q2, 0, numeric, true}},
         "A-",
         ""},
        {"definition order, walk stops at the second",
         {{q2, 2, numeric, true}, {q2, 1, letter, true}, {q2, 0, letter, true}},
         "A-",
         "A-"},
        {"hidden score not read", {{q2, 0, numeric, false}, {q2, 1, letter, true}}, "A-", ""},
        {"missing grade score: warning, next fills the first",
         {{q2, 0, 5, true}, {q2, 1, numeric, true}},
         "87.5",
         ""},
        {"bin missing from the cache", {{missingBin, 0, numeric, true}}, "", ""},
        {"rounded half up", {{q2, 0, KVDBStudentBinScore::EncodeScore(92.25f), true}}, "92.3", ""},
    };
    // One section without meetings is enough, as each case has its own student. A single Run then
    // covers all cases, and students[i] belongs to cases[i].
    const std::uint32_t s = AddSection("S", Meetings());
    std::vector<std::uint32_t> students;
    for (const Case& c : cases) {
        const std::uint32_t student = AddStudent(c.name);
        students.push_back(student);
        Link(db_->STUD_SECT(), student, s);
        for (const Score& score : c.scores)
            Add<KVDBStudentBinScore>(db_->STUD_BSCR(), [&](KVDBStudentBinScore& r) {
                r.SetOwnerIdx(student);
                r.SetSectionIdx(s);
                r.SetBinIdx(score.bin);
                r.SetGradeDefIdx(score.def);
                r.SetScoreRecord(score.value);
                r.SetVisible(score.visible);
            });
    }
    Run();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::unique_ptr<KVDBStudentAggr> a = Aggregate(students[i], s);
        ASSERT_TRUE(a);
        EXPECT_STREQ(a->GetFirstGrade(), cases[i].first);
        EXPECT_STREQ(a->GetSecondGrade(), cases[i].second);
    }
    // 5 decodes as (5 with its top bit flipped) / 1000, whole.
    EXPECT_EQ(log_.From("KVLDBOptimTableBuilder::RecalcSchedulesAndAttendance"),
              std::vector<std::string>{
                  "4 KVLDBOptimTableBuilder::RecalcSchedulesAndAttendance Tried to find score for "
                  "non-existent Grade Bin:" +
                  std::to_string(q2) + ", 0, 5, 2147483"});
}

TEST_F(StudentScheduleTest, TeacherEditionCountsHomeRoomAndTheTeachersOwnStudents) {
    // The key has to equal the admin key given to the student below; that match alone makes the
    // student the teacher's own.
    TeacherContext::instance().AddStudentKey("SCHED-OWN");
    Meetings every;
    every.beforeDate = {{kNone, kNone}};
    // The odd capitals check that a home room is recognised by its name whatever the case.
    const std::uint32_t home = AddSection("H", every, 0, "homeROOM");
    const std::uint32_t math = AddSection("M", every, 0, "Math");
    const std::uint32_t own = AddStudent("SCHED-OWN");
    const std::uint32_t others = AddStudent("SCHED-OTHER");
    for (std::uint32_t st : {own, others})
        for (std::uint32_t sec : {home, math}) Link(db_->STUD_SECT(), st, sec);
    // These filters select the teacher edition, where another teacher's student counts only for
    // home room sections.
    const ProviderFilters teacher(kProductOrvalin);
    Run(&teacher);

    auto firstDay = [&](std::uint32_t student) { return DailySchedule(student).at(0); };
    const std::string h = std::to_string(home) + "/-/255/-/-";
    const std::string m = std::to_string(math) + "/-/255/-/-";
    // Math was linked after the home room and so stands in front of it, as with other
    // before-school entries.
    EXPECT_EQ(firstDay(own), m + " " + h);
    EXPECT_EQ(firstDay(others), h);
    // The other student's Math still has its row, every school day not applicable.
    EXPECT_EQ(Codes(*Aggregate(others, math)),
              (std::vector<std::uint32_t>{3, 3, 3, 3, 3, 4, 4, 3, 3, 3}));
    // Same section and same meetings as for the other student, but here the past school days count
    // as present. The difference comes only from whose student it is.
    EXPECT_EQ(Codes(*Aggregate(own, math)),
              (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 4, 4, 0, 3, 3}));

    // Any other product counts every section.
    const ProviderFilters product(kProductKestravane);
    // Runs on unchanged data, so the Math entry that now appears is due to the filters alone.
    Run(&product);
    EXPECT_EQ(firstDay(others), m + " " + h);
}

// Cells and entries whose positions lie outside the student's calendar lists add nothing; a term
// tree that loops ends; calendars without periods or slots, or a missing calendar, take no cells.
TEST_F(StudentScheduleTest, PositionsOutsideTheListsAreLeftOut) {
    // The semester's parent becomes Q2, so going up from Q2 loops: Q2, S1, Q2.
    Update<KVDBTerm>(db_->TERM(), semester_, [&](KVDBTerm& t) { t.SetParentTermIdx(q2_); });
    Meetings m;
    // Two leaf terms by six cells leave 0 to 11 as valid. 13 falls outside; 11 is Q2, day B, P3,
    // the one meeting that must survive.
    m.termDay = {{2 * 6 + 1, kNone}, {1 * 6 + 3 + 2, kNone}};  // leaf 2 does not exist; Q2 B P3
    m.beforeTermDay = {{2 * 2, kNone}};                        // leaf 2 again
    // Ten days by three slots end at cell 29, so 30 is outside. Cell 14 is day 4, slot 2: a valid
    // position, but the shorter tumble set below has no period there.
    m.date = {{10 * 3, kNone}, {4 * 3 + 2, kNone}};            // day 10 does not exist
    m.beforeDate = {{10, kNone}};
    const std::uint32_t s = AddSection("S", m);
    const std::uint32_t student = AddStudent("1");
    const std::uint32_t lost = AddStudent("2", 42);  // no calendar 42
    Link(db_->STUD_SECT(), student, s);
    Link(db_->STUD_SECT(), lost, s);
    // Tumble slot 2 is missing on a second tumble used by day 4.
    const std::uint32_t shortTumble = Add<KVDBTumble>(db_->TUMB(), [&](KVDBTumble& t) {
        t.SetAdminKey("SHORT");
        t.GetSlotPeriods().Append(periods_[0]);
    });
    SetCalendar(0, [&](KVDBCalendar& c) {
        std::uint32_t a = 0, b = 0, cc = 0, d = 0;
        c.GetCalDates().GetAt(4, &a, &b, &cc, &d);
        // Writes back the values just read and replaces only the tumble, so day 4 stays a school
        // day.
        c.GetCalDates().SetAt(4, a, shortTumble, cc, d);
    });
    Run();
    const std::string p3 = std::to_string(periods_[2]);
    const std::string entry = " " + std::to_string(s) + "/-/2/-/" + p3;
    // Q2, then the semester, then Q2 again ends the walk; the year is never reached.
    EXPECT_EQ(TermSchedules(student),
              (std::vector<std::string>{
                  std::to_string(semester_) + " " + std::to_string(dayB_) + ":" + entry,
                  std::to_string(q2_) + " " + std::to_string(dayB_) + ":" + entry}));
    EXPECT_EQ(DailySchedule(student), std::vector<std::string>(10));
    // The record must exist and hold no days; DailySchedule would report a failure if it were
    // missing. The aggregate row likewise exists, with no day codes.
    EXPECT_TRUE(DailySchedule(lost).empty());
    ASSERT_TRUE(Aggregate(lost, s));
    EXPECT_EQ(Aggregate(lost, s)->GetAttDayCount(), 0u);

    // Without periods and slots nothing divides by zero and no cell is placed.
    SetCalendar(0, [](KVDBCalendar& c) {
        c.GetPeriods().Clear();
        c.SetTimeSlotCount(0);
    });
    Run();
    EXPECT_TRUE(TermSchedules(student).empty());
    // The day list itself was not touched, so all ten days are still present, just empty.
    EXPECT_EQ(DailySchedule(student), std::vector<std::string>(10));
}

TEST_F(StudentScheduleTest, TermKeysAndRoomGroups) {
    // A term with neither parent nor children, which must count as its own leaf.
    const std::uint32_t lone = AddTerm("LONE");
    // Begin alone is enough here, as the two helpers are called directly and no tables are
    // recalculated.
    OptimiserStepRunner::Begin(*optimiser_, db_);
    struct Case {
        std::uint32_t term;
        std::vector<std::uint32_t> leaves;
    };
    const Case cases[] = {
        {year_, {q1_, q2_}}, {semester_, {q1_, q2_}}, {q2_, {q2_}}, {lone, {lone}}, {500, {}}};
    for (const Case& c : cases) {
        // The leading entry shows that the call appends to the list and does not clear it. It is
        // removed again before the comparison. Term 500 does not exist and adds nothing.
        std::vector<std::uint32_t> list{kNone};
        OptimiserStepRunner::CollectTermKeys(*optimiser_, list, c.term);
        list.erase(list.begin());
        EXPECT_EQ(list, c.leaves) << c.term;
    }

    // Used only as a holder for room groups; it is never added to a table.
    KVDBSchedule schedule(db_);
    XDBMultiUInt32Array& groups = schedule.GetTermDayRooms();
    groups.AppendToElement(3, 10);
    groups.AppendToElement(3, 11);
    groups.AppendToElement(1, 11);  // room 1 comes first in the list and holds 11 too
    groups.AppendToElement(1, 12);
    EXPECT_EQ(OptimiserStepRunner::FindGroupContaining(groups, 10), 3u);
    // 11 is in both groups. Room 3 was added first, but the groups are kept in key order, so room
    // 1 is met first.
    EXPECT_EQ(OptimiserStepRunner::FindGroupContaining(groups, 11), 1u);
    EXPECT_EQ(OptimiserStepRunner::FindGroupContaining(groups, 13), kNone);
    // With groups that list their values, a meeting for every day has no room to be found.
    EXPECT_EQ(OptimiserStepRunner::FindGroupContaining(groups, kNone), kNone);
    XDBMultiUInt32Array& single = schedule.GetBeforeTermDayRooms();
    // A group without values, as AddSection stores it for the room of an every-day meeting. It
    // answers for kNone only, so a real value such as 0 still finds nothing.
    single.AddElement(6);
    EXPECT_EQ(OptimiserStepRunner::FindGroupContaining(single, kNone), 6u);
    EXPECT_EQ(OptimiserStepRunner::FindGroupContaining(single, 0), kNone);
    // With two such groups the room is no longer certain, so none is returned.
    single.AddElement(7);
    EXPECT_EQ(OptimiserStepRunner::FindGroupContaining(single, kNone), kNone);
}

}  // namespace
