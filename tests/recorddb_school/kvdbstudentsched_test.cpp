// Student schedules and aggregates: entry packing and its refusals, ordered insertion, the day
// list of the daily schedule, the attendance bit string, round trips and finders.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorddb/school/kvdbstudentsched.h"
#include "school_test_util.h"

namespace {

using schooltest::ErrorOf;
using E = KVDBScheduleEntry;
// Passed for a missing room, bell or period. It is also the value of the second word of an
// unordered entry.
const std::uint32_t kNone = 0xFFFFFFFFu;

class StudentSchedTest : public schooltest::SchoolFixture {};

// ---- entries ----

TEST(ScheduleEntryTest, PacksAndUnpacksEveryField) {
    // The section takes the upper 20 bits and the room the lower 12: 0xFFFFF shifted left by 12,
    // plus 17 (0x011), gives 0xFFFFF011. The section used here is the largest that fits.
    const std::uint32_t first = E::PackSectionRoom(0xFFFFF, 17);
    EXPECT_EQ(first, 0xFFFFF011u);
    EXPECT_EQ(E::SectionOf(first), 0xFFFFFu);
    EXPECT_EQ(E::RoomOf(first), 17u);
    // A missing room is stored as twelve set bits, so the 32-bit "none" shrinks to 0xFFF.
    EXPECT_EQ(E::PackSectionRoom(5, kNone), (5u << 12) | 0xFFFu);
    // The second word holds the order in its top 8 bits, then 12 bits of bell and 12 of period: 3,
    // 4 and 5 give 0x03, 0x004 and 0x005.
    const std::uint32_t second = E::PackTimeslot(3, 4, 5);
    EXPECT_EQ(second, 0x03004005u);
    EXPECT_EQ(E::OrderOf(second), 3u);
    EXPECT_EQ(E::BellOf(second), 4u);
    EXPECT_EQ(E::PeriodOf(second), 5u);
    // Order 255 with neither bell nor period sets all 32 bits, which is exactly the unordered
    // mark. The next line shows that bell 0xFFE, one below the code for none, is still packed as a
    // number.
    EXPECT_EQ(E::PackTimeslot(255, kNone, kNone), E::kUnordered);
    EXPECT_EQ(E::PackTimeslot(0, 0xFFE, kNone), 0x00FFEFFFu);
}

struct RefusalCase {
    const char* label;
    // The call is wrapped in a function so that it throws inside EXPECT_THROW and not while the
    // list of cases is being built.
    std::function<void()> pack;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

// Packing needs no database, so this suite does without the school fixture.
class EntryRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EntryRefusalTest, NumbersBeyondTheirFieldAreRefused) {
    EXPECT_THROW(GetParam().pack(), XException);
}

// Each number is too large for its field: 0x100000 needs 21 bits, 0x1000 and 5000 exceed the
// 12-bit limit of 4095, and 256 does not fit in a byte. The section has no code for none, so kNone
// is refused there while a room accepts it.
INSTANTIATE_TEST_SUITE_P(
    Fields, EntryRefusalTest,
    ::testing::Values(RefusalCase{"Section", [] { E::PackSectionRoom(0x100000, 1); }},
                      RefusalCase{"SectionNone", [] { E::PackSectionRoom(kNone, 1); }},
                      RefusalCase{"RoomWide", [] { E::PackSectionRoom(1, 0x1000); }},
                      // 0xFFF itself would read back as "no room".
                      RefusalCase{"RoomNoneCode", [] { E::PackSectionRoom(1, 0xFFF); }},
                      RefusalCase{"Bell", [] { E::PackTimeslot(1, 0x1000, 1); }},
                      RefusalCase{"Period", [] { E::PackTimeslot(1, 1, 5000); }},
                      RefusalCase{"Order", [] { E::PackTimeslot(256, 1, 1); }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.label; });

// The order bytes of an entry list, 255 for unordered entries.
std::vector<std::uint32_t> Orders(const XDBDualUInt32Array& entries) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i) {
        std::uint32_t a = 0, b = 0;
        // An entry comes back as two words, and the order is in the second.
        entries.GetAt(i, &a, &b);
        out.push_back(E::OrderOf(b));
    }
    return out;
}

