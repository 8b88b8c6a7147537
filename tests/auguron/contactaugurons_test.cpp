// Contact and custody Augurons, and the name a student goes by.
#include <gtest/gtest.h>

#include "tests/auguron/generator_test_support.h"

namespace generatortest {
namespace {

// Sets two successive builds against each other: what the first hands over about students'
// contacts, what the second does, and the Auguron rows that the second must write for the
// difference. ContactCases holds these as data and the parameterized CaseTest suite takes them as
// its values. The rows are compared as a whole list, so a case also shows what must not be
// reported. The last test leaves the generator out and asks the cache for students' names
// directly.
const Generator kContacts = &AuguronCache::GenerateStudentContactsAugurons;

// Contact C1 of S1 ("Anna"), named Al Kent, with the given statuses.
Puts Al(const char* pickup, const char* livesWith, const char* custody, const char* emergency) {
    // The closure copies the pointers, not the texts, and runs only when a build calls it, so the
    // arguments have to outlive the table; string literals do.
    return [=](AuguronCache& c) {
        EXPECT_TRUE(
            c.PutStudentContact("S1", "C1", "Al Kent", pickup, livesWith, custody, emergency));
    };
}

// Naming student_contact_cache makes RunCase check that the second build leaves no row there with
// updated=0.
Case StatusCase(const char* name, Puts first, Puts second, std::vector<Row> expected) {
    return {name,
            {kContacts},
            {"student_contact_cache"},
            std::move(first),
            std::move(second),
            std::move(expected)};
}

const std::vector<Case>& ContactCases() {
    // In the expected rows the fifth and sixth values are the statuses before and after, limited
    // to those that changed. The number depends on the change: alone, lives-with gives 1, pickup
    // 2, custody 3 and emergency 4. A combined custody row carries the lowest of its parts, so
    // pickup with custody is 2 and pickup with lives-with is 1. An emergency change gets a row of
    // its own, as in AllFourChanged.
    static const std::vector<Case> cases = {
        {"NewAndRemovedContacts",
         {kContacts},
         {"student_contact_cache"},
         [](AuguronCache& c) {
             // C1 is the same in both builds and gives nothing, C2 is handed over only here and
             // counts as removed, C3 comes only in the second build and counts as new.
             EXPECT_TRUE(c.PutStudentContact("S1", "C1", "Al Kent", "", "", "", ""));
             EXPECT_TRUE(c.PutStudentContact("S2", "C2", "Bea Long", "", "", "", ""));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutStudentContact("S1", "C1", "Al Kent", "", "", "", ""));
             EXPECT_TRUE(c.PutStudentContact("S1", "C3", "Ann Lee", "", "", "", ""));
         },
         {{"contact", "S1", "New Contact", "New contact named Ann Lee", "", "", 1, ""},
          {"contact", "S2", "Contact was Removed", "Bea Long removed as a contact", "", "", 1,
           ""}}},
        StatusCase(
            "PickupAllowed", Al("Cannot Pickup", "", "", ""), Al("Can Pickup", "", "", ""),
            {{"custody", "S1", "Contact has Changed Pickup Status",
              "Al Kent can now pickup Anna from school", "Cannot Pickup", "Can Pickup", 2, ""}}),
        StatusCase("PickupAllowedAndLivesWith", Al("Cannot Pickup", "", "", ""),
                   Al("Can Pickup", "Lives With", "", ""),
                   {{"custody", "S1", "Contact has Changed Status",
                     "Al Kent can now pickup Anna from school, and now lives with Anna",
                     "Cannot Pickup", "Can Pickup, Lives With", 1, ""}}),
        StatusCase("PickupRemovedAndCustodyLost", Al("Can Pickup", "", "Has Custody", ""),
                   Al("", "", "", ""),
                   {{"custody", "S1", "Contact has Changed Status",
                     "Al Kent had their pickup status for Anna removed, and no longer has "
                     "custody of Anna",
                     "Can Pickup, Has Custody", "", 2, ""}}),
        StatusCase("CustodyOnly", Al("", "", "", ""), Al("", "", "Has Custody", ""),
                   {{"custody", "S1", "Contact has Changed Custody Status",
                     "Al Kent now has custody of Anna", "", "Has Custody", 3, ""}}),
        StatusCase("EmergencyOnly", Al("Can Pickup", "", "", ""),
                   Al("Can Pickup", "", "", "Is Emergency"),
                   {{"contact", "S1", "Contact has Changed Emergency Status",
                     "Al Kent is now Anna's emergency contact", "", "Is Emergency", 4, ""}}),
        StatusCase("EmergencyEnded", Al("", "", "", "Is Emergency"), Al("", "", "", ""),
                   {{"contact", "S1", "Contact has Changed Emergency Status",
                     "Al Kent is no longer Anna's emergency contact", "Is Emergency", "", 4, ""}}),
        StatusCase("AllFourChanged", Al("Can Pickup", "Lives With", "", ""),
                   Al("Cannot Pickup", "", "Has Custody", "Is Emergency"),
                   {{"contact", "S1", "Contact has Changed Emergency Status",
                     "Al Kent is now Anna's emergency contact", "", "Is Emergency", 4, ""},
                    {"custody", "S1", "Contact has Changed Status",
                     "Al Kent can no longer pickup Anna from school, no longer lives with Anna, "
                     "and now has custody of Anna",
                     "Can Pickup, Lives With", "Cannot Pickup, Has Custody", 1, ""}}),
        StatusCase("NameOnlyChanged", Al("Can Pickup", "", "", ""),
                   [](AuguronCache& c) {
                       // The contact key is unchanged, so another name makes neither a removed and
                       // a new contact nor a status change.
                       EXPECT_TRUE(
                           c.PutStudentContact("S1", "C1", "Alan Kent", "Can Pickup", "", "", ""));
                   },
                   {}),
        {"GoesByNameOfTheStudent",
         {kContacts},
         {"student_contact_cache"},
         [](AuguronCache& c) {
             // S2 is Robert in the roll but goes by Bob, and the row below must say Bob.
             EXPECT_TRUE(c.PutStudentContact("S2", "C7", "Di Moss", "", "", "", ""));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutStudentContact("S2", "C7", "Di Moss", "", "Lives With", "", ""));
         },
         {{"custody", "S2", "Contact has Changed Lives With Status", "Di Moss now lives with Bob",
           "", "Lives With", 1, ""}}},
        // C2 is handed over twice, the second time with another status: its known row is seen
        // (1) and the other comes as a changed row (3) with no old row in the walk. It is
        // compared with empty statuses, not with C1's.
        {"ChangedRowWithoutOldRowAfterAChangedContact",
         {kContacts},
         {"student_contact_cache"},
         [](AuguronCache& c) {
             // C1's old "Can Pickup" would give a mix-up away: measured against it, Cy Ross, whose
             // pickup status is empty, would seem to have lost pickup too, and the row would be a
             // combined one instead of lives-with alone.
             EXPECT_TRUE(c.PutStudentContact("S1", "C1", "Al Kent", "Can Pickup", "", "", ""));
             EXPECT_TRUE(c.PutStudentContact("S1", "C2", "Cy Ross", "", "", "", ""));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutStudentContact("S1", "C1", "Al Kent", "Cannot Pickup", "", "", ""));
             EXPECT_TRUE(c.PutStudentContact("S1", "C2", "Cy Ross", "", "", "", ""));
             EXPECT_TRUE(c.PutStudentContact("S1", "C2", "Cy Ross", "", "Lives With", "", ""));
         },
         {{"custody", "S1", "Contact has Changed Pickup Status",
           "Al Kent can no longer pickup Anna from school", "Can Pickup", "Cannot Pickup", 2, ""},
          {"custody", "S1", "Contact has Changed Lives With Status", "Cy Ross now lives with Anna",
           "", "Lives With", 1, ""}}},
        // A removed contact and a new one of the same name are one contact whose key changed:
        // compared as a changed contact, not reported removed and new.
        {"ContactsWhoseKeysChanged",
         {kContacts},
         {"student_contact_cache"},
         [](AuguronCache& c) {
             // Al Kent gets a new key with the same statuses and expects no row; Di Moss changes
             // key and custody at once and expects the custody row alone.
             EXPECT_TRUE(c.PutStudentContact("S1", "Parent", "Al Kent", "Can Pickup", "", "", ""));
             EXPECT_TRUE(c.PutStudentContact("S2", "Mother", "Di Moss", "", "", "", ""));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutStudentContact("S1", "Parent--Kent, Al", "Al Kent", "Can Pickup", "",
                                             "", ""));
             // No removed contact of S1 has this name, so Bo Kent is new although the key starts
             // like Al's old one.
             EXPECT_TRUE(c.PutStudentContact("S1", "Parent--Kent, Bo", "Bo Kent", "", "", "", ""));
             EXPECT_TRUE(c.PutStudentContact("S2", "M1", "Di Moss", "", "", "Has Custody", ""));
         },
         {{"contact", "S1", "New Contact", "New contact named Bo Kent", "", "", 1, ""},
          {"custody", "S2", "Contact has Changed Custody Status", "Di Moss now has custody of Bob",
           "", "Has Custody", 3, ""}}},
    };
    return cases;
}

