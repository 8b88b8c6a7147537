// The builder controller's run and support commands: the progress count of the extract files,
// the school entry, the local database in the command's temporary folder, the line sequence, and
// the support folder with its diagnostic folder and archive (the package written by the import
// or by a stand-in for it).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextCodec>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/auguronsbuildercontroller.h"
#include "auguron/auguroncache.h"
#include "core/xpseudonyms.h"
#include "framework/schoolimportentry.h"
#include "platform/path.h"
#include "platform/sysinfo.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_files.h"
#include "tests/app/zip_reader.h"

namespace {

using apptest::CaptureTest;
using apptest::LogLine;
using filetest::ReadFile;
using filetest::WriteFile;

// The controller with the option values a command line would give.
class RunController : public AuguronsBuilderController {
public:
    void setValue(const QString& key, const QString& value) { paramValues_.insert(key, value); }
};

// The process-wide list keeps its entries until the process ends; each test starts without any.
void ClearSchoolList() {
    SchoolImportList().Clear();
}

QString Internal(const QString& osPath) {
    return QString::fromLatin1(platform::FromOsPath(osPath).c_str());
}

const QString kLoaded = "inc_progress\tAugurons School Settings loaded...";
const QString kLoadedLog = LogLine("Progress     ", "AuguronsBuilderController::LoadSchool",
                                   "Augurons School Settings loaded...");
const QStringList kFinal = {"inc_progress\tAugurons Generated.", "end_progress",
                            "builder_complete"};

// The lines of the table optimiser and the Auguron build, from "Optimizing Tables..." up to the
// next line of the run (the end of the run or the scramble step), become the one line "<build>":
// their own tests compare them.
inline QStringList WithoutBuild(QStringList lines) {
    const int start = lines.indexOf("inc_progress\tOptimizing Tables...");
    if (start < 0) return lines;
    int end = start + 1;
    while (end < lines.size() && lines[end] != "inc_progress\tAugurons Generated." &&
           !lines[end].contains("KVUniversalImport::ScrambleAuguronsDB"))
        ++end;
    lines.erase(lines.begin() + start, lines.begin() + end);
    lines.insert(start, "<build>");
    return lines;
}

// The import's lines for a school folder, then "<build>" for the table optimiser and the
// Auguron build. A folder that holds no data line is said so, and nothing is built from it.
QStringList ImportOf(const QStringList& whileImporting, const QStringList& whileUpdating = {},
                     bool data = true) {
    QStringList lines =
        QStringList{"inc_progress\tImporting Augurons..."} + whileImporting +
        QStringList{LogLine("Informational", "KVUniversalImport::PostProcessSchoolRecords",
                            "Post Processing School Records ")};
    if (!data)
        lines.append(LogLine("Error        ", "KVUNiversalImport::ImportSchool",
                             "No data found in import files."));
    lines += QStringList{"inc_progress\tUpdating Augurons...",
                         LogLine("Informational", "KVUniversalImport::ProcessImportFile",
                                 "Updating Augurons")} +
             whileUpdating;
    if (data) lines.append("<build>");
    return lines;
}

// The lines of one extract file read.
QStringList Processing(const QString& name) {
    return {"inc_progress\tProcessing File " + name,
            LogLine("Progress     ", "KVUniversalImport::ProcessImportFile",
                    "Processing File " + name)};
}

// An extract with one student, so that the run has something to build.
const QByteArray kStudentExtract = "StdKey\tStdLastName\r\n1\tSmith\r\n*\r\n";

QString CountWarning(const QString& path) {
    return LogLine("Warning      ", "GetNumberOfImportFilesFromKXE",
                   "Failed to open " + path + ", cannot correctly calculate import size");
}

class RunFixture : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(Path("tmp")));
        ASSERT_TRUE(QDir().mkpath(Path("tmp")));
        ASSERT_TRUE(QDir().mkpath(Data()));
        ClearSchoolList();
    }
    void TearDown() override {
        ClearSchoolList();
        qputenv("TMPDIR", savedTmp_);
        CaptureTest::TearDown();
    }
    QString Data() const { return Path("data"); }
    QString D(const QString& name) const { return Data() + "/" + name; }
    // Options and the temporary folder, as the command line leaves them for commandRun.
    void Prepare(RunController& controller, const QString& path) {
        controller.setValue("path", path);
        controller.loadLocalDatabase(path);
        ClearCaptured();
    }
    static SchoolImportEntry* OnlySchool() {
        EXPECT_EQ(SchoolImportList().Count(), 1);
        return SchoolImportList().Count() == 1 ? SchoolImportList().At(0) : nullptr;
    }

    QByteArray savedTmp_;
};

