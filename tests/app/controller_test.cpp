// The parts of the builder controller that need no database: its options, the test command's
// folder check, the hidden parameter, and the temporary folder of a command. The run and support
// commands are in controller_run_test.cpp.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/auguronsbuildercontroller.h"
#include "platform/codepage.h"
#include "platform/sysinfo.h"
#include "tests/app/app_test_support.h"

namespace {

using apptest::CaptureTest;
using apptest::LogLine;

// Runs the controller with its temporary folder inside the test's own directory: SetUp points
// TMPDIR there, TempFolder works out the name a command's folder must get, and TearDown puts the
// variable back. The tests drive a controller directly and compare its return codes with the lines
// captured through Out() and Err().
class ControllerTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
        // Whatever was captured during setup is dropped, so a test can compare the captured lines
        // as a whole.
        ClearCaptured();
    }
    // TMPDIR belongs to the whole process, so the old value goes back before the next test runs.
    void TearDown() override {
        qputenv("TMPDIR", savedTmp_);
        CaptureTest::TearDown();
    }
    // The process id is the last part, so the expected name can only be worked out in the process
    // that makes the folder. In process 4242, "Lakeside" gives "hrb/augr.Lakeside.140307045.4242"
    // under the test directory.
    QString TempFolder(const QString& name) const {
        return Path("hrb/augr." + name + ".140307045." + QString::number(platform::ProcessId()));
    }
    QByteArray savedTmp_;
};

