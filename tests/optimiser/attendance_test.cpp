// Period and section attendance placed on the date-and-slot grid, the reports of marks that do
// not fit it, the students' attendance totals and the generic attendance codes.
#include <map>

#include "optimiser_step_runner.h"
#include "optimiser_test_support.h"

namespace {

using optimtest::Day;
using optimtest::SchoolTest;

// Stands for "not set" in index and tardy fields: no tumble, no tardy, no code. Grid() casts the
// code to signed, so there it prints as -1.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Calendar C2: 1 to 5 September 2014, seven slots a day, a date grid whose tumble holds P0, P1,
// PX, P3, P4, PX, P6 (PX at slots 2 and 5), no tumble on 4 September. Calendar C4: the same
// days and tumble, but no date grid.
class AttendanceTest : public SchoolTest {
protected:
    void SetUp() override {
        SchoolTest::SetUp();
        db_ = school_.get();
        c2_ = AddCalendarWithGrid("C2", true);
        c4_ = AddCalendarWithGrid("C4", false);
    }

    // Adds the calendar in two steps. The periods need its record number as their owner and its
    // days need the tumble, so the record is added with its key alone and filled in afterwards.
    std::uint32_t AddCalendarWithGrid(const char* key, bool dateTime) {
        const std::uint32_t c =
            Add<KVDBCalendar>(db_->CALE(), [&](KVDBCalendar& x) { x.SetAdminKey(key); });
        // Runs for the first calendar only; the second reuses the same periods and tumble. P9 is
        // made a period but left out of the tumble, which gives the tests a period that no slot
        // holds.
        if (periods_.empty()) {
            for (const char* p : {"P0", "P1", "PX", "P3", "P4", "P6", "P9"})
                periods_[p] = Add<KVDBPeriod>(db_->PERD(), [&](KVDBPeriod& x) {
                    x.SetOwnerIdx(c);
                    x.SetAdminKey(p);
                });
            // A period's position in this list is its slot number, so P3 is slot 3 and P6, the
            // last, slot 6.
            tumble_ = Add<KVDBTumble>(db_->TUMB(), [&](KVDBTumble& t) {
                for (const char* p : {"P0", "P1", "PX", "P3", "P4", "PX", "P6"})
                    t.GetSlotPeriods().Append(periods_[p]);
            });
        }
        Update<KVDBCalendar>(db_->CALE(), c, [&](KVDBCalendar& x) {
            x.SetCalStartDate(Day(2014, 9, 1));
            x.SetCalEndDate(Day(2014, 9, 5));
            x.SetTimeSlotCount(7);
            x.SetHasDateTimeSchedule(dateTime);
            // One entry a day from the start date, so index 3 is 4 September. The last argument is
            // 100 on an ordinary day; a test below sets it to 0 for a day that takes no
            // attendance.
            for (int i = 0; i < 5; ++i)
                x.GetCalDates().Append(kNone, i == 3 ? kNone : tumble_, kNone, 100);
        });
        return c;
    }

    // Returns the student's record number, which is what Grid() prints, not the key. With
    // definedExplicit false, the reports about the student come at level 7 instead of 4 and end in
    // a remark saying so.
    std::uint32_t AddStudent(const char* key, std::uint32_t calendar, bool definedExplicit = true) {
        return Add<KVDBStudent>(db_->STUD(), [&](KVDBStudent& s) {
            s.SetAdminKey(key);
            s.SetCalendarIdx(calendar);
            s.SetDefinedExplicit(definedExplicit);
        });
    }

    // The values of one attendance record, with defaults that mean "not stated". Tests fill it by
    // position, so the order of the fields matters.
    struct Mark {
        XDate date;
        std::uint32_t unit;  // period, section, slot or time frame
        // In hundredths of an absence: 100 is a whole one, 50 a half. The default -1 states
        // nothing, unlike 0.
        std::int32_t absent = -1;
        // A number of tardies, not a flag: marks of 2 and 1 total 3.
        std::uint32_t tardy = kNone;
        bool excused = false;
        std::uint32_t code = kNone;
        // Slots after the first that the mark covers; the import stores 0 for a mark of one.
        std::uint32_t span = 0;
    };
    // The four attendance tables share one record type, and the unit goes into the time frame
    // field whichever table it is. The table alone decides how it is read: a period in STUD_APER,
    // a section in STUD_ASEC, a slot in STUD_ADTM, a time frame in STUD_ATFR.
    std::uint32_t AddMark(KVDBStudentAttTable* table, std::uint32_t student, const Mark& m) {
        return Add<KVDBStudentAtt>(table, [&](KVDBStudentAtt& a) {
            a.SetOwnerIdx(student);
            a.SetDate(m.date);
            a.SetTimeFrameIdx(m.unit);
            a.SetAbsentScaled(m.absent);
            a.SetTardy(m.tardy);
            a.SetExcused(m.excused);
            a.SetAttCodeIdx(m.code);
            a.SetDuration(m.span);
        });
    }

