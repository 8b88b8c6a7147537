// A run on a disk that fills up: the program sees its writes fail (a file-size limit stands in
// for the full disk, which the tests cannot arrange). The run must end "Failed" with the
// failure in its lines, and the alert database of the previous run must stay whole.
#include <gtest/gtest.h>

#include <sys/resource.h>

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

class FullDiskTest : public E2eTest {
protected:
    bool WriteExtract(const QString& path, const QByteArray& bytes) const {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
};

TEST_F(FullDiskTest, ABuildThatCannotBeSavedFailsTheRunAndTheNextRunBuildsAgain) {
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

}  // namespace
