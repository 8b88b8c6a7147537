// Section meetings combined from their imported pieces, class rows, the calendar checks of
// sections and their people, the schedules on the term-day and date grids, the section bins
// and the section dates filled from terms.
#include "optimiser_step_runner.h"
#include "optimiser_test_support.h"

namespace {

using optimtest::Day;
using optimtest::SchoolTest;

// All bits set means "no record". Zero cannot serve for that, because 0 is a real record number:
// the first section added to a fresh school is section 0.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Adds short helpers for the records a schedule needs, and readers that turn stored results into
// strings or plain vectors, so a failed comparison prints legibly. The helpers that add a record
// return its number, which is how tests tie records together; AddMeeting returns nothing.
class ScheduleTest : public SchoolTest {
protected:
    void SetUp() override {
        SchoolTest::SetUp();
        db_ = school_.get();
    }

    std::uint32_t AddCalendarRecord(const char* key) {
        return Add<KVDBCalendar>(db_->CALE(), [&](KVDBCalendar& c) { c.SetAdminKey(key); });
    }
    // The calendar is changed in a second step, because its lists hold the numbers of terms, days
    // and periods that must be stored first and that themselves name the calendar as owner.
    template <class F>
    void SetCalendar(std::uint32_t n, F set) {
        Update<KVDBCalendar>(db_->CALE(), n, set);
    }
    std::uint32_t AddTerm(std::uint32_t calendar, const char* key, XDate start, XDate end,
                          std::uint32_t parent = kNone) {
        const std::uint32_t n = Add<KVDBTerm>(db_->TERM(), [&](KVDBTerm& t) {
            t.SetOwnerIdx(calendar);
            t.SetAdminKey(key);
            t.SetStartDate(start);
            t.SetEndDate(end);
            t.SetParentTermIdx(parent);
        });
        // The link between terms is kept on both sides: the child names its parent, and the parent
        // lists the child. The parent can only be updated now, as the child's number is not known
        // until it is stored.
        if (parent != kNone)
            Update<KVDBTerm>(db_->TERM(), parent,
                             [&](KVDBTerm& p) { p.GetChildTerms().Append(n); });
        return n;
    }
    std::uint32_t AddDay(std::uint32_t calendar, const char* key, std::uint32_t ordinal) {
        return Add<KVDBRotDay>(db_->ROTD(), [&](KVDBRotDay& d) {
            d.SetOwnerIdx(calendar);
            d.SetAdminKey(key);
            d.SetOrdinal(ordinal);
        });
    }
    std::uint32_t AddPeriod(std::uint32_t calendar, const char* key, std::uint32_t ordinal) {
        return Add<KVDBPeriod>(db_->PERD(), [&](KVDBPeriod& p) {
            p.SetOwnerIdx(calendar);
            p.SetAdminKey(key);
            p.SetCode(key);
            p.SetOrdinal(ordinal);
        });
    }
    // Without a second argument the section belongs to calendar 0, the default calendar, which
    // exists before a test adds its own.
    std::uint32_t AddSection(const char* key, std::uint32_t calendar = 0) {
        return Add<KVDBSection>(db_->SECT(), [&](KVDBSection& s) {
            s.SetAdminKey(key);
            s.SetCalendarIdx(calendar);
        });
    }
    // Any index may be kNone, which makes the meeting a mere piece, such as a term without a day
    // or period. The same helper serves every meeting table, so the caller picks the one to fill.
    void AddMeeting(KVDBMeetingTable* table, std::uint32_t section, std::uint32_t term,
                    std::uint32_t day, std::uint32_t period, std::uint32_t room = kNone) {
        Add<KVDBMeeting>(table, [&](KVDBMeeting& m) {
            m.SetOwnerIdx(section);
            m.SetTermIdx(term);
            m.SetRotDayIdx(day);
            m.SetPeriodIdx(period);
            m.SetRoomIdx(room);
        });
    }
    // The meaning of owner and record depends on the table: in STUD_SECT and STAF_SECT the person
    // owns the link and the section is its record, while in SECT_BINS and SECT_BINI the section
    // owns a link to a bin.
    std::uint32_t Link(XDBOwnedRecordTable* links, std::uint32_t owner, std::uint32_t record) {
        return Add<XDBOwnedRecord>(links, [&](XDBOwnedRecord& l) {
            l.SetOwnerIdx(owner);
            l.SetRecordIdx(record);
        });
    }
    std::uint32_t AddPerson(KVDBMainPersonTable* table, const char* key, std::uint32_t calendar,
                            bool definedExplicit = true) {
        // The table pointer chooses the record class. Only STAF gives a staff record; any other
        // table passed in ends up adding a student to STUD.
        if (table == db_->STAF())
            return Add<KVDBStaff>(db_->STAF(), [&](KVDBStaff& s) {
                s.SetAdminKey(key);
                s.SetCalendarIdx(calendar);
                s.SetDefinedExplicit(definedExplicit);
            });
        return Add<KVDBStudent>(db_->STUD(), [&](KVDBStudent& s) {
            s.SetAdminKey(key);
            s.SetCalendarIdx(calendar);
            s.SetDefinedExplicit(definedExplicit);
        });
    }