    // The text serves as key, code and name alike. The three values after it matter to the tests
    // of generic codes, where a code is chosen by its values first and by its first letter second.
    std::uint32_t AddCode(const char* code, std::int32_t absent, std::uint32_t tardy,
                          bool excused) {
        return Add<KVDBAttCode>(db_->ATTC(), [&](KVDBAttCode& c) {
            c.SetAdminKey(code);
            c.SetCode(code);
            c.SetName(code);
            c.SetAbsentScaled(absent);
            c.SetTardy(tardy);
            c.SetExcused(excused);
        });
    }

    // The visible date-and-slot marks as "student day slot absent code", day counted from
    // 1 September.
    std::vector<std::string> Grid() {
        std::vector<std::string> rows;
        // The table is opened and closed here because Expand and Total check that the optimiser
        // left no table open; a helper that kept one open would fail them.
        db_->STUD_ADTM()->OpenRead(nullptr);
        for (std::uint32_t n = 0; n < db_->STUD_ADTM()->GetRecordCount(); ++n) {
            auto m = XDBRecordAs<KVDBStudentAtt>(db_->STUD_ADTM()->ReadRecord(static_cast<int>(n)));
            if (!m->IsVisible()) continue;
            rows.push_back(std::to_string(m->GetOwnerIdx()) + " " +
                           std::to_string(m->GetDate().DayNumber() - Day(2014, 9, 1).DayNumber()) +
                           " " + std::to_string(m->GetTimeFrameIdx()) + " " +
                           std::to_string(m->GetAbsent()) + " " +
                           std::to_string(static_cast<std::int32_t>(m->GetAttCodeIdx())));
        }
        db_->STUD_ADTM()->Close();
        // Record order depends on when a place was written, so rows are sorted. The sort is by
        // text, and the expected lists must follow it.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The log as "level message", left in the order it was written, so the expected lists fix the
    // order of the reports as well as their wording.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const auto& line : log_.lines)
            out.push_back(std::to_string(line.level) + " " + line.message.toStdString());
        return out;
    }

    // Reads one record by number and closes the table again. The caller owns the record and can
    // use it after the close.
    template <class R>
    std::unique_ptr<R> Read(XDBTable* table, std::uint32_t n) {
        table->OpenRead(nullptr);
        std::unique_ptr<R> record = XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n)));
        table->Close();
        return record;
    }

    // Starts a run and places period marks, then section marks. The order decides who wins a
    // shared slot: the section mark is written second and replaces the period mark. Codes are not
    // filled in here, so rows read straight after this call end in -1.
    void Expand() {
        OptimiserStepRunner::Begin(*optimiser_, db_);
        OptimiserStepRunner::ExpandPeriodAttendance(*optimiser_);
        OptimiserStepRunner::ExpandSectionAttendance(*optimiser_);
        EXPECT_TRUE(db_->GetOpenTables().empty());
    }
    // Adds up the slot marks, then the time frame marks, giving marks their codes on the way. It
    // does not call Begin, so a test must have done so itself or through Expand.
    void Total() {
        OptimiserStepRunner::TotalPeriodAttendance(*optimiser_);
        OptimiserStepRunner::TotalDailyAttendance(*optimiser_);
        EXPECT_TRUE(db_->GetOpenTables().empty());
    }

    KVLDBSchoolDatabase* db_ = nullptr;
    std::uint32_t c2_ = 0, c4_ = 0, tumble_ = 0;
    // Period record numbers by key. Use only keys added above: operator[] on an unknown one
    // inserts 0 and would quietly name the first record.
    std::map<std::string, std::uint32_t> periods_;
};