// ---- the school entry ----

TEST_F(RunFixture, LoadSchoolAppendsTheEntryOfTheDataFolder) {
    const std::pair<QString, QString> paths[] = {
        {Data(), Data()},
        {QString(Data()).replace('/', '\\'), Data()},
        {Data() + "/sub/..", Data()},
    };
    for (const auto& [given, folder] : paths) {
        ClearSchoolList();
        ClearCaptured();
        RunController controller;
        ASSERT_TRUE(controller.LoadSchool(given, "3,7")) << given.toStdString();
        const SchoolImportEntry* school = OnlySchool();
        ASSERT_NE(school, nullptr);
        EXPECT_STREQ(school->Name.CStr(), "Augurons");
        EXPECT_EQ(QString::fromLatin1(school->Folder.Path()), Internal(folder) + "\\");
        EXPECT_TRUE(school->Folder.IsFolder());
        EXPECT_STREQ(school->SchoolKey.CStr(), "3,7");
        for (const SchoolPhotoSource* photos : {&school->StudentPhotos, &school->StaffPhotos}) {
            EXPECT_STREQ(photos->Folder.Path(), "\\");
            EXPECT_FALSE(photos->FolderFlag);
            EXPECT_TRUE(photos->SecondFolder.IsEmpty());
            EXPECT_EQ(photos->IdentKind, 0);
            EXPECT_FALSE(photos->IdentFlag);
            EXPECT_STREQ(photos->IdentName.CStr(), "PhotoID");
        }
        // What the entry's constructor gives.
        EXPECT_TRUE(school->Process);
        EXPECT_FALSE(school->VerifyRequested);
        EXPECT_EQ(school->SchoolId.Length(), 0);
        EXPECT_EQ(school->Creator.Length(), 0);
        EXPECT_EQ(Out(), QStringList({kLoaded, kLoadedLog}));
    }
}

TEST_F(RunFixture, LoadSchoolWithoutAPathAddsNothing) {
    RunController controller;
    EXPECT_FALSE(controller.LoadSchool("", "1"));
    EXPECT_EQ(SchoolImportList().Count(), 0);
    EXPECT_EQ(Out(), QStringList());
    EXPECT_EQ(Err(), QStringList{"error\tNo input Path specified\tLoadSchool"});
}

TEST_F(RunFixture, TheFolderCountIsTheUpdateFilesAndEachFullExtract) {
    for (const char* name : {"a.kxu", "B.KXU", "Updates/c.kxu", "d.kxu/inside.txt", "main.kxe"})
        ASSERT_TRUE(WriteFile(D(name), ""));
    ASSERT_TRUE(WriteFile(D("Second.KXE"), "#include \"gone.kxe\"\r\n"));
    RunController controller;
    ClearCaptured();
    EXPECT_EQ(controller.GetNumberOfImportFiles(QDir(Data())), 2 + 1 + 2);
    EXPECT_EQ(Out(), QStringList{CountWarning(D("gone.kxe"))});
    EXPECT_EQ(controller.GetNumberOfImportFiles(QDir(D("missing"))), 0);
}

// ---- the run command ----

