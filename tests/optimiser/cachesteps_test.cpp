// The caching steps: what each school table gives its cache table, the grade and attendance
// rules, calendar dates, and a rebuild of an unchanged school.
#include "optimiser_test_support.h"

namespace {

using optimtest::Day;
using optimtest::Rows;
using optimtest::SchoolTest;

class CacheTest : public SchoolTest {
protected:
    // Calendar C1 (record 1) from 25 May 2015 with seven days on its grid: days 0-3 on tumble 0,
    // day 4 without a tumble, day 5 on a tumble that does not exist; periods P1 (record 1, code
    // "1") and P2 (record 2, code "2"); tumble TU1 with the slots P1, none, P2.
    void AddCalendarData() {
        calendar_ = Add<KVDBCalendar>(school_->CALE(), [](KVDBCalendar& c) {
            c.SetAdminKey("C1");
            c.SetCalStartDate(Day(2015, 5, 25));
            c.SetCalEndDate(Day(2015, 5, 31));
            c.SetHasDateTimeSchedule(true);
            c.SetImportedTimeSlotCount(7);
            c.GetTimeFrames().Append(0);
            const std::uint32_t tumbles[] = {0, 0, 0, 0, 0xFFFFFFFFu, 5, 0};
            for (std::uint32_t tumble : tumbles)
                c.GetCalDates().Append(0xFFFFFFFFu, tumble, 0, 100);
        });
        Add<KVDBTimeFrame>(school_->TIMF(), [&](KVDBTimeFrame& f) {
            f.SetOwnerIdx(calendar_);
            f.SetAdminKey("AM");
            f.SetCode("AM");
            f.SetName("Morning");
            f.SetOrder(1);
        });
        Add<KVDBRotDay>(school_->ROTD(), [](KVDBRotDay& r) { r.SetAdminKey("D1"); });
        Add<KVDBRotDay>(school_->ROTD(), [](KVDBRotDay& r) { r.SetAdminKey(""); });
        Add<KVDBBell>(school_->BELL(), [](KVDBBell& b) { b.SetAdminKey("B1"); });
        for (const char* code : {"1", "2"})
            Add<KVDBPeriod>(school_->PERD(), [&](KVDBPeriod& p) {
                p.SetAdminKey((std::string("P") + code).c_str());
                p.SetCode(code);
            });
        Add<KVDBTumble>(school_->TUMB(), [](KVDBTumble& t) {
            t.SetAdminKey("TU1");
            t.SetName("Tumble 1");
            for (std::uint32_t period : {1u, 0xFFFFFFFFu, 2u}) t.GetSlotPeriods().Append(period);
        });
        struct Date {
            int day;
            float value;
            std::uint32_t rotDay;
            std::uint32_t bell;
        };
        // A full day, a half day on another bell, a day without school, a day without a rotation
        // day and one whose rotation day has no key.
        const Date dates[] = {{26, 1.0f, 0, 0},
                              {27, 0.5f, 0, 7},
                              {28, 0.0f, 0, 0},
                              {29, 1.0f, 0xFFFFFFFFu, 0},
                              {30, 1.0f, 1, 0}};
        for (const Date& d : dates)
            Add<KVDBCalDate>(school_->CDAT(), [&](KVDBCalDate& c) {
                c.SetOwnerIdx(calendar_);
                c.SetDate(Day(2015, 5, d.day));
                c.SetDailyAttValue(d.value);
                c.SetRotDayIdx(d.rotDay);
                c.SetBellIdx(d.bell);
                c.SetTumbleIdx(0);
                c.SetDesc("day");
            });
    }