// Covers the ways a period mark can end: placed at one slot or two, or reported for its date, its
// period, a day without tumble or a calendar without grid. The students get record numbers 0, 1
// and 2 in the order added.
TEST_F(AttendanceTest, PeriodMarksArePlacedAtEverySlotOfTheirPeriodOrReported) {
    const std::uint32_t a = AddStudent("1001", c2_);
    const std::uint32_t b = AddStudent("1002", c2_, false);
    const std::uint32_t c = AddStudent("1003", c4_);
    auto add = [&](std::uint32_t s, XDate date, const char* period, std::int32_t absent) {
        AddMark(db_->STUD_APER(), s, {date, periods_[period], absent});
    };
    add(a, Day(2014, 9, 1), "PX", 100);
    add(a, Day(2014, 9, 2), "P3", 50);
    // Three marks on one date outside the calendar, yet a single line is expected: the report is
    // per student and date, not per mark.
    for (const char* p : {"P0", "P1", "P3"}) add(a, Day(2014, 7, 1), p, 100);
    // Added before the mark of 2 September but reported after it, so the lines of a student come
    // by date and not by the order of entry.
    add(a, Day(2014, 9, 4), "P0", 100);  // no tumble that day
    add(a, Day(2014, 9, 2), "P9", 100);  // not in the tumble
    add(b, Day(2014, 9, 9), "P0", 100);
    // This one is placed all the same, as row "2 0 1 100 -1": a day inside C4 still has its tumble
    // to find the slot with. Only the mark of 1 July, outside the range, is reported.
    add(c, Day(2014, 9, 1), "P1", 100);  // a calendar without a date grid
    add(c, Day(2014, 7, 1), "P1", 100);
    // A place already there, hidden: found and written again.
    const std::uint32_t old = AddMark(db_->STUD_ADTM(), a, {Day(2014, 9, 2), 3, 25});
    Update<KVDBStudentAtt>(db_->STUD_ADTM(), old, [](KVDBStudentAtt& m) { m.SetVisible(false); });
    Expand();

    EXPECT_EQ(Grid(), (std::vector<std::string>{"0 0 2 100 -1", "0 0 5 100 -1", "0 1 3 50 -1",
                                                "2 0 1 100 -1"}));
    // Four records for four visible rows: the hidden one was reused, where a second record for the
    // same place would make five.
    EXPECT_EQ(db_->STUD_ADTM()->CountRecords(), 4u);
    EXPECT_EQ(
        Lines(),
        (std::vector<std::string>{
            "4 Period attendance date 2014/07/01 is out of range for student 1001 Calendar C2",
            "4 Period attendance period P9 has no tumble entry on 2014/09/02 for student 1001 "
            "Calendar C2",
            "4 Period attendance date 2014/09/04 has no tumble for student 1001 Calendar C2",
            "7 Period attendance date 2014/09/09 is out of range for student 1002 Calendar C2 "
            "(Record not explicitly defined)",
            // The mark of 1003 that no grid holds is named by the pass's account.
            "4 Period attendance of student 1003 on 2014/07/01 (period P1) was not placed: "
            "Calendar C4 has no date grid."}));
}

// A section mark goes to the cells where its section meets on the mark's date. A cell is day * 7 +
// slot, so 2 September, day 1, owns cells 7 to 13.
TEST_F(AttendanceTest, SectionMarksFollowTheSectionsCellsOfTheirDayOnly) {
    const std::uint32_t a = AddStudent("1001", c2_);
    const std::uint32_t c = AddStudent("1003", c4_);
    // Adds a section and its schedule as a pair. The schedule is given no owner, so the two are
    // kept in step by their record numbers; add one schedule for each section, in the same order.
    auto section = [&](const char* key, std::uint32_t calendar, std::vector<std::uint32_t> cells) {
        const std::uint32_t s = Add<KVDBSection>(db_->SECT(), [&](KVDBSection& x) {
            x.SetAdminKey(key);
            x.SetCalendarIdx(calendar);
        });
        Add<KVDBSchedule>(db_->SECT_SCHE(), [&](KVDBSchedule& x) {
            for (std::uint32_t cell : cells) x.GetDateTimeMeetings().Append(cell);
        });
        return s;
    };
    // Unsorted on purpose; 6 is the day before, 14 the day after 2 September.
    const std::uint32_t s1 = section("S1", c2_, {14, 13, 6, 8});
    const std::uint32_t s2 = section("S2", c4_, {7, 9});
    // Cell 10 is slot 3 of 2 September, but S3 is marked on 1 July only. A row at slot 3 would
    // mean that S1's mark had spread to another section of the student.
    const std::uint32_t s3 = section("S3", c2_, {10});
    for (std::uint32_t s : {s1, s2, s3}) {
        Add<XDBOwnedRecord>(db_->STUD_SECT(), [&](XDBOwnedRecord& l) {
            l.SetOwnerIdx(a);
            l.SetRecordIdx(s);
        });
        // The out-of-range line is expected twice for 1001, once for S1 and once for S3: section
        // marks are reported by section, where period marks share one line a date. S2 gets its own
        // wording because its calendar has no grid.
        AddMark(db_->STUD_ASEC(), a, {Day(2014, 7, 1), s, 100});
    }
    Add<XDBOwnedRecord>(db_->STUD_SECT(), [&](XDBOwnedRecord& l) {
        l.SetOwnerIdx(c);
        l.SetRecordIdx(s2);
    });
    AddMark(db_->STUD_ASEC(), a, {Day(2014, 9, 2), s1, 100});
    AddMark(db_->STUD_ASEC(), a, {Day(2014, 9, 2), s2, 100});
    AddMark(db_->STUD_ASEC(), c, {Day(2014, 9, 2), s2, 100});
    AddMark(db_->STUD_ASEC(), c, {Day(2014, 7, 1), s2, 100});
    // A period mark on the same place: the section mark, written later, wins.
    AddMark(db_->STUD_APER(), a, {Day(2014, 9, 2), periods_["P1"], 40});
    Expand();

    // Cells 8 and 13 of S1 give slots 8 - 7 = 1 and 13 - 7 = 6, while 6 and 14 fall on the
    // neighbouring days. Slot 1 shows 100, not the 40 of the period mark.
    EXPECT_EQ(Grid(), (std::vector<std::string>{"0 1 1 100 -1", "0 1 6 100 -1"}));
    const std::string out = " is out of range for student 1001 Calendar C2";
    // S2 is on another calendar, which has no grid: its marks cannot be placed, which is said
    // with each.
    const std::string noGrid =
        " for Section S2 of Calendar C4 was not placed for student 1001 "
        "Calendar C2: Calendar C4 has no date grid.";
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4 Section attendance date 2014/07/01" + out,
                                                 "4 Section attendance on 2014/07/01" + noGrid,
                                                 "4 Section attendance on 2014/09/02" + noGrid,
                                                 "4 Section attendance date 2014/07/01" + out,
                                                 // 1003's calendar has no grid: the account
                                                 // names its marks.
                                                 "4 Section attendance of student 1003 on "
                                                 "2014/07/01 (Section S2) was not placed: "
                                                 "Calendar C4 has no date grid.",
                                                 "4 Section attendance of student 1003 on "
                                                 "2014/09/02 (Section S2) was not placed: "
                                                 "Calendar C4 has no date grid."}));
}

