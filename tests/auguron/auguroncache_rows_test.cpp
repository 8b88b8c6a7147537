// Auguron rows, the shared services, the kinds and the data-issue notice.
#include <cmath>

#include "auguron/auguronkinds.h"
#include "tests/auguron/auguron_fixture.h"

namespace {

// The rows of augr_type as Table prints them, in the order they are expected back. The comparison
// is exact, so the trailing space in `tenpercentatt` and the capitals in `BEABF6` matter.
// Neighbouring literals join into one string and only a comma ends a row; a dropped comma would
// merge two kinds.
const char* const kExpectedKinds[] = {
    "system|Messages|Sometimes Augurons needs to notify you of important "
    "messages|0|4f4f4e|fafafa|0|2|0",
    "birthday|Birthdays|Warm up your singing voice so you can wish your students a Happy Birthday! "
    "Is there a cupcake shop nearby?|2|eb9cfd|74203b|3|2|0",
    "student|New Students|You'll want to meet your new students, of course. Don't forget that you "
    "can click through to their student record to learn more about them.|2|9e005d|f9e4ff|2|2|0",
    "address|Address Change|Need boxes to clean up your office? Check with these students - "
    "they've moved recently.|2|55f1ff|10313b|19|2|0",
    "locker|Locker Change|Locker changes usually happen because a student would like to be closer "
    "to friends or classes. Unfortunately, it can also indicate problems with "
    "bullying.|2|39a3fc|020630|8|2|0",
    "vehicle|Vehicle Notice|These kids have wheels! They probably also have a parking spot to hang "
    "out in. Find them there.|2|BEABF6|000000|18|2|0",
    "custody|Custody Alert|Be aware of custody, lives-with or pick-up status changes. Legal issues "
    "of this nature can imply potential difficulties at home (which often have an effect on "
    "schoolwork).|2|662d91|efbffc|1|2|0",
    "contact|Contact Change|These students have a new or changed contact. For example, there may "
    "be a new emergency contact listed, or a contact may have a new phone "
    "number.|2|1e2ca1|e1d5f8|20|2|0",
    "note|Note Alert|Augurons doesn't know what kind of notes you keep, but they're probably "
    "important. For example, legal notes often appear here.|2|035100|73ecd4|4|2|0",
    "class|Course Drop/Change|Perhaps students are finding a particular course too boring. Maybe "
    "they have a personality clash with a teacher. Possibly they signed up for Physics when they "
    "really wanted Phys. Ed - oops!|3|000000|fdfdfd|9|2|0",
    "highavggrade|High Avg. Report Grades|These students had high report card grades. Be nice to "
    "them - one might be your boss someday!|4|e9f77e|26521f|14|0|1",
    "lowavggrade|Low Avg. Report Grades|These students need you to set up some academic help, "
    "based on their most recent report card.|4|754c24|f7c998|13|1|1",
    "highclassgrade|High Class Grades|Acknowledge success in a particular class, and encourage "
    "them to improve in others.|4|cccccc|2a4951|16|0|1",
    "lowclassgrade|Low Class Grades|Students in this group are doing fine... except for a "
    "particular class or two. Get them a tutor so it doesn't ruin their "
    "GPA.|4|e93f33|f7d6d6|15|1|1",
    "greatatt|Great Attendance|Great attendance sets students up for success and supports your "
    "school funding. Offer kudos to students who make school a priority in their busy "
    "schedule.|5|fcee21|704d12|12|0|1",
    "attinfraction|Attendance Problems|Attendance is key to course completion and graduation "
    "rates. Keep checking in with students who have a history of checking "
    "out.|5|ff8e00|4a0d08|7|1|1",
    "tenpercentatt|Attendance - Bad Start|Studies show that missing too many classes at the "
    "beginning of the year is VERY serious. This flags students with 10% or higher absenteeism in "
    "the first month. |5|ee7733|56100c|6|1|0",
    "medcondition|Medical Conditions|Staying on top of medical conditions just might help you save "
    "somebody's life. Sometimes school performance changes along with a child's medical "
    "condition.|6|affbfd|1e4c54|5|2|0",
    "medhistory|Medical Incidents|Incidents are bits of medical history: immunizations, exams, and "
    "treatments. Most of these are pretty inconsequential, but there may be a cast waiting for "
    "your signature.|6|030eff|b6cdfd|17|2|0",
    "negconduct|Negative Conduct|This student has been involved in a negative conduct incident - "
    "perpetrators, victims and witnesses can all be noted here. It definitely needs some "
    "followup.|7|c1272d|fefcfc|10|1|0",
    "posconduct|Good Conduct|Good conduct notification - consider this a merit badge earned! You "
    "may want to congratulate or thank a student.|7|39b54a|000823|11|0|0",
};

// Reads the Augurons in the order they were created. Columns are named one by one, so expected
// rows do not depend on the order in which the table declares them.
QStringList Augurons() {
    return QueryRows(
        "SELECT auguron_key, admin_key, type_key, title, details, data_before, data_after, "
        "date_created, priority, filter_value FROM auguron ORDER BY rowid");
}

// Creates an Auguron for tests that care only about student, kind and title. Both data texts and
// the filter value are empty and the priority is 2.
bool New(AuguronCache& c, const char* student, const char* kind, const char* title = "t",
         const char* details = "d") {
    return c.CreateNewAuguron(student, kind, title, details, "", "", 2, "");
}

}  // namespace

