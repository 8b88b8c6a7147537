// Attendance codes, reasons and marks as the import stores them.
#include "tests/import/events_import_fixture.h"

namespace {

using eventstest::Day;
using eventstest::EventsImport;
using eventstest::ImportOnly;
using eventstest::kNone;

// ---- attendance codes and reasons ----

TEST_F(EventsImport, AttendanceCodeValuesAreExactAndFollowTheColumnOrder) {
    // Absence amounts are stored in hundredths, cut off and not rounded: 0.53 gives 53 and 1.239
    // gives 123. Tardy amounts are whole numbers, so 1.5 gives 0. Text that isn't an amount, such
    // as 1/2 or 2x, and the oversized 99999999999 give 0 as well. Where two columns set the same
    // field, the later one wins: 0.5 and then an unexcused 1 gives 100, and a Y followed by an
    // unexcused tardy leaves the code not excused.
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
        // An empty flag is no yes: the code is excused only when the line says so.
        {"AttCodeExcused\tAttCodeAbs", "\t1", 100, 0, false},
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
    QStringList lines;
    // Each case is a block of its own, made of a header, one line and the closing *, so the next
    // case can have other columns. Its key is C and its index, by which the loop below finds it
    // again.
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
        // No case has a reason column, so the code must refer to no reason.
        EXPECT_EQ(code->GetReasonIdx(), kNone);
        EXPECT_TRUE(code->IsDefinedExplicit());
    }
    // This is C16, the last case and the only one with a name, so it has to stay at the end of the
    // table. Its code is kept as written, while the capitals of its name become Excused Absence.
    // The word in the name doesn't make the code excused, as the loop has checked.
    auto named = attc->FindByAdminKey(("C" + std::to_string(std::size(cases) - 1)).c_str());
    EXPECT_STREQ(named->GetCode(), "EA");
    EXPECT_STREQ(named->GetName(), "Excused Absence");
}

TEST_F(EventsImport, DisciplineAndTruantReasonsAreCreatedOnceAndOnlyWithoutANamedReason) {
    // D1 and D2 need the same reason, which must be made only once. T1 names a reason and T2
    // leaves it empty. The empty reference still makes a record with an empty key, but it doesn't
    // count as a named reason, so T2 is what brings _TRUANT_ into the table.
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
    // The health column is empty on this line and the reason still counts as sick, unlike the
    // empty excused flag of a code, which is a no.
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
    // The discipline amount becomes the code's absence in hundredths, so 2 is stored as 200.
    auto d2 = Open(SchoolDb().ATTC())->FindByAdminKey("D2");
    EXPECT_EQ(d2->GetAbsent(), 200);
}

// ---- attendance marks ----

// Every mark through the STDT index (or another one with its order), which must list the
// records in key order.
void ExpectIndexInKeyOrder(KVDBStudentAttTable* table, XDBIndex* index = nullptr,
                           XDBCompareFn compare = &KVDBStudentAtt::CompareOwnerDateTimeFrame) {
    // Null stands for the date index, which fits the default comparison. A caller that passes
    // another index must pass its comparison too, or an index in good order could fail here.
    if (index == nullptr) index = table->GetDateIndex();
    // Equal counts show that no mark is missing from the index, which the order alone wouldn't
    // tell. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(index->GetCount(), table->GetRecordCount());
    std::unique_ptr<XDBRecord> previous;
    for (std::uint32_t i = 0; i < index->GetCount(); ++i) {
        std::unique_ptr<XDBRecord> record = index->ReadEntryRecord(i);
        if (previous != nullptr) {
            // The comparison is strict, so two neighbours with the same key fail just like two in
            // the wrong order.
            ASSERT_LT(compare(previous.get(), record.get()), 0) << "entry " << i;
        }
        previous = std::move(record);
    }
}

TEST_F(EventsImport, PeriodMarksInAnyOrderAreFoundThroughTheirIndex) {
    const char* students[] = {"1001", "1002", "1003"};
    const char* dates[] = {"20150504", "20150505", "20150506", "20150507"};
    const char* periods[] = {"1", "2", "3"};
    // The sum of the indexes spreads both codes over students, days and periods: 0, 1, 2 adds up
    // to 3 and gives A, while 0, 0, 1 gives P. The check below calls this again with the same
    // indexes, so the files and the expectation can't drift apart.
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
    QStringList second{"AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef"};
    // Days and students run backwards here, so the marks arrive far from key order; only the
    // periods still rise.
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
    // Three students, four days and three periods make 36, with 18 marks from each of the first
    // two files. The third file's first line meets a key that exists already, and its period 9 has
    // no code.
    EXPECT_EQ(marks->GetRecordCount(), 36u) << "one mark per key; a line without code adds none";
    ExpectIndexInKeyOrder(marks);
    auto a = Open(school.ATTC())->FindByAdminKey("A");
    // The line above has opened this table for writing, so it needs no second Open.
    auto p = school.ATTC()->FindByAdminKey("P");
    for (int s = 0; s < 3; ++s)
        for (int d = 0; d < 4; ++d)
            for (int q = 0; q < 3; ++q) {
                SCOPED_TRACE(std::string(students[s]) + " " + dates[d] + " " + periods[q]);
                // A mark's key holds the record number of its period, not the period's text, so
                // the period has to be looked up first.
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
                // Here -1, and kNone for the tardy amount, mean that the mark has no amount of its
                // own, which is not the same as a stored 0.
                EXPECT_EQ(mark->GetAbsent(), -1) << "no value columns";
                EXPECT_EQ(mark->GetTardy(), kNone);
                EXPECT_EQ(mark->GetAttReasonIdx(), kNone);
            }
    // Period marks set the date and time flag of the calendar. The other flag belongs to marks
    // given through AttTimeFrameRef, as MarkValuesFollowTheValueColumns checks.
    auto calendar = Open(school.CALE())->Read(0);
    EXPECT_TRUE(calendar->GetHasDateTimeAtt());
    EXPECT_FALSE(calendar->GetHasTimeFrameAtt());
}