    // Student S1 (visible, on C1) with one of each detail; S2 hidden; S3 inactive.
    void AddStudentData() {
        s1_ = Add<KVDBStudent>(school_->STUD(), [&](KVDBStudent& s) {
            s.SetAdminKey("S1");
            s.SetFirstName("Ann");
            s.SetLastName("Lee");
            s.SetGoesByName("Annie");
            s.SetCalendarIdx(calendar_);
            s.SetGradeLevel("9");
            s.SetEnterDate(Day(2014, 8, 25));
            s.SetParkingSpot("P7");
        });
        s2_ = Add<KVDBStudent>(school_->STUD(), [](KVDBStudent& s) {
            s.SetAdminKey("S2");
            s.SetVisible(false);
            s.SetParkingSpot("P8");
        });
        s3_ = Add<KVDBStudent>(school_->STUD(), [](KVDBStudent& s) {
            s.SetAdminKey("S3");
            s.SetActive(false);
        });
        for (std::uint32_t owner : {s1_, s2_})
            Add<KVDBLocker>(school_->STUD_LOCK(), [&](KVDBLocker& l) {
                l.SetOwnerIdx(owner);
                l.SetLockerNum(owner == s1_ ? "L12" : "L13");
            });
        Add<KVDBLocker>(school_->STUD_LOCK(), [&](KVDBLocker& l) {
            l.SetOwnerIdx(s1_);
            l.SetLockerNum("L99");
            l.SetVisible(false);
        });
        Add<XDBOwnedString>(school_->STUD_LICP(), [&](XDBOwnedString& p) {
            p.SetOwnerIdx(s1_);
            p.SetString(XDBOwnedString::kValue, "ABC123");
        });
        const std::uint32_t asthma = Add<XDBCustomFieldDef>(
            school_->MECT(),
            [](XDBCustomFieldDef& d) { d.SetString(XDBCustomFieldDef::kTitle, "Asthma"); });
        Add<XDBCustomField>(school_->STUD_MEDC(), [&](XDBCustomField& m) {
            m.SetOwnerIdx(s1_);
            m.SetFieldDefIdx(asthma);
            m.SetValueType(2);
            m.SetValue("inhaler");
        });
        Add<XDBCustomField>(school_->STUD_MEDC(), [&](XDBCustomField& m) {
            m.SetOwnerIdx(s1_);
            m.SetFieldDefIdx(9);
            m.SetValueType(1);
            m.SetValue("unknown kind");
        });
        Add<KVDBAddress>(school_->STUD_ADDR(), [&](KVDBAddress& a) {
            a.SetOwnerIdx(s1_);
            a.SetType("Home");
            a.SetAddr1("1 Main St");
            a.SetAddr2("Apt 2");
            a.SetCity("Springfield");
            a.SetState("IL");
            a.SetZip("62704");
        });
        Add<KVDBAddress>(school_->STUD_ADDR(), [&](KVDBAddress& a) {
            a.SetOwnerIdx(s1_);
            a.SetType("Mail");
            a.SetAddr1("PO Box 9");
        });
        Add<KVDBNote>(school_->STUD_NOTE(), [&](KVDBNote& n) {
            n.SetOwnerIdx(s1_);
            n.SetAdminKey("N1");
            n.SetTitle("Legal");
            n.SetContent("Court order");
        });
        const std::uint32_t mmr = Add<XDBLookupRec>(school_->MEHT(), [](XDBLookupRec& r) {
            r.SetString(XDBLookupRec::kName, "Immunization");
        });
        for (std::uint32_t type : {mmr, 0xFFFFFFFFu})
            Add<KVDBHistory>(school_->STUD_MEDH(), [&](KVDBHistory& h) {
                h.SetOwnerIdx(s1_);
                h.SetAdminKey(type == mmr ? "H1" : "H2");
                h.SetHistTypeIdx(type);
                h.SetDesc("MMR");
            });
        Add<KVDBContact>(school_->STUD_CONT(), [&](KVDBContact& c) {
            c.SetOwnerIdx(s1_);
            c.SetAdminKey("K1");
            c.SetFirstName("Mary");
            c.SetLastName("Lee");
            c.SetPickupKnown(true);
            c.SetPickupAuthorized(true);
            c.SetLivesWith(true);
            c.SetHasCustody(true);
            c.SetIsEmergency(false);
        });
        Add<KVDBContact>(school_->STUD_CONT(), [&](KVDBContact& c) {
            c.SetOwnerIdx(s1_);
            c.SetAdminKey("K2");
            c.SetFirstName("Tom");
            c.SetLastName("Lee");
            c.SetPickupKnown(false);
            c.SetPickupAuthorized(true);
            c.SetLivesWith(false);
            c.SetHasCustody(false);
            c.SetIsEmergency(true);
        });
        const std::uint32_t algebra =
            Add<KVDBCourse>(school_->CORS(), [](KVDBCourse& c) { c.SetName("Algebra"); });
        const std::uint32_t sections[] = {
            Add<KVDBSection>(school_->SECT(),
                             [&](KVDBSection& s) {
                                 s.SetAdminKey("SEC1");
                                 s.SetCourseIdx(algebra);
                             }),
            Add<KVDBSection>(school_->SECT(),
                             [](KVDBSection& s) {
                                 s.SetAdminKey("SEC2");
                                 s.SetName("Art");
                             }),
            Add<KVDBSection>(school_->SECT(), [](KVDBSection& s) { s.SetAdminKey("SEC3"); })};
        for (std::uint32_t section : sections)
            Add<KVDBPersonSection>(school_->STUD_SECT(), [&](KVDBPersonSection& l) {
                l.SetOwnerIdx(s1_);
                l.SetRecordIdx(section);
            });
        const std::uint32_t fight = Add<KVDBCndType>(school_->CDIN_TYPE(), [](KVDBCndType& t) {
            t.SetName("Fight");
            t.SetIsPositive(false);
        });
        const std::uint32_t help = Add<KVDBCndType>(school_->CDIN_TYPE(), [](KVDBCndType& t) {
            t.SetName("Help");
            t.SetIsPositive(true);
        });
        const std::uint32_t i1 =
            Add<KVDBCndIn>(school_->CDIN(), [](KVDBCndIn& i) { i.SetAdminKey("I1"); });
        const std::uint32_t i2 =
            Add<KVDBCndIn>(school_->CDIN(), [](KVDBCndIn& i) { i.SetAdminKey("I2"); });
        for (std::uint32_t type : {fight, help})
            Add<XDBOwnedRecord>(school_->CDIN_TYLK(), [&](XDBOwnedRecord& l) {
                l.SetOwnerIdx(i1);
                l.SetRecordIdx(type);
            });
        auto link = [&](XDBTable* table, std::uint32_t incident, std::uint32_t student) {
            Add<XDBOwnedRecord>(table, [&](XDBOwnedRecord& l) {
                l.SetOwnerIdx(incident);
                l.SetRecordIdx(student);
            });
        };
        link(school_->CDIN_PERP(), i1, s1_);
        link(school_->CDIN_WITN(), i1, s3_);
        link(school_->CDIN_VICT(), i2, s1_);
        Add<KVDBBin>(school_->BINS(), [](KVDBBin& b) {
            b.SetAdminKey("Q1");
            b.SetName("Quarter 1");
            b.SetStartDate(Day(2014, 8, 25));
            b.SetEndDate(Day(2014, 10, 31));
        });
    }

