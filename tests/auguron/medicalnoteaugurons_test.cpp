// Medical-condition, medical-history and note Augurons.
#include <gtest/gtest.h>

#include "tests/auguron/generator_test_support.h"

namespace generatortest {
namespace {

// A case names the generator to run as data through these constants. Each entry then gives the
// cache table involved, a fill for the earlier build, a fill for the new build and the Augurons
// expected from the difference. A null fill means that build put no rows into the table.
const Generator kConditions = &AuguronCache::GenerateMedicalConditionAugurons;
const Generator kHistory = &AuguronCache::GenerateMedicalHistoryAugurons;
const Generator kNotes = &AuguronCache::GenerateNoteAugurons;

// The list is a function-local static, built on the first call, so it exists whenever the
// registration at the end of the file asks for it. Expected rows give type, student, title,
// details, before and after text; a new or removed condition leaves both of those texts empty.
const std::vector<Case>& MedicalConditionCases() {
    static const std::vector<Case> cases = {
        // No condition when the build began, long after the school's first build: the first one
        // is told.
        {"FirstConditionOfAnEmptyTable",
         {kConditions},
         {"medical_condition_cache"},
         nullptr,
         [](AuguronCache& c) {
             // Severity 2 and the note "Insulin" are stored but appear nowhere in the expected
             // row, which names only the type of a new condition.
             EXPECT_TRUE(c.PutMedicalCondition("S2", "Diabetes", "2", "Insulin"));
         },
         {{"medcondition", "S2", "New Medical Condition", "New medical condition: Diabetes", "", "",
           1, ""}}},
        {"SeverityChangedInTheLastGroup",
         {kConditions},
         {"medical_condition_cache"},
         [](AuguronCache& c) {
             // The only student is also the last group, so a loop that reports a group only when
             // the student changes would miss this one.
             EXPECT_TRUE(c.PutMedicalCondition("S1", "Asthma", "2", "Inhaler"));
         },
         [](AuguronCache& c) {
             // Only the severity differs, 2 against 3, so the before and after texts hold a
             // severity line alone and the unchanged note stays out of them.
             EXPECT_TRUE(c.PutMedicalCondition("S1", "Asthma", "3", "Inhaler"));
         },
         {{"medcondition", "S1", "Medical Condition Changed",
           "Medical condition record changed: Asthma", "Severity Changed 2", "Severity Changed 3",
           1, ""}}},
        {"SeverityAndNoteChangedThenANewCondition",
         {kConditions},
         {"medical_condition_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutMedicalCondition("S1", "Asthma", "2", "Inhaler"));
             EXPECT_TRUE(c.PutMedicalCondition("S2", "Epilepsy", "1", ""));
         },
         [](AuguronCache& c) {
             // With two fields changed the details say "record that was changed", and each side
             // gets one line per field, severity first: "Severity Changed 2", then "Note Changed
             // Inhaler".
             EXPECT_TRUE(c.PutMedicalCondition("S1", "Asthma", "3", "Spacer"));
             // Putting the same row again is what keeps Epilepsy out of the result. Left out of
             // the new build, it would count as removed.
             EXPECT_TRUE(c.PutMedicalCondition("S2", "Epilepsy", "1", ""));
             EXPECT_TRUE(c.PutMedicalCondition("S2", "Diabetes", "2", "Insulin"));
         },
         {{"medcondition", "S1", "Medical Condition Changed",
           "Medical condition record that was changed: Asthma",
           "Severity Changed 2\nNote Changed Inhaler", "Severity Changed 3\nNote Changed Spacer", 1,
           ""},
          {"medcondition", "S2", "New Medical Condition", "New medical condition: Diabetes", "", "",
           1, ""}}},
        {"OneConditionRemovedFromEveryStudent",
         {kConditions},
         {"medical_condition_cache"},
         [](AuguronCache& c) {
             // Three students share one type, so a condition has to be matched by student and type
             // together. Matching by type alone would merge these into one removal.
             EXPECT_TRUE(c.PutMedicalCondition("S1", "Asthma", "2", ""));
             EXPECT_TRUE(c.PutMedicalCondition("S2", "Asthma", "1", ""));
             EXPECT_TRUE(c.PutMedicalCondition("S3", "Asthma", "2", ""));
         },
         nullptr,
         {{"medcondition", "S1", "Medical Condition Removed",
           "No longer has a medical condition: Asthma", "", "", 1, ""},
          {"medcondition", "S2", "Medical Condition Removed",
           "No longer has a medical condition: Asthma", "", "", 1, ""},
          {"medcondition", "S3", "Medical Condition Removed",
           "No longer has a medical condition: Asthma", "", "", 1, ""}}},
        // Conditions without a type (the medical alerts) are records of their own, not part of
        // the student's next one, and are named as alerts.
        {"ConditionWithoutTypeBesideATypedOne",
         {kConditions},
         {"medical_condition_cache"},
         [](AuguronCache& c) { EXPECT_TRUE(c.PutMedicalCondition("S1", "", "1", "Unknown")); },
         [](AuguronCache& c) {
             // The untyped row of S1 is gone and a typed one has come. Pairing the two would give
             // one change; the case wants a removal and a new condition.
             EXPECT_TRUE(c.PutMedicalCondition("S1", "Asthma", "2", ""));
             // An empty type is shown as "Medical alert", and the note text does not take its
             // place.
             EXPECT_TRUE(c.PutMedicalCondition("S2", "", "1", "Uses an inhaler"));
         },
         {{"medcondition", "S1", "Medical Condition Removed",
           "No longer has a medical condition: Medical alert", "", "", 1, ""},
          {"medcondition", "S1", "New Medical Condition", "New medical condition: Asthma", "", "",
           1, ""},
          {"medcondition", "S2", "New Medical Condition", "New medical condition: Medical alert",
           "", "", 1, ""}}},
    };
    return cases;
}

// History records are matched by student and record key, not by type. In ChangedRecords, H2 goes
// from Injury to Fracture and is told as one change instead of a removal and a new record. The
// type Allergy has a wording of its own, which puts the word before "medical history record".
const std::vector<Case>& MedicalHistoryCases() {
    static const std::vector<Case> cases = {
        {"FirstRecordOfAnEmptyTable",
         {kHistory},
         {"medical_history_cache"},
         nullptr,
         [](AuguronCache& c) { EXPECT_TRUE(c.PutMedicalHistory("S2", "H2", "Injury", "Wrist")); },
         {{"medhistory", "S2", "New Medical History", "New medical history record: Injury, Wrist",
           "", "", 1, ""}}},
        {"NewRecordInTheLastGroupAndInAnother",
         {kHistory},
         {"medical_history_cache"},
         [](AuguronCache& c) { EXPECT_TRUE(c.PutMedicalHistory("S3", "H0", "Surgery", "Knee")); },
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutMedicalHistory("S1", "H1", "Allergy", "Peanuts"));
             EXPECT_TRUE(c.PutMedicalHistory("S2", "H2", "Injury", "Wrist"));
             // S3's record is the same in both builds, so the last group has nothing to tell,
             // while S1 and S2 before it do.
             EXPECT_TRUE(c.PutMedicalHistory("S3", "H0", "Surgery", "Knee"));
         },
         {{"medhistory", "S1", "New Medical History",
           "New Allergy medical history record: Allergy, Peanuts", "", "", 1, ""},
          {"medhistory", "S2", "New Medical History", "New medical history record: Injury, Wrist",
           "", "", 1, ""}}},
        {"ChangedRecords",
         {kHistory},
         {"medical_history_cache"},
         [](AuguronCache& c) {
             EXPECT_TRUE(c.PutMedicalHistory("S1", "H1", "Allergy", "Peanuts"));
             EXPECT_TRUE(c.PutMedicalHistory("S2", "H2", "Injury", "Wrist"));
         },
         [](AuguronCache& c) {
             // Only the text changed here, so before and after are just "Peanuts" and "Tree nuts",
             // and the details quote the new text.
             EXPECT_TRUE(c.PutMedicalHistory("S1", "H1", "Allergy", "Tree nuts"));
             // Type and text both changed, so each side holds two lines, "Injury" over "Wrist" and
             // "Fracture" over "Left wrist", and the details quote neither.
             EXPECT_TRUE(c.PutMedicalHistory("S2", "H2", "Fracture", "Left wrist"));
         },
         {{"medhistory", "S1", "Medical History Changed",
           "Changed Allergy medical history record: Tree nuts", "Peanuts", "Tree nuts", 1, ""},
          {"medhistory", "S2", "Medical History Changed", "Medical history record changed",
           "Injury\nWrist", "Fracture\nLeft wrist", 1, ""}}},
        {"RemovedRecords",
         {kHistory},
         {"medical_history_cache"},
         [](AuguronCache& c) {
             // A removed allergy is named by its text alone, "Peanuts", since the wording already
             // says Allergy. H2, of another type, is named by type and text.
             EXPECT_TRUE(c.PutMedicalHistory("S1", "H1", "Allergy", "Peanuts"));
             EXPECT_TRUE(c.PutMedicalHistory("S2", "H2", "Injury", "Wrist"));
             EXPECT_TRUE(c.PutMedicalHistory("S3", "H3", "Surgery", "Knee"));
         },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutMedicalHistory("S3", "H3", "Surgery", "Knee")); },
         {{"medhistory", "S1", "Medical History Removed",
           "Removed Allergy medical history record: Peanuts", "", "", 1, ""},
          {"medhistory", "S2", "Medical History Removed",
           "Medical history record removed: Injury, Wrist", "", "", 1, ""}}},
    };
    return cases;
}