// The number in a key counts across all kinds: the address gets 0 and the student 1, though each
// is the first of its kind.
TEST_F(AuguronTest, KeysCarryTheDateTheKindAndTheSequence) {
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().CreateNewAuguron("S1", "address", "Address Change", "Moved", "1 Main",
                                         "2 Oak", 2, "f"));
    EXPECT_TRUE(New(cache(), "S2", "student"));
    EXPECT_EQ(Augurons(), QStringList({
                              "20150601-address-0|S1|address|Address Change|Moved|1 Main|2 Oak|"
                              "20150601|2|f",
                              "20150601-student-1|S2|student|t|d|||20150601|2|",
                          }));
    // Sequence holds the next number to be given out, so after 0 and 1 it is 2.
    EXPECT_EQ(cache().Sequence, 2);
}

TEST_F(AuguronTest, FailedInsertStillSpendsItsNumber) {
    ASSERT_TRUE(Begin());
    // Makes SQLite refuse one particular title, so that a real insert fails partway through the
    // test. A temporary trigger belongs to the connection that creates it and is not stored in the
    // database file, which is why it is created through the cache's own Run.
    ASSERT_TRUE(cache().Run("test",
                            "CREATE TEMP TRIGGER refuse BEFORE INSERT ON auguron WHEN "
                            "NEW.title='refused' BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_TRUE(New(cache(), "S1", "note"));
    // Takes number 1 before the insert is refused. The result is false, and the error text ends in
    // the `no` raised by the trigger, which shows that the database's own message is passed on.
    EXPECT_FALSE(New(cache(), "S1", "note", "refused"));
    EXPECT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_.value(0).startsWith("Auguron Cache: CreateNewAuguron: no"))
        << errors_.value(0).toStdString();
    EXPECT_TRUE(logs_.back().level == 8 && logs_.back().method == "AuguronCache::CreateNewAuguron");
    EXPECT_TRUE(New(cache(), "S1", "note"));
    // The gap between 0 and 2 is intended: a number is used up by the attempt, so a later Auguron
    // cannot receive the key of one that failed.
    EXPECT_EQ(QueryRows("SELECT auguron_key FROM auguron ORDER BY rowid"),
              QStringList({"20150601-note-0", "20150601-note-2"}));
}

TEST_F(AuguronTest, ReplaceOperations) {
    ASSERT_TRUE(Begin());
    AuguronCache& c = cache();
    // Two rows that the first replacement must remove, then two that it must spare: the same
    // student with another kind, and another student with the same kind and title.
    EXPECT_TRUE(New(c, "S1", "greatatt", "a"));
    EXPECT_TRUE(New(c, "S1", "greatatt", "b"));
    EXPECT_TRUE(New(c, "S1", "attinfraction", "c"));
    EXPECT_TRUE(New(c, "S2", "greatatt", "a"));
    // Removes both of S1's `greatatt` rows whatever their title and adds one. Because something
    // was removed, the details become `Great (Updated)`; the next call, for S3, finds nothing to
    // remove and stores plain `Great`.
    EXPECT_TRUE(c.CreateReplaceAllAuguron("S1", "greatatt", "x", "Great", "", "", 3, ""));
    EXPECT_TRUE(c.CreateReplaceAllAuguron("S3", "greatatt", "x", "Great", "", "", 3, ""));
    EXPECT_EQ(QueryRows("SELECT admin_key, type_key, title, details FROM auguron ORDER BY rowid"),
              QStringList({"S1|attinfraction|c|d", "S2|greatatt|a|d",
                           "S1|greatatt|x|Great (Updated)", "S3|greatatt|x|Great"}));

    // By title: every student's rows of that title and kind go.
    EXPECT_TRUE(c.CreateReplaceTitleAuguron("S9", "greatatt", "x", "Again", "", "", 1, ""));
    // The rows titled `x` of S1 and S3 are gone although the call named S9, and their removal is
    // what earns S9's row its suffix. S2's row survives because its title is `a`.
    EXPECT_EQ(QueryRows("SELECT admin_key, title, details FROM auguron WHERE type_key='greatatt' "
                        "ORDER BY rowid"),
              QStringList({"S2|a|d", "S9|x|Again (Updated)"}));
    // Empty details only remove, and still spend a number.
    const int before = c.Sequence;
    // With empty details, S9's row is deleted and nothing takes its place.
    EXPECT_TRUE(c.CreateReplaceTitleAuguron("S9", "greatatt", "x", "", "", "", 1, ""));
    EXPECT_EQ(c.Sequence, before + 1);
    EXPECT_EQ(QueryRows("SELECT count(*) FROM auguron WHERE title='x'"), QStringList({"0"}));

    EXPECT_TRUE(
        c.CreateNewAuguronIfNoOtherTitle("", "system", "Grades Received", "d", "", "", 1, ""));
    // False here means that the title exists already, not that something failed: no error is
    // reported, as the check at the end of the test confirms.
    EXPECT_FALSE(
        c.CreateNewAuguronIfNoOtherTitle("", "system", "Grades Received", "d", "", "", 1, ""));
    // One number went to the call with empty details and one to the notice that was created. The
    // refused repeat used none, so unlike the replacing operations it checks before it takes a
    // number.
    EXPECT_EQ(c.Sequence, before + 2);
    EXPECT_EQ(QueryRows("SELECT count(*) FROM auguron WHERE title='Grades Received'"),
              QStringList({"1"}));

    // Kind and title must both match. S2's row is the last one of this kind by now, so afterwards
    // none is left.
    EXPECT_TRUE(c.RemoveAuguronsByTitle("greatatt", "a"));
    EXPECT_EQ(QueryRows("SELECT count(*) FROM auguron WHERE type_key='greatatt'"),
              QStringList({"0"}));
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(AuguronTest, InactiveStudentsLoseTheirAugurons) {
    ASSERT_TRUE(Begin());
    // Keys chosen to show that a key is compared as a whole and as plain data. O'Brien contains an
    // SQL quote, `O` is the start of that name, and the third would be true for all rows if it
    // were read as part of a condition.
    for (const char* key : {"O'Brien", "O", "' OR '1'='1", "S2"})
        EXPECT_TRUE(New(cache(), key, "note"));
    // An empty list removes nothing; the four notes must still be there for the next removal.
    EXPECT_TRUE(cache().RemoveInactiveStudentAugurons({}));
    EXPECT_TRUE(New(cache(), "", "system"));
    // The school's notices have no student's key: an empty key names no student.
    EXPECT_TRUE(cache().RemoveInactiveStudentAugurons({"O'Brien", "nobody", ""}));
    // Only O'Brien's note is gone. The unknown key had no effect, and the system notice with its
    // empty key is still the last row.
    EXPECT_EQ(QueryRows("SELECT admin_key FROM auguron ORDER BY rowid"),
              QStringList({"O", "' OR '1'='1", "S2", ""}));
}

TEST_F(AuguronTest, SummaryCountsAuguronsPerKind) {
    ASSERT_TRUE(Begin());
    // The summary prints the names of kinds, not their keys, so the kinds have to be stored first.
    EXPECT_TRUE(CacheAuguronTypeRecords(cache()));
    logs_.clear();
    cache().ReportSummary();
    EXPECT_EQ(LogTexts(7),
              QStringList({"**** Auguron Report Summary ****", "**** Auguron Report End ****"}));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(New(cache(), "S1", "address"));
    EXPECT_TRUE(New(cache(), "S1", "student"));
    // This kind has no row in augr_type and hence no name. It is stored all the same, but does not
    // appear in the summary.
    EXPECT_TRUE(New(cache(), "S1", "unknownkind"));
    EXPECT_TRUE(New(cache(), "S1", "class"));
    logs_.clear();
    cache().ReportSummary();
    // Lines are sorted by name, not by creation or count: `Course Drop/Change` comes before `New
    // Students` although the student's Auguron was created first. Kinds without Augurons get no
    // line.
    EXPECT_EQ(LogTexts(7), QStringList({"**** Auguron Report Summary ****", "  Address Change : 3",
                                        "  Course Drop/Change : 1", "  New Students : 1",
                                        "**** Auguron Report End ****"}));
    EXPECT_EQ(logs_.front().method, "AuguronCache::ReportSummary");
}

// With a spread of 2, distances of 0.4, 1, 1.5 and 1.9 give 4, 3, 2 and 1, so a greater distance
// is more pressing. The scale runs somewhat past the spread, as 2.3 still gives 1, but 3 falls
// outside it and gets 5, as do zero, negative distances, a zero spread and NaN.
TEST_F(AuguronTest, PriorityScale) {
    struct Case {
        float spread;
        float distance;
        const char* priority;
    } const cases[] = {
        {2, 0, "5"},    {2, 0.4f, "4"},   {2, 1, "3"},       {2, 1.2f, "3"}, {2, 1.5f, "2"},
        {2, 1.9f, "1"}, {2, 2.3f, "1"},   {2, 3, "5"},       {2, -1, "5"},   {0, 1, "5"},
        {0, 0, "5"},    {1e-30f, 1, "5"}, {1e-30f, -1, "5"}, {2, NAN, "5"},
    };
    // The tiny spreads matter because 1 divided by 1e-30 is about 1e30. That fits a float but not
    // an int, and converting such a value to int is undefined in C++.
    for (const Case& c : cases) {
        EXPECT_EQ(AuguronCache::CalculatePriority(c.spread, c.distance), c.priority)
            << c.spread << ", " << c.distance;
    }
}

TEST_F(AuguronTest, StudentNamesAndNewStudents) {
    ASSERT_TRUE(Begin());
    AuguronCache& c = cache();
    struct Case {
        const char* first;
        const char* goesBy;
        const char* name;
    } const cases[] = {
        {"Fay", "Gus", "Gus Lee"}, {"Fay", "Fay", "Fay Lee"}, {"Fay", "", "Fay Lee"},
        {"Fay", "fay", "fay Lee"}, {"", "", "Lee"},
    };
    int n = 0;
    for (const Case& k : cases) {
        const QString key = "S" + QString::number(n++);
        ASSERT_TRUE(c.PutStudent(key, k.first, "Lee", k.goesBy, "C1", "09", "20140825"));
        // A goes-by name that is not empty replaces the first name and keeps its own spelling, so
        // `fay` is not capitalised. Without either, the result is `Lee` with no leading space.
        EXPECT_EQ(c.GetStudentName(key), k.name) << k.first << "/" << k.goesBy;
    }
    ASSERT_TRUE(c.PutStudent("X", "", "", "", "C1", "09", "20140825"));
    EXPECT_EQ(c.GetStudentName("X"), "");
    // An unknown key gives the same empty text as a student stored without names, so callers
    // cannot tell the two apart by the name.
    EXPECT_EQ(c.GetStudentName("nobody"), "");
    EXPECT_TRUE(c.isNewStudent("S0"));
    // A key that is not in the cache is not new; only a stored student can be.
    EXPECT_FALSE(c.isNewStudent("nobody"));
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(Begin());
    // Repeats S0 exactly as stored, while S1 is left out of this build and S9 appears for the
    // first time. This covers the three states a student can have in a later build, and only S9
    // counts as new.
    EXPECT_TRUE(cache().PutStudent("S0", "Fay", "Lee", "Gus", "C1", "09", "20140825"));
    EXPECT_TRUE(cache().PutStudent("S9", "Al", "Ng", "", "C1", "09", "20150601"));
    EXPECT_FALSE(cache().isNewStudent("S0"));
    EXPECT_FALSE(cache().isNewStudent("S1"));
    EXPECT_TRUE(cache().isNewStudent("S9"));
}

TEST_F(AuguronTest, KindsTable) {
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(CacheAuguronTypeRecords(cache()));
    ASSERT_TRUE(Finish());
    QStringList expected;
    for (const char* kind : kExpectedKinds) expected << kind;
    // Compares the whole table, so a missing, additional or reordered kind fails as well as a
    // changed text.
    EXPECT_EQ(Table("augr_type"), expected);

    // A kind renamed outside the system is restored by the next build; an extra kind stays.
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database())
                    .exec("UPDATE augr_type SET name='Moves', colour='000000' WHERE "
                          "type_key='address'"));
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database())
                    .exec("INSERT INTO augr_type(type_key, name) VALUES ('extra', 'Extra')"));
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(CacheAuguronTypeRecords(cache()));
    ASSERT_TRUE(Finish());
    // The extra kind was inserted with a key and a name only, so its other seven columns are NULL.
    // It comes after the standard kinds, whose rows keep their places when their values are
    // restored.
    expected << "extra|Extra|<null>|<null>|<null>|<null>|<null>|<null>|<null>";
    EXPECT_EQ(Table("augr_type"), expected);
}

