/*
 * Drives an AppBase object and checks what it leaves behind: lines on the two captured streams,
 * files in a temporary folder, return values and stored parameters. Fixtures build on the
 * capturing one and add what their tests need, such as a TMPDIR pointed at the test's folder or an
 * open log file. Table-driven tests take a struct of inputs and expected texts, so a new case is
 * usually a new row. Expected times rest on the pinned clock. TMPDIR and XDG_DATA_HOME belong to
 * the process and the log manager is reached through the class, so state changed there outlives
 * the object under test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

#include "app/appbase.h"
#include "framework/logmanager.h"
#include "framework/sismessagewriter.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"
#include "tests/app/app_test_support.h"

namespace {

// Replaces virtual hooks of AppBase, two of them with counters, so a test can tell that finish
// cleans up exactly once and that initialize defines the parameters once. The remaining overrides
// return fixed values.
class TestApp : public AppBase {
public:
    void cleanUp() override { ++cleanUps; }
    void defineParams() override { ++definitions; }
    int commandRun(int) override { return 1; }
    int testParameters(QString, QString&) override { return 0; }
    int returnListParam(QString) override { return 0; }
    int cleanUps = 0;
    int definitions = 0;
};

// A file that cannot be opened reads as "<missing>", which keeps it apart from an empty file and
// shows the cause in the failed comparison.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A fresh folder, the clock pinned at 2015-06-01 14:03:07.045, and the lines of the message
// writer and of the log manager's console captured, with an application of its own.
class AppBaseTest : public apptest::CaptureTest {
protected:
    // QDir::System also lists broken links, and sorting by name lets tests compare whole lists.
    // Names starting with a dot are left out, since QDir::Hidden is not set, and a folder that
    // does not exist gives an empty list.
    QStringList Entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System,
                                      QDir::Name);
    }

    TestApp app_;
};

// ---- signals ----

struct SignalCase {
    const char* name;
    std::function<void(AppBase&)> emitIt;
    const char* out;
    const char* err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would show the case as raw bytes.
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class AppSignalTest : public AppBaseTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(AppSignalTest, EachSignalReachesItsSlotOnce) {
    TestApp second;  // another application object must not double the lines of the first
    GetParam().emitIt(app_);
    EXPECT_EQ(outText_, QString::fromUtf8(GetParam().out));
    EXPECT_EQ(errText_, QString::fromUtf8(GetParam().err));
}

// Fields are joined by tabs, and an empty last argument still leaves its tab, as in the year_list
// row. The order can differ from the signal's: writeTest("success", "g", "m") gives test, g,
// success, m. In the log line the level name is padded to 13 characters, so "Warning" is followed
// by 6 blanks before the tab.
const SignalCase kSignalCases[] = {
    {"writeLog", [](AppBase& a) { emit a.writeLog(4, "careful", "AppBase::test"); },
     "log\tWarning      \t14:03:07\tAppBase::test\tcareful\n", ""},
    {"writeVersion", [](AppBase& a) { emit a.writeVersion("a", "v", "m", "n", "g"); },
     "version\ta\tv\tm\tn\tg\n", ""},
    {"writeParams", [](AppBase& a) { emit a.writeParams("k", "t", "n", "h", "d"); },
     "params\tk\tt\tn\th\td\n", ""},
    {"writeHiddenParam", [](AppBase& a) { emit a.writeHiddenParam("k", "v", "d"); },
     "hidden_param\tk\tv\td\n", ""},
    {"writeList", [](AppBase& a) { emit a.writeList("year_list", "k", "2008", "2008-2009", ""); },
     "year_list\tk\t2008\t2008-2009\t\n", ""},
    {"writeTree", [](AppBase& a) { emit a.writeTree("k", "d", "p", "n", "true"); },
     "tree\tk\td\tp\tn\ttrue\n", ""},
    {"writeHidden", [](AppBase& a) { emit a.writeHidden("k", "t", "n", "h", "d"); },
     "hidden\tk\tt\tn\th\td\n", ""},
    {"writeFile", [](AppBase& a) { emit a.writeFile("k", "*.dat", ""); }, "file\tk\t*.dat\t\n", ""},
    {"writeNumber", [](AppBase& a) { emit a.writeNumber("k", "max=9", ""); },
     "number\tk\tmax=9\t\n", ""},
    {"writeDate", [](AppBase& a) { emit a.writeDate("k", "s", "e", "d"); }, "date\tk\ts\te\td\n",
     ""},
    {"writeTest", [](AppBase& a) { emit a.writeTest("success", "g", "m"); },
     "test\tg\tsuccess\tm\n", ""},
    {"writeStatus", [](AppBase& a) { emit a.writeStatus("s", "d", "m"); }, "status\ts\td\tm\n", ""},
    {"writeManage", [](AppBase& a) { emit a.writeManage("s", "m"); }, "manage\ts\tm\n", ""},
    {"writeProgress", [](AppBase& a) { emit a.writeProgress("start_progress", 36); },
     "start_progress\t36\n", ""},
    {"writeProgress default", [](AppBase& a) { emit a.writeProgress("end_progress"); },
     "end_progress\n", ""},
    {"writeProgressIncrement", [](AppBase& a) { emit a.writeProgressIncrement(); },
     "inc_progress\n", ""},
    {"writeProgressWarning", [](AppBase& a) { emit a.writeProgressWarning("w"); },
     "warn_progress\tw\n", ""},
    {"writeSetting", [](AppBase& a) { emit a.writeSetting("start_setting"); }, "start_setting\n",
     ""},
    {"writeSettingIncrement",
     [](AppBase& a) { emit a.writeSettingIncrement("setting", "g", "k", "v"); },
     "setting\tg\tk\tv\n", ""},
    {"writeSettingIncrementGrouping",
     [](AppBase& a) { emit a.writeSettingIncrementGrouping("setting", "g", "k", "v", "x"); },
     "setting\tg\tk\tv\tx\n", ""},
    {"writeWarning", [](AppBase& a) { emit a.writeWarning("k", "m"); }, "warning\tk\tm\n", ""},
    {"writeMissing then writeError",
     [](AppBase& a) {
         emit a.writeMissing("path", "Data Folder missing or blank.");
         emit a.writeError("run", "failed");
     },
     "", "missing\tpath\tData Folder missing or blank.\nerror\trun\tfailed\n"},
    {"clearMessages",
     [](AppBase& a) {
         // The missing line is still pending when clearMessages runs, so the error that follows
         // comes out alone.
         emit a.writeMissing("path", "x");
         emit a.clearMessages();
         emit a.writeError("run", "failed");
     },
     "", "error\trun\tfailed\n"},
    {"reportProblem", [](AppBase& a) { a.reportProblem("broken"); }, "",
     "error\tApp Problem\tbroken\n"},
};
INSTANTIATE_TEST_SUITE_P(All, AppSignalTest, ::testing::ValuesIn(kSignalCases));

// ---- finish, status and marker files ----

struct FinishCase {
    const char* name;
    int code;
    const char* message;
    const char* status;
};

void PrintTo(const FinishCase& c, std::ostream* os) {
    *os << c.name;
}

class AppFinishTest : public AppBaseTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(AppFinishTest, WritesTheStatusAndMarkerFiles) {
    const QString folder = Path("data");
    // The data folder does not exist yet, so finish has to create it before writing. The code it
    // was given comes back unchanged.
    EXPECT_EQ(app_.finish(GetParam().code, folder, GetParam().message), GetParam().code);
    EXPECT_EQ(app_.cleanUps, 1);
    EXPECT_EQ(ReadAll(folder + "/BuilderStatus.tmp").toStdString(), GetParam().status);
    EXPECT_EQ(ReadAll(folder + "/finished.tmp"), "finished\r\n");
    // The exact listing also shows that no temporary file stays behind once the two are in place.
    EXPECT_EQ(Entries(folder), QStringList({"BuilderStatus.tmp", "finished.tmp"}));
}

// Code 0 puts "Succeeded" in the message field whatever the message says; 1, 2 and -7 keep theirs.
// Tabs and line ends separate the fields and lines of the file, so a tab, CR or LF in a message
// becomes one blank each: a, tab, b, CR, LF, c is stored with one blank after the a and two after
// the b.
const FinishCase kFinishCases[] = {
    {"success ignores the message", 0, "Builder Failed.",
     "2015/06/01 14:03:07\tSucceeded\tSucceeded\r\n"},
    {"failure carries the message", 1, "Builder Failed.",
     "2015/06/01 14:03:07\tFailed\tBuilder Failed.\r\n"},
    {"any other code fails", -7, "Command not defined.",
     "2015/06/01 14:03:07\tFailed\tCommand not defined.\r\n"},
    {"empty message", 2, "", "2015/06/01 14:03:07\tFailed\t\r\n"},
    {"a message cannot add a field or a line", 1, "args: a\tb\r\nc",
     "2015/06/01 14:03:07\tFailed\targs: a b  c\r\n"},
    {"UTF-8 text", 1, "Zo\u00eb", "2015/06/01 14:03:07\tFailed\tZo\xc3\xab\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Codes, AppFinishTest, ::testing::ValuesIn(kFinishCases));

TEST_F(AppBaseTest, FinishWithoutFolderWritesNoFileButCleansUp) {
    EXPECT_EQ(app_.finish(1, "", "Some requirements failed initial test."), 1);
    EXPECT_EQ(app_.cleanUps, 1);
    EXPECT_TRUE(Entries(dir_.path()).isEmpty());
    EXPECT_EQ(outText_ + errText_, "");
}

TEST_F(AppBaseTest, ASecondFinishReplacesBothFiles) {
    const QString folder = Path("data");
    // The first message is the longer one on purpose: writing over the old file without cutting it
    // would leave the tail of this text behind the second status.
    app_.finish(1, folder, "A much longer message than the second one");
    app_.finish(0, folder, "");
    EXPECT_EQ(ReadAll(folder + "/BuilderStatus.tmp"),
              "2015/06/01 14:03:07\tSucceeded\tSucceeded\r\n");
    EXPECT_EQ(ReadAll(folder + "/finished.tmp"), "finished\r\n");
}

TEST_F(AppBaseTest, StatusFilesThatCannotBeWrittenFailTheCommand) {
    // A plain file takes the folder's name, so the folder cannot be made and both writes fail.
    QFile blocker(Path("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString lines = "error\tStatus\tCould not write BuilderStatus.tmp in " + Path("data") +
                          "\nerror\tStatus\tCould not write finished.tmp in " + Path("data") + "\n";
    EXPECT_EQ(app_.finish(1, Path("data"), "x"), 1);
    EXPECT_EQ(app_.cleanUps, 1);
    EXPECT_EQ(outText_ + errText_, lines);
    // Captured text adds up over calls; without this the second comparison would see the lines of
    // the first call too.
    errText_.clear();
    // A command that succeeded until then has failed.
    EXPECT_EQ(app_.finish(0, Path("data"), "x"), 1);
    EXPECT_EQ(outText_ + errText_, lines);
}

TEST_F(AppBaseTest, StatusFilesAreNeverWrittenThroughALink) {
    ASSERT_TRUE(QDir().mkpath(Path("data")));
    QFile victim(Path("victim"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    // Opening this path for writing would follow the link and change "keep" in victim. The
    // isSymLink check at the end shows that the name is no longer a link.
    ASSERT_TRUE(QFile::link(Path("victim"), Path("data/BuilderStatus.tmp")));
    // The new file is renamed over the link, which it replaces.
    EXPECT_EQ(app_.finish(0, Path("data"), "x"), 0);
    QFile check(Path("victim"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "keep");
    EXPECT_FALSE(QFileInfo(Path("data/BuilderStatus.tmp")).isSymLink());
}

TEST_F(AppBaseTest, FinishAcceptsTheProgramsBackslashPaths) {
    QString folder = Path("data");
    // The replacement works on a copy, so folder keeps its slashes for the check below. On Linux a
    // backslash is an ordinary name character, so without conversion the status would land in a
    // folder with one odd, long name.
    app_.finish(0, QString(folder).replace('/', '\\'), "");
    EXPECT_TRUE(QFile::exists(folder + "/BuilderStatus.tmp"));
}

// ---- temporary local-database folder ----

class TempFolderTest : public AppBaseTest {
protected:
    // The old value is saved before TMPDIR is pointed at dir_. The assertion stops the test if Qt
    // does not take its temporary path from there, since the expected paths are built on dir_.
    void SetUp() override {
        AppBaseTest::SetUp();
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
        ASSERT_EQ(QDir::tempPath(), dir_.path());
    }
    void TearDown() override {
        qputenv("TMPDIR", savedTmp_);
        AppBaseTest::TearDown();
    }
    // Builds the name the application is expected to choose: the pinned 14:03:07.045 becomes
    // 140307045, so Lakeside in process 321 gives "augr.Lakeside.140307045.321".
    QString FolderName(const QString& name) const {
        return "augr." + name + ".140307045." + QString::number(platform::ProcessId());
    }
    QString CreationError(const QString& name) const {
        return "error\tInitialize\tProblem creating folder: " + FolderName(name) + " in " +
               Path("hrb") + "\n";
    }
    // True for mode 0700: 0755 fails on the group and other bits, 0600 on the missing owner
    // execute bit. The bits are masked rather than compared as a whole because Qt also reports the
    // current user's rights as separate flags. A missing path has no bits and gives false.
    static bool IsPrivate(const QString& path) {
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QFile::Permissions p = QFile::permissions(path);
        return (p & others) == 0 && (p & owner) == owner;
    }

    QByteArray savedTmp_;
};

TEST_F(TempFolderTest, MakesAPrivateFolderNamedByAliasNameTimeAndProcess) {
    const QString path = app_.CreateTempLocalDBFolder("Lakeside");
    EXPECT_EQ(path, Path("hrb/" + FolderName("Lakeside") + "/localDB"));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(IsPrivate(Path("hrb")));
    EXPECT_TRUE(IsPrivate(Path("hrb/" + FolderName("Lakeside"))));
    EXPECT_EQ(outText_ + errText_, "") << "the success report is at level 8, file only";
}

TEST_F(TempFolderTest, ASecondFolderInTheSameMillisecondFails) {
    ASSERT_FALSE(app_.CreateTempLocalDBFolder("Lakeside").isEmpty());
    // The pinned clock and the same process give the same name again. The existing folder is
    // refused rather than shared: the result is empty and the error line names the folder.
    EXPECT_EQ(app_.CreateTempLocalDBFolder("Lakeside"), "");
    EXPECT_EQ(errText_, CreationError("Lakeside"));
}

TEST_F(TempFolderTest, AnEmptyNameIsOnlyLogged) {
    EXPECT_EQ(app_.CreateTempLocalDBFolder(""), "");
    EXPECT_EQ(outText_,
              "log\tError        \t14:03:07\tAppBase::CreateTempLocalDBFolder\t"
              "No signifigant folder name, cannot create local DB.\n");
    EXPECT_EQ(errText_, "");
    EXPECT_TRUE(Entries(dir_.path()).isEmpty());
}

TEST_F(TempFolderTest, RemovesTheFoldersOfEndedCommandsOnly) {
    ASSERT_TRUE(QDir().mkpath(Path("hrb")));
    // hrb has to be private to be used: one that others may write into is passed by, and the new
    // folder would then not appear in it. mkpath leaves the rights to the umask, so they are set
    // here.
    ASSERT_TRUE(QFile::setPermissions(
        Path("hrb"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // No process has the largest id; this process is alive; other programs' folders stay.
    const QString dead = "hrb/augr.Old.010101000.2147483647";
    const QString alive = "hrb/augr.Live.010101000." + QString::number(platform::ProcessId());
    for (const QString& folder : {dead, alive, QString("hrb/other.Old.010101000.2147483647")}) {
        ASSERT_TRUE(QDir().mkpath(Path(folder + "/localDB")));
        ASSERT_TRUE(QFile::setPermissions(Path(folder), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner));
    }
    ASSERT_FALSE(app_.CreateTempLocalDBFolder("Lakeside").isEmpty());
    // QDir::Name order puts augr.Lakeside before augr.Live, since a sorts before i; the expected
    // list has to keep that order.
    EXPECT_EQ(Entries(Path("hrb")),
              QStringList({FolderName("Lakeside"),
                           "augr.Live.010101000." + QString::number(platform::ProcessId()),
                           "other.Old.010101000.2147483647"}));
}

TEST_F(TempFolderTest, AMissingTmpdirStandsForTmp) {
    qputenv("TMPDIR", QFile::encodeName(Path("missing")));
    const QString path = app_.CreateTempLocalDBFolder("Lakeside");
    // Only the start is checked: /tmp is shared, and if an hrb there is not usable the folder is
    // made beside it.
    EXPECT_TRUE(path.startsWith("/tmp/")) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));
    // The folder lies outside dir_, so the test has to remove it itself. absolutePath gives the
    // parent of localDB, so localDB goes with it and hrb is left alone.
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
}

TEST_F(TempFolderTest, ASlashInTheNameCannotLeaveHrb) {
    const QString path = app_.CreateTempLocalDBFolder("../x");
    // Only the slash is replaced: "../x" becomes ".._x", which is a single folder name, so its
    // dots no longer lead upwards.
    EXPECT_EQ(path, Path("hrb/" + FolderName(".._x") + "/localDB"));
    EXPECT_EQ(Entries(dir_.path()), QStringList({"hrb"}));
}

// An "hrb" planted by someone else is never used: the command gets a private folder of its own
// beside it, under a name nobody can guess.
struct PlantedCase {
    const char* name;
    // hrb is the path to occupy, target an existing empty folder that must stay empty. The
    // function returns void, as the ASSERT macros in the rows require; a failed one leaves the
    // lambda, not the test.
    std::function<void(const QString& hrb, const QString& target)> plant;
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
    *os << c.name;
}

class PlantedHrbTest : public TempFolderTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedHrbTest, IsPassedByForAPrivateFolderOfTheCommandsOwn) {
    const QString target = Path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    GetParam().plant(Path("hrb"), target);
    const QString path = app_.CreateTempLocalDBFolder("Lakeside");
    const QString folder = QFileInfo(path).absolutePath();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), dir_.path());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(FolderName("Lakeside") + "."))
        << folder.toStdString();
    // The 7 is a dot and six further characters, which set the name apart from the predictable
    // part before it.
    EXPECT_EQ(QFileInfo(folder).fileName().size(), FolderName("Lakeside").size() + 7);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(IsPrivate(folder));
    EXPECT_EQ(errText_, "");
    EXPECT_TRUE(Entries(target).isEmpty());
}

const PlantedCase kPlantedCases[] = {
    {"symbolic link to a folder",
     [](const QString& hrb, const QString& target) { ASSERT_TRUE(QFile::link(target, hrb)); }},
    {"plain file",
     [](const QString& hrb, const QString&) {
         QFile file(hrb);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
     }},
    {"folder others may write into",
     [](const QString& hrb, const QString&) {
         // The rights mkdir gives depend on the umask, so they are set in a second step: 0707,
         // open to others but not to the group.
         ASSERT_TRUE(QDir().mkdir(hrb));
         ASSERT_TRUE(QFile::setPermissions(
             hrb, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
     }},
};
INSTANTIATE_TEST_SUITE_P(Kinds, PlantedHrbTest, ::testing::ValuesIn(kPlantedCases));

// ---- Qt's messages ----

struct QtMessageCase {
    const char* name;
    QtMsgType type;
    const char* text;
    const char* out;  // writer and console lines
    const char* err;
    const char* logged;  // the log-file line's level name and method, "" for none
};

void PrintTo(const QtMessageCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageHandlerTest : public AppBaseTest, public ::testing::WithParamInterface<QtMessageCase> {
protected:
    void SetUp() override {
        AppBaseTest::SetUp();
        AppBase::logManager()->setLogFolder(dir_.path());
        ASSERT_TRUE(AppBase::logManager()->setLogFileName("Routing"));
        // Drops whatever the log set-up printed, so that the tests compare the output of the
        // message handler alone.
        outText_.clear();
    }
};

TEST_P(MessageHandlerTest, RoutesQtTextsToLinesAndTheLog) {
    const QMessageLogContext context("qsqlquery.cpp", 12, "exec", "default");
    // The handler is called directly instead of through qFatal, which would abort the process
    // after the handler returned. The file name in the context is what the log shows in the place
    // of a method.
    AppBase::messageHandler(GetParam().type, context, GetParam().text);
    EXPECT_EQ(outText_, QString::fromUtf8(GetParam().out));
    EXPECT_EQ(errText_, QString::fromUtf8(GetParam().err));
    const QByteArray log = ReadAll(AppBase::logManager()->logFilePath());
    const QByteArray line = QByteArray(GetParam().logged) + ": " + GetParam().text + "\r\n";
    if (*GetParam().logged != '\0')
        EXPECT_TRUE(log.contains(line)) << log.toStdString();
    else
        EXPECT_FALSE(log.contains(GetParam().text)) << log.toStdString();
}

// Some texts match more than one rule, and the rows fix which wins: "valid record argument" is an
// error because of "argument", and a critical message about the clipboard is kept to the log just
// as a warning is. The level names shift on the way: QtCriticalMsg is logged as Error, QtFatalMsg
// as Critical.
const QtMessageCase kQtMessageCases[] = {
    {"debug goes to the log only", QtDebugMsg, "driver loaded", "", "",
     "Debug         qsqlquery.cpp"},
    {"clipboard warning goes to the log only", QtWarningMsg, "Clipboard unavailable", "", "",
     "Debug         qsqlquery.cpp"},
    {"clipboard critical goes to the log only", QtCriticalMsg, "Clipboard broken", "", "",
     "Debug         qsqlquery.cpp"},
    {"argument warning is an error", QtWarningMsg, "Lacking required argument", "",
     "error\toptions\tLacking required argument\n", ""},
    {"argument wins over valid record", QtWarningMsg, "valid record argument", "",
     "error\toptions\tvalid record argument\n", ""},
    {"valid record warning is an sql warning", QtWarningMsg,
     "QSqlQuery::value: not positioned on a valid record",
     "warning\tsql\tQSqlQuery::value: not positioned on a valid record\n", "", ""},
    {"unknown option warning is an error", QtWarningMsg, "Unknown option 'x'", "",
     "error\toptions\tUnknown option 'x'\n", ""},
    {"default connection warning goes to the log only", QtWarningMsg,
     "connection 'qt_sql_default_connection' is still in use", "", "",
     "Debug         qsqlquery.cpp"},
    {"other warning", QtWarningMsg, "QFile::open: no file name",
     "warning\toptions\tQFile::open: no file name\n", "", ""},
    {"critical is logged as an error, then an error line", QtCriticalMsg, "bad thing",
     "log\tError        \t14:03:07\tqsqlquery.cpp\tbad thing\n", "error\toptions\tbad thing\n",
     "Error         qsqlquery.cpp"},
    {"fatal is logged as critical, then an error line", QtFatalMsg, "worse thing",
     "log\tCritical     \t14:03:07\tqsqlquery.cpp\tworse thing\n", "error\toptions\tworse thing\n",
     "Critical      qsqlquery.cpp"},
    {"info is ignored", QtInfoMsg, "just so you know", "", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Texts, MessageHandlerTest, ::testing::ValuesIn(kQtMessageCases));

// ---- application information ----

TEST_F(AppBaseTest, InitializeStoresTheApplicationInformation) {
    app_.initialize();
    EXPECT_EQ(app_.definitions, 1);
    const std::pair<const char*, const char*> expected[] = {
        {"appTitle_", ""},
        {"appType_", "Builder"},
        {"appShortName_", "Augurons"},
        {"appVersion_", "1.00.0042"},
        {"appFrameworkVersion_", ""},
        {"appAlias_", "augr"},
        {"appUserGuideFileName_", "AuguronsBuilderGuide.pdf"},
        {"appCopyright_", "2015-2025"},
        {"appFinishedFile_", "finished.tmp"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(app_.getParamValue(key), value) << key;
    // Only the shape of this value is checked, as in "Jun  1 2015 14:03:07". A one-digit day has a
    // blank in front, hence the blank in [ 123].
    EXPECT_TRUE(
        QRegularExpression("^[A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$")
            .match(app_.getParamValue("appBuildDate_"))
            .hasMatch())
        << app_.getParamValue("appBuildDate_").toStdString();
}

TEST_F(AppBaseTest, AppDataPathIsTheProductFolderInTheUsersDataFolder) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Qt takes the user's data folder from XDG_DATA_HOME on Linux, so the test can point it at a
    // folder that does not exist yet.
    qputenv("XDG_DATA_HOME", Path("share").toLocal8Bit());
    const QString path = app_.AppDataPath();
    qputenv("XDG_DATA_HOME", saved);
    // The path is expected with backslashes throughout: /tmp/t/share becomes \tmp\t\share,
    // followed by the two folder names.
    const QString expected = QString(Path("share")).replace('/', '\\') + "\\Kestravane\\Augurons";
    EXPECT_EQ(path, expected);
    EXPECT_TRUE(QFileInfo(Path("share")).isDir()) << "created when missing";
    EXPECT_EQ(outText_,
              "log\tInformational\t14:03:07\tSISConfig::AppDataPath\tappPath: " + expected + "\n");
}

}  // namespace