// Sets values the way the command line does, through a parse.
void Parse(AuguronsBuilderController& controller, const QStringList& words) {
    // The first word stands for the program name, as in a real argv, so the options start at index
    // 1.
    std::vector<std::string> storage{"augurons"};
    for (const QString& word : words) storage.push_back(word.toStdString());
    // The pointers are taken only once storage has its final size; a later push_back could move
    // the strings and leave the earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(word.data());
    controller.processCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST_F(ControllerTest, RegistersTheBuilderTableAndItsHiddenOption) {
    AuguronsBuilderController controller;
    EXPECT_EQ(controller.getExtraProgressSteps(), 35);
    QStringList keys;
    // The comparison is by position, so it fixes the order of registration as well as the set of
    // keys.
    for (ParamDefinition* p : controller.groupParams("global")) keys.append(p->key());
    EXPECT_EQ(keys, QStringList({"help", "group", "paramkey", "logpath", "log", "validate",
                                 "school", "path", "supportbutton"}));
    EXPECT_EQ(controller.switchKeys(), QStringList{"help"});
    EXPECT_EQ(controller.getParamValue("appFinishedFile_"), "finished_builder.tmp");
    EXPECT_EQ(controller.getParamValue("appFrameworkVersion_"), "1.0.0.0");
    EXPECT_EQ(controller.getParamValue("appType_"), "") << "the builder form does not store it";
    EXPECT_EQ(Out() + Err(), QStringList());
}

struct FolderCase {
    const char* name;
    const char* path;
    const char* folderName;  // nullptr: no folder is made
    // The lines expected on standard output; empty means the call must stay silent.
    QStringList out;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class TempFolderCaseTest : public ControllerTest,
                           public ::testing::WithParamInterface<FolderCase> {};

TEST_P(TempFolderCaseTest, IsNamedAfterTheLastPartOfThePathAndRemovedByCleanUp) {
    const FolderCase& c = GetParam();
    AuguronsBuilderController controller;
    controller.loadLocalDatabase(QString::fromUtf8(c.path));
    EXPECT_EQ(Out(), c.out);
    EXPECT_EQ(Err(), QStringList());
    if (c.folderName == nullptr) {
        EXPECT_TRUE(controller.tempFolder().IsEmpty());
        // The parent "hrb" may be absent or present but empty; only something left inside it fails
        // the case.
        EXPECT_FALSE(QFileInfo::exists(Path("hrb")) && !QDir(Path("hrb")).isEmpty());
        return;
    }
    const QString folder = TempFolder(QString::fromUtf8(c.folderName));
    EXPECT_TRUE(QFileInfo(folder + "/localDB").isDir());
    // The controller reports its folder with backslashes and a closing separator, while Qt uses
    // forward slashes, so the expected text is converted first.
    EXPECT_EQ(platform::NarrowToQt(controller.tempFolder().Path()),
              QString(folder).replace('/', '\\') + "\\");
    controller.cleanUp();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Only the command's own folder goes; the shared parent stays behind, empty.
    EXPECT_TRUE(QDir(Path("hrb")).isEmpty());
    EXPECT_TRUE(controller.tempFolder().IsEmpty());
    controller.cleanUp();  // nothing left to do
}

// Either separator ends a part, so "C:\data\North Hill" gives "North Hill". A character that
// Windows-1252 lacks becomes "?", while one it has beyond Latin-1 is kept. A closing separator
// leaves no last part and is reported; an empty path is passed over silently. The split literals
// keep the letter "d" from being read as another digit of the hex escape before it.
const FolderCase kFolderCases[] = {
    {"POSIX path", "/srv/data/Lakeside", "Lakeside", {}},
    {"backslash path", "C:\\data\\North Hill", "North Hill", {}},
    {"name in Windows-1252 beyond Latin-1", "/srv/\xc5\xa0kola", "\xc5\xa0kola", {}},
    {"name outside Windows-1252",
     "/srv/\xc5\x81\xc3\xb3"
     "d\xc5\xba",
     "?\xc3\xb3"
     "d?",
     {}},
    {"path ending in a separator",
     "/srv/data/",
     nullptr,
     {LogLine("Error        ", "AppBase::CreateTempLocalDBFolder",
              "No signifigant folder name, cannot create local DB.")}},
    {"no path", "", nullptr, {}},
};
INSTANTIATE_TEST_SUITE_P(Paths, TempFolderCaseTest, ::testing::ValuesIn(kFolderCases));

TEST_F(ControllerTest, RunStopsAtTheSchoolEntryWithoutAPath) {
    AuguronsBuilderController controller;
    // With no local database loaded, both entry points give 1 and print nothing, not even the
    // start of the progress.
    EXPECT_EQ(controller.commandRun(2), 1);
    EXPECT_EQ(controller.runBuilder(), 1);
    EXPECT_EQ(Out(), QStringList());
    // This path only names the temporary folder. The run now gets as far as announcing its 35
    // steps, then stops because the path option itself is still unset.
    controller.loadLocalDatabase("/srv/School");
    EXPECT_EQ(controller.commandRun(0), 1) << "no path option";
    EXPECT_EQ(Out(), QStringList{"start_progress\t35"});
    EXPECT_EQ(Err(), QStringList{"error\tNo input Path specified\tLoadSchool"});
    controller.cleanUp();
}

TEST_F(ControllerTest, TestParametersChecksTheDataFolder) {
    // Both slash styles must find the same folder. A plain file at the path counts as missing,
    // since the data path has to be a folder.
    const std::pair<QString, bool> cases[] = {
        {dir_.path(), true},
        {QString(dir_.path()).replace('/', '\\'), true},
        {Path("missing"), false},
        {Path("file"), false},
    };
    QFile file(Path("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const auto& [path, exists] : cases) {
        // A new controller for each case keeps one case's path option from reaching the next.
        AuguronsBuilderController controller;
        // A command that writes no status file, which would make the missing folder.
        Parse(controller, {"params", "--group=global", "--validate=2", "--path=" + path});
        // Drops what the parse printed, so only the lines of testParameters are compared.
        ClearCaptured();
        QString message;
        // The group name is merely repeated in the "test" line: "g" is not the group given to the
        // parse, and the check still succeeds.
        EXPECT_EQ(controller.testParameters("g", message), exists ? 0 : 1) << path.toStdString();
        if (exists) {
            EXPECT_EQ(message, "All parameters are valid.");
            EXPECT_EQ(Out(), QStringList({"inc_progress\tBeginning test...",
                                          "test\tg\tsuccess\tAll parameters are valid."}));
            EXPECT_EQ(Err(), QStringList());
        } else {
            // The same text must come back three ways: in the message argument, in the "test" line
            // on Out and in the error line on Err. It repeats the path as it was given.
            const QString text = "Input Folder " + path + " does not exist.";
            EXPECT_EQ(message, text);
            EXPECT_EQ(Out(),
                      QStringList({"inc_progress\tBeginning test...", "test\tg\tfail\t" + text}));
            EXPECT_EQ(Err(), QStringList{"error\tTesting\t" + text});
        }
    }
}

TEST_F(ControllerTest, AnswersItsHiddenParameter) {
    AuguronsBuilderController controller;
    EXPECT_EQ(controller.returnHiddenParam("supportbutton"), 0);
    EXPECT_EQ(controller.returnHiddenParam("other"), 1);
    // The list request succeeds for an unknown name and adds no line to either stream, as the two
    // exact comparisons below show.
    EXPECT_EQ(controller.returnListParam("anything"), 0);
    EXPECT_EQ(Out(), QStringList{"hidden\tsupportbutton\thidden\tGenerate KXI\tGenerate a "
                                 "diagnostic file for this school\t"});
    EXPECT_EQ(Err(), QStringList{"error\tparam_hidden\tNo results specified for this type of "
                                 "hidden param"});
}

TEST_F(ControllerTest, AnswersItsHiddenParameterInValidationMode) {
    AuguronsBuilderController controller;
    Parse(controller, {"version", "--validate=3"});
    ClearCaptured();
    // With validate at 3 an unknown name is no error: the call returns 3 and prints a line that
    // repeats the name asked for, where the normal mode returns 1.
    EXPECT_EQ(controller.returnHiddenParam("other"), 3);
    EXPECT_EQ(Out(), QStringList{"hidden\tother\tGenerate KXI\t\tCreate diagnostic file.\t"});
}

}  // namespace