// Section marks have a second index by (student, section, date): both must come out in order
// whether a file lists its marks student by student or not.
TEST_F(EventsImport, SectionMarksEnterBothIndexesInOrder) {
    const char* students[] = {"1001", "1002", "1003"};
    const char* dates[] = {"20150504", "20150505", "20150506"};
    const char* sections[] = {"S9", "S1", "S5"};
    QStringList first{"AttStdRef\tAttDate\tAttSecRef\tAttAbs"};
    for (int s = 0; s < 3; ++s)
        for (int d = 0; d < 2; ++d)
            for (int c = 0; c < 3; ++c)
                first << QString("%1\t%2\t%3\t1").arg(students[s], dates[d], sections[c]);
    QStringList second{"AttStdRef\tAttDate\tAttSecRef\tAttAbs"};
    // The section is the outer loop now and the students run backwards, so each student comes back
    // once per section and neither index is handed its keys in rising order.
    for (int c = 0; c < 3; ++c)
        for (int s = 2; s >= 0; --s)
            second << QString("%1\t%2\t%3\t1").arg(students[s], dates[2], sections[c]);
    Write("a.kxe", first);
    Write("b.kxe", second);
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVDBStudentAttTable* marks = Open(SchoolDb().STUD_ASEC());
    // The first file gives 3 by 2 by 3, or 18 marks, and the second 3 by 3, or 9, on the one
    // remaining day.
    EXPECT_EQ(marks->GetRecordCount(), 27u);
    ExpectIndexInKeyOrder(marks);
    // The helper takes null for the date index, so without this check a missing second index would
    // make it read the first one instead.
    ASSERT_NE(marks->GetTimeFrameIndex(), nullptr);
    ExpectIndexInKeyOrder(marks, marks->GetTimeFrameIndex(),
                          &KVDBStudentAtt::CompareOwnerTimeFrameDate);
}

TEST_F(EventsImport, MarkValuesFollowTheValueColumns) {
    // The first line fills three absence columns and the mark ends at 100, not excused. On the
    // second line the empty columns leave the 0.25 alone, which gives 25.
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
    // The key must be one the file uses, because the record found is read at once.
    const auto period = [&](const char* key) {
        return static_cast<std::uint32_t>(
            Open(school.PERD())->FindByAdminKey(key)->GetRecordNumber());
    };
    const struct {
        const char* date;
        const char* period;
        std::int32_t absent;
        std::uint32_t tardy;
        bool excused;
    } cases[] = {
        // The empty tardy column says nothing: the mark has no tardy amount of its own.
        {"20150504", "1", 100, kNone, false},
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
        // None of these blocks has a code column, so the amounts stand on the mark itself.
        EXPECT_EQ(mark->GetAttCodeIdx(), kNone);
    }
    KVDBAttReasonTable* attr = Open(school.ATTR());
    EXPECT_TRUE(attr->FindByAdminKey("_DISCIPLINE_"));
    EXPECT_TRUE(attr->FindByAdminKey("COLD"));
    EXPECT_FALSE(attr->FindByAdminKey("_TRUANT_")) << "a reason was named on the line";
    // These are _DISCIPLINE_ and COLD; the discipline lines of the two students share one record.
    EXPECT_EQ(attr->GetRecordCount(), 2u);
    // Marks given by time frame go to a table of their own, apart from the period marks. The
    // truant amount of 1 becomes an absence of 100.
    KVDBStudentAttTable* frames = Open(school.STUD_ATFR());
    ASSERT_EQ(frames->GetRecordCount(), 1u);
    EXPECT_EQ(frames->Read(0)->GetAbsent(), 100);
    EXPECT_TRUE(Open(school.CALE())->Read(0)->GetHasTimeFrameAtt());
}

TEST_F(EventsImport, TimeSlotsAndTheirErrors) {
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
    const struct {
        const char* date;
        std::uint32_t slot;
        std::uint32_t duration;
    } stored[] = {{"20150504", 3, 2}, {"20150505", 4, 2}, {"20150506", 1, 0}};
    for (const auto& c : stored) {
        auto mark = marks->FindByOwnerDateTimeFrame(s1, Day(c.date), c.slot);
        ASSERT_TRUE(mark) << c.date;
        EXPECT_EQ(mark->GetDuration(), c.duration) << c.date;
    }
    auto calendar = Open(school.CALE())->Read(0);
    // The count is the highest end slot plus one: 4 + 2 + 1 is 7, while the mark at slot 3 reaches
    // only 3 + 2 + 1, or 6. The refused 255 and 300 must not raise it.
    EXPECT_EQ(calendar->GetImportedTimeSlotCount(), 7u) << "slot 4, duration 2";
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
        const QStringList found = Lines(QString("a.kxe, %1: ").arg(e.line));
        ASSERT_EQ(found.size(), 1) << e.line;
        // A log line begins with its level, so this asks for level 4.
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
        // The created dates belong to the calendar with record number 0.
        auto day = cdat->FindByOwnerDate(0, Day(date));
        ASSERT_TRUE(day) << date;
        // No column gives this value; a created date gets 100 by itself.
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
    // The message about the missing date still comes once, although the date isn't created.
    EXPECT_EQ(Lines("calendar date unspecified").size(), 1);
    EXPECT_EQ(Open(SchoolDb().CDAT())->GetRecordCount(), 0u);
    EXPECT_EQ(Open(SchoolDb().STUD_APER())->GetRecordCount(), 0u);
}

}  // namespace
