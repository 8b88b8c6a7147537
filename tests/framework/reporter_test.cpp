/*
 * Checks how ConnectReporter wires an object's signals: the log signal goes to a receiver with a
 * log slot, and progress and errors go to the message writer. The fixture points the writer and
 * the log manager's console at strings and fixes the clock, then each test emits signals and
 * compares the text. Since the writer is process-wide, the fixture must put it back after each
 * test. The QObject classes are declared in this source file, so the moc output is included at its
 * end.
 */
#include <gtest/gtest.h>

#include <QTextStream>

#include <vector>

#include "framework/logmanager.h"
#include "framework/reporter.h"
#include "framework/sismessagewriter.h"
#include "platform/clock.h"

namespace {

// A reporter whose signals have names of its own and that has an error signal the wiring may
// leave unrouted, as the Auguron engine's.
class CacheLike : public QObject {
    Q_OBJECT
signals:
    void log(int logLevel, const LogMessage& message, const QString& method);
    void errorMsg(const QString& title, const QString& message);
    void progress(const QString& progress_type, int progress_total = -1);
    void progressIncrement(const QString& progress_message = QString());
    void progressWarning(const QString& progress_message = QString());
};

// Any object with the log slot, as a caller may pass instead of the log manager.
class LogRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QString> lines;
public slots:
    // Joins level, method and text into one line, so a single comparison covers all three
    // arguments of the signal.
    void log(int logLevel, const LogMessage& message, const QString& method) {
        lines.push_back(QString::number(logLevel) + " " + method + " " + message.plain());
    }
};

// The members are filled by position: log, progress, increment, warning, error. Increment and
// warning have the same signature, so swapping them would still compile.
const ReporterSignals<CacheLike> kAll = {&CacheLike::log, &CacheLike::progress,
                                         &CacheLike::progressIncrement, &CacheLike::progressWarning,
                                         &CacheLike::errorMsg};

class ReporterTest : public ::testing::Test {
protected:
    // The fixed time is what makes 14:03:07 appear in the expected log lines. Clearing the writer
    // first keeps missing lines queued by an earlier test out of the error text.
    void SetUp() override {
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(14, 3, 7)));
        SISMessageWriter::instance()->clearMessages();
        SISMessageWriter::instance()->setStreamsForTesting(&out_, &err_);
        manager_.setConsoleStreamForTesting(&out_);
    }
    // The writer outlives the fixture, so it must let go of the streams before these members are
    // destroyed.
    void TearDown() override {
        SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr);
        platform::ClearFixedNowForTesting();
    }
    // Emits each signal once, and the log signal twice; the debug message must not show up in the
    // console text, so the expected output has a single log line.
    static void EmitAll(CacheLike& r) {
        emit r.log(loglevel::kWarning, "careful", "CacheLike::Put");
        emit r.log(loglevel::kDebug, "file only", "CacheLike::Put");
        emit r.progress("start_progress", 3);
        emit r.progressIncrement("step");
        emit r.progressWarning("odd");
        emit r.errorMsg("Cache", "broken");
    }

    // The strings are declared before the streams that write to them, so they are built first and
    // destroyed last.
    QString outText_;
    QString errText_;
    QTextStream out_{&outText_};
    QTextStream err_{&errText_};
    LogManager manager_{"Augurons", "", ""};
};

TEST_F(ReporterTest, EachSignalReachesItsSlotOnceBeforeEmitReturns) {
    CacheLike reporter;
    ConnectReporter(&reporter, kAll, &manager_);
    // No event loop runs between emitting and comparing, so a queued connection would leave both
    // texts empty.
    EmitAll(reporter);
    EXPECT_EQ(outText_,
              "log\tWarning      \t14:03:07\tCacheLike::Put\tcareful\n"
              "start_progress\t3\ninc_progress\tstep\nwarn_progress\todd\n");
    EXPECT_EQ(errText_, "error\tCache\tbroken\n");
}

TEST_F(ReporterTest, AnyObjectWithTheLogSlotReceivesTheLog) {
    CacheLike reporter;
    LogRecorder recorder;
    ConnectReporter(&reporter, kAll, &recorder);
    emit reporter.log(loglevel::kError, "failed", "CacheLike::Open");
    // The leading 3 is the numeric value of kError as it arrived at the slot.
    EXPECT_EQ(recorder.lines, std::vector<QString>{"3 CacheLike::Open failed"});
    EXPECT_EQ(outText_, "");
}

TEST_F(ReporterTest, WhatIsNotGivenIsRoutedNowhere) {
    struct Case {
        const char* name;
        ReporterSignals<CacheLike> reports;
        bool withReceiver;
        bool withWriter;
        const char* out;
        const char* err;
    };
    // The null pointer in last place is the error signal; the others stay wired, so only the error
    // text becomes empty.
    const ReporterSignals<CacheLike> noError = {&CacheLike::log, &CacheLike::progress,
                                                &CacheLike::progressIncrement,
                                                &CacheLike::progressWarning, nullptr};
    const Case cases[] = {
        {"no error signal", noError, true, true,
         "log\tWarning      \t14:03:07\tCacheLike::Put\tcareful\n"
         "start_progress\t3\ninc_progress\tstep\nwarn_progress\todd\n",
         ""},
        {"no log receiver", kAll, false, true,
         "start_progress\t3\ninc_progress\tstep\nwarn_progress\todd\n", "error\tCache\tbroken\n"},
        {"no writer", kAll, true, false, "log\tWarning      \t14:03:07\tCacheLike::Put\tcareful\n",
         ""},
        {"nothing", ReporterSignals<CacheLike>{}, true, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture's strings, so text left from one case would spoil the
        // comparison of the next.
        outText_.clear();
        errText_.clear();
        // A new reporter for each case: its connections end with it, so no signal reaches a slot
        // wired by an earlier case.
        CacheLike reporter;
        ConnectReporter(&reporter, c.reports, c.withReceiver ? &manager_ : nullptr,
                        c.withWriter ? SISMessageWriter::instance() : nullptr);
        EmitAll(reporter);
        EXPECT_EQ(outText_, c.out);
        EXPECT_EQ(errText_, c.err);
    }
}

TEST_F(ReporterTest, AReceiverWithoutTheLogSlotIsNotConnected) {
    CacheLike reporter;
    // A plain QObject has no log slot, so the log connection cannot be made and the message is
    // dropped, without falling back to the manager's console.
    QObject plain;
    ConnectReporter(&reporter, kAll, &plain);
    emit reporter.log(loglevel::kError, "lost", "CacheLike::Open");
    EXPECT_EQ(outText_, "");
}

}  // namespace

#include "reporter_test.moc"
