// Attendance codes, reasons and marks, conduct, grades, grade scores and fees, imported through
// ImportUpdateSchools from small extracts and read back through the record classes. The table
// optimiser is left out, so what is read is what the import stored.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xfilespec.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/engine/xdbtableerror.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"

namespace {

// Stands for "no value" in the unsigned fields checked here: a tardy that was not given, a
// reference that names no record, a grade that was refused. StudentIdx also returns it for a
// student that is not stored. The signed absence field uses -1 for the same purpose, which is the
// same 32 bits.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Takes over the importer's constructors and changes a single step, so the tests drive the real
// reading and storing code. BlockingImport and ClosedTableImport further down derive from this
// class and therefore run without the optimiser too.
class ImportOnly : public KVUniversalImport {
public:
    using KVUniversalImport::KVUniversalImport;

protected:
    // The entry is ignored on purpose. With the real step in place, the record counts and record
    // numbers the tests compare would describe the tables after that pass and not what the store
    // methods wrote.
    void RunOptimiser(SchoolImportEntry*) override {}
};

// The first argument is the layout and the second the text, so the expected dates are written
// exactly as the extracts write them. Tests use the result both as part of a lookup key and as the
// value a getter must return.
XDate Day(const char* yyyymmdd) {
    return XDate("YYYYMMDD", yyyymmdd);
}

// Gives each test one school and one importer. A test writes extracts with Write, calls Run once,
// and then opens the school's tables to read back what was stored, using Lines when the wording or
// the number of log messages matters.
class EventsImport : public ImportFolderTest {
protected:
    // The base class must be set up first because the importer is given pointers to its school
    // list, local store and log. The school is added before the importer is made, so the list is
    // already filled when the constructor receives it.
    void SetUp() override {
        ImportFolderTest::SetUp();
        AddSchool();
        import_ = std::make_unique<ImportOnly>(&list_, local_.get(), nullptr, &log_, false);
    }
    // The importer goes first, while the list, the store and the log it was given pointers to
    // still exist. Reversing the two calls would leave it with pointers to objects the base class
    // may already have taken down.
    void TearDown() override {
        import_.reset();
        ImportFolderTest::TearDown();
    }

    // An extract of the school, one text per line.
    void Write(const QString& name, const QStringList& lines) const {
        // The separator is added once more at the end so that the last line is terminated too.
        // Since each list element becomes one line, the element at position n, counted from 1, is
        // the line number n that the log messages quote.
        WriteFile("school0/" + name, (lines.join("\r\n") + "\r\n").toLatin1());
    }
    // Counts the pending work and then imports, the same order the tests with their own importer
    // class follow by hand. The tests take 0 as success; a line that was refused does not change
    // that, so refusals have to be looked for in the log.
    int Run() {
        import_->CountPendingWork();
        QStringList results;
        return import_->ImportUpdateSchools(&results);
    }
    // The log lines of a level and origin that contain the text.
    QStringList Lines(const QString& text) const {
        QStringList found;
        // A log line reads as level, origin, then message, for example "4
        // KVUniversalImport::StoreFeeFields: a.kxe, 4:  ...". The match is a plain, case-sensitive
        // search over the whole of it, so a caller can select by origin, by file and line, or by
        // wording. The order of the log is kept.
        for (const QString& line : log_.lines)
            if (line.contains(text)) found.append(line);
        return found;
    }
    // Turns a student's key from the extract into the record number by which marks, grades, fees
    // and conduct links refer to the student. The table is opened on each call, so a test can use
    // this without opening it first.
    std::uint32_t StudentIdx(const char* key) {
        auto student = Open(SchoolDb().STUD())->FindByAdminKey(key);
        return student != nullptr ? static_cast<std::uint32_t>(student->GetRecordNumber()) : kNone;
    }

    std::unique_ptr<ImportOnly> import_;
};

// ---- attendance codes and reasons ----

TEST_F(EventsImport, AttendanceCodeValuesAreExactAndFollowTheColumnOrder) {
    // Absence is kept in hundredths and cut, not rounded: 0.53 gives 53 and 1.239 gives 123. Text
    // that is no plain number, or a number too large, gives 0. With several value columns 0.5
    // followed by an unexcused 1 gives 100 and not excused, while 0.5 followed by an excused 2
    // gives 200 and excused. An empty AttCodeExcused cell counts as yes.
    const struct {
        const char* header;
        const char* line;
        std::int32_t absent;
        std::uint32_t tardy;
        bool excused;
    } cases[] = {
        {"AttCodeAbs", "0.53", 53, 0, false},
        {"AttCodeAbs", "1.239", 123, 0, false},
        {"AttCodeAbs", "99999999999", 0, 0, false},
        {"AttCodeAbs", "1/2", 0, 0, false},
        {"AttCodeAbs\tAttCodeUnexcAbs", "0.5\t1", 100, 0, false},
        {"AttCodeAbs\tAttCodeUnexcAbs\tAttCodeExcAbs", "0.5\t1\t1", 100, 0, false},
        {"AttCodeAbs\tAttCodeExcAbs", "0.5\t2", 200, 0, true},
        {"AttCodeExcused\tAttCodeAbs", "\t1", 100, 0, true},
        {"AttCodeExcused\tAttCodeAbs", "N\t1", 100, 0, false},
        {"AttCodeTardy\tAttCodeExcTardy", "2\t3", 0, 3, true},
        {"AttCodeExcused\tAttCodeUnexcTardy", "Y\t1", 0, 1, false},
        {"AttCodeTardy", "1.5", 0, 0, false},
        // A plus sign is the number's own.
        {"AttCodeTardy", "+2", 0, 2, false},
        {"AttCodeAbs", "+0.5", 50, 0, false},
        {"AttCodeTardy", "2x", 0, 0, false},
        {"AttCodeTardy", "+", 0, 0, false},
        {"AttCodeCode\tAttCodeName", "EA\tEXCUSED ABSENCE", 0, 0, false},
    };
    // The cases need different columns, so each becomes a table of its own within one file: a
    // header, one data line and the closing "*". Case number i gets the key "C" plus i, which is
    // how the loop after the run finds its record again.
    QStringList lines;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        lines << QString("AttCodeKey\t") + cases[i].header
              << "C" + QString::number(i) + "\t" + cases[i].line << "*";
    Write("codes.kxe", lines);
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVDBAttCodeTable* attc = Open(SchoolDb().ATTC());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].header + std::string(" / ") + cases[i].line);
        auto code = attc->FindByAdminKey(("C" + std::to_string(i)).c_str());
        ASSERT_TRUE(code);
        EXPECT_EQ(code->GetAbsent(), cases[i].absent);
        EXPECT_EQ(code->GetTardy(), cases[i].tardy);
        EXPECT_EQ(code->GetExcused(), cases[i].excused);
        // None of the headers has a reason column, so no code may point to a reason. The codes
        // come from their own table and not from a mark that mentions them, which is why they must
        // count as explicitly defined.
        EXPECT_EQ(code->GetReasonIdx(), kNone);
        EXPECT_TRUE(code->IsDefinedExplicit());
    }
    // This picks the last entry of the case table, the one with a code and a name, so new cases
    // have to be added before it. The name is stored with capitals at the start of words only,
    // while the code "EA" keeps its spelling.
    auto named = attc->FindByAdminKey(("C" + std::to_string(std::size(cases) - 1)).c_str());
    EXPECT_STREQ(named->GetCode(), "EA");
    EXPECT_STREQ(named->GetName(), "Excused Absence");
}

