#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "auguron/auguroncache.h"
#include "core/xexception.h"
#include "core/xfile.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvimpexception.h"
#include "import/kvuniversalimport.h"
#include "import/kvupdatefile.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "recorddb/school/kvdbcalendar.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// Stands in for the log manager: any object with the log slot.
class LogRecorder : public QObject {
    Q_OBJECT
public:
    struct Line {
        int level;
        QString message;
        QString method;
    };
    std::vector<Line> lines;

public slots:
    void log(int logLevel, const LogMessage& message, const QString& method) {
        lines.push_back({logLevel, message.plain(), method});
    }
};

// The message writer's lines go to strings for the life of the fixture.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        out_.setString(&outText_);
        err_.setString(&errText_);
        SISMessageWriter::instance()->setStreamsForTesting(&out_, &err_);
    }
    void TearDown() override {
        SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr);
    }

    QString outText_;
    QString errText_;
    QTextStream out_;
    QTextStream err_;
    SchoolList schools_;
};

TEST_F(ImportTest, SignalsReachTheLogReceiverAndTheMessageWriter) {
    LogRecorder receiver;
    const ProviderFilters filters("");
    KVUniversalImport import(&schools_, nullptr, &filters, &receiver, false);
    EXPECT_EQ(import.parent(), nullptr);

    import.log_slot(3, "copy failed", "KVUniversalImport::ScrambleAuguronsDB");
    ASSERT_EQ(receiver.lines.size(), 1u);
    EXPECT_EQ(receiver.lines[0].level, 3);
    EXPECT_EQ(receiver.lines[0].message, "copy failed");
    EXPECT_EQ(receiver.lines[0].method, "KVUniversalImport::ScrambleAuguronsDB");

    emit import.writeProgressIncrement("Importing Augurons...");
    emit import.writeProgressWarning("careful");
    emit import.writeProgress("start_progress", 7);
    emit import.writeError("run", "broken line");
    // Each connection exists once: one line per emission, written before emit returns.
    EXPECT_EQ(outText_,
              "inc_progress\tImporting Augurons...\nwarn_progress\tcareful\nstart_progress\t7\n");
    EXPECT_EQ(errText_, "error\trun\tbroken line\n");
}

TEST_F(ImportTest, WithoutLogReceiverLogLinesGoNowhere) {
    KVUniversalImport import(&schools_, nullptr, nullptr, nullptr, false);
    import.log_slot(3, "nobody listens", "m");
    EXPECT_TRUE(outText_.isEmpty());
    EXPECT_TRUE(errText_.isEmpty());
    EXPECT_TRUE(import.Filters().productKey().isEmpty());
}

TEST_F(ImportTest, KeepsItsOwnCopyOfTheFilters) {
    auto filters = std::make_unique<ProviderFilters>("kestravane", QStringList{"16"});
    KVUniversalImport import(&schools_, nullptr, filters.get(), nullptr, false);
    filters.reset();
    EXPECT_EQ(import.Filters().productKey(), "kestravane");
    EXPECT_FALSE(import.Filters().includeStaffContacts());
    EXPECT_TRUE(import.Filters().includeStaffNotes());
}

// ---- staging of update extracts ----

class StagingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Os(const QString& relative) const { return dir_.path() + "/" + relative; }
    XFileSpec SchoolFolder() const {
        return XFileSpec((platform::FromOsPath(dir_.path()) + "\\").c_str(), kXFileCodeUnknown,
                         kXFileCodeUnknown);
    }
    void Write(const QString& relative, const QByteArray& bytes, qint64 secsSinceEpoch = 0) {
        QFile file(Os(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
        file.close();
        if (secsSinceEpoch != 0) {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC),
                                         QFileDevice::FileModificationTime));
            file.close();
        }
    }
    void Folder(const QString& relative) { ASSERT_TRUE(QDir(dir_.path()).mkpath(relative)); }
    QByteArray Read(const QString& relative) const {
        QFile file(Os(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList Names(const QString& relative = QString()) const {
        QDir folder(Os(relative));
        return folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }

    QTemporaryDir dir_;
};

TEST_F(StagingTest, CopiesUpdateExtractsOfAnyCaseAndKeepsExistingFiles) {
    Folder("Updates");
    const qint64 stamp = 1433160000;  // 2015-06-01 12:00:00 UTC
    Write("Updates/a.KXU", "new a", stamp);
    Write("Updates/b.kxu", "new b", stamp + 1);
    Write("Updates/c.Kxu", "new c", stamp + 2);
    Write("Updates/notes.txt", "not an extract");
    Write("Updates/full.kxe", "not an update");
    Folder("Updates/folder.kxu");
    Write("b.kxu", "old b");
    Write("C.KXU", "old c");

    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());

    // A file already there under an update's name is another file: the update goes beside it,
    // under its name and modification time.
    EXPECT_EQ(Names(), QStringList({"C.KXU", "Updates", "a.KXU", "b.kxu", "b~20150601120001000.kxu",
                                    "c~20150601120002000.Kxu"}));
    EXPECT_EQ(Read("a.KXU"), "new a");
    EXPECT_EQ(QFileInfo(Os("a.KXU")).lastModified().toUTC().toSecsSinceEpoch(), stamp);
    EXPECT_EQ(Read("b.kxu"), "old b") << "an existing file is never replaced";
    EXPECT_EQ(Read("C.KXU"), "old c") << "nor one whose name differs only in case";
    EXPECT_EQ(Read("b~20150601120001000.kxu"), "new b");
    EXPECT_EQ(Read("c~20150601120002000.Kxu"), "new c");
    // The extracts stay in "Updates".
    EXPECT_EQ(Names("Updates"),
              QStringList({"a.KXU", "b.kxu", "c.Kxu", "folder.kxu", "full.kxe", "notes.txt"}));

    // A second staging finds every copy in place; the one file written anew goes beside its
    // older copy, and a third staging changes nothing.
    Write("Updates/a.KXU", "changed a", stamp + 3);
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Read("a.KXU"), "new a");
    EXPECT_EQ(Read("a~20150601120003000.KXU"), "changed a");
    const QStringList staged = Names();
    EXPECT_EQ(staged.size(), 7);
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Names(), staged);
}

// Waiting for the disk once per copy made a night of many small updates take seconds: the copies
// are written to the disk together, and their names after them. A name taken earlier in the
// batch holds as a name already in the folder does.
TEST_F(StagingTest, ManyUpdatesWaitForTheDiskTwiceInAll) {
    Folder("Updates");
    constexpr int kUpdates = 20;
    constexpr qint64 kStamp = 1433160000;  // 2015-06-01 12:00:00 UTC
    // Name, bytes and modification time of each staged copy.
    QStringList expected;
    for (int i = 0; i < kUpdates; ++i) {
        const QString name = QStringLiteral("u%1.kxu").arg(i, 2, 10, QLatin1Char('0'));
        Write("Updates/" + name, "update " + QByteArray::number(i), kStamp + i);
        expected << QStringLiteral("%1|update %2|%3").arg(name).arg(i).arg(kStamp + i);
    }
    // Listed before "u05.kxu", it takes the name; the other goes beside it.
    Write("Updates/U05.KXU", "another update", kStamp + 30);
    expected[5] = QStringLiteral("U05.KXU|another update|%1").arg(kStamp + 30);
    expected << QStringLiteral("u05~20150601120005000.kxu|update 5|%1").arg(kStamp + 5);
    expected.sort();
    const auto staged = [&]() {
        QStringList copies;
        for (const QString& name : Names()) {
            if (name == "Updates") continue;
            copies << name + "|" + Read(name) + "|" +
                          QString::number(
                              QFileInfo(Os(name)).lastModified().toUTC().toSecsSinceEpoch());
        }
        copies.sort();
        return copies.join("\n").toStdString();
    };
    const int before = platform::DiskSyncsForTesting();
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(platform::DiskSyncsForTesting() - before, 2);
    EXPECT_EQ(staged(), expected.join("\n").toStdString());
    // Nothing to stage: no wait.
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(platform::DiskSyncsForTesting() - before, 2);
    EXPECT_EQ(staged(), expected.join("\n").toStdString());
}

TEST_F(StagingTest, FindsTheUpdatesFolderWhateverItsCase) {
    Folder("UPDATES");
    Write("UPDATES/x.kxu", "x");
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Read("x.kxu"), "x");
}

