// The parameter model of the application base: registration, look-ups, requirement checks and
// the answers of the params command.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/paramdefinition.h"
#include "tests/app/app_test_support.h"

namespace {

using apptest::CaptureTest;
using apptest::LogLine;
using apptest::ModelApp;
using apptest::TestBuilder;

// ---- registration ----

struct RegistrationCase {
    const char* name;
    // Chooses the object that registers the parameter: the builder when true, otherwise the
    // application. The two forms log under different function names and can differ in severity.
    bool builderForm;
    const char* key;
    const char* paramname;
    const char* type;
    // Keys that take a value, in the order they were listed. A password key containing "encode"
    // puts two entries here, the key as given and then its plain form.
    QStringList optionKeys;
    // Keys of type switch, kept apart from the options; each case fills one of the two lists.
    QStringList switchKeys;
    // The name after registration, which differs from paramname when a flag name has been cut.
    const char* storedName;
    QStringList out;  // log lines on the console
};

// GoogleTest finds this overload by argument type and prints the case name; without it a failing
// case would be shown as raw bytes of the struct.
void PrintTo(const RegistrationCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistrationTest : public CaptureTest,
                         public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, SortsKeysAndChecksNames) {
    const RegistrationCase& c = GetParam();
    ModelApp app;
    TestBuilder builder;
    // The cast gives both branches the type AppBase&, so one body of checks serves both forms.
    // Both objects exist in every case, but the chosen one alone registers anything.
    AppBase& target = c.builderForm ? static_cast<AppBase&>(builder) : app;
    ParamDefinition* definition = target.addParam("global", c.key, c.paramname, c.type, "h", "d");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->paramname(), c.storedName);
    EXPECT_EQ(definition->type(), c.type);
    // A new definition starts with one empty setting key, not with an empty list. checkParam
    // counts an empty key as satisfied, so this entry asks for nothing.
    EXPECT_EQ(definition->settingKeys(), QStringList{""});
    EXPECT_TRUE(definition->values().isEmpty());
    EXPECT_EQ(target.optionKeys(), c.optionKeys);
    EXPECT_EQ(target.switchKeys(), c.switchKeys);
    // Looking the key up must return the very object that addParam handed out, not an equal one.
    EXPECT_EQ(target.paramDefinitions(c.key), definition);
    EXPECT_EQ(Out(), c.out);
    EXPECT_EQ(Err(), QStringList());
}

// Begins with a space because it is appended to "Parameter: " and the key. It must stay above the
// case table: objects in one source file are initialised from top to bottom, and the table copies
// this text while it is built.
const QString kNoEncode =
    " is a Password style parameter, but does not use 'encode' this means it will not be encoded.";