std::vector<std::uint32_t> Orders(const XDBMultiDualUInt32ArrayElement& element) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < element.GetCount(); ++i)
        out.push_back(KVDBDateSectionTimeslotArray::GetOrder(element, i));
    return out;
}

// The list grows as follows, by section: 9; 9 1; 8 9 1; 8 9 2 1; 8 9 2 3 1; 8 9 2 3 4 1; and 7 at
// the end. Section 2 with order 0 lands behind the unordered 8 and 9, so their order byte 255 must
// not count as larger than 0. The arguments of InsertOrdered are section, room, order, bell and
// period.
TEST_F(StudentSchedTest, TermScheduleKeepsSlotOrderAndOneCopyOfAnEntry) {
    KVDBStudentTermSched sched(db_.get());
    auto& entries = sched.GetSectionTimeslots();
    entries.Append(9, kNone);
    entries.InsertOrdered(1, 1, 2, kNone, 1);
    entries.Prepend(8, 3);
    entries.InsertOrdered(2, 1, 0, kNone, 1);
    entries.InsertOrdered(3, 1, 1, kNone, 1);
    entries.InsertOrdered(4, 1, 1, kNone, 2);  // equal order: after the one inserted before
    entries.InsertOrdered(3, 1, 1, kNone, 1);  // identical: kept once
    entries.Append(7, 2);
    EXPECT_EQ(Orders(entries), (std::vector<std::uint32_t>{255, 255, 0, 1, 1, 2, 255}));
    std::uint32_t a = 0, b = 0;
    entries.GetAt(0, &a, &b);
    EXPECT_EQ(a, (8u << 12) | 3u);
    EXPECT_EQ(b, kNone);
    entries.GetAt(1, &a, &b);
    // Section 9 was appended without a room, so its low 12 bits are all set.
    EXPECT_EQ(a, (9u << 12) | 0xFFFu);
    entries.GetAt(4, &a, &b);
    EXPECT_EQ(E::SectionOf(a), 4u);
    EXPECT_EQ(b, 0x01FFF002u);
    entries.GetAt(6, &a, &b);
    EXPECT_EQ(E::SectionOf(a), 7u);
}

// The first argument is the day, the rest are as in the term schedule. Day 4 ends as sections 5,
// 2, 3, 3, 1, 6. The second, identical insert of section 3 stays, whereas the term list drops such
// a copy.
TEST_F(StudentSchedTest, DailyScheduleInsertsIntoEachDayAndKeepsDuplicates) {
    KVDBStudentDailySched sched(db_.get());
    auto& days = sched.GetSectionTimeslots();
    days.InsertOrdered(4, 1, 1, 2, 0, 1);
    days.InsertOrdered(4, 2, 1, 0, 0, 1);
    days.InsertOrdered(4, 3, 1, 1, 0, 1);
    days.Prepend(4, 5, kNone);
    days.InsertOrdered(4, 3, 1, 1, 0, 1);
    days.Append(4, 6, 2);
    days.Append(1, 7, 2);
    const auto* day = days.FindElement(4);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(Orders(*day), (std::vector<std::uint32_t>{255, 0, 1, 1, 2, 255}));
    EXPECT_EQ(KVDBDateSectionTimeslotArray::GetSectionIdx(*day, 0), 5u);
    EXPECT_EQ(KVDBDateSectionTimeslotArray::GetSectionIdx(*day, 2), 3u);
    EXPECT_EQ(KVDBDateSectionTimeslotArray::GetSectionIdx(*day, 5), 6u);
    // Day 4 has six entries, so index 6 is the first one out of range and must throw.
    EXPECT_THROW(KVDBDateSectionTimeslotArray::GetSectionIdx(*day, 6), XException);
    EXPECT_EQ(days.GetElementCount(), 2u);
    // Days are kept sorted by key: day 1 was added last and is still the first element.
    EXPECT_EQ(days.GetElementAt(0)->GetKey(), 1u);
}