    // The table is closed again before the record is returned, so a test may hold the record and
    // go on to open tables for writing. The record is the caller's and does not follow later
    // changes to the stored one.
    template <class R>
    std::unique_ptr<R> Read(XDBTable* table, std::uint32_t n) {
        table->OpenRead(nullptr);
        std::unique_ptr<R> record = XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n)));
        table->Close();
        return record;
    }

    static std::string Num(std::uint32_t n) { return n == kNone ? "-" : std::to_string(n); }

    // The visible section meetings as "section term day period room".
    std::vector<std::string> Meetings() {
        std::vector<std::string> rows;
        db_->SECT_MEET()->OpenRead(nullptr);
        for (std::uint32_t n = 0; n < db_->SECT_MEET()->GetRecordCount(); ++n) {
            auto m = XDBRecordAs<KVDBMeeting>(db_->SECT_MEET()->ReadRecord(static_cast<int>(n)));
            // Hidden rows are skipped, so the result shows what a reader of the school would see
            // and not how many records the table holds.
            if (m->IsVisible())
                rows.push_back(Num(m->GetOwnerIdx()) + " " + Num(m->GetTermIdx()) + " " +
                               Num(m->GetRotDayIdx()) + " " + Num(m->GetPeriodIdx()) + " " +
                               Num(m->GetRoomIdx()));
        }
        db_->SECT_MEET()->Close();
        return rows;
    }

    static std::vector<std::uint32_t> List(const XDBUInt32Array& list) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i));
        return out;
    }
    // "room: values; ..." of a room list.
    static std::string Rooms(const XDBMultiUInt32Array& rooms) {
        std::string out;
        for (std::uint32_t i = 0; i < rooms.GetElementCount(); ++i) {
            const XDBMultiUInt32ArrayElement* e = rooms.GetElementAt(i);
            // Each room is written as its key, a colon, its cells and a semicolon: room 7 with
            // cells 9 and 21 gives "7: 9 21;". An empty list gives an empty string.
            out += Num(e->GetKey()) + ":";
            for (std::uint32_t k = 0; k < e->GetCount(); ++k) out += " " + Num(e->GetAt(k));
            out += ";";
        }
        return out;
    }

    // Returns the whole list for one level, in order of logging. Tests compare it in full, so one
    // unexpected extra line at that level fails them too.
    std::vector<std::string> Lines(int level) {
        std::vector<std::string> out;
        for (const auto& line : log_.lines)
            if (line.level == level) out.push_back(line.message.toStdString());
        return out;
    }

    // Runs the three steps in the order they depend on: imported meetings become section meetings
    // first, and class rows and schedules are built after that. The last check makes sure that no
    // step leaves a table open, which would disturb the reads that follow.
    void RunSchedules() {
        OptimiserStepRunner::Begin(*optimiser_, db_);
        OptimiserStepRunner::ExpandImportedMeetings(*optimiser_);
        OptimiserStepRunner::BuildClassTable(*optimiser_);
        OptimiserStepRunner::BuildSectionSchedules(*optimiser_);
        EXPECT_TRUE(db_->GetOpenTables().empty());
    }

    // Borrowed from school_, which owns the database. A test that replaces school_ must set this
    // pointer again, or the helpers would use a destroyed object.
    KVLDBSchoolDatabase* db_ = nullptr;
};

