// The small school of tests/data imported with the table optimiser, as a run does it: the
// students its grade lines link to sections get their schedules, their section aggregates and
// the section on their period marks.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "import/kvuniversalimport.h"
#include "import_test_support.h"
#include "platform/clock.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// Also what StudentIdx and SectionIdx return when a key finds no record. A record number of -1
// cast to unsigned gives the same value, so both kinds of failure meet in one check.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

class SmallSchoolSchedules : public ImportFolderTest {
protected:
    void SetUp() override {
        // The date is fixed before the base class and the import are set up, so whatever they read
        // from this clock is already noon on 1 June 2015, later than the May marks checked below.
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(12, 0)));
        ImportFolderTest::SetUp();
        AddSchool();
        // The import is handed plain pointers to the fixture's list, local object and log, so it
        // has to be built after them and destroyed before them.
        import_ = std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &log_, false);
    }
    void TearDown() override {
        // Released before the base class tears down what the import points to.
        import_.reset();
        ImportFolderTest::TearDown();
        // The fixed time is not held by the fixture, so without this call it would carry over into
        // later tests of the same process.
        platform::ClearFixedNowForTesting();
    }

    std::uint32_t StudentIdx(const char* key) {
        auto student = Open(SchoolDb().STUD())->FindByAdminKey(key);
        return student ? static_cast<std::uint32_t>(student->GetRecordNumber()) : kNone;
    }
    std::uint32_t SectionIdx(const char* key) {
        auto section = Open(SchoolDb().SECT())->FindByAdminKey(key);
        return section ? static_cast<std::uint32_t>(section->GetRecordNumber()) : kNone;
    }

    std::unique_ptr<KVUniversalImport> import_;
};

TEST_F(SmallSchoolSchedules, LinkedStudentsGetSchedulesAggregatesAndMarkedSections) {
    const QDir source(QString::fromUtf8(AUGURONS_TEST_DATA) + "/small-school");
    // QFile::copy refuses to overwrite, so the ASSERT also fails when school0 already holds a file
    // of that name. The copies must be in place before the import counts its work.
    for (const QString& name : source.entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(source.filePath(name), dir_.path() + "/school0/" + name));
    import_->CountPendingWork();
    QStringList results;
    ASSERT_EQ(import_->ImportUpdateSchools(&results), 0) << errText_.toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    const std::uint32_t emma = StudentIdx("1001");
    const std::uint32_t math = SectionIdx("MATH7-1");
    const std::uint32_t english = SectionIdx("ENG7-1");
    ASSERT_NE(emma, kNone);
    ASSERT_NE(math, kNone);
    auto calendar = Open(school.CALE())->Read(0);
    ASSERT_TRUE(calendar);
    const std::int32_t start = calendar->GetCalStartDate().DayNumber();
    const std::uint32_t days = calendar->GetCalDates().GetCount();
    // Turns a date into its place in the calendar's days, the start date being 0. A date before
    // the start would wrap to a huge unsigned number, so pass only dates from the start on.
    auto dayOf = [&](int y, int m, int d) {
        XDate date;
        date.SetYMD(y, m, d);
        return static_cast<std::uint32_t>(date.DayNumber() - start);
    };

    auto aggregate = Open(school.STUD_AGGR())->FindByOwnerSection(emma, math);
    ASSERT_TRUE(aggregate);
    ASSERT_NE(aggregate->GetRecordNumber(), -1);
    EXPECT_STREQ(aggregate->GetSectionName(), "Pre-Algebra II");
    EXPECT_STREQ(aggregate->GetStudentName(), "Carter, Emma Rose");
    EXPECT_STREQ(aggregate->GetStudentID(), "S-1001");
    EXPECT_STREQ(aggregate->GetStaffNames(), "Mrs. Rosa  Delgado");
    EXPECT_STREQ(aggregate->GetRoom(), "102");
    EXPECT_STREQ(aggregate->GetFirstGrade(), "71.0");
    ASSERT_EQ(aggregate->GetAttDayCount(), days);
    // Absent in period 2 on 4 May, present on 5 May, Memorial Day no school day, 2 June after
    // today.
    EXPECT_EQ(aggregate->GetAttDayCode(dayOf(2015, 5, 4)), 2u);
    EXPECT_EQ(aggregate->GetAttDayCode(dayOf(2015, 5, 5)), 0u);
    EXPECT_EQ(aggregate->GetAttDayCode(dayOf(2015, 5, 25)), 4u);
    // The same student's row for another section: 5 May reads 0 in math but 1 here, so a tardy
    // stays with the section it was given in.
    auto englishRow = Open(school.STUD_AGGR())->FindByOwnerSection(emma, english);
    ASSERT_TRUE(englishRow);
    EXPECT_EQ(englishRow->GetAttDayCode(dayOf(2015, 5, 5)), 1u);  // tardy in period 1
    EXPECT_STREQ(englishRow->GetFirstGrade(), "88.5");

    // Each of Emma's marks of 4 May names the section it fell in.
    KVDBStudentAttTable* marks = Open(school.STUD_ADTM());
    std::vector<std::uint32_t> sections;
    // The key needs only its owner, because the search compares with CompareOwner; the loop ends
    // when a search returns null.
    KVDBStudentAtt key(&school);
    key.SetOwnerIdx(emma);
    XDBIndexSearch search(marks->GetDateIndex());
    for (auto found = search.FindFirstWith(key, XDBRecord::CompareOwner); found;
         found = search.FindNextWith(key, XDBRecord::CompareOwner)) {
        auto mark = XDBRecordAs<KVDBStudentAtt>(std::move(found));
        if (static_cast<std::uint32_t>(mark->GetDate().DayNumber() - start) == dayOf(2015, 5, 4))
            sections.push_back(mark->GetSectionIdx());
    }
    // The whole list is compared, so a mark too many, one too few or a change in the order the
    // date index yields them fails the test.
    EXPECT_EQ(sections, (std::vector<std::uint32_t>{english, math}));

    // Every student has a daily schedule of the calendar's days; Emma's term schedules hold her
    // sections.
    KVDBStudentDailySchedTable* daily = Open(school.STUD_DSCH());
    EXPECT_EQ(daily->GetRecordCount(), Open(school.STUD())->GetRecordCount());
    bool emmaHasTerms = false;
    KVDBStudentTermSchedTable* terms = Open(school.STUD_TSCH());
    for (std::uint32_t n = 0; n < terms->GetRecordCount(); ++n) {
        auto record = terms->Read(static_cast<std::int32_t>(n));
        if (record->GetOwnerIdx() != emma) continue;
        const KVDBTermSectionTimeslotArray& entries = record->GetSectionTimeslots();
        for (std::uint32_t i = 0; i < entries.GetCount(); ++i) {
            // The first number of an entry is not compared as it stands: SectionOf takes the
            // section out of it.
            std::uint32_t first = 0, second = 0;
            entries.GetAt(i, &first, &second);
            if (KVDBScheduleEntry::SectionOf(first) == math) emmaHasTerms = true;
        }
    }
    EXPECT_TRUE(emmaHasTerms);
}

}  // namespace
