#pragma once
// How the process learns that it is asked to stop, and whether another process still lives.
// SIGINT, SIGTERM and SIGHUP only record their number, so that the command that is running ends
// through its normal finish (status "Failed", marker file, temporary folder removed) at its next
// check. SIGXFSZ is ignored, so that a write past the file-size limit fails like a full disk
// instead of ending the process halfway through a file.

namespace platform {

// Installs the handlers and unblocks the three signals, so that one held pending is recorded
// now; before the command starts (installing them again changes nothing).
void CatchTerminationSignals();
// The signal that asked the process to stop; 0 when none did.
int TerminationSignal();
// Forgets a recorded signal (for tests).
#ifdef AUGURONS_TEST_HOOKS
void ClearTerminationSignalForTesting();
#endif
// True when a process of that id exists (whoever owns it).
bool ProcessExists(long processId);

}  // namespace platform