// 3 September keeps its tumble but takes no attendance: marks of every kind on it are placed
// nowhere and counted nowhere, and the day is named once; 2 September counts as before.
TEST_F(AttendanceTest, MarksOnADayWithoutAttendanceCountNowhere) {
    // Index 2 is 3 September. Only the last value changes, from 100 to 0; the tumble stays, so the
    // marks would find a slot if the day were not ruled out.
    Update<KVDBCalendar>(db_->CALE(), c2_, [&](KVDBCalendar& x) {
        x.GetCalDates().SetAt(2, kNone, tumble_, kNone, 0);
    });
    const std::uint32_t a = AddStudent("1001", c2_);
    const std::uint32_t s = Add<KVDBSection>(db_->SECT(), [&](KVDBSection& x) {
        x.SetAdminKey("S1");
        x.SetCalendarIdx(c2_);
    });
    // The section meets at slot 1 of 2 and 3 September.
    Add<KVDBSchedule>(db_->SECT_SCHE(), [&](KVDBSchedule& x) {
        // Cell 8 is 1 * 7 + 1 and cell 15 is 2 * 7 + 1.
        for (std::uint32_t cell : {8u, 15u}) x.GetDateTimeMeetings().Append(cell);
    });
    Add<XDBOwnedRecord>(db_->STUD_SECT(), [&](XDBOwnedRecord& l) {
        l.SetOwnerIdx(a);
        l.SetRecordIdx(s);
    });
    // The same four marks on both days, one in each attendance table. They land on different
    // slots, P3 on 3, the section on 1 and the direct mark on 4, so none replaces another.
    for (XDate day : {Day(2014, 9, 2), Day(2014, 9, 3)}) {
        AddMark(db_->STUD_APER(), a, {day, periods_["P3"], 100});
        AddMark(db_->STUD_ASEC(), a, {day, s, 100});
        AddMark(db_->STUD_ADTM(), a, {day, 4, 100});
        AddMark(db_->STUD_ATFR(), a, {day, 0, 100});
    }
    Expand();
    Total();
    // The code is 0 here because Total had to make one: no code was added, so the new one is
    // record 0. The mark entered directly at slot 4 of 3 September has been hidden.
    EXPECT_EQ(Grid(), (std::vector<std::string>{"0 1 1 100 0", "0 1 3 100 0", "0 1 4 100 0"}));
    std::unique_ptr<KVDBStudent> student = Read<KVDBStudent>(db_->STUD(), a);
    // Three slot marks of 100 on 2 September; the time frame mark is totalled apart from them.
    EXPECT_EQ(student->GetDateTimeAbsences(), 300u);
    EXPECT_EQ(student->GetTimeFrameAbsences(), 100u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4 Attendance on 2014/09/03 was not counted: "
                                                 "Calendar C2 takes no attendance that day."}));
}

