// New-student, address, locker and vehicle Augurons.
#include <gtest/gtest.h>

#include "tests/auguron/generator_test_support.h"

namespace generatortest {
namespace {

// Checks what the address, locker, vehicle and new-student generators report when cached student
// data differs between builds. The case lists pair the values put in a first build with those put
// in a second, and name the exact rows the second must yield; an empty list means that the
// difference must stay silent. The three instantiations near the middle turn these lists into
// tests. The fixture tests after them call Build several times in one test, because their results
// depend on which students the cache already held when a build began, so the order of those calls
// matters.
const Generator kAddress = &AuguronCache::GenerateAddressAugurons;
const Generator kLocker = &AuguronCache::GenerateLockerAugurons;
const Generator kVehicle = &AuguronCache::GenerateVehicleAugurons;
const Generator kNewStudent = &AuguronCache::GenerateNewStudentAugurons;

// Each case gives a name, the generators to run, the cache tables concerned, the puts of the first
// and of the second build, and the expected rows. In a row the two texts after the message are the
// old and the new value: a move from 1 Old Road to 2 New Road with Flat 4 gives "1 Old Road" and
// "2 New Road, Flat 4". The list is a function static, so the returned reference stays valid.
const std::vector<Case>& AddressCases() {
    static const std::vector<Case> cases = {
        {"ChangedHomeAddress",
         {kAddress},
         {"address_cache"},
         [](AuguronCache& c) { EXPECT_TRUE(c.PutAddress("S1", "Home", "1 Old Road", "")); },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutAddress("S1", "Home", "2 New Road", "Flat 4")); },
         {{"address", "S1", "Address Changed", "Changed addresses", "1 Old Road",
           "2 New Road, Flat 4", 1, ""}}},
        {"RemovedAddress",
         {kAddress},
         {"address_cache"},
         [](AuguronCache& c) {
             // S1 has an address only in the first build, so its row has an old text and an empty
             // new one. S2 is put alike in both builds and must give no row.
             EXPECT_TRUE(c.PutAddress("S1", "Home", "1 Old Road", "Flat 2"));
             EXPECT_TRUE(c.PutAddress("S2", "Home", "9 Elm Street", ""));
         },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutAddress("S2", "Home", "9 Elm Street", "")); },
         {{"address", "S1", "Address Removed", "Address removed", "1 Old Road, Flat 2", "", 1,
           ""}}},
        {"FirstAddress",
         {kAddress},
         {"address_cache"},
         [](AuguronCache& c) { EXPECT_TRUE(c.PutAddress("S2", "Home", "9 Elm Street", "")); },
         [](AuguronCache& c) {
             // S1 had no address before, yet the row is still titled "Address Changed"; only the
             // message "New address" and the empty old text tell a first address from a move.
             EXPECT_TRUE(c.PutAddress("S1", "Home", "5 Lake View", ""));
             EXPECT_TRUE(c.PutAddress("S2", "Home", "9 Elm Street", ""));
         },
         {{"address", "S1", "Address Changed", "New address", "", "5 Lake View", 1, ""}}},
        {"UnchangedBesideChanged",
         {kAddress},
         {"address_cache"},
         [](AuguronCache& c) {
             // Both students have two address types and change just one: S1 the Home address, S2
             // the Mailing one. The old and new texts must hold the changed type alone, so PO Box
             // 7 and 9 Elm Street appear in no row.
             EXPECT_TRUE(c.PutAddress("S1", "Home", "1 Old Road", ""));
             EXPECT_TRUE(c.PutAddress("S1", "Mailing", "PO Box 7", ""));
             EXPECT_TRUE(c.PutAddress("S2", "Home", "9 Elm Street", ""));
             EXPECT_TRUE(c.PutAddress("S2", "Mailing", "PO Box 8", ""));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutAddress("S1", "Home", "2 New Road", ""));
             EXPECT_TRUE(c.PutAddress("S1", "Mailing", "PO Box 7", ""));
             EXPECT_TRUE(c.PutAddress("S2", "Home", "9 Elm Street", ""));
             EXPECT_TRUE(c.PutAddress("S2", "Mailing", "PO Box 9", ""));
         },
         {{"address", "S1", "Address Changed", "Changed addresses", "1 Old Road", "2 New Road", 1,
           ""},
          {"address", "S2", "Address Changed", "Changed addresses", "PO Box 8", "PO Box 9", 1,
           ""}}},
        {"TwoOldAddressesOfOneType",
         {kAddress},
         {"address_cache"},
         [](AuguronCache& c) {
             // Two old addresses of the same type against one new address make a single row for
             // S1, not one row for each old address. The old text holds both, in the order they
             // are put here.
             EXPECT_TRUE(c.PutAddress("S1", "Home", "1 Old Road", ""));
             EXPECT_TRUE(c.PutAddress("S1", "Home", "3 Hill Lane", ""));
         },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutAddress("S1", "Home", "2 New Road", "")); },
         {{"address", "S1", "Address Changed", "Changed addresses", "1 Old Road3 Hill Lane",
           "2 New Road", 1, ""}}},
        // The town follows the street lines on a line of its own: a move to another town with
        // the same street is a move.
        {"MoveToAnotherTown",
         {kAddress},
         {"address_cache"},
         [](AuguronCache& c) {
             // The last argument starts with a line break because there is no second street line.
             // The row text must not show that gap: it reads "12 Oak Street, Maple Grove, MN",
             // with one comma between street and town.
             EXPECT_TRUE(c.PutAddress("S1", "Home", "12 Oak Street", "\nMaple Grove, MN"));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutAddress("S1", "Home", "12 Oak Street", "\nDuluth, MN"));
         },
         {{"address", "S1", "Address Changed", "Changed addresses",
           "12 Oak Street, Maple Grove, MN", "12 Oak Street, Duluth, MN", 1, ""}}},
        // Case and runs of blanks are no move.
        {"CaseAndBlanksAreNoChange",
         {kAddress},
         {"address_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(
                 c.PutAddress("S1", "Home", "12 Oak Street", "Apt 2\nMaple Grove, MN 55311"));
         },
         [](AuguronCache& c) {
             // Differs from the first build in four spots: a double blank and a small letter in
             // the street, capitals in APT, and a double blank in the town. Varying both arguments
             // shows that the comparison evens out the street and the lines after it alike.
             EXPECT_TRUE(
                 c.PutAddress("S1", "Home", "12 Oak  street", "APT 2\nMaple  Grove, MN 55311"));
         },
         {}},
        // Addresses cached before the town was part of them are compared on their street lines.
        {"AddressesCachedWithoutTheirTown",
         {kAddress},
         {"address_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutAddress("S1", "Home", "12 Oak Street", "Apt 2"));
             EXPECT_TRUE(c.PutAddress("S2", "Home", "3 Pine Road", ""));
         },
         [](AuguronCache& c) {
             // The street lines equal those cached for S1, so gaining a town alone gives no row.
             // Otherwise every student cached without a town would be reported as moved.
             EXPECT_TRUE(
                 c.PutAddress("S1", "Home", "12 Oak Street", "Apt 2\nMaple Grove, MN 55311"));
             // The street number goes from 3 to 4, so S2 is reported even though its old address
             // has no town. The town is left out of the comparison only: the new text still shows
             // it.
             EXPECT_TRUE(c.PutAddress("S2", "Home", "4 Pine Road", "\nMaple Grove, MN 55311"));
         },
         {{"address", "S2", "Address Changed", "Changed addresses", "3 Pine Road",
           "4 Pine Road, Maple Grove, MN 55311", 1, ""}}},
    };
    return cases;
}

