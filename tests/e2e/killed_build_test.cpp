// augurons run killed outright (SIGKILL to the program's process group) at random moments of
// a build: the import, the optimiser, the caching and the generators. Afterwards the Auguron
// database is whole and holds either the last build or the killed one, never a part of it; the
// next run succeeds and leaves the rows an uninterrupted run leaves; a staged update extract is
// never a part of its source.
//
// Rounds: 8, or AUGURONS_KILL_ROUNDS. The seed is printed; AUGURONS_KILL_SEED replays it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <iostream>
#include <random>
#include <vector>

#include "tests/database_dump.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/generated_school.h"

namespace {

using dbdump::DumpDatabase;
using dbdump::SortedRows;

using e2e::E2eTest;

constexpr int kStudents = 500;
constexpr char kUpdate[] = "Updates/v2.kxu";

// The rows of the tables a build leaves, each row's columns joined, sorted; and the database's
// own verdict on itself.
struct DatabaseState {
    QString integrity;
    QStringList auguron;
    QStringList settings;
    bool operator==(const DatabaseState& other) const {
        return auguron == other.auguron && settings == other.settings;
    }
};

DatabaseState ReadState(const QString& path) {
    DatabaseState state;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "killed_build");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            state.integrity = query.exec("PRAGMA integrity_check") && query.next()
                                  ? query.value(0).toString()
                                  : "<no answer>";
            state.auguron = SortedRows(db, "auguron");
            // A restored copy of the folder holds the same bytes written at another time.
            state.settings = dbdump::WithoutFileTimes(SortedRows(db, "settings"));
        } else {
            state.integrity = "<cannot open>";
        }
    }
    QSqlDatabase::removeDatabase("killed_build");
    return state;
}

bool CopyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target)) return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// The four stages of a build, told apart by their progress lines.
int StageOf(const QString& line) {
    if (line.startsWith("inc_progress\tProcessing File") ||
        line == "inc_progress\tImporting Augurons..." ||
        line == "inc_progress\tUpdating Augurons...")
        return 0;
    if (line == "inc_progress\tOptimizing Tables...") return 1;
    if (line.startsWith("inc_progress\tCaching ")) return 2;
    if (line.startsWith("inc_progress\tGenerating ") && line.endsWith(" Augurons") &&
        line != "inc_progress\tGenerating Augurons")
        return 3;
    return -1;
}

int FromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

class KilledBuildTest : public E2eTest {
protected:
    bool WriteUpdate() const {
        QFile file(Data() + "/" + kUpdate);
        const QByteArray bytes = school_.Update();
        return QDir(Data()).mkpath("Updates") && file.open(QIODevice::WriteOnly) &&
               file.write(bytes) == bytes.size();
    }
    DatabaseState State() const { return ReadState(Data() + "/Augurons/Augurons.db"); }

    // Runs augurons run in a process group of its own and kills the group delayMs after the
    // line `at` appears on its standard output (or lets it end when the line never comes).
    // Another signal than SIGKILL is sent instead, and the program is then read to its end.
    // `lines` receives the lines of its standard output. False when the program could not be
    // started or did not end.
    // `endedAfterMs` receives how long the program ran on after the signal.
    bool RunAndKill(const QString& at, int delayMs, int signal = SIGKILL,
                    QStringList* lines = nullptr, qint64* endedAfterMs = nullptr) const {
        std::vector<std::string> arguments = {AUGURONS_BIN, "run",
                                              ("--path=" + Data()).toStdString()};
        std::vector<std::string> environment;
        const QProcessEnvironment env = ChildEnvironment();
        for (const QString& key : env.keys())
            environment.push_back((key + "=" + env.value(key)).toStdString());
        std::vector<char*> argv, envp;
        for (std::string& a : arguments) argv.push_back(&a[0]);
        for (std::string& e : environment) envp.push_back(&e[0]);
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int out[2];
        if (::pipe(out) != 0) return false;
        const int err = ::open(QFile::encodeName(Root() + "/killed.err").constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            ::close(out[0]);
            ::close(out[1]);
            if (::chdir(QFile::encodeName(Root()).constData()) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err);
        if (pid < 0) {
            ::close(out[0]);
            return false;
        }
        ::setpgid(pid, pid);  // either side may come first

        QElapsedTimer clock;
        clock.start();
        qint64 killAt = -1;
        qint64 signalledAt = -1;
        QByteArray pending;
        bool open = true;
        bool signalled = false;
        while (open && clock.elapsed() < 60000) {
            if (killAt >= 0 && !signalled && clock.elapsed() >= killAt) {
                if (signal == SIGKILL) break;
                ::kill(-pid, signal);
                signalled = true;
                signalledAt = clock.elapsed();
            }
            pollfd fd{out[0], POLLIN, 0};
            const int wait =
                killAt < 0 || signalled ? 100 : static_cast<int>(killAt - clock.elapsed());
            if (::poll(&fd, 1, std::max(wait, 0)) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0) {
                open = false;
                break;
            }
            pending.append(buffer, static_cast<int>(got));
            int end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end));
                if (lines) lines->append(line);
                if (killAt < 0 && line == at) killAt = clock.elapsed() + delayMs;
                pending.remove(0, end + 1);
            }
        }
        const bool killed = open;
        if (killed) ::kill(-pid, SIGKILL);
        ::close(out[0]);
        int status = 0;
        const bool ended = ::waitpid(pid, &status, 0) == pid;
        if (endedAfterMs) *endedAfterMs = signalled ? clock.elapsed() - signalledAt : -1;
        // Whatever the program started is gone once the group is empty.
        while (killed && ::kill(-pid, 0) == 0 && clock.elapsed() < 70000) QThread::msleep(5);
        if (killed || signalled) ForgetClockOf(pid);
        return ended && clock.elapsed() < 70000;
    }

    e2e::GeneratedSchool school_{kStudents};
};

