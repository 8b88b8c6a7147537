// Conduct-incident and dropped-class Augurons.
#include <gtest/gtest.h>

#include "tests/auguron/generator_test_support.h"

namespace generatortest {
namespace {

const Generator kConduct = &AuguronCache::GenerateConductIncidentAugurons;
const Generator kClasses = &AuguronCache::GenerateSectionAugurons;

// An incident of S3 that every build sees unchanged, so that the table has rows at build start.
void PutSteadyIncident(AuguronCache& c) {
    EXPECT_TRUE(c.PutConductIncident("S3", "I9", "Choir", "witness", true));
}

// A case gives its name, the generators, their tables, the puts of the first build, those of the
// second and the changes expected from the second; nullptr is a build that puts nothing. The
// wording depends on position: the last change listed reads "Added", "Changed" or "Removed conduct
// incident:" and the role, while those before it have fuller texts. An incident added at the end
// of a case therefore also alters the text of the one that was last. The table is built on the
// first call, so it does not depend on the order in which files are initialized.
const std::vector<Case>& ConductCases() {
    static const std::vector<Case> cases = {
        {"NewIncidents",
         {kConduct},
         {"conduct_incident_cache"},
         PutSteadyIncident,
         [](AuguronCache& c) {
             // Put again in the second build, or its absence would be told as a removed incident.
             PutSteadyIncident(c);
             // For a positive incident the role picks the opening words: a perpetrator is the
             // "Recipient", a witness the "Witness to", a victim "Associated with". The incident's
             // name follows in brackets.
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Honour Roll", "perpetrator", true));
             EXPECT_TRUE(c.PutConductIncident("S1", "I2", "Team Cup", "witness", true));
             EXPECT_TRUE(c.PutConductIncident("S1", "I3", "Fair Play", "victim", true));
             // A role without words of its own is written as it stands, giving "helper good
             // conduct record! (Helping Out)".
             EXPECT_TRUE(c.PutConductIncident("S2", "I4", "Helping Out", "helper", true));
             // A negative incident names the role but not the incident, and goes out as negconduct
             // even though the same student has a posconduct in this build.
             EXPECT_TRUE(c.PutConductIncident("S2", "I5", "Fight", "perpetrator", false));
             // The last change of the build, hence "Added conduct incident: victim" and not
             // "Involved in a conduct incident as a victim".
             EXPECT_TRUE(c.PutConductIncident("S3", "I8", "Theft", "victim", false));
         },
         {{"posconduct", "S1", "New Conduct Incident",
           "Recipient of a good conduct record! (Honour Roll)", "", "", 1, ""},
          {"posconduct", "S1", "New Conduct Incident",
           "Witness to a good conduct record! (Team Cup)", "", "", 1, ""},
          {"posconduct", "S1", "New Conduct Incident",
           "Associated with a good conduct record! (Fair Play)", "", "", 1, ""},
          {"posconduct", "S2", "New Conduct Incident", "helper good conduct record! (Helping Out)",
           "", "", 1, ""},
          {"negconduct", "S2", "New Conduct Incident",
           "Involved in a conduct incident as a perpetrator", "", "", 1, ""},
          {"negconduct", "S3", "New Conduct Incident", "Added conduct incident: victim", "", "", 1,
           ""}}},
        // No incident when the build began, long after the school's first build: the first one
        // is told.
        {"FirstIncidentOfAnEmptyTable",
         {kConduct},
         {"conduct_incident_cache"},
         nullptr,
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight", "perpetrator", false));
         },
         {{"negconduct", "S1", "New Conduct Incident", "Added conduct incident: perpetrator", "",
           "", 1, ""}}},
        {"SingleNewIncident",
         {kConduct},
         {"conduct_incident_cache"},
         PutSteadyIncident,
         [](AuguronCache& c) {
             PutSteadyIncident(c);
             // The same incident as I1 of NewIncidents, but now the only change and so the last:
             // it reads "Added conduct incident: perpetrator" instead of "Recipient of a good
             // conduct record! (Honour Roll)".
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Honour Roll", "perpetrator", true));
         },
         {{"posconduct", "S1", "New Conduct Incident", "Added conduct incident: perpetrator", "",
           "", 1, ""}}},
        {"ChangedIncidents",
         {kConduct},
         {"conduct_incident_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight", "perpetrator", false));
             EXPECT_TRUE(c.PutConductIncident("S1", "I2", "Award", "perpetrator", true));
             EXPECT_TRUE(c.PutConductIncident("S2", "I3", "Theft", "victim", false));
         },
         [](AuguronCache& c) {
             // A new name under the same key and role is a change, told with the old name and the
             // new one.
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight at lunch", "perpetrator", false));
             // Only the flag turns, from positive to negative. The change takes its type and title
             // from the new value, so it is a negconduct.
             EXPECT_TRUE(c.PutConductIncident("S1", "I2", "Award", "perpetrator", false));
             // As the last change it names the role and carries the old name alone.
             EXPECT_TRUE(c.PutConductIncident("S2", "I3", "Theft of a bike", "victim", false));
         },
         {{"negconduct", "S1", "Negative Conduct Incident Changed", "Conduct record changed",
           "Fight", "Fight at lunch", 1, ""},
          // The name stayed: nothing to show before and after.
          {"negconduct", "S1", "Negative Conduct Incident Changed", "Conduct record changed", "",
           "", 1, ""},
          {"negconduct", "S2", "Negative Conduct Incident Changed",
           "Changed conduct incident: victim", "Theft", "", 1, ""}}},
        {"RemovedIncidents",
         {kConduct},
         {"conduct_incident_cache"},
         [](AuguronCache& c) {
             // Nothing is put in the second build, so both rows count as removed. Type and title
             // can then come only from the cached flag: posconduct for this one, negconduct for
             // the theft.
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Award", "perpetrator", true));
             EXPECT_TRUE(c.PutConductIncident("S2", "I2", "Theft", "victim", false));
         },
         nullptr,
         {{"posconduct", "S1", "Positive Conduct Incident Changed", "Conduct record removed", "",
           "", 1, ""},
          {"negconduct", "S2", "Negative Conduct Incident Changed",
           "Removed conduct incident: victim", "", "", 1, ""}}},
        // A student's part in an incident is one record: a student in two roles is told of both.
        {"OneStudentInTwoRoles",
         {kConduct},
         {"conduct_incident_cache"},
         PutSteadyIncident,
         [](AuguronCache& c) {
             PutSteadyIncident(c);
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight", "perpetrator", false));
             // Same student, incident key and name as the line above, and only the role differs.
             // Were the role not part of what identifies a row, this would be a repeat or a change
             // of the first record, not a second new one.
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight", "witness", false));
         },
         {{"negconduct", "S1", "New Conduct Incident",
           "Involved in a conduct incident as a perpetrator", "", "", 1, ""},
          {"negconduct", "S1", "New Conduct Incident", "Added conduct incident: witness", "", "", 1,
           ""}}},
        // I1 gets a changed row (witness) and a new one (victim): each role is told. The removed
        // I2 after it is still written as removed.
        {"RemovedIncidentAfterANewOneWithAChangedRow",
         {kConduct},
         {"conduct_incident_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight", "witness", false));
             EXPECT_TRUE(c.PutConductIncident("S1", "I2", "Theft", "victim", false));
         },
         [](AuguronCache& c) {
             // The witness row was cached as "Fight", so this is a change, while the victim row
             // below has no cached counterpart and is new. The new one is listed first.
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight in the hall", "witness", false));
             EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight in the hall", "victim", false));
             // A change that sorts after those of S1. With it the removal of I2 is not the last
             // change, and reads "Conduct record removed" rather than "Removed conduct incident:
             // victim".
             EXPECT_TRUE(c.PutConductIncident("S2", "I7", "Award", "perpetrator", true));
         },
         {{"negconduct", "S1", "New Conduct Incident", "Involved in a conduct incident as a victim",
           "", "", 1, ""},
          {"negconduct", "S1", "Negative Conduct Incident Changed", "Conduct record changed",
           "Fight", "Fight in the hall", 1, ""},
          {"negconduct", "S1", "Negative Conduct Incident Changed", "Conduct record removed", "",
           "", 1, ""},
          {"posconduct", "S2", "New Conduct Incident", "Added conduct incident: perpetrator", "",
           "", 1, ""}}},
    };
    return cases;
}

