// The support command end to end: the diagnostic folder D/Augurons/Augurons/Augurons with the
// school's copied files, the import's diagnostic package and the anonymised database moved into
// it, packed into Augurons.zip,
// read back with minizip (and with unzip when the machine has it).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>

#include "tests/app/zip_reader.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;
using e2e::kLogFileName;

const QStringList kFinalLines = {"inc_progress\tAugurons Generated.", "end_progress",
                                 "builder_complete"};
// Names in the order the program lists a folder and the archive holds them: by their upper-cased
// bytes.
QStringList Listed(QStringList names) {
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
    return names;
}
// The name the package gives the school's "Lakeside RunLog.txt": the school's part under the
// support run's pseudonym, its ending kept; empty when no name of the names is so.
QString ShippedRunLog(const QStringList& names) {
    for (const QString& name : names)
        if (QRegularExpression("^[A-Z][a-z]{7} RunLog\\.txt$").match(name).hasMatch() &&
            name != "Lakeside RunLog.txt")
            return name;
    return QString();
}
// The files the generator copies, in the order the archive holds them.
QStringList Copies(const QString& runLog) {
    return Listed({kLogFileName, "ExtractLog.TXT", runLog, "Siteig.xml"});
}
// What the diagnostic folder holds after a good archive.
QStringList Left(const QString& runLog) {
    return Listed({kLogFileName, "Augurons.zip", "ExtractLog.TXT", runLog, "Siteig.xml"});
}

// The import's last line before the scramble run.
const QString kUpdatingLine =
    "log\tInformational\t14:03:07\tKVUniversalImport::ProcessImportFile\tUpdating Augurons";
// The scramble run's line for the school's anonymised copy, and for one it cannot make.
const QString kScrambling =
    "log\tInformational\t14:03:07\tKVUniversalImport::ScrambleAuguronsDB\tProcessing Augurons "
    "database at: {D}/Augurons/Augurons_Scrambled.db";
const QString kScrambleFailure =
    "log\tError        \t14:03:07\tKVUniversalImport::ScrambleAuguronsDB\tUnable to create: "
    "{D}/Augurons/Augurons_Scrambled.db";

// The lines of the table optimiser and the Auguron build, from "Optimizing Tables..." up to the
// scramble step, become the one line "<build>": their own tests compare them.
QStringList WithoutBuild(QStringList lines) {
    const int start = lines.indexOf("inc_progress\tOptimizing Tables...");
    if (start < 0) return lines;
    int end = start + 1;
    while (end < lines.size() && !lines[end].contains("KVUniversalImport::ScrambleAuguronsDB"))
        ++end;
    lines.erase(lines.begin() + start, lines.begin() + end);
    lines.insert(start, "<build>");
    return lines;
}

class SupportTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(Write("SITEIG.XML", "<site/>"));
        ASSERT_TRUE(Write("Lakeside RunLog.txt", "run log"));
        ASSERT_TRUE(Write("ExtractLog.TXT", "extract log"));
        ASSERT_TRUE(Write("notes.txt", "not a log"));
        ASSERT_TRUE(Write("Augurons-2015-05-31.log", "yesterday"));
        ASSERT_TRUE(Write("school.kxe", "StdKey\tStdLastName\r\n1\tA\r\n*\r\n"));
        // A copy left from an earlier support run; the scramble run replaces it.
        ASSERT_TRUE(Write("Augurons/Augurons_Scrambled.db", "scrambled"));
    }
    bool Write(const QString& name, const QByteArray& bytes) const {
        const QString path = Data() + "/" + name;
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    QString School() const { return Data() + "/Augurons/Augurons/Augurons"; }
    static QStringList Files(const QString& folder) {
        return Listed(QDir(folder).entryList(QDir::Files));
    }
    // The archive as a standard reader sees it; skipped where there is none.
    static void ExpectUnzipAccepts(const QString& archive) {
        const QString unzip = QStandardPaths::findExecutable("unzip");
        if (unzip.isEmpty()) return;
        QProcess process;
        process.start(unzip, {"-tq", archive});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    }
};