TEST_F(RunFixture, RunStartsWithTheExtractCountAndEndsWithTheFinalLines) {
    // Two updates without changes, and an include the extract may do without.
    ASSERT_TRUE(WriteFile(D("a.kxu"), "#pragma update 20150601120000\r\n// nothing new\r\n"));
    ASSERT_TRUE(WriteFile(D("b.kxu"), "#pragma update 20150601120000\r\n// nothing new\r\n"));
    ASSERT_TRUE(WriteFile(D("school.kxe"),
                          "#safeinclude \"missing.kxe\"\r\n#pragma verify\r\n" + kStudentExtract));
    RunController controller;
    Prepare(controller, Data());
    EXPECT_EQ(controller.commandRun(0), 0);
    EXPECT_EQ(
        WithoutBuild(Out()),
        QStringList({"start_progress\t39", kLoaded, kLoadedLog}) +
            ImportOf(Processing("school.kxe") +
                         QStringList{LogLine("Warning      ", "KVUniversalImport::ProcessInclude",
                                             "File \"missing.kxe\" does not exist in Import "
                                             "Folder, skipping #safeinclude.")},
                     Processing("a.kxu") + Processing("b.kxu")) +
            kFinal);
    EXPECT_EQ(Err(), QStringList());
    ASSERT_NE(OnlySchool(), nullptr);
    EXPECT_EQ(QString::fromLatin1(OnlySchool()->Folder.Path()), Internal(Data()) + "\\");
    EXPECT_TRUE(QFileInfo::exists(D("Augurons/Augurons.db"))) << "the build's own database";
    EXPECT_FALSE(QFileInfo::exists(D("Augurons/Augurons")))
        << "only support makes the support folder";
    controller.cleanUp();
}