// Every "encode" is removed to form the plain key, so xencodeyencode gives xy and not xyencode.
// Flag names keep at most 15 characters: 1234567890123456 is stored as 123456789012345, with a
// warning from the application and an error from the builder. The missing-encode message is a
// warning in both forms, and the length limit does not touch a name of type default.
const RegistrationCase kRegistrationCases[] = {
    {"switch", false, "help", "Help", "switch", {}, {"help"}, "Help", {}},
    {"option", false, "path", "Data Folder", "folder", {"path"}, {}, "Data Folder", {}},
    {"password with encode adds the plain key",
     false,
     "pwdencode",
     "Password",
     "password",
     {"pwdencode", "pwd"},
     {},
     "Password",
     {}},
    {"encode anywhere in the key",
     false,
     "xencodeyencode",
     "P",
     "password",
     {"xencodeyencode", "xy"},
     {},
     "P",
     {}},
    {"password without encode",
     false,
     "pwd",
     "Password",
     "password",
     {"pwd"},
     {},
     "Password",
     {LogLine("Warning      ", "AppBase::addParam", "Parameter: pwd" + kNoEncode)}},
    {"password without encode, builder form",
     true,
     "pwd",
     "Password",
     "password",
     {"pwd"},
     {},
     "Password",
     {LogLine("Warning      ", "ProviderBase::addParam", "Parameter: pwd" + kNoEncode)}},
    {"flag name of 15 characters",
     false,
     "f",
     "123456789012345",
     "flag",
     {"f"},
     {},
     "123456789012345",
     {}},
    {"flag name of 16 characters is cut",
     false,
     "f",
     "1234567890123456",
     "flag",
     {"f"},
     {},
     "123456789012345",
     {LogLine("Warning      ", "AppBase::addParam",
              "Parameter: f has a paramname that is too long: 1234567890123456")}},
    {"flag name cut by the builder form is an error",
     true,
     "f",
     "1234567890123456",
     "flag",
     {"f"},
     {},
     "123456789012345",
     {LogLine("Error        ", "ProviderBase::addParam",
              "Parameter: f has a paramname that is too long: 1234567890123456")}},
    {"a long name of another type stays",
     false,
     "d",
     "1234567890123456",
     "default",
     {"d"},
     {},
     "1234567890123456",
     {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, RegistrationTest, ::testing::ValuesIn(kRegistrationCases));

TEST_F(CaptureTest, RegisteringAKeyTwiceKeepsOneDefinitionAndItsFirstDefault) {
    ModelApp app;
    ParamDefinition* first = app.addParam("global", "k", "First", "default", "one", "d1");
    // Differs from the first call in name, type, help and default, so each check below shows
    // whether that field was replaced or kept. The default is the one that stays.
    ParamDefinition* second = app.addParam("global", "k", "Second", "folder", "two", "d2");
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->paramname(), "Second");
    EXPECT_EQ(second->type(), "folder");
    EXPECT_EQ(second->help(), "two");
    EXPECT_EQ(second->defaultValue(), "d1");
    EXPECT_EQ(app.groupParams("global").size(), 1);
    // The key joins the option list on every call, before the existing definition is looked for,
    // so code that goes by position meets it twice.
    EXPECT_EQ(app.optionKeys(), QStringList({"k", "k"}))
        << "a key registered twice is listed twice";
}

// The two groups hold separate definitions of the key. A look-up by key alone returns the one in
// the group added last, while the earlier group keeps its own.
TEST_F(CaptureTest, TheSameKeyInTwoGroupsIsFoundInTheLaterOne) {
    ModelApp app;
    app.addGroup("other");
    app.addParam("global", "k", "Global", "default", "", "");
    ParamDefinition* later = app.addParam("other", "k", "Other", "default", "", "");
    EXPECT_EQ(app.paramDefinitions("k"), later);
    EXPECT_EQ(app.groupParams("global").size(), 1);
}

TEST_F(CaptureTest, RegisteringIntoAnUnknownGroupIsLoggedAndStoresNothing) {
    ModelApp app;
    // The null return is how a caller learns that nothing was stored; the error goes to the log
    // and no exception is thrown.
    EXPECT_EQ(app.addParam("nogroup", "k", "K", "default", "", ""), nullptr);
    EXPECT_EQ(app.paramDefinitions("k"), nullptr);
    EXPECT_FALSE(app.hasParamGroup("nogroup"));
    EXPECT_EQ(app.optionKeys(), QStringList{"k"}) << "the key was listed before the group check";
    EXPECT_EQ(Out(), QStringList{LogLine("Error        ", "SISConfig::setParam",
                                         "Tried to set a parameter for a non-existant group, "
                                         "please contact Harbrell Support.")});
}

TEST_F(CaptureTest, LooksUpValuesByKeyAndByPosition) {
    ModelApp app;
    app.addParam("global", "a", "A", "default", "", "");
    // The switch is registered between the two options to show that positions are counted per
    // kind: b is option 1 although it came third, and s is switch 0.
    app.addParam("global", "s", "S", "switch", "", "");
    app.addParam("global", "b", "B", "default", "", "");
    app.setValue("b", "bee");
    app.setSwitch("s", true);
    EXPECT_EQ(app.getParamValue("b"), "bee");
    EXPECT_EQ(app.getParamValue("none"), "");
    // Option a exists but has no value, so position 0 gives the same empty text as positions 2 and
    // -1, which lie outside the list. A caller cannot tell these apart by the result.
    EXPECT_EQ(app.getParamValueAt(0), "");
    EXPECT_EQ(app.getParamValueAt(1), "bee");
    EXPECT_EQ(app.getParamValueAt(2), "");
    EXPECT_EQ(app.getParamValueAt(-1), "");
    EXPECT_TRUE(app.getSwitchValue("s"));
    // An unknown switch reads as off, just as one that was not given.
    EXPECT_FALSE(app.getSwitchValue("none"));
    EXPECT_TRUE(app.getSwitchValueAt(0));
    EXPECT_FALSE(app.getSwitchValueAt(1));
}

TEST_F(CaptureTest, FindsADefinitionThroughItsEncodeVariants) {
    ModelApp app;
    ParamDefinition* encoded = app.addParam("global", "pwdencode", "P", "password", "", "");
    ParamDefinition* plain = app.addParam("global", "user", "U", "default", "", "");
    // paramDefinitions matches the key exactly, while findParamDefinition also tries the key with
    // "encode" added or removed. So pwd leads to pwdencode, and userencode leads back to user.
    EXPECT_EQ(app.paramDefinitions("pwd"), nullptr);
    EXPECT_EQ(app.findParamDefinition("pwd"), encoded);
    EXPECT_EQ(app.findParamDefinition("pwdencode"), encoded);
    EXPECT_EQ(app.findParamDefinition("userencode"), plain);
    EXPECT_EQ(app.findParamDefinition("nothing"), nullptr);
}

// ---- checkParam ----

struct CheckCase {
    const char* name;
    bool builderForm;
    const char* key;
    // 0 when the key is satisfied, 1 when it is missing.
    int result;
    // Lines expected on standard error. Each names the defined key, which may differ from the key
    // asked for.
    QStringList missing;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckParamTest : public CaptureTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckParamTest, QueuesAMissingLineForEachUnsatisfiedKey) {
    const CheckCase& c = GetParam();
    ModelApp app;
    TestBuilder builder;
    AppBase& target = c.builderForm ? static_cast<AppBase&>(builder) : app;
    // Both objects get the same parameters, so a difference between the two forms comes from their
    // checks and not from their set-up.
    for (AppBase* a : {static_cast<AppBase*>(&app), static_cast<AppBase*>(&builder)}) {
        a->addParam("global", "path", "Data Folder", "folder", "", "");
        a->addParam("global", "pwdencode", "Password", "password", "", "");
        a->addParam("global", "given", "Given", "default", "", "");
    }
    app.setValue("given", "x");
    builder.setValue("given", "x");
    // Drops anything that registering wrote, so the checks below see the output of checkParam
    // alone.
    ClearCaptured();
    EXPECT_EQ(target.checkParam(c.key), c.result);
    EXPECT_EQ(Err(), QStringList()) << "missing lines wait for a warning or an error";
    // Missing lines are held back until a warning or an error is written. This error forces them
    // out, and they must appear ahead of it.
    emit target.writeError("e", "drain");
    QStringList expected = c.missing;
    expected.append("error\te\tdrain");
    EXPECT_EQ(Err(), expected);
}

// The same key can give different results: for pwd the application finds pwdencode without a value
// and reports it under that key, whereas the builder takes the plain form as given and returns 0.
// A key with a definition is reported by its name, such as "Data Folder missing or blank."; one
// without can say no more than "Missing or blank."
const CheckCase kCheckCases[] = {
    {"empty key", false, "", 0, {}},
    {"given key", false, "given", 0, {}},
    {"defined key without value",
     false,
     "path",
     1,
     {"missing\tpath\tData Folder missing or blank."}},
    {"plain form of an encoded key",
     false,
     "pwd",
     1,
     {"missing\tpwdencode\tPassword missing or blank."}},
    {"unknown key", false, "nokey", 1, {"missing\tnokey\tMissing or blank."}},
    {"builder: empty key", true, "", 0, {}},
    {"builder: defined key without value",
     true,
     "path",
     1,
     {"missing\tpath\tData Folder missing or blank."}},
    {"builder: plain form of an encoded key counts as given", true, "pwd", 0, {}},
    {"builder: unknown key", true, "nokey", 1, {"missing\tnokey\tMissing or blank."}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CheckParamTest, ::testing::ValuesIn(kCheckCases));

TEST_F(CaptureTest, CheckParamsReturnsTheLastFailureAfterCheckingEveryKey) {
    ModelApp app;
    // b is not registered anywhere; having a value is enough to satisfy the check.
    app.setValue("b", "x");
    // a fails first, but the loop goes on, so c is reported too and the user sees every gap in one
    // run. The satisfied b between them does not reset the result to 0.
    EXPECT_EQ(app.checkParams({"a", "b", "c"}), 1);
    EXPECT_EQ(app.checkParams({"b", ""}), 0);
    emit app.writeError("e", "m");
    EXPECT_EQ(Err(), QStringList({"missing\ta\tMissing or blank.", "missing\tc\tMissing or blank.",
                                  "error\te\tm"}));
}

// ---- group requirements ----

class GroupRequirementTest : public CaptureTest {
protected:
    // The base fixture is set up first, and each test then starts with the groups and alternatives
    // noted on the next line.
    void SetUp() override {
        CaptureTest::SetUp();
        app_.defineParams();  // "params": [group] or [paramkey]; "run": []; "manage": [inpath]
    }
    ModelApp app_;
};

TEST_F(GroupRequirementTest, NoAlternativeHoldingWarnsUnderTheGroup) {
    // Each alternative is tried in turn and leaves its own missing line, while the group as a
    // whole gives one warning. The warning goes to standard output and sends the held lines to
    // standard error.
    EXPECT_EQ(app_.checkGroupRequirements("params"), 1);
    EXPECT_EQ(Err(), QStringList({"missing\tgroup\tGroup missing or blank.",
                                  "missing\tparamkey\tParam Key missing or blank."}));
    EXPECT_EQ(Out(), QStringList{"warning\tparams\tRequired parameter missing."});
}

TEST_F(GroupRequirementTest, OneAlternativeHoldingIsEnough) {
    // The alternative asking for group fails before this one holds, yet its missing line must not
    // be shown, because the requirement is met in the end.
    app_.setValue("paramkey", "path");
    EXPECT_EQ(app_.checkGroupRequirements("params"), 0);
    // Joining both streams checks in one step that neither holds a line.
    EXPECT_EQ(Out() + Err(), QStringList());
}

TEST_F(GroupRequirementTest, EmptyAlternativesAndUnknownGroupsHold) {
    // The one alternative of run is an empty list, which asks for no key and therefore holds.
    EXPECT_EQ(app_.checkGroupRequirements("run"), 0);
    EXPECT_EQ(app_.checkGroupRequirements("version"), 0);
    EXPECT_EQ(app_.checkGroupRequirements(""), 0);
    EXPECT_EQ(Out() + Err(), QStringList());
}

TEST_F(GroupRequirementTest, PrerequisitesAreCheckedFirstAndStopAtTheFirstFailure) {
    // Prerequisites are walked in the order they were added. The empty one holds, and manage fails
    // for want of inpath, so params and the group's own school requirement are not reached; hence
    // one warning and one missing line.
    app_.addGroupPrerequisite("support", "");
    app_.addGroupPrerequisite("support", "manage");
    app_.addGroupPrerequisite("support", "params");
    app_.addGroupRequirement("support", {"school"});
    EXPECT_EQ(app_.checkGroupRequirements("support"), 1);
    EXPECT_EQ(Out(), QStringList{"warning\tmanage\tRequired parameter missing."});
    EXPECT_EQ(Err(), QStringList{"missing\tinpath\tMissing or blank."});

    ClearCaptured();
    // With inpath and group set, manage and params both hold, and the check gets as far as the
    // group's own requirement. The warning now carries support instead of manage.
    app_.setValue("inpath", "x");
    app_.setValue("group", "global");
    EXPECT_EQ(app_.checkGroupRequirements("support"), 1);
    EXPECT_EQ(Out(), QStringList{"warning\tsupport\tRequired parameter missing."});
}

// Checking a leads to b, whose prerequisite is a again. The walk must notice that a is already
// being checked, or it would recurse without end. It then still reaches the requirement of b, and
// the failure is reported once.
TEST_F(GroupRequirementTest, ACircleOfPrerequisitesEnds) {
    app_.addGroupPrerequisite("a", "b");
    app_.addGroupPrerequisite("b", "a");
    app_.addGroupRequirement("b", {"needed"});
    EXPECT_EQ(app_.checkGroupRequirements("a"), 1);
    EXPECT_EQ(Out(), QStringList{"warning\tb\tRequired parameter missing."});
}

// ---- answers of one parameter ----

struct AnswerCase {
    const char* name;
    const char* type;
    // Meaning depends on the type: patterns for file, bounds for number, and for date nothing, a
    // first and last day, or those two and a default. One or four date values are an error.
    QStringList values;
    const char* validate;  // "" outside validation mode
    // Outside validation mode 0 means answered and 1 means failed. In validation mode the number
    // in validate comes back as the result, provided that the type has a sample answer.
    int result;
    // Normal answers stand between start_progress and end_progress. Sample answers have neither,
    // and a type without a sample answer writes end_progress alone.
    QStringList out;
    QStringList err;
    // The text left in the caller's variable. It changes when the type has no return set; other
    // errors and warnings are written to the streams and leave it as it was.
    const char* message;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswerTest : public CaptureTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, AnswersByType) {
    const AnswerCase& c = GetParam();
    ModelApp app;
    ParamDefinition* param = app.addParam("global", "k", "K", c.type, "", "");
    for (const QString& value : c.values) param->appendValue(value);
    app.setValue("validate", c.validate);
    // A marker value, so that a message left untouched can be told from one set to empty.
    QString message = "unchanged";
    EXPECT_EQ(app.returnParameter(param, message), c.result);
    EXPECT_EQ(Out(), c.out);
    EXPECT_EQ(Err(), c.err);
    EXPECT_EQ(message, c.message);
}

// The type is appended to this. Like the other shared text it must be defined before the table
// that copies it.
const QString kNoReturn = "error\tNo Parameter Return Type Set\tNo parameter return set for type: ";

// Validation mode answers with fixed rows and ignores the parameter's own values, so a file
// parameter holding *.kxe still lists *.dat, *.exe and *.*. With validate at "5" a bridge list
// returns 5, but default with "7" returns 1, because failing to answer overrides the requested
// number. Two dates leave the last field of their line empty; a third value fills it.
const AnswerCase kAnswerCases[] = {
    {"list", "list", {}, "", 0, {"start_progress\t0", "end_progress"}, {}, "unchanged"},
    {"bridge list is undefined",
     "bridgelist",
     {},
     "",
     1,
     {"start_progress\t0", "warning\tNot defined\tTried to call undefined method: k",
      "end_progress"},
     {},
     "unchanged"},
    {"year list is undefined",
     "year_list",
     {},
     "",
     1,
     {"start_progress\t0", "warning\tNot defined\tTried to call undefined method: k",
      "end_progress"},
     {},
     "unchanged"},
    {"file patterns",
     "file",
     {"*.kxe", "*.txt"},
     "",
     0,
     {"start_progress\t0", "file\tk\t*.kxe\t", "file\tk\t*.txt\t", "end_progress"},
     {},
     "unchanged"},
    {"number bounds",
     "number",
     {"min=1", "max=5"},
     "",
     0,
     {"start_progress\t0", "number\tk\tmin=1\t", "number\tk\tmax=5\t", "end_progress"},
     {},
     "unchanged"},
    {"date without values",
     "date",
     {},
     "",
     0,
     {"start_progress\t0", "end_progress"},
     {},
     "unchanged"},
    {"date with two values",
     "date",
     {"2015-01-01", "2015-06-30"},
     "",
     0,
     {"start_progress\t0", "date\tk\t2015-01-01\t2015-06-30\t", "end_progress"},
     {},
     "unchanged"},
    {"date with a default",
     "date",
     {"2015-01-01", "2015-06-30", "2015-03-01"},
     "",
     0,
     {"start_progress\t0", "date\tk\t2015-01-01\t2015-06-30\t2015-03-01", "end_progress"},
     {},
     "unchanged"},
    {"date with one value",
     "date",
     {"2015-01-01"},
     "",
     1,
     {"start_progress\t0", "end_progress"},
     {"error\tDate Settings Incorrect\tIncorrect application settings for this date parameter: k"},
     "unchanged"},
    {"date with four values",
     "date",
     {"a", "b", "c", "d"},
     "",
     1,
     {"start_progress\t0", "end_progress"},
     {"error\tDate Settings Incorrect\tIncorrect application settings for this date parameter: k"},
     "unchanged"},
    {"tree",
     "tree",
     {},
     "",
     1,
     {"start_progress\t0", "end_progress"},
     {"error\tApp Problem\tMethod to handle tree parameter has not been defined for: k"},
     "unchanged"},
    {"hidden",
     "hidden",
     {},
     "",
     1,
     {"start_progress\t0", "end_progress"},
     {"error\tApp Problem\tMethod to handle hidden parameter has not been defined for: k"},
     "unchanged"},
    {"default",
     "default",
     {},
     "",
     1,
     {"start_progress\t0", "end_progress"},
     {"error\tApp Problem\tMethod to handle default parameter has not been defined for: k"},
     "unchanged"},
    {"folder cannot be answered",
     "folder",
     {},
     "",
     1,
     {"start_progress\t0", "end_progress"},
     {kNoReturn + "folder"},
     "No parameter return set for type: folder"},
    {"validation: list",
     "list",
     {},
     "0",
     0,
     {"list\tk\t1\tList 1\t", "list\tk\t2\tList 2\t", "list\tk\t3\tList 3\t"},
     {},
     "unchanged"},
    {"validation: bridge list",
     "bridgelist",
     {},
     "5",
     5,
     {"bridgelist\tk\t1\tBob\t", "bridgelist\tk\t2\tJim\t", "bridgelist\tk\t3\tTessa\t"},
     {},
     "unchanged"},
    {"validation: district list",
     "district_list",
     {},
     "1",
     1,
     {"district_list\tk\t1\tFirst District (1)\t", "district_list\tk\t2\tSecond District (2)\t",
      "district_list\tk\t3\tThird District (3)\t"},
     {},
     "unchanged"},
    {"validation: school list",
     "school_list",
     {},
     "2",
     2,
     {"school_list\tk\t1\tElementary (1)\t", "school_list\tk\t2\tMiddle (2)\t",
      "school_list\tk\t3\tHigh School (3)\t"},
     {},
     "unchanged"},
    {"validation: year list",
     "year_list",
     {},
     "3",
     3,
     {"year_list\tk\t2008\t2008-2009\t", "year_list\tk\t2009\t2009-2010\t",
      "year_list\tk\t2010\t2010-2011\t"},
     {},
     "unchanged"},
    {"validation: file ignores its values",
     "file",
     {"*.kxe"},
     "0",
     0,
     {"file\tk\t*.dat\t", "file\tk\t*.exe\t", "file\tk\t*.*\t"},
     {},
     "unchanged"},
    {"validation: number",
     "number",
     {},
     "4",
     4,
     {"number\tk\tmin=3\t", "number\tk\tmax=9\t"},
     {},
     "unchanged"},
    {"validation: date",
     "date",
     {},
     "0",
     0,
     {"date\tk\t2009-09-08\t2010-06-18\t"},
     {},
     "unchanged"},
    {"validation: hidden has no answer",
     "hidden",
     {},
     "0",
     1,
     {"end_progress"},
     {kNoReturn + "hidden"},
     "No parameter return set for type: hidden"},
    {"validation: default has no answer",
     "default",
     {},
     "7",
     1,
     {"end_progress"},
     {kNoReturn + "default"},
     "No parameter return set for type: default"},
};
INSTANTIATE_TEST_SUITE_P(Cases, AnswerTest, ::testing::ValuesIn(kAnswerCases));

TEST_F(CaptureTest, AnAnswerThatThrowsIsReportedAsAnAppProblem) {
    ModelApp app;
    // Makes the application's own list answer throw, which returnParameter must catch.
    app.listThrows = true;
    ParamDefinition* param = app.addParam("global", "k", "K", "list", "", "");
    QString message;
    EXPECT_EQ(app.returnParameter(param, message), 1);
    const QString text =
        "Application threw an uncaught exception, please contact Harbrell Software Support to fix "
        "this issue.";
    EXPECT_EQ(message, text);
    // end_progress is written even after the exception, so a reader waiting for the end of the
    // answer is not left hanging.
    EXPECT_EQ(Out(), QStringList({"start_progress\t0", "end_progress"}));
    EXPECT_EQ(Err(), QStringList{"error\tApp Problem\t" + text});
}

// ---- the params command ----

class ParamsCommandTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        app_.defineParams();
        // Discards what defining the parameters wrote, so each test sees the output of its command
        // alone.
        ClearCaptured();
    }
    // Sets both values on every call, because they stay in the application between runs; an empty
    // argument clears what the previous run left.
    int Run(const QString& group, const QString& paramkey) {
        app_.setValue("group", group);
        app_.setValue("paramkey", paramkey);
        return app_.commandParams(message_);
    }
    ModelApp app_;
    QString message_;
};