TEST_F(SupportTest, LeavesTheZippedDiagnosticFolder) {
    const e2e::Result result = Run({"support", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    QStringList expected = {
        "log\tInformational\t14:03:07\tLogManager::setupLogFile\tLog file "
        "{D}/" +
            QString(kLogFileName) + " setup.",
        "start_progress\t36", "inc_progress\tAugurons School Settings loaded...",
        "log\tProgress     \t14:03:07\tAuguronsBuilderController::LoadSchool"
        "\tAugurons School Settings loaded...",
        "inc_progress\tImporting Augurons...", "inc_progress\tProcessing File school.kxe",
        "log\tProgress     \t14:03:07\tKVUniversalImport::ProcessImportFile"
        "\tProcessing File school.kxe",
        "log\tInformational\t14:03:07\tKVUniversalImport::PostProcessSchoolRecords"
        "\tPost Processing School Records ",
        "inc_progress\tUpdating Augurons...", kUpdatingLine, "<build>", kScrambling,
        // The package: the school's extracts read again, into it only.
        "inc_progress\tGenerate Diagnostic File", "inc_progress\tSimulating Import for Augurons",
        "inc_progress\tProcessing File school.kxe",
        "log\tProgress     \t14:03:07\tKVUniversalImport::ProcessImportFile"
        "\tProcessing File school.kxe",
        "log\tInformational\t14:03:07\tKVUniversalImport::PostProcessSchoolRecords"
        "\tPost Processing School Records ",
        "inc_progress\tSimulating Update for Augurons", kUpdatingLine};
    const ziptest::Archive zip = ziptest::ReadZip(School() + "/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    const QString runLog = ShippedRunLog(zip.Names());
    ASSERT_FALSE(runLog.isEmpty()) << zip.Names().join(", ").toStdString();
    const QStringList entries =
        Listed(Copies(runLog) + QStringList{"Augurons.kxi", "Augurons_Scrambled.db"});
    for (const QString& entry : entries) {
        expected.append("log\tInformational\t14:03:07\taddFileToZip\tAdding " + School() + "/" +
                        entry + " to the archive");
    }
    expected.append("inc_progress\tDiagnostic file generated in: " + School() + "/Augurons.zip");
    EXPECT_EQ(WithoutBuild(result.out), Expand(expected) + kFinalLines);
    EXPECT_EQ(result.err, QStringList());

    EXPECT_EQ(zip.comment, "my comment for exterior file");
    EXPECT_EQ(zip.Names(), entries);
    EXPECT_EQ(zip.Data("Siteig.xml"), "<site/>");
    // Another program's log goes with every letter scrambled, its shape kept.
    EXPECT_TRUE(QRegularExpression("^[a-z]{3} [a-z]{3}$")
                    .match(QString::fromLatin1(zip.Data(runLog)))
                    .hasMatch());
    EXPECT_NE(zip.Data(runLog), "run log");
    EXPECT_TRUE(zip.Data("Augurons_Scrambled.db").startsWith(QByteArray("SQLite format 3\0", 16)));
    // The import's package: its title line, the system line, and the extract's table with the
    // name scrambled.
    const QList<QByteArray> package = zip.Data("Augurons.kxi").split('\n');
    ASSERT_GE(package.size(), 2);
    EXPECT_EQ(package.at(0), "// Augurons 1.00.0042\r");
    EXPECT_TRUE(package.at(1).startsWith("// Using OS: ")) << package.at(1).constData();
    const int header = package.indexOf("StdKey\tStdLastName\r");
    ASSERT_GT(header, 1);
    ASSERT_LT(header + 1, package.size());
    // The student's all-digit key under an all-digit pseudonym.
    EXPECT_TRUE(QRegularExpression("^\"[0-9]\"\t[A-Z]\r$").match(package.at(header + 1)).hasMatch())
        << package.at(header + 1).constData();
    // The log as it stood when the package was made; the run has written more since.
    const QByteArray log = zip.Data(kLogFileName);
    EXPECT_TRUE(log.contains("Command: support"));
    // Its copy names the data folder by a placeholder and scrambles the file names, line for
    // line.
    const QList<QByteArray> own =
        Read(Data() + "/" + kLogFileName).replace(Data().toUtf8(), "<data folder>").split('\n');
    const QList<QByteArray> copied = log.split('\n');
    ASSERT_LT(copied.size(), own.size());
    EXPECT_EQ(copied.first(), own.first());
    EXPECT_FALSE(log.contains(Data().toUtf8()));
    EXPECT_FALSE(log.contains("school.kxe"));
    ExpectUnzipAccepts(School() + "/Augurons.zip");

    // The package and the anonymised copy live on in the archive only.
    EXPECT_EQ(Files(School()), Left(runLog));
    EXPECT_FALSE(QFileInfo::exists(Data() + "/Augurons/Augurons_Scrambled.db"));
    ExpectStatus("{D}", "Succeeded");
    ExpectNoTemporaryFolderLeft();
}

TEST_F(SupportTest, ASecondSupportReplacesWhatTheFirstLeft) {
    ASSERT_EQ(Run({"support", "--path={D}"}).exitCode, 0);
    ASSERT_TRUE(Write("Augurons/Augurons/Augurons/stale.txt", "stale"));
    ASSERT_TRUE(Write("Augurons/Augurons_Scrambled.db", "scrambled again"));
    const e2e::Result result = Run({"support", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    const ziptest::Archive zip = ziptest::ReadZip(School() + "/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    EXPECT_EQ(Files(School()), Left(ShippedRunLog(zip.Names())));
    EXPECT_TRUE(zip.Data("Augurons_Scrambled.db").startsWith(QByteArray("SQLite format 3\0", 16)));
    EXPECT_FALSE(zip.Names().contains("stale.txt"));
}

// A build killed in the middle of its commit leaves a hot journal beside a half-written database;
// the archive's copy is the last committed build, whole, and none of the killed build's rows.
TEST_F(SupportTest, ShipsTheLastCommittedBuildOfADatabaseAKilledBuildLeft) {
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    const QStringList committed = AuguronRows("SELECT admin_key FROM student_cache");
    ASSERT_FALSE(committed.isEmpty());
    QString folder = Data();
    folder.replace('/', '\\');
    QProcess helper;
    helper.start(AUGURON_KILL_HELPER, {folder + "\\", "2015", "spill"});
    ASSERT_TRUE(helper.waitForFinished(120000));
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit)
        << helper.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(Data() + "/Augurons/Augurons.db-journal"));

    ASSERT_EQ(Run({"support", "--path={D}"}).exitCode, 0);
    const ziptest::Archive zip = ziptest::ReadZip(School() + "/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    const QString copy = Root() + "/copy.db";
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zip.Data("Augurons_Scrambled.db"));
    }
    QStringList integrity;
    QStringList students;
    QStringList killed;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copy");
        db.setDatabaseName(copy);
        ASSERT_TRUE(db.open());
        const auto rows = [&db](const QString& sql) {
            QStringList out;
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
            while (query.next()) out << query.value(0).toString();
            out.sort();
            return out;
        };
        integrity = rows("PRAGMA integrity_check");
        students = rows("SELECT admin_key FROM student_cache");
        killed = rows(
            "SELECT admin_key FROM locker_cache WHERE admin_key='S2' UNION "
            "SELECT admin_key FROM period_attendance_cache WHERE period_code='P6'");
    }
    QSqlDatabase::removeDatabase("copy");
    EXPECT_EQ(integrity, QStringList("ok"));
    // The committed students, under the pseudonyms the run listed for the school.
    QStringList listed;
    for (const QByteArray& line : Read(Data() + "/SupportPseudonyms.txt").split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() == 2 && committed.contains(QString::fromLatin1(fields[0])))
            listed << QString::fromLatin1(fields[1]);
    }
    listed.sort();
    EXPECT_EQ(listed.size(), committed.size());
    EXPECT_EQ(students, listed);
    EXPECT_EQ(killed, QStringList());
}

TEST_F(SupportTest, ASupportFolderThatCannotBeMadeFailsTheCommand) {
    ASSERT_TRUE(QDir(Data() + "/Augurons").removeRecursively());
    ASSERT_TRUE(Write("Augurons", "a file where the folder goes"));
    const e2e::Result result = Run({"support", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_FALSE(result.out.isEmpty());
    ASSERT_GE(result.out.size(), 2);
    // The Auguron database cannot be made below a file either: the build fails, and the package
    // that follows the failed run cannot be made there: said, and nothing is written through it.
    EXPECT_EQ(result.err,
              Expand(QStringList{"error\tcommandRun\tThe update of the school's Augurons failed.",
                                 "error\tcommandRun\tNot a folder of the data folder's own: "
                                 "{D}/Augurons"}));
    EXPECT_TRUE(result.out.contains(
        Expand("log\tError        \t14:03:07\tKVUniversalImport::ImportUpdateSchools\t The "
               "Auguron database {D}/Augurons/Augurons.db could not be opened: unable to open "
               "database file Error opening database")));
    const QStringList out = WithoutBuild(result.out);
    ASSERT_GE(out.size(), 2);
    EXPECT_EQ(out.mid(out.size() - 2),
              Expand({"<build>",
                      "log\tError        \t14:03:07\tKVUniversalImport::ScrambleAuguronsDB\tUnable "
                      "to create: {D}/Augurons/Augurons_Scrambled.db"}));
    EXPECT_EQ(Read(Data() + "/Augurons"), "a file where the folder goes");
    ExpectStatus("{D}",
                 "The Auguron database {D}/\u2068Augurons/Augurons.db could not be opened: unable "
                 "to open database file Error opening database\u2069");
    ExpectNoTemporaryFolderLeft();
}

// Every one-letter key the import tells apart, and one beyond A-Z: the support command ends,
// and every key leaves under a pseudonym of its own.
TEST_F(SupportTest, GivesDistinctPseudonymsWhenAShapeIsUsedUp) {
    QByteArray students = "StdKey\tStdLastName\r\n";
    for (char key = 'A'; key <= 'Z'; ++key) students += QByteArray(1, key) + "\tRoe\r\n";
    students += "\xC9\tRoe\r\n";
    ASSERT_TRUE(Write("school.kxe", students));
    const e2e::Result result = Run({"support", "--path={D}"}, 30000);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    ExpectStatus("{D}", "Succeeded");
    QSet<QByteArray> pseudonyms;
    for (const QByteArray& line : Read(Data() + "/SupportPseudonyms.txt").split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() == 2 && fields[0].size() == 1) pseudonyms.insert(fields[1].toUpper());
    }
    EXPECT_EQ(pseudonyms.size(), 27);
}

// A stop request at any step of the package ends the command there, through its finish: no
// later step, no archive, a status that says the run's Augurons were saved before it.
TEST_F(SupportTest, AStopAtAPackageStepEndsTheCommand) {
    for (const char* step : {"Generate Diagnostic File", "Simulating Import for Augurons",
                             "Simulating Update for Augurons"}) {
        SCOPED_TRACE(step);
        QFile::remove(School() + "/Augurons.zip");
        qputenv("AUGURONS_TEST_STOP_AT", step);
        const e2e::Result result = Run({"support", "--path={D}"});
        qunsetenv("AUGURONS_TEST_STOP_AT");
        const QStringList progress = result.out.filter(QRegularExpression("^inc_progress\t"));
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), QString("inc_progress\t") + step);
        EXPECT_FALSE(QFileInfo::exists(School() + "/Augurons.zip"));
        ExpectStatus("{D}", "Stopped by signal 15 after the Augurons were saved.");
        ExpectNoTemporaryFolderLeft();
    }
}