// The case name becomes part of the test's name. gtest refuses duplicates there, so a new case
// needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Contacts, CaseTest, ::testing::ValuesIn(ContactCases()), CaseName);

class StudentFirstNameTest : public GeneratorTest {};

TEST_F(StudentFirstNameTest, GoesByNameElseFirstNameTrimmed) {
    AuguronCache cache;
    ASSERT_TRUE(cache.init(folder_, "2015"));
    EXPECT_TRUE(cache.PutStudent("A", " Anna ", "Berg", "", "CAL", "9", ""));
    EXPECT_TRUE(cache.PutStudent("B", "Robert", "Cole", " Bob ", "CAL", "9", ""));
    EXPECT_TRUE(cache.PutStudent("C", "Carl", "Dunn", "   ", "CAL", "9", ""));
    EXPECT_EQ(cache.GetStudentFirstName("A"), "Anna");
    EXPECT_EQ(cache.GetStudentFirstName("B"), "Bob");
    // Blanks alone are no name to go by.
    EXPECT_EQ(cache.GetStudentFirstName("C"), "Carl");
    // A key that no student has gives an empty name.
    EXPECT_EQ(cache.GetStudentFirstName("Z"), "");
    EXPECT_TRUE(cache.finishBuild());
}

}  // namespace
}  // namespace generatortest