TEST_F(StagingTest, NothingToStage) {
    Write("a.kxe", "full");
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Names(), QStringList({"a.kxe"}));

    // "Updates" as a file is no folder of update extracts.
    Write("Updates", "a file");
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Names(), QStringList({"Updates", "a.kxe"}));

    // Paths that name no folder stage nothing (and never reach the root's "Updates").
    KVUniversalImport::CopyUpdateExtracts(XFileSpec());
    XFileSpec file = SchoolFolder();
    file.SetName("a.kxe");
    KVUniversalImport::CopyUpdateExtracts(file);
    EXPECT_EQ(Names(), QStringList({"Updates", "a.kxe"}));
}

TEST_F(StagingTest, AFailedCopyThrowsAndLeavesNoFileUnderTheFinalName) {
    Folder("Updates");
    Write("Updates/locked.kxu", "locked");
    // Held the way another process holds it: the staging cannot read it.
    const int fd =
        platform::OpenFile(platform::FromOsPath(Os("Updates/locked.kxu")).c_str(),
                           platform::FileAccess::Write, platform::FileCreation::OpenExisting);
    ASSERT_GE(fd, 0);
    try {
        KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
        ADD_FAILURE() << "no XException";
    } catch (const XException& e) {
        EXPECT_EQ(std::string(e.what()), "Error copying " + Os("Updates/locked.kxu").toStdString() +
                                             " to " + Os("locked.kxu").toStdString());
    }
    platform::CloseFile(fd);
    EXPECT_EQ(Names(), QStringList({"Updates"}));
}

TEST_F(StagingTest, PassesOverLinksPipesAndLeftoverCopies) {
    Folder("Updates");
    Folder("elsewhere");
    Write("elsewhere/secret.kxu", "secret");
    Write("Updates/good.kxu", "good");
    ASSERT_TRUE(QFile::link(Os("elsewhere/secret.kxu"), Os("Updates/link.kxu")));
    ASSERT_TRUE(QFile::link("/nonexistent/target.kxu", Os("Updates/dangling.kxu")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Os("Updates/pipe.kxu")).constData(), 0600), 0);
    // What a killed staging left under its temporary name; a school's own file of another name
    // stays.
    Write("half.kxu.staging", "ha");
    Write("plan.staging", "the school's");
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Names(), QStringList({"Updates", "elsewhere", "good.kxu", "plan.staging"}));
    EXPECT_EQ(Read("good.kxu"), "good");
}

// Only a new update is copied: not a file written anew with the bytes of its copy, not a file
// that cannot be read whole yet. A copy that is empty gives way to the file it came from once
// that is written; one emptied after it was made stays, to be named, and the update goes beside
// it as beside any other file of its name.
TEST_F(StagingTest, CopiesOnlyWhatIsANewUpdate) {
    Folder("Updates");
    const qint64 stamp = 1433160000;  // 2015-06-01 12:00:00 UTC
    Write("Updates/same.kxu", "same", stamp);
    Write("Updates/empty.kxu", "", stamp);
    Write("Updates/wide.kxu", QByteArray("\xFF\xFE#\0p\0", 6), stamp);
    Write("filled.kxu", "", stamp + 5);
    Write("Updates/filled.kxu", "filled", stamp + 10);
    Write("Updates/emptied.kxu", "kept", stamp);
    Write("emptied.kxu", "", stamp + 20);
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    const QStringList staged = {"Updates", "emptied.kxu", "emptied~20150601120000000.kxu",
                                "filled.kxu", "same.kxu"};
    EXPECT_EQ(Names(), staged);
    EXPECT_EQ(Read("filled.kxu"), "filled");
    EXPECT_EQ(QFileInfo(Os("filled.kxu")).lastModified().toUTC().toSecsSinceEpoch(), stamp + 10);
    EXPECT_EQ(Read("emptied.kxu"), "");

    // A sync tool writes them anew: new times, the same bytes.
    Write("Updates/same.kxu", "same", stamp + 100);
    Write("Updates/filled.kxu", "filled", stamp + 100);
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Names(), staged);
    // Written anew with other bytes: a new update, beside its copy.
    Write("Updates/same.kxu", "diff", stamp + 200);
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Read("same~20150601120320000.kxu"), "diff");
}

