// The run and support commands as far as the command line takes them: the log option, the log
// file with its name and header, the fallback to the Documents folder, the temporary folder, the
// progress lines and the status files. The lines between "start_progress" and the final three
// belong to the build itself and are not compared here.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;
using e2e::kLogFileName;

const QStringList kFinalLines = {"inc_progress\tAugurons Generated.", "end_progress",
                                 "builder_complete"};

// The console line and the log-file line that report the log file of a folder.
QString SetupConsoleLine(const QString& folder) {
    return "log\tInformational\t14:03:07\tLogManager::setupLogFile\tLog file " + folder + "/" +
           kLogFileName + " setup.";
}
// A value of the user's or the school's as the log file shows it: between invisible isolates.
QString Marked(const QString& value) {
    return QChar(0x2068) + value + QChar(0x2069);
}
// A log folder other than the data folder is the user's: marked in the file's line.
QString SetupFileLine(const QString& folder) {
    return "Augurons:14:03:07: Informational LogManager::setupLogFile: Log file " +
           (folder == "{D}" ? folder : Marked(folder)) + "/" + kLogFileName + " setup.";
}

// The two header blocks and the builder's header lines, after the log file's first lines.
QStringList HeaderLines(const QStringList& options) {
    const QString separator(73, '-');
    const QString prefix = "Augurons:14:03:07: Debug         BuilderBase::LogHeader: ";
    QStringList lines = {"",
                         separator,
                         "Log File",
                         "Harbrell Software, Copyright (c) 2015",
                         "www.harbrell.example",
                         separator,
                         "",
                         "Generated on   : Jun 01 2015 02:03:07 PM",
                         "               : {OS}",
                         separator,
                         "",
                         "",
                         separator,
                         "Log File",
                         "Harbrell Software, Copyright (c) 2015",
                         "www.harbrell.example",
                         separator,
                         "",
                         "Built on       : {BUILT}",
                         "Generated on   : Jun 01 2015 02:03:07 PM",
                         "Version        : 1.00.0042",
                         "               : {OS}",
                         separator,
                         "",
                         prefix + "Builder Framework Version: 1.0.0.0",
                         prefix,
                         prefix + "Command: run",
                         prefix + "Switches: "};
    for (const QString& option : options) lines.append(prefix + option);
    lines.append(prefix + "appath=" + Marked("{BIN}"));
    return lines;
}

class RunTest : public E2eTest {
protected:
    // One student: a run of extracts without a data line fails and builds nothing.
    void SetUp() override {
        E2eTest::SetUp();
        QFile extract(Data() + "/school.kxe");
        ASSERT_TRUE(extract.open(QIODevice::WriteOnly));
        ASSERT_EQ(extract.write("StdKey\tStdLastName\r\n1\tA\r\n"), 25);
    }
    // The log file's lines from its first line through the header; the build date, which only
    // the compiler knows, is matched by its form.
    void ExpectLogFile(const QString& path, const QStringList& firstLines,
                       const QStringList& options) {
        QStringList actual = FileLines(path);
        const QStringList expected = Expand(firstLines + HeaderLines(options));
        ASSERT_GE(actual.size(), expected.size()) << actual.join("\n").toStdString();
        actual = actual.mid(0, expected.size());
        const int built = expected.indexOf("Built on       : {BUILT}");
        ASSERT_GE(built, 0);
        EXPECT_TRUE(QRegularExpression("^Built on       : [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} "
                                       "[0-9]{2}:[0-9]{2}:[0-9]{2}$")
                        .match(actual.at(built))
                        .hasMatch())
            << actual.at(built).toStdString();
        actual[built] = expected.at(built);
        EXPECT_EQ(actual, expected);
    }
    void ExpectStartAndEnd(const e2e::Result& result, const QStringList& start) {
        const QStringList expected = Expand(start);
        ASSERT_GE(result.out.size(), expected.size() + kFinalLines.size())
            << result.out.join("\n").toStdString();
        EXPECT_EQ(result.out.mid(0, expected.size()), expected);
        EXPECT_EQ(result.out.mid(result.out.size() - kFinalLines.size()), kFinalLines);
    }
};

TEST_F(RunTest, WritesTheLogFileWithItsHeaderAndTheStatusFiles) {
    const e2e::Result result = Run({"run", "--path={D}/"});
    EXPECT_EQ(result.exitCode, 0);
    ExpectStartAndEnd(result, {SetupConsoleLine("{D}"), "start_progress\t36"});
    EXPECT_EQ(result.err, QStringList());
    ExpectLogFile(Data() + "/" + kLogFileName, {SetupFileLine("{D}")}, {"path={D}"});
    ExpectStatus("{D}", "Succeeded");
    ExpectNoTemporaryFolderLeft();
    EXPECT_EQ(
        QDir(Data()).entryList(QDir::Files, QDir::Name),
        QStringList({kLogFileName, "BuilderStatus.tmp", "finished_builder.tmp", "school.kxe"}));
}

// Memory that runs out before the command has written a line (no controller, no log): one line
// on standard error, "Failed" and why in place of the last run's status in a data folder that
// exists, and a failing exit status. A folder that does not exist is not made for it.
TEST_F(RunTest, ACommandOutOfMemoryBeforeItsFirstLineFailsAloud) {
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    QFile::remove(Data() + "/" + kLogFileName);

    qputenv("AUGURONS_TEST_NO_MEMORY", "1");
    const e2e::Result result = Run({"run", "--path={D}/"});
    const e2e::Result elsewhere = Run({"run", "--path={R}/missing"});
    qunsetenv("AUGURONS_TEST_NO_MEMORY");

    const QStringList line = {"error\tBuilder Problem\tNot enough memory to run the command."};
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, QStringList());
    EXPECT_EQ(result.err, line);
    ExpectStatus("{D}", "Not enough memory to run the command.");
    EXPECT_FALSE(QFileInfo::exists(Data() + "/" + kLogFileName));
    ExpectNoTemporaryFolderLeft();

    EXPECT_NE(elsewhere.exitCode, 0);
    EXPECT_EQ(elsewhere.err, line);
    EXPECT_FALSE(QFileInfo::exists(Root() + "/missing"));
}

