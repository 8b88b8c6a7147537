// The framework commands of the application base and the builder base, and their validation
// forms.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>

#include "tests/app/app_test_support.h"

namespace {

using apptest::CaptureTest;
using apptest::ModelApp;
using apptest::TestBuilder;

// Evaluated while a test runs, never in the static table below, because applicationDirPath() needs
// a live application object to find the executable's folder.
QString Guide() {
    return QCoreApplication::applicationDirPath() + "/help/AuguronsBuilderGuide.pdf";
}

// "{guide}" stands for the guide's path, which is known only once the application object exists.
QString VersionLine(const QString& name) {
    // Both version numbers are literals, so every expectation built from this line has to change
    // when the reported versions do.
    return "version\taugr\t1.00.0042\t2.02.0081\t" + name + "\t{guide}";
}

// Takes the list by value, so the caller's list keeps its placeholder; lines without "{guide}"
// come back unchanged.
QStringList WithGuide(QStringList lines) {
    for (QString& line : lines) line.replace("{guide}", Guide());
    return lines;
}

// ---- the test command ----

class TestCommandTest : public CaptureTest {
protected:
    // Group "g" needs a value for "school", which no test of this fixture supplies.
    // commandTest("g") therefore stops at the requirement, while the tests that pass an empty
    // group get through to the application's own test.
    void SetUp() override {
        CaptureTest::SetUp();
        app_.defineParams();
        app_.addGroupRequirement("g", {"school"});
    }
    ModelApp app_;
    QString message_;
};

// The warning names the group, not the parameter that is missing. The text returned through
// message_ is also the last field of the "test" line, and the progress pair is closed despite the
// failure.
TEST_F(TestCommandTest, AFailedRequirementFailsTheTest) {
    EXPECT_EQ(app_.commandTest("g", message_), 1);
    EXPECT_EQ(message_, "Parameter not valid.");
    EXPECT_EQ(Out(), QStringList({"start_progress\t0", "warning\tg\tRequired parameter missing.",
                                  "test\tg\tfail\tParameter not valid.", "end_progress"}));
}

// The value 4 shows that the result is handed through as it is, not reduced to 0 or 1. No "test"
// line is expected here, unlike for a failed requirement.
TEST_F(TestCommandTest, RunsTheApplicationsTest) {
    app_.testResult = 4;
    EXPECT_EQ(app_.commandTest("", message_), 4);
    EXPECT_EQ(message_, "tested");
    EXPECT_EQ(Out(), QStringList({"start_progress\t0", "end_progress"}));
}

// The exception must not leave commandTest: it becomes result 1, with one text both in message_
// and on the error output, and "end_progress" is still written.
TEST_F(TestCommandTest, ATestThatThrowsFailsWithAnErrorLine) {
    app_.testThrows = true;
    EXPECT_EQ(app_.commandTest("", message_), 1);
    const QString text =
        "Builder threw an uncaught exception, please contact Harbrell Software Support to fix "
        "this issue.";
    EXPECT_EQ(message_, text);
    EXPECT_EQ(Err(), QStringList{"error\tBuilder Problem\t" + text});
    EXPECT_EQ(Out(), QStringList({"start_progress\t0", "end_progress"}));
}

// Both objects write to the same capture, so the expected list follows the call order: the base's
// three lines, then the builder's.
TEST_F(CaptureTest, VersionIsNamedWithTheTypeByTheBaseAndAloneByBuilders) {
    ModelApp app;
    TestBuilder builder;
    EXPECT_EQ(app.commandVersion(), 0);
    EXPECT_EQ(builder.commandVersion(), 0);
    EXPECT_EQ(Out(),
              WithGuide({"start_progress\t1", VersionLine("Augurons (Builder)"), "end_progress",
                         "start_progress\t1", VersionLine("Augurons"), "end_progress"}));
}

// The command returns 1 even though nothing goes wrong, whereas validateHelp(0) returns 0 with the
// same two lines.
TEST_F(CaptureTest, HelpWritesEmptyProgressAndFails) {
    ModelApp app;
    TestBuilder builder;
    EXPECT_EQ(app.commandHelp(), 1);
    EXPECT_EQ(builder.commandHelp(), 1);
    EXPECT_EQ(Out(), QStringList({"start_progress\t0", "end_progress", "start_progress\t0",
                                  "end_progress"}));
}

// ---- validation forms ----

using ValidateCall = std::function<int(AppBase&, int, QString&)>;

// One row of the table: call is run with n on a builder whose "paramkey" option is set to
// paramkey, and the remaining fields are what must come out.
struct ValidationCase {
    const char* name;
    ValidateCall call;
    const char* paramkey;
    int n;
    // Equals n in every row but "params 0 with a key", where an unknown key turns 0 into 1.
    int result;
    // May hold "{guide}", which the test replaces just before comparing.
    QStringList out;
    // Leaves out the "drain" line that the test adds to every row.
    QStringList err;
    // "m" means that the call left the caller's text untouched, since the test starts with that
    // value.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValidationCase. Without it a failing row would be shown as raw bytes instead of by its name.
void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << c.name;
}

class ValidationTest : public CaptureTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ValidationTest, WritesTheScenariosLines) {
    const ValidationCase& c = GetParam();
    TestBuilder builder;
    builder.initialize();
    builder.setValue("paramkey", c.paramkey);
    builder.setValue("group", "global");
    // Drops whatever the setup above wrote, so that only the lines of the validation call are
    // compared.
    ClearCaptured();
    QString message = "m";
    EXPECT_EQ(c.call(builder, c.n, message), c.result);
    // Sent after the call, so it must be the last error line. A row with an empty err thus expects
    // exactly this one line, which also proves that error output is being captured.
    emit builder.writeError("drain", "queued");
    QStringList err = c.err;
    err.append("error\tdrain\tqueued");
    EXPECT_EQ(Out(), WithGuide(c.out));
    EXPECT_EQ(Err(), err);
    EXPECT_EQ(message, c.message);
}

