#include <QCoreApplication>

#include <new>

#include "app/auguronsbuildercontroller.h"
#include "auguron/auguroncache.h"
#include "core/xtextfile.h"
#include "framework/sismessagewriter.h"
#include "platform/signals.h"
#include "platform/sysinfo.h"

namespace {

// The first code of the program's own that runs, before the libraries' initialisers and the
// application object: a stop that comes while they start (tens of milliseconds) is recorded
// for the command to end through its finish, not left to end the process with the last run's
// status in place.
extern "C" void CatchStopsFirst(int, char**, char**) {
    platform::CatchTerminationSignals();
}
__attribute__((section(".preinit_array"),
               used)) void (*const kCatchStopsFirst)(int, char**, char**) = &CatchStopsFirst;

}  // namespace

int main(int argc, char* argv[]) {
    // A console process on machines without a display: the core application object only.
    QCoreApplication application(argc, argv);
    // The application object adopts the user's locale; numbers and character classes must not.
    platform::UseClassicLocale();
    platform::IgnoreBrokenPipe();
    // A stop request ends the command through its normal finish (status, marker, clean-up).
    platform::CatchTerminationSignals();
#ifdef AUGURONS_TEST_HOOKS
    // For the tests of stop requests: a stop at an exact step of the run.
    if (qEnvironmentVariableIsSet("AUGURONS_TEST_STOP_AT"))
        SISMessageWriter::instance()->setStopAtProgressForTesting(
            qEnvironmentVariable("AUGURONS_TEST_STOP_AT"));
    // For the tests of inputs that change while the run reads them: "step<TAB>action<TAB>path".
    if (qEnvironmentVariableIsSet("AUGURONS_TEST_CHANGE_AT")) {
        const QByteArray change = qgetenv("AUGURONS_TEST_CHANGE_AT");
        const QList<QByteArray> parts = change.split('\t');
        if (parts.size() == 3)
            SISMessageWriter::instance()->setChangeAtProgressForTesting(
                QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]), parts[2]);
    }
    // For the tests of builds that fail on the way: "site<TAB>n<TAB>how", how "disk",
    // "refused", "memory" or "file" (AuguronCache::FailStatementForTesting).
    if (qEnvironmentVariableIsSet("AUGURONS_TEST_FAIL_STATEMENT")) {
        const QStringList parts = qEnvironmentVariable("AUGURONS_TEST_FAIL_STATEMENT").split('\t');
        if (parts.size() == 3) {
            const AuguronCache::TestFailure how =
                parts[2] == QLatin1String("memory")    ? AuguronCache::TestFailure::OutOfMemory
                : parts[2] == QLatin1String("file")    ? AuguronCache::TestFailure::FileError
                : parts[2] == QLatin1String("refused") ? AuguronCache::TestFailure::Refused
                                                       : AuguronCache::TestFailure::DiskFull;
            AuguronCache::FailStatementForTesting(parts[0], parts[1].toInt(), how);
        }
    }
    // For the tests of a command that runs out of memory reading an extract: the file's name.
    if (qEnvironmentVariableIsSet("AUGURONS_TEST_NO_MEMORY_READING"))
        XTextFileRunOutOfMemoryReadingForTesting(
            qEnvironmentVariable("AUGURONS_TEST_NO_MEMORY_READING").toStdString());
#endif
    // The outcome of a command is told by its lines and files. Only a command that an exception
    // ended before it could tell it (memory that ran out before the first line) also ends with a
    // failing exit status.
    int exitCode = 0;
    try {
#ifdef AUGURONS_TEST_HOOKS
        // For the tests of a command that runs out of memory before it has written a line.
        if (qEnvironmentVariableIsSet("AUGURONS_TEST_NO_MEMORY")) throw std::bad_alloc();
#endif
        AuguronsBuilderController controller;
        controller.processCommandLine(argc, argv);
    } catch (const std::bad_alloc&) {
        BuilderBase::ReportUnfinishedCommand(argc, argv, NightAccount::kNoMemory);
        exitCode = 1;
    } catch (...) {
        BuilderBase::ReportUnfinishedCommand(argc, argv,
                                             "The command ended on an unknown failure.");
        exitCode = 1;
    }
    // The message writer and the log manager end with the process's static objects; a late Qt
    // message must not reach them.
    qInstallMessageHandler(nullptr);
    return exitCode;
}
