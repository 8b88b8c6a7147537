// Courses, rooms, sections, class rows, meetings and section schedules: layouts and defaults,
// finders, the class and meeting indexes, the section orders and the schema files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recorddb/school/kvdbsection.h"
#include "school_test_util.h"

namespace {

using schooltest::Golden;
using schooltest::ReadFileBytes;

// The empty subclass gives these tests their own suite name, while db_, NewTable, Reopen, Order
// and FileOf are inherited from the shared fixture. The parameterised order tests further down
// build on this class too.
class SectionTest : public schooltest::SchoolFixture {};

// Each setter is given the number of the word it has to write, so one loop over GetWord proves the
// layout: SetRoomIdx(3) must show up in word 3. Two setters that shared or swapped a word would
// break the match. A fixed size of 36 bytes is nine 32-bit words, which makes word 8, the note
// severity, the last one; 24 bytes end at word 5 in the same way.
TEST_F(SectionTest, LayoutsAndDefaults) {
    KVDBSection section(db_.get());
    EXPECT_EQ(section.GetFixedSize(), 36u);
    // An unset calendar reads 0, unlike the unset room of a meeting or the unset type of a class
    // row, which read 0xFFFFFFFF. One constant therefore can't test every field for a missing
    // value.
    EXPECT_EQ(section.GetCalendarIdx(), 0u);
    EXPECT_EQ(section.GetNoteSeverity(), 0xFFFFFFFFu);
    EXPECT_EQ(section.GetBins().GetCount(), 0u);
    EXPECT_EQ(section.GetStringList().GetCount(), 5);
    section.SetCourseIdx(2);
    section.SetRoomIdx(3);
    section.SetCalendarIdx(4);
    section.SetStartDate(XDate(5));
    section.SetEndDate(XDate(6));
    section.SetSecType(7);
    section.SetNoteSeverity(8);
    for (int w = 2; w <= 8; ++w) EXPECT_EQ(section.GetWord(w), std::uint32_t(w)) << w;

    KVDBClass row(db_.get());
    EXPECT_EQ(row.GetFixedSize(), 24u);
    EXPECT_EQ(row.GetStringList().GetCount(), 6);
    row.SetStaffIdx(2);
    row.SetPeriodIdx(3);
    row.SetRoomIdx(4);
    row.SetSecType(5);
    for (int w = 2; w <= 5; ++w) EXPECT_EQ(row.GetWord(w), std::uint32_t(w)) << w;

    KVDBMeeting meeting(db_.get());
    EXPECT_EQ(meeting.GetFixedSize(), 24u);
    meeting.SetTermIdx(2);
    meeting.SetRotDayIdx(3);
    meeting.SetPeriodIdx(4);
    meeting.SetRoomIdx(5);
    for (int w = 2; w <= 5; ++w) EXPECT_EQ(meeting.GetWord(w), std::uint32_t(w)) << w;

    // The braces copy the sizes, so the temporary records may be destroyed before the loop body
    // runs.
    for (std::uint32_t size :
         {KVDBCourse(db_.get()).GetFixedSize(), KVDBRoom(db_.get()).GetFixedSize(),
          KVDBSchedule(db_.get()).GetFixedSize()})
        EXPECT_EQ(size, 8u);
    EXPECT_EQ(KVDBSchedule(db_.get()).GetPartCount(), 13);  // the string list and twelve parts
}

// Where the key ends up depends on the record type: a course or room takes it as its name, a
// section takes it as admin key and ID number and stays without a name. A string that was not set
// reads as null, not as "".
TEST_F(SectionTest, KeyFindersSetTheirStrings) {
    auto* courses = NewTable<KVDBCourseTable>("CORS");
    auto* rooms = NewTable<KVDBRoomTable>("ROOM");
    auto* sections = NewTable<KVDBSectionTable>("SECT");
    auto course = courses->FindOrCreateByAdminKey("ENG1");
    EXPECT_STREQ(course->GetName(), "ENG1");
    EXPECT_EQ(course->GetSubject(), nullptr);
    auto room = rooms->FindOrCreateByAdminKey("101");
    EXPECT_STREQ(room->GetName(), "101");
    EXPECT_EQ(room->GetDesc(), nullptr);
    auto section = sections->FindOrCreateByAdminKey("ENG1-01");
    EXPECT_STREQ(section->GetAdminKey(), "ENG1-01");
    EXPECT_STREQ(section->GetIDNumber(), "ENG1-01");
    EXPECT_EQ(section->GetName(), nullptr);
    EXPECT_EQ(section->GetCalendarIdx(), 0u);
    sections->StoreRecord(section.get());
    courses->StoreRecord(course.get());
    // Key lookup ignores case, so "eng1-01" reaches the section stored as "ENG1-01". On the next
    // line the finder must return the stored course, number 0, instead of making a second one.
    EXPECT_EQ(sections->FindByAdminKey("eng1-01")->GetRecordNumber(), 0);
    EXPECT_EQ(courses->FindOrCreateByAdminKey("eng1")->GetRecordNumber(), 0);
    EXPECT_EQ(sections->FindByAdminKey("ENG1-02"), nullptr);
}

TEST_F(SectionTest, SectionRoundTripsItsBins) {
    auto* sections = NewTable<KVDBSectionTable>("SECT");
    {
        // The inner block destroys this record before the table is reopened, so the checks below
        // rest on what Read brings back and not on the object filled here.
        KVDBSection section(db_.get());
        section.SetAdminKey("S");
        section.SetCredits("0.5");
        section.SetRotation("ABAB");
        // The values go in as 3, 1, so a list that sorted them would hold 1 at position 0 and fail
        // the last check.
        section.GetBins().Append(3);
        section.GetBins().Append(1);
        sections->StoreRecord(&section);
    }
    Reopen(sections);
    auto section = sections->Read(0);
    ASSERT_TRUE(section);
    EXPECT_STREQ(section->GetCredits(), "0.5");
    EXPECT_STREQ(section->GetRotation(), "ABAB");
    ASSERT_EQ(section->GetBins().GetCount(), 2u);
    EXPECT_EQ(section->GetBins().GetAt(0), 3u);
}

TEST_F(SectionTest, NameRoomIndexOrdersByNameInByteOrderThenRoom) {
    auto* sections = NewTable<KVDBSectionTable>("SECT");
    const struct {
        const char* name;
        std::uint32_t room;
    } rows[] = {{"b", 1}, {"B", 2}, {"B", 1}, {nullptr, 5}, {"B", 1}};
    // Records are numbered from 0 in the order they are stored, so the expected numbers below are
    // positions in rows.
    for (const auto& r : rows) {
        KVDBSection section(db_.get());
        section.SetName(r.name);
        section.SetRoomIdx(r.room);
        sections->StoreRecord(&section);
    }
    // The missing name sorts as an empty one, first in spite of its room 5. "B" (0x42) precedes
    // "b" (0x62), which puts row 0 last. Among the "B" rows room 1 comes before room 2, and rows 2
    // and 4, equal in name and room, fall back to their record numbers.
    EXPECT_EQ(Order(sections->GetNameRoomIndex()), (std::vector<std::uint32_t>{3, 2, 4, 1, 0}));
}

// ---- section orders ----

struct NameCase {
    const char* label;
    XDBCompareFn compare;
    const char* nameA;
    std::uint32_t roomA;
    std::int32_t numberA;
    const char* nameB;
    std::uint32_t roomB;
    std::int32_t numberB;
    // Expected sign only, since a compare function may return any negative or positive number.
    int sign;
};

// GoogleTest finds this overload through argument-dependent lookup and prints the label for a
// failing case; without it the struct would be dumped as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is mixed in;
// TestWithParam would bring in a second Test base.
class SectionOrderTest : public SectionTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SectionOrderTest, ComparesNameRoomAndNumber) {
    const NameCase& c = GetParam();
    KVDBSection a(db_.get()), b(db_.get());
    a.SetName(c.nameA);
    a.SetRoomIdx(c.roomA);
    // Setting the numbers by hand lets the tie-break be checked on records that are in no table.
    a.SetRecordNumber(c.numberA);
    b.SetName(c.nameB);
    b.SetRoomIdx(c.roomB);
    b.SetRecordNumber(c.numberB);
    const int r = c.compare(&a, &b);
    EXPECT_EQ(r < 0 ? -1 : (r > 0 ? 1 : 0), c.sign);
}

