// The diagnostic-package generator over a school list of its own, with a stand-in for the
// import's package writer: the folders it empties and makes, the files it copies, the package it
// asks for, and the error file of a school that fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <vector>

#include "app/diagnosticfilegenerator.h"
#include "core/xpseudonyms.h"
#include "framework/providerfilters.h"
#include "framework/schoolimportentry.h"
#include "import/kvimpexception.h"
#include "platform/path.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_files.h"

namespace {

using filetest::ReadFile;
using filetest::WriteFile;

// Gives a file specification the form of the Qt paths in the tests, so the two compare as plain
// strings.
QString Os(const XFileSpec& spec) {
    return platform::ToOsPathString(spec.Path());
}

// The support run's pseudonym of a part of a name.
QString Shipped(const char* part) {
    return QString::fromLatin1(XPseudonyms::Run().Name(XString(part)).CStr());
}

// What the package writers were asked, in order.
struct PackageCall {
    QString package;
    QString school;
    QString folder;
};

// Shared through a bare pointer by the test, the factory and the writers it makes, so it must
// outlive the generator that holds the factory.
struct WriterLog {
    std::vector<PackageCall> calls;
    // The next writer made throws this text from GenerateDiagnosticFile when it is not empty.
    QString failure;
    // What the factory was given.
    SchoolList* schoolList = nullptr;
    KVLDBDatabase* localDatabase = nullptr;
    QString productKey;
    QObject* logReceiver = nullptr;
    // Counts the writers made, apart from the calls they received, so a test can tell one writer
    // for each school from one writer reused.
    int made = 0;
};

// Records the request and then either throws or leaves a small file at the package's path, so
// folder listings show the package like any copied file. The failure text is fixed when the writer
// is made; later changes to the log do not reach it.
class FakeWriter : public DiagnosticPackageWriter {
public:
    FakeWriter(WriterLog* log, QString failure) : log_(log), failure_(std::move(failure)) {}
    bool GenerateDiagnosticFile(const XFileSpec& packageFile, const XString& schoolName,
                                const XFileSpec& schoolFolder) override {
        // Recorded before the throw, so a failed package still counts as asked for.
        log_->calls.push_back(
            {Os(packageFile), QString::fromLatin1(schoolName.CStr()), Os(schoolFolder)});
        if (!failure_.isEmpty()) throw EKVImpException(failure_.toLatin1().constData());
        EXPECT_TRUE(WriteFile(Os(packageFile), "// package\r\n"));
        // The tests expect the generator to succeed in spite of this false: a failure is reported
        // by an exception, not by the return value.
        return false;
    }

private:
    WriterLog* log_;
    QString failure_;
};

// The lambda keeps only the pointer. Each call overwrites the arguments noted by the one before,
// so after several schools the log holds those of the last.
DiagnosticPackageWriterFactory FakeFactory(WriterLog* log) {
    return
        [log](SchoolList* schoolList, KVLDBDatabase* localDatabase, const ProviderFilters& filters,
              QObject* logReceiver) -> std::unique_ptr<DiagnosticPackageWriter> {
            ++log->made;
            log->schoolList = schoolList;
            log->localDatabase = localDatabase;
            log->productKey = filters.productKey();
            log->logReceiver = logReceiver;
            // The text is taken and cleared at once, so it hits exactly one writer. With two
            // schools the first package fails and the second, made with an empty text, is written.
            QString failure = log->failure;
            log->failure.clear();
            return std::make_unique<FakeWriter>(log, failure);
        };
}

// Each test lays out school folders under dir_, fills list_ and calls Generate, then compares
// three results: the files in the target, the requests in writers_, and the signals in lines_.
class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Both signals go into the one list, so a comparison also fixes the order of progress and
        // log lines.
        QObject::connect(&generator_, &DiagnosticFileGenerator::writeProgressIncrement,
                         [this](const QString& text) { lines_.append("inc_progress\t" + text); });
        QObject::connect(
            &generator_, &DiagnosticFileGenerator::writeLog,
            [this](int level, const LogMessage& logged, const QString& method) {
                const QString message = logged.plain();
                // Only the level goes through arg(); the method and the message are appended
                // afterwards, so a "%1" in a message would stay as it is.
                lines_.append(QString("log\t%1\t").arg(level) + method + "\t" + message);
            });
    }
    void TearDown() override { list_.Clear(); }

    QString Path(const QString& name) const { return dir_.filePath(name); }
    // A school whose folder is Path(folder).
    SchoolImportEntry* AddSchool(const char* name, const QString& folder) {
        auto entry = std::make_unique<SchoolImportEntry>();
        entry->Name.Assign(name);
        // The closing slash makes the path name a folder, and the package writer is handed it in
        // that form.
        entry->Folder = XFileSpec(Path(folder) + "/");
        return &list_.Append(std::move(entry));
    }
    // The converted path is a temporary that lives until the call returns, long enough for the
    // pointer taken from it.
    bool Generate(const QString& target) {
        return generator_.GenerateDiagnostics(database_, &list_, filters_, &receiver_,
                                              platform::FromOsPath(target).c_str());
    }
    // Takes in folders and hidden files, so nothing unexpected in a target goes unseen. The order
    // ignores case, and an expected list has to be sorted the same way.
    static QStringList Files(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                      QDir::Name | QDir::IgnoreCase);
    }

    QTemporaryDir dir_;
    WriterLog writers_;
    // Declared after writers_, and so destroyed before it, because its factory points there.
    DiagnosticFileGenerator generator_{FakeFactory(&writers_)};
    SchoolList list_;
    // The key is there to be recognised when the factory notes it.
    ProviderFilters filters_{"kestravane"};
    QObject receiver_;
    // Just an address that can be told from null and compared on arrival; it points at a plain
    // QObject and must not be dereferenced.
    KVLDBDatabase* database_ = reinterpret_cast<KVLDBDatabase*>(&receiver_);  // never used
    QStringList lines_;
};

