// The framework commands from a shell: each case runs the program once and compares its
// standard output, standard error, exit status, status file and marker file line by line.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;
using e2e::UsageLines;

// Rows below are brace lists filled by position, so the order of these members is part of every
// row. The last two have defaults and may be left out; a row that needs the exit status must also
// spell out the folder before it, as "double hyphen alone" does with "{D}" and then 2.
struct CommandCase {
    // Shown through PrintTo when a case fails. It is not part of the test's name, which GoogleTest
    // numbers by the row's position.
    const char* name;
    // Each element reaches the program as one argument with no shell between, so "--path", "{D}"
    // is two words while "--path={D}" is one.
    QStringList arguments;
    QStringList out;
    // Captured apart from standard output, so a case fixes the order of lines within each stream
    // but not between the two.
    QStringList err;
    // "" when no status file may be written; else "Succeeded" or the failure message.
    const char* status;
    // Where the status and marker files are looked for, or must be absent. It differs from the
    // data folder only for the case that passes {R}/missing, a folder the fixture never makes.
    const char* statusFolder = "{D}";
    // Most failures are expected to exit with 0 too and show only in the lines and the status
    // file. A crash gives -2 and a timeout -1 from Run, so neither can match a row.
    int exitCode = 0;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of CommandCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter, because E2eTest already brings the ::testing::Test
// base. Each row gets a fixture object of its own, hence a new folder, and no row sees files left
// by another.
class CommandTest : public E2eTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, WritesItsLinesAndFiles) {
    const CommandCase& c = GetParam();
    // The arguments go in unexpanded, since Run replaces their placeholders itself; the expected
    // lines below have to be expanded here.
    const e2e::Result result = Run(c.arguments);
    // These are EXPECT checks, so one run reports every difference at once instead of stopping at
    // the first.
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, Expand(c.out));
    EXPECT_EQ(result.err, Expand(c.err));
    // Expands both folder and message itself. The status line it compares carries the fixed time
    // 2015/06/01 14:03:07, so this test must leave the fixture's clock alone.
    ExpectStatus(c.statusFolder, c.status);
    ExpectNoTemporaryFolderLeft();
}

// The tables below copy these lists while they are initialized, so the lists must stay defined
// above them.
const QStringList kStartEnd = {"start_progress\t0", "end_progress"};

// The 9 is the number of "params" lines that follow, so adding or dropping a parameter changes
// both. Each line ends in a tab, which leaves an empty last field.
const QStringList kGlobalParams = {
    "start_progress\t9",
    "params\thelp\tswitch\tHelp\tShow command line usage.\t",
    "params\tgroup\tdefault\tGroup\tSet group.\t",
    "params\tparamkey\tdefault\tParam Key\tReturn parameter information\t",
    "params\tlogpath\tfolder\tLog Folder\tSet the Log Folder\t",
    "params\tlog\tdefault\tLog\tSet the logging style.\t",
    "params\tvalidate\tdefault\tValidate\tValidate command line interface features.\t",
    "params\tschool\tdefault\tSchool Number(s)\tList of comma separated School Numbers\t",
    "params\tpath\tfolder\tData Folder\tBuilder Output Data Folder\t",
    "params\tsupportbutton\thidden\tGenerate KXI\tGenerate a diagnostic file for this school\t",
    "end_progress",
};

const QString kVersionLine =
    "version\taugr\t1.00.0042\t2.02.0081\tAugurons\t{BINDIR}/help/AuguronsBuilderGuide.pdf";

// The last usage line is an empty string. SplitLines drops just one empty piece at the end, so the
// program must write a blank line after the usage text for this to match.
QStringList Usage(const QStringList& before = {}) {
    return before + UsageLines();
}