    std::uint32_t calendar_ = 0;
    std::uint32_t s1_ = 0;
    std::uint32_t s2_ = 0;
    std::uint32_t s3_ = 0;
};

TEST_F(CacheTest, StudentsAndTheirDetailsReachTheirCacheTables) {
    AddCalendarData();
    AddStudentData();
    Build();
    struct Case {
        const char* sql;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"SELECT admin_key, first_name, last_name, goes_by_name, calendar_key, grade_level, "
         "date_created, enter_date, updated FROM student_cache",
         // S3 has no name: the Student Issues notice lists him, and marks him seen.
         {"S1|Ann|Lee|Annie|C1|9|20150601|20140825|2", "S3||||||20150601||1"}},
        {"SELECT admin_key, locker_num, updated FROM locker_cache", {"S1|L12|2"}},
        {"SELECT admin_key, license_plate, updated FROM license_plate_cache", {"S1|ABC123|2"}},
        {"SELECT admin_key, parking_spot, updated FROM parking_spot_cache", {"S1|P7|2", "S3||2"}},
        {"SELECT admin_key, type, severity, note, updated FROM medical_condition_cache",
         {"S1|Asthma|2|inhaler|2", "S1||1|unknown kind|2"}},
        // The town is part of the address: after the street lines, on a line of its own.
        {"SELECT admin_key, address_type, address1, address2, updated FROM address_cache",
         {"S1|Home|1 Main St|Apt 2\nSpringfield, IL 62704|2", "S1|Mail|PO Box 9||2"}},
        {"SELECT admin_key, note_key, title, content, updated FROM note_cache",
         {"S1|N1|Legal|Court order|2"}},
        {"SELECT admin_key, hist_key, type, note, updated FROM medical_history_cache",
         {"S1|H1|Immunization|MMR|2", "S1|H2||MMR|2"}},
        {"SELECT admin_key, con_key, name, pickup, lives_with, custody, emergency, updated FROM "
         "student_contact_cache",
         {"S1|K1|Mary Lee|Can Pickup|Lives With|Has Custody||2",
          "S1|K2|Tom Lee||||Is Emergency|2"}},
        {"SELECT admin_key, sec_key, name, updated FROM student_schedule_cache",
         {"S1|SEC1|Algebra|2", "S1|SEC2|Art|2", "S1|SEC3|SEC3|2"}},
        {"SELECT admin_key, incident_key, name, role, positive, updated FROM "
         "conduct_incident_cache",
         {"S1|I1|Fight Help |perpetrator|1|2", "S3|I1|Fight Help |witness|1|2",
          "S1|I2|NO INCIDENT NAME|victim|0|2"}},
        {"SELECT bin_key, bin_name, bin_start_date, bin_end_date, processed_date, updated FROM "
         "grading_period_cache",
         {"Q1|Quarter 1|20140825|20141031||2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(QString(c.sql) + " ORDER BY rowid"), c.rows) << c.sql;
    EXPECT_EQ(log_.From("KVLDBOptimTableBuilder::CacheMedHistRecords"),
              (std::vector<std::string>{
                  "5 KVLDBOptimTableBuilder::CacheMedHistRecords Caching Medical History",
                  "4 KVLDBOptimTableBuilder::CacheMedHistRecords Medical History Type is not "
                  "set, could be an issue with the data"}));
    // The inactive student's Augurons are removed at the end of the build.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM auguron WHERE admin_key='S3'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM augr_type"), std::vector<std::string>{"21"});
}

// A status the school left empty is unknown: the contact keeps the one the cache last held for
// it (under its key, or under its name where its key changed), and a contact without one the
// record's own.
TEST_F(CacheTest, ContactStatusesLeftUnknownKeepTheLastOnesCached) {
    const std::uint32_t student = AddStudent("S1");
    auto setContact = [](const char* key, const char* first, bool known) {
        return [=](KVDBContact& c) {
            c.SetAdminKey(key);
            c.SetFirstName(first);
            c.SetLastName("Lee");
            c.SetPickupKnown(known);
            c.SetPickupAuthorized(true);
            c.SetLivesWith(known);
            c.SetLivesWithKnown(known);
            c.SetHasCustody(known);
            c.SetHasCustodyKnown(known);
            c.SetIsEmergency(false);
            c.SetIsEmergencyKnown(known);
        };
    };
    const std::uint32_t mary = Add<KVDBContact>(school_->STUD_CONT(), [&](KVDBContact& c) {
        c.SetOwnerIdx(student);
        setContact("K1", "Mary", true)(c);
    });
    const std::uint32_t tom = Add<KVDBContact>(school_->STUD_CONT(), [&](KVDBContact& c) {
        c.SetOwnerIdx(student);
        setContact("K2", "Tom", true)(c);
    });
    Build();
    Update<KVDBContact>(school_->STUD_CONT(), mary, setContact("K1", "Mary", false));
    Update<KVDBContact>(school_->STUD_CONT(), tom, setContact("K7", "Tom", false));
    Add<KVDBContact>(school_->STUD_CONT(), [&](KVDBContact& c) {
        c.SetOwnerIdx(student);
        setContact("K3", "Sue", false)(c);
    });
    Build();
    EXPECT_EQ(Rows("SELECT con_key, name, pickup, lives_with, custody, emergency, updated FROM "
                   "student_contact_cache ORDER BY rowid"),
              (std::vector<std::string>{"K1|Mary Lee|Can Pickup|Lives With|Has Custody||1",
                                        "K7|Tom Lee|Can Pickup|Lives With|Has Custody||2",
                                        "K3|Sue Lee|||||2"}));
}

TEST_F(CacheTest, CalendarsTimeFramesTumblesAndSchoolDaysReachTheirCacheTables) {
    AddCalendarData();
    Build();
    EXPECT_EQ(Rows("SELECT timeframe_key, name, timeframe_order, calendar_key, updated FROM "
                   "timeframe_cache ORDER BY rowid"),
              std::vector<std::string>{"AM|Morning|1|C1|2"});
    EXPECT_EQ(Rows("SELECT tumble_key, name, period, period_order, updated FROM tumble_cache "
                   "ORDER BY rowid"),
              (std::vector<std::string>{"TU1|Tumble 1|1|0|2", "TU1|Tumble 1||1|2",
                                        "TU1|Tumble 1|2|2|2"}));
    // No school (0), no rotation day, and a rotation day without a key are not school days.
    EXPECT_EQ(Rows("SELECT calendar_key, name, calendar_date, rot_day, bell_sched, tumble_key, "
                   "att_value, updated FROM calendar_date_cache ORDER BY rowid"),
              (std::vector<std::string>{"C1|day|20150526|D1|B1|TU1|1.00|2",
                                        "C1|day|20150527|D1||TU1|0.50|2"}));
    const std::vector<std::string> out = TakeOut();
    EXPECT_NE(std::find(out.begin(), out.end(), "inc_progress\tHas Date/Time Calendar - Yes"),
              out.end());

    // A school day that is gone loses its row; one that stays keeps it, marked seen.
    Update<KVDBCalDate>(school_->CDAT(), 1, [](KVDBCalDate& c) { c.SetDailyAttValue(0.0f); });
    Build();
    EXPECT_EQ(Rows("SELECT calendar_date, updated FROM calendar_date_cache ORDER BY rowid"),
              std::vector<std::string>{"20150526|1"});
}

TEST_F(CacheTest, GradesAreCachedAsTheirTextAndInvalidOnesRaiseOneNotice) {
    AddCalendarData();
    AddStudentData();
    struct Score {
        const char* name;
        const char* code;
    };
    const Score texts[] = {{"B+", "x"},   {" B+ ", "x"}, {"b+", "x"},
                           {"Pass", "x"}, {"A*", "x"},   {"", " C- "}};
    std::vector<std::uint32_t> gscr;
    for (const Score& t : texts)
        gscr.push_back(Add<XDBLookupRec>(school_->GSCR(), [&](XDBLookupRec& r) {
            r.SetString(XDBLookupRec::kName, t.name);
            r.SetString(XDBLookupRec::kCode, t.code);
        }));
    struct Case {
        float numeric;       // used when text is -1
        std::uint32_t text;  // a GSCR record number, or -1
        bool none;           // no score at all
    };
    const std::uint32_t kNoText = 0xFFFFFFFFu;
    const Case cases[] = {
        {104.6f, kNoText, false}, {104.6f, kNoText, false}, {99.6f, kNoText, false},
        {0.0f, kNoText, false},   {98.5f, kNoText, false},  {100.4f, kNoText, false},
        {0.0f, kNoText, true},    {0, gscr[0], false},      {0, gscr[1], false},
        {0, gscr[2], false},      {0, gscr[3], false},      {0, gscr[4], false},
        {0, gscr[5], false},      {0, 77, false},           {100.6f, kNoText, false},
    };
    std::vector<std::uint32_t> scores;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::uint32_t grade =
            Add<XDBCustomFieldDef>(school_->GDEF(), [&](XDBCustomFieldDef& d) {
                d.SetString(XDBCustomFieldDef::kTitle, ("G" + std::to_string(i)).c_str());
            });
        scores.push_back(
            Add<KVDBStudentBinScore>(school_->STUD_BSCR(), [&](KVDBStudentBinScore& s) {
                s.SetOwnerIdx(s1_);
                s.SetSectionIdx(1);  // SEC2 "Art"
                s.SetBinIdx(0);
                s.SetGradeDefIdx(grade);
                if (c.none) return;
                if (c.text == kNoText) {
                    s.SetScore(c.numeric);
                } else {
                    s.SetScoreRecord(c.text);
                }
            }));
    }
    Build();
    EXPECT_EQ(Rows("SELECT admin_key, sec_key, sec_name, bin_key, grade_name, grade_value, updated "
                   "FROM student_grades_cache ORDER BY rowid"),
              (std::vector<std::string>{"S1|SEC2|Art|Q1|G2|100|2", "S1|SEC2|Art|Q1|G3|0|2",
                                        "S1|SEC2|Art|Q1|G4|99|2", "S1|SEC2|Art|Q1|G5|100|2",
                                        "S1|SEC2|Art|Q1|G7|B+|2", "S1|SEC2|Art|Q1|G8|B+|2",
                                        "S1|SEC2|Art|Q1|G12|C-|2"}));
    EXPECT_EQ(Rows("SELECT admin_key, type_key, details, priority FROM auguron WHERE "
                   "title='Invalid Grades Detected'"),
              std::vector<std::string>{
                  "|system|Grades were detected in the export that cannot be processed by the "
                  "Auguron Builder.  Please contact your IT department or Harbrell Support to "
                  "help resolve this issue.|1"});
    const std::vector<std::string> out = TakeOut();
    EXPECT_NE(std::find(out.begin(), out.end(), "inc_progress\tSkipping Student Grades Augurons"),
              out.end());
    EXPECT_EQ(std::find(out.begin(), out.end(), "inc_progress\tGenerating Student Grades Augurons"),
              out.end());

    // Still invalid next build: still one notice. Fixed: the notice goes and grades are made.
    Build();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM auguron WHERE title='Invalid Grades Detected'"),
              std::vector<std::string>{"1"});
    for (std::uint32_t n : {scores[0], scores[1], scores[14]})
        Update<KVDBStudentBinScore>(school_->STUD_BSCR(), n,
                                    [](KVDBStudentBinScore& s) { s.SetScore(50.0f); });
    TakeOut();
    Build();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM auguron WHERE title='Invalid Grades Detected'"),
              std::vector<std::string>{"0"});
    const std::vector<std::string> fixed = TakeOut();
    EXPECT_NE(
        std::find(fixed.begin(), fixed.end(), "inc_progress\tGenerating Student Grades Augurons"),
        fixed.end());
    EXPECT_TRUE(KVLDBOptimTableBuilder::IsLetterGrade("D-"));
    EXPECT_FALSE(KVLDBOptimTableBuilder::IsLetterGrade("G"));
    EXPECT_FALSE(KVLDBOptimTableBuilder::IsLetterGrade(""));
}