TEST_F(ParamsCommandTest, ListsAGroupInRegistrationOrder) {
    // With a group and no key the command describes the group. The 7 after start_progress is the
    // number of params lines that follow, and each line ends in a tab because its last field is
    // empty.
    EXPECT_EQ(Run("global", ""), 0);
    EXPECT_EQ(
        Out(),
        QStringList({"start_progress\t7", "params\thelp\tswitch\tHelp\tShow command line usage.\t",
                     "params\tgroup\tdefault\tGroup\tSet group.\t",
                     "params\tparamkey\tdefault\tParam Key\tReturn parameter information\t",
                     "params\tpath\tfolder\tOutput Folder\tSet the Output Folder\t",
                     "params\tlogpath\tfolder\tLog Folder\tSet the Log Folder\t",
                     "params\tlog\tdefault\tLog\tSet the logging style.\t",
                     "params\tvalidate\tdefault\tValidate\tValidate command line interface "
                     "features.\t",
                     "end_progress"}));
}

TEST_F(ParamsCommandTest, AnUnknownGroupOrKeyIsAWarning) {
    EXPECT_EQ(Run("nogroup", ""), 1);
    EXPECT_EQ(message_, "No parameters for this group");
    // The output of both runs is collected and compared together below. Each warning names the
    // parameter at fault, group first and paramkey second, and an empty progress pair still
    // follows it.
    EXPECT_EQ(Run("global", "nokey"), 1);
    EXPECT_EQ(message_, "nokey does not exist in this Application.");
    EXPECT_EQ(Out(), QStringList({"warning\tgroup\tNo parameters for this group",
                                  "start_progress\t0", "end_progress",
                                  "warning\tparamkey\tnokey does not exist in this Application.",
                                  "start_progress\t0", "end_progress"}));
}