TEST_F(KilledBuildTest, AKilledBuildLeavesTheDatabaseWholeAndTheNextRunBuildsAsIfUninterrupted) {
    // Base: version 1, built once without interruption.
    ASSERT_TRUE(school_.WriteFull(Data()));
    e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.err, QStringList());
    ExpectStatus("{D}", "Succeeded");
    const DatabaseState base = State();
    const QString saved = Root() + "/base";
    ASSERT_TRUE(CopyTree(Data(), saved));

    // Reference: the base with version 2 in "Updates", run once; and once more, for a killed
    // run that got its build saved before it was killed.
    ASSERT_TRUE(WriteUpdate());
    result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.err, QStringList());
    ExpectStatus("{D}", "Succeeded");
    const DatabaseState reference = State();
    ASSERT_EQ(reference.integrity, "ok");
    ASSERT_FALSE(reference == base) << "version 2 changes nothing";
    std::vector<QStringList> stages(4);
    for (const QString& line : result.out)
        if (StageOf(line) >= 0) stages[static_cast<std::size_t>(StageOf(line))].append(line);
    for (const QStringList& stage : stages) ASSERT_FALSE(stage.isEmpty());
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    const DatabaseState again = State();

    const int rounds = FromEnvironment("AUGURONS_KILL_ROUNDS", 8);
    const unsigned seed =
        static_cast<unsigned>(FromEnvironment("AUGURONS_KILL_SEED", std::random_device{}() >> 1));
    std::cout << "AUGURONS_KILL_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(QDir(Data()).removeRecursively());
        ASSERT_TRUE(CopyTree(saved, Data()));
        ASSERT_TRUE(WriteUpdate());
        const QStringList& stage = stages[static_cast<std::size_t>(round % 4)];
        const QString at = stage[std::uniform_int_distribution<int>(0, stage.size() - 1)(random)];
        const int delayMs = std::uniform_int_distribution<int>(0, 200)(random);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", round " << round << ": killed "
                                          << delayMs << " ms after " << at.toStdString());
        ASSERT_TRUE(RunAndKill(at, delayMs)) << "did not end";

        // Whatever the killed run staged is whole.
        if (QFileInfo::exists(Data() + "/v2.kxu")) {
            EXPECT_EQ(Read(Data() + "/v2.kxu"), school_.Update());
        }

        const DatabaseState killed = State();
        EXPECT_EQ(killed.integrity, "ok");
        const bool saved_build = killed == reference;
        std::cout << "round " << round << ": " << delayMs << " ms after " << at.toStdString()
                  << (saved_build ? ", the build was saved" : "") << std::endl;
        EXPECT_TRUE(killed == base || saved_build) << "the database holds a part of a build";

        result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.err, QStringList());
        ExpectStatus("{D}", "Succeeded");
        ExpectNoTemporaryFolderLeft();
        const DatabaseState next = State();
        EXPECT_EQ(next.integrity, "ok");
        EXPECT_EQ(next.auguron, saved_build ? again.auguron : reference.auguron);
        EXPECT_EQ(next.settings, saved_build ? again.settings : reference.settings);

        // The staged update is its source, byte for byte; no staging copy is left.
        EXPECT_EQ(Read(Data() + "/v2.kxu"), school_.Update());
        EXPECT_EQ(QDir(Data()).entryList({"*.staging"}, QDir::AllEntries | QDir::System),
                  QStringList());
        if (HasFatalFailure() || HasFailure()) break;
    }
}

