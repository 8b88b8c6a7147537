// The one door to an Auguron database's files: what it refuses to open (a link, a file of the
// database's that is no regular file), and the look at what the last build saved, which creates
// and changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>
#include <string>

#include "auguron/databasefiles.h"
#include "tests/app/test_files.h"

namespace {

using filetest::WriteFile;

class DatabaseFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }
    // A database with a settings table holding key=value, as a build saves it.
    void MakeDatabase(const QString& path, const char* key, const char* value) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        const std::string sql = std::string("CREATE TABLE settings (key, value);") +
                                "INSERT INTO settings VALUES ('" + key + "', '" + value + "');";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    QTemporaryDir dir_;
};

struct DoorCase {
    const char* name;
    // Arranges the folder "f" holding the database "f/Augurons.db".
    std::function<void(const QString& folder)> arrange;
    // UnsafeDatabaseFiles, the folder written as {F}; "" when the database may be opened.
    const char* refusal;
};

TEST_F(DatabaseFilesTest, RefusesADatabaseReachedThroughALinkOrBesideAFileThatIsNone) {
    const auto fifo = [](const QString& path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    const DoorCase cases[] = {
        {"no database yet", [](const QString&) {}, ""},
        {"a database", [](const QString& f) { ASSERT_TRUE(WriteFile(f + "/Augurons.db", "")); },
         ""},
        {"a journal beside it",
         [](const QString& f) { ASSERT_TRUE(WriteFile(f + "/Augurons.db-journal", "")); }, ""},
        {"the database a link",
         [](const QString& f) {
             ASSERT_TRUE(QFile::link(f + "/../elsewhere", f + "/Augurons.db"));
         },
         "The database folder or file is a symbolic link."},
        {"the journal a pipe", [&](const QString& f) { fifo(f + "/Augurons.db-journal"); },
         "{F}/Augurons.db-journal is not a regular file."},
        {"the write-ahead log a folder",
         [](const QString& f) { ASSERT_TRUE(QDir().mkpath(f + "/Augurons.db-wal")); },
         "{F}/Augurons.db-wal is not a regular file."},
        {"a folder in the database's place, left to SQLite's refusal",
         [](const QString& f) { ASSERT_TRUE(QDir().mkpath(f + "/Augurons.db")); }, ""},
    };
    for (const DoorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("case%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        c.arrange(folder);
        EXPECT_EQ(auguron::UnsafeDatabaseFiles(folder + "/Augurons.db").toStdString(),
                  QString(c.refusal).replace("{F}", folder).toStdString());
    }
    // A folder that is a link is refused whatever it holds.
    ASSERT_TRUE(QDir().mkpath(Path("real")));
    ASSERT_TRUE(QFile::link(Path("real"), Path("linked")));
    EXPECT_EQ(auguron::UnsafeDatabaseFiles(Path("linked/Augurons.db")).toStdString(),
              "The database folder or file is a symbolic link.");
    sqlite3* db = nullptr;
    QString error;
    EXPECT_NE(auguron::OpenDatabase(Path("linked/Augurons.db"),
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db, &error),
              SQLITE_OK);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(error.toStdString(), "The database folder or file is a symbolic link.");
    EXPECT_FALSE(QFileInfo::exists(Path("real/Augurons.db"))) << "nothing made through the link";
}

TEST_F(DatabaseFilesTest, ReadsWhatTheLastBuildSavedAndMakesNothing) {
    const QString data = Path("data");
    ASSERT_TRUE(QDir().mkpath(data));
    // No database: nothing read, nothing made.
    EXPECT_EQ(auguron::ReadSavedSetting(data, "KEY"), QString());
    EXPECT_FALSE(QFileInfo::exists(data + "/Augurons"));

    MakeDatabase(data + "/Augurons/Augurons.db", "KEY", "1");
    EXPECT_EQ(auguron::ReadSavedSetting(data, "KEY"), "1");
    EXPECT_EQ(auguron::ReadSavedSetting(data + "/", "KEY"), "1");
    EXPECT_EQ(auguron::ReadSavedSetting(data, "OTHER"), QString());
    EXPECT_EQ(auguron::ReadSavedSetting(QString(), "KEY"), QString());
    EXPECT_EQ(QDir(data + "/Augurons").entryList(QDir::Files), QStringList{"Augurons.db"})
        << "no journal left behind";

    // Another school's database reached through a linked "Augurons" is never read.
    const QString linked = Path("linked");
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(data + "/Augurons", linked + "/Augurons"));
    EXPECT_EQ(auguron::ReadSavedSetting(linked, "KEY"), QString());
    // Nor one that is not a database.
    ASSERT_TRUE(WriteFile(Path("junk/Augurons/Augurons.db"), "not a database"));
    EXPECT_EQ(auguron::ReadSavedSetting(Path("junk"), "KEY"), QString());
}

}  // namespace