TEST_F(StagingTest, FilesTheCallerPassesOverAreNotStaged) {
    Folder("Updates");
    Write("Updates/retired.kxu", "in the export already");
    Write("Updates/new.kxu", "new");
    std::vector<std::pair<std::string, std::int64_t>> asked;
    KVUniversalImport::CopyUpdateExtracts(
        SchoolFolder(), [&](const std::string& name, const platform::PathStatus& status) {
            asked.push_back({name, status.size});
            return name == "retired.kxu";
        });
    EXPECT_EQ(Names(), QStringList({"Updates", "new.kxu"}));
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::int64_t>>{{"new.kxu", 3},
                                                                        {"retired.kxu", 21}}));
    EXPECT_EQ(Names("Updates"), QStringList({"new.kxu", "retired.kxu"}));
}

TEST_F(StagingTest, ALinkedUpdatesFolderIsNotRead) {
    Folder("elsewhere");
    Write("elsewhere/other.kxu", "another school's");
    ASSERT_TRUE(QFile::link(Os("elsewhere"), Os("Updates")));
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Names(), QStringList({"Updates", "elsewhere"}));
}

// ---- the order of the pending updates ----

// Stamps order the updates; where stamps are equal, or fall in the hour New York's clocks show
// twice when they go back (1 November 2015, 02:00 EDT to 01:00 EST), the times the files were
// written do, and where those tie too, the order they were added.
TEST(UpdateOrder, StampsThenTheTimesTheFilesWereWritten) {
    const QByteArray saved = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/New_York");
    ::tzset();
    const auto at = [](const char* stamp) {
        XDateTime parsed;
        EXPECT_TRUE(ParseUpdateStamp(stamp, &parsed)) << stamp;
        return parsed;
    };
    const auto utc = [](const char* moment) {
        QDateTime parsed = QDateTime::fromString(moment, "yyyy-MM-dd HH:mm:ss");
        parsed.setTimeSpec(Qt::UTC);
        return parsed.toMSecsSinceEpoch();
    };
    const struct {
        const char* name;
        const char* stamp;
        const char* written;  // UTC
    } added[] = {
        {"late", "20151101023000", "2015-11-01 07:30:00"},
        {"second pass", "20151101011000", "2015-11-01 06:10:00"},
        {"first pass", "20151101015000", "2015-11-01 05:50:00"},
        {"copied late", "20151101003000", "2015-11-01 06:20:00"},
        {"tie written later", "20151031170000", "2015-10-31 21:00:05"},
        {"tie written first", "20151031170000", "2015-10-31 21:00:00"},
        {"tie added last", "20151031170000", "2015-10-31 21:00:00"},
    };
    KVUpdateFileArray files;
    for (const auto& file : added) {
        XFileSpec spec(QString("\\school\\%1.kxu").arg(file.name).toLatin1().constData(),
                       kXFileCodeUnknown, kXFileCodeUnknown);
        files.Add(std::make_unique<KVUpdateFile>(at(file.stamp), spec, utc(file.written)));
    }
    QStringList order;
    for (int i = 0; i < files.Count(); ++i)
        order.append(QString::fromLatin1(files.At(i).Spec.Name()).chopped(4));
    EXPECT_EQ(order, QStringList({"tie written first", "tie added last", "tie written later",
                                  "copied late", "first pass", "second pass", "late"}));
    // The stretch the clocks passed twice begins at 01:00; other times stand for themselves.
    EXPECT_STREQ(FirstOfRepeatedLocalTimes(at("20151101015959")).Format("YYYYMMDDHHNNSS").CStr(),
                 "20151101010000");
    EXPECT_STREQ(FirstOfRepeatedLocalTimes(at("20151101020000")).Format("YYYYMMDDHHNNSS").CStr(),
                 "20151101020000");
    EXPECT_STREQ(FirstOfRepeatedLocalTimes(at("20150308023000")).Format("YYYYMMDDHHNNSS").CStr(),
                 "20150308023000");
    if (had)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    ::tzset();
}

// ---- pending work: schools prepared for the import ----

// A local database and school folders in one temporary folder, with a school list over entries
// that the site owns.
class Site {
public:
    Site() {
        EXPECT_TRUE(dir_.isValid());
        local_ = std::make_unique<KVLDBDatabase>(FolderSpec("local"), 200000000, nullptr);
        local_->Create();
    }