// Laid out like the address cases. One row covers all lockers of a student, and its title is
// "Locker Changed" in each row expected here, whether lockers were replaced or taken away.
const std::vector<Case>& LockerCases() {
    static const std::vector<Case> cases = {
        {"ReplacedLocker",
         {kLocker},
         {"locker_cache"},
         [](AuguronCache& c) { EXPECT_TRUE(c.PutLocker("S1", "101")); },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutLocker("S1", "202")); },
         {{"locker", "S1", "Locker Changed", "New locker 202", "101", "202", 1, ""}}},
        {"FirstLocker",
         {kLocker},
         {"locker_cache"},
         [](AuguronCache& c) { EXPECT_TRUE(c.PutLocker("S2", "5")); },
         [](AuguronCache& c) {
             // Unlike a first address, a first locker is not reported: S1 goes from none to 7 and
             // the expected list is empty.
             EXPECT_TRUE(c.PutLocker("S1", "7"));
             EXPECT_TRUE(c.PutLocker("S2", "5"));
         },
         {}},
        {"TakenAwayAndTwoReplaced",
         {kLocker},
         {"locker_cache"},
         [](AuguronCache& c) {
             // S1 has no locker in the second build. The message is then "New locker " with
             // nothing after it, so the trailing blank is part of the expected text.
             EXPECT_TRUE(c.PutLocker("S1", "101"));
             EXPECT_TRUE(c.PutLocker("S2", "11"));
             EXPECT_TRUE(c.PutLocker("S2", "12"));
         },
         [](AuguronCache& c) {
             // Both lockers of S2 are replaced, which still makes one row with a count of 1. The
             // message joins the numbers with a comma, "21, 22", while the old and new values join
             // them with line breaks, "21\n22".
             EXPECT_TRUE(c.PutLocker("S2", "21"));
             EXPECT_TRUE(c.PutLocker("S2", "22"));
         },
         {{"locker", "S1", "Locker Changed", "New locker ", "101", "", 1, ""},
          {"locker", "S2", "Locker Changed", "New locker 21, 22", "11\n12", "21\n22", 1, ""}}},
    };
    return cases;
}

