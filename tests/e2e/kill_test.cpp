// augurons run stopped from outside at several moments: with SIGTERM (and SIGINT, SIGHUP) it ends
// through its normal finish; after SIGKILL the next run succeeds and leaves nothing of the killed
// one behind. In every case no half-copied update extract is kept under its own name.
#include <gtest/gtest.h>

#include <signal.h>

#include <QElapsedTimer>
#include <QThread>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

constexpr int kUpdateFiles = 300;
constexpr int kUpdateSize = 64 * 1024;

class KillTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(QDir(Data()).mkdir("Updates"));
        ASSERT_TRUE(WriteData("school.kxe", "StdKey\tStdLastName\r\n1\tA\r\n"));
        for (int i = 0; i < kUpdateFiles; ++i) ASSERT_TRUE(WriteData(UpdateName(i), Update(i)));
    }
    static QString UpdateName(int i) {
        return QString("Updates/u%1.kxu").arg(i, 3, 10, QChar('0'));
    }
    // An update that changes nothing: its stamp, then a comment that fills it.
    static QByteArray Update(int i) {
        QByteArray bytes = "#pragma update 20150601120000\r\n//";
        bytes += QByteArray(kUpdateSize - bytes.size() - 2, static_cast<char>('a' + i % 26));
        return bytes + "\r\n";
    }
    bool WriteData(const QString& name, const QByteArray& bytes) const {
        QFile file(Data() + "/" + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Starts the program directly (the signals need no pinned clock), sends the signal after
    // delayMs, and waits for the end.
    void RunAndSignal(int signal, int delayMs) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", Root() + "/home");
        env.insert("TMPDIR", Root() + "/tmp");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(Root());
        process.start(QString::fromUtf8(AUGURONS_BIN), {"run", "--path=" + Data()});
        ASSERT_TRUE(process.waitForStarted(10000));
        QThread::msleep(static_cast<unsigned long>(delayMs));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000)) << "did not end after signal " << signal;
    }

    // Every staged extract is whole; no staging copy is left.
    void ExpectNoPartialExtract() const {
        const QStringList staged =
            QDir(Data()).entryList({"*.kxu", "*.staging"}, QDir::Files | QDir::System);
        for (const QString& name : staged) {
            ASSERT_FALSE(name.endsWith(".staging")) << name.toStdString();
            const int i = name.mid(1, 3).toInt();
            EXPECT_EQ(Read(Data() + "/" + name), Update(i)) << name.toStdString();
        }
    }
    QString StatusLine() const { return QString::fromUtf8(Read(Data() + "/BuilderStatus.tmp")); }
};

TEST_F(KillTest, AStopSignalEndsTheRunThroughItsFinish) {
    const struct {
        int signal;
        int delayMs;
    } kMoments[] = {{SIGTERM, 0},   {SIGTERM, 30},  {SIGINT, 60},   {SIGHUP, 100},
                    {SIGTERM, 150}, {SIGTERM, 250}, {SIGTERM, 400}, {SIGTERM, 800}};
    QString previous;
    for (const auto& moment : kMoments) {
        SCOPED_TRACE(::testing::Message()
                     << "signal " << moment.signal << " after " << moment.delayMs << " ms");
        RunAndSignal(moment.signal, moment.delayMs);
        const QString status = StatusLine();
        // Stopped on the way, stopped after the save, or done before the signal came: each a
        // status of its own.
        // A run stopped before it took the folder leaves the status it found, the last
        // moment's.
        if (status != "<missing>" && status != previous) {
            EXPECT_TRUE(status.contains("\tFailed\tStopped by signal " +
                                        QString::number(moment.signal) + ".\r\n") ||
                        status.contains("\tFailed\tStopped by signal " +
                                        QString::number(moment.signal) +
                                        " after the Augurons were saved.\r\n") ||
                        status.contains("\tSucceeded\tSucceeded\r\n"))
                << status.toStdString();
            EXPECT_EQ(Read(Data() + "/finished_builder.tmp"), "finished\r\n");
        }
        previous = status;
        ExpectNoTemporaryFolderLeft();
        ExpectNoPartialExtract();
    }
}

// A process whose stop signals are held back until it unblocks them, as a signal that comes
// before the program could catch it is held for it.
class HeldSignalsProcess : public QProcess {
protected:
    void setupChildProcess() override {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, nullptr);
    }
};

// A stop sent the moment the program starts, before it could catch one, is no success: the
// run ends through its finish as for a stop that came later, whatever the last run's status.
TEST_F(KillTest, AStopSignalSentAsTheProgramStartsEndsTheRunThroughItsFinish) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::testing::Message() << "signal " << signal);
        ASSERT_TRUE(
            WriteData("BuilderStatus.tmp", "2015/05/31 14:00:00\tSucceeded\tSucceeded\r\n"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", Root() + "/home");
        env.insert("TMPDIR", Root() + "/tmp");
        HeldSignalsProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(Root());
        process.start(QString::fromUtf8(AUGURONS_BIN), {"run", "--path=" + Data()});
        ASSERT_TRUE(process.waitForStarted(10000));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(StatusLine().endsWith("\tFailed\tStopped by signal " + QString::number(signal) +
                                          ".\r\n"))
            << StatusLine().toStdString();
        EXPECT_EQ(Read(Data() + "/finished_builder.tmp"), "finished\r\n");
        ExpectNoTemporaryFolderLeft();
        ExpectNoPartialExtract();
    }
}

TEST_F(KillTest, TheRunAfterAKillSucceedsAndLeavesNothingOfTheKilledOne) {
    for (const int delayMs : {0, 40, 120, 300}) {
        SCOPED_TRACE(::testing::Message() << "killed after " << delayMs << " ms");
        RunAndSignal(SIGKILL, delayMs);
        const e2e::Result result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.err, QStringList());
        ExpectStatus("{D}", "Succeeded");
        ExpectNoTemporaryFolderLeft();
        ExpectNoPartialExtract();
    }
    // Every update extract is staged in the end.
    EXPECT_EQ(QDir(Data()).entryList({"*.kxu"}, QDir::Files).size(), kUpdateFiles);
}

}  // namespace
