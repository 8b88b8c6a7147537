#include "platform/signals.h"

#include <signal.h>
#include <cerrno>
#include <initializer_list>

namespace platform {

namespace {

volatile sig_atomic_t gSignal = 0;

extern "C" void NoteSignal(int number) {
    gSignal = number;
}

}  // namespace

void CatchTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls restart: every read and write loop of the layer expects that.
    action.sa_flags = SA_RESTART;
    sigset_t stops;
    sigemptyset(&stops);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
        sigaddset(&stops, number);
    }
    // A stop the launcher held blocked, or that came while it was, is the command's to honour:
    // left blocked, the run would end "Succeeded" however it was asked to stop.
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int TerminationSignal() {
    return gSignal;
}

#ifdef AUGURONS_TEST_HOOKS
void ClearTerminationSignalForTesting() {
    gSignal = 0;
}
#endif

bool ProcessExists(long processId) {
    if (processId <= 0) return false;
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

}  // namespace platform
