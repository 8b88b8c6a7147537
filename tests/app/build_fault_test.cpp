// A statement of the Auguron build that fails as on a full disk, at every statement site of the
// build: each caching step, the period merge, each generator, the reports and the commit. The
// run fails with SQLite's reason for the first failure, the Auguron database holds the previous
// build, table for table, and the next run leaves what an uninterrupted run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "app/auguronsbuildercontroller.h"
#include "auguron/auguroncache.h"
#include "framework/schoolimportentry.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_files.h"
#include "tests/database_dump.h"
#include "tests/e2e/generated_school.h"

namespace {

using dbdump::DumpDatabase;

using apptest::CaptureTest;
using filetest::ReadFile;
using filetest::WriteFile;

class BuildFaultTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(Path("tmp")));
        ASSERT_TRUE(QDir().mkpath(Path("tmp")));
        ASSERT_TRUE(QDir().mkpath(Data()));
        SchoolImportList().Clear();
    }
    void TearDown() override {
        AuguronCache::EndStatementHookForTesting();
        SchoolImportList().Clear();
        qputenv("TMPDIR", savedTmp_);
        CaptureTest::TearDown();
    }
    QString Data() const { return Path("data"); }
    QString Database() const { return Data() + "/Augurons/Augurons.db"; }

    // "augurons run --path=<data>" in this process: the status its status file gives (the
    // field after the time), and its lines in Out() and Err().
    QString RunCommand() {
        SchoolImportList().Clear();
        QFile::remove(Data() + "/BuilderStatus.tmp");
        std::vector<std::string> words = {"augurons", "run", ("--path=" + Data()).toStdString()};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        ClearCaptured();
        AuguronsBuilderController controller;
        controller.processCommandLine(static_cast<int>(argv.size()), argv.data());
        return QString::fromUtf8(ReadFile(Data() + "/BuilderStatus.tmp")).section('\t', 1, 1);
    }
    // The previous build's file in place, nothing beside it.
    void RestoreDatabase(const QByteArray& bytes) {
        for (const char* suffix : {"-journal", "-wal", "-shm"}) QFile::remove(Database() + suffix);
        ASSERT_TRUE(WriteFile(Database(), bytes));
    }

    QByteArray savedTmp_;
};

TEST_F(BuildFaultTest, AFullDiskAtAnyStatementSiteFailsTheRunAndKeepsThePreviousBuild) {
    const e2e::GeneratedSchool school(24);
    ASSERT_TRUE(school.WriteFull(Data()));
    ASSERT_EQ(RunCommand(), "Succeeded") << Err().join("\n").toStdString();
    const QByteArray base = ReadFile(Database());
    const QStringList baseDump = DumpDatabase(Database());
    ASSERT_TRUE(WriteFile(Data() + "/Updates/v2.kxu", school.Update()));

    // The uninterrupted build of the update, with the statements of each site counted.
    AuguronCache::FailStatementForTesting(QString(), 0);
    ASSERT_EQ(RunCommand(), "Succeeded") << Err().join("\n").toStdString();
    const QMap<QString, int> counts = AuguronCache::StatementCountsForTesting();
    AuguronCache::EndStatementHookForTesting();
    const QStringList reference = DumpDatabase(Database());
    ASSERT_NE(reference, baseDump) << "the update changes nothing";
    // Every part of the build runs statements of its own.
    for (const char* site :
         {"CacheAuguronTypeRecords", "CacheCalendarRecords", "CacheStudentRecords",
          "CacheAddressRecords", "CacheStudentDailyAttRecords", "CacheStudentPeriodAttRecords",
          "MergePeriodAttendance", "DeleteUnseenRows", "GenerateAddressAugurons",
          "GenerateNewStudentAugurons", "GenerateStudentAttendanceAugurons",
          "GenerateDataIssueAugurons", "RemoveInactiveStudentAugurons", "finishBuild"})
        EXPECT_GT(counts.value(site), 0) << site;

    const QString reason = "\t The Auguron build failed: database or disk is full";
    for (auto site = counts.begin(); site != counts.end(); ++site) {
        // Whether a database is opened at all is init's own question, tested with it.
        if (site.key() == "init") continue;
        // The first statement of the site, and its last (a step's release, the commit).
        QList<int> moments = {1, site.value()};
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
        for (const int n : moments) {
            SCOPED_TRACE(::testing::Message() << "statement " << n << " of " << site.value()
                                              << " of " << site.key().toStdString());
            RestoreDatabase(base);
            AuguronCache::FailStatementForTesting(site.key(), n);
            const QString status = RunCommand();
            AuguronCache::EndStatementHookForTesting();
            EXPECT_EQ(status, "Failed");
            EXPECT_EQ(Err(), QStringList{
                                 "error\tcommandRun\tThe update of the school's Augurons failed."});
            const QStringList out = Out();
            const QStringList failures = out.filter("The Auguron build failed");
            EXPECT_EQ(failures.size(), 1) << out.join("\n").toStdString();
            EXPECT_TRUE(failures.value(0).endsWith(reason)) << failures.value(0).toStdString();
            EXPECT_EQ(out.filter("savepoint"), QStringList());
            EXPECT_FALSE(out.contains("inc_progress\tFinished Building Augurons"));
            EXPECT_EQ(DumpDatabase(Database()), baseDump);
            if (n != moments.first()) continue;

            EXPECT_EQ(RunCommand(), "Succeeded") << Err().join("\n").toStdString();
            EXPECT_EQ(DumpDatabase(Database()), reference);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