// The second case has different rooms and still expects 0, so CompareName looks at the name alone.
// A section without a room holds 0xFFFFFFFF, which sorts last only while rooms are compared as
// unsigned; as a signed value it would be -1 and come first. The last two cases use the same
// records, numbered 5 and 2: CompareNameRoom calls them equal, and CompareNameRoomIndex puts 5
// after 2.
INSTANTIATE_TEST_SUITE_P(
    Orders, SectionOrderTest,
    ::testing::Values(
        NameCase{"NameInByteOrder", KVDBSection::CompareName, "b", 1, 0, "B", 1, 0, 1},
        NameCase{"MissingEqualsEmpty", KVDBSection::CompareName, nullptr, 1, 0, "", 2, 0, 0},
        NameCase{"NameRoomThenRoom", KVDBSection::CompareNameRoom, "A", 2, 0, "A", 1, 0, 1},
        NameCase{"NameRoomNoRoomLast", KVDBSection::CompareNameRoom, "A", 0xFFFFFFFFu, 0, "A", 1, 0,
                 1},
        NameCase{"NameRoomIgnoresNumber", KVDBSection::CompareNameRoom, "A", 1, 5, "A", 1, 2, 0},
        NameCase{"NameRoomIndexThenNumber", KVDBSection::CompareNameRoomIndex, "A", 1, 5, "A", 1, 2,
                 1}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

// ---- class rows ----

struct ClassRow {
    bool visible;
    const char* section;
    const char* last;
    const char* first;
    const char* room;
    const char* period;
};

// Visibility outranks the text: row 2 has the same section name as row 4 but is hidden and ends
// every list. By section name, "Art" leads, then come the three math rows, equal without case. All
// three have teacher Abel, so the first name decides: rows 1 and 5 have "A", row 3 has a blank and
// follows them. Rows 1 and 5 match in all fields and keep record order. Row 0, with a blank
// section name, closes the visible rows.
TEST_F(SectionTest, ClassNameIndexesPutVisibleNamedRowsFirstAndBlanksLast) {
    auto* classes = NewTable<KVDBClassTable>("CLAS");
    const ClassRow rows[] = {
        {true, "", "Zed", "Z", "R1", "1"},       // 0: blank section name
        {true, "math", "Abel", "A", "R2", "2"},  // 1
        {false, "Art", "Abel", "A", "R1", "1"},  // 2: hidden
        {true, "MATH", "Abel", "", "R1", "3"},   // 3: same name as 1 ignoring case
        {true, "Art", "", "", "", ""},           // 4: no teacher, no room
        {true, "math", "Abel", "A", "R2", "2"},  // 5: the same as 1
    };
    for (const ClassRow& r : rows) {
        KVDBClass row(db_.get());
        row.SetVisible(r.visible);
        row.SetSectionName(r.section);
        row.SetStaffLastName(r.last);
        row.SetStaffFirstName(r.first);
        row.SetRoomName(r.room);
        row.SetPeriodCode(r.period);
        classes->StoreRecord(&row);
    }
    // SECT: section name, teacher's last and first name, room, period; blanks after names.
    EXPECT_EQ(Order(classes->GetSectionNameIndex()),
              (std::vector<std::uint32_t>{4, 1, 5, 3, 0, 2}));
    // STAF: teacher's last and first name first.
    EXPECT_EQ(Order(classes->GetStaffNameIndex()), (std::vector<std::uint32_t>{1, 5, 3, 0, 4, 2}));
    // PERD: period code first.
    EXPECT_EQ(Order(classes->GetPeriodCodeIndex()), (std::vector<std::uint32_t>{0, 1, 5, 3, 4, 2}));
    // ROOM: room name first.
    EXPECT_EQ(Order(classes->GetRoomNameIndex()), (std::vector<std::uint32_t>{3, 0, 1, 5, 4, 2}));
}

TEST_F(SectionTest, ClassFinderUsesSectionStaffRoomAndPeriod) {
    auto* classes = NewTable<KVDBClassTable>("CLAS", false);
    // FindOrCreate fills in the four key fields and leaves the section type at all ones. The new
    // row has record number -1 until StoreRecord adds it to the table.
    auto row = classes->FindOrCreate(1, 2, 3, 4);
    EXPECT_EQ(row->GetRecordNumber(), -1);
    EXPECT_EQ(row->GetOwnerIdx(), 1u);
    EXPECT_EQ(row->GetStaffIdx(), 2u);
    EXPECT_EQ(row->GetRoomIdx(), 3u);
    EXPECT_EQ(row->GetPeriodIdx(), 4u);
    EXPECT_EQ(row->GetSecType(), 0xFFFFFFFFu);
    classes->StoreRecord(row.get());
    auto other = classes->FindOrCreate(1, 2, 4, 3);  // room and period swapped: another row
    EXPECT_EQ(other->GetRecordNumber(), -1);
    classes->StoreRecord(other.get());
    // A class without a teacher is a legal key: 0xFFFFFFFF is stored like any other index and,
    // being the largest unsigned value, sorts after teacher 2.
    auto noStaff = classes->FindOrCreate(1, 0xFFFFFFFFu, 3, 4);
    classes->StoreRecord(noStaff.get());

    Reopen(classes, classes->GetSectionStaffRoomPeriodIndex());
    EXPECT_EQ(classes->Find(1, 2, 3, 4)->GetRecordNumber(), 0);
    EXPECT_EQ(classes->Find(1, 2, 4, 3)->GetRecordNumber(), 1);
    // All four numbers must match, and Find, unlike FindOrCreate, returns null when none does.
    EXPECT_EQ(classes->Find(1, 2, 3, 5), nullptr);
    // Owner, staff, room, period: the row without teacher sorts last.
    EXPECT_EQ(Order(classes->GetSectionStaffRoomPeriodIndex()),
              (std::vector<std::uint32_t>{0, 1, 2}));
}

// Creating the table is enough to write the schema file, as no record is stored here. The long
// literal runs from the last string field to the start of the STAF index, so it also fixes that
// SSRP and SECT come first, in that order. Visible is descending, which puts true before false,
// and PrimaryKey at the end is the record number tie-break seen in the index test.
TEST_F(SectionTest, ClassSchemaListsTheIndexFieldsInCompareOrder) {
    NewTable<KVDBClassTable>("CLAS");
    const std::string xml = ReadFileBytes(FileOf("CLAS.XML"));
    EXPECT_NE(xml.find("<field type=\"string\">RoomDesc</field>\r\n"
                       "<index name=\"SSRP\">\r\n"
                       "<field descending=\"0\" blank-sort-low=\"0\">OwnerIdx</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"0\">StaffIdx</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"0\">RoomIdx</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"0\">PeriodIdx</field>\r\n"
                       "</index>\r\n"
                       "<index name=\"SECT\">\r\n"
                       "<field descending=\"1\" blank-sort-low=\"0\">Visible</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"1\">SectionName</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"1\">StaffLastName</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"1\">StaffFirstName</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"1\">RoomName</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"1\">PeriodCode</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"0\">PrimaryKey</field>\r\n"
                       "</index>\r\n"
                       "<index name=\"STAF\">"),
              std::string::npos);
    EXPECT_NE(xml.find("<index name=\"ROOM\">\r\n"
                       "<field descending=\"1\" blank-sort-low=\"0\">Visible</field>\r\n"
                       "<field descending=\"0\" blank-sort-low=\"1\">RoomName</field>\r\n"),
              std::string::npos);
}

// ---- meetings ----

TEST_F(SectionTest, MeetingsAreFixedRecordsFoundWithoutTheirRoom) {
    auto* meetings = NewTable<KVDBMeetingTable>("SECT_MEET", false);
    // The key is owner, term, rotation day and period. The room is no part of it and stays at
    // 0xFFFFFFFF until the caller sets it.
    auto meeting = meetings->FindOrCreate(1, 2, 3, 4);
    EXPECT_EQ(meeting->GetOwnerIdx(), 1u);
    EXPECT_EQ(meeting->GetTermIdx(), 2u);
    EXPECT_EQ(meeting->GetRotDayIdx(), 3u);
    EXPECT_EQ(meeting->GetPeriodIdx(), 4u);
    EXPECT_EQ(meeting->GetRoomIdx(), 0xFFFFFFFFu);
    meeting->SetRoomIdx(7);
    meetings->StoreRecord(meeting.get());
    KVDBMeeting sameSlot(db_.get());
    sameSlot.SetOwnerIdx(1);
    sameSlot.SetTermIdx(2);
    sameSlot.SetRotDayIdx(3);
    sameSlot.SetPeriodIdx(4);
    sameSlot.SetRoomIdx(8);
    // The table accepts a second meeting with the same key; the record count below is 2. The
    // compare function returns 0 for the pair although the rooms are 7 and 8.
    meetings->StoreRecord(&sameSlot);
    EXPECT_EQ(KVDBMeeting::CompareOwnerAndNextThree(meeting.get(), &sameSlot), 0);

    Reopen(meetings, meetings->GetOwnerTermDayPeriodIndex());
    EXPECT_EQ(meetings->GetRecordCount(), 2u);
    // With no strings or arrays to store, the file is four bytes plus 24 for each record: 4 + 2 *
    // 24 = 52.
    EXPECT_EQ(ReadFileBytes(meetings->GetDataFilePath()).size(), 4u + 2 * 24);
    auto found = meetings->Find(1, 2, 3, 4);
    ASSERT_TRUE(found);
    // Both records match the key equally, so either one is a correct answer.
    EXPECT_TRUE(found->GetRoomIdx() == 7 || found->GetRoomIdx() == 8);
    EXPECT_EQ(meetings->Find(1, 2, 3, 0xFFFFFFFFu), nullptr);
    const std::string xml = ReadFileBytes(FileOf("SECT_MEET.XML"));
    // A purely fixed record has no string array, so its schema must not list the size field, and
    // the index follows directly after RoomIdx.
    EXPECT_EQ(xml.find("UnusedStringArraySize"), std::string::npos);
    EXPECT_NE(xml.find("<field type=\"uint32\">RoomIdx</field>\r\n<index name=\"OTDP\">"),
              std::string::npos);
}

// ---- section schedules ----

TEST_F(SectionTest, ScheduleRoundTripsItsTwelveParts) {
    auto* schedules = NewTable<KVDBScheduleTable>("SECT_SCHE");
    EXPECT_EQ(schedules->GetIndexCount(), 0);
    {
        KVDBSchedule schedule(db_.get());
        schedule.SetOwnerIdx(0);
        // Each part gets its own value, and each room list its own key, so a part written or read
        // in another's place is noticed. Part i, counted from 0, holds i + 1, and its room list
        // has key 9 - i: the third pair holds 3, with the rooms under key 7.
        schedule.GetBeforeTermDayMeetings().Append(1);
        schedule.GetBeforeTermDayRooms().AppendToElement(9, 1);
        schedule.GetTermDayMeetings().Append(2);
        schedule.GetTermDayRooms().AppendToElement(8, 2);
        schedule.GetAfterTermDayMeetings().Append(3);
        schedule.GetAfterTermDayRooms().AppendToElement(7, 3);
        schedule.GetBeforeDateTimeMeetings().Append(4);
        schedule.GetBeforeDateTimeRooms().AppendToElement(6, 4);
        schedule.GetDateTimeMeetings().Append(5);
        schedule.GetDateTimeRooms().AppendToElement(5, 5);
        schedule.GetAfterDateTimeMeetings().Append(6);
        schedule.GetAfterDateTimeRooms().AppendToElement(4, 6);
        schedules->StoreRecord(&schedule);
    }
    Reopen(schedules);
    auto schedule = schedules->Read(0);
    ASSERT_TRUE(schedule);
    // Both pointer arrays must keep the order in which the parts were filled above, because the
    // loop derives the expected numbers from the position.
    const XDBUInt32Array* meetings[] = {
        &schedule->GetBeforeTermDayMeetings(), &schedule->GetTermDayMeetings(),
        &schedule->GetAfterTermDayMeetings(),  &schedule->GetBeforeDateTimeMeetings(),
        &schedule->GetDateTimeMeetings(),      &schedule->GetAfterDateTimeMeetings()};
    const XDBMultiUInt32Array* rooms[] = {
        &schedule->GetBeforeTermDayRooms(), &schedule->GetTermDayRooms(),
        &schedule->GetAfterTermDayRooms(),  &schedule->GetBeforeDateTimeRooms(),
        &schedule->GetDateTimeRooms(),      &schedule->GetAfterDateTimeRooms()};
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Adds the part number to the failure message, which otherwise could not tell the six
        // rounds apart.
        SCOPED_TRACE(i);
        ASSERT_EQ(meetings[i]->GetCount(), 1u);
        EXPECT_EQ(meetings[i]->GetAt(0), i + 1);
        const auto* element = rooms[i]->FindElement(9 - i);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetAt(0), i + 1);
    }
}

// The comparison is byte for byte, line endings included, so a deliberate change to the schema
// output has to be made in the golden file as well.
TEST_F(SectionTest, ScheduleSchemaMatchesTheGoldenFile) {
    NewTable<KVDBScheduleTable>("SECT_SCHE");
    EXPECT_EQ(ReadFileBytes(FileOf("SECT_SCHE.XML")), Golden("SECT_SCHE.XML"));
}

}  // namespace