// The package is wanted most when the run fails: the run still ends failed with its reason, and
// the package holds what there is, the anonymised copy of the untouched database among it.
TEST_F(SupportTest, PacksWhatThereIsAfterAFailedRun) {
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    ASSERT_TRUE(Write("school.kxe", "StdKey\tStdFullName\r\n*\r\n"));
    const e2e::Result result = Run({"support", "--path={D}"});
    EXPECT_TRUE(
        result.out.contains("log\tError        \t14:03:07\tKVUNiversalImport::ImportSchool"
                            "\tNo data found in import files."));
    EXPECT_EQ(result.err,
              QStringList{"error\tcommandRun\tThe update of the school's Augurons failed."});
    EXPECT_TRUE(
        result.out.contains("log\tWarning      \t14:03:07\tcommandRun\tThe support "
                            "package follows a failed run."));
    ExpectStatus("{D}", "No data found in import files.");
    const ziptest::Archive zip = ziptest::ReadZip(School() + "/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    for (const char* entry : {"Augurons.kxi", "Augurons_Scrambled.db", kLogFileName})
        EXPECT_TRUE(zip.Names().contains(entry)) << entry;
    EXPECT_TRUE(zip.Data(kLogFileName).contains("The support package follows a failed run."));
    EXPECT_TRUE(zip.Data("Augurons_Scrambled.db").startsWith(QByteArray("SQLite format 3\0", 16)));
    ExpectNoTemporaryFolderLeft();

    // Without an Auguron database the package goes without its copy.
    ASSERT_TRUE(QFile::remove(Data() + "/Augurons/Augurons.db"));
    ASSERT_TRUE(QFile::remove(School() + "/Augurons.zip"));
    const int logAgain = LogFileLines().size();
    const e2e::Result again = Run({"support", "--path={D}"});
    ExpectStatus("{D}", FirstError(logAgain, again));
    const ziptest::Archive bare = ziptest::ReadZip(School() + "/Augurons.zip");
    ASSERT_TRUE(bare.ok);
    EXPECT_TRUE(bare.Names().contains("Augurons.kxi"));
    EXPECT_FALSE(bare.Names().contains("Augurons_Scrambled.db"));
}

}  // namespace
