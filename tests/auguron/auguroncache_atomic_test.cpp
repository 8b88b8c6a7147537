// One build is one transaction: a build killed or refused at its end leaves the database as the
// previous build left it.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "tests/auguron/auguron_fixture.h"

namespace {

void CacheSchool(AuguronCache& c, const char* address) {
    EXPECT_TRUE(c.PutAddress("S1", "Home", address, ""));
    EXPECT_TRUE(c.PutLocker("S2", "L1"));
    EXPECT_TRUE(c.PutStudent("S1", "Ann", "Lee", "", "C1", "09", "20140825"));
    EXPECT_TRUE(c.PutPeriodAttendance("S1", "P1", "1", "A", "20150529", 1, 0, 0, "C1"));
    EXPECT_TRUE(c.CreateNewAuguron("S1", "address", "Address Change", "Moved", "", address, 2, ""));
}

// Every table's rows, in the order of the schema.
QStringList Dump() {
    QStringList dump;
    for (const QString& table :
         QueryRows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid")) {
        dump << "[" + table + "]";
        dump << QueryRows("SELECT * FROM " + table + " ORDER BY rowid");
    }
    return dump;
}

class ReaderConnection {
public:
    explicit ReaderConnection(const QString& file) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
    }
    ~ReaderConnection() {
        QSqlDatabase::database("reader").close();
        QSqlDatabase::removeDatabase("reader");
    }
    bool Exec(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database("reader"));
        return query.exec(sql);
    }
};

}  // namespace

TEST_F(AuguronTest, UnfinishedBuildIsRolledBack) {
    ASSERT_TRUE(Begin());
    CacheSchool(cache(), "1 Main");
    ASSERT_TRUE(Finish());
    const QStringList committed = Dump();

    ASSERT_TRUE(Begin());
    CacheSchool(cache(), "2 Oak");
    cache_.reset();
    EXPECT_EQ(Dump(), committed);
}

TEST_F(AuguronTest, KilledBuildLeavesThePreviousBuild) {
    ASSERT_TRUE(Begin());
    CacheSchool(cache(), "1 Main");
    ASSERT_TRUE(Finish());
    QTemporaryDir copy;
    ASSERT_TRUE(QDir(copy.path()).mkdir("Augurons"));
    ASSERT_TRUE(QFile::copy(DatabaseFile(), copy.path() + "/Augurons/Augurons.db"));

    QProcess helper;
    helper.start(AUGURON_KILL_HELPER, {Folder(), "2015"});
    ASSERT_TRUE(helper.waitForFinished(120000));
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit)
        << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(DatabaseFile() + "-journal"));

    {
        ReaderConnection check(DatabaseFile());
        QSqlQuery integrity(QSqlDatabase::database("reader"));
        ASSERT_TRUE(integrity.exec("PRAGMA integrity_check"));
        ASSERT_TRUE(integrity.next());
        EXPECT_EQ(integrity.value(0).toString(), "ok");
    }

    ASSERT_TRUE(Begin());
    CacheSchool(cache(), "3 Pine");
    ASSERT_TRUE(Finish());
    const QStringList afterKill = Dump();
    ASSERT_TRUE(BeginIn(InternalFolder(copy.path()), "2015"));
    CacheSchool(cache(), "3 Pine");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(afterKill, Dump());
    EXPECT_TRUE(afterKill.contains("S1|Home|1 Main||0"));
}

TEST_F(AuguronTest, RefusedCommitIsRolledBackAndReported) {
    ASSERT_TRUE(Begin());
    CacheSchool(cache(), "1 Main");
    ASSERT_TRUE(Finish());
    const QStringList committed = Dump();

    ASSERT_TRUE(Begin());
    CacheSchool(cache(), "2 Oak");
    {
        // A reader in the middle of a read transaction holds its lock until it ends.
        ReaderConnection reader(DatabaseFile());
        ASSERT_TRUE(reader.Exec("BEGIN"));
        ASSERT_TRUE(reader.Exec("SELECT count(*) FROM auguron"));
        AuguronCache::SetLockWaitForTesting(200);
        EXPECT_FALSE(cache().finishBuild());
        AuguronCache::SetLockWaitForTesting(0);
        EXPECT_TRUE(reader.Exec("COMMIT"));
    }
    EXPECT_EQ(LogTexts(4), QStringList{"The Auguron database is in use by another program; the "
                                       "build waits for it."});
    const QStringList refusals = LogTexts(3);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0],
              "The Auguron build could not be saved: the Auguron database is in use by another "
              "program");
    EXPECT_FALSE(cache().isBuildOpen());
    EXPECT_FALSE(cache().PutLocker("S2", "L3"));
    cache_.reset();
    EXPECT_EQ(Dump(), committed);
}