// One generator covers both licence plates and parking spots. The title follows from which side is
// empty: no old value gives "Vehicle Added", no new value "Vehicle Removed", and two differing
// values "Vehicle Changed". Where nullptr stands in place of the first puts, the case stores no
// plate or spot before the second build.
const std::vector<Case>& VehicleCases() {
    static const std::vector<Case> cases = {
        // No plate and no parking spot when the build began, long after the school's first
        // build: the first of each is told.
        {"FirstPlateOfAnEmptyTable",
         {kVehicle},
         {"license_plate_cache", "parking_spot_cache"},
         nullptr,
         [](AuguronCache& c) { EXPECT_TRUE(c.PutLicensePlate("S1", "AB 12")); },
         {{"vehicle", "S1", "Vehicle Added", "New vehicle (license plate: AB 12)", "", "AB 12", 1,
           ""}}},
        {"FirstParkingSpotOfAnEmptyTable",
         {kVehicle},
         {"license_plate_cache", "parking_spot_cache"},
         nullptr,
         [](AuguronCache& c) { EXPECT_TRUE(c.PutParkingSpot("S2", "P8")); },
         {{"vehicle", "S2", "Vehicle Added", "New parking spot: P8", "", "P8", 1, ""}}},
        {"PlatesReplaced",
         {kVehicle},
         {"license_plate_cache", "parking_spot_cache"},
         [](AuguronCache& c) {
             // Two plates give way to one, which counts as a single change: the old value lists
             // both as "P\nQ" and the message names only the new plate R.
             EXPECT_TRUE(c.PutLicensePlate("S1", "P"));
             EXPECT_TRUE(c.PutLicensePlate("S1", "Q"));
         },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutLicensePlate("S1", "R")); },
         {{"vehicle", "S1", "Vehicle Changed", "New vehicle (license plate: R)", "P\nQ", "R", 1,
           ""}}},
        {"PlatesRemovedAndAdded",
         {kVehicle},
         {"license_plate_cache", "parking_spot_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutLicensePlate("S1", "AB 12"));
             EXPECT_TRUE(c.PutLicensePlate("S3", "XY 99"));
         },
         [](AuguronCache& c) {
             // S1 is left out here, which is how a plate is removed, while S2 gains two plates
             // that share one row. S3 keeps its plate and must stay silent.
             EXPECT_TRUE(c.PutLicensePlate("S2", "CD 34"));
             EXPECT_TRUE(c.PutLicensePlate("S2", "EF 56"));
             EXPECT_TRUE(c.PutLicensePlate("S3", "XY 99"));
         },
         {{"vehicle", "S1", "Vehicle Removed", "Removed a vehicle (license plate: AB 12)", "AB 12",
           "", 1, ""},
          {"vehicle", "S2", "Vehicle Added", "New vehicle (license plate: CD 34, EF 56)", "",
           "CD 34\nEF 56", 1, ""}}},
        {"ParkingSpotsRemoved",
         {kVehicle},
         {"license_plate_cache", "parking_spot_cache"},
         [](AuguronCache& c) {
             // The plate of S3 is the same in both builds, so the plate table has content but
             // nothing to report, and the expected rows come from parking spots alone.
             EXPECT_TRUE(c.PutLicensePlate("S3", "XY 99"));
             EXPECT_TRUE(c.PutParkingSpot("S1", "P1"));
             EXPECT_TRUE(c.PutParkingSpot("S2", "P2"));
             EXPECT_TRUE(c.PutParkingSpot("S3", ""));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutLicensePlate("S3", "XY 99"));
             // A spot is given up by putting an empty string, not by leaving the student out. S3
             // goes from empty to empty, which is no change and gives no row.
             EXPECT_TRUE(c.PutParkingSpot("S1", ""));
             EXPECT_TRUE(c.PutParkingSpot("S2", ""));
             EXPECT_TRUE(c.PutParkingSpot("S3", ""));
         },
         {{"vehicle", "S1", "Vehicle Removed", "Removed parking spot: P1", "P1", "", 1, ""},
          {"vehicle", "S2", "Vehicle Removed", "Removed a parking spot: P2", "P2", "", 1, ""}}},
        {"ParkingSpotsChangedAndAdded",
         {kVehicle},
         {"license_plate_cache", "parking_spot_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutLicensePlate("S3", "XY 99"));
             EXPECT_TRUE(c.PutParkingSpot("S1", "P1"));
             EXPECT_TRUE(c.PutParkingSpot("S2", ""));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutLicensePlate("S3", "XY 99"));
             // P1 to P7 is a change because both sides are filled; for S2 the empty spot of the
             // first build counts as none, so P8 is an addition.
             EXPECT_TRUE(c.PutParkingSpot("S1", "P7"));
             EXPECT_TRUE(c.PutParkingSpot("S2", "P8"));
         },
         {{"vehicle", "S1", "Vehicle Changed", "New parking spot: P7", "P1", "P7", 1, ""},
          {"vehicle", "S2", "Vehicle Added", "New parking spot: P8", "", "P8", 1, ""}}},
        // Parking spots are told in a school without licence plates too; an empty spot is none.
        {"ParkingSpotsOfASchoolWithoutPlates",
         {kVehicle},
         {"license_plate_cache", "parking_spot_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutParkingSpot("S1", "P1"));
             EXPECT_TRUE(c.PutParkingSpot("S2", ""));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutParkingSpot("S1", ""));
             EXPECT_TRUE(c.PutParkingSpot("S2", "P8"));
         },
         {{"vehicle", "S1", "Vehicle Removed", "Removed parking spot: P1", "P1", "", 1, ""},
          {"vehicle", "S2", "Vehicle Added", "New parking spot: P8", "", "P8", 1, ""}}},
    };
    return cases;
}

