// Conduct incidents, outcomes and their custom columns as the import stores them.
#include "tests/import/events_import_fixture.h"

namespace {

using eventstest::Day;
using eventstest::EventsImport;
using eventstest::ImportOnly;
using eventstest::kNone;

// ---- conduct ----

TEST_F(EventsImport, IncidentsOutcomesAndTheirLinks) {
    // The repeated CndInTypeRef column gives I1 two types: FIGHT, which has a line of its own, and
    // DISR, which is only referred to. O1 to O3 belong to I1, while O9 names no incident.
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
         "O1\tI1\tDET\t1002\tY\t3\tJIM ROE", "O2\tI1\tDET\t1002\tN\t-5\t", "O3\tI1\t\t1002\t\tx\t",
         "*",
         // An outcome without an incident stands for one of its own.
         "CndOutKey\tCndOutTargetStdRef", "O9\t1003"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    // This finder creates a record that is missing, so getting one proves nothing. It's the fields
    // checked below that show the file's type was stored.
    auto fight = Open(school.CDIN_TYPE())->FindOrCreateByAdminKey("FIGHT");
    EXPECT_STREQ(fight->GetName(), "Fighting");
    // The file gives no code for this type, so one is derived: FIG, the three letters that FIGHT
    // and FIGHTING both begin with.
    EXPECT_STREQ(fight->GetCode(), "FIG");
    EXPECT_TRUE(fight->GetFightRelated());
    EXPECT_FALSE(fight->GetHateCrime()) << "an empty value is no";
    auto det = Open(school.CDOU_TYPE())->FindOrCreateByAdminKey("DET");
    // A code that the file does give keeps its small letters.
    EXPECT_STREQ(det->GetCode(), "det");
    EXPECT_STREQ(det->GetName(), "Det");
    // The word MAJOR is stored as 5. The merits below are 0 because 2x isn't a number.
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
        // If the import hadn't made DISR, this call would make it now, and the lookup of its link
        // below would fail.
        auto record = school.CDIN_TYPE()->FindOrCreateByAdminKey(type);
        EXPECT_TRUE(school.CDIN_TYLK()->FindByOwnerRecord(
            number, static_cast<std::uint32_t>(record->GetRecordNumber())))
            << type;
    }
    // An outcome's target gets the outcome, not a part in the incident; the target of an outcome
    // that stands for its own incident is that incident's perpetrator.
    XDBOwnedRecordTable* perps = Open(school.CDIN_PERP());
    // The two are 1001 in I1 and 1003 in the incident made for O9. Student 1002 is the target of
    // three outcomes and is in neither.
    EXPECT_EQ(perps->GetRecordCount(), 2u);
    EXPECT_TRUE(perps->FindByOwnerRecord(number, StudentIdx("1001")));
    EXPECT_FALSE(perps->FindByOwnerRecord(number, StudentIdx("1002")));
    // The incident made for an outcome carries the outcome's key.
    auto own = Open(school.CDIN())->FindByAdminKey("O9");
    ASSERT_TRUE(own);
    EXPECT_TRUE(perps->FindByOwnerRecord(static_cast<std::uint32_t>(own->GetRecordNumber()),
                                         StudentIdx("1003")));
    EXPECT_FALSE(Open(school.STAF())->FindByAdminKey("T9")) << "staff perpetrators are not stored";

    KVDBCndOutTable* outcomes = Open(school.CDOU());
    // Negative and unreadable merits end as 0, here -5 and x, while 3 is kept.
    const struct {
        const char* key;
        bool completed;
        std::int32_t merits;
    } cases[] = {{"O1", false, 3}, {"O2", true, 0}, {"O3", true, 0}};
    for (const auto& c : cases) {
        // The lookup takes the incident's record number together with the outcome's key, so
        // finding the outcome also shows that it belongs to I1.
        auto outcome = outcomes->FindByOwnerAdminKey(number, c.key);
        ASSERT_TRUE(outcome) << c.key;
        EXPECT_EQ(outcome->GetCompleted(), c.completed) << c.key;
        EXPECT_EQ(outcome->GetImportedMerits(), c.merits) << c.key;
        EXPECT_EQ(outcome->GetTargetIdx(), StudentIdx("1002")) << c.key;
    }
    EXPECT_STREQ(outcomes->FindByOwnerAdminKey(number, "O1")->GetTargetName(), "Jim Roe");
    EXPECT_EQ(outcomes->FindByOwnerAdminKey(number, "O1")->GetTypeIdx(),
              static_cast<std::uint32_t>(det->GetRecordNumber()));
    // The type column of O3 is empty, so the outcome has no type.
    EXPECT_EQ(outcomes->FindByOwnerAdminKey(number, "O3")->GetTypeIdx(), kNone);
}

// ---- custom columns ----

// Custom columns of incidents and outcomes go to the conduct records' own custom values, also
// when one header holds both kinds, in either order.
TEST_F(EventsImport, ConductCustomColumnsReachTheirRecordsCustomValues) {
    // A custom column is CndIn or CndOut followed by the field's name, so Witness is filled
    // through CndInWitness. I2 and I3 have no lines of their own; they come into being through the
    // references of O2 and O3, and their witness values must reach them from the outcome's line.
    Write("a.kxe", {"#customcndinfield Witness \"Witness\"", "#customcndoutfield Remark \"Remark\"",
                    "CndInKey\tCndInDate\tCndInWitness", "I1\t20150505\tHall monitor", "*",
                    "CndOutKey\tCndOutInRef\tCndOutRemark", "O1\tI1\tCalled home", "*",
                    "CndOutKey\tCndOutInRef\tCndInWitness\tCndOutRemark",
                    "O2\tI2\tHall monitor\tCalled home", "*",
                    "CndOutKey\tCndOutInRef\tCndOutRemark\tCndInWitness",
                    "O3\tI3\tCalled home\tHall monitor", "*"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    // The definition is found by the bare field name, without the CndIn of its column.
    auto witness = Open(school.CIDF())->FindByImportKey("Witness");
    ASSERT_TRUE(witness) << log_.lines.join("\n").toStdString();
    auto remark = Open(school.CODF())->FindByImportKey("Remark");
    ASSERT_TRUE(remark);
    const struct {
        const char* incident;
        const char* outcome;
    } cases[] = {{"I1", "O1"}, {"I2", "O2"}, {"I3", "O3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        auto incident = Open(school.CDIN())->FindByAdminKey(c.incident);
        ASSERT_TRUE(incident);
        const auto number = static_cast<std::uint32_t>(incident->GetRecordNumber());
        // A custom value is found by two record numbers, that of its owner and that of its field
        // definition. The owner here is the incident.
        auto value = Open(school.CDIN_CUST())
                         ->FindByOwnerFieldDef(
                             number, static_cast<std::uint32_t>(witness->GetRecordNumber()));
        ASSERT_TRUE(value) << log_.lines.join("\n").toStdString();
        EXPECT_STREQ(value->GetValue(), "Hall monitor");

        auto outcome = Open(school.CDOU())->FindByOwnerAdminKey(number, c.outcome);
        ASSERT_TRUE(outcome);
        // The owner here is the outcome's own record, so its number is needed and not the
        // incident's, which served only to find the outcome.
        auto note =
            Open(school.CDOU_CUST())
                ->FindByOwnerFieldDef(static_cast<std::uint32_t>(outcome->GetRecordNumber()),
                                      static_cast<std::uint32_t>(remark->GetRecordNumber()));
        ASSERT_TRUE(note);
        EXPECT_STREQ(note->GetValue(), "Called home");
    }
}

}  // namespace