TEST_F(AuguronTest, BuildThatCannotLockTheDatabaseRunsNothing) {
    ASSERT_TRUE(Begin());
    ASSERT_TRUE(Finish());
    ReaderConnection writer(DatabaseFile());
    ASSERT_TRUE(writer.Exec("BEGIN IMMEDIATE"));
    EXPECT_FALSE(Begin());
    EXPECT_FALSE(cache().isBuildOpen());
    const QStringList refusals = LogTexts(3);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals[0].startsWith("init: database is locked")) << refusals[0].toStdString();
    EXPECT_FALSE(cache().PutLocker("S2", "L3"));
    cache_.reset();
    EXPECT_TRUE(writer.Exec("ROLLBACK"));
}

TEST_F(AuguronTest, AStatementThatLosesTheBuildEndsItAndRunsNoOther) {
    const struct {
        const char* name;
        bool (*write)(AuguronCache&, const QString& key);
    } kWrites[] = {
        {"cache rows",
         [](AuguronCache& c, const QString& key) {
             return c.PutAddress(key, "Home", QString(300, 'a'), "");
         }},
        {"Auguron rows",
         [](AuguronCache& c, const QString& key) {
             return c.CreateNewAuguron(key, "address", "Address Change", QString(300, 'd'), "", "",
                                       2, "");
         }},
    };
    ASSERT_TRUE(Begin());
    CacheSchool(cache(), "1 Main");
    ASSERT_TRUE(Finish());
    const QStringList committed = Dump();

    for (const auto& write : kWrites) {
        SCOPED_TRACE(write.name);
        ASSERT_TRUE(Begin());
        CacheSchool(cache(), "2 Oak");
        // The disk is full from here on: the file may not grow by another page.
        const QString pages = QueryRows("PRAGMA page_count").value(0);
        ASSERT_TRUE(QSqlQuery(QSqlDatabase::database()).exec("PRAGMA max_page_count = " + pages));
        QString reason;
        int written = 0;
        try {
            while (written < 100000 && write.write(cache(), "S" + QString::number(written)))
                ++written;
        } catch (const AuguronBuildFailure& e) {
            reason = QString::fromLatin1(e.what());
        }
        EXPECT_EQ(reason, "The Auguron build failed: database or disk is full");
        EXPECT_FALSE(cache().isBuildOpen());
        EXPECT_FALSE(cache().PutLocker("S2", "L3"));
        EXPECT_FALSE(cache().finishBuild());
        cache_.reset();
        EXPECT_EQ(Dump(), committed);
    }
}

// A statement the database refuses (here a trigger of the school's own) leaves the build without
// what it was to write: the build is not saved, and says which statement failed.
TEST_F(AuguronTest, AStatementTheDatabaseRefusesKeepsTheBuildFromBeingSaved) {
    ASSERT_TRUE(Begin());
    CacheSchool(cache(), "1 Main");
    ASSERT_TRUE(Finish());
    const QStringList committed = Dump();
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database())
                    .exec("CREATE TRIGGER refuse BEFORE INSERT ON auguron BEGIN SELECT "
                          "RAISE(ABORT, 'refused by the school'); END"));

    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutAddress("S1", "Home", "2 Oak", ""));
    EXPECT_FALSE(
        cache().CreateNewAuguron("S1", "address", "Address Change", "Moved", "", "2 Oak", 2, ""));
    EXPECT_TRUE(cache().PutLocker("S2", "L2"));
    EXPECT_FALSE(cache().finishBuild());
    EXPECT_FALSE(cache().isBuildOpen());
    EXPECT_EQ(cache().unusableReason(),
              "The Auguron build failed: CreateNewAuguron: refused by the school Unable to fetch "
              "row");
    EXPECT_EQ(LogTexts(3), QStringList{cache().unusableReason()});
    cache_.reset();
    EXPECT_EQ(Dump(), committed);
}