TEST_F(GeneratorTest, CopiesTheSiteFileTheExtractLogsAndTheLastLogAndAsksForThePackage) {
    // The names vary in case and include near misses. "SITEIG.XML" must still be found and arrive
    // as "Siteig.xml", while "notes.txt", "RunLog.txt.bak" and "School.kxe" must stay behind, as
    // must the older of the two dated logs.
    for (const char* name :
         {"SITEIG.XML", "Lakeside RunLog.txt", "extractlog.TXT", "notes.txt", "RunLog.txt.bak",
          "Augurons-2015-05-30.log", "augurons-2015-05-31.LOG", "zz-bridge.log", "School.kxe"}) {
        ASSERT_TRUE(WriteFile(Path("school/") + name, QByteArray("content of ") + name));
    }
    ASSERT_TRUE(QDir().mkpath(Path("school/z.log")));  // a folder, never the last log file
    AddSchool("Lakeside", "school");

    EXPECT_TRUE(Generate(Path("target")));
    const QString diagnostics = Path("target/Lakeside");
    // The last of the program's own dated logs; another program's "*.log" is none of them. The
    // school's part of an extract log's name goes under its pseudonym, the ending kept.
    const QString runLog = Shipped("Lakeside ") + "RunLog.txt";
    // If the pseudonym equalled the real name, the listing below would pass without any renaming.
    EXPECT_NE(runLog, "Lakeside RunLog.txt");
    QStringList expected = {"augurons-2015-05-31.LOG", "extractlog.TXT", runLog, "Lakeside.kxi",
                            "Siteig.xml"};
    // Where the pseudonym falls in the listing depends on its letters, so the list is sorted by
    // the rule Files uses.
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(Files(diagnostics), expected);
    // The site file's text goes scrambled like another program's log.
    const QByteArray site = ReadFile(diagnostics + "/Siteig.xml");
    // The text was "content of SITEIG.XML": words of 7 and 2 small letters, then 6 and 3 capitals
    // around the dot. Lengths, case and punctuation must survive.
    EXPECT_TRUE(QRegularExpression("^[a-z]{7} [a-z]{2} [A-Z]{6}\\.[A-Z]{3}$")
                    .match(QString::fromLatin1(site))
                    .hasMatch())
        << site.constData();
    // The program's own log arrives unchanged here, unlike the other two texts.
    EXPECT_EQ(ReadFile(diagnostics + "/augurons-2015-05-31.LOG"),
              "content of augurons-2015-05-31.LOG");
    // Another program's log marks none of its values: every letter and digit goes, the shape
    // stays.
    const QByteArray extractLog = ReadFile(diagnostics + "/extractlog.TXT");
    EXPECT_TRUE(QRegularExpression("^[a-z]{7} [a-z]{2} [a-z]{10}\\.[A-Z]{3}$")
                    .match(QString::fromLatin1(extractLog))
                    .hasMatch())
        << extractLog.constData();
    // The original text fits the pattern too, so this line is what proves that the letters were
    // changed.
    EXPECT_NE(extractLog, "content of extractlog.TXT");
    // The target was given without a closing slash and is reported with one.
    EXPECT_EQ(Os(generator_.TargetFolder()), Path("target/"));

    // Ends the test when no call was recorded, before the lines below index the first one.
    ASSERT_EQ(writers_.calls.size(), 1u);
    EXPECT_EQ(writers_.calls[0].package, diagnostics + "/Lakeside.kxi");
    EXPECT_EQ(writers_.calls[0].school, "Lakeside");
    EXPECT_EQ(writers_.calls[0].folder, Path("school/"));
    EXPECT_EQ(writers_.schoolList, &list_);
    EXPECT_EQ(writers_.localDatabase, database_);
    EXPECT_EQ(writers_.productKey, "kestravane");
    EXPECT_EQ(writers_.logReceiver, &receiver_);
    // A run without trouble sends these two lines and no log line.
    EXPECT_EQ(lines_, QStringList({"inc_progress\tDiagnostics for Lakeside...",
                                   "inc_progress\tFinished diagnostics for Lakeside..."}));
}

