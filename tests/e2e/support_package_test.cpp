// The support command on a school whose second export changes something of every kind that names
// a person: nothing of the fixture's personal values may leave in the archive, and the package
// replays the school's extracts as the import read them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "tests/app/zip_reader.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

const QString kFixture = QString::fromUtf8(AUGURONS_TEST_DATA) + "/support-school";

class SupportPackageTest : public E2eTest {
protected:
    // Puts the school's export of that version in the folder, in place of the earlier one.
    void Export(const QString& folder, const QString& version) {
        const QString target = folder + "/school.kxe";
        QFile::remove(target);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(kFixture + "/" + version + "/school.kxe", target));
    }
    static QStringList Tokens() {
        QStringList tokens;
        for (const QByteArray& line : Read(kFixture + "/tokens.txt").split('\n'))
            if (!line.isEmpty()) tokens.append(QString::fromLatin1(line).toLower());
        return tokens;
    }
    // Rows of the cache table in the folder's Auguron database.
    static int Count(const QString& folder, const QString& table) {
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count");
            db.setDatabaseName(folder + "/Augurons/Augurons.db");
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec("SELECT COUNT(*) FROM " + table) && query.next())
                    count = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase("count");
        return count;
    }
};

TEST_F(SupportPackageTest, ShipsNoPersonalValueAndAReplayOfTheExtracts) {
    Export(Data(), "v1");
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    Export(Data(), "v2");
    const e2e::Result result = Run({"support", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    for (const char* line :
         {"log\tInformational\t14:03:07\tKVUniversalImport::ScrambleAuguronsDB\tProcessing "
          "Augurons database at: {D}/Augurons/Augurons_Scrambled.db",
          "inc_progress\tGenerate Diagnostic File", "inc_progress\tSimulating Import for Augurons",
          "inc_progress\tSimulating Update for Augurons"})
        EXPECT_TRUE(result.out.contains(Expand(QString(line)))) << line;
    ExpectStatus("{D}", "Succeeded");

    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    EXPECT_TRUE(zip.Names().contains("Augurons.kxi"));
    EXPECT_TRUE(zip.Names().contains("Augurons_Scrambled.db"));
    const QStringList tokens = Tokens();
    ASSERT_FALSE(tokens.isEmpty());
    for (const QString& name : zip.Names()) {
        const QByteArray bytes = zip.Data(name).toLower();
        for (const QString& token : tokens)
            EXPECT_FALSE(bytes.contains(token.toLatin1()))
                << token.toStdString() << " in " << name.toStdString();
    }
    // The school's own files still hold them: the test's tokens are really there to be found.
    EXPECT_TRUE(Read(Data() + "/school.kxe").toLower().contains("quillfeather"));

    // The package alone, in a folder of its own, reads as the school's export did.
    const QString replay = Root() + "/replay";
    ASSERT_TRUE(QDir().mkpath(replay));
    QFile package(replay + "/Augurons.kxi");
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write(zip.Data("Augurons.kxi"));
    package.close();
    ASSERT_EQ(Run({"run", "--path=" + replay}).exitCode, 0);
    for (const char* table : {"student_cache", "student_contact_cache"}) {
        SCOPED_TRACE(table);
        EXPECT_GE(Count(Data(), table), 0);
        EXPECT_EQ(Count(replay, table), Count(Data(), table));
    }
}

}  // namespace
