#pragma once
// How a long loop answers a stop request (a termination signal, see platform/signals.h): it
// throws, so that the command ends through its normal finish instead of running on to its end.
#include "core/xexception.h"

class XStopped : public XException {
public:
    explicit XStopped(int signal);
};

// Throws XStopped once a termination signal has come.
void XThrowIfStopped();

// The check of a loop that runs many short rounds: it looks at the signal in the first round and
// then every 256th, which keeps its cost out of sight and still ends a run within a fraction of
// a second.
class XStopCheck {
public:
    void operator()() {
        if ((rounds_++ & 255u) == 0) XThrowIfStopped();
    }

private:
    unsigned rounds_ = 0;
};