// The wrappers that ignore the QString serve forms without a message parameter, so their rows
// always expect "m".
const ValidateCall kHelp = [](AppBase& a, int n, QString&) { return a.validateHelp(n); };
const ValidateCall kRun = [](AppBase& a, int n, QString&) { return a.validateRun(n); };
const ValidateCall kManage = [](AppBase& a, int n, QString&) { return a.validateManage(n); };
const ValidateCall kSupport = [](AppBase& a, int n, QString&) { return a.validateSupport(n); };
const ValidateCall kVersion = [](AppBase& a, int n, QString&) { return a.validateVersion(n); };
// The group is fixed here, which is why the "test" lines in the table name "grp" and not the
// "global" option set by the test.
const ValidateCall kTest = [](AppBase& a, int n, QString& m) {
    return a.validateTest(n, "grp", m);
};
const ValidateCall kParams = [](AppBase& a, int n, QString& m) { return a.validateParams(n, m); };

// Must stay above the table: objects in one source file are initialised in order of definition,
// and the rows copy this list.
const QStringList kStartEnd = {"start_progress\t0", "end_progress"};

// Mostly, 2 writes nothing, 3 only opens the progress, and unlisted or negative numbers write the
// plain pair. The forms differ, though: version opens without closing at 1 and writes the pair at
// 3. The number after "start_progress" matches the lines announced, as in "params 0", where 8
// precedes eight "params" lines.
const ValidationCase kValidationCases[] = {
    {"help 0", kHelp, "", 0, 0, kStartEnd, {}, "m"},
    {"help 3", kHelp, "", 3, 3, kStartEnd, {}, "m"},
    {"help -2", kHelp, "", -2, -2, kStartEnd, {}, "m"},
    {"run 0", kRun, "", 0, 0, kStartEnd, {}, "m"},
    {"run 1", kRun, "", 1, 1, kStartEnd, {}, "m"},
    {"run 2", kRun, "", 2, 2, {}, {}, "m"},
    {"run 3", kRun, "", 3, 3, {"start_progress\t0"}, {}, "m"},
    {"run 4", kRun, "", 4, 4, kStartEnd, {}, "m"},
    {"run -1", kRun, "", -1, -1, kStartEnd, {}, "m"},
    {"manage 2", kManage, "", 2, 2, {}, {}, "m"},
    {"manage 3", kManage, "", 3, 3, {"start_progress\t0"}, {}, "m"},
    {"support 3", kSupport, "", 3, 3, {"start_progress\t0"}, {}, "m"},
    {"support 9", kSupport, "", 9, 9, kStartEnd, {}, "m"},
    {"test 0",
     kTest,
     "",
     0,
     0,
     {"start_progress\t0", "inc_progress\tBeginning test...",
      "test\tgrp\tsuccess\tConnection "
      "Successful.",
      "end_progress"},
     {},
     "Connection Successful."},
    {"test 1",
     kTest,
     "",
     1,
     1,
     {"start_progress\t0", "test\tgrp\tfail\tParameter not valid.", "end_progress"},
     {},
     "Parameter not valid."},
    {"test 2", kTest, "", 2, 2, {}, {}, "m"},
    {"test 3", kTest, "", 3, 3, {"start_progress\t0"}, {}, "m"},
    {"test 4", kTest, "", 4, 4, kStartEnd, {}, "m"},
    {"test -3", kTest, "", -3, -3, kStartEnd, {}, "m"},
    {"version 0 names the short name",
     kVersion,
     "",
     0,
     0,
     {"start_progress\t1", VersionLine("Augurons"), "end_progress"},
     {},
     "m"},
    {"version 1", kVersion, "", 1, 1, {"start_progress\t1"}, {}, "m"},
    {"version 2", kVersion, "", 2, 2, {}, {}, "m"},
    {"version 3", kVersion, "", 3, 3, kStartEnd, {}, "m"},
    {"version 4", kVersion, "", 4, 4, kStartEnd, {}, "m"},
    {"version 12", kVersion, "", 12, 12, kStartEnd, {}, "m"},
    {"params 0 lists the group",
     kParams,
     "",
     0,
     0,
     {"start_progress\t8", "params\thelp\tswitch\tHelp\tShow command line usage.\t",
      "params\tgroup\tdefault\tGroup\tSet group.\t",
      "params\tparamkey\tdefault\tParam Key\tReturn parameter information\t",
      "params\tlogpath\tfolder\tLog Folder\tSet the Log Folder\t",
      "params\tlog\tdefault\tLog\tSet the logging style.\t",
      "params\tvalidate\tdefault\tValidate\tValidate command line interface features.\t",
      "params\tschool\tdefault\tSchool Number(s)\tList of comma separated School Numbers\t",
      "params\tpath\tfolder\tData Folder\tBuilder Output Data Folder\t", "end_progress"},
     {},
     "m"},
    {"params 0 with a key answers it",
     kParams,
     "nokey",
     0,
     1,
     {"warning\tparamkey\tnokey does not exist in this Application.", "start_progress\t0",
      "end_progress"},
     {},
     "nokey does not exist in this Application."},
    {"params 1", kParams, "", 1, 1, kStartEnd, {}, "m"},
    {"params 1 with a key",
     kParams,
     "k",
     1,
     1,
     {"warning\tconnection\tRequired parameter missing.", "start_progress\t0", "end_progress"},
     {"missing\tdsn\tDSN missing or blank."},
     "Requirements for group were not met, ie missing/incorrect parameters."},
    {"params 2", kParams, "", 2, 2, {}, {}, "m"},
    {"params 2 with a key", kParams, "k", 2, 2, {}, {}, "m"},
    {"params 3", kParams, "", 3, 3, {"start_progress\t0"}, {}, "m"},
    {"params 3 with a key", kParams, "k", 3, 3, {"start_progress\t0"}, {}, "m"},
    {"params 4",
     kParams,
     "",
     4,
     4,
     {"warning\tgroup\tNo parameters for this group", "start_progress\t0", "end_progress"},
     {},
     "No parameters for this group"},
    {"params 4 with a key",
     kParams,
     "k",
     4,
     4,
     {"warning\tparamkey\tk does not exist in this App.", "start_progress\t0", "end_progress"},
     {},
     "k does not exist in this App."},
    {"params 6", kParams, "k", 6, 6, kStartEnd, {}, "m"},
};
// Without a name generator the instances are numbered by position, so inserting a row shifts the
// test filters of those after it.
INSTANTIATE_TEST_SUITE_P(Scenarios, ValidationTest, ::testing::ValuesIn(kValidationCases));

// The table runs on TestBuilder alone, so the base's longer name for the same call is checked
// here.
TEST_F(CaptureTest, TheBasesValidateVersionNamesTheType) {
    ModelApp app;
    EXPECT_EQ(app.validateVersion(0), 0);
    EXPECT_EQ(Out(),
              WithGuide({"start_progress\t1", VersionLine("Augurons (Builder)"), "end_progress"}));
}

}  // namespace