// A grade score's description ("EXCELLENT" for the code "A") does not hide its letter grade. What
// reads as no letter grade, and a number outside 0-100, is named in the log, so that the school
// can find the grade that keeps its grades from being evaluated.
TEST_F(CacheTest, LetterGradesReadThroughDescriptionsAndUnusableGradesAreNamed) {
    AddCalendarData();
    AddStudentData();
    struct Case {
        const char* name;     // of the grade score; null: a numeric score
        const char* code;     // of the grade score, or the number
        const char* cached;   // the cached grade value, or null
        const char* warning;  // the level-4 line, or null
    };
    const Case cases[] = {
        {"EXCELLENT", "A", "A", nullptr},
        {"B+", "GOOD", "B+", nullptr},
        {" VERY GOOD ", " A- ", "A-", nullptr},
        {"", "C", "C", nullptr},
        {"PASS", "P", nullptr,
         "Grade score PASS (code P) reads as no letter grade: its grades are not evaluated."},
        {nullptr, "105", nullptr,
         "Invalid grade 105 (a grade is a number from 0 to 100): student S1, section SEC2, "
         "grading period Q1, grade G5."},
        {nullptr, "100.4", "100", nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::uint32_t grade =
            Add<XDBCustomFieldDef>(school_->GDEF(), [&](XDBCustomFieldDef& d) {
                d.SetString(XDBCustomFieldDef::kTitle, ("G" + std::to_string(i)).c_str());
            });
        std::uint32_t text = 0;
        if (c.name != nullptr)
            text = Add<XDBLookupRec>(school_->GSCR(), [&](XDBLookupRec& r) {
                r.SetString(XDBLookupRec::kName, c.name);
                r.SetString(XDBLookupRec::kCode, c.code);
            });
        Add<KVDBStudentBinScore>(school_->STUD_BSCR(), [&](KVDBStudentBinScore& s) {
            s.SetOwnerIdx(s1_);
            s.SetSectionIdx(1);  // SEC2 "Art"
            s.SetBinIdx(0);
            s.SetGradeDefIdx(grade);
            if (c.name == nullptr)
                s.SetScore(std::stof(c.code));
            else
                s.SetScoreRecord(text);
        });
    }
    Build();
    std::vector<std::string> cached;
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].cached) cached.push_back("G" + std::to_string(i) + "|" + cases[i].cached);
        if (cases[i].warning)
            warnings.push_back("4 KVLDBOptimTableBuilder::CacheStudentGradeRecords " +
                               std::string(cases[i].warning));
    }
    EXPECT_EQ(Rows("SELECT grade_name, grade_value FROM student_grades_cache ORDER BY rowid"),
              cached);
    std::vector<std::string> logged;
    for (const std::string& line : log_.From("KVLDBOptimTableBuilder::CacheStudentGradeRecords"))
        if (line.rfind("4 ", 0) == 0) logged.push_back(line);
    EXPECT_EQ(logged, warnings);
}

