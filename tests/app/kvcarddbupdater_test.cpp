/*
 * Checks the updater driver by running its real code and watching its effects: the stored teacher
 * key, the routed signals and the calls it makes into the import. A subclass overrides the virtual
 * calls, notes each one and passes it on, so runs still work on a real local database and folders
 * below a temporary directory. The teacher key sits in a process-wide singleton that outlives each
 * test, so tests that judge it first set it to a value the code must replace. Import lifetimes are
 * followed through the destroyed signal.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "app/kvcarddbupdater.h"
#include "app_test_support.h"
#include "core/xexception.h"
#include "framework/schoolimportentry.h"
#include "framework/teachercontext.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"

namespace {

using apptest::CaptureTest;

class UpdaterTest : public CaptureTest {};

// The first entry beginning with the exact lower-case prefix decides, even if it has no value. Its
// value is all that follows the first =, with every double quote dropped: teacherkey==x="y" leaves
// =x="y" after the split and ends as =x=y.
TEST_F(UpdaterTest, ReadTeacherKeyTakesTheFirstTeacherKeyEntry) {
    struct Case {
        const char* name;
        QStringList parameters;
        const char* key;
    };
    const Case cases[] = {
        {"no parameters", {}, ""},
        {"quoted value keeps its inner =", {"teachername=\"Ann\"", "teacherkey=\"T=1\""}, "T=1"},
        {"prefix differs in case", {"TeacherKey=T1", "teacherKEY=T2"}, ""},
        {"letters between prefix and =", {"teacherkeyid=42"}, "42"},
        {"first match wins", {"teacherkey=A", "teacherkey=B"}, "A"},
        {"no = gives empty", {"teacherkey", "teacherkey=B"}, ""},
        {"rest of the entry after the first =", {"teacherkey==x=\"y\""}, "=x=y"},
        {"prefix must begin the entry", {" teacherkey=A", "key=teacherkey=B"}, ""},
    };
    // ReadTeacherKey needs neither database, school list nor log manager, so nulls are enough
    // here.
    KVCardDBUpdater updater(nullptr, nullptr, nullptr, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old value shows that a list without a match clears the key instead of leaving the
        // last one in force.
        TeacherContext::instance().SetTeacherKey("previous");
        updater.ReadTeacherKey(c.parameters);
        EXPECT_STREQ(TeacherContext::instance().GetTeacherKey().CStr(), c.key);
    }
}

TEST_F(UpdaterTest, ReadTeacherKeyStoresLatin1) {
    KVCardDBUpdater updater(nullptr, nullptr, nullptr, false);
    // The two UTF-8 bytes C3 A9 form one character, which Latin-1 holds as the single byte E9; a
    // key stored as UTF-8 would be one byte longer.
    updater.ReadTeacherKey({QString::fromUtf8("teacherkey=Jos\xC3\xA9")});
    EXPECT_STREQ(TeacherContext::instance().GetTeacherKey().CStr(), "Jos\xE9");
    // An empty list resets the shared key, so it does not leak into later tests.
    updater.ReadTeacherKey({});
}

// The driver emits nothing itself, but its signals are routed like every reporter's.
TEST_F(UpdaterTest, SignalsReachTheLogManagerAndTheMessageWriter) {
    KVCardDBUpdater updater(nullptr, nullptr, AppBase::logManager(), false);
    EXPECT_EQ(updater.parent(), nullptr);
    EXPECT_STREQ(updater.metaObject()->className(), "KVCardDBUpdater");
    // Level 3 is printed as Error, padded to the width of the longest label, Informational.
    emit updater.writeLog(3, "message", "KVCardDBUpdater::UpdateSchools");
    emit updater.writeProgressIncrement("step");
    emit updater.writeProgressWarning();
    EXPECT_EQ(
        Out(),
        QStringList({apptest::LogLine("Error        ", "KVCardDBUpdater::UpdateSchools", "message"),
                     "inc_progress\tstep", "inc_progress"}));

    ClearCaptured();
    // Without a log manager the constructor has nothing to route to, so the same signal leaves no
    // output.
    KVCardDBUpdater unrouted(nullptr, nullptr, nullptr, false);
    emit unrouted.writeLog(3, "lost", "m");
    EXPECT_TRUE(Out().isEmpty());
}

// ---- the runs ----

// A driver whose calls into the import are watched: which were made, what the import looked
// like, and whether it was freed afterwards. The calls still reach the real import unless a
// test makes counting fail.
class WatchedUpdater : public KVCardDBUpdater {
public:
    using KVCardDBUpdater::KVCardDBUpdater;

    std::vector<std::string> calls;
    // The teacher key each call found.
    std::vector<std::string> teacherKeys;
    int importsMade = 0;
    int importsFreed = 0;
    // Makes counting throw after the call has been noted but before the real import is reached.
    bool countThrows = false;

protected:
    int countPendingWork(KVUniversalImport& import) override {
        Watch("count", import);
        if (countThrows) throw XException("counting failed", 0);
        return KVCardDBUpdater::countPendingWork(import);
    }
    int importUpdateSchools(KVUniversalImport& import, QStringList* results) override {
        Watch("import", import);
        EXPECT_TRUE(results != nullptr && results->isEmpty()) << "a fresh, empty result list";
        return KVCardDBUpdater::importUpdateSchools(import, results);
    }
    int scrambleAugurons(KVUniversalImport& import) override {
        Watch("scramble", import);
        return KVCardDBUpdater::scrambleAugurons(import);
    }

private:
    // Each override calls this before the base method, so the key and the import are seen as the
    // driver left them. An import without a parent is not deleted by a QObject tree, which leaves
    // freeing it to the run.
    void Watch(const char* call, KVUniversalImport& import) {
        calls.push_back(call);
        teacherKeys.push_back(TeacherContext::instance().GetTeacherKey().CStr());
        EXPECT_TRUE(import.Filters().productKey().isEmpty()) << call;
        EXPECT_EQ(import.parent(), nullptr);
        // Counting and importing may share one import. Connecting at first sight alone keeps
        // importsMade at 1 for that pair and stops one destruction from being counted twice.
        if (watched_ != &import) {
            // The address of a freed import may come back for the next one; only the
            // connection tells them apart.
            ++importsMade;
            watched_ = &import;
            // The lambda holds this and the connection lasts as long as the import, so the watcher
            // must outlive every import it has seen.
            QObject::connect(&import, &QObject::destroyed, [this] {
                ++importsFreed;
                watched_ = nullptr;
            });
        }
    }
    KVUniversalImport* watched_ = nullptr;
};

// The command's local database and school entries with their folders in the fixture's
// temporary folder; the n-th school made has one update extract "school<n>/Updates/u<n>.kxu".
class UpdateRunTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        local_ = std::make_unique<KVLDBDatabase>(Spec("local"), 200000000, nullptr);
        local_->Create();
    }

    // The closing backslash is added after the path conversion, so the conversion works on the
    // bare folder path.
    XFileSpec Spec(const QString& folder) const {
        return XFileSpec((platform::FromOsPath(Path(folder)) + "\\").c_str(), kXFileCodeUnknown,
                         kXFileCodeUnknown);
    }
    // The list takes ownership of the entry; the returned reference lets a test alter it in place,
    // as the test with the ID ".." does.
    SchoolImportEntry& AddSchool(bool process) {
        const QString n = QString::number(made_++);
        EXPECT_TRUE(QDir(dir_.path()).mkpath("school" + n + "/Updates"));
        QFile update(Path("school" + n + "/Updates/u" + n + ".kxu"));
        EXPECT_TRUE(update.open(QIODevice::WriteOnly));
        update.write("#pragma update 20150601120000\r\n");
        auto entry = std::make_unique<SchoolImportEntry>();
        entry->Folder = Spec("school" + n);
        entry->Name = "Augurons";
        entry->SchoolId = ("S" + n).toLatin1().constData();
        entry->Process = process;
        return schools_.Append(std::move(entry));
    }

    std::unique_ptr<KVLDBDatabase> local_;
    SchoolList schools_;
    // Goes on counting when schools_ is cleared, so folders left on disk by an earlier case are
    // not used again: the second case below makes school0 and school1, the third school2 and
    // school3.
    int made_ = 0;
};

TEST_F(UpdateRunTest, AlwaysCountsAndImportsOnlyWhenThereIsWork) {
    const struct {
        const char* name;
        std::vector<bool> process;
        std::vector<std::string> calls;
    } cases[] = {
        {"empty school list", {}, {"count"}},
        {"no school to process", {false, false}, {"count"}},
        {"a school to process", {false, true}, {"count", "import"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        schools_.Clear();
        for (bool process : c.process) AddSchool(process);
        // A key is in place before each run, so the empty keys expected below prove that the run
        // clears it before its first call into the import.
        TeacherContext::instance().SetTeacherKey("T1");
        ClearCaptured();

        WatchedUpdater updater(local_.get(), &schools_, nullptr, false);
        updater.UpdateSchools(AppBase::logManager());
        EXPECT_EQ(updater.calls, c.calls);
        // One empty key per expected call, so a key that came back between counting and importing
        // would be caught.
        EXPECT_EQ(updater.teacherKeys, std::vector<std::string>(c.calls.size(), ""));
        EXPECT_STREQ(TeacherContext::instance().GetTeacherKey().CStr(), "");
        EXPECT_EQ(updater.importsMade, 1);
        EXPECT_EQ(updater.importsFreed, 1);
        // The run writes no message of its own; what the import reports is its own.
        for (const QString& line : Out())
            EXPECT_FALSE(line.contains("KVCardDBUpdater")) << line.toStdString();
        if (c.calls.size() == 1) {
            EXPECT_TRUE(Out().isEmpty());
        }
        EXPECT_TRUE(Err().isEmpty());
    }
}

// Without a seam: counting is what prepares each school to process.
TEST_F(UpdateRunTest, TheUpdateRunPreparesTheSchoolsToProcess) {
    AddSchool(true);
    AddSchool(false);
    KVCardDBUpdater updater(local_.get(), &schools_, AppBase::logManager(), false);
    updater.UpdateSchools(AppBase::logManager());
    // The extract was written to the Updates folder; finding it in the school folder itself shows
    // that the school was prepared.
    EXPECT_TRUE(QFile::exists(Path("school0/u0.kxu")));
    EXPECT_FALSE(QFile::exists(Path("school1/u1.kxu")));
    EXPECT_TRUE(local_->SchoolDatabaseExists("S0"));
    EXPECT_FALSE(local_->SchoolDatabaseExists("S1"));
    EXPECT_EQ(local_->SCHL()->CountRecords(), 1u);
}

TEST_F(UpdateRunTest, TheSupportCommandScramblesWithAnImportOfItsOwn) {
    // With nothing to process the update run stops after counting, yet scrambling still takes this
    // school, as the error naming school0 shows.
    AddSchool(false);
    WatchedUpdater updater(local_.get(), &schools_, nullptr, false);
    TeacherContext::instance().SetTeacherKey("T1");
    updater.UpdateSchools(AppBase::logManager());
    EXPECT_EQ(updater.importsFreed, 1);
    // Set again because the first run emptied it; otherwise the second empty key would prove
    // nothing.
    TeacherContext::instance().SetTeacherKey("T2");
    updater.ScrambleSchools(AppBase::logManager());

    EXPECT_EQ(updater.calls, std::vector<std::string>({"count", "scramble"}));
    EXPECT_EQ(updater.teacherKeys, std::vector<std::string>({"", ""}));
    EXPECT_EQ(updater.importsMade, 2);
    // AddSchool makes no Augurons folder, so the scrambled database cannot be created, and that
    // failure provides the log line checked next.
    EXPECT_EQ(updater.importsFreed, 2);
    // The import reports through the log receiver given to the run, not the constructor's.
    EXPECT_EQ(Out(), QStringList({apptest::LogLine(
                         "Error        ", "KVUniversalImport::ScrambleAuguronsDB",
                         "Unable to create: " + Path("school0/Augurons/Augurons_Scrambled.db"))}));
}

TEST_F(UpdateRunTest, AFailureWhileCountingFreesTheImportAndLeavesTheRun) {
    {
        SCOPED_TRACE("through the seam");
        AddSchool(true);
        WatchedUpdater updater(local_.get(), &schools_, nullptr, false);
        updater.countThrows = true;
        TeacherContext::instance().SetTeacherKey("T1");
        EXPECT_THROW(updater.UpdateSchools(nullptr), XException);
        EXPECT_EQ(updater.calls, std::vector<std::string>({"count"}));
        EXPECT_EQ(updater.importsFreed, 1);
        // The key was cleared before counting began, so the exception does not bring the old one
        // back.
        EXPECT_STREQ(TeacherContext::instance().GetTeacherKey().CStr(), "");
    }
    {
        SCOPED_TRACE("a school whose ID cannot name a folder");
        // countThrows stays false here: the exception comes from the real import and must free it
        // just the same.
        AddSchool(true).SchoolId = "..";
        WatchedUpdater updater(local_.get(), &schools_, nullptr, false);
        EXPECT_THROW(updater.UpdateSchools(nullptr), XException);
        EXPECT_EQ(updater.calls, std::vector<std::string>({"count"}));
        EXPECT_EQ(updater.importsFreed, 1);
    }
}

}  // namespace