// A section mark that finds no cell of its section that day is named by its cause, a section
// without meetings or one that does not meet that day, and past the first three of a cause only
// counted. A section the student is not in (any more) counts on its meeting of the day.
TEST_F(AttendanceTest, SectionMarksWithoutAPlaceAreNamedThenCountedByCause) {
    const std::uint32_t a = AddStudent("1001", c2_);
    const std::uint32_t b = AddStudent("1002", c2_, false);
    auto section = [&](const char* key, std::vector<std::uint32_t> cells) {
        const std::uint32_t s = Add<KVDBSection>(db_->SECT(), [&](KVDBSection& x) {
            x.SetAdminKey(key);
            x.SetCalendarIdx(c2_);
        });
        Add<KVDBSchedule>(db_->SECT_SCHE(), [&](KVDBSchedule& x) {
            for (std::uint32_t cell : cells) x.GetDateTimeMeetings().Append(cell);
        });
        return s;
    };
    // No cells, but still a schedule record, so the case is an empty schedule and the pairs stay
    // in step.
    const std::uint32_t none = section("NOMEET", {});
    const std::uint32_t tuesday = section("TUE", {7 + 3});  // slot 3 of 2 September
    const std::uint32_t other = section("OTHER", {7 + 4});
    // OTHER is left out on purpose: its marks belong to a student who has no link to it, and the
    // one of 2 September must still be placed at slot 4.
    for (std::uint32_t s : {none, tuesday})
        for (std::uint32_t student : {a, b})
            Add<XDBOwnedRecord>(db_->STUD_SECT(), [&](XDBOwnedRecord& l) {
                l.SetOwnerIdx(student);
                l.SetRecordIdx(s);
            });
    // On 2 September TUE and OTHER meet and their marks are placed; on 3 September neither does.
    // NOMEET fails on both days for both students, which makes four marks of one cause.
    for (int day : {2, 3}) {
        AddMark(db_->STUD_ASEC(), a, {Day(2014, 9, day), none, 100});
        AddMark(db_->STUD_ASEC(), b, {Day(2014, 9, day), none, 100});
        AddMark(db_->STUD_ASEC(), a, {Day(2014, 9, day), tuesday, 100});
        AddMark(db_->STUD_ASEC(), a, {Day(2014, 9, day), other, 100});
    }
    Expand();

    EXPECT_EQ(Grid(), (std::vector<std::string>{"0 1 3 100 -1", "0 1 4 100 -1"}));
    // Builds a report without its level, which the caller puts in front because it differs between
    // the two students.
    auto named = [](const char* date, const char* section, const char* student, const char* why) {
        return std::string("Section attendance on ") + date + " for Section " + section +
               " of Calendar C2 was not placed for student " + student + " Calendar C2: " + why;
    };
    const char* nowhere = "the section meets on no date.";
    const char* notThatDay = "the section does not meet that day.";
    // Marks of the section without a link come first, then those of 1001's sections, then 1002's.
    // The limit of three is kept per cause: "does not meet that day" occurs twice, so both are
    // named and no count follows.
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "4 " + named("2014/09/03", "OTHER", "1001", notThatDay),
                  "4 " + named("2014/09/02", "NOMEET", "1001", nowhere),
                  "4 " + named("2014/09/03", "NOMEET", "1001", nowhere),
                  "4 " + named("2014/09/03", "TUE", "1001", notThatDay),
                  "7 " + named("2014/09/02", "NOMEET", "1002", nowhere) +
                      " (Record not explicitly defined)",
                  // 1002's second mark of NOMEET is the cause's fourth.
                  "4 Section attendance: 4 marks were of a section that meets on no date; the "
                  "first 3 are named above."}));
}