// Imported pieces: term T=5, days A=1 and B=2, periods P1=11, P2=12, P3=13, rooms R1=21, R2=22.
TEST_F(ScheduleTest, ImportedPiecesCombineIntoFullMeetings) {
    struct Piece {
        std::uint32_t term, day, period, room;
    };
    // The expected rows start with "S" in place of the section number, which is known only once
    // the section has been stored.
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<std::string> meetings;
    };
    // The cases show how pieces multiply and what each may borrow. One term, two days and two
    // periods give 1 x 2 x 2 = 4 meetings. A lone day 1 beside the full meeting 7/2/12 takes over
    // its term and period, giving 7/1/12, and the full meeting's own day 2 no longer appears. A
    // room on a blank meeting fills only gaps: period 11 gets room 22, while period 12 keeps its
    // own 21.
    const Case cases[] = {
        {"term, two days, two periods",
         {{5, kNone, kNone, kNone},
          {kNone, 1, kNone, kNone},
          {kNone, 2, kNone, kNone},
          {kNone, kNone, 11, kNone},
          {kNone, kNone, 12, kNone}},
         {"S 5 1 11 -", "S 5 1 12 -", "S 5 2 11 -", "S 5 2 12 -"}},
        {"term's room wins over the full meeting's",
         {{5, kNone, kNone, 21}, {kNone, 1, 13, 22}},
         {"S 5 1 13 21"}},
        {"nothing imported", {}, {"S - - - -"}},
        {"day with full meetings takes their term and period",
         {{kNone, 1, kNone, kNone}, {7, 2, 12, 22}},
         {"S 7 1 12 22"}},
        {"period with full meetings", {{kNone, kNone, 11, 21}, {7, 2, 12, kNone}}, {"S 7 2 11 21"}},
        {"term with periods and no day",
         {{5, kNone, kNone, kNone}, {kNone, kNone, 11, 21}},
         {"S 5 - 11 21"}},
        {"blank meeting lends its room",
         {{kNone, kNone, kNone, 22}, {kNone, kNone, 11, kNone}, {kNone, kNone, 12, 21}},
         {"S - - 11 22", "S - - 12 21"}},
        {"blank meeting alone", {{kNone, kNone, kNone, 22}}, {"S - - - 22"}},
    };
    // One section per case, and a hidden section that gets nothing.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const std::uint32_t s = AddSection(c.name);
        for (const Piece& p : c.pieces)
            AddMeeting(db_->IMP_MEET(), s, p.term, p.day, p.period, p.room);
        // Each row is copied and its leading "S" replaced by the section number. Expected rows are
        // gathered section by section and compared in order, so the step must also write its
        // meetings in that order.
        for (std::string m : c.meetings) expected.push_back(m.replace(0, 1, std::to_string(s)));
    }
    const std::uint32_t hidden = AddSection("hidden");
    // The hidden section has a complete meeting, which would surely show up as one more row if the
    // step did not pass over hidden sections.
    Update<KVDBSection>(db_->SECT(), hidden, [](KVDBSection& x) { x.SetVisible(false); });
    AddMeeting(db_->IMP_MEET(), hidden, 5, 1, 11);
    OptimiserStepRunner::Begin(*optimiser_, db_);
    OptimiserStepRunner::ExpandImportedMeetings(*optimiser_);
    EXPECT_EQ(Meetings(), expected);
    EXPECT_TRUE(db_->GetOpenTables().empty());
}

// Runs the expansion twice on the same school, with an edit in between. If the second run merely
// added to the first, both "0 5 1 11 -" and "0 5 1 12 -" would be visible.
TEST_F(ScheduleTest, AMeetingNoLongerImportedDisappearsOnTheNextRun) {
    const std::uint32_t s = AddSection("S1");
    AddMeeting(db_->IMP_MEET(), s, 5, 1, 11);
    OptimiserStepRunner::Begin(*optimiser_, db_);
    OptimiserStepRunner::ExpandImportedMeetings(*optimiser_);
    // Record 0 is the only imported meeting. Moving it from period 11 to 12 leaves nothing in the
    // import that supports the first run's result.
    Update<KVDBMeeting>(db_->IMP_MEET(), 0, [](KVDBMeeting& m) { m.SetPeriodIdx(12); });
    OptimiserStepRunner::ExpandImportedMeetings(*optimiser_);
    EXPECT_EQ(Meetings(), std::vector<std::string>{"0 5 1 12 -"});
}