TEST_F(GeneratorTest, EveryEntryInListOrderWhateverItsProcessFlagAndWhetherItsFolderExists) {
    ASSERT_TRUE(WriteFile(Path("north/North RunLog.txt"), "n"));
    AddSchool("North", "north");
    // This school is switched off and its folder does not exist; neither keeps it out of the run.
    AddSchool("Gone", "gone")->Process = false;

    EXPECT_TRUE(Generate(Path("target")));
    // This listing is sorted by name, so "Gone" comes first. The order of the school list shows in
    // the recorded calls and in the progress lines instead.
    EXPECT_EQ(Files(Path("target")), QStringList({"Gone", "North"}));
    QStringList north = {Shipped("North ") + "RunLog.txt", "North.kxi"};
    north.sort(Qt::CaseInsensitive);
    EXPECT_EQ(Files(Path("target/North")), north);
    // A missing source folder is no failure: the package is there and no error file lies beside
    // it.
    EXPECT_EQ(Files(Path("target/Gone")), QStringList{"Gone.kxi"});
    ASSERT_EQ(writers_.calls.size(), 2u);
    EXPECT_EQ(writers_.calls[1].folder, Path("gone/"));
    EXPECT_EQ(writers_.made, 2);
    EXPECT_EQ(lines_, QStringList({"inc_progress\tDiagnostics for North...",
                                   "inc_progress\tFinished diagnostics for North...",
                                   "inc_progress\tDiagnostics for Gone...",
                                   "inc_progress\tFinished diagnostics for Gone..."}));
}

TEST_F(GeneratorTest, AFailedPackageLeavesTheErrorFileAndTheNextSchoolFollows) {
    AddSchool("Locked", "locked");
    AddSchool("Fine", "fine");
    // Only the writer of the first school gets this text.
    writers_.failure = "Could not write to \\x\\Locked.kxi because the file is locked.";

    EXPECT_TRUE(Generate(Path("target")));
    // The package's path, which may name the school, is scrambled in what leaves the school.
    const QString message = "Could not write to /x/Locked.kxi because the file is locked. : 0";
    const QByteArray error = ReadFile(Path("target/Locked/Diagnostic_Error.txt"));
    // The error file keeps the wording, but the path with the school's name is not readable in it,
    // while the log line checked below still has it in full.
    EXPECT_TRUE(error.startsWith("Could not write to /")) << error.constData();
    EXPECT_FALSE(error.contains("Locked")) << error.constData();
    EXPECT_EQ(Files(Path("target/Fine")), QStringList{"Fine.kxi"});
    // The "Finished" line follows the failure as well, so it marks the end of a school's turn and
    // not its success.
    EXPECT_EQ(lines_, QStringList({"inc_progress\tDiagnostics for Locked...",
                                   "log\t8\tDiagnosticFileGenerator::GenerateSchool\t" + message,
                                   "inc_progress\tFinished diagnostics for Locked...",
                                   "inc_progress\tDiagnostics for Fine...",
                                   "inc_progress\tFinished diagnostics for Fine..."}));
}