TEST_F(StudentSchedTest, SetDayCountMakesExactlyTheDaysOfTheRange) {
    KVDBStudentDailySched sched(db_.get());
    auto& days = sched.GetSectionTimeslots();
    days.SetDayCount(3);
    ASSERT_EQ(days.GetElementCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(days.GetElementAt(i)->GetKey(), i);
        EXPECT_EQ(days.GetElementAt(i)->GetCount(), 0u);
    }
    days.Append(0, 1, 1);
    days.Append(2, 2, 2);
    // Shrinking drops days 1 and 2 with their entries and leaves day 0 untouched, including the
    // entry added above.
    days.SetDayCount(1);
    ASSERT_EQ(days.GetElementCount(), 1u);
    EXPECT_EQ(days.GetElementAt(0)->GetCount(), 1u);
    days.SetDayCount(0);
    EXPECT_EQ(days.GetElementCount(), 0u);

    // Keys that are not the days 0 to c-1 still end as exactly the days asked for.
    days.Append(5, 1, 1);
    days.Append(1, 1, 1);
    // Starting from days 1 and 5, a count of 3 has to remove day 5, add the empty days 0 and 2,
    // and keep day 1 with its entry. Comparing only the number of elements would not be enough, as
    // the keys have gaps.
    days.SetDayCount(3);
    ASSERT_EQ(days.GetElementCount(), 3u);
    EXPECT_EQ(days.GetElementAt(1)->GetCount(), 1u);
    EXPECT_EQ(days.GetElementAt(2)->GetKey(), 2u);
}

// ---- attendance string ----

std::vector<unsigned> Bytes(const KVDBStudentAggr& aggr) {
    const XDBBlobField& blob = aggr.GetAttAggregate();
    // Widening the bytes to unsigned lets them be compared with plain numbers and printed as such.
    return std::vector<unsigned>(blob.GetBytes(), blob.GetBytes() + blob.GetLength());
}

// The string is a two-byte day count followed by three bits for each day, rounded up to whole
// bytes, so length is 2 + ceil(3 * days / 8). The fields high and low are the two count bytes.
struct DayCountCase {
    std::uint32_t days;
    std::uint32_t length;
    unsigned high;
    unsigned low;
};

class AttDayCountTest : public StudentSchedTest,
                        public ::testing::WithParamInterface<DayCountCase> {};

TEST_P(AttDayCountTest, SizesTheStringAndWritesTheCountBigEndian) {
    KVDBStudentAggr aggr(db_.get());
    aggr.SetAttDayCount(GetParam().days);
    const std::vector<unsigned> bytes = Bytes(aggr);
    ASSERT_EQ(bytes.size(), GetParam().length);
    EXPECT_EQ(bytes[0], GetParam().high);
    EXPECT_EQ(bytes[1], GetParam().low);
    // A freshly sized string has code 0 for each day.
    for (std::size_t i = 2; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0u) << i;
    EXPECT_EQ(aggr.GetAttDayCount(), GetParam().days);
}

// For 300 days, 900 bits need 113 bytes and the count makes it 115; 300 is 0x012C. Eight days fill
// exactly three bytes. The count has 16 bits, so 65535 is the largest: 196605 bits, 24576 bytes,
// 24578 in all.
INSTANTIATE_TEST_SUITE_P(Counts, AttDayCountTest,
                         ::testing::Values(DayCountCase{0, 2, 0, 0}, DayCountCase{1, 3, 0, 1},
                                           DayCountCase{8, 5, 0, 8},
                                           DayCountCase{300, 115, 0x01, 0x2C},
                                           DayCountCase{65535, 24578, 0xFF, 0xFF}));

// Codes fill each byte from its lowest bit. Day 0 with 5 and day 1 with 3 give 5 + (3 << 3) = 29,
// or 0x1D. Day 2 starts at bit 6 and crosses into the next byte: two bits of its 7 turn 0x1D into
// 0xDD, and the third becomes the 0x01.
TEST_F(StudentSchedTest, DayCodesArePackedThreeBitsADayAcrossBytes) {
    KVDBStudentAggr aggr(db_.get());
    aggr.SetAttDayCount(2);
    aggr.SetAttDayCode(0, 5);
    aggr.SetAttDayCode(1, 3);
    EXPECT_EQ(Bytes(aggr), (std::vector<unsigned>{0, 2, 0x1D}));

    aggr.SetAttDayCount(3);
    aggr.SetAttDayCode(2, 7);  // stream bits 22 to 24
    EXPECT_EQ(Bytes(aggr), (std::vector<unsigned>{0, 3, 0xDD, 0x01}));
    EXPECT_EQ(aggr.GetAttDayCode(0), 5u);
    EXPECT_EQ(aggr.GetAttDayCode(1), 3u);
    EXPECT_EQ(aggr.GetAttDayCode(2), 7u);
    // 9 is 1001 in binary, so 1 is stored. The check of day 1 shows that the extra bit does not
    // spill into a neighbour.
    aggr.SetAttDayCode(2, 9);  // only the low three bits count
    EXPECT_EQ(aggr.GetAttDayCode(2), 1u);
    EXPECT_EQ(aggr.GetAttDayCode(1), 3u);
}