// The name on a class row is the section's own, then its course's name, then the section's key,
// and last "[No Name]". The four cases each stop one step further down that chain.
TEST_F(ScheduleTest, ClassRowsPerMeetingAndTeacherWithNamesThatFallBack) {
    const std::uint32_t p3 = AddPeriod(0, "P3", 0);
    const std::uint32_t room = Add<KVDBRoom>(db_->ROOM(), [](KVDBRoom& r) {
        r.SetAdminKey("R1");
        r.SetName("Lab");
        r.SetDesc("Science lab");
    });
    const std::uint32_t course = Add<KVDBCourse>(db_->CORS(), [](KVDBCourse& c) {
        c.SetAdminKey("BIO");
        c.SetName("Biology");
    });
    // This course has a key but no name, so it proves that the course key "X" is not used as a
    // name: section S3 shows its own key instead.
    const std::uint32_t bare =
        Add<KVDBCourse>(db_->CORS(), [](KVDBCourse& c) { c.SetAdminKey("X"); });
    struct Case {
        const char* key;
        const char* name;
        std::uint32_t course;
        std::vector<std::string> rows;  // "section name|staff last, first|period|room"
    };
    const Case cases[] = {
        {"S1",
         "Bio 1",
         course,
         {"Bio 1|Ada Ames|P3|Lab Science lab", "Bio 1|Bo Bell|P3|Lab Science lab"}},
        {"S2", "", course, {"Biology||P3|Lab Science lab"}},
        {"S3", "", bare, {"S3||P3|Lab Science lab"}},
        {"", "", kNone, {"[No Name]||P3|Lab Science lab"}},
    };
    const std::uint32_t ames = Add<KVDBStaff>(db_->STAF(), [](KVDBStaff& s) {
        s.SetAdminKey("T1");
        s.SetFirstName("Ada");
        s.SetLastName("Ames");
    });
    const std::uint32_t bell = Add<KVDBStaff>(db_->STAF(), [](KVDBStaff& s) {
        s.SetAdminKey("T2");
        s.SetFirstName("Bo");
        s.SetLastName("Bell");
    });
    std::vector<std::uint32_t> sections;
    for (const Case& c : cases) {
        const std::uint32_t s = Add<KVDBSection>(db_->SECT(), [&](KVDBSection& x) {
            x.SetAdminKey(c.key);
            x.SetName(c.name);
            x.SetCourseIdx(c.course);
            x.SetSecType(4);
        });
        sections.push_back(s);
        AddMeeting(db_->IMP_MEET(), s, kNone, kNone, p3, room);
    }
    // Section S1 has two teachers and one meeting, which makes two class rows. The teachers are
    // linked in the reverse of the expected order, which does not matter because the rows are
    // sorted before they are compared.
    Link(db_->STAF_SECT(), bell, sections[0]);
    Link(db_->STAF_SECT(), ames, sections[0]);
    // The link from Bell to S2 is hidden, so S2 must still get its row, but with the staff fields
    // blank.
    const std::uint32_t hiddenLink = Link(db_->STAF_SECT(), bell, sections[1]);
    Update<XDBOwnedRecord>(db_->STAF_SECT(), hiddenLink,
                           [](XDBOwnedRecord& l) { l.SetVisible(false); });
    RunSchedules();

    // Rows are filed by the owner's record number used directly as an index. That works because
    // these sections are the first in a fresh school and so are numbered 0 to 3; a section added
    // earlier would shift the numbers past the vector's size.
    std::vector<std::vector<std::string>> rows(sections.size());
    db_->CLAS()->OpenRead(nullptr);
    for (std::uint32_t n = 0; n < db_->CLAS()->GetRecordCount(); ++n) {
        auto row = XDBRecordAs<KVDBClass>(db_->CLAS()->ReadRecord(static_cast<int>(n)));
        ASSERT_TRUE(row->IsVisible());
        EXPECT_EQ(row->GetSecType(), 4u);
        EXPECT_EQ(row->GetPeriodIdx(), p3);
        EXPECT_EQ(row->GetRoomIdx(), room);
        // The space goes in only when there is a teacher, so a row without one gives an empty
        // string between the bars.
        const std::string staff = std::string(row->GetStaffFirstName()) +
                                  (row->GetStaffIdx() == kNone ? "" : " ") +
                                  row->GetStaffLastName();
        rows[row->GetOwnerIdx()].push_back(std::string(row->GetSectionName()) + "|" + staff + "|" +
                                           row->GetPeriodCode() + "|" + row->GetRoomName() + " " +
                                           row->GetRoomDesc());
    }
    db_->CLAS()->Close();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::sort(rows[i].begin(), rows[i].end());
        EXPECT_EQ(rows[i], cases[i].rows) << cases[i].key;
    }
}

// Calendar C2 with term T2 and period P2; calendar C3 with period P9.
class ConflictTest : public ScheduleTest {
protected:
    // The calendars are built in a method of their own because a test that swaps in a new school
    // has to build them again there.
    void SetUp() override {
        ScheduleTest::SetUp();
        BuildCalendars();
    }
    void BuildCalendars() {
        c2_ = AddCalendarRecord("C2");
        c3_ = AddCalendarRecord("C3");
        t2_ = AddTerm(c2_, "T2", Day(2014, 9, 1), Day(2015, 6, 30));
        p2_ = AddPeriod(c2_, "P2", 0);
        p9_ = AddPeriod(c3_, "P9", 0);
        // The calendar holds its own copy of the term's first and last day, as day numbers, beside
        // the term record. The two must agree, so a change to T2's dates belongs in both places.
        // T2 is the root term and the only leaf.
        SetCalendar(c2_, [&](KVDBCalendar& c) {
            c.GetTerms().Append(t2_, Day(2014, 9, 1).DayNumber(), Day(2015, 6, 30).DayNumber(),
                                kNone);
            c.GetLeafTerms().Append(t2_);
            c.SetRootTermIdx(t2_);
            c.GetPeriods().Append(p2_);
        });
        SetCalendar(c3_, [&](KVDBCalendar& c) { c.GetPeriods().Append(p9_); });
    }
    std::uint32_t c2_ = 0, c3_ = 0, t2_ = 0, p2_ = 0, p9_ = 0;
};