// A mark over a range of periods, time slots or time frames covers every slot from its start
// through its end in the day's order, each a mark of its own that the totals count; where a range
// and a single mark meet, the later line (the later record) wins.
TEST_F(AttendanceTest, MarksOverARangeCoverEverySlotThroughTheirEnd) {
    // The order of this list is the order a time frame range runs through: from 10, a span of 2
    // covers 10, 11 and 12.
    Update<KVDBCalendar>(db_->CALE(), c2_, [](KVDBCalendar& c) {
        for (std::uint32_t frame : {10u, 11u, 12u}) c.GetTimeFrames().Append(frame);
    });
    const std::uint32_t a = AddStudent("1001", c2_);
    const std::uint32_t b = AddStudent("1002", c2_);
    // The span counts slots after the first, not periods, so a span of 3 covers four slots.
    auto period = [&](XDate date, const char* p, std::int32_t absent, std::uint32_t span) {
        AddMark(db_->STUD_APER(), a, {date, periods_[p], absent, kNone, false, kNone, span});
    };
    period(Day(2014, 9, 1), "P0", 100, 3);  // P0 to P3: slots 0-3
    period(Day(2014, 9, 2), "PX", 100, 1);  // PX at slots 2 and 5: 2-3 and 5-6
    period(Day(2014, 9, 3), "P6", 100, 4);  // the day's last slot: no more to cover
    period(Day(2014, 9, 5), "P4", 10, 0);   // before the range: the range wins slot 4
    // Covers slots 0 to 4 and replaces the earlier 10 at slot 4. The P1 mark that follows then
    // sets slot 1 to 30, so the day adds up to 430.
    period(Day(2014, 9, 5), "P0", 100, 4);
    period(Day(2014, 9, 5), "P1", 30, 0);  // after the range: stays
    auto slot = [&](std::uint32_t s, std::int32_t absent, std::uint32_t span) {
        AddMark(db_->STUD_ADTM(), b, {Day(2014, 9, 1), s, absent, kNone, false, kNone, span});
    };
    slot(2, 25, 0);  // before the range: the range wins
    slot(1, 100, 2);
    slot(3, 75, 0);  // after the range: stays
    AddMark(db_->STUD_ATFR(), b, {Day(2014, 9, 1), 10, 100, kNone, false, kNone, 2});
    // Starts at the last time frame, so nothing is left for its span of 5 to cover and one mark
    // remains.
    AddMark(db_->STUD_ATFR(), b, {Day(2014, 9, 2), 12, 100, kNone, false, kNone, 5});
    OptimiserStepRunner::Begin(*optimiser_, db_);
    // Expand does not include this step, so it is called here, after a Begin of its own and before
    // the marks are placed on the grid.
    OptimiserStepRunner::ExpandAttendanceRanges(*optimiser_);
    EXPECT_TRUE(db_->GetOpenTables().empty());
    Expand();
    Total();

    EXPECT_EQ(Grid(), (std::vector<std::string>{
                          "0 0 0 100 0", "0 0 1 100 0", "0 0 2 100 0", "0 0 3 100 0", "0 1 2 100 0",
                          "0 1 3 100 0", "0 1 5 100 0", "0 1 6 100 0", "0 2 6 100 0", "0 4 0 100 0",
                          "0 4 1 30 0", "0 4 2 100 0", "0 4 3 100 0", "0 4 4 100 0", "1 0 1 100 0",
                          "1 0 2 100 0", "1 0 3 75 0"}));
    // By day: 400 + 400 + 100 + 430 = 1330 hundredths. The unexcused figure counts marks instead,
    // 4 + 4 + 1 + 5 = 14, so the slot marked 30 counts there as one.
    EXPECT_EQ(Read<KVDBStudent>(db_->STUD(), a)->GetDateTimeAbsences(), 1330u);
    EXPECT_EQ(Read<KVDBStudent>(db_->STUD(), a)->GetDateTimeUnexcAbsences(), 14u);
    // Slots 1 and 2 hold the range's 100 and slot 3 the later 75.
    EXPECT_EQ(Read<KVDBStudent>(db_->STUD(), b)->GetDateTimeAbsences(), 275u);
    std::vector<std::string> frames;
    db_->STUD_ATFR()->OpenRead(nullptr);
    for (std::uint32_t n = 0; n < db_->STUD_ATFR()->GetRecordCount(); ++n) {
        auto m = XDBRecordAs<KVDBStudentAtt>(db_->STUD_ATFR()->ReadRecord(static_cast<int>(n)));
        if (m->IsVisible())
            frames.push_back(
                std::to_string(m->GetDate().DayNumber() - Day(2014, 9, 1).DayNumber()) + " " +
                std::to_string(m->GetTimeFrameIdx()) + " " + std::to_string(m->GetDuration()));
    }
    db_->STUD_ATFR()->Close();
    std::sort(frames.begin(), frames.end());
    // The third number is the duration left on a mark. It is 0 throughout, so a range has become
    // single marks and would not be spread again.
    EXPECT_EQ(frames, (std::vector<std::string>{"0 10 0", "0 11 0", "0 12 0", "1 12 0"}));
    EXPECT_EQ(Read<KVDBStudent>(db_->STUD(), b)->GetTimeFrameAbsences(), 400u);
    EXPECT_TRUE(Lines().empty());
}