// The folder of the local database inside the command's temporary folder.
QString LocalDBFolder(const AuguronsBuilderController& controller) {
    return platform::ToOsPathString(controller.tempFolder().Path()) + "localDB";
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// Extracts without a data line build nothing: the run fails, and no Auguron database is made.
TEST_F(RunFixture, RunOfExtractsWithoutDataFailsAndBuildsNothing) {
    ASSERT_TRUE(WriteFile(D("school.kxe"), "StdKey\tStdLastName\r\n*\r\n"));
    RunController controller;
    Prepare(controller, Data());
    EXPECT_EQ(controller.commandRun(0), 1);
    EXPECT_EQ(Out(), QStringList({"start_progress\t36", kLoaded, kLoadedLog}) +
                         ImportOf(Processing("school.kxe"), {}, false));
    EXPECT_EQ(Err(), QStringList{"error\tcommandRun\tThe update of the school's Augurons failed."});
    EXPECT_FALSE(QFileInfo::exists(D("Augurons")));
    controller.cleanUp();
}

TEST_F(RunFixture, RunMakesTheLocalTablesInTheTemporaryFolderAndCleanUpRemovesThem) {
    ASSERT_TRUE(WriteFile(D("school.kxe"), kStudentExtract));
    RunController controller;
    Prepare(controller, Data());
    ASSERT_FALSE(controller.tempFolder().IsEmpty());
    const QString temp = platform::ToOsPathString(controller.tempFolder().Path());
    const QString local = LocalDBFolder(controller);
    EXPECT_EQ(Entries(local), QStringList()) << "opening the database writes nothing yet";

    EXPECT_EQ(controller.commandRun(0), 0);
    const QStringList made = Entries(local);
    EXPECT_TRUE(made.contains("INFO.TBL")) << made.join(", ").toStdString();
    for (const char* table : {"SCHL", "GRUP", "USER"}) {
        EXPECT_TRUE(made.filter(QString(table) + ".", Qt::CaseInsensitive).size() > 0)
            << table << " in " << made.join(", ").toStdString();
    }
    controller.cleanUp();
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(controller.tempFolder().IsEmpty());
    // Without its database the controller runs nothing more.
    ClearCaptured();
    EXPECT_EQ(controller.commandRun(0), 1);
    EXPECT_EQ(Out(), QStringList({"start_progress\t36", kLoaded, kLoadedLog}));
}

TEST_F(RunFixture, ALocalDatabaseThatCannotBeMadeFailsTheCommand) {
    RunController controller;
    Prepare(controller, Data());
    const QString temp = platform::ToOsPathString(controller.tempFolder().Path());
    const QString local = LocalDBFolder(controller);
    ASSERT_TRUE(QDir(local).removeRecursively());
    ASSERT_TRUE(WriteFile(local, "a file where the folder goes"));
    EXPECT_EQ(controller.commandRun(0), 1);
    EXPECT_EQ(Out(), QStringList({"start_progress\t35", kLoaded, kLoadedLog}));
    ASSERT_EQ(Err().size(), 1) << Err().join("\n").toStdString();
    EXPECT_TRUE(Err().at(0).startsWith("error\tcommandRun\t")) << Err().at(0).toStdString();
    controller.cleanUp();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(RunFixture, EachCommandGetsAFreshLocalDatabase) {
    ASSERT_TRUE(WriteFile(D("school.kxe"), kStudentExtract));
    RunController controller;
    for (int command = 0; command < 2; ++command) {
        SCOPED_TRACE(command);
        ClearSchoolList();
        Prepare(controller, Data());
        const QString temp = platform::ToOsPathString(controller.tempFolder().Path());
        EXPECT_EQ(Entries(LocalDBFolder(controller)), QStringList());
        EXPECT_EQ(controller.commandRun(0), 0);
        EXPECT_EQ(Out().mid(Out().size() - 3), kFinal);
        EXPECT_TRUE(Entries(LocalDBFolder(controller)).contains("INFO.TBL"));
        controller.cleanUp();
        EXPECT_FALSE(QFileInfo::exists(temp));
    }
}

TEST_F(RunFixture, RunStopsWithoutAPathOrALocalDatabase) {
    RunController controller;
    EXPECT_EQ(controller.commandRun(2), 1);
    EXPECT_EQ(controller.runBuilder(), 1);
    EXPECT_EQ(Out() + Err(), QStringList());

    EXPECT_EQ(controller.commandRun(1), 1) << "no path";
    EXPECT_EQ(Out(), QStringList{"start_progress\t35"});
    EXPECT_EQ(Err(), QStringList{"error\tNo input Path specified\tLoadSchool"});

    ClearCaptured();
    // A path ending in a separator names no temporary folder, so no local database.
    Prepare(controller, Data() + "/");
    EXPECT_EQ(controller.commandRun(0), 1);
    EXPECT_EQ(Out(), QStringList({"start_progress\t35", kLoaded, kLoadedLog}));
    EXPECT_EQ(Err(), QStringList());
}

// ---- the support command ----

// Writes each package; may keep it locked afterwards, as a reader elsewhere would.
class PackageWriter : public DiagnosticPackageWriter {
public:
    explicit PackageWriter(std::unique_ptr<filetest::HeldLock>* lock) : lock_(lock) {}
    bool GenerateDiagnosticFile(const XFileSpec& packageFile, const XString& schoolName,
                                const XFileSpec&) override {
        const QString path = platform::ToOsPathString(packageFile.Path());
        EXPECT_TRUE(WriteFile(path, QByteArray("// package of ") + schoolName.CStr()));
        if (lock_ != nullptr) *lock_ = std::make_unique<filetest::HeldLock>(path);
        return false;
    }

private:
    std::unique_ptr<filetest::HeldLock>* lock_;
};

class SupportTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        ASSERT_TRUE(WriteFile(D("SITEIG.XML"), "site"));
        ASSERT_TRUE(WriteFile(D("x RunLog.txt"), "run log"));
        ASSERT_TRUE(WriteFile(D("school.kxe"), kStudentExtract));
        // The program's own log of an earlier day; another program's "*.log" would stay behind.
        ASSERT_TRUE(WriteFile(D("Augurons-2015-05-30.log"), "log"));
        // A copy left from an earlier support run; the scramble run replaces it.
        ASSERT_TRUE(WriteFile(D("Augurons/Augurons_Scrambled.db"), "scrambled"));
    }
    // The school's Auguron database as an earlier build left it, with personal values.
    void PlantAuguronDatabase() {
        {
            AuguronCache cache;
            ASSERT_TRUE(cache.init(Internal(Data()) + "\\", "2015"));
            ASSERT_TRUE(cache.PutAddress("S1", "home", "12 Quillfeather Road", "Flat 3"));
            ASSERT_TRUE(cache.PutLicensePlate("S1", "QUILL 77"));
            ASSERT_TRUE(cache.PutNote("S1", "N1", "Quillfeather note", "Quillfeather content"));
            ASSERT_TRUE(cache.finishBuild());
        }
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }
    // An SQLite database whose integrity check passes, read from bytes.
    void ExpectSoundDatabase(const QByteArray& bytes) {
        ASSERT_TRUE(bytes.startsWith(QByteArray("SQLite format 3\0", 16)));
        const QString path = Path("check.db");
        ASSERT_TRUE(WriteFile(path, bytes));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec("PRAGMA integrity_check"));
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toString(), "ok");
        }
        QSqlDatabase::removeDatabase("check");
    }
    void UseWriter(bool keepLocked) {
        std::unique_ptr<filetest::HeldLock>* lock = keepLocked ? &lock_ : nullptr;
        controller_.setPackageWriterFactory(
            [lock](SchoolList*, KVLDBDatabase*, const ProviderFilters&, QObject*) {
                return std::make_unique<PackageWriter>(lock);
            });
    }
    int Support() {
        Prepare(controller_, Data());
        const int result = controller_.commandRun(1);
        controller_.cleanUp();
        return result;
    }
    static QStringList Files(const QString& folder) {
        return Listed(QDir(folder).entryList(QDir::Files));
    }
    // Names in the order the program lists a folder: by their upper-cased bytes.
    static QStringList Listed(QStringList names) {
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
        return names;
    }
    // The name the package gives the school's run log: the school's part of it under the
    // support run's pseudonym, the ending that says what it is kept.
    static QString RunLog() {
        return QString::fromLatin1(XPseudonyms::Run().Name(XString("x ")).CStr()) + "RunLog.txt";
    }
    QString ScrambleFailure() const {
        return LogLine("Error        ", "KVUniversalImport::ScrambleAuguronsDB",
                       "Unable to create: " + D("Augurons/Augurons_Scrambled.db"));
    }
    QString Scrambling() const {
        return LogLine("Informational", "KVUniversalImport::ScrambleAuguronsDB",
                       "Processing Augurons database at: " + D("Augurons/Augurons_Scrambled.db"));
    }
    static QString Adding(const QString& path) {
        return LogLine("Informational", "addFileToZip", "Adding " + path + " to the archive");
    }

    RunController controller_;
    std::unique_ptr<filetest::HeldLock> lock_;
};