// The section starts on calendar 0, but its meeting uses a term and a period of C2. The section
// follows the meeting, and the student, also on calendar 0, follows the section.
TEST_F(ConflictTest, ASectionOnTheDefaultCalendarMovesToTheCalendarOfItsMeetings) {
    const std::uint32_t s = AddSection("S1", 0);
    const std::uint32_t student = AddPerson(db_->STUD(), "1001", 0);
    Link(db_->STUD_SECT(), student, s);
    AddMeeting(db_->IMP_MEET(), s, t2_, kNone, p2_);
    RunSchedules();
    EXPECT_EQ(Lines(7),
              std::vector<std::string>{"Section S1 changed DEFAULT CALENDAR to Calendar C2"});
    EXPECT_TRUE(Lines(3).empty());
    EXPECT_EQ(Read<KVDBSection>(db_->SECT(), s)->GetCalendarIdx(), c2_);
    EXPECT_EQ(Read<KVDBStudent>(db_->STUD(), student)->GetCalendarIdx(), c2_);
    // C2 has one leaf term, one period and no rotation days, so the meeting takes cell 0, the
    // first of the grid.
    EXPECT_EQ(List(Read<KVDBSchedule>(db_->SECT_SCHE(), s)->GetTermDayMeetings()),
              std::vector<std::uint32_t>{0});
}

// The first meeting fits C2, and the second brings in period P9 of C3. One clash is enough to
// leave the whole section without cells, including those of the meeting that fitted.
TEST_F(ConflictTest, AMeetingOfAnotherCalendarLeavesTheSectionWithAnEmptySchedule) {
    const std::uint32_t s = AddSection("S1", c2_);
    AddMeeting(db_->IMP_MEET(), s, t2_, kNone, p2_);
    AddMeeting(db_->IMP_MEET(), s, t2_, kNone, p9_);
    RunSchedules();
    EXPECT_EQ(Lines(3),
              (std::vector<std::string>{
                  "In Section S1, Period P9's Non-Default Calendar C3 does not match a previous "
                  "meeting's Non-Default Calendar C2",
                  "Section S1 with Calendar C2 had a conflict with Calendar C2"}));
    // A schedule record must still be stored for the section. The test tells an empty schedule
    // apart from a missing one.
    std::unique_ptr<KVDBSchedule> schedule = Read<KVDBSchedule>(db_->SECT_SCHE(), s);
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->GetTermDayMeetings().GetCount(), 0u);
    EXPECT_EQ(Read<KVDBSection>(db_->SECT(), s)->GetCalendarIdx(), c2_);
}