TEST_F(ParamsCommandTest, AKnownKeyDropsEarlierMissingLinesBeforeItsAnswer) {
    // Left waiting on purpose: the folder answer below ends in an error, which would carry this
    // line out with it if the command had not dropped it first.
    emit app_.writeMissing("earlier", "Earlier missing or blank.");
    // Returns 1 because a folder parameter has no answer, not because the key is unknown.
    EXPECT_EQ(Run("", "path"), 1);
    EXPECT_EQ(Err(), QStringList{kNoReturn + "folder"});
}

TEST_F(ParamsCommandTest, AFailedPrerequisiteOfTheParametersGroupStopsTheAnswer) {
    // The parameter path belongs to global, so global's prerequisites apply although the command
    // is given no group. manage needs inpath, which is not set.
    app_.addGroupPrerequisite("global", "manage");
    EXPECT_EQ(Run("", "path"), 1);
    EXPECT_EQ(message_, "Requirements for group were not met, ie missing/incorrect parameters.");
    EXPECT_EQ(Out(), QStringList({"warning\tmanage\tRequired parameter missing.",
                                  "start_progress\t0", "end_progress"}));
    // The "No parameter return set" error is absent, which shows that the command stopped before
    // trying to answer.
    EXPECT_EQ(Err(), QStringList{"missing\tinpath\tMissing or blank."});
}

TEST_F(ParamsCommandTest, MissingSettingsOfTheParameterStopTheAnswer) {
    // Adds school to the settings this parameter depends on. No value for school exists in the
    // application, so the command reports it and does not go on to the answer.
    app_.paramDefinitions("path")->setSetting("school", "");
    EXPECT_EQ(Run("", "path"), 1);
    EXPECT_EQ(message_, "Required params missing.");
    EXPECT_EQ(Out(), QStringList({"warning\tparams\tRequired params missing.", "start_progress\t0",
                                  "end_progress"}));
    EXPECT_EQ(Err(), QStringList{"missing\tschool\tMissing or blank."});
}

}  // namespace