// Only a section that the first build had and the second lacks gives a change. The generator has
// nothing to say of new or renamed ones.
const std::vector<Case>& ClassCases() {
    static const std::vector<Case> cases = {
        {"TwoClassesDropped",
         {kClasses},
         {"student_schedule_cache"},
         [](AuguronCache& c) {
             // S1 has no classes at all in the second build, so each of the two is told as its own
             // drop, with the name taken from the cached row.
             EXPECT_TRUE(c.PutStudentSchedule("S1", "SEC1", "Algebra"));
             EXPECT_TRUE(c.PutStudentSchedule("S1", "SEC2", "Biology"));
             EXPECT_TRUE(c.PutStudentSchedule("S2", "SEC3", "Chemistry"));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutStudentSchedule("S2", "SEC3", "Chemistry"));
             // A class S2 did not have before: no change is expected for it.
             EXPECT_TRUE(c.PutStudentSchedule("S2", "SEC4", "Drama"));
         },
         {{"class", "S1", "Class Dropped", "Dropped: Algebra", "", "", 1, ""},
          {"class", "S1", "Class Dropped", "Dropped: Biology", "", "", 1, ""}}},
        // A class is the same class while its section key is: a new name is no drop.
        {"RenamedClassesAreNotDropped",
         {kClasses},
         {"student_schedule_cache"},
         [](AuguronCache& c) {
             // Two students share SEC1, so each has a row of their own for the section, and the
             // rename below must leave both without a drop.
             EXPECT_TRUE(c.PutStudentSchedule("S1", "SEC1", "World History"));
             EXPECT_TRUE(c.PutStudentSchedule("S2", "SEC1", "World History"));
             EXPECT_TRUE(c.PutStudentSchedule("S2", "SEC2", "Studio Art"));
         },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutStudentSchedule("S1", "SEC1", "World History I"));
             EXPECT_TRUE(c.PutStudentSchedule("S2", "SEC1", "World History I"));
             // The old name is only the beginning of the new one, yet the row still matches by its
             // section key.
             EXPECT_TRUE(c.PutStudentSchedule("S2", "SEC2", "Studio Art and Design"));
         },
         {}},
    };
    return cases;
}

// Runs every case through both tests of CaseTest, whose bodies are in another source file and must
// be linked into the same program. CaseName supplies the last part of each test's name, which
// googletest requires to be unique within an instantiation. The prefixes Conduct and Classes keep
// the two tables apart.
INSTANTIATE_TEST_SUITE_P(Conduct, CaseTest, ::testing::ValuesIn(ConductCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Classes, CaseTest, ::testing::ValuesIn(ClassCases()), CaseName);

}  // namespace
}  // namespace generatortest