TEST_F(StudentSchedTest, ResizingKeepsTheDaysThatRemainAndClearsTheRest) {
    KVDBStudentAggr aggr(db_.get());
    aggr.SetAttDayCount(3);
    for (std::uint32_t i = 0; i < 3; ++i) aggr.SetAttDayCode(i, 7 - i);
    aggr.SetAttDayCount(10);
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(aggr.GetAttDayCode(i), i < 3 ? 7 - i : 0u) << i;

    // Shrinking then growing again brings no code of a cut day back.
    aggr.SetAttDayCount(2);
    EXPECT_EQ(Bytes(aggr).size(), 3u);
    // Two days need six bits, so the byte that stays also holds the two low bits of day 2. Its
    // code was 5; if those bits were not cleared on shrinking, day 2 would read 1 here instead of
    // 0.
    aggr.SetAttDayCount(3);
    EXPECT_EQ(aggr.GetAttDayCode(0), 7u);
    EXPECT_EQ(aggr.GetAttDayCode(1), 6u);
    EXPECT_EQ(aggr.GetAttDayCode(2), 0u);
}

// The whole string at once leaves the bytes that a resize and one code a day leave, whatever
// the string held before.
TEST_F(StudentSchedTest, SettingAllDaysAtOnceMatchesSettingThemOneByOne) {
    // The lengths 0, 1, 3, 9 and 181 are tried in every pairing, which covers growing, shrinking
    // and keeping the size. The code 9 checks that SetAttDays also keeps only the low three bits.
    const std::vector<std::vector<std::uint32_t>> strings = {
        {}, {5}, {7, 0, 3}, {1, 2, 3, 4, 5, 6, 7, 0, 9}, std::vector<std::uint32_t>(181, 6)};
    for (const std::vector<std::uint32_t>& before : strings) {
        for (const std::vector<std::uint32_t>& codes : strings) {
            KVDBStudentAggr oneByOne(db_.get());
            KVDBStudentAggr atOnce(db_.get());
            // Both records start with the same old content, so bits left over from it would show
            // up as a difference in the bytes.
            for (KVDBStudentAggr* aggr : {&oneByOne, &atOnce}) {
                aggr->SetAttDayCount(static_cast<std::uint32_t>(before.size()));
                for (std::uint32_t i = 0; i < before.size(); ++i) aggr->SetAttDayCode(i, before[i]);
            }
            oneByOne.SetAttDayCount(static_cast<std::uint32_t>(codes.size()));
            for (std::uint32_t i = 0; i < codes.size(); ++i) oneByOne.SetAttDayCode(i, codes[i]);
            atOnce.SetAttDays(codes);
            EXPECT_EQ(Bytes(atOnce), Bytes(oneByOne)) << before.size() << " " << codes.size();
        }
    }
    KVDBStudentAggr aggr(db_.get());
    // One day more than the two-byte count can express.
    EXPECT_THROW(aggr.SetAttDays(std::vector<std::uint32_t>(65536, 1)), XException);
}

