// Students and staff: layouts and defaults, strings stored beyond the schema, the implicit-person
// rule, key look-ups and the name orders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recorddb/engine/xdbindex.h"
#include "recorddb/school/kvdbperson.h"
#include "school_test_util.h"

namespace {

// This is the all-ones word that a new person holds in its fixed fields unless a field has another
// default.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

class PersonTest : public schooltest::SchoolFixture {};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// ---- layout ----

TEST_F(PersonTest, NewMainPersonsHaveTheirSizeAndDefaults) {
    KVDBStudent student(db_.get());
    KVDBStaff staff(db_.get());
    // Both kinds are checked through the shared base class. The sizes give 96 / 4 = 24 words for a
    // student and 52 / 4 = 13 for staff.
    const struct {
        const char* kind;
        KVDBMainPerson* person;
        std::uint32_t fixedSize;
        int strings;
    } cases[] = {{"KVDBStudent", &student, 96, 22}, {"KVDBStaff", &staff, 52, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.person->GetFixedSize(), c.fixedSize);
        EXPECT_EQ(c.person->GetStringList().GetCount(), c.strings);
        // One set of expectations serves both kinds: the words with special defaults lie below 13,
        // and the student's further words 13 to 23 all start as kNone.
        for (int w = 0; w < static_cast<int>(c.fixedSize / 4); ++w) {
            std::uint32_t expected = kNone;
            if (w == 3 || w == 8 || w == 9) expected = 0;  // Sex, CalendarIdx, MedSeverity
            if (w == 10) expected = 2;                     // CndSeverity
            EXPECT_EQ(c.person->GetWord(w), expected) << "word " << w;
        }
        // The getters must agree with the word positions checked above, and a new person is
        // visible without any call to SetVisible.
        EXPECT_EQ(c.person->GetSex(), 0u);
        EXPECT_EQ(c.person->GetCalendarIdx(), 0u);
        EXPECT_EQ(c.person->GetCndSeverity(), 2u);
        EXPECT_EQ(c.person->GetNoteSeverity(), kNone);
        EXPECT_TRUE(c.person->GetBirthDate().IsNone());
        EXPECT_TRUE(c.person->IsVisible());
    }
    // These two fields fill the last two words of a student. Different values are used so that an
    // exchange of words 22 and 23 would fail.
    student.SetLunchIdx(5);
    student.SetFeeBalance(6);
    EXPECT_EQ(student.GetWord(23), 5u);
    EXPECT_EQ(student.GetWord(22), 6u);
}

// Strings 19 to 21 are stored in the record although the schema does not list them, so the
// record's string count cannot be taken from the schema.
TEST_F(PersonTest, StudentStoresTwentyTwoStringsAndListsNineteen) {
    auto* students = NewTable<KVDBStudentTable>("STUD");
    KVDBStudent student(db_.get());
    for (int i = 0; i < 22; ++i) student.SetString(i, ("s" + std::to_string(i)).c_str());
    // The two setters run after the loop because they overwrite strings it has filled. The later
    // checks show that string 18, the grade level, and string 21 keep their loop values.
    student.SetIsESE("Yes");
    student.SetIsESL("No");
    students->StoreRecord(&student);
    Reopen(students);
    auto read = students->Read(0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Compare(student), 0);
    EXPECT_STREQ(read->GetGradeLevel(), "s18");
    EXPECT_STREQ(read->GetIsESE(), "Yes");
    EXPECT_STREQ(read->GetIsESL(), "No");
    EXPECT_STREQ(read->GetString(21), "s21");

    const std::string schema = schooltest::ReadFileBytes(FileOf("STUD.XML"));
    EXPECT_EQ(Count(schema, "<field type=\"string\">"), 19);
    // Matching the grade level together with the index entry that follows proves that it is the
    // last field listed.
    EXPECT_NE(schema.find("<field type=\"string\">GradeLevel</field>\r\n<index name=\"ADMK\">"),
              std::string::npos);
    // The common prefix covers both IsESE and IsESL.
    EXPECT_EQ(schema.find("IsES"), std::string::npos);
    EXPECT_EQ(Count(schema, "<field type=\"uint32\">") + Count(schema, "<field type=\"date\">"),
              1 + 22);  // OwnerIdx and the fixed fields

    // Staff has no unlisted strings: the schema shows 18, the same number as the record holds.
    NewTable<KVDBStaffTable>("STAF");
    const std::string staffSchema = schooltest::ReadFileBytes(FileOf("STAF.XML"));
    EXPECT_EQ(Count(staffSchema, "<field type=\"string\">"), 18);
    EXPECT_NE(staffSchema.find(">Department</field>"), std::string::npos);
}

// ---- implicit persons ----

TEST_F(PersonTest, ImplicitLastNameMarksAllDigitKeys) {
    // The mark is added when no character is a non-digit, so an empty key gets it too, and null is
    // treated as empty. A blank or a minus sign prevents it, and "007" keeps its zeros because the
    // key stays text.
    const struct {
        const char* key;
        const char* lastName;
    } cases[] = {{"12345", "~12345"}, {"A12", "A12"}, {"", "~"},      {nullptr, "~"},
                 {"12a", "12a"},      {" 12", " 12"}, {"-12", "-12"}, {"007", "~007"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key != nullptr ? c.key : "(null)");
        EXPECT_EQ(KVDBMainPerson::ImplicitLastName(c.key), c.lastName);
    }
}

TEST_F(PersonTest, FindOrCreateMakesAnImplicitPerson) {
    auto* students = NewTable<KVDBStudentTable>("STUD");
    auto* staff = NewTable<KVDBStaffTable>("STAF");
    const struct {
        const char* key;
        const char* lastName;
    } cases[] = {{"12345", "~12345"}, {"A12", "A12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Both tables are empty, so each call has to create its person. The array owns the results
        // through the base class, which lets one loop check students and staff.
        std::unique_ptr<KVDBMainPerson> made[] = {students->FindOrCreateByAdminKey(c.key),
                                                  staff->FindOrCreateByAdminKey(c.key)};
        for (const auto& person : made) {
            // A created person is not stored yet: its record number is -1 and it is marked as
            // changed until the caller stores it.
            EXPECT_EQ(person->GetRecordNumber(), -1);
            EXPECT_TRUE(person->IsChanged());
            EXPECT_STREQ(person->GetAdminKey(), c.key);
            EXPECT_STREQ(person->GetIDNumber(), c.key);
            EXPECT_STREQ(person->GetLastName(), c.lastName);
            // A first name that was never set reads as null, not as an empty string.
            EXPECT_EQ(person->GetFirstName(), nullptr);
            EXPECT_EQ(person->GetCndSeverity(), 2u);
        }
    }
}

TEST_F(PersonTest, KeyLookUpsIgnoreCase) {
    auto* students = NewTable<KVDBStudentTable>("STUD");
    auto* staff = NewTable<KVDBStaffTable>("STAF");
    // The storing order fixes the record numbers used below: ABC becomes 0 and ABD becomes 1.
    for (const char* key : {"ABC", "ABD"}) {
        auto student = students->FindOrCreateByAdminKey(key);
        students->StoreRecord(student.get());
        auto member = staff->FindOrCreateByAdminKey(key);
        staff->StoreRecord(member.get());
    }
    // Only the student table is reopened, so its look-ups run on reloaded data, while the staff
    // look-up at the end uses the table as it was filled.
    Reopen(students, students->GetAdminKeyIndex());
    auto found = students->FindByAdminKey("abc");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetRecordNumber(), 0);
    EXPECT_STREQ(found->GetLastName(), "ABC");
    // Record number 1 instead of -1 proves that the stored person was found and no new one was
    // made.
    EXPECT_EQ(students->FindOrCreateByAdminKey("aBd")->GetRecordNumber(), 1);
    // A key has to match in full; the shared beginning "ab" finds neither person.
    EXPECT_EQ(students->FindByAdminKey("ab"), nullptr);
    EXPECT_EQ(staff->FindByAdminKey("abd")->GetRecordNumber(), 1);
}

// ---- orders and indexes ----

TEST_F(PersonTest, NameIndexesAreInstalledOnStaffOnly) {
    // The slot for the first name exists on students too but stays null, so code that works on
    // both kinds must check it before use.
    auto* students = NewTable<KVDBStudentTable>("STUD");
    auto* staff = NewTable<KVDBStaffTable>("STAF");
    EXPECT_EQ(students->GetIndexCount(), 1);
    EXPECT_EQ(students->GetFirstNameIndex(), nullptr);
    ASSERT_EQ(staff->GetIndexCount(), 3);
    EXPECT_STREQ(staff->GetIndex(0)->GetKeyCode(), "ADMK");
    EXPECT_STREQ(staff->GetFirstNameIndex()->GetKeyCode(), "FNAM");
    EXPECT_STREQ(staff->GetLastNameIndex()->GetKeyCode(), "LNAM");
    const std::string schema = schooltest::ReadFileBytes(FileOf("STAF.XML"));
    // The order of the fields decides the sort: visible persons first through the descending flag,
    // then the name parts, and PrimaryKey last to separate persons whose names are all equal.
    EXPECT_NE(schema.find("<index name=\"LNAM\">\r\n"
                          "<field descending=\"1\" blank-sort-low=\"0\">Visible</field>\r\n"
                          "<field descending=\"0\" blank-sort-low=\"1\">LastName</field>\r\n"
                          "<field descending=\"0\" blank-sort-low=\"1\">FirstName</field>\r\n"
                          "<field descending=\"0\" blank-sort-low=\"1\">MiddleName</field>\r\n"
                          "<field descending=\"0\" blank-sort-low=\"1\">Salutation</field>\r\n"
                          "<field descending=\"0\" blank-sort-low=\"0\">PrimaryKey</field>\r\n"
                          "</index>\r\n"),
              std::string::npos);
}

TEST_F(PersonTest, NameOrdersPutBlanksAfterNamesAndHiddenLast) {
    auto* staff = NewTable<KVDBStaffTable>("STAF");
    // Rows are stored in this order into an empty table, so each row's position is its record
    // number in the expected orders.
    const struct {
        const char* last;
        const char* first;
        bool visible;
    } rows[] = {
        {"", "Ann", true},       // 0: visible, no last name
        {"brown", "Zoe", true},  // 1
        {"Adams", "", false},    // 2: hidden
        {"BROWN", "amy", true},  // 3
        {"Adams", "Bea", true},  // 4
        {"", "", true},          // 5
    };
    for (const auto& r : rows) {
        KVDBStaff member(db_.get());
        member.SetLastName(r.last);
        member.SetFirstName(r.first);
        member.SetVisible(r.visible);
        staff->StoreRecord(&member);
    }
    // By last name, Adams (4) precedes both Browns, whose case is ignored so that amy (3) comes
    // before Zoe (1). The blank last names follow, Ann (0) before the fully blank row (5). Row 2
    // is also an Adams but ends last because it is hidden.
    EXPECT_EQ(Order(staff->GetLastNameIndex()), (std::vector<std::uint32_t>{4, 3, 1, 0, 5, 2}));
    // By first name the order is amy, Ann, Bea, Zoe, then the blank one. A case-sensitive
    // comparison would put Ann ahead of amy.
    EXPECT_EQ(Order(staff->GetFirstNameIndex()), (std::vector<std::uint32_t>{3, 0, 4, 1, 5, 2}));
}

}  // namespace