TEST_F(KilledBuildTest, AStopSignalDuringTheBuildEndsItThereAndKeepsThePreviousBuild) {
    ASSERT_TRUE(school_.WriteFull(Data()));
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    const DatabaseState base = State();
    ASSERT_TRUE(WriteUpdate());

    for (const char* at : {"inc_progress\tCaching Student Information",
                           "inc_progress\tCaching Student Period Attendance",
                           "inc_progress\tGenerating Address Augurons"}) {
        SCOPED_TRACE(at);
        QStringList lines;
        ASSERT_TRUE(RunAndKill(at, 0, SIGTERM, &lines)) << "did not end";
        ASSERT_TRUE(lines.contains(at));
        // Nothing of the build after the signal: no later step ran to its end.
        EXPECT_FALSE(lines.contains("inc_progress\tGenerating Data Issue Augurons"));
        EXPECT_FALSE(lines.contains("inc_progress\tFinished Building Augurons"));
        EXPECT_TRUE(
            lines.contains("log\tError        \t14:03:07\tKVUniversalImport::"
                           "ImportUpdateSchools\t The Auguron build was stopped by "
                           "signal 15."))
            << lines.join("\n").toStdString();
        EXPECT_TRUE(
            Read(Root() + "/killed.err").contains("error\tBuilder Problem\tStopped by signal 15"));
        ExpectStatus("{D}", "Stopped by signal 15.");
        const DatabaseState stopped = State();
        EXPECT_EQ(stopped.integrity, "ok");
        EXPECT_TRUE(stopped == base) << "the database holds a part of a build";
    }
    EXPECT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    ExpectStatus("{D}", "Succeeded");
    EXPECT_FALSE(State() == base);
}

// A stop signal at every progress step of a run ends it within a moment, through its finish, and
// leaves the Auguron database as the previous build left it (or, once the build was saved, as
// that build left it).
class StopSignalTest : public KilledBuildTest {
protected:
    // 200 students, or AUGURONS_STOP_STUDENTS (a large school shows how late a stop can be).
    StopSignalTest() {
        school_ = e2e::GeneratedSchool(FromEnvironment("AUGURONS_STOP_STUDENTS", 200));
    }
    // Generous, so that a build with sanitizers passes; a stop is meant to take under a second.
    static constexpr qint64 kPromptMs = 10000;
};

TEST_F(StopSignalTest, AStopSignalAtAnyProgressStepEndsTheRunPromptlyAndKeepsThePreviousBuild) {
    const QString database = Data() + "/Augurons/Augurons.db";
    ASSERT_TRUE(school_.WriteFull(Data()));
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    const QStringList base = DumpDatabase(database);
    const QString saved = Root() + "/base";
    ASSERT_TRUE(CopyTree(Data(), saved));

    ASSERT_TRUE(WriteUpdate());
    const e2e::Result reference = Run({"run", "--path={D}"});
    ASSERT_EQ(reference.err, QStringList());
    const QStringList built = DumpDatabase(database);
    ASSERT_NE(built, base);
    QStringList steps;
    for (const QString& line : reference.out)
        if (line.startsWith("inc_progress\t") && !steps.contains(line)) steps.append(line);
    ASSERT_GT(steps.size(), 30) << steps.join("\n").toStdString();

    for (const QString& at : steps) {
        SCOPED_TRACE(at.toStdString());
        ASSERT_TRUE(QDir(Data()).removeRecursively());
        ASSERT_TRUE(CopyTree(saved, Data()));
        ASSERT_TRUE(WriteUpdate());
        // The program stops itself as it reports the step, and is sent the signal as well.
        qputenv("AUGURONS_TEST_STOP_AT", at.mid(at.indexOf('\t') + 1).toUtf8());
        QStringList lines;
        qint64 endedAfterMs = -1;
        const bool ended = RunAndKill(at, 0, SIGTERM, &lines, &endedAfterMs);
        qunsetenv("AUGURONS_TEST_STOP_AT");
        ASSERT_TRUE(ended) << "did not end";
        ASSERT_TRUE(lines.contains(at));
        // No later step began.
        EXPECT_EQ(lines.filter(QRegularExpression("^inc_progress\t")).last(), at)
            << lines.join("\n").toStdString();
        std::cout << endedAfterMs << " ms after " << at.toStdString() << std::endl;
        EXPECT_GE(endedAfterMs, 0);
        EXPECT_LT(endedAfterMs, kPromptMs) << "the run went on after the signal";
        // The build is saved just before this line: a signal that came later finds it done.
        const bool saved_build = lines.contains("inc_progress\tFinished Building Augurons");
        EXPECT_EQ(dbdump::WithoutFileTimes(DumpDatabase(database)),
                  dbdump::WithoutFileTimes(saved_build ? built : base));
        if (!saved_build) {
            ExpectStatus("{D}", "Stopped by signal 15.");
            EXPECT_TRUE(Read(Root() + "/killed.err")
                            .contains("error\tBuilder Problem\tStopped by "
                                      "signal 15"));
        }
        if (HasFailure()) break;
    }
}

}  // namespace