TEST_F(EventsImport, DisciplineAndTruantReasonsAreCreatedOnceAndOnlyWithoutANamedReason) {
    // D1 and D2 both call for the built-in discipline reason, which must be made a single time. T1
    // names SKIP, so it needs no built-in truant reason. T2 has the reference column but leaves it
    // empty, which yields a reason with the empty key and the built-in truant reason as well.
    Write("codes.kxe", {"AttReasonKey\tAttReasonName\tAttReasonHealth\tAttReasonTruant",
                        "ILL\tILLNESS\t\tN", "*", "AttCodeKey\tAttCodeDiscipline", "D1\t1", "D2\t2",
                        "D3\t0", "*", "AttCodeKey\tAttCodeTruant\tAttCodeReasonRef", "T1\t1\tSKIP",
                        "*", "AttCodeKey\tAttCodeTruant\tAttCodeReasonRef", "T2\t1\t", "*"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVDBAttReasonTable* attr = Open(SchoolDb().ATTR());
    EXPECT_EQ(attr->GetRecordCount(), 5u) << "ILL, _DISCIPLINE_, SKIP, the empty key, _TRUANT_";
    auto ill = attr->FindByAdminKey("ILL");
    ASSERT_TRUE(ill);
    EXPECT_STREQ(ill->GetDesc(), "Illness");
    // The AttReasonHealth cell of ILL is empty and still reads as yes, because for this column its
    // presence is enough. The truant cell says N and so reads as no. Conduct types behave
    // differently: an empty hate crime cell there is no.
    EXPECT_TRUE(ill->GetSick());
    EXPECT_FALSE(ill->GetTruant());
    auto discipline = attr->FindByAdminKey("_DISCIPLINE_");
    ASSERT_TRUE(discipline);
    EXPECT_STREQ(discipline->GetCode(), "DSC");
    EXPECT_STREQ(discipline->GetDesc(), "Discipline");
    EXPECT_TRUE(discipline->GetDiscipline());
    EXPECT_FALSE(discipline->GetTruant());
    auto truant = attr->FindByAdminKey("_TRUANT_");
    ASSERT_TRUE(truant);
    EXPECT_STREQ(truant->GetCode(), "TRU");
    EXPECT_TRUE(truant->GetTruant());
    EXPECT_TRUE(attr->FindByAdminKey("SKIP"));
    auto d2 = Open(SchoolDb().ATTC())->FindByAdminKey("D2");
    // The discipline column also supplies the absence value, in hundredths like the absence
    // columns: a discipline value of 2 becomes 200.
    EXPECT_EQ(d2->GetAbsent(), 200);
}

// ---- attendance marks ----

// Every mark through the STDT index (or another one with its order), which must list the
// records in key order.
void ExpectIndexInKeyOrder(KVDBStudentAttTable* table, XDBIndex* index = nullptr,
                           XDBCompareFn compare = &KVDBStudentAtt::CompareOwnerDateTimeFrame) {
    // A null index means the table's date index, which is the one the default comparison fits. A
    // caller that passes another index has to pass the comparison of that index's order along with
    // it, or correctly sorted entries would be reported as wrong.
    if (index == nullptr) index = table->GetDateIndex();
    // Equal counts show that no stored mark is left out of the index and that none is entered
    // twice, which the order check alone would not notice. A failed assertion ends this helper
    // only; the calling test carries on with its remaining checks.
    ASSERT_EQ(index->GetCount(), table->GetRecordCount());
    std::unique_ptr<XDBRecord> previous;
    for (std::uint32_t i = 0; i < index->GetCount(); ++i) {
        std::unique_ptr<XDBRecord> record = index->ReadEntryRecord(i);
        if (previous != nullptr) {
            // The comparison must be strictly below zero, so two entries with the same key fail as
            // well as two in the wrong order. One mark per key is part of what is being checked.
            ASSERT_LT(compare(previous.get(), record.get()), 0) << "entry " << i;
        }
        // The earlier record is kept by taking over its ownership, since the comparison needs two
        // live records at once. On the first pass there is none yet, hence the null test above.
        previous = std::move(record);
    }
}

TEST_F(EventsImport, PeriodMarksInAnyOrderAreFoundThroughTheirIndex) {
    const char* students[] = {"1001", "1002", "1003"};
    const char* dates[] = {"20150504", "20150505", "20150506", "20150507"};
    const char* periods[] = {"1", "2", "3"};
    // Spreads the two codes over the marks in a pattern that can be recomputed when checking. For
    // example student 0, day 0, period 0 sums to 0 and gives A, while period 1 of the same day
    // sums to 1 and gives P.
    const auto code = [](int s, int d, int p) { return (s + d + p) % 3 == 0 ? "A" : "P"; };
    // The first file lists the first two days by student, the second the last two days by
    // date, so its marks fall between the first file's in the index; the third changes a mark.
    QStringList first{"AttCodeKey\tAttCodeAbs", "A\t1", "P\t0", "*",
                      "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef"};
    for (int s = 0; s < 3; ++s)
        for (int d = 0; d < 2; ++d)
            for (int p = 0; p < 3; ++p)
                first << QString("%1\t%2\t%3\t%4")
                             .arg(students[s], dates[d], periods[p], code(s, d, p));
    // Days, and students within a day, run backwards here. An index that merely appended new
    // entries would therefore end up unsorted, and these marks also have to be placed among those
    // of the first file.
    QStringList second{"AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef"};
    for (int d = 3; d >= 2; --d)
        for (int s = 2; s >= 0; --s)
            for (int p = 0; p < 3; ++p)
                second << QString("%1\t%2\t%3\t%4")
                              .arg(students[s], dates[d], periods[p], code(s, d, p));
    Write("a.kxe", first);
    Write("b.kxe", second);
    Write("c.kxe", {"AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef", "1002\t20150505\t2\tA",
                    "1002\t20150505\t9\t"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    KVDBStudentAttTable* marks = Open(school.STUD_APER());
    // Three students on four days in three periods make 36 marks. The third file repeats a key
    // that already exists, so it must update that mark in place instead of adding a 37th.
    EXPECT_EQ(marks->GetRecordCount(), 36u) << "one mark per key; a line without code adds none";
    ExpectIndexInKeyOrder(marks);
    auto a = Open(school.ATTC())->FindByAdminKey("A");
    // The table was opened by the line above, so it can be used directly here. The first use of a
    // table in a test goes through Open.
    auto p = school.ATTC()->FindByAdminKey("P");
    for (int s = 0; s < 3; ++s)
        for (int d = 0; d < 4; ++d)
            for (int q = 0; q < 3; ++q) {
                SCOPED_TRACE(std::string(students[s]) + " " + dates[d] + " " + periods[q]);
                // A mark's key holds the period's record number and not the "1", "2" or "3" of the
                // extract, so the period has to be looked up before the mark can be.
                auto period = Open(school.PERD())->FindByAdminKey(periods[q]);
                ASSERT_TRUE(period);
                auto mark = marks->FindByOwnerDateTimeFrame(
                    StudentIdx(students[s]), Day(dates[d]),
                    static_cast<std::uint32_t>(period->GetRecordNumber()));
                ASSERT_TRUE(mark);
                const bool absent = (s == 1 && d == 1 && q == 1) || code(s, d, q)[0] == 'A';
                EXPECT_EQ(mark->GetAttCodeIdx(),
                          static_cast<std::uint32_t>((absent ? a : p)->GetRecordNumber()));
                EXPECT_EQ(mark->GetDuration(), 0u);
                // Both values are unset because the header had no column for them, and the two
                // getters show that differently: -1 for the signed absence, the all-ones value for
                // the unsigned tardy. An unset value is not the same as a stored 0.
                EXPECT_EQ(mark->GetAbsent(), -1) << "no value columns";
                EXPECT_EQ(mark->GetTardy(), kNone);
                EXPECT_EQ(mark->GetAttReasonIdx(), kNone);
            }
    auto calendar = Open(school.CALE())->Read(0);
    // The calendar remembers which kinds of attendance it has received. Period marks and time slot
    // marks set the first flag, marks by time frame the second, so an extract with period marks
    // alone must leave the second one off.
    EXPECT_TRUE(calendar->GetHasDateTimeAtt());
    EXPECT_FALSE(calendar->GetHasTimeFrameAtt());
}

// Section marks have a second index by (student, section, date): both must come out in order
// whether a file lists its marks student by student or not.
TEST_F(EventsImport, SectionMarksEnterBothIndexesInOrder) {
    const char* students[] = {"1001", "1002", "1003"};
    const char* dates[] = {"20150504", "20150505", "20150506"};
    // The sections are deliberately out of alphabetical order, and the second file goes through
    // them section by section with the students running backwards. Neither index can come out
    // sorted just because the lines happened to arrive that way.
    const char* sections[] = {"S9", "S1", "S5"};
    QStringList first{"AttStdRef\tAttDate\tAttSecRef\tAttAbs"};
    for (int s = 0; s < 3; ++s)
        for (int d = 0; d < 2; ++d)
            for (int c = 0; c < 3; ++c)
                first << QString("%1\t%2\t%3\t1").arg(students[s], dates[d], sections[c]);
    QStringList second{"AttStdRef\tAttDate\tAttSecRef\tAttAbs"};
    for (int c = 0; c < 3; ++c)
        for (int s = 2; s >= 0; --s)
            second << QString("%1\t%2\t%3\t1").arg(students[s], dates[2], sections[c]);
    Write("a.kxe", first);
    Write("b.kxe", second);
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVDBStudentAttTable* marks = Open(SchoolDb().STUD_ASEC());
    // The first file holds two days and the second one day, each for three students and three
    // sections: 18 and 9 marks.
    EXPECT_EQ(marks->GetRecordCount(), 27u);
    ExpectIndexInKeyOrder(marks);
    // This check has to come before the call below it. The helper reads a null index as the date
    // index, so without the check a missing second index would be replaced silently by the first
    // one, compared in the wrong order.
    ASSERT_NE(marks->GetTimeFrameIndex(), nullptr);
    ExpectIndexInKeyOrder(marks, marks->GetTimeFrameIndex(),
                          &KVDBStudentAtt::CompareOwnerTimeFrameDate);
}

TEST_F(EventsImport, MarkValuesFollowTheValueColumns) {
    Write("a.kxe", {"AttStdRef\tAttDate\tAttPerRef\tAttAbs\tAttUnExcAbs\tAttExcAbs\tAttTardy",
                    "1001\t20150504\t1\t0.5\t1\t1\t", "1001\t20150504\t2\t0.25\t\t\t2", "*",
                    "AttStdRef\tAttDate\tAttPerRef\tAttDiscipline\tAttExcused",
                    "1001\t20150505\t1\t1\tY", "1002\t20150505\t1\t1\tY", "*",
                    "AttStdRef\tAttDate\tAttTimeFrameRef\tAttTruant\tAttAttReasonRef",
                    "1001\t20150506\tAM\t1\tCOLD"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    KVDBStudentAttTable* marks = Open(school.STUD_APER());
    const std::uint32_t s1 = StudentIdx("1001");
    const auto period = [&](const char* key) {
        return static_cast<std::uint32_t>(
            Open(school.PERD())->FindByAdminKey(key)->GetRecordNumber());
    };
    // The first case has a tardy column with an empty cell and stores 0. The third has no tardy
    // column at all and stores no value. The two must stay distinguishable when the marks are read
    // back.
    const struct {
        const char* date;
        const char* period;
        std::int32_t absent;
        std::uint32_t tardy;
        bool excused;
    } cases[] = {
        {"20150504", "1", 100, 0, false},
        {"20150504", "2", 25, 2, false},
        {"20150505", "1", 100, kNone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.period);
        auto mark = marks->FindByOwnerDateTimeFrame(s1, Day(c.date), period(c.period));
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->GetAbsent(), c.absent);
        EXPECT_EQ(mark->GetTardy(), c.tardy);
        EXPECT_EQ(mark->GetExcused(), c.excused);
        EXPECT_EQ(mark->GetAttCodeIdx(), kNone);
    }
    KVDBAttReasonTable* attr = Open(school.ATTR());
    EXPECT_TRUE(attr->FindByAdminKey("_DISCIPLINE_"));
    EXPECT_TRUE(attr->FindByAdminKey("COLD"));
    EXPECT_FALSE(attr->FindByAdminKey("_TRUANT_")) << "a reason was named on the line";
    // Two marks carry a discipline value but share one built-in reason, and the truant mark brings
    // COLD, which makes two reasons in all.
    EXPECT_EQ(attr->GetRecordCount(), 2u);
    KVDBStudentAttTable* frames = Open(school.STUD_ATFR());
    // Marks that refer to a time frame go to a table separate from the period marks. The truant
    // value of 1 on that line counts as a whole absence, 100. The count is asserted first so that
    // record 0 is known to exist before it is read.
    ASSERT_EQ(frames->GetRecordCount(), 1u);
    EXPECT_EQ(frames->Read(0)->GetAbsent(), 100);
    EXPECT_TRUE(Open(school.CALE())->Read(0)->GetHasTimeFrameAtt());
}

TEST_F(EventsImport, TimeSlotsAndTheirErrors) {
    // Of the nine data lines three are stored. A slot must be a number and below 255: both 255 and
    // 300 are refused. An end before its start, as with 6 and 4, is not an error but gives a
    // duration of 0.
    Write("a.kxe",
          {"AttStdRef\tAttDate\tAttStartTimeSlot\tAttEndTimeSlot\tAttAttCodeRef",
           "1001\t20150504\t3\t5\tA", "1001\t20150504\tA\t5\tA", "1001\t20150504\t\t5\tA",
           "1001\t20150505\t6\t4\tA", "1001\t20150505\t255\t255\tA", "1001\t20150505\t8\t300\tA",
           "1001\t20150505\t7\t\tA", "1001\t20150505\t7\tB\tA", "1001\t20150506\t1\t1\tA"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    KVDBStudentAttTable* marks = Open(school.STUD_ADTM());
    EXPECT_EQ(marks->GetRecordCount(), 3u);
    const std::uint32_t s1 = StudentIdx("1001");
    // The duration is the end slot minus the start slot, so 3 to 5 gives 2, and 1 to 1 gives 0.
    // Slots are used directly as the last part of the key, unlike periods, which are referred to
    // by record number.
    const struct {
        const char* date;
        std::uint32_t slot;
        std::uint32_t duration;
    } stored[] = {{"20150504", 3, 2}, {"20150505", 6, 0}, {"20150506", 1, 0}};
    for (const auto& c : stored) {
        auto mark = marks->FindByOwnerDateTimeFrame(s1, Day(c.date), c.slot);
        ASSERT_TRUE(mark) << c.date;
        EXPECT_EQ(mark->GetDuration(), c.duration) << c.date;
    }
    auto calendar = Open(school.CALE())->Read(0);
    // The count is the highest slot reached plus one: slot 6 with duration 0 needs 7 slots, more
    // than the 6 needed by slot 3 with duration 2. The refused lines with 255 and 300 must not
    // raise it.
    EXPECT_EQ(calendar->GetImportedTimeSlotCount(), 7u) << "slot 6, duration 0";
    EXPECT_TRUE(calendar->GetHasDateTimeAtt());
    const struct {
        int line;
        const char* text;
    } errors[] = {{3, "Non-numeric time slot in attendance record."},
                  {4, "Blank time slot in attendance record."},
                  {6, "Time slot out of range in attendance record."},
                  {7, "Time slot out of range in attendance record."},
                  {8, "Blank end time slot in attendance record."},
                  {9, "Non-numeric end time slot in attendance record."}};
    for (const auto& e : errors) {
        // The colon after the number keeps the search from matching a longer line number that
        // begins with the same digits. Exactly one message per refused line is expected, at level
        // 4 and with the reason as its last words.
        const QStringList found = Lines(QString("a.kxe, %1: ").arg(e.line));
        ASSERT_EQ(found.size(), 1) << e.line;
        EXPECT_TRUE(found[0].startsWith("4 ")) << found[0].toStdString();
        EXPECT_TRUE(found[0].endsWith(e.text)) << found[0].toStdString();
    }
}

TEST_F(EventsImport, MissingCalendarDatesAreCreatedWithOneMessagePerSchool) {
    // The message names the student's key as stored, not as the line wrote it.
    Write("a.kxe", {"StdKey\tStdLastName", "S1\tOne", "*",
                    "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef", "s1\t20150504\t1\tA",
                    "S1\t20150505\t1\tA", "1002\t20150505\t1\tA", "1002\t2015-05-06\t1\tA"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    EXPECT_EQ(Lines("calendar date unspecified"),
              QStringList{"4 KVUniversalImport::StoreAttendanceFields: a.kxe, 5:  Found "
                          "attendance value for a calendar date unspecified in the calendar: "
                          "20150504 student: S1"});
    KVDBCalDateTable* cdat = Open(SchoolDb().CDAT());
    EXPECT_EQ(cdat->GetRecordCount(), 2u) << "an unreadable date stores nothing";
    for (const char* date : {"20150504", "20150505"}) {
        // The dates belong to the calendar with record number 0. A date created because a mark
        // needed it counts as a full attendance day, stored as 100 in hundredths.
        auto day = cdat->FindByOwnerDate(0, Day(date));
        ASSERT_TRUE(day) << date;
        EXPECT_EQ(day->GetDailyAttValue(), 100);
    }
    EXPECT_EQ(Open(SchoolDb().STUD_APER())->GetRecordCount(), 3u);
}

TEST_F(EventsImport, AttendanceThatDoesNotCreateDatesSkipsItsLines) {
    Write("a.kxe",
          {"#pragma attendancedoesntcreatedates", "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef",
           "1001\t20150504\t1\tA", "1001\t20150505\t1\tA"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    EXPECT_EQ(Lines("was skipped because"),
              QStringList{"7 KVUniversalImport::StoreAttendanceFields: a.kxe, 3:  20150504 was "
                          "skipped because it was not part of calendar '', and #pragma "
                          "attendancedoesntcreatedates is defined."});
    EXPECT_EQ(Lines("calendar date unspecified").size(), 1);
    EXPECT_EQ(Open(SchoolDb().CDAT())->GetRecordCount(), 0u);
    EXPECT_EQ(Open(SchoolDb().STUD_APER())->GetRecordCount(), 0u);
}

// ---- conduct ----

TEST_F(EventsImport, IncidentsOutcomesAndTheirLinks) {
    // One file defines an incident type, an outcome type, an incident and three outcomes, in the
    // order in which they refer to one another. The incident header names CndInTypeRef twice, and
    // both cells must become type links; the second names DISR, which no table in the file
    // defines.
    Write(
        "a.kxe",
        {"CndInTypeKey\tCndInTypeName\tCndInTypeFightRelated\tCndInTypeHateCrime",
         "FIGHT\tFIGHTING\tY\t", "*",
         "CndOutTypeKey\tCndOutTypeCode\tCndOutTypeSeverity\tCndOutTypeMerits\tCndOutTypePositive",
         "DET\tdet\tMAJOR\t2x\tN", "*",
         "CndInKey\tCndInDate\tCndInTypeRef\tCndInTypeRef\tCndInPerpStdRef\tCndInPerpStaffRef\t"
         "CndInPoliceStation\tCndInPoliceCalled",
         "I1\t20150505\tFIGHT\tDISR\t1001\tT9\tNORTH PRECINCT\t", "*",
         "CndOutKey\tCndOutInRef\tCndOutTypeRef\tCndOutTargetStdRef\tCndOutCompleted\t"
         "CndOutMerits\tCndOutTargetName",
         "O1\tI1\tDET\t1002\tY\t3\tJIM ROE", "O2\tI1\tDET\t1002\tN\t-5\t",
         "O3\tI1\t\t1002\t\tx\t"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    // This lookup creates the record when it is missing, so it cannot fail by itself. The checks
    // on the name and the code are what show that the import stored the type.
    auto fight = Open(school.CDIN_TYPE())->FindOrCreateByAdminKey("FIGHT");
    EXPECT_STREQ(fight->GetName(), "Fighting");
    // The type table has no code column, so the code is made from three letters, FIG. For DET it
    // is the other way round: a code is given but no name, and the name becomes "Det".
    EXPECT_STREQ(fight->GetCode(), "FIG");
    EXPECT_TRUE(fight->GetFightRelated());
    EXPECT_FALSE(fight->GetHateCrime()) << "an empty value is no";
    auto det = Open(school.CDOU_TYPE())->FindOrCreateByAdminKey("DET");
    EXPECT_STREQ(det->GetCode(), "det");
    EXPECT_STREQ(det->GetName(), "Det");
    // The severity word MAJOR is stored as the number 5. The merits "2x" are no number and give 0;
    // the leading 2 is not picked out of the text.
    EXPECT_EQ(det->GetSeverity(), 5u);
    EXPECT_EQ(det->GetMerits(), 0u);
    EXPECT_FALSE(det->GetIsPositive());

    auto incident = Open(school.CDIN())->FindByAdminKey("I1");
    ASSERT_TRUE(incident);
    EXPECT_EQ(incident->GetDate(), Day("20150505"));
    EXPECT_STREQ(incident->GetPoliceStation(), "North Precinct");
    EXPECT_FALSE(incident->GetPoliceCalled());
    const std::uint32_t number = static_cast<std::uint32_t>(incident->GetRecordNumber());
    EXPECT_EQ(Open(school.CDIN_TYLK())->GetRecordCount(), 2u);
    for (const char* type : {"FIGHT", "DISR"}) {
        auto record = school.CDIN_TYPE()->FindOrCreateByAdminKey(type);
        EXPECT_TRUE(school.CDIN_TYLK()->FindByOwnerRecord(
            number, static_cast<std::uint32_t>(record->GetRecordNumber())))
            << type;
    }
    XDBOwnedRecordTable* perps = Open(school.CDIN_PERP());
    // The three outcomes all have student 1002 as their target, yet the student is linked to the
    // incident once. Together with the perpetrator 1001 that makes two links.
    EXPECT_EQ(perps->GetRecordCount(), 2u) << "the perpetrator and the outcomes' target";
    EXPECT_TRUE(perps->FindByOwnerRecord(number, StudentIdx("1001")));
    EXPECT_TRUE(perps->FindByOwnerRecord(number, StudentIdx("1002")));
    EXPECT_FALSE(Open(school.STAF())->FindByAdminKey("T9")) << "staff perpetrators are not stored";

    KVDBCndOutTable* outcomes = Open(school.CDOU());
    const struct {
        const char* key;
        bool completed;
        std::int32_t merits;
    } cases[] = {{"O1", false, 3}, {"O2", true, 0}, {"O3", true, 0}};
    for (const auto& c : cases) {
        // An outcome is found by its incident's record number together with its own key, so the
        // key alone does not identify it. The imported merits keep the 3 of O1, while the negative
        // value of O2 and the "x" of O3 give 0.
        auto outcome = outcomes->FindByOwnerAdminKey(number, c.key);
        ASSERT_TRUE(outcome) << c.key;
        EXPECT_EQ(outcome->GetCompleted(), c.completed) << c.key;
        EXPECT_EQ(outcome->GetImportedMerits(), c.merits) << c.key;
        EXPECT_EQ(outcome->GetTargetIdx(), StudentIdx("1002")) << c.key;
    }
    EXPECT_STREQ(outcomes->FindByOwnerAdminKey(number, "O1")->GetTargetName(), "Jim Roe");
    EXPECT_EQ(outcomes->FindByOwnerAdminKey(number, "O1")->GetTypeIdx(),
              static_cast<std::uint32_t>(det->GetRecordNumber()));
    // An empty type reference leaves the outcome without a type and does not prevent it from being
    // stored.
    EXPECT_EQ(outcomes->FindByOwnerAdminKey(number, "O3")->GetTypeIdx(), kNone);
}

// ---- grades ----

// Custom columns of incidents and outcomes go to the conduct records' own custom values, also
// when one header holds both kinds, in either order.
TEST_F(EventsImport, ConductCustomColumnsReachTheirRecordsCustomValues) {
    // The two lines at the top declare a custom field each, and a column is then named by the
    // record's prefix plus the field's key, as in CndInWitness. I2 and I3 have no incident line of
    // their own; they exist because an outcome refers to them, and must still take the custom
    // value from that outcome's line.
    Write("a.kxe", {"#customcndinfield Witness \"Witness\"", "#customcndoutfield Remark \"Remark\"",
                    "CndInKey\tCndInDate\tCndInWitness", "I1\t20150505\tHall monitor", "*",
                    "CndOutKey\tCndOutInRef\tCndOutRemark", "O1\tI1\tCalled home", "*",
                    "CndOutKey\tCndOutInRef\tCndInWitness\tCndOutRemark",
                    "O2\tI2\tHall monitor\tCalled home", "*",
                    "CndOutKey\tCndOutInRef\tCndOutRemark\tCndInWitness",
                    "O3\tI3\tCalled home\tHall monitor", "*"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    auto witness = Open(school.CIDF())->FindByImportKey("Witness");
    ASSERT_TRUE(witness) << log_.lines.join("\n").toStdString();
    auto remark = Open(school.CODF())->FindByImportKey("Remark");
    ASSERT_TRUE(remark);
    const struct {
        const char* incident;
        const char* outcome;
    } cases[] = {{"I1", "O1"}, {"I2", "O2"}, {"I3", "O3"}};
    // The first pair is read from separate tables, the second from a header with the incident's
    // column first, the third from one with the outcome's column first. All three must end in the
    // same two values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        auto incident = Open(school.CDIN())->FindByAdminKey(c.incident);
        ASSERT_TRUE(incident);
        const auto number = static_cast<std::uint32_t>(incident->GetRecordNumber());
        // A custom value is found by the record number of its owner and that of its field
        // definition. Incidents and outcomes have separate value tables, so a value filed under
        // the wrong kind of record would not be found here.
        auto value = Open(school.CDIN_CUST())
                         ->FindByOwnerFieldDef(
                             number, static_cast<std::uint32_t>(witness->GetRecordNumber()));
        ASSERT_TRUE(value) << log_.lines.join("\n").toStdString();
        EXPECT_STREQ(value->GetValue(), "Hall monitor");

        auto outcome = Open(school.CDOU())->FindByOwnerAdminKey(number, c.outcome);
        ASSERT_TRUE(outcome);
        auto note =
            Open(school.CDOU_CUST())
                ->FindByOwnerFieldDef(static_cast<std::uint32_t>(outcome->GetRecordNumber()),
                                      static_cast<std::uint32_t>(remark->GetRecordNumber()));
        ASSERT_TRUE(note);
        EXPECT_STREQ(note->GetValue(), "Called home");
    }
}

TEST_F(EventsImport, GradeValuesNumbersLettersAndTooLarge) {
    // The value column takes numbers and letter grades alike, and the first character does not
    // settle which it is: -5 is a number and is refused, while a lone "-" is a letter grade. The
    // last column holds excused absences, which are stored as a score of their own.
    Write("a.kxe", {"GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue\tGrdExcAbs",
                    "1001\tENG7-1\tQ4\tFINAL\t95.5\t2", "1002\tENG7-1\tQ4\tFINAL\t200000\t",
                    "1003\tENG7-1\tQ4\tFINAL\tA-\t", "1004\tENG7-1\tQ4\tFINAL\t64.7\t",
                    "1005\tENG7-1\tQ4\tFINAL\t-5\t-0.5", "1006\tENG7-1\tQ4\tFINAL\t-\t"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    auto section = Open(school.SECT())->FindByAdminKey("ENG7-1");
    ASSERT_TRUE(section);
    auto bin = Open(school.BINS())->FindByAdminKey("Q4");
    ASSERT_TRUE(bin);
    auto final = Open(school.GDEF())->FindByImportKey("FINAL");
    ASSERT_TRUE(final);
    const std::uint32_t sec = static_cast<std::uint32_t>(section->GetRecordNumber());
    const std::uint32_t b = static_cast<std::uint32_t>(bin->GetRecordNumber());
    const std::uint32_t def = static_cast<std::uint32_t>(final->GetRecordNumber());
    auto letter = Open(school.GSCR())->FindByKey("A-");
    ASSERT_TRUE(letter);
    auto dash = school.GSCR()->FindByKey("-");
    ASSERT_TRUE(dash) << "a text that begins with '-' stays a letter grade";
    // A refused number must not be taken for a letter grade instead, which would add a grade named
    // "-5" to the school's list.
    EXPECT_FALSE(school.GSCR()->FindByKey("-5"));
    // A score is a single word. Numbers are stored in thousandths, combined by exclusive or with
    // the bias, so 95.5 becomes 95500 before that. A letter grade is stored as the plain record
    // number of its entry. Definition 0 is the one the excused absences go to, and their 2 is
    // stored as 2000.
    const struct {
        const char* student;
        std::uint32_t definition;
        std::uint32_t word;
    } cases[] = {
        {"1001", def, 95500u ^ KVDBStudentBinScore::kScoreBias},
        {"1001", 0, 2000u ^ KVDBStudentBinScore::kScoreBias},
        {"1002", def, kNone},
        {"1003", def, static_cast<std::uint32_t>(letter->GetRecordNumber())},
        {"1004", def, 64700u ^ KVDBStudentBinScore::kScoreBias},
        {"1005", def, kNone},
        {"1005", 0, kNone},
        {"1006", def, static_cast<std::uint32_t>(dash->GetRecordNumber())},
    };
    KVDBStudentBinScoreTable* scores = Open(school.STUD_BSCR());
    for (const auto& c : cases) {
        // A refused value still leaves a score record behind, holding no value. The record is
        // therefore asserted to exist for students 1002 and 1005 too, and the difference is in the
        // word it holds.
        auto score = scores->Find(StudentIdx(c.student), sec, b, c.definition);
        ASSERT_TRUE(score) << c.student;
        EXPECT_EQ(score->GetScore(), c.word) << c.student;
    }
    // Storing a grade also records its definition in the bin, both for the named kind FINAL and
    // for the absences under definition 0.
    EXPECT_TRUE(bin->GetGradeDefs().Contains(def));
    EXPECT_TRUE(bin->GetGradeDefs().Contains(0));
    // The extract has no enrolment lines. A grade line on its own ties the student to the section
    // and the section to the bin.
    EXPECT_TRUE(Open(school.STUD_SECT())->FindByOwnerRecord(StudentIdx("1001"), sec));
    EXPECT_TRUE(Open(school.SECT_BINI())->FindByOwnerRecord(sec, b));
    EXPECT_EQ(
        Lines("Tried to save Grade"),
        (QStringList{"4 KVUniversalImport::StoreGradeField: a.kxe, 3: Tried to save Grade for "
                     "header: 290 value 200000. Value too large, or negative, skipping",
                     "4 KVUniversalImport::StoreGradeField: a.kxe, 6: Tried to save Grade for "
                     "header: 290 value -5. Value too large, or negative, skipping",
                     "4 KVUniversalImport::StoreGradeFields: a.kxe, 6: Tried to save Grade "
                     "for header: 286 value -0.5. Value too large, or negative, skipping"}));
}

// A number written with a plus sign is that number, in every grade column; a letter grade
// that only has a '+' in it stays one.
TEST_F(EventsImport, PlusSignedGradeValuesAreNumbers) {
    // The tardies column is signed as well, so the number reading is checked in more than the
    // value column. "B+" and a lone "+" are the counter-examples that must remain letter grades.
    Write("a.kxe", {"GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue\tGrdTardies",
                    "1001\tENG7-1\tQ4\tFINAL\t+5\t+2", "1002\tENG7-1\tQ4\tFINAL\t+87.5\t",
                    "1003\tENG7-1\tQ4\tFINAL\tB+\t", "1004\tENG7-1\tQ4\tFINAL\t+\t"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    const auto sec = static_cast<std::uint32_t>(
        Open(school.SECT())->FindByAdminKey("ENG7-1")->GetRecordNumber());
    const auto b =
        static_cast<std::uint32_t>(Open(school.BINS())->FindByAdminKey("Q4")->GetRecordNumber());
    const auto def = static_cast<std::uint32_t>(
        Open(school.GDEF())->FindByImportKey("FINAL")->GetRecordNumber());
    XDBLookupRecTable* gscr = Open(school.GSCR());
    // A signed number that was taken for text would show up as an entry in the list of letter
    // grades, so the absence of these three keys is checked along with the scores themselves.
    EXPECT_FALSE(gscr->FindByKey("+5"));
    EXPECT_FALSE(gscr->FindByKey("+2"));
    EXPECT_FALSE(gscr->FindByKey("+87.5"));
    auto bPlus = gscr->FindByKey("B+");
    ASSERT_TRUE(bPlus);
    auto plus = gscr->FindByKey("+");
    ASSERT_TRUE(plus);
    // The sign makes no difference to the stored value: +5 becomes 5000 and +87.5 becomes 87500 in
    // thousandths. The tardies go to definition 2, where +2 is stored as 2000.
    const struct {
        const char* student;
        std::uint32_t definition;
        std::uint32_t word;
    } cases[] = {
        {"1001", def, 5000u ^ KVDBStudentBinScore::kScoreBias},
        {"1001", 2, 2000u ^ KVDBStudentBinScore::kScoreBias},
        {"1002", def, 87500u ^ KVDBStudentBinScore::kScoreBias},
        {"1003", def, static_cast<std::uint32_t>(bPlus->GetRecordNumber())},
        {"1004", def, static_cast<std::uint32_t>(plus->GetRecordNumber())},
    };
    KVDBStudentBinScoreTable* scores = Open(school.STUD_BSCR());
    for (const auto& c : cases) {
        auto score = scores->Find(StudentIdx(c.student), sec, b, c.definition);
        ASSERT_TRUE(score) << c.student;
        EXPECT_EQ(score->GetScore(), c.word) << c.student;
    }
}

TEST_F(EventsImport, GradesThatDoNotCreateSectionsNeedTheSectionAndTheLink) {
    Write("a.kxe",
          {"#pragma gradesdontcreatesections", "GrdStdRef\tGrdSecRef\tGrdValue", "1001\tNOPE\t90"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    EXPECT_FALSE(Open(SchoolDb().SECT())->FindByAdminKey("NOPE"));
    EXPECT_EQ(Open(SchoolDb().STUD_BSCR())->GetRecordCount(), 0u);
}

TEST_F(EventsImport, NumericGradeScoreKeysAreRefusedOncePerHeader) {
    Write("a.kxe", {"GrdScoreKey\tGrdScoreCode\tGrdScoreName", "90\tX\tY", "91.5\tX\tY",
                    "A-\tA-\tA MINUS", "*", "GrdScoreKey\tGrdScoreCode", "B\tB+", "80\t8"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    EXPECT_EQ(Lines("numeric GrdScoreKeys"),
              (QStringList{"4 KVUniversalImport::StoreGradeScoreFields: a.kxe, 2:  GrdScoreKey 90 "
                           "is numeric, numeric GrdScoreKeys are not accepted.",
                           "4 KVUniversalImport::StoreGradeScoreFields: a.kxe, 8:  GrdScoreKey 80 "
                           "is numeric, numeric GrdScoreKeys are not accepted."}));
    XDBLookupRecTable* gscr = Open(SchoolDb().GSCR());
    EXPECT_FALSE(gscr->FindByKey("90"));
    auto minus = gscr->FindByKey("A-");
    ASSERT_TRUE(minus);
    EXPECT_STREQ(minus->GetName(), "A MINUS");
    auto b = gscr->FindByKey("B");
    EXPECT_STREQ(b->GetCode(), "B+");
    EXPECT_STREQ(b->GetName(), "B+") << "the name followed the code while it was the key";
}

// ---- fees ----

TEST_F(EventsImport, FeesNeedAnAmountAndKeepItExactly) {
    // Amounts are kept in ten-thousandths in a signed 32-bit number, so 214748.3647 is the largest
    // possible, stored as 2147483647. F3 is one step above it and F1 has no amount, so neither
    // makes a fee. F4 and F5 each have one usable amount; the other side becomes 0.
    Write("a.kxe", {"FeeStdRef\tFeeKey\tFeeCredit\tFeeDebit\tFeeName\tFeeCategoryRef",
                    "1001\tF1\t\t\tLOCKER\tCLASS", "1001\tF2\t12.50\t\tBOOK\tlunch",
                    "1001\tF3\t214748.3648\t\tBIG\t", "1001\tF4\t-214748.3649\t1\tBIG2\t",
                    "1001\tF5\t214748.3647\tx\tMAX\t", "*",
                    // An empty reference names no staff member and no fee.
                    "FeeStdRef\tFeeKey\tFeeCredit\tFeeEnteredByStaffRef\tFeeTargetFeeRef",
                    "1001\tF6\t1\t\t", "1001\tF7\t1\tT1\tF2"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    // None of the lines names an account, so the fees go to the one with the key "school". Its
    // record number is part of the key by which each fee is looked up below.
    auto account = Open(school.FEAC())->FindOrCreateByAdminKey("school");
    ASSERT_NE(account->GetRecordNumber(), -1);
    const std::uint32_t a = static_cast<std::uint32_t>(account->GetRecordNumber());
    const std::uint32_t s = StudentIdx("1001");
    KVDBFeeTable* fees = Open(school.STUD_FEES());
    EXPECT_FALSE(fees->FindByOwnerAccountAdminKey(s, a, "F1"));
    EXPECT_FALSE(fees->FindByOwnerAccountAdminKey(s, a, "F3"));
    const struct {
        const char* key;
        std::int32_t credit;
        std::int32_t debit;
    } cases[] = {{"F2", 125000, 0}, {"F4", 0, 10000}, {"F5", 2147483647, 0}};
    for (const auto& c : cases) {
        auto fee = fees->FindByOwnerAccountAdminKey(s, a, c.key);
        ASSERT_TRUE(fee) << c.key;
        EXPECT_EQ(fee->GetCredit(), c.credit) << c.key;
        EXPECT_EQ(fee->GetDebit(), c.debit) << c.key;
    }
    // The category is given as the lower-case word "lunch" and stored as the number 5.
    EXPECT_EQ(fees->FindByOwnerAccountAdminKey(s, a, "F2")->GetCategory(), 5u);
    auto staff = Open(school.STAF())->FindByAdminKey("T1");
    ASSERT_TRUE(staff);
    EXPECT_EQ(school.STAF()->GetRecordCount(), 1u) << "no staff member of the empty key";
    EXPECT_FALSE(fees->FindByOwnerAccountAdminKey(s, a, ""));
    // Empty cells in the staff and target columns leave both references without a value. F7 refers
    // to the staff member T1, who is created by that reference, and to F2, which an earlier table
    // of the same file stored.
    const struct {
        const char* key;
        std::uint32_t staff;
        std::uint32_t target;
    } references[] = {
        {"F6", kNone, kNone},
        {"F7", static_cast<std::uint32_t>(staff->GetRecordNumber()),
         static_cast<std::uint32_t>(
             fees->FindByOwnerAccountAdminKey(s, a, "F2")->GetRecordNumber())},
    };
    for (const auto& r : references) {
        auto fee = fees->FindByOwnerAccountAdminKey(s, a, r.key);
        ASSERT_TRUE(fee) << r.key;
        EXPECT_EQ(fee->GetEnteredByStaffIdx(), r.staff) << r.key;
        EXPECT_EQ(fee->GetTargetFeeIdx(), r.target) << r.key;
    }
    EXPECT_EQ(Lines("too large to store"),
              QStringList{"4 KVUniversalImport::StoreFeeFields: a.kxe, 4:  Currency value too "
                          "large to store: 214748.3648"});
}

// An amount is read only as an extract writes amounts, whatever the locale; any other text is
// said to be no amount and gives none, and a fee's amounts are never negative.
TEST_F(EventsImport, FeeAmountsAreTheTextsOwnOrNone) {
    // Commas and brackets are refused wherever they stand, even in "1,234.56", while a leading
    // dollar sign on a plain amount is accepted. In the case of 1234 and "2,50" the credit is
    // enough to make the fee, and the refused debit is stored as 0.
    const struct {
        const char* credit;
        const char* debit;
        bool stored;  // a fee is made: one of the amounts was read
        std::int32_t creditValue;
        std::int32_t debitValue;
    } cases[] = {
        {"1,234", "", false, 0, 0},      {"$1,234", "", false, 0, 0},
        {"1,000,000", "", false, 0, 0},  {"2,50", "", false, 0, 0},
        {"1.234,56", "", false, 0, 0},   {"(12.50)", "", false, 0, 0},
        {"ZZ214", "", false, 0, 0},      {"1,234.56", "", false, 0, 0},
        {"", "-12.50", false, 0, 0},     {"-1", "", false, 0, 0},
        {"$12.50", "", true, 125000, 0}, {"1234", "2,50", true, 12340000, 0},
        {"", "0.5", true, 0, 5000},
    };
    QStringList lines{"FeeStdRef\tFeeKey\tFeeCredit\tFeeDebit"};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        lines << "1001\tF" + QString::number(i) + "\t" + cases[i].credit + "\t" + cases[i].debit;
    Write("a.kxe", lines);
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    auto account = Open(school.FEAC())->FindOrCreateByAdminKey("school");
    const std::uint32_t a = static_cast<std::uint32_t>(account->GetRecordNumber());
    const std::uint32_t s = StudentIdx("1001");
    KVDBFeeTable* fees = Open(school.STUD_FEES());
    QStringList refused;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.credit) + " / " + c.debit);
        auto fee = fees->FindByOwnerAccountAdminKey(s, a, ("F" + std::to_string(i)).c_str());
        // The presence of a fee is compared with the table first, and the amounts are read only if
        // there is one. For the refused cases the missing fee is itself the expected result.
        ASSERT_EQ(fee != nullptr, c.stored);
        if (fee) {
            EXPECT_EQ(fee->GetCredit(), c.creditValue);
            EXPECT_EQ(fee->GetDebit(), c.debitValue);
        }
        // Builds the expected messages in the order credit, then debit, line by line, as the log
        // must have them. Empty cells give no message, and the three readable texts are excepted
        // by name, so a new case with a readable amount has to be added to that exception.
        for (const char* text : {c.credit, c.debit}) {
            const std::string t(text);
            if (!t.empty() && t != "$12.50" && t != "1234" && t != "0.5")
                refused << "7 KVUniversalImport::ReadCurrency: a.kxe, " + QString::number(i + 2) +
                               ":  Currency value could not be translated: " + text;
        }
    }
    EXPECT_EQ(Lines("Currency value"), refused);
}

// The date, time and date-time columns of a fee and of its due moment.
TEST_F(EventsImport, FeesTakeTheirMomentsFromDateTimeAndDateTimeColumns) {
    // F1 gives the fee's own moment as separate date and time columns and the due moment as one
    // combined column. F2 does the reverse, so both ways of writing are checked for both moments.
    Write("a.kxe", {"FeeStdRef\tFeeKey\tFeeCredit\tFeeDate\tFeeTime\tFeeDueDateTime",
                    "1001\tF1\t1\t20150505\t09:05:00 AM\t20150601 01:30:00 PM", "*",
                    "FeeStdRef\tFeeKey\tFeeCredit\tFeeDateTime\tFeeDueDate\tFeeDueTime",
                    "1001\tF2\t1\t20150707 10:00:00 PM\t20150808\t07:15:00 AM"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    auto account = Open(school.FEAC())->FindOrCreateByAdminKey("school");
    ASSERT_NE(account->GetRecordNumber(), -1);
    const std::uint32_t a = static_cast<std::uint32_t>(account->GetRecordNumber());
    const std::uint32_t s = StudentIdx("1001");
    KVDBFeeTable* fees = Open(school.STUD_FEES());
    // Times are compared as milliseconds since midnight. 09:05 in the morning is 9 x 3600000 + 5 x
    // 60000 = 32700000, and 01:30 in the afternoon is 13.5 hours, 48600000. The other two are
    // 22:00 and 07:15.
    const struct {
        const char* key;
        const char* date;
        int time;
        const char* dueDate;
        int dueTime;
    } cases[] = {{"F1", "20150505", 32700000, "20150601", 48600000},
                 {"F2", "20150707", 79200000, "20150808", 26100000}};
    for (const auto& c : cases) {
        auto fee = fees->FindByOwnerAccountAdminKey(s, a, c.key);
        ASSERT_TRUE(fee) << c.key;
        EXPECT_EQ(fee->GetDate(), Day(c.date)) << c.key;
        EXPECT_EQ(fee->GetTime().Milliseconds(), c.time) << c.key;
        EXPECT_EQ(fee->GetDueDate(), Day(c.dueDate)) << c.key;
        EXPECT_EQ(fee->GetDueTime().Milliseconds(), c.dueTime) << c.key;
    }
}

// ---- the small school ----

TEST_F(EventsImport, TheSmallSchoolsEventsReachTheirTables) {
    const QDir source(QString::fromUtf8(AUGURONS_TEST_DATA) + "/small-school");
    const QStringList files = source.entryList({"*.kxe"}, QDir::Files);
    // Guards against a wrong or empty data folder: with no files to copy, the loop below would do
    // nothing and the failure would show up much later, in the counts.
    ASSERT_TRUE(files.contains("year-attendance.kxe"));
    for (const QString& name : files)
        ASSERT_TRUE(QFile::copy(source.filePath(name), dir_.path() + "/school0/" + name));
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    // None of these methods may have logged a line at any level, since the extracts of this school
    // are meant to be read without complaint. The lines are joined into one text so that a failure
    // prints the messages themselves.
    for (const char* method : {"StoreAttCodeFields", "StoreAttReasonFields",
                               "StoreAttendanceFields", "StoreConductFields", "StoreGradeField",
                               "StoreGradeScoreFields", "StoreFeeFields", "ProcessDataLine"})
        EXPECT_EQ(Lines(QString("KVUniversalImport::") + method + ":").join("\n").toStdString(),
                  "");

    KVLDBSchoolDatabase& school = SchoolDb();
    EXPECT_EQ(Open(school.STUD_APER())->GetRecordCount(), 11u);
    KVDBStudentAttTable* daily = Open(school.STUD_ATFR());
    EXPECT_EQ(daily->GetRecordCount(), 6u);
    // The daily marks of this school belong to the time frame with the empty key. It has to be
    // found first because its record number is the last part of each mark's key.
    auto day = Open(school.TIMF())->FindByAdminKey("");
    ASSERT_TRUE(day);
    const std::uint32_t frame = static_cast<std::uint32_t>(day->GetRecordNumber());
    // One mark of each sort: a half day that is excused, stored as 50, a whole day that is not,
    // stored as 100, and a tardy of 1 with no absence value, shown as -1.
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
    const std::uint32_t number = static_cast<std::uint32_t>(incident->GetRecordNumber());
    EXPECT_TRUE(outcomes->FindByOwnerAdminKey(number, "OUT-1")->GetCompleted());
    EXPECT_FALSE(outcomes->FindByOwnerAdminKey(number, "OUT-2")->GetCompleted());

    auto math = Open(school.SECT())->FindByAdminKey("MATH7-1");
    auto q4 = Open(school.BINS())->FindByAdminKey("Q4");
    auto numeric = Open(school.GDEF())->FindByImportKey("NUMERIC");
    // The three lookups are asserted together because the call below uses the record number of
    // each as part of the score's key.
    ASSERT_TRUE(math && q4 && numeric);
    auto score = Open(school.STUD_BSCR())
                     ->Find(StudentIdx("1002"), static_cast<std::uint32_t>(math->GetRecordNumber()),
                            static_cast<std::uint32_t>(q4->GetRecordNumber()),
                            static_cast<std::uint32_t>(numeric->GetRecordNumber()));
    ASSERT_TRUE(score);
    // A grade of 64.7 in thousandths, combined with the bias in the same way as in the tests
    // above.
    EXPECT_EQ(score->GetScore(), 64700u ^ KVDBStudentBinScore::kScoreBias);

    // This payment belongs to a named account, CAF, and not to the "school" account the fee tests
    // use. The account's record number is part of the payment's key, so looking under another
    // account would not find it.
    auto cafeteria = Open(school.FEAC())->FindOrCreateByAdminKey("CAF");
    auto payment = Open(school.STUD_FEES())
                       ->FindByOwnerAccountAdminKey(
                           StudentIdx("1001"),
                           static_cast<std::uint32_t>(cafeteria->GetRecordNumber()), "P-0508");
    ASSERT_TRUE(payment);
    EXPECT_EQ(payment->GetCredit(), 125000);
    EXPECT_EQ(payment->GetDebit(), 0);
}

}  // namespace

// ---- pragmas that change which tables a header's lines write ----

namespace {

enum class Placement { BeforeTheHeader, BetweenDataLines, IncludedBetweenDataLines };

struct TablePragmaCase {
    const char* name;
    const char* pragma;
    Placement placement;
};

// GoogleTest finds this function through the namespace of the argument's type, so it has to stay
// beside the struct. Without it, failures would show a case as raw bytes.
void PrintTo(const TablePragmaCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds a parameter to the fixture above, so the importer, the log and the helper functions are the
// same as in the plain tests. The parameter decides the extract that is written and, through
// Before, the result that is expected.
class TablePragmas : public EventsImport, public ::testing::WithParamInterface<TablePragmaCase> {
protected:
    // The extract: a student, then the table the pragma is about, its pragma where the case
    // puts it. Sections name the terms Q1 and Q2, attendance lines the period "DAY".
    void WriteExtract(bool sections) {
        const TablePragmaCase& c = GetParam();
        const QString pragma = QString("#pragma ") + c.pragma;
        QStringList lines{"StdKey\tStdLastName", "1001\tCarter", "*"};
        if (c.placement == Placement::BeforeTheHeader) lines << pragma;
        if (sections)
            lines << "SecKey\tSecName\tSecTermRef"
                  << "X1\tSec One\tQ1";
        else
            lines << "AttStdRef\tAttDate\tAttPerRef\tAttAbs"
                  << "1001\t20150504\tDAY\t1";
        if (c.placement == Placement::BetweenDataLines) lines << pragma;
        if (c.placement == Placement::IncludedBetweenDataLines) {
            lines << "#include \"pragma.txt\"";
            Write("pragma.txt", {pragma});
        }
        lines << (sections ? "X2\tSec Two\tQ2" : "1001\t20150505\tDAY\t1") << "*";
        Write("a.kxe", lines);
    }
    bool Before() const { return GetParam().placement == Placement::BeforeTheHeader; }
    // Every line the run wrote at level 3 (errors).
    QStringList Errors() const {
        QStringList errors;
        for (const QString& line : log_.lines)
            if (line.startsWith("3 ")) errors.append(line);
        return errors;
    }
};

TEST_P(TablePragmas, TheRunSucceedsAndStoresTheLinesAsThePragmaSays) {
    const bool sections = QByteArray(GetParam().pragma).endsWith("arebins");
    WriteExtract(sections);
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    EXPECT_EQ(Errors().join("\n").toStdString(), "");
    EXPECT_EQ(errText_.toStdString(), "");
    KVLDBSchoolDatabase& school = SchoolDb();
    if (sections) {
        // Each line read under the pragma links its section to the bin of its term.
        QStringList links;
        KVDBSectionTable* sects = Open(school.SECT());
        KVDBBinTable* bins = Open(school.BINS());
        XDBOwnedRecordTable* secBins = Open(school.SECT_BINS());
        // Goes through the link records by number and writes each as section key, slash, bin key.
        // The owner of a link is the section and the linked record is the bin, and both are held
        // as record numbers that must be looked up.
        for (std::uint32_t n = 0; n < secBins->GetRecordCount(); ++n) {
            auto link =
                XDBRecordAs<XDBOwnedRecord>(secBins->ReadRecord(static_cast<std::int32_t>(n)));
            links << QString(sects->Read(static_cast<std::int32_t>(link->GetOwnerIdx()))
                                 ->GetAdminKey()) +
                         "/" +
                         bins->Read(static_cast<std::int32_t>(link->GetRecordIdx()))->GetAdminKey();
        }
        // The links are compared as a sorted list, so the test depends on which links exist and
        // not on the order in which they were stored.
        links.sort();
        EXPECT_EQ(links, Before() ? QStringList({"X1/Q1", "X2/Q2"}) : QStringList{"X2/Q2"});
    } else {
        // Each line read under the pragma is a daily mark, the others period marks.
        EXPECT_EQ(Open(school.STUD_ATFR())->GetRecordCount(), Before() ? 2u : 1u);
        // The two counts add up to the two data lines in either case: a line is stored as a daily
        // mark or as a period mark, never as both.
        EXPECT_EQ(Open(school.STUD_APER())->GetRecordCount(), Before() ? 0u : 1u);
    }
}

const TablePragmaCase kTablePragmaCases[] = {
    {"TermsAreBinsBeforeTheHeader", "termsarebins", Placement::BeforeTheHeader},
    {"TermsAreBinsBetweenDataLines", "termsarebins", Placement::BetweenDataLines},
    {"TermsAreBinsIncluded", "termsarebins", Placement::IncludedBetweenDataLines},
    {"RepPersAreBinsBeforeTheHeader", "reppersarebins", Placement::BeforeTheHeader},
    {"RepPersAreBinsBetweenDataLines", "reppersarebins", Placement::BetweenDataLines},
    {"RepPersAreBinsIncluded", "reppersarebins", Placement::IncludedBetweenDataLines},
    {"DailyBeforeTheHeader", "periodattendancehasdaily DAY", Placement::BeforeTheHeader},
    {"DailyBetweenDataLines", "periodattendancehasdaily DAY", Placement::BetweenDataLines},
    {"DailyIncluded", "periodattendancehasdaily DAY", Placement::IncludedBetweenDataLines},
};

INSTANTIATE_TEST_SUITE_P(Placements, TablePragmas, ::testing::ValuesIn(kTablePragmaCases),
                         [](const ::testing::TestParamInfo<TablePragmaCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in such a
                             // name, so the names in the list must have no spaces or hyphens.
                             return std::string(info.param.name);
                         });

}  // namespace

// Puts a folder where a table's file belongs once the first section line is stored, so that no
// later open of that table can succeed.
class BlockingImport : public ImportOnly {
public:
    using ImportOnly::ImportOnly;
    // The path of the table file to block. It must be set before the import starts; an empty
    // string means there is nothing to block or that it has already been done.
    QString blocked;

protected:
    // The line is stored first and the path blocked afterwards, so the first section goes in
    // normally. The file must be removed before a folder of the same name can be made, and the
    // folder inside it keeps it from being empty. Clearing the path makes this happen once.
    void RunStoreMethod(KVStoreMethod method) override {
        ImportOnly::RunStoreMethod(method);
        if (method != KVStoreMethod::Section || blocked.isEmpty()) return;
        QFile::remove(blocked);
        QDir().mkpath(blocked + "/in-the-way");
        blocked.clear();
    }
};

// A table that cannot be opened when a pragma between data lines needs it ends the school with
// the extract line and the table's name, never the path of the school's working files.
TEST_F(EventsImport, ATableThatCannotBeOpenedIsNamedWithItsExtractLine) {
    Write("a.kxe", {"StdKey\tStdLastName", "1001\tCarter", "*", "SecKey\tSecName\tSecTermRef",
                    "X1\tSec One\tQ1", "#pragma termsarebins", "X2\tSec Two\tQ2", "*"});
    // The fixture's importer is dropped before another one is made over the same school list,
    // local store and log, so that two importers never exist side by side.
    import_.reset();
    auto blocking = std::make_unique<BlockingImport>(&list_, local_.get(), nullptr, &log_, false);
    XFileSpec folder;
    local_->GetSchoolFolder(folder, "S0");
    blocking->blocked = platform::ToOsPathString(folder.Path()) + "/SECT_BINS.TBL";
    blocking->CountPendingWork();
    QStringList results;
    blocking->ImportUpdateSchools(&results);
    blocking.reset();
    EXPECT_TRUE(
        errText_.contains("a.kxe, 6:  The school's table SECT_BINS could not be opened "
                          "for writing (error "))
        << errText_.toStdString();
    // The message may name the table but not its file. The dot and extension tell the two apart,
    // since the table's name alone is expected in the text.
    EXPECT_FALSE(errText_.contains("SECT_BINS.TBL")) << errText_.toStdString();
}

// Should a store still find its table closed, only that line is lost: its error names the extract
// line and the table, and the lines after it are stored.
class ClosedTableImport : public ImportOnly {
public:
    using ImportOnly::ImportOnly;

protected:
    // The counter goes up for student lines alone, because the method is compared first. The
    // second student throws before the real store method is called, so nothing of that line is
    // written. The exception's text contains a path and its second argument the table name, and
    // only the latter may reach the log.
    void RunStoreMethod(KVStoreMethod method) override {
        if (method == KVStoreMethod::Student && ++students_ == 2)
            throw XDBTableNotOpenError(
                "Storing a record needs the table open for writing: \\tmp\\w\\STUD.TBL", "STUD");
        ImportOnly::RunStoreMethod(method);
    }

private:
    // Counts over the importer's whole life, not per file. It passes 2 just once, so the third
    // student is stored normally.
    int students_ = 0;
};

TEST_F(EventsImport, AStoreThatFindsItsTableClosedCostsOnlyItsLine) {
    Write("a.kxe", {"StdKey\tStdLastName", "1001\tCarter", "1002\tNguyen", "1003\tLi", "*"});
    import_.reset();
    auto closed = std::make_unique<ClosedTableImport>(&list_, local_.get(), nullptr, &log_, false);
    closed->CountPendingWork();
    QStringList results;
    // The lost line does not make the run fail: the result is still 0, and the loss is visible
    // only through the error in the log.
    EXPECT_EQ(closed->ImportUpdateSchools(&results), 0) << errText_.toStdString();
    closed.reset();
    EXPECT_EQ(Lines("KVUniversalImport::ProcessImportFile: a.kxe").join("\n").toStdString(),
              "3 KVUniversalImport::ProcessImportFile: a.kxe, 3:  Storing the line needed the "
              "school's table STUD, which was not open for writing; the line was not fully "
              "stored.");
    // The student before the failure and the one after it are both stored, which shows that the
    // import went on with the next line instead of giving up the file or the school.
    KVDBStudentTable* students = Open(SchoolDb().STUD());
    EXPECT_TRUE(students->FindByAdminKey("1001"));
    EXPECT_FALSE(students->FindByAdminKey("1002"));
    EXPECT_TRUE(students->FindByAdminKey("1003"));
}