// Only the log file's name is cleaned; the folder is the one given, whatever its name.
TEST_F(RunTest, TheLogFolderIsMadeUnderTheNameGiven) {
    const e2e::Result result = Run({"--school=7", "run", "--path={D}", "--logpath={R}/logs (1)!"});
    ExpectStartAndEnd(result, {SetupConsoleLine("{R}/logs (1)!"), "start_progress\t36"});
    ExpectLogFile(Root() + "/logs (1)!/" + kLogFileName, {SetupFileLine("{R}/logs (1)!")},
                  {"logpath=" + Marked("{R}/logs (1)!"), "school=" + Marked("7"), "path={D}"});
    EXPECT_FALSE(QFileInfo::exists(Data() + "/" + kLogFileName));
    EXPECT_FALSE(QFileInfo::exists(Root() + "/logs _1__"));
    ExpectStatus("{D}", "Succeeded");
}

TEST_F(RunTest, SupportReachesTheControllerToo) {
    const e2e::Result result = Run({"support", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_GE(result.out.size(), 2);
    EXPECT_EQ(result.out.mid(0, 2),
              Expand(QStringList{SetupConsoleLine("{D}"), "start_progress\t36"}));
    EXPECT_TRUE(FileLines(Data() + "/" + kLogFileName)
                    .contains("Augurons:14:03:07: Debug         BuilderBase::LogHeader: Command: "
                              "support"));
    ExpectNoTemporaryFolderLeft();
}

// Each style decides which of the two channels report the log file; the header is written to the
// file whatever the style.
struct StyleCase {
    const char* option;
    bool console;
    bool file;
};

void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << "--log=" << c.option;
}

class RunLogStyleTest : public RunTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(RunLogStyleTest, ChoosesTheChannels) {
    const StyleCase& c = GetParam();
    const e2e::Result result = Run({"run", "--path={D}", QString("--log=") + c.option});
    QStringList start;
    if (c.console) start.append(SetupConsoleLine("{D}"));
    start.append("start_progress\t36");
    ExpectStartAndEnd(result, start);
    QStringList first;
    if (c.file) first.append(SetupFileLine("{D}"));
    ExpectLogFile(Data() + "/" + kLogFileName, first, {"log=" + Marked(c.option), "path={D}"});
    ExpectStatus("{D}", "Succeeded");
}

const StyleCase kStyleCases[] = {
    {"off", false, false},   {"consoleoff", false, true}, {"fileoff", true, false},
    {"extract", true, true}, {"FILEOFF", true, true},
};
INSTANTIATE_TEST_SUITE_P(Styles, RunLogStyleTest, ::testing::ValuesIn(kStyleCases),
                         [](const auto& info) { return std::string(info.param.option); });

TEST_F(RunTest, FallsBackToTheDocumentsFolderWhenTheLogFolderCannotBeWritten) {
    QFile blocker(Root() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const e2e::Result result = Run({"run", "--path={D}", "--logpath={R}/blocker"});
    const QString documents = "{R}/home/Documents";
    ExpectStartAndEnd(
        result,
        {"log\tError        \t14:03:07\tLogManager::setupLogFile\tLog file {R}/blocker/" +
             QString(kLogFileName) + " cannot be opened.",
         "warning\tLog File Error\tCould not write to: {R}/blockerAugurons. Will now write to: " +
             documents + "/Augurons",
         SetupConsoleLine(documents), SetupConsoleLine(documents), "start_progress\t36"});
    EXPECT_EQ(result.err, QStringList());
    ExpectLogFile(Expand(documents) + "/" + kLogFileName,
                  {SetupFileLine(documents), SetupFileLine(documents)},
                  {"logpath=" + Marked("{R}/blocker"), "path={D}"});
    EXPECT_EQ(Read(Root() + "/blocker"), QByteArray());
    ExpectStatus("{D}", "Succeeded");
}

}  // namespace

namespace {

// Runs the program with its standard output on a pipe nobody reads (the read end is closed
// before the program starts), as when the front end stops reading.
int RunWithoutReader(const QStringList& arguments, const QString& root) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    ::close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<QByteArray> words = {QByteArray(AUGURONS_BIN)};
    for (const QString& a : arguments) words.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env = {"HOME=" + QFile::encodeName(root + "/home"),
                                   "TMPDIR=" + QFile::encodeName(root + "/tmp"),
                                   "PATH=/usr/bin:/bin"};
    QByteArray asan = qgetenv("ASAN_OPTIONS"), ubsan = qgetenv("UBSAN_OPTIONS");
    if (!asan.isEmpty()) env.push_back("ASAN_OPTIONS=" + asan);
    if (!ubsan.isEmpty()) env.push_back("UBSAN_OPTIONS=" + ubsan);
    std::vector<char*> envp;
    for (QByteArray& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RunTest, FinishesWhenNobodyReadsItsOutput) {
    EXPECT_EQ(RunWithoutReader({"run", "--path=" + Data()}, Root()), 0);
    EXPECT_TRUE(QFileInfo::exists(Data() + "/BuilderStatus.tmp"));
    EXPECT_EQ(Read(Data() + "/finished_builder.tmp"), "finished\r\n");
    ExpectNoTemporaryFolderLeft();
}

}  // namespace