// Every entry of a list becomes a test of its own under CaseTest. The first argument is the prefix
// that keeps the three groups apart, so a further list needs a prefix not yet used here.
INSTANTIATE_TEST_SUITE_P(Addresses, CaseTest, ::testing::ValuesIn(AddressCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Lockers, CaseTest, ::testing::ValuesIn(LockerCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Vehicles, CaseTest, ::testing::ValuesIn(VehicleCases()), CaseName);

}  // namespace
}  // namespace generatortest

namespace generatortest {
namespace {

// Adds nothing to GeneratorTest; it gives these tests a suite name of their own. Builds within one
// test work on the same cache, so each sees what the one before it left.
class NewStudentAuguronsTest : public GeneratorTest {};

// Every value of a student: address, locker, plate, parking spot, contact, medical condition and
// history, note.
void PutEverything(AuguronCache& c, const QString& student) {
    EXPECT_TRUE(c.PutAddress(student, "Home", "1 Old Road", ""));
    EXPECT_TRUE(c.PutLocker(student, "101"));
    EXPECT_TRUE(c.PutLicensePlate(student, "AB 12"));
    EXPECT_TRUE(c.PutParkingSpot(student, "P1"));
    EXPECT_TRUE(c.PutStudentContact(student, "C1", "Ann Lee", "Can Pickup", "Lives With", "",
                                    "Is Emergency"));
    EXPECT_TRUE(c.PutMedicalCondition(student, "Asthma", "2", "Inhaler"));
    EXPECT_TRUE(c.PutMedicalHistory(student, "H1", "Allergy", "Peanuts"));
    EXPECT_TRUE(c.PutNote(student, "N1", "Diet", "No nuts"));
}

const std::vector<Generator> kEveryStudentGenerator = {
    &AuguronCache::GenerateAddressAugurons,          &AuguronCache::GenerateLockerAugurons,
    &AuguronCache::GenerateVehicleAugurons,          &AuguronCache::GenerateNewStudentAugurons,
    &AuguronCache::GenerateMedicalConditionAugurons, &AuguronCache::GenerateNoteAugurons,
    &AuguronCache::GenerateMedicalHistoryAugurons,   &AuguronCache::GenerateStudentContactsAugurons,
};

// S9 arrives with a full set of values, each of which is new to the cache. The other generators
// must stay silent about them, or one arrival would flood the reader with rows. S1 has the same
// values in every build and so gives none.
TEST_F(NewStudentAuguronsTest, ANewStudentGetsOnlyTheNewStudentAuguron) {
    const Puts first = [](AuguronCache& c) { PutEverything(c, "S1"); };
    const Puts second = [](AuguronCache& c) {
        PutEverything(c, "S1");
        EXPECT_TRUE(c.PutStudent("S9", "Nina", "Oak", "", "CAL", "9", "20150601"));
        PutEverything(c, "S9");
    };
    EXPECT_TRUE(Build(first, kEveryStudentGenerator).empty());
    const std::vector<Row> expected = {
        {"student", "S9", "New Student", "New student in your school", "", "", 1, ""}};
    EXPECT_EQ(Build(second, kEveryStudentGenerator), expected);
    // The same puts once more: S9 was already cached when this build began, so it is neither a new
    // student nor a student with changed values.
    EXPECT_TRUE(Build(second, kEveryStudentGenerator).empty());
}

TEST_F(NewStudentAuguronsTest, NoneUntilTheStudentTableHadRowsAtBuildStart) {
    const Puts newcomer = [](AuguronCache& c) {
        EXPECT_TRUE(c.PutStudent("S9", "Nina", "Oak", "", "CAL", "9", "20150601"));
    };
    // The false argument keeps Build from putting students of its own, so the student table ends
    // this build without rows.
    EXPECT_TRUE(Build(nullptr, {kNewStudent}, false).empty()) << "creates the table, empty";
    // Without false, Build does put students, but the table held no rows when the build began, so
    // none of them counts as new. They are what the next build finds at its start.
    EXPECT_TRUE(Build(nullptr, {kNewStudent}).empty()) << "the table was empty at build start";
    const std::vector<Row> expected = {
        {"student", "S9", "New Student", "New student in your school", "", "", 1, ""}};
    // Now the table had rows at build start, so S9, who was not among them, is reported.
    EXPECT_EQ(Build(newcomer, {kNewStudent}), expected);
}

TEST_F(NewStudentAuguronsTest, StudentsNoLongerSeenAreDeleted) {
    const Puts first = [](AuguronCache& c) {
        EXPECT_TRUE(c.PutStudent("S1", "Anna", "Berg", "", "CAL", "9", "20140825"));
        EXPECT_TRUE(c.PutStudent("S2", "Robert", "Cole", "Bob", "CAL", "10", "20140825"));
    };
    const Puts second = [](AuguronCache& c) {
        EXPECT_TRUE(c.PutStudent("S1", "Anna", "Berg", "", "CAL", "9", "20140825"));
        EXPECT_TRUE(c.PutStudent("S9", "Nina", "Oak", "", "CAL", "9", "20150601"));
    };
    // All builds of this test pass false, so the table holds just the students put here and the
    // counts below are exact.
    EXPECT_TRUE(Build(first, {kNewStudent}, false).empty());
    const std::vector<Row> expected = {
        {"student", "S9", "New Student", "New student in your school", "", "", 1, ""}};
    EXPECT_EQ(Build(second, {kNewStudent}, false), expected);
    // S2 was put in the first build but not in the second, so its row must be gone. Its leaving is
    // not reported: the only expected row is that of S9.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM student_cache WHERE admin_key='S2'"), 0);
    // The two left are S1, seen in both builds, and the newcomer S9.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM student_cache"), 2);
    EXPECT_TRUE(Build(second, {kNewStudent}, false).empty());
}

}  // namespace
}  // namespace generatortest