// A support file that cannot be copied (a run log the export tool holds open) leaves the package
// and the other files their place; the error file says what failed as the log's copy would,
// without the school's names, and the generator names the file for the caller.
TEST_F(GeneratorTest, AFailedCopyLeavesThePackageAndTheOtherFiles) {
    ASSERT_TRUE(WriteFile(Path("school/Siteig.xml"), "site"));
    ASSERT_TRUE(WriteFile(Path("school/Quillfeather RunLog.txt"), "run log"));
    ASSERT_TRUE(WriteFile(Path("school/Augurons-2015-05-31.log"), "log"));
    // Stands for another program that has the file open. It is taken after the file is written and
    // held to the end of the test, so the whole run meets it.
    filetest::HeldLock lock(Path("school/Siteig.xml"));
    // Without the lock the copy would succeed and the test would show nothing.
    ASSERT_TRUE(lock.held());
    AddSchool("Lakeside", "school");

    EXPECT_TRUE(Generate(Path("target")));
    EXPECT_EQ(writers_.calls.size(), 1u);
    // The site file is absent and the error file stands in its place. "Quillfeather " gets a
    // pseudonym although the school is called Lakeside, so the renaming does not depend on the
    // entry's name.
    QStringList expected = {"Augurons-2015-05-31.log", "Diagnostic_Error.txt",
                            Shipped("Quillfeather ") + "RunLog.txt", "Lakeside.kxi"};
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(Files(Path("target/Lakeside")), expected);
    const QByteArray error = ReadFile(Path("target/Lakeside/Diagnostic_Error.txt"));
    // The folder's real path is replaced by a fixed marker, and the checks below make sure that
    // neither the file's name nor the test directory shows through.
    EXPECT_TRUE(error.startsWith("Error copying <data folder>/")) << error.constData();
    EXPECT_TRUE(error.endsWith(" : 32")) << error.constData();
    EXPECT_FALSE(error.contains("Siteig")) << error.constData();
    EXPECT_FALSE(error.contains(dir_.path().toUtf8())) << error.constData();
    // The caller does get the real name, without its folder.
    EXPECT_EQ(generator_.MissingFiles(), QStringList{"Siteig.xml"});
}

TEST_F(GeneratorTest, GeneratingAgainFirstEmptiesTheTarget) {
    // Leftovers at both levels: in the school's own folder and loose in the target. An old error
    // file that survived would look like a failure of the new run.
    ASSERT_TRUE(WriteFile(Path("target/Lakeside/Diagnostic_Error.txt"), "old failure"));
    ASSERT_TRUE(WriteFile(Path("target/Lakeside/Lakeside.zip"), "old archive"));
    ASSERT_TRUE(WriteFile(Path("target/stale.txt"), "stale"));
    AddSchool("Lakeside", "school");

    EXPECT_TRUE(Generate(Path("target")));
    EXPECT_EQ(Files(Path("target")), QStringList{"Lakeside"});
    EXPECT_EQ(Files(Path("target/Lakeside")), QStringList{"Lakeside.kxi"});
}

TEST_F(GeneratorTest, AnEmptyListLeavesAnEmptiedOrNewTarget) {
    ASSERT_TRUE(WriteFile(Path("old/stale.txt"), "stale"));
    // The first target exists and has content; of the second not even the parent exists, so the
    // whole path has to be made.
    for (const char* target : {"old", "new/deeper"}) {
        EXPECT_TRUE(Generate(Path(target)));
        EXPECT_TRUE(QFileInfo(Path(target)).isDir()) << target;
        EXPECT_EQ(Files(Path(target)), QStringList()) << target;
    }
    // Checked after both runs: with no school there is neither progress nor a log line.
    EXPECT_TRUE(lines_.isEmpty());
}

TEST_F(GeneratorTest, ATargetThatCannotBeEmptiedGivesWayToItsDiagnosticsSubFolder) {
    // A path too long for the program's file specifications cannot be deleted by it; "A"
    // sorts first, so nothing after it is reached.
    QString deep = Path("target/A");
    while (deep.size() < 300) deep += "/" + QString(40, 'd');
    ASSERT_TRUE(WriteFile(deep + "/file.txt", "x"));
    ASSERT_TRUE(WriteFile(Path("target/Lakeside/old.txt"), "old"));
    AddSchool("Lakeside", "school");

    EXPECT_TRUE(Generate(Path("target")));
    // The folder in use is no longer the one passed in, so a caller has to ask for it after the
    // run.
    EXPECT_EQ(Os(generator_.TargetFolder()), Path("target/Augurons Diagnostics/"));
    EXPECT_EQ(Files(Path("target/Augurons Diagnostics/Lakeside")), QStringList{"Lakeside.kxi"});
    EXPECT_EQ(Files(Path("target/Lakeside")), QStringList{"old.txt"}) << "left alone";
}