TEST_F(SupportTest, PacksTheDiagnosticFolderWithThePackageAndTheAnonymisedCopy) {
    PlantAuguronDatabase();
    UseWriter(false);
    EXPECT_EQ(Support(), 0);
    const QString school = D("Augurons/Augurons/Augurons");
    QStringList expected =
        QStringList{"start_progress\t36", kLoaded, kLoadedLog} + ImportOf(Processing("school.kxe"));
    expected.append(Scrambling());
    for (const QString& name : Listed({"Augurons-2015-05-30.log", "Augurons.kxi",
                                       "Augurons_Scrambled.db", "Siteig.xml", RunLog()}))
        expected.append(Adding(school + "/" + name));
    expected.append("inc_progress\tDiagnostic file generated in: " + school + "/Augurons.zip");
    EXPECT_EQ(WithoutBuild(Out()), expected + kFinal);
    EXPECT_EQ(Err(), QStringList());

    const ziptest::Archive zip = ziptest::ReadZip(school + "/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    EXPECT_EQ(zip.comment, "my comment for exterior file");
    EXPECT_EQ(zip.Names(), Listed({"Augurons-2015-05-30.log", "Augurons.kxi",
                                   "Augurons_Scrambled.db", "Siteig.xml", RunLog()}));
    EXPECT_EQ(zip.Data("Augurons.kxi"), "// package of Augurons");
    // The stale copy was replaced by a sound anonymised one that keeps no personal value, not
    // even in the pages of the rows the build removed.
    const QByteArray copy = zip.Data("Augurons_Scrambled.db");
    ExpectSoundDatabase(copy);
    EXPECT_FALSE(copy.toLower().contains("quill"));
    EXPECT_TRUE(ReadFile(D("Augurons/Augurons.db")).startsWith("SQLite format 3"));
    // The package and the copy live on in the archive only.
    EXPECT_EQ(Files(school),
              Listed({"Augurons-2015-05-30.log", "Augurons.zip", "Siteig.xml", RunLog()}));
    // Beside the diagnostic folder only the build's own database stays.
    EXPECT_EQ(Files(D("Augurons")), QStringList{"Augurons.db"});
}

TEST_F(SupportTest, AMissingAnonymisedCopyFailsTheCommand) {
    // A folder where the copy goes: the scramble run can neither delete nor replace it.
    ASSERT_TRUE(QFile::remove(D("Augurons/Augurons_Scrambled.db")));
    ASSERT_TRUE(WriteFile(D("Augurons/Augurons_Scrambled.db/keep.txt"), "keep"));
    EXPECT_EQ(Support(), 1);
    const QString school = D("Augurons/Augurons/Augurons");
    EXPECT_TRUE(Out().contains(ScrambleFailure()));
    EXPECT_EQ(Err(), QStringList{"error\tcommandRun\tThe anonymised copy of the Auguron database "
                                 "could not be made: " +
                                 D("Augurons/Augurons_Scrambled.db")});
    EXPECT_FALSE(Out().join("\n").contains("builder_complete"));
    // No package is shipped without it.
    EXPECT_FALSE(QFileInfo::exists(school + "/Augurons.zip"));
}

TEST_F(SupportTest, AFailedArchiveKeepsThePackageAndTheCopyAndFails) {
    UseWriter(true);
    EXPECT_EQ(Support(), 1);
    const QString school = D("Augurons/Augurons/Augurons");
    EXPECT_EQ(Err(), QStringList{"error\taddFileToZip\tCould not open file " + school +
                                 "/Augurons.kxi to add to the archive"});
    const QStringList out = Out();
    EXPECT_FALSE(out.join("\n").contains("Diagnostic file generated in"));
    EXPECT_FALSE(out.join("\n").contains("builder_complete"));
    // The incomplete archive is removed.
    EXPECT_EQ(Files(school), Listed({"Augurons-2015-05-30.log", "Augurons.kxi",
                                     "Augurons_Scrambled.db", "Siteig.xml", RunLog()}));
    ExpectSoundDatabase(ReadFile(school + "/Augurons_Scrambled.db"));
}

TEST_F(SupportTest, ATargetThatCannotBeEmptiedIsNeverZippedStale) {
    UseWriter(false);
    QString deep = D("Augurons/Augurons/A");
    while (deep.size() < 300) deep += "/" + QString(40, 'd');
    ASSERT_TRUE(WriteFile(deep + "/file.txt", "x"));
    ASSERT_TRUE(WriteFile(D("Augurons/Augurons/Augurons/stale.txt"), "stale"));
    EXPECT_EQ(Support(), 0);
    const QString school = D("Augurons/Augurons/Augurons Diagnostics/Augurons");
    EXPECT_TRUE(
        Out().contains("inc_progress\tDiagnostic file generated in: " + school + "/Augurons.zip"));
    EXPECT_EQ(ziptest::ReadZip(school + "/Augurons.zip").Names(),
              Listed({"Augurons-2015-05-30.log", "Augurons.kxi", "Augurons_Scrambled.db",
                      "Siteig.xml", RunLog()}));
    EXPECT_EQ(Files(D("Augurons/Augurons/Augurons")), QStringList{"stale.txt"});
}

TEST_F(SupportTest, ASupportFolderThatCannotBeEnteredEndsTheCommand) {
    ASSERT_TRUE(QDir(D("Augurons")).removeRecursively());
    ASSERT_TRUE(WriteFile(D("Augurons"), "a file"));
    EXPECT_EQ(Support(), 1);
    // The Auguron database cannot be made below the file either: the build fails first, and the
    // package that follows the failed run says it has no folder of its own there.
    EXPECT_EQ(WithoutBuild(Out()),
              QStringList({"start_progress\t36", kLoaded, kLoadedLog}) +
                  ImportOf(Processing("school.kxe")) +
                  QStringList{"log\tError        \t14:03:07\tKVUniversalImport::ScrambleAuguronsDB"
                              "\tUnable to create: " +
                              D("Augurons/Augurons_Scrambled.db")});
    EXPECT_EQ(Err(), QStringList({"error\tcommandRun\tThe update of the school's Augurons failed.",
                                  "error\tcommandRun\tNot a folder of the data folder's own: " +
                                      D("Augurons")}));
    EXPECT_EQ(ReadFile(D("Augurons")), "a file");
}

}  // namespace