// Excused and unexcused absences and tardies come as scores of the three default definitions:
// they are counts, not grades, so no number of them is out of range.
TEST_F(CacheTest, CountsOfAbsencesAndTardiesAreNoGradesToRangeTest) {
    AddCalendarData();
    AddStudentData();
    struct Case {
        std::uint32_t definition;  // GDEF record number: 0 to 2 are the counts
        float score;
    };
    const Case cases[] = {{0, 120.0f}, {1, 101.0f}, {2, 250.0f}};
    for (const Case& c : cases)
        Add<KVDBStudentBinScore>(school_->STUD_BSCR(), [&](KVDBStudentBinScore& s) {
            s.SetOwnerIdx(s1_);
            s.SetSectionIdx(1);  // SEC2 "Art"
            s.SetBinIdx(0);
            s.SetGradeDefIdx(c.definition);
            s.SetScore(c.score);
        });
    Build();
    EXPECT_EQ(Rows("SELECT grade_name, grade_value FROM student_grades_cache ORDER BY rowid"),
              (std::vector<std::string>{"EAbs|120", "UAbs|101", "Late|250"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM auguron WHERE title='Invalid Grades Detected'"),
              std::vector<std::string>{"0"});
    const std::vector<std::string> out = TakeOut();
    EXPECT_NE(std::find(out.begin(), out.end(), "inc_progress\tGenerating Student Grades Augurons"),
              out.end());
}

TEST_F(CacheTest, AttendanceMarksCarryTheirCodeAmountsExcusedFlagAndPeriod) {
    AddCalendarData();
    AddStudentData();
    // C1's periods in order: a slot off the grid takes the period at its place in this list.
    Update<KVDBCalendar>(school_->CALE(), calendar_, [](KVDBCalendar& c) {
        for (std::uint32_t period : {0u, 1u, 2u}) c.GetPeriods().Append(period);
    });
    struct Code {
        const char* code;
        float absent;
        std::uint32_t tardy;
        bool excused;
    };
    const Code codes[] = {
        {"A", 1.0f, 0, false}, {"E", 1.0f, 0, true}, {"", 0.0f, 0, false}, {"T", 0.0f, 1, false}};
    for (const Code& c : codes)
        Add<KVDBAttCode>(school_->ATTC(), [&](KVDBAttCode& a) {
            a.SetAdminKey(c.code);
            a.SetCode(c.code);
            a.SetAbsent(c.absent);
            a.SetTardy(c.tardy);
            a.SetExcused(c.excused);
        });
    Add<KVDBAttReason>(school_->ATTR(), [](KVDBAttReason& r) { r.SetCode("SICK"); });
    struct Mark {
        int month;
        int day;
        std::uint32_t slot;
        std::uint32_t code;
        std::int32_t ownAbsent;  // hundredths, -1 unset
        std::uint32_t ownTardy;
        bool ownExcused;
        const char* row;  // period_attendance_cache, without the student and calendar columns
    };
    const std::uint32_t kNone = 0xFFFFFFFFu;
    const Mark marks[] = {
        // the code's full absence, the code not excused
        {5, 26, 0, 0, -1, kNone, true, "1|0|A|20150526|100|0|0"},
        // the mark's own half absence with its own excused flag; the slot has no period
        {5, 26, 1, 0, 50, kNone, true, "|1|A|20150526|50|0|1"},
        // an excused code
        {5, 26, 2, 1, -1, kNone, false, "2|2|E|20150526|100|0|1"},
        // a slot past the tumble's list
        {5, 26, 5, 0, 0, 0, false, "|5|A|20150526|100|0|0"},
        // an absence of 100 hundredths is the mark's own
        {5, 26, 0, 3, 100, kNone, true, "1|0|T|20150526|100|1|1"},
        // outside the calendar's days, and a day on a tumble that does not exist: the
        // calendar's period at the slot's place
        {6, 20, 1, 0, -1, kNone, false, "1|1|A|20150620|100|0|0"},
        {5, 30, 2, 0, -1, kNone, false, "2|2|A|20150530|100|0|0"},
        // a day without a tumble: likewise
        {5, 29, 1, 0, -1, kNone, false, "1|1|A|20150529|100|0|0"},
        // a code without text takes the reason's; a code that does not exist reads as none
        {5, 26, 0, 2, -1, kNone, false, "1|0|SICK|20150526|0|0|0"},
        {5, 27, 0, 9, -1, kNone, true, "1|0|SICK|20150527|0|0|0"},
        // a tardy of the mark's own with an absence code
        {5, 27, 2, 0, 0, 1, false, "2|2|A|20150527|100|1|0"},
    };
    for (const Mark& m : marks) {
        for (XDBTable* table :
             std::initializer_list<XDBTable*>{school_->STUD_ADTM(), school_->STUD_ATFR()})
            Add<KVDBStudentAtt>(table, [&](KVDBStudentAtt& a) {
                a.SetOwnerIdx(s1_);
                a.SetDate(Day(2015, m.month, m.day));
                a.SetTimeFrameIdx(table == school_->STUD_ATFR() ? 0 : m.slot);
                a.SetAttCodeIdx(m.code);
                a.SetAttReasonIdx(0);
                a.SetAbsentScaled(m.ownAbsent);
                a.SetTardy(m.ownTardy);
                a.SetExcused(m.ownExcused);
            });
    }
    Build();
    std::vector<std::string> expected;
    for (const Mark& m : marks) expected.push_back(std::string("S1|") + m.row + "|C1|2");
    // Rows sharing student, period and date with an earlier one are new versions of it (3).
    const std::vector<std::string> rows = Rows(
        "SELECT admin_key, period_code, period_position, attendance_code, attendance_date, "
        "absent, tardy, excused, calendar_key, updated FROM period_attendance_cache ORDER BY "
        "rowid");
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].substr(0, rows[i].size() - 1),
                  expected[i].substr(0, expected[i].size() - 1))
            << i;

    // Daily: the time frame's code; a part absence is its part (0.5), a full one 1.
    const std::vector<std::string> daily = Rows(
        "SELECT admin_key, time_frame, attendance_code, attendance_date, absent, tardy, "
        "excused FROM daily_attendance_cache ORDER BY rowid");
    // (The fourth mark repeats the first as a daily row.)
    ASSERT_EQ(daily.size(), std::size(marks) - 1);
    for (const char* row : {"S1|AM|A|20150526|1|0|0", "S1|AM|A|20150526|0.5|0|1",
                            "S1|AM|SICK|20150526|0|0|0", "S1|AM|T|20150526|1|1|1"})
        EXPECT_NE(std::find(daily.begin(), daily.end(), row), daily.end()) << row;
}