TEST_F(GeneratorTest, WithoutATargetWritesToTheDesktop) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(Path("home")));
    // Without this variable the desktop is looked up from the HOME set above and not from the
    // configuration of whoever runs the tests.
    qunsetenv("XDG_CONFIG_HOME");
    AddSchool("Lakeside", "school");
    // The empty target is what selects the desktop. The run also has to manage with no database
    // and no log receiver.
    const bool result = generator_.GenerateDiagnostics(nullptr, &list_, filters_, nullptr, "");
    // The environment is put back right after the call and the result is checked later, so the
    // changed values last no longer than needed.
    qputenv("HOME", home);
    // A null value means the variable was not set before; it then stays unset instead of becoming
    // empty.
    if (!config.isNull()) qputenv("XDG_CONFIG_HOME", config);

    EXPECT_TRUE(result);
    EXPECT_EQ(Os(generator_.TargetFolder()), Path("home/Desktop/Augurons Diagnostics/"));
    EXPECT_EQ(Files(Path("home/Desktop/Augurons Diagnostics/Lakeside")),
              QStringList{"Lakeside.kxi"});
}

TEST(GeneratorWithoutWriterTest, MakesTheFolderAndCopiesButWritesNoPackage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(dir.filePath("school/Siteig.xml"), "site"));
    SchoolList list;
    SchoolImportEntry& entry = list.Append(std::make_unique<SchoolImportEntry>());
    entry.Name.Assign("Lakeside");
    entry.Folder = XFileSpec(dir.filePath("school") + "/");
    // An empty factory is not the same as the default constructor used in the next test: here no
    // writer can be made at all.
    DiagnosticFileGenerator generator{DiagnosticPackageWriterFactory()};
    EXPECT_TRUE(generator.GenerateDiagnostics(nullptr, &list, ProviderFilters(""), nullptr,
                                              platform::FromOsPath(dir.filePath("t")).c_str()));
    // There is no error file either, so having no writer does not count as a failure.
    EXPECT_EQ(QDir(dir.filePath("t/Lakeside")).entryList(QDir::Files), QStringList{"Siteig.xml"});
}

TEST(GeneratorWithTheImportTest, HasTheImportWriteEachPackage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(dir.filePath("school/Siteig.xml"), "site"));
    SchoolList list;
    SchoolImportEntry& lakeside = list.Append(std::make_unique<SchoolImportEntry>());
    lakeside.Name.Assign("Lakeside");
    lakeside.Folder = XFileSpec(dir.filePath("school") + "/");
    // The second school points at a folder that does not exist, and the real writer must produce a
    // package for it too.
    SchoolImportEntry& missing = list.Append(std::make_unique<SchoolImportEntry>());
    missing.Name.Assign("Hill");
    missing.Folder = XFileSpec(dir.filePath("nowhere") + "/");
    // Without a factory argument the generator uses the import's own package writer.
    DiagnosticFileGenerator generator;
    EXPECT_TRUE(generator.GenerateDiagnostics(nullptr, &list, ProviderFilters(""), nullptr,
                                              platform::FromOsPath(dir.filePath("t")).c_str()));
    EXPECT_EQ(QDir(dir.filePath("t/Lakeside")).entryList(QDir::Files, QDir::Name),
              QStringList({"Lakeside.kxi", "Siteig.xml"}));
    EXPECT_EQ(QDir(dir.filePath("t/Hill")).entryList(QDir::Files), QStringList{"Hill.kxi"});
    for (const char* package : {"t/Lakeside/Lakeside.kxi", "t/Hill/Hill.kxi"}) {
        QFile file(dir.filePath(package));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << package;
        // The package's title line and system line.
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Ends the test on a shorter file, before the second line is read by index.
        ASSERT_GE(lines.size(), 2) << package;
        EXPECT_TRUE(lines.at(0).startsWith("// ")) << package;
        EXPECT_TRUE(lines.at(1).startsWith("// Using OS: ")) << package;
    }
}

}  // namespace