// For a parse failure the expected status message is the whole command line joined by ", ", and it
// is written only where --path= was given: {"help", "--path={D}"} gives "args: {BIN}, help,
// --path={D}", plain {"help"} gives none. A missing required parameter leaves no status file even
// with a data folder, while an unknown command leaves a failed one.
const CommandCase kCommandCases[] = {
    // ---- parse failures and help ----
    {"no arguments", {}, kStartEnd, Usage({"error\toptions\tLacking required argument"}), ""},
    {"help", {"help"}, kStartEnd, Usage(), ""},
    {"help with a data folder",
     {"help", "--path={D}"},
     kStartEnd,
     Usage(),
     "args: {BIN}, help, --path={D}"},
    {"the help switch with another command",
     {"run", "--help", "--path={D}"},
     kStartEnd,
     Usage(),
     "args: {BIN}, run, --help, --path={D}"},
    {"unknown option after the data folder was read",
     {"run", "--bogus=1", "--path={D}"},
     kStartEnd,
     Usage({"error\toptions\tUnknown option --bogus"}),
     "args: {BIN}, run, --bogus=1, --path={D}"},
    {"a value after a blank",
     {"--path", "{D}", "version"},
     kStartEnd,
     Usage({"error\toptions\tToo many arguments --{D}"}),
     ""},
    {"a negative number",
     {"version", "--validate=-1"},
     kStartEnd,
     Usage({"error\toptions\tUnknown option -1"}),
     ""},
    {"double hyphen alone",
     {"version", "--path={D}", "--"},
     {"warning\toptions\t'--' feature not supported, yet"},
     {},
     "",
     "{D}",
     2},

    // ---- params ----
    {"params of the global group",
     {"params", "--group=global", "--path={D}"},
     kGlobalParams,
     {},
     "Succeeded"},
    {"params of an unknown group",
     {"params", "--group=nogroup", "--path={D}"},
     {"warning\tgroup\tNo parameters for this group", "start_progress\t0", "end_progress"},
     {},
     "Failed retrieving parameters."},
    {"params of a known folder key",
     {"params", "--paramkey=path", "--path={D}"},
     kStartEnd,
     {"error\tNo Parameter Return Type Set\tNo parameter return set for type: folder"},
     "Failed retrieving parameters."},
    {"params of a known default key",
     {"params", "--paramkey=group", "--path={D}"},
     kStartEnd,
     {"error\tApp Problem\tMethod to handle default parameter has not been defined for: group"},
     "Failed retrieving parameters."},
    // The requirement check tried the alternative [group] first; its queued missing line is
    // written before the next warning.
    {"params of an unknown key",
     {"params", "--paramkey=nokey", "--path={D}"},
     {"warning\tparamkey\tnokey does not exist in this Application.", "start_progress\t0",
      "end_progress"},
     {"missing\tgroup\tGroup missing or blank."},
     "Failed retrieving parameters."},
    {"params of the hidden supportbutton",
     {"params", "--paramkey=supportbutton", "--path={D}"},
     {"start_progress\t0",
      "hidden\tsupportbutton\thidden\tGenerate KXI\tGenerate a diagnostic file for this school\t",
      "end_progress"},
     {},
     "Succeeded"},
    {"params without group or key",
     {"params", "--path={D}"},
     {"warning\tparams\tRequired parameter missing.", "start_progress\t0", "end_progress"},
     {"missing\tgroup\tGroup missing or blank.", "missing\tparamkey\tParam Key missing or blank.",
      "error\trun\tSome requirements failed initial test."},
     ""},

    // ---- test ----
    {"test with a valid folder",
     {"test", "--school=1", "--path={D}"},
     {"start_progress\t0", "inc_progress\tBeginning test...",
      "test\t\tsuccess\tAll parameters are valid.", "end_progress"},
     {},
     "Succeeded"},
    {"test with a trailing slash",
     {"test", "--school=1", "--path={D}/"},
     {"start_progress\t0", "inc_progress\tBeginning test...",
      "test\t\tsuccess\tAll parameters are valid.", "end_progress"},
     {},
     "Succeeded"},
    {"test with a missing folder",
     {"test", "--school=1", "--path={R}/missing"},
     {"start_progress\t0", "inc_progress\tBeginning test...",
      "test\t\tfail\tInput Folder {R}/missing does not exist.", "end_progress"},
     {"error\tTesting\tInput Folder {R}/missing does not exist."},
     "Input Folder {R}/missing does not exist.",
     "{R}/missing"},
    {"test without a school",
     {"test", "--path={D}"},
     {"warning\ttest\tRequired parameter missing.", "start_progress\t0", "end_progress"},
     {"missing\tschool\tSchool Number(s) missing or blank.",
      "error\trun\tSome requirements failed initial test."},
     ""},

    // ---- version, unknown commands, run without a data folder ----
    {"version",
     {"version", "--path={D}"},
     {"start_progress\t1", kVersionLine, "end_progress"},
     {},
     "Succeeded"},
    {"version without a data folder",
     {"version"},
     {"start_progress\t1", kVersionLine, "end_progress"},
     {},
     ""},
    {"unknown command",
     {"frobnicate", "--path={D}"},
     {},
     {"error\tBuilder Problem\tThis command has not been defined: frobnicate"},
     "Command not defined."},
    {"commands are case-sensitive",
     {"Version", "--path={D}"},
     {},
     {"error\tBuilder Problem\tThis command has not been defined: Version"},
     "Command not defined."},
    {"run without a data folder",
     {"run"},
     {"warning\trun\tRequired parameter missing.", "start_progress\t0", "end_progress"},
     {"missing\tpath\tData Folder missing or blank.",
      "error\trun\tSome requirements failed initial test."},
     ""},
};
// Makes one test per row, numbered from 0: "no arguments" is
// Commands/CommandTest.WritesItsLinesAndFiles/0. A row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, ::testing::ValuesIn(kCommandCases));