TEST_F(StudentSchedTest, AttendanceAccessorsRefuseDaysOutsideTheString) {
    KVDBStudentAggr aggr(db_.get());
    // A record whose string was not sized yet reads as zero days and does not throw, but it has no
    // day 0 to set.
    EXPECT_EQ(aggr.GetAttDayCount(), 0u);
    EXPECT_THROW(aggr.SetAttDayCode(0, 1), XException);
    aggr.SetAttDayCount(4);
    EXPECT_THROW(aggr.SetAttDayCode(4, 1), XException);
    EXPECT_THROW(aggr.GetAttDayCode(4), XException);
    EXPECT_THROW(aggr.SetAttDayCount(65536), XException);
    // A refused resize leaves the old string as it was.
    EXPECT_EQ(aggr.GetAttDayCount(), 4u);
    // A blob whose count claims more days than its bytes hold.
    const unsigned char forged[] = {0, 40, 0xFF};
    aggr.GetAttAggregate().SetData(forged, sizeof forged);
    // Day 30 is below the claimed 40, so comparing with the count alone would let it pass. Its
    // bits start at 90, and only 8 are present, hence the exception. Day 1 occupies bits 3 to 5 of
    // the 0xFF and can still be read as 7.
    EXPECT_THROW(aggr.GetAttDayCode(30), XException);
    EXPECT_THROW(aggr.SetAttDayCode(30, 1), XException);
    EXPECT_EQ(aggr.GetAttDayCode(1), 7u);
}

// ---- tables ----