// A mark on a day without a tumble takes the period at its slot's place among its calendar's
// own periods, never a period record that only shares the slot's number.
TEST_F(CacheTest, AMarkOffTheGridTakesItsCalendarsOwnPeriod) {
    AddCalendarData();
    AddStudentData();
    // C1's only period is P2 (record 2); P1 (record 1) is not one of C1's.
    Update<KVDBCalendar>(school_->CALE(), calendar_,
                         [](KVDBCalendar& c) { c.GetPeriods().Append(2u); });
    Add<KVDBAttCode>(school_->ATTC(), [](KVDBAttCode& a) {
        a.SetAdminKey("A");
        a.SetCode("A");
        a.SetAbsent(1.0f);
    });
    for (std::uint32_t slot : {0u, 1u})
        Add<KVDBStudentAtt>(school_->STUD_ADTM(), [&](KVDBStudentAtt& a) {
            a.SetOwnerIdx(s1_);
            a.SetDate(Day(2015, 5, 29));
            a.SetTimeFrameIdx(slot);
            a.SetAttCodeIdx(0);
        });
    Build();
    EXPECT_EQ(Rows("SELECT period_code, period_position FROM period_attendance_cache ORDER BY "
                   "period_position"),
              (std::vector<std::string>{"2|0", "|1"}));
}