// ---- validation mode ----

const QStringList kParamsGroup = {"params", "--group=global", "--path={D}"};
const QStringList kParamsKey = {"params", "--paramkey=path", "--path={D}"};
// Has both the school and the folder that the command requires, so the differences between its
// rows come from the validate number alone.
const QStringList kTest = {"test", "--school=1", "--path={D}"};
const QStringList kVersion = {"version", "--path={D}"};

// Takes the list by value, so the shared constants stay as they are. With(kTest, 1) gives {"test",
// "--school=1", "--path={D}", "--validate=1"}, with the command still first.
QStringList With(QStringList words, int n) {
    // The number must be joined by "=" and not be negative: the cases above show a value after a
    // blank and "--validate=-1" both ending in the usage text.
    words.append("--validate=" + QString::number(n));
    return words;
}

// Matches a run that writes nothing at all, because SplitLines turns empty output into an empty
// list.
const QStringList kNoLines;
// Progress that is opened and never closed, unlike kStartEnd.
const QStringList kStartOnly = {"start_progress\t0"};

// The same number gives different output for different commands: 3 stops after the start line for
// params and test, but gives start and end for version. For test and version each number but 0
// expects a failed status, still with exit status 0.
const CommandCase kValidationCases[] = {
    // params in validation mode never writes a status file
    {"params 0 lists the group", With(kParamsGroup, 0), kGlobalParams, {}, ""},
    {"params 1", With(kParamsGroup, 1), kStartEnd, {}, ""},
    {"params 2", With(kParamsGroup, 2), kNoLines, {}, ""},
    {"params 3", With(kParamsGroup, 3), kStartOnly, {}, ""},
    {"params 4",
     With(kParamsGroup, 4),
     {"warning\tgroup\tNo parameters for this group", "start_progress\t0", "end_progress"},
     {},
     ""},
    {"params 7", With(kParamsGroup, 7), kStartEnd, {}, ""},
    {"params 0 with a key",
     With(kParamsKey, 0),
     {"end_progress"},
     {"error\tNo Parameter Return Type Set\tNo parameter return set for type: folder"},
     ""},
    {"params 1 with a key",
     With(kParamsKey, 1),
     {"warning\tconnection\tRequired parameter missing.", "start_progress\t0", "end_progress"},
     {"missing\tgroup\tGroup missing or blank."},
     ""},
    {"params 2 with a key", With(kParamsKey, 2), kNoLines, {}, ""},
    {"params 3 with a key", With(kParamsKey, 3), kStartOnly, {}, ""},
    {"params 4 with a key",
     With(kParamsKey, 4),
     {"warning\tparamkey\tpath does not exist in this App.", "start_progress\t0", "end_progress"},
     {"missing\tgroup\tGroup missing or blank."},
     ""},
    {"params 5 with a key", With(kParamsKey, 5), kStartEnd, {}, ""},
    {"test 0",
     With(kTest, 0),
     {"start_progress\t0", "inc_progress\tBeginning test...",
      "test\t\tsuccess\tConnection Successful.", "end_progress"},
     {},
     "Succeeded"},
    {"test 1",
     With(kTest, 1),
     {"start_progress\t0", "test\t\tfail\tParameter not valid.", "end_progress"},
     {},
     "Parameter not valid."},
    {"test 2", With(kTest, 2), kNoLines, {}, "Failed testing parameters."},
    {"test 3", With(kTest, 3), kStartOnly, {}, "Failed testing parameters."},
    {"test 4", With(kTest, 4), kStartEnd, {}, "Failed testing parameters."},
    {"test 8", With(kTest, 8), kStartEnd, {}, "Failed testing parameters."},
    {"version 0",
     With(kVersion, 0),
     {"start_progress\t1", kVersionLine, "end_progress"},
     {},
     "Succeeded"},
    {"version 1", With(kVersion, 1), {"start_progress\t1"}, {}, "Failed retrieving version."},
    {"version 2", With(kVersion, 2), kNoLines, {}, "Failed retrieving version."},
    {"version 3", With(kVersion, 3), kStartEnd, {}, "Failed retrieving version."},
    {"version 4", With(kVersion, 4), kStartEnd, {}, "Failed retrieving version."},
    {"version 6", With(kVersion, 6), kStartEnd, {}, "Failed retrieving version."},
};
INSTANTIATE_TEST_SUITE_P(Validation, CommandTest, ::testing::ValuesIn(kValidationCases));

}  // namespace