TEST_F(ConflictTest, PeopleOnAnotherCalendarAreRemovedOrKeptAndDefaultOnesJoin) {
    struct Case {
        bool ignore;
        bool definedExplicit;
        bool linkVisible;
        int level;
        std::string line;
    };
    // With ignore off, the link is hidden in both cases, and definedExplicit only decides whether
    // the line is logged at level 4 or at level 7 with a note added. With ignore on, the link
    // stays visible and the line says "kept".
    const Case cases[] = {
        {false, true, false, 4,
         "Student 1003 was removed from Section S1 because of a calendar conflict Student "
         "Calendar C3 vs. Section Calendar C2"},
        {false, false, false, 7,
         "Student 1003 was removed from Section S1 because of a calendar conflict Student "
         "Calendar C3 vs. Section Calendar C2 (Record not explicitly defined)"},
        {true, true, true, 4,
         "Student 1003 was kept in Section S1 even though there is a calendar conflict Student "
         "Calendar C3 vs. Section Calendar C2 because of #pragma ignorestaffmultical"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets a school with a different name, so links and calendars changed by one
        // case cannot affect the next. The pointer db_ and the calendar numbers must then be taken
        // anew, since they belonged to the old school.
        school_.reset();
        school_ = NewSchool(c.ignore ? "I" : c.definedExplicit ? "E" : "N");  // one school each
        db_ = school_.get();
        BuildCalendars();
        // The log and the optimiser live through all the cases, unlike the school. Old lines are
        // therefore dropped, and the ignore setting is given explicitly each time.
        log_.lines.clear();
        optimiser_->SetIgnoreStaffMultiCal(c.ignore);
        const std::uint32_t s = AddSection("S1", c2_);
        AddMeeting(db_->IMP_MEET(), s, t2_, kNone, p2_);
        // Student 1002 is on the default calendar and so joins C2 without a conflict; student 1003
        // is on C3 and clashes.
        const std::uint32_t joins = AddPerson(db_->STUD(), "1002", 0);
        const std::uint32_t other = AddPerson(db_->STUD(), "1003", c3_, c.definedExplicit);
        Link(db_->STUD_SECT(), joins, s);
        const std::uint32_t link = Link(db_->STUD_SECT(), other, s);
        RunSchedules();
        EXPECT_EQ(Lines(c.level), std::vector<std::string>{c.line});
        EXPECT_EQ(Read<XDBOwnedRecord>(db_->STUD_SECT(), link)->IsVisible(), c.linkVisible);
        EXPECT_EQ(Read<KVDBStudent>(db_->STUD(), joins)->GetCalendarIdx(), c2_);
        // The student in conflict stays on C3 whether the link is kept or hidden; only the link is
        // affected, not the person.
        EXPECT_EQ(Read<KVDBStudent>(db_->STUD(), other)->GetCalendarIdx(), c3_);
    }
}

TEST_F(ConflictTest, ADefaultSectionFollowsItsTeachersCalendar) {
    const std::uint32_t s = AddSection("S1", 0);
    AddMeeting(db_->IMP_MEET(), s, kNone, kNone, p2_);  // a period on C2 only
    // Calendar 0 now lists the period as well, so both calendars can place it, and the teacher on
    // C2 is there to draw the section to that calendar.
    SetCalendar(0, [&](KVDBCalendar& c) { c.GetPeriods().Append(p2_); });
    const std::uint32_t teacher = AddPerson(db_->STAF(), "T1", c2_);
    Link(db_->STAF_SECT(), teacher, s);
    RunSchedules();
    EXPECT_EQ(Read<KVDBSection>(db_->SECT(), s)->GetCalendarIdx(), c2_);
    EXPECT_TRUE(Lines(3).empty());
    // Link 0 is the teacher's. It has to survive, because the section ends up on the teacher's own
    // calendar and no conflict is left.
    EXPECT_TRUE(Read<XDBOwnedRecord>(db_->STAF_SECT(), 0)->IsVisible());
}

// Calendar CY: root term Year (1 Sep 2014 to 30 Jun 2015) over the leaves Q1 to Q4, rotation
// days D0 and D1, six periods; the date grid holds four days from 1 Sep (D0, D1, D0 without
// attendance, D1), seven slots a day, period P3 at slots 3 and 6.
class GridTest : public ScheduleTest {
protected:
    // Records are stored before the calendar that lists them, because each list needs their
    // numbers. The order of the lists matters: a leaf term's place, a rotation day's place and a
    // period's place together give a cell of the term-day grid.
    void SetUp() override {
        ScheduleTest::SetUp();
        cy_ = AddCalendarRecord("CY");
        year_ = AddTerm(cy_, "Year", Day(2014, 9, 1), Day(2015, 6, 30));
        const XDate starts[] = {Day(2014, 9, 1), Day(2014, 11, 1), Day(2015, 2, 1),
                                Day(2015, 4, 1)};
        const XDate ends[] = {Day(2014, 10, 31), Day(2015, 1, 31), Day(2015, 3, 31),
                              Day(2015, 6, 30)};
        for (int q = 0; q < 4; ++q) {
            const std::string key = "Q" + std::to_string(q + 1);
            quarters_[q] = AddTerm(cy_, key.c_str(), starts[q], ends[q], year_);
            // Each bin has the key and the dates of its quarter, so a date falls in the bin and
            // the term of the same number.
            bins_[q] = Add<KVDBBin>(db_->BINS(), [&](KVDBBin& b) {
                b.SetOwnerIdx(cy_);
                b.SetAdminKey(key.c_str());
                b.SetStartDate(starts[q]);
                b.SetEndDate(ends[q]);
            });
        }
        d0_ = AddDay(cy_, "D0", 0);
        d1_ = AddDay(cy_, "D1", 1);
        for (std::uint32_t p = 0; p < 6; ++p)
            periods_[p] = AddPeriod(cy_, ("P" + std::to_string(p)).c_str(), p);
        const std::uint32_t tumble = Add<KVDBTumble>(db_->TUMB(), [&](KVDBTumble& t) {
            t.SetAdminKey("A");
            // The list gives the period for each time slot of a day. Period 3 stands at positions
            // 3 and 6, so a single meeting in P3 fills two cells on each date.
            for (std::uint32_t p : {0, 1, 2, 3, 4, 5, 3}) t.GetSlotPeriods().Append(periods_[p]);
        });
        const std::uint32_t rotation[] = {d0_, d1_, d0_, d1_};
        std::uint32_t dates[4];
        for (int i = 0; i < 4; ++i)
            dates[i] = Add<KVDBCalDate>(db_->CDAT(), [&](KVDBCalDate& d) {
                d.SetOwnerIdx(cy_);
                d.SetDate(Day(2014, 9, 1 + i));
                d.SetRotDayIdx(rotation[i]);
                d.SetTumbleIdx(tumble);
            });
        SetCalendar(cy_, [&](KVDBCalendar& c) {
            c.SetCalStartDate(Day(2014, 9, 1));
            // The date grid ends after four days although the year term runs to June, which keeps
            // the expected cell lists short.
            c.SetCalEndDate(Day(2014, 9, 4));
            c.SetRootTermIdx(year_);
            c.SetHasDateTimeSchedule(true);
            c.SetTimeSlotCount(7);
            // The year is listed among the terms but not among the leaves. A meeting for the whole
            // year must therefore be spread over the four quarters.
            c.GetTerms().Append(year_, Day(2014, 9, 1).DayNumber(), Day(2015, 6, 30).DayNumber(),
                                kNone);
            for (int q = 0; q < 4; ++q) {
                std::unique_ptr<KVDBTerm> t = Read<KVDBTerm>(db_->TERM(), quarters_[q]);
                c.GetTerms().Append(quarters_[q], t->GetStartDate().DayNumber(),
                                    t->GetEndDate().DayNumber(), kNone);
                c.GetLeafTerms().Append(quarters_[q]);
                c.GetBins().Append(bins_[q]);
            }
            c.GetRotDays().Append(d0_);
            c.GetRotDays().Append(d1_);
            for (std::uint32_t p : periods_) c.GetPeriods().Append(p);
            for (int i = 0; i < 4; ++i)
                c.GetCalDates().Append(dates[i], tumble, kNone, i == 2 ? 0 : 100);
        });
    }
    std::uint32_t cy_ = 0, year_ = 0, d0_ = 0, d1_ = 0;
    std::uint32_t quarters_[4] = {}, bins_[4] = {}, periods_[6] = {};
};

// A term-day cell is (leaf x 2 days + day) x 6 periods + period. D1 and P3 in Q1 give (0 x 2 + 1)
// x 6 + 3 = 9, and each further quarter adds 12, hence 21, 33 and 45. A date cell is date x 7
// slots + slot: D1 falls on dates 1 and 3, and slots 3 and 6 give 10, 13, 24 and 27.
TEST_F(GridTest, MeetingsFillTheTermDayAndDateGridsWithTheirRooms) {
    const std::uint32_t room = 7;
    const std::uint32_t open = AddSection("S1", cy_);
    AddMeeting(db_->IMP_MEET(), open, year_, d1_, periods_[3], room);
    const std::uint32_t dated = AddSection("S2", cy_);
    Update<KVDBSection>(db_->SECT(), dated, [](KVDBSection& s) {
        s.SetStartDate(Day(2014, 9, 1));
        s.SetEndDate(Day(2014, 9, 3));
    });
    AddMeeting(db_->IMP_MEET(), dated, year_, d1_, periods_[3]);
    const std::uint32_t early = AddSection("S3", cy_);
    // In the schedule, a meeting with no period counts as before school and one with period 0 as
    // after school, as the results below show.
    AddMeeting(db_->IMP_MEET(), early, quarters_[0], d1_, kNone, room);
    AddMeeting(db_->IMP_MEET(), early, quarters_[1], kNone, 0);
    RunSchedules();
    EXPECT_TRUE(Lines(3).empty());

    std::unique_ptr<KVDBSchedule> s = Read<KVDBSchedule>(db_->SECT_SCHE(), open);
    EXPECT_EQ(List(s->GetTermDayMeetings()), (std::vector<std::uint32_t>{9, 21, 33, 45}));
    EXPECT_EQ(Rooms(s->GetTermDayRooms()), "7: 9 21 33 45;");
    EXPECT_EQ(List(s->GetDateTimeMeetings()), (std::vector<std::uint32_t>{10, 13, 24, 27}));
    EXPECT_EQ(Rooms(s->GetDateTimeRooms()), "7: 10 13 24 27;");
    EXPECT_EQ(s->GetBeforeTermDayMeetings().GetCount(), 0u);

    // Dated 1 to 3 September: the fourth day is left out.
    s = Read<KVDBSchedule>(db_->SECT_SCHE(), dated);
    EXPECT_EQ(List(s->GetDateTimeMeetings()), (std::vector<std::uint32_t>{10, 13}));
    // This meeting has no room, so the room list has no element at all, not one keyed by kNone.
    EXPECT_EQ(s->GetDateTimeRooms().GetElementCount(), 0u);

    // Before school in Q1 on D1 (cell j*R + d), after school in Q2 on every day.
    s = Read<KVDBSchedule>(db_->SECT_SCHE(), early);
    EXPECT_EQ(List(s->GetBeforeTermDayMeetings()), std::vector<std::uint32_t>{1});
    EXPECT_EQ(Rooms(s->GetBeforeTermDayRooms()), "7: 1;");
    // Before-school cells on the date grid are one per date, without slots, so D1 gives the date
    // positions 1 and 3 themselves.
    EXPECT_EQ(List(s->GetBeforeDateTimeMeetings()), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(List(s->GetAfterTermDayMeetings()), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(s->GetAfterDateTimeMeetings().GetCount(), 0u);  // Q2 starts in November
    EXPECT_EQ(s->GetTermDayMeetings().GetCount(), 0u);
}

// The first section has no bins of its own in SECT_BINS and gets them from dates; the second has
// one there, which takes the place of those from dates. Links in SECT_BINI are added after either
// kind.
TEST_F(GridTest, BinsComeFromTheSectionOrFromTheDatesOfItsTermsThenFromItsGrades) {
    const std::uint32_t byDates = AddSection("S1", cy_);
    Update<KVDBSection>(db_->SECT(), byDates, [](KVDBSection& s) {
        s.SetStartDate(Day(2014, 9, 1));
        s.SetEndDate(Day(2015, 6, 30));
    });
    AddMeeting(db_->IMP_MEET(), byDates, year_, kNone, periods_[1]);
    Link(db_->SECT_BINI(), byDates, bins_[1]);
    Link(db_->SECT_BINI(), byDates, bins_[0]);
    const std::uint32_t given = AddSection("S2", cy_);
    AddMeeting(db_->IMP_MEET(), given, year_, kNone, periods_[1]);
    Link(db_->SECT_BINS(), given, bins_[2]);
    Link(db_->SECT_BINI(), given, bins_[1]);
    RunSchedules();
    // The dates run from 1 September to 30 June and give the bins of the first and the last day,
    // Q1 and Q4, not those in between. Of the SECT_BINI links, Q2 is then appended, while Q1 is
    // already present and is not repeated.
    EXPECT_EQ(List(Read<KVDBSection>(db_->SECT(), byDates)->GetBins()),
              (std::vector<std::uint32_t>{bins_[0], bins_[3], bins_[1]}));
    // The year-long meeting adds neither Q1 nor Q4 here, because the section brings its own bin
    // Q3; only Q2 from SECT_BINI follows.
    EXPECT_EQ(List(Read<KVDBSection>(db_->SECT(), given)->GetBins()),
              (std::vector<std::uint32_t>{bins_[2], bins_[1]}));
}

TEST_F(GridTest, TheNoteLevelIsTheHighestOfTheSectionsNotesAndEmptyNotesAreHidden) {
    const std::uint32_t s = AddSection("S1", cy_);
    auto note = [&](const char* title, std::uint32_t severity) {
        return Add<KVDBNote>(db_->SECT_NOTE(), [&](KVDBNote& n) {
            n.SetOwnerIdx(s);
            n.SetAdminKey(title);
            n.SetTitle(title);
            n.SetSeverity(severity);
        });
    };
    note("a", 3);
    note("b", 5);
    // The untitled note has the highest severity of the three, 9, so the expected level of 5
    // proves that a hidden note does not count.
    const std::uint32_t empty = note("", 9);
    RunSchedules();
    EXPECT_EQ(Read<KVDBSection>(db_->SECT(), s)->GetNoteSeverity(), 5u);
    EXPECT_FALSE(Read<KVDBNote>(db_->SECT_NOTE(), empty)->IsVisible());
}

// Only the date step runs here, without expanding meetings first, so the dates must come straight
// from the imported pieces.
TEST_F(GridTest, SectionDatesAreFilledFromTheTermsOfTheirImportedMeetings) {
    const std::uint32_t none = AddSection("S1", cy_);
    // Q3 is added before Q2 so that the order of the meetings cannot decide the result: the start
    // is the earliest one, 1 November, and the end the latest, 31 March. The third piece has no
    // term and adds nothing.
    AddMeeting(db_->IMP_MEET(), none, quarters_[2], kNone, periods_[1]);
    AddMeeting(db_->IMP_MEET(), none, quarters_[1], kNone, periods_[2]);
    AddMeeting(db_->IMP_MEET(), none, kNone, d0_, kNone);
    const std::uint32_t started = AddSection("S2", cy_);
    Update<KVDBSection>(db_->SECT(), started,
                        [](KVDBSection& x) { x.SetStartDate(Day(2014, 12, 1)); });
    AddMeeting(db_->IMP_MEET(), started, quarters_[0], kNone, periods_[1]);
    OptimiserStepRunner::Begin(*optimiser_, db_);
    OptimiserStepRunner::FillSectionDateRanges(*optimiser_);
    std::unique_ptr<KVDBSection> s = Read<KVDBSection>(db_->SECT(), none);
    EXPECT_EQ(s->GetStartDate(), Day(2014, 11, 1));
    EXPECT_EQ(s->GetEndDate(), Day(2015, 3, 31));
    s = Read<KVDBSection>(db_->SECT(), started);
    // Start and end are filled separately. The start that was given stays, and only the missing
    // end is taken from Q1, even though that day lies before the start.
    EXPECT_EQ(s->GetStartDate(), Day(2014, 12, 1));
    EXPECT_EQ(s->GetEndDate(), Day(2014, 10, 31));
    EXPECT_TRUE(db_->GetOpenTables().empty());
}

}  // namespace
