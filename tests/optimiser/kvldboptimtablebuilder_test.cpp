// The optimiser frame: its log operations, progress without a receiver, the record caches, the
// settings kept from school to school, the run of the steps and what a failure leaves behind.
#include <QFile>
#include <QFileInfo>

#include "core/xexception.h"
#include "optimiser_test_support.h"

namespace {

using optimtest::Day;
using optimtest::LogRecorder;
using optimtest::SchoolTest;

using FrameTest = SchoolTest;

// Each case makes one call and must leave exactly one recorded line made of level, method and
// text. The method in the line is that of the operation that finally writes it.
TEST_F(FrameTest, LogOperationsWriteTheirLevelAndMethod) {
    struct Case {
        std::function<void(KVLDBOptimTableBuilder&)> call;
        std::string line;
    };
    // The flag of LogRecordProblem picks the route: true goes through LogWarning at level 4 with
    // the text unchanged, false goes through LogInfo at level 7 with a suffix added.
    // LogRecordProblem itself never shows up as the method.
    const Case cases[] = {
        {[](KVLDBOptimTableBuilder& o) { o.LogError("e"); },
         "3 KVLDBOptimTableBuilder::LogError e"},
        {[](KVLDBOptimTableBuilder& o) { o.LogWarning("w"); },
         "4 KVLDBOptimTableBuilder::LogWarning w"},
        {[](KVLDBOptimTableBuilder& o) { o.LogInfo("i"); }, "7 KVLDBOptimTableBuilder::LogInfo i"},
        {[](KVLDBOptimTableBuilder& o) { o.LogRecordProblem(true, "Section S1 has no term"); },
         "4 KVLDBOptimTableBuilder::LogWarning Section S1 has no term"},
        {[](KVLDBOptimTableBuilder& o) { o.LogRecordProblem(false, "Section S1 has no term"); },
         "7 KVLDBOptimTableBuilder::LogInfo Section S1 has no term (Record not explicitly "
         "defined)"},
    };
    for (const Case& c : cases) {
        // Without this the second case would find the first one's line as well and the comparison
        // with a single line would fail.
        log_.lines.clear();
        c.call(*optimiser_);
        EXPECT_EQ(log_.From(""), std::vector<std::string>{c.line});
    }
    // Log operations must stay off the progress channel; only the run's steps write there.
    EXPECT_TRUE(outText_.isEmpty());
}

TEST_F(FrameTest, WithoutReceiverProgressStillReachesTheWriter) {
    // The null second argument is the receiver. Both a direct log call and a whole run have to
    // cope with it.
    KVLDBOptimTableBuilder quiet(XDateTime(optimtest::Today(), XTime(0)), nullptr);
    quiet.LogError("nobody hears this");
    Save(quiet, quiet.OptimizeTables(school_.get(), &entry_, nullptr));
    const std::vector<std::string> out = TakeOut();
    // Guards front() and back(), which are undefined on an empty vector, and makes sure they are
    // two different lines. The lines in between are checked by
    // OneRunWritesTheOptimiserAndBuildLinesInOrder.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.front(), "inc_progress\tOptimizing Tables...");
    EXPECT_EQ(out.back(), "inc_progress\tFinished Building Augurons");
    EXPECT_TRUE(errText_.isEmpty());
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(FrameTest, RecordCachesHoldTheTablesByRecordNumberAndFallBackToTheTable) {
    // LoadRecordCaches takes no school, so the database has to be set first; a full run gets it as
    // an argument of OptimizeTables instead.
    optimiser_->SetSchoolDatabase(school_.get());
    optimiser_->LoadRecordCaches();
    const KVLDBRecordCache* caches[] = {&optimiser_->TermCache(), &optimiser_->DayCache(),
                                        &optimiser_->PeriodCache(), &optimiser_->TumbleCache(),
                                        &optimiser_->BinCache()};
    // Runs parallel to the array of caches: index 2 is the period cache in both, and the count
    // check below relies on that.
    const char* names[] = {"Term", "Day", "Period", "Tumble", "Bin"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(caches[i]->Name(), names[i]);
        EXPECT_EQ(caches[i]->Count(), i == 2 ? 1u : 0u) << names[i];  // the after-school period
    }
    // The cast is unchecked, so the type named must be the record type of the table that this
    // cache was loaded from.
    EXPECT_STREQ(static_cast<KVDBPeriod*>(optimiser_->PeriodCache().Item(0))->GetAdminKey(),
                 "AFTER");
    EXPECT_EQ(school_->PERD()->GetOpenMode(), kXDBClosed);  // open state restored

    // A term stored after the load: the empty cache reads it from the table.
    Add<KVDBTerm>(school_->TERM(), [](KVDBTerm& t) { t.SetAdminKey("T1"); });
    KVLDBRecordCache::Ref term = optimiser_->TermCache().Get(school_->TERM(), 0);
    ASSERT_TRUE(term);
    EXPECT_STREQ(term.As<KVDBTerm>()->GetAdminKey(), "T1");
    // Number 1 is just past the only stored term and 0xFFFFFFFF is the number used for no record.
    // Both must give an empty reference, not an error.
    EXPECT_FALSE(optimiser_->TermCache().Get(school_->TERM(), 1));
    EXPECT_FALSE(optimiser_->TermCache().Get(school_->TERM(), 0xFFFFFFFFu));
    // Reading through to the table does not fill the cache, so the count stays 0 even after a
    // successful Get.
    EXPECT_EQ(optimiser_->TermCache().Count(), 0u);
    EXPECT_EQ(school_->TERM()->GetOpenMode(), kXDBClosed);

    optimiser_->ClearRecordCaches();
    EXPECT_EQ(optimiser_->PeriodCache().Count(), 0u);
    EXPECT_EQ(optimiser_->PeriodCache().Item(0), nullptr);
}

// The pragmas' settings stay for the next school of the same import; the run state does not.
TEST_F(FrameTest, SettingsOutliveASchoolAndRunStateStartsAfresh) {
    EXPECT_EQ(optimiser_->MaxExpectedTerms(), 21);
    EXPECT_EQ(optimiser_->MaxExpectedDays(), 20);
    EXPECT_EQ(optimiser_->MaxExpectedPeriods(), 50);
    EXPECT_EQ(optimiser_->MaxExpectedTimeSlots(), 14);
    EXPECT_EQ(optimiser_->MaxExpectedBins(), 40);
    EXPECT_FALSE(optimiser_->IgnoreStaffMultiCal());
    // Each new value differs from its default and from the other new numbers, so a setting that
    // was reset, or swapped with another, would show after the two runs.
    optimiser_->SetMaxExpectedTerms(30);
    optimiser_->SetMaxExpectedDays(6);
    optimiser_->SetMaxExpectedPeriods(12);
    optimiser_->SetMaxExpectedTimeSlots(9);
    optimiser_->SetMaxExpectedBins(8);
    optimiser_->SetIgnoreStaffMultiCal(true);

    // The second school needs a folder of its own, because the build's database is written below
    // the entry's folder and is looked for there at the end.
    std::unique_ptr<KVLDBSchoolDatabase> second = NewSchool("T");
    SchoolImportEntry secondEntry;
    secondEntry.Folder = XFileSpec((platform::FromOsPath(dir_.path()) + "\\second\\").c_str(),
                                   kXFileCodeUnknown, kXFileCodeUnknown);
    Optimise(school_.get(), &entry_);
    Optimise(second.get(), &secondEntry);

    EXPECT_EQ(optimiser_->MaxExpectedTerms(), 30);
    EXPECT_EQ(optimiser_->MaxExpectedDays(), 6);
    EXPECT_EQ(optimiser_->MaxExpectedPeriods(), 12);
    EXPECT_EQ(optimiser_->MaxExpectedTimeSlots(), 9);
    EXPECT_EQ(optimiser_->MaxExpectedBins(), 8);
    EXPECT_TRUE(optimiser_->IgnoreStaffMultiCal());
    // After a run the optimiser still points at the last school and its entry, so both must
    // outlive any use of these accessors.
    EXPECT_EQ(optimiser_->SchoolDatabase(), second.get());
    EXPECT_EQ(optimiser_->SchoolEntry(), &secondEntry);
    // The term carry-overs start afresh: the second school, which has no terms, gets an
    // "All Terms" of its own as its first calendar's root and single leaf.
    EXPECT_EQ(optimiser_->FirstLeafTermCount(), 1);
    EXPECT_EQ(optimiser_->FirstRootTermIdx(), 0);
    // The table must be opened before Read and closed again, or the check for open tables further
    // down would find it. The record is held by its own pointer and is used after the close.
    second->TERM()->OpenRead(nullptr);
    std::unique_ptr<KVDBTerm> allTerms = second->TERM()->Read(0);
    second->TERM()->Close();
    ASSERT_TRUE(allTerms);
    EXPECT_STREQ(allTerms->GetName(), "All Terms");
    // -1 stands for no code yet. The test gives the second school no marks, so none of the four
    // kinds is needed.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(optimiser_->GenericAttCode(i), -1);
    EXPECT_EQ(optimiser_->PeriodCache().Count(), 0u);  // released at the end of the run
    EXPECT_TRUE(second->GetOpenTables().empty());
    EXPECT_TRUE(QFileInfo::exists(dir_.path() + "/second/Augurons/Augurons.db"));
    EXPECT_EQ(optimiser_->ReorderCalendarPeriodsAndTimeFrames(school_.get()), 0);
}

TEST_F(FrameTest, OneRunWritesTheOptimiserAndBuildLinesInOrder) {
    // A school year begun in August: the start-of-year gate is open on 1 June. Its one term
    // gives the range; its dates carry neither rotation day nor tumble.
    const std::uint32_t calendar =
        Add<KVDBCalendar>(school_->CALE(), [](KVDBCalendar& c) { c.SetAdminKey("C1"); });
    Add<KVDBTerm>(school_->TERM(), [&](KVDBTerm& t) {
        t.SetOwnerIdx(calendar);
        t.SetAdminKey("Y");
        t.SetName("Year");
        t.SetStartDate(Day(2014, 8, 25));
        t.SetEndDate(Day(2015, 6, 30));
    });
    // The rotation day exists, but no date is assigned to it, so the first day in session, 25
    // August, is still reported as unspecified.
    Add<KVDBRotDay>(school_->ROTD(), [&](KVDBRotDay& d) {
        d.SetOwnerIdx(calendar);
        d.SetAdminKey("A");
    });
    Optimise(school_.get(), &entry_);

    std::vector<std::string> expectedOut = {"inc_progress\tOptimizing Tables..."};
    std::vector<std::string> expectedLog;
    // These lines go to the log only and come before the build starts. The unspecified rotation
    // day and tumble are reported for the first date alone, not once for each day of the term.
    for (const char* line :
         {"Date/Time Calendar could not be built: DEFAULT CALENDAR does not have date range "
          "defined.",
          "Found unspecified rotation day on in-session date 20140825 attendance value 100",
          "Found unspecified tumble on in-session date 20140825 attendance value 100",
          "Date/Time Calendar: Calendar C1 does not have period rotation defined, assuming "
          "single day rotation."})
        expectedLog.push_back(std::string("7 KVLDBOptimTableBuilder::LogInfo ") + line);
    // A step's text appears on both channels: as progress, and in the log at level 5 under the
    // method that announces it. The two lists are compared separately, so the order is fixed
    // within each channel but not between them.
    auto step = [&](const char* method, const char* text) {
        expectedOut.push_back(std::string("inc_progress\t") + text);
        expectedLog.push_back(std::string("5 KVLDBOptimTableBuilder::") + method + " " + text);
    };
    auto info = [&](const char* text) {
        expectedLog.push_back(std::string("7 KVLDBOptimTableBuilder::BuildAugurons ") + text);
    };
    step("BuildAugurons", "Generating Augurons");
    info("Beginning report: Starting values");
    step("CacheAuguronTypeRecords", "Creating Auguron Type Records");
    step("CacheCalendarRecords", "Caching Calendar");
    // Yes although the default calendar could not be built: C1 has a range from its term.
    step("CacheCalendarRecords", "Has Date/Time Calendar - Yes");
    step("CacheStudentRecords", "Caching Student Information");
    step("CacheAddressRecords", "Caching Addresses");
    step("CacheNoteRecords", "Caching Notes");
    step("CacheMedHistRecords", "Caching Medical History");
    step("CacheConductPerpetratorRecords", "Caching Conduct Perpetrator Incidents");
    step("CacheConductWitnessRecords", "Caching Conduct Witness Incidents");
    step("CacheConductVictimRecords", "Caching Conduct Victim Incidents");
    step("CacheStudentClassRecords", "Caching Student Classes");
    step("CacheStudentContactRecords", "Caching Student Contacts");
    step("CacheBinRecords", "Caching Grading Period");
    step("CacheStudentGradeRecords", "Caching Student Grades");
    step("CacheStudentDailyAttRecords", "Caching Student Daily Attendance");
    step("CacheStudentPeriodAttRecords", "Caching Student Period Attendance");
    // The generators start only after the last caching step. The joined string is a temporary that
    // lives until the call ends, which is enough because step copies it.
    for (const char* kind : {"Address", "Locker", "Vehicle", "New Student", "Medical Conditions",
                             "Note", "Medical History", "Conduct", "Section", "Student Contacts",
                             "Student Grades", "Student Attendance", "Data Issue"})
        step("BuildAugurons", ("Generating " + std::string(kind) + " Augurons").c_str());
    info("Finished Data Issue Augurons");
    // This line and the progress line after it each appear on one channel only, so neither helper
    // fits.
    expectedLog.push_back(
        "8 KVLDBOptimTableBuilder::GetInactiveStudents Retrieve Inactive Students");
    expectedOut.push_back("inc_progress\tRemoving Inactive Student Augurons");
    info("Starting report: End values");
    step("BuildAugurons", "Finished Building Augurons");

    EXPECT_EQ(TakeOut(), expectedOut);
    EXPECT_EQ(log_.From("KVLDBOptimTableBuilder::"), expectedLog);
    EXPECT_TRUE(errText_.isEmpty());
    EXPECT_TRUE(school_->GetOpenTables().empty());
}

// Cuts a table's data file to two bytes: too short for its header.
void Truncate(const QString& path) {
    QFile file(path);
    // A fatal assertion leaves only this helper, and the calling test goes on. Checking for the
    // file first makes a wrong path show up here.
    ASSERT_TRUE(file.exists()) << path.toStdString();
    ASSERT_TRUE(file.resize(2));
}

TEST_F(FrameTest, AFailedStepEndsTheRunWithNothingLeftOpen) {
    Truncate(dir_.path() + "/db/S/STUD_CUST.TBL");
    // OptimizeTables is called directly because a failure in the table steps leaves it as an
    // exception, unlike a failure inside the build, which is logged.
    EXPECT_THROW(optimiser_->OptimizeTables(school_.get(), &entry_, nullptr), XException);
    EXPECT_TRUE(school_->GetOpenTables().empty());
    EXPECT_EQ(optimiser_->PeriodCache().Count(), 0u);
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/school/Augurons/Augurons.db"));
    // Only the opening line was written: the run stopped before the build announced itself, which
    // is also why no database file exists.
    EXPECT_EQ(TakeOut(), std::vector<std::string>{"inc_progress\tOptimizing Tables..."});
}

// Every row of every table of the build's database, table by table.
std::vector<std::string> Snapshot() {
    std::vector<std::string> all;
    for (const std::string& table :
         optimtest::Rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        // The heading keeps equal rows of different tables apart and leaves a trace of a table
        // without rows.
        all.push_back("[" + table + "]");
        // SQLite promises no row order without ORDER BY, so two snapshots of the same data could
        // otherwise differ.
        for (const std::string& row :
             optimtest::Rows(QString::fromStdString("SELECT * FROM " + table + " ORDER BY rowid")))
            all.push_back(row);
    }
    return all;
}

TEST_F(FrameTest, AFailedCachingStepRollsTheBuildBackAndRunsNoGenerator) {
    const std::uint32_t student = AddStudent("S1");
    Add<KVDBAddress>(school_->STUD_ADDR(), [&](KVDBAddress& a) {
        a.SetOwnerIdx(student);
        a.SetType("Home");
        a.SetAddr1("1 Main St");
    });
    Optimise(school_.get(), &entry_);
    const std::vector<std::string> before = Snapshot();
    // An empty or nearly empty snapshot would let the final comparison pass without proving
    // anything.
    ASSERT_GT(before.size(), 22u);
    // Drops the progress and log lines of the good run, so the checks below see only the failing
    // one.
    TakeOut();
    log_.lines.clear();

    Truncate(dir_.path() + "/db/S/STUD_ADDR.TBL");
    Optimise(school_.get(), &entry_);

    std::vector<std::string> errors;
    for (const LogRecorder::Line& line : log_.lines)
        if (line.level <= 3) errors.push_back(line.method.toStdString());
    EXPECT_EQ(errors, std::vector<std::string>{"KVLDBOptimTableBuilder::BuildAugurons"});
    const std::vector<std::string> out = TakeOut();
    ASSERT_FALSE(out.empty());
    // A step announces itself before it reads, so the failed step is the last one named and
    // neither the notes step nor a generator follows.
    EXPECT_EQ(out.back(), "inc_progress\tCaching Addresses");
    EXPECT_TRUE(school_->GetOpenTables().empty());
    // The step for type records runs before the addresses are cached, so whatever the second run
    // had written by then must be undone too.
    EXPECT_EQ(Snapshot(), before);
}

}  // namespace
