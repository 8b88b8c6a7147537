/*
 * Pins down how the command-line parser assigns words to registered targets, above all that it
 * reads from the last word to the first. Parse() builds an argument vector, registers a fixed set
 * of options, runs the parser and returns the targets together with the Qt warnings caught
 * meanwhile. A table of cases compares these results, and separate tests cover short options,
 * registration and stopping early. The death tests run in a child process because a bare double
 * hyphen ends the program.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

#include "libraries/qt_getopt/getopt.h"
#include "tests/argv.h"

namespace {

// The Qt warnings written while a parse runs.
QStringList* gWarnings = nullptr;

// A Qt message handler is a plain function with no user data, so the list to fill is reached
// through gWarnings.
void CollectWarnings(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (gWarnings != nullptr) gWarnings->append(message);
}

// The registrations of the program: the command word, the switch help and options with the
// default "", plus one option with a one-hyphen form.
struct Parsed {
    bool ok = false;
    QString command;
    bool help = false;
    // These start as null strings, and a null left after parsing tells that the option was never
    // given a value.
    QString path, log, validate, extra;
    QStringList warnings;
};

// Registers the same options for each case and parses the words after a fixed program name. The
// returned struct holds copies, so the parser and its arguments may end with this call.
Parsed Parse(const std::vector<std::string>& words, bool untilFirstSwitchOnly = false) {
    std::vector<std::string> all{"/opt/bin/augurons"};
    all.insert(all.end(), words.begin(), words.end());
    Argv argv(all);
    Parsed result;
    GetOpt parser(argv.argc(), argv.argv());
    parser.addArgument("command", &result.command);
    parser.addSwitch("help", &result.help);
    parser.addOptionalOption("path", &result.path, "");
    parser.addOptionalOption("log", &result.log, "");
    parser.addOptionalOption("validate", &result.validate, "");
    parser.addOptionalOption('x', "extra", &result.extra, "dflt");
    // The target list is set before the handler is installed and cleared after the old handler is
    // back, so the handler never writes to a result that is gone.
    gWarnings = &result.warnings;
    QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    result.ok = parser.parse(untilFirstSwitchOnly);
    qInstallMessageHandler(previous);
    gWarnings = nullptr;
    return result;
}

// Stands for a null QString in the table, so that an option never set differs from one that
// received its default "".
constexpr const char* kNull = "<null>";

struct ParseCase {
    const char* name;
    std::vector<std::string> words;
    bool ok;
    const char* warning;  // "" for none
    const char* command;  // kNull: never set
    const char* path;
    const char* log;
    bool help;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Shown(const QString& value) {
    return value.isNull() ? kNull : value.toStdString();
}

class GetOptTableTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(GetOptTableTest, ReadsTheWordsFromTheLastToTheFirst) {
    const ParseCase& c = GetParam();
    const Parsed parsed = Parse(c.words);
    EXPECT_EQ(parsed.ok, c.ok);
    // An empty warning stands for an empty list, so an unexpected second warning fails the case as
    // well.
    EXPECT_EQ(parsed.warnings, *c.warning ? QStringList{c.warning} : QStringList{});
    EXPECT_EQ(Shown(parsed.command), c.command);
    EXPECT_EQ(Shown(parsed.path), c.path);
    EXPECT_EQ(Shown(parsed.log), c.log);
    EXPECT_EQ(parsed.help, c.help);
}

// Rows follow from reading right to left. With E:\data --path run, the parser takes run as the
// command, then --path waits and receives the word to its left. With run test, test becomes the
// command and run is one word too many. A registered default is applied only when its option is
// written, so options absent from the words stay null.
const ParseCase kParseCases[] = {
    {"no words", {}, false, "Lacking required argument", kNull, kNull, kNull, false},
    {"command and options",
     {"run", "--path=E:\\data", "--log=off"},
     true,
     "",
     "run",
     "E:\\data",
     "off",
     false},
    {"command last",
     {"--log=off", "--path=E:\\data", "run"},
     true,
     "",
     "run",
     "E:\\data",
     "off",
     false},
    {"command between",
     {"--log=off", "run", "--path=E:\\data"},
     true,
     "",
     "run",
     "E:\\data",
     "off",
     false},
    {"unknown long option",
     {"run", "--bogus=1"},
     false,
     "Unknown option --bogus",
     kNull,
     kNull,
     kNull,
     false},
    {"unknown option read before a valid one fails at once",
     {"--path=a", "--bogus", "run"},
     false,
     "Unknown option --bogus",
     "run",
     kNull,
     kNull,
     false},
    {"option names are case-sensitive",
     {"run", "--PATH=x"},
     false,
     "Unknown option --PATH",
     kNull,
     kNull,
     kNull,
     false},
    {"a value after a blank belongs to the option after it",
     {"--path", "E:\\data", "run"},
     false,
     "Too many arguments --E:\\data",
     "run",
     kNull,
     kNull,
     false},
    {"an option without = takes the word before it",
     {"E:\\data", "--path", "run"},
     true,
     "",
     "run",
     "E:\\data",
     kNull,
     false},
    {"an option written last takes the command as its value",
     {"run", "--log"},
     false,
     "Lacking required argument",
     kNull,
     kNull,
     "run",
     false},
    {"leftmost option takes its default at the end",
     {"--log", "--path=X", "run"},
     true,
     "",
     "run",
     "X",
     "",
     false},
    {"value of --key=value read twice after a waiting option",
     {"--path=X", "--log", "run"},
     false,
     "Too many arguments --X",
     "run",
     "X",
     "",
     false},
    {"leftmost of a repeated option wins",
     {"--path=A", "run", "--path=B"},
     true,
     "",
     "run",
     "A",
     kNull,
     false},
    {"empty value after =", {"--path=", "run"}, true, "", "run", "", kNull, false},
    {"value holding =", {"--path=a=b", "run"}, true, "", "run", "a=b", kNull, false},
    {"negative number is read as a short option",
     {"run", "--validate=-1"},
     false,
     "Unknown option -1",
     kNull,
     kNull,
     kNull,
     false},
    {"switch", {"--help", "run"}, true, "", "run", kNull, kNull, true},
    {"switch with a value leaves the value as a plain word",
     {"--help=yes", "run"},
     false,
     "Too many arguments --yes",
     "run",
     kNull,
     kNull,
     true},
    {"a single hyphen is a plain word",
     {"run", "-"},
     false,
     "Too many arguments --run",
     "-",
     kNull,
     kNull,
     false},
    {"two plain words",
     {"run", "test"},
     false,
     "Too many arguments --run",
     "test",
     kNull,
     kNull,
     false},
    {"UTF-8 words",
     {"run", "--path=/srv/Zo\xc3\xab"},
     true,
     "",
     "run",
     "/srv/Zo\xc3\xab",
     kNull,
     false},
};
INSTANTIATE_TEST_SUITE_P(Cases, GetOptTableTest, ::testing::ValuesIn(kParseCases));

TEST(GetOptTest, ShortOptionTakesTheRestOfItsWordOrItsDefault) {
    Parsed parsed = Parse({"-xabc", "run"});
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.extra, "abc");
    parsed = Parse({"-x", "run"});
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.extra, "dflt") << "run is read before -x, which then takes its default";
    // Here -x is read first and takes the next word to its left, run, as its value. No command
    // remains, so the parse fails.
    parsed = Parse({"run", "-x"});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.extra, "run");
    // The option is the leftmost word, so nothing is left to become its value and it takes its
    // default.
    parsed = Parse({"-x", "--log=a", "run"});
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.extra, "dflt");
    EXPECT_EQ(parsed.log, "a");
    parsed = Parse({"run", "-q"});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.warnings, QStringList{"Unknown option -q"});
}

TEST(GetOptTest, UnknownShortOptionNamesItsCharacterAsLatin1) {
    // The two UTF-8 bytes are decoded before the option is read, so the warning names one
    // character and not the first byte alone.
    const Parsed parsed = Parse({"run", "-\xc3\xa9"});
    EXPECT_EQ(parsed.warnings, QStringList{QString::fromUtf8("Unknown option -\xc3\xa9")});
}

TEST(GetOptTest, KeepsTheProgramNameAndDecodedWords) {
    // The program name is cut after the last separator of either kind, backslash here and slash
    // further down.
    Argv argv({"C:\\Program Files\\augurons.exe", "run", "--path=/srv/Zo\xc3\xab"});
    GetOpt parser(argv.argc(), argv.argv());
    EXPECT_EQ(parser.appName(), "augurons.exe");
    EXPECT_EQ(parser.words(), QStringList({"run", QString::fromUtf8("--path=/srv/Zo\xc3\xab")}));
    Argv posix({"/opt/bin/augurons"});
    EXPECT_EQ(GetOpt(posix.argc(), posix.argv()).appName(), "augurons");
    // With no arguments at all the name is empty and the null vector must not be read.
    EXPECT_EQ(GetOpt(0, nullptr).appName(), "");
}

// Targets are reset as soon as they are registered, before any parse. A value a caller puts there
// beforehand is lost, so defaults must be passed at registration.
TEST(GetOptTest, RegistrationClearsTheTargets) {
    Argv argv({"augurons"});
    GetOpt parser(argv.argc(), argv.argv());
    bool flag = true;
    QString value = "old";
    QString command = "old";
    parser.addSwitch("help", &flag);
    parser.addOptionalOption("path", &value, "");
    parser.addArgument("command", &command);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(value.isNull());
    EXPECT_TRUE(command.isNull());
}

// Without addArgument the words one and two cause no failure, whereas with a registered command a
// surplus word does.
TEST(GetOptTest, WithoutARequiredArgumentPlainWordsAreIgnored) {
    Argv argv({"augurons", "one", "two", "--path=p"});
    GetOpt parser(argv.argc(), argv.argv());
    QString path;
    parser.addOptionalOption("path", &path, "");
    EXPECT_TRUE(parser.parse(false));
    EXPECT_EQ(path, "p");
}

TEST(GetOptTest, TheFirstMatchingRegistrationTakesTheValue) {
    Argv argv({"augurons", "--path=p", "run"});
    GetOpt parser(argv.argc(), argv.argv());
    QString command, first, second;
    parser.addArgument("command", &command);
    parser.addOptionalOption("path", &first, "");
    parser.addOptionalOption("path", &second, "");
    EXPECT_TRUE(parser.parse(false));
    EXPECT_EQ(first, "p");
    // The second registration stays null: it receives neither the value nor its default.
    EXPECT_TRUE(second.isNull());
}

TEST(GetOptTest, UntilFirstSwitchOnlyStopsAtTheFirstSwitchRead) {
    // The words are read as --path=p, then --help, where parsing stops with success. The missing
    // command is not reported either.
    Parsed parsed = Parse({"--bogus", "--help", "--path=p"}, true);
    EXPECT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.help);
    EXPECT_EQ(parsed.path, "p") << "read before the switch";
    EXPECT_TRUE(parsed.warnings.isEmpty()) << "--bogus is never read";
}

using GetOptDeathTest = ::testing::Test;

TEST_F(GetOptDeathTest, DoubleHyphenAloneEndsTheProcessWithStatus2) {
    // In this style the child runs the test binary afresh instead of continuing from a fork, which
    // matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The double hyphen ends the process alone, read first or read after the command.
    for (const auto& words : {std::vector<std::string>{"--"}, {"run", "--"}, {"--", "run"}}) {
        EXPECT_EXIT(Parse(words), ::testing::ExitedWithCode(2), "") << words.size();
    }
}

TEST_F(GetOptDeathTest, DoubleHyphenWarnsBeforeItEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Argv argv({"augurons", "--"});
    // No collecting handler is installed here, unlike in Parse(), so the warning reaches the
    // child's standard error, where it is matched.
    EXPECT_EXIT(
        {
            GetOpt parser(argv.argc(), argv.argv());
            QString command;
            parser.addArgument("command", &command);
            parser.parse(false);
        },
        ::testing::ExitedWithCode(2), "'--' feature not supported, yet");
}

}  // namespace