// One student per case, with the same marks put into the slot table and the time frame table, so
// both totals are checked against one list. The last case is the one where they differ.
TEST_F(AttendanceTest, TotalsCountEachMarkOnceByItsOwnValuesOrItsCode) {
    const std::uint32_t code = AddCode("A", 100, 0, true);
    struct Case {
        // The totals mix units: absences are in hundredths, unexcused absences in marks, so half
        // an unexcused absence is 50 and 1. A mark with both an absence and a tardy adds to the
        // absences only.
        const char* name;
        std::vector<Mark> marks;
        std::vector<std::uint32_t> totals;  // absences, unexcused, tardies, unexcused
    };
    const XDate d = Day(2014, 9, 1);
    const Case cases[] = {
        {"half an unexcused absence", {{d, 0, 50}}, {50, 1, 0, 0}},
        {"absent and tardy is an absence", {{d, 0, 100, 1}}, {100, 1, 0, 0}},
        {"tardy only", {{d, 0, -1, 1}}, {0, 0, 1, 1}},
        {"excused tardies", {{d, 0, 0, 2, true}, {d, 1, 0, 1, true}}, {0, 0, 3, 0}},
        {"no values and no code", {{d, 0}}, {0, 0, 0, 0}},
        {"values of the code", {{d, 0, -1, kNone, false, code}}, {100, 0, 0, 0}},
        {"slot past the day and a day past the range",
         {{d, 7, 100}, {Day(2014, 9, 6), 0, 100}, {d, 6, 100}},
         {100, 1, 0, 0}},
    };
    std::vector<std::uint32_t> students;
    for (const Case& c : cases) {
        const std::uint32_t s = AddStudent(("S" + std::to_string(students.size())).c_str(), c2_);
        students.push_back(s);
        for (const Mark& m : c.marks) {
            AddMark(db_->STUD_ADTM(), s, m);
            AddMark(db_->STUD_ATFR(), s, m);  // no range check for daily attendance
        }
    }
    // There is nothing to expand, so the run is started directly; Total relies on it.
    OptimiserStepRunner::Begin(*optimiser_, db_);
    Total();
    for (std::size_t i = 0; i < students.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::unique_ptr<KVDBStudent> s = Read<KVDBStudent>(db_->STUD(), students[i]);
        EXPECT_EQ(
            (std::vector<std::uint32_t>{s->GetDateTimeAbsences(), s->GetDateTimeUnexcAbsences(),
                                        s->GetDateTimeTardies(), s->GetDateTimeUnexcTardies()}),
            cases[i].totals);
        // This student has marks at slot 7 and on 6 September, both beyond the calendar. The slot
        // total drops them and keeps 100, while the time frame total takes all three for 300.
        if (i + 1 == students.size()) {
            EXPECT_EQ((std::vector<std::uint32_t>{
                          s->GetTimeFrameAbsences(), s->GetTimeFrameUnexcAbsences(),
                          s->GetTimeFrameTardies(), s->GetTimeFrameUnexcTardies()}),
                      (std::vector<std::uint32_t>{300, 3, 0, 0}));
        } else {
            EXPECT_EQ(s->GetTimeFrameAbsences(), cases[i].totals[0]);
            EXPECT_EQ(s->GetTimeFrameTardies(), cases[i].totals[2]);
        }
    }
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "4 Attendance for student S6 at date 2014/09/01 and slot 7 is out of "
                           "Calendar C2's range.",
                           "4 Attendance for student S6 at date 2014/09/06 and slot 0 is out of "
                           "Calendar C2's range."}));
    // The two marks out of range are hidden; the mark without values keeps no code.
    EXPECT_EQ(Grid().size(), 8u);
    // Record 5 is the mark without values: the cases before it add 1, 1, 1 and 2 marks, so they
    // use records 0 to 4.
    EXPECT_EQ(Read<KVDBStudentAtt>(db_->STUD_ADTM(), 5)->GetAttCodeIdx(), kNone);
}

