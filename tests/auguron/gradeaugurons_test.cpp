// Grade Augurons: the two-week wait and its notice, the values of grade texts, the level
// statistics, the average thresholds and the class-grade outlier.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>

#include "auguron/gradevalue.h"
#include "gradeattendance_support.h"

namespace {

using gradeattendancetest::BuildTest;
using gradeattendancetest::Row;

// Checks how grade texts become numbers, and how builds on one database turn those numbers into
// grade Augurons. Most tests follow one path: Start pins the day and opens a build, the test hands
// over students, periods and grades, GenerateStudentGradesAugurons runs, and Finish saves. The
// timer, the processed dates and the rows stay in the database between builds, so the order and
// the dates of the builds decide the outcome. A grade not handed over again counts as removed,
// which is why builds repeat the full set.
TEST(GradeValueTest, ReadsPlainDecimalsElseLetters) {
    struct Case {
        const char* text;
        float value;
    };
    // The letters A to D are ten points apart, from 95 to 65, and a sign moves them by 3.5: B is
    // 85, B+ 88.5, B- 81.5. Text that is neither a plain decimal nor such a letter in upper case
    // gives 50, the same as F.
    const Case cases[] = {
        {"85", 85.0f},
        {"-3.5", -3.5f},
        {"+7", 7.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"A+", 98.5f},
        {"A", 95.0f},
        {"A-", 91.5f},
        {"B+", 88.5f},
        {"B", 85.0f},
        {"B-", 81.5f},
        {"C+", 78.5f},
        {"C", 75.0f},
        {"C-", 71.5f},
        {"D+", 68.5f},
        {"D", 65.0f},
        {"D-", 61.5f},
        {"a", 50.0f},
        {"F", 50.0f},
        {"inf", 50.0f},
        {"nan", 50.0f},
        {"1e2", 50.0f},
        {" 85", 50.0f},
        {"85 ", 50.0f},
        {"", 50.0f},
        {".", 50.0f},
        {"+", 50.0f},
        {"1.2.3", 50.0f},
        {"A +", 50.0f},
        // Beyond single precision: not a number the statistics could use.
        {"1000000000000000000000000000000000000000000000000", 50.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(gradeValue(c.text), c.value) << c.text;
}

const QDate kJune1(2015, 6, 1);

void PutStudents(AuguronCache& cache, const QStringList& keys, const QString& level = "9") {
    for (const QString& key : keys)
        EXPECT_TRUE(cache.PutStudent(key, "First" + key, "Last", "", "CAL", level, ""));
}

// Grades of one student in one period and column, one class each: sections C1, C2, ...
void PutClassGrades(AuguronCache& cache, const QString& student, const QString& binKey,
                    const QString& column, const QStringList& values,
                    const QStringList& classes = {"Math", "Science", "History", "Art"}) {
    // The position picks both the section key and the class name, so a shorter list leaves out the
    // last classes: three values put C1 to C3 and no Art. Past the end of the names, "Class" is
    // used.
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(cache.PutStudentGrades(student, "C" + QString::number(i + 1),
                                           classes.value(i, "Class"), binKey, column, values[i]));
    }
}

// Belongs to no student, hence the empty second value. The date is fourteen days after kJune1,
// when the first wait ends.
const Row kNotice{"system",
                  "",
                  "Grades Received",
                  "New grades were received, grade Augurons will be generated in two weeks if no "
                  "new grades are received",
                  "",
                  "Monday June 15, 2015",
                  1,
                  ""};

class GradeAuguronsTest : public BuildTest {
protected:
    // The grades of the first quarter: S1's Art grade far below the rest of S1's grades.
    static void PutFirstQuarter(AuguronCache& cache) {
        PutStudents(cache, {"S1", "S2", "S3"});
        EXPECT_TRUE(cache.PutGradingPeriod("Q1", "Quarter 1", "20150401", "20150612"));
        // S1 alone has grades, so they make the level's mean: 310 / 4 is 77.5, cut to 77. S1's own
        // average of 77.5 is far inside one deviation (21.7), which leaves the Art grade as the
        // single finding.
        PutClassGrades(cache, "S1", "Q1", "Final", {"90", "90", "90", "40"});
    }

    // Two builds a fortnight apart with the same grades: the second evaluates them.
    std::vector<Row> Evaluate(const std::function<void(AuguronCache&)>& puts) {
        // Both builds must hand over the same grades: a new or changed one on the second day would
        // set the timer anew and nothing would be evaluated. The wait from 1 June ends on 15 June,
        // the day of the second build.
        AuguronCache& first = Start(kJune1);
        puts(first);
        EXPECT_TRUE(first.GenerateStudentGradesAugurons());
        Finish();
        AuguronCache& second = Start(QDate(2015, 6, 15));
        puts(second);
        EXPECT_TRUE(second.GenerateStudentGradesAugurons());
        Finish();
        return Rows();
    }
};

TEST_F(GradeAuguronsTest, NewGradesWaitTwoWeeksThenEachPeriodIsEvaluatedOnce) {
    // The reference is good until Finish, which destroys the cache, so each build gets its own
    // variable.
    AuguronCache& first = Start(kJune1);
    PutFirstQuarter(first);
    EXPECT_TRUE(first.GenerateStudentGradesAugurons());
    Finish();
    EXPECT_EQ(Settings("GRADE_TIMER"), QStringList{"20150615"});
    EXPECT_EQ(Rows(), std::vector<Row>{kNotice});

    // More new grades a week later move the timer; the notice keeps its first date.
    AuguronCache& second = Start(QDate(2015, 6, 8));
    PutFirstQuarter(second);
    // One grade not seen before is enough to move the end of the wait from 15 to 22 June. The
    // later builds repeat it, or it would count as removed.
    EXPECT_TRUE(second.PutStudentGrades("S2", "C1", "Math", "Q1", "Final", "85"));
    EXPECT_TRUE(second.GenerateStudentGradesAugurons());
    Finish();
    EXPECT_EQ(Settings("GRADE_TIMER"), QStringList{"20150622"});
    EXPECT_EQ(Rows(), std::vector<Row>{kNotice});

    // Waiting: the day before the timer nothing is evaluated.
    AuguronCache& waiting = Start(QDate(2015, 6, 21));
    PutFirstQuarter(waiting);
    EXPECT_TRUE(waiting.PutStudentGrades("S2", "C1", "Math", "Q1", "Final", "85"));
    EXPECT_TRUE(waiting.GenerateStudentGradesAugurons());
    Finish();
    EXPECT_EQ(Rows(), std::vector<Row>{kNotice});

    // On the timer's day: the notice goes, the period is evaluated and marked, the timer cleared.
    AuguronCache& third = Start(QDate(2015, 6, 22));
    PutFirstQuarter(third);
    EXPECT_TRUE(third.PutStudentGrades("S2", "C1", "Math", "Q1", "Final", "85"));
    EXPECT_TRUE(third.GenerateStudentGradesAugurons());
    Finish();
    const Row lowInArt{
        "lowclassgrade", "S1", "Low Grade in Class", "Only 40 in Art (Quarter 1)", "", "", 1, "5"};
    EXPECT_EQ(Rows(), std::vector<Row>{lowInArt});
    EXPECT_EQ(Value("SELECT processed_date FROM grading_period_cache WHERE bin_key='Q1'"),
              "20150622");
    // The timer's row stays, with an empty value. A missing row would give an empty list, as after
    // a change of school year.
    EXPECT_EQ(Settings("GRADE_TIMER"), QStringList{""});

    // A second quarter: its grades wait and are evaluated; the first quarter is not again.
    const auto putBoth = [](AuguronCache& cache) {
        PutFirstQuarter(cache);
        EXPECT_TRUE(cache.PutStudentGrades("S2", "C1", "Math", "Q1", "Final", "85"));
        // This quarter runs until 15 August but is evaluated on 7 July: the end of the wait
        // decides, not the end of the period.
        EXPECT_TRUE(cache.PutGradingPeriod("Q2", "Quarter 2", "20150615", "20150815"));
        PutClassGrades(cache, "S3", "Q2", "Final", {"60", "60", "60", "100"});
    };
    AuguronCache& fourth = Start(QDate(2015, 6, 23));
    putBoth(fourth);
    EXPECT_TRUE(fourth.GenerateStudentGradesAugurons());
    Finish();
    EXPECT_EQ(Settings("GRADE_TIMER"), QStringList{"20150707"});
    AuguronCache& fifth = Start(QDate(2015, 7, 7));
    putBoth(fifth);
    EXPECT_TRUE(fifth.GenerateStudentGradesAugurons());
    Finish();
    const Row highInArt{"highclassgrade",
                        "S3",
                        "High Grade in Class",
                        "Did well in Art (Quarter 2) with a grade of 100",
                        "",
                        "",
                        1,
                        "5"};
    EXPECT_EQ(Rows(), (std::vector<Row>{lowInArt, highInArt}));
    EXPECT_EQ(Value("SELECT processed_date FROM grading_period_cache WHERE bin_key='Q1'"),
              "20150622");
    EXPECT_EQ(Value("SELECT processed_date FROM grading_period_cache WHERE bin_key='Q2'"),
              "20150707");
}

// What happens to an evaluated period when its grades change afterwards: a grade that arrives or
// changes makes it due again after the wait, and the period is evaluated again: an alert that no
// longer holds goes, one that still holds stays as it was; a renamed class is the same grade.
void PutQuarterOne(AuguronCache& cache) {
    // The same values as PutFirstQuarter, which is a protected member and out of reach for the
    // case table at namespace scope. The two must stay equal, or "an unchanged export" would no
    // longer be one.
    PutStudents(cache, {"S1", "S2", "S3"});
    EXPECT_TRUE(cache.PutGradingPeriod("Q1", "Quarter 1", "20150401", "20150612"));
    PutClassGrades(cache, "S1", "Q1", "Final", {"90", "90", "90", "40"});
}

struct LateChange {
    const char* name;
    // The first quarter's grades as the school sends them after the evaluation.
    void (*puts)(AuguronCache&);
    // Whether the build of 16 June starts a new wait, which puts 20150630 in the timer. Otherwise
    // the timer stays empty and the build of 30 June has nothing to evaluate.
    bool waits;
    // The Augurons after the evaluation that follows the wait.
    std::vector<Row> after;
};

void PrintTo(const LateChange& c, std::ostream* os) {
    *os << c.name;
}

class LateGradeTest : public GradeAuguronsTest, public ::testing::WithParamInterface<LateChange> {};

TEST_P(LateGradeTest, AnEvaluatedPeriodIsDueAgainForWhatChanged) {
    const LateChange& change = GetParam();
    const Row lowInArt{
        "lowclassgrade", "S1", "Low Grade in Class", "Only 40 in Art (Quarter 1)", "", "", 1, "5"};
    EXPECT_EQ(Evaluate(PutFirstQuarter), std::vector<Row>{lowInArt});

    AuguronCache& changed = Start(QDate(2015, 6, 16));
    change.puts(changed);
    EXPECT_TRUE(changed.GenerateStudentGradesAugurons());
    Finish();
    EXPECT_EQ(Settings("GRADE_TIMER"), QStringList{change.waits ? "20150630" : ""});

    AuguronCache& due = Start(QDate(2015, 6, 30));
    // The values of 16 June once more, since a further change on this day would start another wait
    // instead of the evaluation.
    change.puts(due);
    EXPECT_TRUE(due.GenerateStudentGradesAugurons());
    Finish();
    EXPECT_EQ(Rows(), change.after);
    EXPECT_EQ(Settings("GRADE_TIMER"), QStringList{""});
}

const Row kLowInArt{
    "lowclassgrade", "S1", "Low Grade in Class", "Only 40 in Art (Quarter 1)", "", "", 1, "5"};

INSTANTIATE_TEST_SUITE_P(
    Grades, LateGradeTest,
    ::testing::Values(
        LateChange{"an unchanged export", PutQuarterOne, false, {kLowInArt}},
        LateChange{"a renamed class",
                   [](AuguronCache& cache) {
                       PutStudents(cache, {"S1", "S2", "S3"});
                       EXPECT_TRUE(
                           cache.PutGradingPeriod("Q1", "Quarter 1", "20150401", "20150612"));
                       // Section C4 keeps its key and its grade, so the new name starts no wait.
                       // The alert keeps saying Art, as no evaluation runs that could write it
                       // anew.
                       PutClassGrades(cache, "S1", "Q1", "Final", {"90", "90", "90", "40"},
                                      {"Math", "Science", "History", "Fine Art"});
                   },
                   false,
                   {kLowInArt}},
        LateChange{"a changed grade",
                   [](AuguronCache& cache) {
                       PutStudents(cache, {"S1", "S2", "S3"});
                       EXPECT_TRUE(
                           cache.PutGradingPeriod("Q1", "Quarter 1", "20150401", "20150612"));
                       PutClassGrades(cache, "S1", "Q1", "Final", {"90", "90", "90", "35"});
                   },
                   true,
                   {{"lowclassgrade", "S1", "Low Grade in Class", "Only 35 in Art (Quarter 1)", "",
                     "", 1, "5"}}},
        LateChange{"a corrected grade",
                   [](AuguronCache& cache) {
                       PutStudents(cache, {"S1", "S2", "S3"});
                       EXPECT_TRUE(
                           cache.PutGradingPeriod("Q1", "Quarter 1", "20150401", "20150612"));
                       // With 93 no class stands out. The level mean is 363 / 4, cut to 90, with a
                       // deviation of 1.5, and S1's average of 90.75 lies inside it, so the table
                       // ends up empty.
                       PutClassGrades(cache, "S1", "Q1", "Final", {"90", "90", "90", "93"});
                   },
                   true,
                   {}},
        LateChange{"a new grade column",
                   [](AuguronCache& cache) {
                       PutQuarterOne(cache);
                       // The same four sections under a second column. Columns are measured apart:
                       // 30 stands out among the 80s of Exam, while the Final grades keep their
                       // one alert.
                       PutClassGrades(cache, "S1", "Q1", "Exam", {"80", "80", "80", "30"});
                   },
                   true,
                   {kLowInArt,
                    {"lowclassgrade", "S1", "Low Grade in Class", "Only 30 in Art (Quarter 1)", "",
                     "", 1, "5"}}}),
    [](const ::testing::TestParamInfo<LateChange>& info) {
        std::string name;
        // gtest allows only letters, digits and underscores in these names, so "a renamed class"
        // becomes "arenamedclass"; names must still differ once the blanks are gone. The cast
        // keeps isalnum defined for negative char values.
        for (const char* c = info.param.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

// Another student's corrected grade moves the level's figures: an average alert of the period
// evaluated again is written anew with the figures it has now.
TEST_F(GradeAuguronsTest, AnAlertWhoseFiguresChangedIsRewritten) {
    const auto grades = [](const char* second) {
        return [=](AuguronCache& cache) {
            PutStudents(cache, {"S1", "S2", "S3", "S4"});
            EXPECT_TRUE(cache.PutGradingPeriod("Q1", "Quarter 1", "20150401", "20150612"));
            PutClassGrades(cache, "S1", "Q1", "Final", {"40"});
            PutClassGrades(cache, "S2", "Q1", "Final", {second});
            PutClassGrades(cache, "S3", "Q1", "Final", {"90"});
            PutClassGrades(cache, "S4", "Q1", "Final", {"90"});
        };
    };
    // Mean 77, deviation 21.7: 37 points below the mean.
    Row low{"lowavggrade",
            "S1",
            "Low Average Grades",
            "Low Quarter 1 average grades of 40% (Final) in their classes",
            "",
            "",
            37,
            "2"};
    EXPECT_EQ(Evaluate(grades("90")), std::vector<Row>{low});
    AuguronCache& changed = Start(QDate(2015, 6, 16));
    grades("80")(changed);
    EXPECT_TRUE(changed.GenerateStudentGradesAugurons());
    Finish();
    AuguronCache& due = Start(QDate(2015, 6, 30));
    grades("80")(due);
    EXPECT_TRUE(due.GenerateStudentGradesAugurons());
    Finish();
    // Mean 75, deviation 20.6: 35 points below.
    low.priority = 35;
    // S1's own 40 did not change, so the text is the same and only the priority differs. One row,
    // not two: the one with 37 was replaced.
    EXPECT_EQ(Rows(), std::vector<Row>{low});
}

TEST_F(GradeAuguronsTest, ANewSchoolYearGetsTheTimerRowBack) {
    AuguronCache& first = Start(kJune1, "2014");
    PutFirstQuarter(first);
    EXPECT_TRUE(first.GenerateStudentGradesAugurons());
    Finish();

    // The new year empties the settings; the first new grades write the timer row again.
    AuguronCache& second = Start(QDate(2015, 9, 1), "2015");
    EXPECT_TRUE(Settings("GRADE_TIMER").isEmpty());
    // The same grades as in the year before count as new, because their cache was emptied too. The
    // wait runs from 1 to 15 September.
    PutFirstQuarter(second);
    EXPECT_TRUE(second.GenerateStudentGradesAugurons());
    Finish();
    EXPECT_EQ(Settings("GRADE_TIMER"), QStringList{"20150915"});
    Row notice = kNotice;
    notice.data_after = "Tuesday September 15, 2015";
    EXPECT_EQ(Rows(), std::vector<Row>{notice});
}

TEST_F(GradeAuguronsTest, ARemovedGradeIsNotEvaluated) {
    AuguronCache& first = Start(kJune1);
    PutFirstQuarter(first);
    EXPECT_TRUE(first.GenerateStudentGradesAugurons());
    Finish();

    AuguronCache& second = Start(QDate(2015, 6, 15));
    PutStudents(second, {"S1", "S2", "S3"});
    EXPECT_TRUE(second.PutGradingPeriod("Q1", "Quarter 1", "20150401", "20150612"));
    PutClassGrades(second, "S1", "Q1", "Final", {"90", "90", "90"});  // Art's 40 is gone
    EXPECT_TRUE(second.GenerateStudentGradesAugurons());
    Finish();
    // The notice is gone as well: the removal set no new wait, and the evaluation ran on its
    // planned day without Art's 40.
    EXPECT_EQ(Rows(), std::vector<Row>{});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM student_grades_cache"), "3");
}

TEST_F(GradeAuguronsTest, LevelMeansDropFractionsDeviationsKeepThem) {
    AuguronCache& cache = Start(kJune1);
    PutStudents(cache, {"S1", "S2"});
    PutStudents(cache, {"T1"}, "10");
    PutClassGrades(cache, "S1", "Q1", "Final", {"B+"});
    PutClassGrades(cache, "S1", "Q1", "Mid", {"B-"});
    // These are 88.5 and 81.5. The sum is cut to a whole number at each step and the mean once
    // more: 88, then 169, then 84.5 to 84. Adding first and cutting last would give 170 / 2 = 85.
    PutClassGrades(cache, "S2", "Q2", "Final", {"B+", "B-"});
    PutClassGrades(cache, "T1", "Q1", "Final", {"70"});

    const QMap<QString, float> means = cache.GetGradeMeans("9");
    EXPECT_EQ(means, (QMap<QString, float>{{"Q1,Final", 88.0f},
                                           {"Q1,Mid", 81.0f},
                                           {"Q2,Final", 84.0f}}));  // 88 + 81.5 cut to 169
    const QMap<QString, float> deviations = cache.GetGradeStandardDeviations("9", means);
    ASSERT_EQ(deviations.keys(), means.keys());
    EXPECT_FLOAT_EQ(deviations["Q1,Final"], 0.5f);
    EXPECT_FLOAT_EQ(deviations["Q1,Mid"], 0.5f);
    // The deviation sets the uncut grades against the cut mean: 88.5 - 84 is 4.5 and 81.5 - 84 is
    // -2.5, which gives about 3.64.
    EXPECT_FLOAT_EQ(deviations["Q2,Final"], std::sqrt((4.5f * 4.5f + 2.5f * 2.5f) / 2.0f));
    EXPECT_TRUE(cache.GetGradeMeans("11").isEmpty());

    cache.CalculateStandardDeviationForGrades();
    // The keys are sorted as text, which puts "10" before "9".
    EXPECT_EQ(cache.GradeMeans.keys(), (QStringList{"10", "9"}));
    EXPECT_EQ(cache.GradeMeans["10"], (QMap<QString, float>{{"Q1,Final", 70.0f}}));
    EXPECT_EQ(cache.GradeStandardDeviations["9"], deviations);
    Finish();
}

// One grade level, one period "Quarter 1" and column "Final": student X's class grades against
// one grade each of the other students.
struct ThresholdCase {
    const char* name;
    QStringList subject;
    // One student per entry, O1, O2 and so on, each with a single class. They share X's level, so
    // their grades and X's together make its mean and deviation.
    QStringList others;
    std::vector<Row> expected;
    // CommaInThePeriodKey and CommaInTheColumn repeat the grades of OneLower, which do give a row.
    // The level figures are keyed "period,column", so a comma in either part puts a second one in
    // the key, and no row is expected.
    const char* binKey = "Q1";
    const char* column = "Final";
};

void PrintTo(const ThresholdCase& c, std::ostream* os) {
    *os << c.name;
}

class AverageThresholdTest : public GradeAuguronsTest,
                             public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(AverageThresholdTest, WritesTheRowOfTheBand) {
    const ThresholdCase& c = GetParam();
    const auto puts = [&c](AuguronCache& cache) {
        EXPECT_TRUE(cache.PutGradingPeriod(c.binKey, "Quarter 1", "20150401", "20150612"));
        PutStudents(cache, {"X"});
        PutClassGrades(cache, "X", c.binKey, c.column, c.subject);
        for (int i = 0; i < c.others.size(); ++i) {
            const QString key = "O" + QString::number(i + 1);
            PutStudents(cache, {key});
            PutClassGrades(cache, key, c.binKey, c.column, {c.others[i]});
        }
    };
    EXPECT_EQ(Evaluate(puts), c.expected);
}

Row Average(const char* type, const char* title, const char* lead, const char* a, int priority,
            const char* filter) {
    return {type,
            "X",
            title,
            QString(lead) + " Quarter 1 average grades of " + a + "% (Final) in their classes",
            "",
            "",
            priority,
            filter};
}

// Level mean and deviation of each case: {36, 40, 40} 38 and 2; {35, 40, 40} 38 and 2.38;
// {70, 79, 79, 81, 81, 81} 78 and 3.94; {55, 50, 50} 51 and 2.45; {90, 79, ...} 81 and 3.85;
// {85, 80, 92, 92, 92} 88 and 4.92 (X's average 82.5 shows as 83); {88.5, 60, 60, 60} 67 and
// 12.3 (X's average 88.5 shows as 89).
const ThresholdCase kThresholdCases[] = {
    {"AtMeanLessOneDeviation", {"36"}, {"40", "40"}, {}},
    {"OneLower",
     {"35"},
     {"40", "40"},
     {Average("lowavggrade", "Low Average Grades", "Low", "35", 3, "4")}},
    {"TwoDeviationsLower",
     {"70"},
     {"79", "79", "81", "81", "81"},
     {Average("lowavggrade", "Very Low Average Grades", "Very low", "70", 8, "1")}},
    {"OneAndAHalfDeviationsHigher",
     {"55"},
     {"50", "50"},
     {Average("highavggrade", "High Average Grades", "High", "55", 4, "4")}},
    {"TwoDeviationsHigher",
     {"90"},
     {"79", "79", "81", "81", "81"},
     {Average("highavggrade", "Very High Average Grades", "Very high", "90", 9, "2")}},
    {"AverageRoundsHalfUp",
     {"85", "80"},
     {"92", "92", "92"},
     {Average("lowavggrade", "Low Average Grades", "Low", "83", 5, "5")}},
    {"LetterHalvesCountInTheAverage",
     {"B+"},
     {"60", "60", "60"},
     {Average("highavggrade", "High Average Grades", "High", "89", 22, "4")}},
    {"NoDeviation", {"80"}, {"80", "80"}, {}},
    {"CommaInThePeriodKey", {"35"}, {"40", "40"}, {}, "Q1,A"},
    {"CommaInTheColumn", {"35"}, {"40", "40"}, {}, "Q1", "Fi,nal"},
};

// How the cases fall: 36 is exactly one deviation under 38 and gives nothing, 35 is below 38 -
// 2.38 and is low, 70 is below 78 - 2 x 3.94 and is very low. Upwards, 55 is 1.6 deviations above
// 51 and is high, 90 is 2.3 above 81 and is very high. Equal grades have a deviation of 0 and give
// no row.
INSTANTIATE_TEST_SUITE_P(Bands, AverageThresholdTest, ::testing::ValuesIn(kThresholdCases),
                         [](const ::testing::TestParamInfo<ThresholdCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GradeAuguronsTest, EveryClassGradeIsMeasuredAgainstTheStudentsOthers) {
    const auto puts = [](AuguronCache& cache) {
        PutStudents(cache, {"S1"});
        // The other level keeps S2 out of S1's figures: in level 9 the 10 would pull the mean to
        // 64 with a deviation of 33.2, and S2 would get a low average alert.
        PutStudents(cache, {"S2"}, "10");
        EXPECT_TRUE(cache.PutGradingPeriod("Q1", "Quarter 1", "20150401", "20150612"));
        // The outlier is the last class of a group that is not the student's last.
        PutClassGrades(cache, "S1", "Q1", "Final", {"90", "90", "90", "40"});
        PutClassGrades(cache, "S1", "Q1", "Mid", {"75"});
        // A single class has nothing to be measured against.
        PutClassGrades(cache, "S2", "Q1", "Final", {"10"});
    };
    const Row lowInArt{
        "lowclassgrade", "S1", "Low Grade in Class", "Only 40 in Art (Quarter 1)", "", "", 1, "5"};
    EXPECT_EQ(Evaluate(puts), std::vector<Row>{lowInArt});
}

TEST_F(GradeAuguronsTest, AFailedGradeSelectKeepsTheTimerForTheNextBuild) {
    AuguronCache& first = Start(kJune1);
    PutFirstQuarter(first);
    EXPECT_TRUE(first.GenerateStudentGradesAugurons());
    Finish();

    AuguronCache& second = Start(QDate(2015, 6, 15));
    PutFirstQuarter(second);
    // Works on the build's own connection and removes a table that the evaluation reads, so the
    // generator fails on the very day the timer is due.
    QSqlQuery drop(QSqlDatabase::database());
    ASSERT_TRUE(drop.exec("DROP TABLE grading_period_cache"));
    EXPECT_FALSE(second.GenerateStudentGradesAugurons());
    FinishRefused();
    // The refused build saved nothing, so the timer still holds 15 June and the next build finds
    // the evaluation due.
    EXPECT_EQ(Settings("GRADE_TIMER"), QStringList{"20150615"});
    ASSERT_EQ(errors_.size(), 2);
    EXPECT_TRUE(
        errors_[0].startsWith("Auguron Cache\tGenerateStudentGradesAugurons: no such table"))
        << errors_[0].toStdString();
    EXPECT_EQ(LogsWith("\tAuguronCache::GenerateStudentGradesAugurons\tno such table").size(), 1);
}

}  // namespace