TEST_F(AuguronTest, StudentsWithoutNamesGiveOneNotice) {
    // The start of the expected row: an empty student key, kind, title, details and an empty
    // data_before. The list of students follows as data_after, then the priority.
    const QString notice =
        "|system|Student Issues|Some Students do not have names.  Please contact your IT "
        "department or Harbrell Support to help resolve this issue||";
    ASSERT_TRUE(Begin());
    for (const char* key : {"K1", "K2", "S1", "K3"}) {
        // Students K1 to K3 get a last name made of a tilde and their key, and count as unnamed
        // despite the first name `F`. S1's `A~` shows that a tilde elsewhere in the name does not
        // matter.
        const bool unnamed = key[0] == 'K';
        ASSERT_TRUE(cache().PutStudent(key, "F", unnamed ? QString("~") + key : "A~", "", "C1",
                                       "09", "20140825"));
    }
    // No name at all, or only the key the import names a student by until a name comes.
    ASSERT_TRUE(cache().PutStudent("K4", "", "", "", "C1", "09", "20140825"));
    ASSERT_TRUE(cache().PutStudent("K5", "", "K5", "", "C1", "09", "20140825"));
    // A first name is a name.
    ASSERT_TRUE(cache().PutStudent("S2", "Cher", "", "", "C1", "09", "20140825"));
    EXPECT_TRUE(cache().GenerateDataIssueAugurons());
    // One notice covers all five students, listed in the order they were cached. K3 came after S1,
    // so the named student in between must not end the list.
    EXPECT_EQ(QueryRows("SELECT admin_key, type_key, title, details, data_before, data_after, "
                        "priority, filter_value FROM auguron"),
              QStringList({notice + "K1, K2, K3, K4, K5|1|"}));
    // Reporting also lowers the mark of the unnamed students from 2 to 1, so they no longer stand
    // as new; the two named ones keep 2.
    EXPECT_EQ(QueryRows("SELECT admin_key, updated FROM student_cache ORDER BY rowid"),
              QStringList({"K1|1", "K2|1", "S1|2", "K3|1", "K4|1", "K5|1", "S2|2"}));
    // Run again in the same build: replaced, not doubled.
    EXPECT_TRUE(cache().GenerateDataIssueAugurons());
    // The second run still finds the unnamed students although their mark is now 1, so the search
    // does not depend on the mark. The suffix shows that the earlier notice was replaced.
    EXPECT_EQ(QueryRows("SELECT details FROM auguron"),
              QStringList({"Some Students do not have names.  Please contact your IT department "
                           "or Harbrell Support to help resolve this issue (Updated)"}));
    ASSERT_TRUE(Finish());

    ASSERT_TRUE(Begin());
    // The import now supplies a last name for each of the five, overwriting the stored one.
    for (const char* key : {"K1", "K2", "K3", "K4", "K5"}) {
        ASSERT_TRUE(cache().PutStudent(key, "F", "Named", "", "C1", "09", "20140825"));
    }
    // With nobody left to report, this run only removes the notice that the previous build left
    // behind. It returns true, because having nothing to report is a success.
    EXPECT_TRUE(cache().GenerateDataIssueAugurons());
    ASSERT_TRUE(Finish());
    EXPECT_EQ(QueryRows("SELECT count(*) FROM auguron"), QStringList({"0"}));
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}