TEST_F(StudentSchedTest, AggregateRowsRoundTripAndAreFoundByStudentAndSection) {
    // The finder sets owner and section and returns an unstored row with number -1, so the other
    // fields can be filled before StoreRecord.
    auto* aggrs = NewTable<KVDBStudentAggrTable>("STUD_AGGR");
    auto row = aggrs->FindOrCreateByOwnerSection(4, 9);
    EXPECT_EQ(row->GetRecordNumber(), -1);
    EXPECT_EQ(row->GetOwnerIdx(), 4u);
    EXPECT_EQ(row->GetSectionIdx(), 9u);
    EXPECT_EQ(row->GetFixedSize(), 20u);
    row->SetStartDate(XDate(100));
    row->SetEndDate(XDate(200));
    row->SetSectionName("Math");
    row->SetStudentName("Ann");
    row->SetStaffNames("Abel");
    row->SetRoom("R1");
    row->SetStudentID("123");
    row->SetFirstGrade("A");
    row->SetSecondGrade("B");
    row->SetAttDayCount(5);
    row->SetAttDayCode(4, 6);
    aggrs->StoreRecord(row.get());
    // This row has the smaller owner but the larger section, so the two indexes must list the rows
    // in opposite order: 1, 0 by owner and 0, 1 by section.
    auto other = aggrs->FindOrCreateByOwnerSection(3, 10);
    aggrs->StoreRecord(other.get());

    Reopen(aggrs, aggrs->GetOwnerSectionIndex());
    auto read = aggrs->FindByOwnerSection(4, 9);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetStartDate().DayNumber(), 100);
    EXPECT_EQ(read->GetEndDate().DayNumber(), 200);
    EXPECT_STREQ(read->GetSectionName(), "Math");
    EXPECT_STREQ(read->GetSecondGrade(), "B");
    EXPECT_STREQ(read->GetStudentID(), "123");
    EXPECT_EQ(read->GetAttDayCount(), 5u);
    EXPECT_EQ(read->GetAttDayCode(4), 6u);
    // Owner 4 and section 10 both occur, but in different rows, so the pair must not be found.
    EXPECT_EQ(aggrs->FindByOwnerSection(4, 10), nullptr);
    EXPECT_EQ(Order(aggrs->GetOwnerSectionIndex()), (std::vector<std::uint32_t>{1, 0}));
    Reopen(aggrs, aggrs->GetSectionOwnerIndex());
    EXPECT_EQ(Order(aggrs->GetSectionOwnerIndex()), (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(StudentSchedTest, SchedulesRoundTripTheirEntries) {
    auto* terms = NewTable<KVDBStudentTermSchedTable>("STUD_TSCH");
    auto* dailies = NewTable<KVDBStudentDailySchedTable>("STUD_DSCH");
    EXPECT_EQ(dailies->GetIndexCount(), 0);
    {
        KVDBStudentTermSched term(db_.get());
        term.SetOwnerIdx(2);
        term.SetTermIdx(1);
        term.SetRotDayIdx(3);
        term.GetSectionTimeslots().InsertOrdered(5, 6, 1, kNone, 7);
        terms->StoreRecord(&term);
        // Stored second but with rotation day 0 against 3, so the index has to list it ahead of
        // record 0. It has no entries, which covers storing an empty list.
        KVDBStudentTermSched earlier(db_.get());
        earlier.SetOwnerIdx(2);
        earlier.SetTermIdx(1);
        earlier.SetRotDayIdx(0);
        terms->StoreRecord(&earlier);

        KVDBStudentDailySched daily(db_.get());
        daily.SetOwnerIdx(2);
        // Creates days 0 and 1 but only day 1 gets an entry; the element count of 2 after reading
        // shows that an empty day is saved too.
        daily.GetSectionTimeslots().SetDayCount(2);
        daily.GetSectionTimeslots().InsertOrdered(1, 5, 6, 0, 3, 7);
        dailies->StoreRecord(&daily);
    }
    Reopen(terms, terms->GetOwnerTermDayIndex());
    Reopen(dailies);
    EXPECT_EQ(Order(terms->GetOwnerTermDayIndex()), (std::vector<std::uint32_t>{1, 0}));
    auto term = terms->Read(0);
    ASSERT_TRUE(term);
    EXPECT_EQ(term->GetTermIdx(), 1u);
    EXPECT_EQ(term->GetRotDayIdx(), 3u);
    ASSERT_EQ(term->GetSectionTimeslots().GetCount(), 1u);
    std::uint32_t a = 0, b = 0;
    term->GetSectionTimeslots().GetAt(0, &a, &b);
    EXPECT_EQ(a, (5u << 12) | 6u);
    // Order 1, no bell and period 7 pack to 0x01, 0xFFF and 0x007.
    EXPECT_EQ(b, 0x01FFF007u);
    auto daily = dailies->Read(0);
    ASSERT_TRUE(daily);
    ASSERT_EQ(daily->GetSectionTimeslots().GetElementCount(), 2u);
    const auto* day = daily->GetSectionTimeslots().FindElement(1);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(KVDBDateSectionTimeslotArray::GetSectionIdx(*day, 0), 5u);
    // The arguments are the entry and the word within it. Word 1 of the first entry is the
    // timeslot: order 0, bell 3, period 7.
    EXPECT_EQ(day->GetWord(0, 1), 0x00003007u);
}

TEST_F(StudentSchedTest, SchemasListTheEntryWordsAndTheBlob) {
    NewTable<KVDBStudentTermSchedTable>("STUD_TSCH");
    NewTable<KVDBStudentDailySchedTable>("STUD_DSCH");
    NewTable<KVDBStudentAggrTable>("STUD_AGGR");
    // Both schedule tables describe an entry by its two packed words, not by the numbers inside
    // them, so this ending is shared by the two checks below.
    const std::string entry =
        "<field type=\"uint32\">SectionIdx</field>\r\n"
        "<field type=\"uint32\">TimeslotIdx</field>\r\n"
        "</array>\r\n";
    EXPECT_NE(schooltest::ReadFileBytes(FileOf("STUD_TSCH.XML"))
                  .find("<field type=\"uint32\">RotDayIdx</field>\r\n"
                        "<field type=\"uint32\">UnusedStringArraySize</field>\r\n"
                        "<array name=\"SectionTimeslots\" type=\"dualuint32array\">\r\n" +
                        entry + "<index name=\"STDT\">"),
              std::string::npos);
    // The daily schedule has no index, so the table must close directly after the array.
    EXPECT_NE(schooltest::ReadFileBytes(FileOf("STUD_DSCH.XML"))
                  .find("<field type=\"uint32\">OwnerIdx</field>\r\n"
                        "<field type=\"uint32\">UnusedStringArraySize</field>\r\n"
                        "<array name=\"SectionTimeslots\" type=\"multidualuint32array\">\r\n" +
                        entry + "</table>"),
              std::string::npos);
    EXPECT_NE(schooltest::ReadFileBytes(FileOf("STUD_AGGR.XML"))
                  .find("<field type=\"string\">SecondGrade</field>\r\n"
                        "<field type=\"blob\">AttAggregate</field>\r\n"
                        "<index name=\"STST\">"),
              std::string::npos);
}

}  // namespace
