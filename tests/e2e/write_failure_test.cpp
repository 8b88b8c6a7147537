// Runs whose writes fail: a disk that fills up (a file-size limit stands in for it, as the tests
// cannot fill a disk) and a data folder the running user may not write. The failures must show
// in the lines and the status, and nothing half-written may stay behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "tests/e2e/e2e_support.h"

namespace {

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
                            "ImportUpdateSchools\t The Auguron build could not be saved."))
        << failed.out.join("\n").toStdString();
    ExpectStatus("{D}", "Builder Failed.");
    ExpectNoTemporaryFolderLeft();

    const e2e::Result next = Run({"run", "--path={D}"});
    EXPECT_EQ(next.exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    const QStringList database = CheckDatabase(Data() + "/Augurons/Augurons.db");
    EXPECT_EQ(database.value(0), "ok");
    EXPECT_TRUE(database.contains("SCHOOL_YEAR=")) << database.join(", ").toStdString();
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

// Run as a user without rights to the data folder (the tests can arrange that only as root).
TEST_F(WriteFailureTest, AFolderTheUserMayNotWriteIsReportedAndLeftAsItWas) {
    ASSERT_TRUE(WriteExtract(Data() + "/school.kxe", "StdKey\tStdLastName\r\n1\tA\r\n"));
    const std::string unprivileged = RunAsAnotherUser(false);
    if (!unprivileged.empty()) GTEST_SKIP() << unprivileged;

    const e2e::Result result = Run({"run", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err,
              Expand(QStringList{"error\tStatus\tCould not write BuilderStatus.tmp in {D}",
                                 "error\tStatus\tCould not write finished_builder.tmp in {D}"}));
    EXPECT_TRUE(
        result.out.contains(Expand("warning\tLog File Error\tCould not write to: "
                                   "{D}Augurons. Will now write to: "
                                   "{R}/home/Documents/Augurons")))
        << result.out.join("\n").toStdString();
    EXPECT_TRUE(result.out.contains("builder_complete"));
    EXPECT_EQ(QDir(Data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"school.kxe"});
    EXPECT_TRUE(QFileInfo::exists(Root() + "/home/Documents/Augurons-2015-06-01.log"));
    ExpectNoTemporaryFolderLeft();
}

}  // namespace