// Rebuilding an unchanged school adds no Auguron and finds every cached row again.
TEST_F(CacheTest, TwoIdenticalBuildsMarkEveryRowSeenAndAddNoAuguron) {
    AddCalendarData();
    AddStudentData();
    Add<KVDBAttCode>(school_->ATTC(), [](KVDBAttCode& a) {
        a.SetCode("A");
        a.SetAbsent(1.0f);
    });
    for (XDBTable* table :
         std::initializer_list<XDBTable*>{school_->STUD_ADTM(), school_->STUD_ATFR()})
        Add<KVDBStudentAtt>(table, [&](KVDBStudentAtt& a) {
            a.SetOwnerIdx(s1_);
            a.SetDate(Day(2015, 5, 26));
            a.SetTimeFrameIdx(0);
            a.SetAttCodeIdx(0);
        });
    Add<KVDBStudentBinScore>(school_->STUD_BSCR(), [&](KVDBStudentBinScore& s) {
        s.SetOwnerIdx(s1_);
        s.SetSectionIdx(0);
        s.SetBinIdx(0);
        s.SetGradeDefIdx(0);
        s.SetScore(88.0f);
    });
    Build();
    const std::vector<std::string> augurons = Rows("SELECT COUNT(*) FROM auguron");
    Build();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM auguron"), augurons);
    const std::vector<std::string> tables = Rows(
        "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%_cache' ORDER BY "
        "name");
    ASSERT_EQ(tables.size(), 18u);
    for (const std::string& table : tables) {
        const QString name = QString::fromStdString(table);
        EXPECT_NE(Rows("SELECT COUNT(*) FROM " + name), std::vector<std::string>{"0"}) << table;
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + name + " WHERE updated<>1"),
                  std::vector<std::string>{"0"})
            << table;
    }
}

}  // namespace
