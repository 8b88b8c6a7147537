/*
 * Turns a pending termination signal into an exception whose message gives the signal number.
 */
#include "core/xstop.h"

#include <string>

#include "platform/signals.h"

XStopped::XStopped(int signal)
    : XException(("The run was stopped by signal " + std::to_string(signal) + ".").c_str(), 0) {}

void XThrowIfStopped() {
    if (const int signal = platform::TerminationSignal()) throw XStopped(signal);
}