TEST_F(AttendanceTest, GenericCodesAreFoundOrMadeOncePerRun) {
    // A code whose values are all zero and whose letter fits neither kind of absence, so it must
    // not be picked for one.
    AddCode("P", 0, 0, false);
    const std::uint32_t late = AddCode("LT", 0, 1, false);  // an unexcused tardy by its values
    const std::uint32_t s = AddStudent("1001", c2_);
    const XDate d = Day(2014, 9, 1);
    const std::uint32_t marks[] = {
        AddMark(db_->STUD_ADTM(), s, {d, 0, 100, kNone, true}),
        AddMark(db_->STUD_ADTM(), s, {d, 1, 100, kNone, false}),
        AddMark(db_->STUD_ADTM(), s, {d, 2, 50, kNone, false}),
        AddMark(db_->STUD_ADTM(), s, {d, 3, -1, 1, false}),
    };
    // An excused absence like the first slot mark. It must end with the same code 2, showing that
    // the code made for slot marks is reused for daily ones.
    const std::uint32_t daily = AddMark(db_->STUD_ATFR(), s, {d, 0, 100, kNone, true});
    OptimiserStepRunner::Begin(*optimiser_, db_);
    Total();

    // The two added codes plus the two made for absences. The tardy found LT by its values, and no
    // excused tardy occurs, so neither leads to a new code.
    ASSERT_EQ(db_->ATTC()->CountRecords(), 4u);
    std::unique_ptr<KVDBAttCode> excused = Read<KVDBAttCode>(db_->ATTC(), 2);
    std::unique_ptr<KVDBAttCode> unexcused = Read<KVDBAttCode>(db_->ATTC(), 3);
    EXPECT_STREQ(excused->GetAdminKey(), "KESTRAVANE GENERIC EXCUSED ABSENCE");
    EXPECT_STREQ(excused->GetCode(), "E");
    EXPECT_STREQ(excused->GetName(), "Excused Absent");
    EXPECT_EQ(excused->GetAbsent(), 100);
    EXPECT_TRUE(excused->GetExcused());
    EXPECT_STREQ(unexcused->GetAdminKey(), "KESTRAVANE GENERIC UNEXCUSED ABSENCE");
    EXPECT_STREQ(unexcused->GetCode(), "U");
    EXPECT_FALSE(unexcused->GetExcused());
    // The half absence shares code 3 with the whole one: a mark's kind depends on being absent and
    // unexcused, not on how much was missed.
    const std::uint32_t expected[] = {2, 3, 3, late};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Read<KVDBStudentAtt>(db_->STUD_ADTM(), marks[i])->GetAttCodeIdx(), expected[i]);
    EXPECT_EQ(Read<KVDBStudentAtt>(db_->STUD_ATFR(), daily)->GetAttCodeIdx(), 2u);
    std::unique_ptr<KVDBStudent> student = Read<KVDBStudent>(db_->STUD(), s);
    EXPECT_EQ(student->GetDateTimeAbsences(), 250u);
    EXPECT_EQ(student->GetDateTimeUnexcAbsences(), 2u);
    EXPECT_EQ(student->GetDateTimeUnexcTardies(), 1u);
    // Kind 0 is the excused absence and kind 3 the unexcused tardy, as the codes returned show.
    EXPECT_EQ(optimiser_->GenericAttCode(0), 2);
    EXPECT_EQ(optimiser_->GenericAttCode(3), static_cast<std::int32_t>(late));
}

TEST_F(AttendanceTest, CodesBeginningWithTheKindsLetterServeWhenNoneHasItsValues) {
    // Both codes have zero values, so neither can match by value. The first letter decides: X
    // serves the excused absence and U the unexcused one.
    const std::uint32_t x = AddCode("X-SICK", 0, 0, false);
    const std::uint32_t u = AddCode("UNX", 0, 0, false);
    const std::uint32_t s = AddStudent("1001", c2_);
    const XDate d = Day(2014, 9, 1);
    const std::uint32_t e = AddMark(db_->STUD_ADTM(), s, {d, 0, 100, kNone, true});
    const std::uint32_t n = AddMark(db_->STUD_ADTM(), s, {d, 1, 100, kNone, false});
    OptimiserStepRunner::Begin(*optimiser_, db_);
    Total();
    // Still the two codes added above: a code found by its letter keeps a generic one from being
    // made.
    EXPECT_EQ(db_->ATTC()->CountRecords(), 2u);
    EXPECT_EQ(Read<KVDBStudentAtt>(db_->STUD_ADTM(), e)->GetAttCodeIdx(), x);
    EXPECT_EQ(Read<KVDBStudentAtt>(db_->STUD_ADTM(), n)->GetAttCodeIdx(), u);
    // The marks' own values count, not the codes'.
    EXPECT_EQ(Read<KVDBStudent>(db_->STUD(), s)->GetDateTimeAbsences(), 200u);
}

// With no period or section marks, Expand must neither bring back a hidden slot mark nor touch a
// visible one. In the first test a hidden place became visible only because a period mark was
// written to it.
TEST_F(AttendanceTest, WithoutPeriodOrSectionMarksTheGridIsLeftAsItIs) {
    const std::uint32_t s = AddStudent("1001", c2_);
    const std::uint32_t hidden = AddMark(db_->STUD_ADTM(), s, {Day(2014, 9, 1), 0, 100});
    Update<KVDBStudentAtt>(db_->STUD_ADTM(), hidden,
                           [](KVDBStudentAtt& m) { m.SetVisible(false); });
    AddMark(db_->STUD_ADTM(), s, {Day(2014, 9, 2), 0, 100});
    Expand();
    EXPECT_EQ(Grid(), std::vector<std::string>{"0 1 0 100 -1"});
    EXPECT_TRUE(Lines().empty());
}

}  // namespace
