// Runs whose writes fail: a disk that fills up (a file-size limit stands in for it, as the tests
// cannot fill a disk) and a data folder the running user may not write. The failures must show
// in the lines and the status, and nothing half-written may stay behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "tests/database_dump.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/generated_school.h"

namespace {

using dbdump::DumpDatabase;

using e2e::E2eTest;

// Limits the size of every file the children started meanwhile may write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// integrity_check's answer and the rows of the settings table, "key=value" in key order.
QStringList CheckDatabase(const QString& path) {
    QStringList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "full_disk_check");
        db.setDatabaseName(path);
        if (!db.open()) return {"<cannot open>"};
        QSqlQuery query(db);
        query.exec("PRAGMA integrity_check");
        result.append(query.next() ? query.value(0).toString() : "<no answer>");
        query.exec("SELECT key, value FROM settings ORDER BY key");
        while (query.next())
            result.append(query.value(0).toString() + "=" + query.value(1).toString());
    }
    QSqlDatabase::removeDatabase("full_disk_check");
    return result;
}

class WriteFailureTest : public E2eTest {
protected:
    bool WriteExtract(const QString& path, const QByteArray& bytes) const {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // What a path holds: a file's bytes, or a folder's names and their bytes.
    static QByteArray Snapshot(const QString& path) {
        if (!QFileInfo(path).isDir()) return Read(path);
        QByteArray all = "folder:";
        for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            all += name.toUtf8() + "=" + Read(path + "/" + name) + ";";
        return all;
    }
};

TEST_F(WriteFailureTest, ABuildThatCannotBeSavedFailsTheRunAndTheNextRunBuildsAgain) {
    ASSERT_TRUE(WriteExtract(Data() + "/school.kxe", "StdKey\tStdLastName\r\n1\tA\r\n"));
    e2e::Result failed;
    {
        // Room for the school database's small files, not for the alert database.
        const FileSizeLimit limit(20000);
        failed = Run({"run", "--path={D}"});
    }
    EXPECT_EQ(failed.err,
              QStringList{"error\tcommandRun\tThe update of the school's Augurons failed."});
    EXPECT_TRUE(
        failed.out.contains("log\tError        \t14:03:07\tKVUniversalImport::"
                            "ImportUpdateSchools\t The Auguron build failed: disk I/O error"))
        << failed.out.join("\n").toStdString();
    ExpectStatus("{D}", "The Auguron build failed: disk I/O error");
    ExpectNoTemporaryFolderLeft();

    const e2e::Result next = Run({"run", "--path={D}"});
    EXPECT_EQ(next.exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    const QStringList database = CheckDatabase(Data() + "/Augurons/Augurons.db");
    EXPECT_EQ(database.value(0), "ok");
    EXPECT_TRUE(database.contains("SCHOOL_YEAR=")) << database.join(", ").toStdString();
}

// A temporary folder that fills while the school's working database is written: the file that
// could not be written is named as the system names it, and marked whole in the status, as its
// folder may name the user.
TEST_F(WriteFailureTest, ATemporaryFolderThatFillsIsNamedInTheSystemsForm) {
    ASSERT_TRUE(WriteExtract(Data() + "/school.kxe", "StdKey\tStdLastName\r\n1\tA\r\n"));
    e2e::Result failed;
    {
        // Room for the status files, not for the working database's first table.
        const FileSizeLimit limit(2000);
        failed = Run({"run", "--path={D}"});
    }
    const QString file =
        QRegularExpression::escape(Root() + "/tmp/hrb/") + "[^ \\\\]+/localDB/\\S+";
    ASSERT_EQ(failed.err.size(), 1);
    EXPECT_TRUE(QRegularExpression("^error\tcommandRun\tError writing to file: " + file + "$")
                    .match(failed.err.front())
                    .hasMatch())
        << failed.err.front().toStdString();
    const QString status = QString::fromUtf8(Read(Data() + "/BuilderStatus.tmp"));
    EXPECT_TRUE(QRegularExpression(QString("^") + e2e::kStatusTime +
                                   "\tFailed\tError writing to file: \u2068" + file + "\u2069\r\n$")
                    .match(status)
                    .hasMatch())
        << status.toStdString();
    ExpectNoTemporaryFolderLeft();
}

// A status line that does not fit leaves the status file of before as it was, never one cut
// short; the marker, which fits, is replaced.
TEST_F(WriteFailureTest, AStatusFileThatCannotBeWrittenInFullKeepsTheOldOne) {
    const QByteArray old = "2015/05/31 09:00:00\tSucceeded\tSucceeded\r\n";
    ASSERT_TRUE(WriteExtract(Data() + "/BuilderStatus.tmp", old));
    ASSERT_TRUE(WriteExtract(Data() + "/finished_builder.tmp", "old"));
    e2e::Result result;
    {
        const FileSizeLimit limit(32);
        result = Run({"version", "--path={D}"});
    }
    EXPECT_EQ(result.err,
              Expand(QStringList{"error\tStatus\tCould not write BuilderStatus.tmp in {D}"}));
    EXPECT_EQ(Read(Data() + "/BuilderStatus.tmp"), old);
    EXPECT_EQ(Read(Data() + "/finished_builder.tmp"), "finished\r\n");
    EXPECT_EQ(QDir(Data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"BuilderStatus.tmp", "finished_builder.tmp"}));
}

TEST_F(WriteFailureTest, ADiskThatFillsDuringTheBuildLeavesThePreviousBuildForTheNextRun) {
    // The reference: the school and its update, built without interruption in a folder of its own.
    const e2e::GeneratedSchool school(300);
    const QString reference = Root() + "/reference";
    const QString database = "/Augurons/Augurons.db";
    for (const QString& folder : {Data(), reference}) {
        ASSERT_TRUE(school.WriteFull(folder));
        const e2e::Result built = Run({"run", "--path=" + folder});
        ASSERT_EQ(built.err, QStringList());
        // The generated school's data is well formed.
        e2e::ExpectNoRefusal(built);
        // Time frames the school no longer has make the database larger than any file of the
        // school database, so that the file-size limit stops the Auguron build and nothing else.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "full_disk_pad");
            db.setDatabaseName(folder + database);
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(QSqlQuery(db).exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                "INSERT INTO timeframe_cache SELECT 'OLD' || i, printf('%.90c', 'x'), i, 'OLD', 1 "
                "FROM n"));
        }
        QSqlDatabase::removeDatabase("full_disk_pad");
        ASSERT_TRUE(QDir(folder).mkpath("Updates"));
        ASSERT_TRUE(WriteExtract(folder + "/Updates/v2.kxu", school.Update()));
    }
    const QStringList base = DumpDatabase(Data() + database);
    const qint64 size = QFileInfo(Data() + database).size();
    ASSERT_EQ(Run({"run", "--path=" + reference}).err, QStringList());
    const QStringList built = DumpDatabase(reference + database);
    ASSERT_NE(built, base);

    for (const int tenths : {5, 7, 9}) {
        const qint64 limit = size * tenths / 10;
        SCOPED_TRACE(::testing::Message() << "file size limit " << limit);
        e2e::Result failed;
        {
            const FileSizeLimit fileSizeLimit(static_cast<rlim_t>(limit));
            failed = Run({"run", "--path={D}"});
        }
        EXPECT_EQ(failed.err,
                  QStringList{"error\tcommandRun\tThe update of the school's Augurons failed."});
        const QStringList stops = failed.out.filter(
            "\tKVUniversalImport::ImportUpdateSchools\t The Auguron build failed: ");
        EXPECT_EQ(stops.size(), 1) << failed.out.join("\n").toStdString();
        ExpectStatus("{D}", "The Auguron build failed: disk I/O error");
        EXPECT_EQ(DumpDatabase(Data() + database), base);
    }
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    ExpectStatus("{D}", "Succeeded");
    // The reference's extracts are the same bytes, written at another time, in a folder with a
    // salt of its own.
    EXPECT_EQ(dbdump::WithoutFolderSalt(dbdump::WithoutFileTimes(DumpDatabase(Data() + database))),
              dbdump::WithoutFolderSalt(dbdump::WithoutFileTimes(built)));
}