// Notes are matched by their key, so a new title under N1 is a change. When only the content
// differs, the details quote the two contents; when the title differs too, they quote title and
// content, joined by a comma, while before and after put them on two lines.
const std::vector<Case>& NoteCases() {
    static const std::vector<Case> cases = {
        {"ContentChanged",
         {kNotes},
         {"note_cache"},
         [](AuguronCache& c) { EXPECT_TRUE(c.PutNote("S1", "N1", "Diet", "No nuts")); },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutNote("S1", "N1", "Diet", "No nuts or eggs")); },
         {{"note", "S1", "Note Changed", "Note changed from: No nuts to: No nuts or eggs",
           "No nuts", "No nuts or eggs", 1, ""}}},
        {"TitleAndContentChanged",
         {kNotes},
         {"note_cache"},
         [](AuguronCache& c) { EXPECT_TRUE(c.PutNote("S1", "N1", "Diet", "No nuts")); },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutNote("S1", "N1", "Food", "No eggs")); },
         {{"note", "S1", "Note Changed", "Note changed from: Diet, No nuts to: Food, No eggs",
           "Diet\nNo nuts", "Food\nNo eggs", 1, ""}}},
        {"FirstNoteOfAnEmptyTable",
         {kNotes},
         {"note_cache"},
         nullptr,
         [](AuguronCache& c) { EXPECT_TRUE(c.PutNote("S2", "N2", "Diet", "No nuts")); },
         {{"note", "S2", "New Note", "New note: Diet, No nuts", "", "", 1, ""}}},
        {"RemovedNotesAndANewOne",
         {kNotes},
         {"note_cache"},
         [](AuguronCache& c) {
             // S1 and S3 lose their notes while S2, between them by key, gains one. Removals and
             // new notes are therefore expected mixed, in student order, and not as two separate
             // runs.
             EXPECT_TRUE(c.PutNote("S1", "N1", "X", "Y"));
             EXPECT_TRUE(c.PutNote("S3", "N3", "Bus", "Route 4"));
         },
         [](AuguronCache& c) { EXPECT_TRUE(c.PutNote("S2", "N2", "Diet", "No nuts")); },
         {{"note", "S1", "Note Removed", "Note removed: X, Y", "", "", 1, ""},
          {"note", "S2", "New Note", "New note: Diet, No nuts", "", "", 1, ""},
          {"note", "S3", "Note Removed", "Note removed: Bus, Route 4", "", "", 1, ""}}},
    };
    return cases;
}

// CaseTest is one parameterised suite used three times, so the first argument keeps the three
// lists apart in the test names. CaseName supplies the rest of each name, which GoogleTest
// requires to be unique within a list and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(MedicalConditions, CaseTest, ::testing::ValuesIn(MedicalConditionCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(MedicalHistory, CaseTest, ::testing::ValuesIn(MedicalHistoryCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Notes, CaseTest, ::testing::ValuesIn(NoteCases()), CaseName);

}  // namespace
}  // namespace generatortest
