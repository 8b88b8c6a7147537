// The build driver: the school year it passes, the export-date window of the attendance steps,
// the start-of-year gate, and a rebuild of an unchanged school.
#include "optimiser_test_support.h"

namespace {

using optimtest::Day;
using optimtest::Rows;
using optimtest::SchoolTest;
using optimtest::Today;

class BuildTest : public SchoolTest {
protected:
    // The lines of the message writer that name a caching or generating step.
    std::vector<std::string> StepLines() {
        std::vector<std::string> steps;
        for (const std::string& line : TakeOut())
            if (line.find("\tCaching Student") != std::string::npos ||
                (line.find("\tGenerating ") != std::string::npos &&
                 line != "inc_progress\tGenerating Augurons") ||
                line.find("\tSkipping ") != std::string::npos)
                steps.push_back(line.substr(line.find('\t') + 1));
        return steps;
    }
};

TEST_F(BuildTest, SchoolYearComesFromTheFirstCalendarWithAStartDate) {
    AddStudent("S1");
    Build();  // only the default calendar, without a start date
    EXPECT_EQ(Rows("SELECT value FROM settings WHERE key='SCHOOL_YEAR'"),
              std::vector<std::string>{""});

    const std::uint32_t second = AddCalendar("C1", Day(2014, 8, 25));
    Build();
    EXPECT_EQ(Rows("SELECT value FROM settings WHERE key='SCHOOL_YEAR'"),
              std::vector<std::string>{"2014"});
    EXPECT_EQ(optimiser_->GetCalendarStartDate(), "20140825");

    // An earlier year does not empty the database.
    Update<KVDBCalendar>(school_->CALE(), second,
                         [](KVDBCalendar& c) { c.SetCalStartDate(Day(2013, 8, 26)); });
    Build();
    EXPECT_EQ(Rows("SELECT value FROM settings WHERE key='SCHOOL_YEAR'"),
              std::vector<std::string>{"2014"});
    EXPECT_EQ(Rows("SELECT admin_key, updated FROM student_cache"),
              std::vector<std::string>{"S1|1"});
}

TEST_F(BuildTest, AttendanceIsCachedOnlyForExportsOfTheLastFourteenDays) {
    AddCalendar("C1", Day(2014, 8, 25));
    struct Case {
        int daysBack;  // -1: no export date declared
        bool cached;
    };
    const Case cases[] = {{-1, true}, {1, true}, {13, true}, {14, false}, {30, false}};
    for (const Case& c : cases) {
        XDate exported = Today();
        if (c.daysBack >= 0) {
            exported.Subtract(0, 0, c.daysBack);
        } else {
            exported = XDate();
        }
        entry_.ExportDate = exported;
        TakeOut();
        Build();
        const std::vector<std::string> steps = StepLines();
        const bool daily = std::find(steps.begin(), steps.end(),
                                     "Caching Student Daily Attendance") != steps.end();
        const bool period = std::find(steps.begin(), steps.end(),
                                      "Caching Student Period Attendance") != steps.end();
        EXPECT_EQ(daily, c.cached) << c.daysBack;
        EXPECT_EQ(period, c.cached) << c.daysBack;
    }
}

// While the school year is young only the conduct, section, grade, attendance and data-issue
// generators run; the other tables lose their unseen rows all the same.
TEST_F(BuildTest, TheStartOfYearGateHoldsBackTheChangeGenerators) {
    const std::uint32_t calendar = AddCalendar("C1", Day(2015, 5, 20));
    const std::uint32_t student = AddStudent("S1");
    const std::uint32_t address = Add<KVDBAddress>(school_->STUD_ADDR(), [&](KVDBAddress& a) {
        a.SetOwnerIdx(student);
        a.SetType("Home");
        a.SetAddr1("1 Main St");
    });
    Build();
    Update<KVDBAddress>(school_->STUD_ADDR(), address,
                        [](KVDBAddress& a) { a.SetAddr1("2 Oak Ave"); });
    TakeOut();
    Build();
    EXPECT_EQ(
        StepLines(),
        (std::vector<std::string>{
            "Caching Student Information", "Caching Student Classes", "Caching Student Contacts",
            "Caching Student Grades", "Caching Student Daily Attendance",
            "Caching Student Period Attendance", "Generating Conduct Augurons",
            "Generating Section Augurons", "Generating Student Grades Augurons",
            "Generating Student Attendance Augurons", "Generating Data Issue Augurons"}));
    EXPECT_EQ(Rows("SELECT address1, updated FROM address_cache ORDER BY rowid"),
              std::vector<std::string>{"2 Oak Ave|2"});

    Update<KVDBCalendar>(school_->CALE(), calendar,
                         [](KVDBCalendar& c) { c.SetCalStartDate(Day(2014, 8, 25)); });
    Build();
    const std::vector<std::string> steps = StepLines();
    for (const char* gated :
         {"Generating Address Augurons", "Generating Locker Augurons",
          "Generating Vehicle Augurons", "Generating New Student Augurons",
          "Generating Medical Conditions Augurons", "Generating Note Augurons",
          "Generating Medical History Augurons", "Generating Student Contacts Augurons"})
        EXPECT_NE(std::find(steps.begin(), steps.end(), gated), steps.end()) << gated;
    EXPECT_EQ(steps.size(), 6u + 13u);
}

// A student whom no line of the export names any more is one who left: his Augurons go, his
// records are kept as they were (no removal is reported), he is named once, and when he comes
// back he is no new student.
TEST_F(BuildTest, AStudentLeftOutOfTheExportIsOneWhoLeft) {
    AddCalendar("C1", Day(2014, 8, 25));
    AddStudent("S1");
    const std::uint32_t section =
        Add<KVDBSection>(school_->SECT(), [](KVDBSection& s) { s.SetAdminKey("SEC1"); });
    Build();
    // S2 enrols, with an address, a locker, a class, a contact and a note.
    const std::uint32_t s2 = AddStudent("S2");
    Add<KVDBAddress>(school_->STUD_ADDR(), [&](KVDBAddress& a) {
        a.SetOwnerIdx(s2);
        a.SetType("Home");
        a.SetAddr1("1 Main St");
    });
    Add<KVDBLocker>(school_->STUD_LOCK(), [&](KVDBLocker& l) {
        l.SetOwnerIdx(s2);
        l.SetLockerNum("L2");
    });
    Add<KVDBPersonSection>(school_->STUD_SECT(), [&](KVDBPersonSection& l) {
        l.SetOwnerIdx(s2);
        l.SetRecordIdx(section);
    });
    Add<KVDBContact>(school_->STUD_CONT(), [&](KVDBContact& c) {
        c.SetOwnerIdx(s2);
        c.SetAdminKey("K1");
        c.SetFirstName("Mary");
    });
    Add<KVDBNote>(school_->STUD_NOTE(), [&](KVDBNote& n) {
        n.SetOwnerIdx(s2);
        n.SetAdminKey("N1");
        n.SetTitle("Welcome");
    });
    Build();
    const char* const augurons = "SELECT admin_key, title FROM auguron ORDER BY rowid";
    EXPECT_EQ(Rows(augurons), std::vector<std::string>{"S2|New Student"});

    // Every record of S2 is gone from the export (here: they are S9's now).
    Update<KVDBStudent>(school_->STUD(), s2, [](KVDBStudent& s) { s.SetAdminKey("S9"); });
    log_.lines.clear();
    Build();
    EXPECT_EQ(Rows(augurons), std::vector<std::string>{"S9|New Student"});
    std::vector<std::string> warnings;
    for (const std::string& line : log_.From("KVLDBOptimTableBuilder::BuildAugurons"))
        if (line.rfind("4 ", 0) == 0) warnings.push_back(line);
    EXPECT_EQ(warnings, std::vector<std::string>{"4 KVLDBOptimTableBuilder::BuildAugurons Found "
                                                 "some students that are no longer in the "
                                                 "export, kept as students who left: S2"});
    for (const char* table : {"student_cache", "address_cache", "locker_cache",
                              "student_schedule_cache", "student_contact_cache", "note_cache"})
        EXPECT_EQ(Rows(QString("SELECT updated FROM ") + table + " WHERE admin_key='S2'"),
                  std::vector<std::string>{"1"})
            << table;

    // Back, S2 is not new; S9 has left in turn.
    Update<KVDBStudent>(school_->STUD(), s2, [](KVDBStudent& s) { s.SetAdminKey("S2"); });
    Build();
    EXPECT_EQ(Rows(augurons), std::vector<std::string>{});
}

// The students whose Augurons are removed at the end of a build: the inactive ones, and the
// hidden ones (only references name them), who are not students of the school to its staff.
TEST_F(BuildTest, InactiveAndHiddenStudentsLoseTheirAugurons) {
    AddStudent("S1");
    const std::uint32_t inactive = AddStudent("S2");
    const std::uint32_t hiddenInactive = AddStudent("S3");
    const std::uint32_t hidden = AddStudent("S4");
    Update<KVDBStudent>(school_->STUD(), inactive, [](KVDBStudent& s) { s.SetActive(false); });
    Update<KVDBStudent>(school_->STUD(), hiddenInactive, [](KVDBStudent& s) {
        s.SetActive(false);
        s.SetVisible(false);
    });
    Update<KVDBStudent>(school_->STUD(), hidden, [](KVDBStudent& s) { s.SetVisible(false); });
    optimiser_->SetSchoolDatabase(school_.get());
    EXPECT_EQ(optimiser_->GetInactiveStudents(), (QStringList{"S2", "S3", "S4"}));
    EXPECT_EQ(school_->STUD()->GetOpenMode(), kXDBClosed);
    EXPECT_EQ(log_.From("KVLDBOptimTableBuilder::GetInactiveStudents"),
              std::vector<std::string>{
                  "8 KVLDBOptimTableBuilder::GetInactiveStudents Retrieve Inactive Students"});
}

}  // namespace