// Run as a user without rights to the data folder (the tests can arrange that only as root).
TEST_F(WriteFailureTest, AFolderTheUserMayNotWriteIsReportedAndLeftAsItWas) {
    ASSERT_TRUE(WriteExtract(Data() + "/school.kxe", "StdKey\tStdLastName\r\n1\tA\r\n"));
    const std::string unprivileged = RunAsAnotherUser(false);
    if (!unprivileged.empty()) GTEST_SKIP() << unprivileged;

    const e2e::Result result = Run({"run", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    // Nor can it create the Auguron database there: the run fails.
    EXPECT_EQ(result.err,
              Expand(QStringList{"error\tcommandRun\tThe update of the school's Augurons failed.",
                                 "error\tStatus\tCould not write BuilderStatus.tmp in {D}",
                                 "error\tStatus\tCould not write finished_builder.tmp in {D}"}));
    EXPECT_TRUE(
        result.out.contains(Expand("warning\tLog File Error\tCould not write to: "
                                   "{D}Augurons. Will now write to: "
                                   "{R}/home/Documents/Augurons")))
        << result.out.join("\n").toStdString();
    EXPECT_FALSE(result.out.contains("builder_complete"));
    EXPECT_EQ(QDir(Data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"school.kxe"});
    EXPECT_TRUE(QFileInfo::exists(Root() + "/home/Documents/Augurons-2015-06-01.log"));
    ExpectNoTemporaryFolderLeft();
}

// Runs SQL on a connection of the test's own, which stays open as long as the object.
class OtherProgram {
public:
    explicit OtherProgram(const QString& file) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other_program");
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
    }
    ~OtherProgram() {
        QSqlDatabase::database("other_program").close();
        QSqlDatabase::removeDatabase("other_program");
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    bool Exec(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database("other_program"));
        return query.exec(sql);
    }
};

TEST_F(WriteFailureTest, AnAuguronDatabaseThatCannotBeUsedFailsTheRunAndIsLeftAsItWas) {
    const QString file = Data() + "/Augurons/Augurons.db";
    const struct {
        const char* name;
        void (*prepare)(const QString& file);
        const char* reason;
    } kCases[] = {
        {"a folder in its place",
         [](const QString& f) {
             ASSERT_TRUE(QDir().mkpath(f));
             QFile inside(f + "/kept.txt");
             ASSERT_TRUE(inside.open(QIODevice::WriteOnly) && inside.write("kept") == 4);
         },
         "The Auguron database {D}/Augurons/Augurons.db could not be opened: unable to open "
         "database file Error opening database"},
        {"bytes that are no database",
         [](const QString& f) {
             QByteArray bytes(8192, '\0');
             for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 % 251);
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
         },
         "The Auguron database {D}/Augurons/Augurons.db could not be used: file is not a "
         "database"},
        {"another program's database",
         [](const QString& f) {
             OtherProgram other(f);
             ASSERT_TRUE(other.Exec("CREATE TABLE ledger (entry text)"));
             ASSERT_TRUE(other.Exec("INSERT INTO ledger VALUES ('kept')"));
         },
         "The Auguron database {D}/Augurons/Augurons.db is not an Auguron database: it holds "
         "tables of another program."},
    };
    ASSERT_TRUE(WriteExtract(Data() + "/school.kxe", "StdKey\tStdLastName\r\n1\tA\r\n"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(Data() + "/Augurons").removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Data() + "/Augurons"));
        c.prepare(file);
        const QByteArray before = Snapshot(file);
        const e2e::Result result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.err,
                  QStringList{"error\tcommandRun\tThe update of the school's Augurons failed."});
        EXPECT_TRUE(result.out.contains(
            Expand("log\tError        \t14:03:07\tKVUniversalImport::ImportUpdateSchools\t " +
                   QString(c.reason))))
            << result.out.join("\n").toStdString();
        // The log marks the rest of the line after the data folder as the database's failure.
        ExpectStatus("{D}", QString(c.reason).replace("{D}/", "{D}/\u2068").append(QChar(0x2069)));
        EXPECT_EQ(Snapshot(file), before);
    }

    // A writer that holds the database past the wait: the run fails, the next one builds.
    ASSERT_TRUE(QDir(Data() + "/Augurons").removeRecursively());
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    const QByteArray built = Snapshot(file);
    {
        OtherProgram writer(file);
        ASSERT_TRUE(writer.Exec("BEGIN EXCLUSIVE"));
        const e2e::Result locked = Run({"run", "--path={D}"});
        EXPECT_TRUE(locked.out.contains(Expand(
            "log\tError        \t14:03:07\tKVUniversalImport::ImportUpdateSchools\t The Auguron "
            "database {D}/Augurons/Augurons.db could not be used: the Auguron database is in use "
            "by another program")))
            << locked.out.join("\n").toStdString();
        ExpectStatus("{D}",
                     "The Auguron database {D}/\u2068Augurons/Augurons.db could not be used: the "
                     "Auguron database is in use by another program\u2069");
        EXPECT_TRUE(writer.Exec("ROLLBACK"));
    }
    EXPECT_EQ(Snapshot(file), built);
    EXPECT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    ExpectStatus("{D}", "Succeeded");
}

}  // namespace
