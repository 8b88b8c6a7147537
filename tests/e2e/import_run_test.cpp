// The run command on a small data folder: a full extract that includes a second file and an
// update extract staged from "Updates".
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

class ImportRunTest : public E2eTest {
protected:
    // Copies the files of tests/data/<name> into the data folder.
    void CopyData(const QString& name) {
        const QDir source(QString::fromUtf8(AUGURONS_TEST_DATA) + "/" + name);
        for (const char* relative : {"school.kxe", "students2.txt", "Updates/u1.kxu"}) {
            const QString target = Data() + "/" + relative;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            ASSERT_TRUE(QFile::copy(source.filePath(relative), target)) << relative;
        }
    }
};

TEST_F(ImportRunTest, ReadsTheFullExtractItsIncludeAndTheUpdate) {
    CopyData("import_run");
    const e2e::Result result = Run({"run", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    QStringList progress;
    for (const QString& line : result.out)
        if (line.startsWith("inc_progress") || line.startsWith("start_progress") ||
            line.startsWith("end_progress") || line.startsWith("builder_complete"))
            progress.append(line);
    EXPECT_EQ(
        progress.mid(0, 7),
        QStringList(
            {"start_progress\t37", "inc_progress\tAugurons School Settings loaded...",
             "inc_progress\tImporting Augurons...", "inc_progress\tProcessing File school.kxe",
             "inc_progress\tProcessing File students2.txt", "inc_progress\tUpdating Augurons...",
             "inc_progress\tProcessing File u1.kxu"}));
    EXPECT_EQ(progress.mid(progress.size() - 3), QStringList({"inc_progress\tAugurons Generated.",
                                                              "end_progress", "builder_complete"}));
    for (const QString& line : result.out)
        EXPECT_FALSE(line.startsWith("log\tError") || line.startsWith("log\tWarning"))
            << line.toStdString();
    // The school went through the optimiser to its Auguron database with the 21 kinds.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "import_run");
        db.setDatabaseName(Data() + "/Augurons/Augurons.db");
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("SELECT COUNT(*) FROM augr_type"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 21);
    }
    QSqlDatabase::removeDatabase("import_run");
    // The update was staged beside the full extract, and the run succeeded.
    EXPECT_TRUE(QFileInfo::exists(Data() + "/u1.kxu"));
    ExpectStatus("{D}", "Succeeded");
    ExpectNoTemporaryFolderLeft();
}

}  // namespace