    // A school "S<n>" whose folder "school<n>" holds one update extract "Updates/u<n>.kxu".
    SchoolImportEntry& AddSchool(bool process) {
        const QString n = QString::number(list_.Count());
        const QString folder = "school" + n;
        EXPECT_TRUE(QDir(dir_.path()).mkpath(folder + "/Updates"));
        Write(folder + "/Updates/u" + n + ".kxu", "update " + n.toLatin1());
        auto entry = std::make_unique<SchoolImportEntry>();
        entry->Folder = FolderSpec(folder);
        entry->Name = ("School " + n).toLatin1().constData();
        entry->SchoolId = ("S" + n).toLatin1().constData();
        entry->Process = process;
        return list_.Append(std::move(entry));
    }

    XFileSpec FolderSpec(const QString& relative) const {
        const QString path = relative.isEmpty() ? dir_.path() : dir_.path() + "/" + relative;
        return XFileSpec((platform::FromOsPath(path) + "\\").c_str(), kXFileCodeUnknown,
                         kXFileCodeUnknown);
    }
    QString Os(const QString& relative) const { return dir_.path() + "/" + relative; }
    void Write(const QString& relative, const QByteArray& bytes) const {
        QFile file(Os(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
    }
    QByteArray Read(const QString& relative) const {
        QFile file(Os(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The school's record in the local school table; null when it is not registered.
    std::unique_ptr<KVDBSchool> SchoolRecord(const char* id) {
        KVDBSchoolTable* schl = local_->SCHL();
        schl->OpenRead(schl->GetIdIndex());
        std::unique_ptr<KVDBSchool> record = schl->FindById(id);
        schl->Close();
        return record;
    }

    QTemporaryDir dir_;
    std::unique_ptr<KVLDBDatabase> local_;
    SchoolList list_;
};

TEST(PendingWork, FourStepsPerSchoolToProcess) {
    const struct {
        const char* name;
        std::vector<bool> process;
        int count;
    } cases[] = {
        {"empty list", {}, 0},
        {"one school", {true}, 4},
        {"one school not processed", {false}, 0},
        {"none processed", {false, false}, 0},
        {"mixed", {true, false, true}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        for (bool process : c.process) site.AddSchool(process);
        KVUniversalImport import(&site.list_, site.local_.get(), nullptr, nullptr, false);
        EXPECT_EQ(import.CountPendingWork(), c.count);

        // Only the schools to process are prepared: database, registration, staged updates.
        std::uint32_t registered = 0;
        for (std::size_t i = 0; i < c.process.size(); ++i) {
            SCOPED_TRACE(i);
            const SchoolImportEntry& entry = *site.list_.At(static_cast<int>(i));
            const QString staged = QString("school%1/u%1.kxu").arg(i);
            EXPECT_EQ(site.local_->SchoolDatabaseExists(entry.SchoolId.CStr()), c.process[i]);
            EXPECT_EQ(site.SchoolRecord(entry.SchoolId.CStr()) != nullptr, c.process[i]);
            EXPECT_EQ(QFile::exists(site.Os(staged)), c.process[i]);
            registered += c.process[i] ? 1 : 0;
        }
        EXPECT_EQ(site.local_->SCHL()->CountRecords(), registered);
    }
}

TEST(PendingWork, SchoolDatabaseIsCreatedAfresh) {
    Site site;
    const SchoolImportEntry& entry = site.AddSchool(true);
    KVUniversalImport import(&site.list_, site.local_.get(), nullptr, nullptr, false);
    ASSERT_EQ(import.CountPendingWork(), 4);

    // What a previous run left: an extra calendar and a used custom-field ordinal.
    {
        XFileSpec folder;
        site.local_->GetSchoolFolder(folder, "S0");
        KVLDBSchoolDatabase school(folder, 200000000, site.local_.get());
        school.CALE()->OpenWrite();
        std::unique_ptr<KVDBCalendar> calendar = school.CALE()->FindOrCreateByAdminKey("OLD");
        calendar->SetName("Old Calendar");
        school.CALE()->StoreRecord(calendar.get());
        school.CloseAllTables();
        ASSERT_EQ(school.CALE()->CountRecords(), 2u);

        KVDBSchoolTable* schl = site.local_->SCHL();
        schl->OpenWrite();
        std::unique_ptr<KVDBSchool> record = schl->FindById(entry.SchoolId.CStr());
        ASSERT_TRUE(record);
        record->SetCustomFieldDefOrdinal(7);
        schl->StoreRecord(record.get());
        schl->Close();
    }

    EXPECT_EQ(import.CountPendingWork(), 4);
    XFileSpec folder;
    site.local_->GetSchoolFolder(folder, "S0");
    KVLDBSchoolDatabase school(folder, 200000000, site.local_.get());
    EXPECT_EQ(school.CALE()->CountRecords(), 1u) << "only the default calendar";
    EXPECT_EQ(school.GDEF()->CountRecords(), 3u);
    school.CloseAllTables();
    EXPECT_EQ(site.local_->SCHL()->CountRecords(), 1u) << "registered once";
    std::unique_ptr<KVDBSchool> record = site.SchoolRecord("S0");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetCustomFieldDefOrdinal(), 0u);
}

TEST(PendingWork, StagingKeepsTheFilesAlreadyInTheSchoolFolder) {
    Site site;
    SchoolImportEntry& entry = site.AddSchool(true);
    site.Write("school0/Updates/B.KXU", "new b");
    site.Write("school0/b.kxu", "old b");
    KVUniversalImport import(&site.list_, site.local_.get(), nullptr, nullptr, false);

    EXPECT_TRUE(import.StageUpdateFiles(&entry));
    EXPECT_EQ(site.Read("school0/u0.kxu"), "update 0");
    EXPECT_EQ(site.Read("school0/b.kxu"), "old b");
    EXPECT_FALSE(QFile::exists(site.Os("school0/B.KXU")));
    EXPECT_EQ(site.Read("school0/Updates/u0.kxu"), "update 0") << "the update stays";
    EXPECT_TRUE(site.SchoolRecord("S0"));

    SchoolImportEntry& idle = site.AddSchool(false);
    EXPECT_FALSE(import.StageUpdateFiles(&idle));
    EXPECT_FALSE(QFile::exists(site.Os("school1/u1.kxu")));
    EXPECT_FALSE(site.local_->SchoolDatabaseExists("S1"));
}

TEST(PendingWork, FailuresReachTheCaller) {
    {
        SCOPED_TRACE("a school ID that cannot name a folder");
        Site site;
        site.AddSchool(true).SchoolId = "..";
        KVUniversalImport import(&site.list_, site.local_.get(), nullptr, nullptr, false);
        EXPECT_THROW(import.CountPendingWork(), XException);
    }
    {
        SCOPED_TRACE("no local database");
        Site site;
        site.AddSchool(false);
        KVUniversalImport import(&site.list_, nullptr, nullptr, nullptr, false);
        EXPECT_EQ(import.CountPendingWork(), 0) << "nothing to prepare, nothing needed";
        site.AddSchool(true);
        EXPECT_THROW(import.CountPendingWork(), XException);
    }
}

// ---- the import run and the operations that wait for later steps ----

TEST(ImportPlaceholders, ImportUpdateSchoolsRegistersTheSchoolAndRecordsItsExtract) {
    Site site;
    site.AddSchool(true);
    // An update without its stamp fails the night; this school sends none.
    QFile::remove(site.Os("school0/Updates/u0.kxu"));
    site.Write("school0/full.kxe", "StdKey\r\n1\r\n");
    KVUniversalImport import(&site.list_, site.local_.get(), nullptr, nullptr, false);
    QStringList results;
    EXPECT_EQ(import.ImportUpdateSchools(&results), 0);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(site.local_->SCHL()->CountRecords(), 1u);
    XFileSpec folder;
    site.local_->GetSchoolFolder(folder, "S0");
    KVLDBSchoolDatabase school(folder, 200000000, site.local_.get());
    EXPECT_EQ(school.IFIL()->CountRecords(), 1u);
}

// The count's fresh database serves the first import of its school only: a later entry of the
// same ID, and a second import run, start again from empty tables.
TEST(ImportPlaceholders, EachImportOfASchoolStartsFromAnEmptyDatabase) {
    Site site;
    site.AddSchool(true);
    site.AddSchool(true).SchoolId = "S0";
    site.Write("school0/first.kxe", "StdKey\r\n1\r\n");
    site.Write("school1/second.kxe", "StdKey\r\n2\r\n");
    // An update without its stamp fails the night; these schools send none.
    for (const char* update : {"school0/Updates/u0.kxu", "school1/Updates/u1.kxu"})
        QFile::remove(site.Os(update));
    KVUniversalImport import(&site.list_, site.local_.get(), nullptr, nullptr, false);
    ASSERT_EQ(import.CountPendingWork(), 8);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QStringList results;
        EXPECT_EQ(import.ImportUpdateSchools(&results), 0);
        EXPECT_EQ(site.local_->SCHL()->CountRecords(), 1u);
        XFileSpec folder;
        site.local_->GetSchoolFolder(folder, "S0");
        KVLDBSchoolDatabase school(folder, 200000000, site.local_.get());
        EXPECT_EQ(school.IFIL()->CountRecords(), 1u) << "the second entry's extract alone";
        school.CloseAllTables();
    }
}

// A school without an Auguron database is logged and the next one follows; a school with one
// gets a fresh anonymised copy beside it, whatever its process flag.
TEST(ScrambleAugurons, CopiesEachSchoolsDatabaseOrReportsItMissing) {
    Site site;
    site.AddSchool(true);
    site.AddSchool(false);  // the process flag is not consulted
    {
        AuguronCache cache;
        ASSERT_TRUE(cache.init(QString::fromLatin1(site.FolderSpec("school1").Path()), "2015"));
        ASSERT_TRUE(cache.PutAddress("S1", "home", "12 Elm Road", "Flat 3"));
        ASSERT_TRUE(cache.finishBuild());
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    const QByteArray source = site.Read("school1/Augurons/Augurons.db");
    site.Write("school1/Augurons/Augurons_Scrambled.db", "stale");
    LogRecorder receiver;
    KVUniversalImport import(&site.list_, site.local_.get(), nullptr, &receiver, false);

    EXPECT_EQ(import.ScrambleAugurons(), 0);
    const QString copy = site.Os("school1/Augurons/Augurons_Scrambled.db");
    ASSERT_EQ(receiver.lines.size(), 3u);
    EXPECT_EQ(receiver.lines[0].level, 3);
    EXPECT_EQ(receiver.lines[0].method, "KVUniversalImport::ScrambleAuguronsDB");
    EXPECT_EQ(receiver.lines[0].message,
              "Unable to create: " + site.Os("school0/Augurons/Augurons_Scrambled.db"));
    EXPECT_EQ(receiver.lines[1].level, 7);
    EXPECT_EQ(receiver.lines[1].method, "KVUniversalImport::ScrambleAuguronsDB");
    EXPECT_EQ(receiver.lines[1].message, "Processing Augurons database at: " + copy);
    EXPECT_EQ(receiver.lines[2].method, "SQLliteImporter::init");
    // The folder is made for the school without a database; nothing else is there.
    EXPECT_TRUE(QFileInfo(site.Os("school0/Augurons")).isDir());
    EXPECT_TRUE(QDir(site.Os("school0/Augurons")).isEmpty());

    EXPECT_EQ(site.Read("school1/Augurons/Augurons.db"), source);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(copy);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("SELECT address1, address2 FROM address_cache"));
        ASSERT_TRUE(query.next());
        EXPECT_TRUE(query.value(0).toString().endsWith(" Morwick St."))
            << query.value(0).toString().toStdString();
        EXPECT_TRUE(query.value(1).toString().startsWith("Apt. "));
        EXPECT_FALSE(query.next());
    }
    QSqlDatabase::removeDatabase("inspect");
}

class DiagnosticPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        site_.Write("package.kxi", "an older package\r\n");
        package_ = site_.FolderSpec("");
        package_.SetName("package.kxi");
    }

    Site site_;
    XFileSpec package_;
    KVUniversalImport import_{&site_.list_, site_.local_.get(), nullptr, nullptr, false};
};

TEST_F(DiagnosticPackageTest, ALockedPackageIsNotTouched) {
    XFile holder;
    holder.Open(package_, kXFileRead | kXFileWrite);  // another writer's lock
    try {
        import_.GenerateDiagnosticFile(package_, "School 0", site_.FolderSpec(""));
        ADD_FAILURE() << "no EKVImpException";
    } catch (const EKVImpException& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Could not write to ") + package_.Path() +
                                             " because the file is locked.");
        EXPECT_EQ(e.OsError(), 0);
    }
    holder.Close();
    EXPECT_EQ(site_.Read("package.kxi"), "an older package\r\n");
}

}  // namespace

#include "kvuniversalimport_test.moc"
