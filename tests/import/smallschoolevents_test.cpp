// The small school's attendance, conduct, grades and fees, imported and read back.
#include "tests/import/events_import_fixture.h"

namespace {

using eventstest::Day;
using eventstest::EventsImport;
using eventstest::ImportOnly;
using eventstest::kNone;

// ---- the small school ----

TEST_F(EventsImport, TheSmallSchoolsEventsReachTheirTables) {
    const QDir source(QString::fromUtf8(AUGURONS_TEST_DATA) + "/small-school");
    const QStringList files = source.entryList({"*.kxe"}, QDir::Files);
    // A missing directory gives an empty list, and the copy loop would then pass without copying
    // anything.
    ASSERT_TRUE(files.contains("year-attendance.kxe"));
    for (const QString& name : files)
        ASSERT_TRUE(QFile::copy(source.filePath(name), dir_.path() + "/school0/" + name));
    // The import must run after the copying and before any table is read; on failure the error
    // text and the log are printed.
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    // An exit code of 0 is not enough here: none of these methods may have left a line in the log
    // either. Joining the lines makes a failure show their text.
    for (const char* method : {"StoreAttCodeFields", "StoreAttReasonFields",
                               "StoreAttendanceFields", "StoreConductFields", "StoreGradeField",
                               "StoreGradeScoreFields", "StoreFeeFields", "ProcessDataLine"})
        EXPECT_EQ(Lines(QString("KVUniversalImport::") + method + ":").join("\n").toStdString(),
                  "");

    KVLDBSchoolDatabase& school = SchoolDb();
    // Exact totals catch surplus or duplicated records, which the single lookups further down
    // would miss.
    EXPECT_EQ(Open(school.STUD_APER())->GetRecordCount(), 11u);
    KVDBStudentAttTable* daily = Open(school.STUD_ATFR());
    EXPECT_EQ(daily->GetRecordCount(), 6u);
    auto day = Open(school.TIMF())->FindByAdminKey("");
    ASSERT_TRUE(day);
    // Daily marks are looked up by the time frame's record number, not its key, so the frame has
    // to be found first.
    const std::uint32_t frame = static_cast<std::uint32_t>(day->GetRecordNumber());
    // Each row expects either an absence or a tardy value, with the other field holding its unset
    // marker: student 1004 has absent 100 and tardy kNone, student 1002 has absent -1 and tardy 1.
    const struct {
        const char* student;
        const char* date;
        std::int32_t absent;
        std::uint32_t tardy;
        bool excused;
    } marks[] = {{"1003", "20150513", 50, kNone, true},
                 {"1004", "20150515", 100, kNone, false},
                 {"1002", "20150506", -1, 1, false}};
    for (const auto& m : marks) {
        auto mark = daily->FindByOwnerDateTimeFrame(StudentIdx(m.student), Day(m.date), frame);
        ASSERT_TRUE(mark) << m.student;
        EXPECT_EQ(mark->GetAbsent(), m.absent) << m.student;
        EXPECT_EQ(mark->GetTardy(), m.tardy) << m.student;
        EXPECT_EQ(mark->GetExcused(), m.excused) << m.student;
    }
    auto calendar = Open(school.CALE())->Read(0);
    EXPECT_TRUE(calendar->GetHasDateTimeAtt());
    EXPECT_TRUE(calendar->GetHasTimeFrameAtt());

    auto incident = Open(school.CDIN())->FindByAdminKey("INC-501");
    ASSERT_TRUE(incident);
    KVDBCndOutTable* outcomes = Open(school.CDOU());
    EXPECT_EQ(outcomes->GetRecordCount(), 3u);
    // Outcomes belong to an incident through its record number, so their own keys are searched
    // within that owner.
    const std::uint32_t number = static_cast<std::uint32_t>(incident->GetRecordNumber());
    EXPECT_TRUE(outcomes->FindByOwnerAdminKey(number, "OUT-1")->GetCompleted());
    EXPECT_FALSE(outcomes->FindByOwnerAdminKey(number, "OUT-2")->GetCompleted());

    auto math = Open(school.SECT())->FindByAdminKey("MATH7-1");
    auto q4 = Open(school.BINS())->FindByAdminKey("Q4");
    auto numeric = Open(school.GDEF())->FindByImportKey("NUMERIC");
    // The score's key is made of the student plus these three record numbers, so all three must
    // exist before they are dereferenced.
    ASSERT_TRUE(math && q4 && numeric);
    auto score = Open(school.STUD_BSCR())
                     ->Find(StudentIdx("1002"), static_cast<std::uint32_t>(math->GetRecordNumber()),
                            static_cast<std::uint32_t>(q4->GetRecordNumber()),
                            static_cast<std::uint32_t>(numeric->GetRecordNumber()));
    ASSERT_TRUE(score);
    // The getter returns the score in its biased form. XOR with the same constant undoes itself,
    // so GetScore() ^ kScoreBias gives 64700 again.
    EXPECT_EQ(score->GetScore(), 64700u ^ KVDBStudentBinScore::kScoreBias);

    auto cafeteria = Open(school.FEAC())->FindOrCreateByAdminKey("CAF");
    auto payment = Open(school.STUD_FEES())
                       ->FindByOwnerAccountAdminKey(
                           StudentIdx("1001"),
                           static_cast<std::uint32_t>(cafeteria->GetRecordNumber()), "P-0508");
    // The account lookup above can create a record, so finding the payment under that account is
    // what shows that the fee was imported.
    ASSERT_TRUE(payment);
    EXPECT_EQ(payment->GetCredit(), 125000);
    EXPECT_EQ(payment->GetDebit(), 0);
}

}  // namespace
