/*
 * Translates errno values into Windows error numbers and keeps the latest one for the whole
 * process. A failing call passes through SetLastErrorFromErrno, which maps errno and stores the
 * result; LastError returns it until the next store replaces it.
 */
#include "platform/oserror.h"

#include <cerrno>

namespace platform {

namespace {
int g_lastError = kErrNone;
}

int WinErrorFromErrno(int e) {
    switch (e) {
        case 0:
            return kErrNone;
        case ENOENT:
        // A symbolic link where a file was opened: the program treats it as no file at all.
        case ELOOP:
            return kErrFileNotFound;
        case ENOTDIR:
            return kErrPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kErrAccessDenied;
        case EMFILE:
        case ENFILE:
            return kErrTooManyOpenFiles;
        case ENOMEM:
            return kErrNotEnoughMemory;
        case EROFS:
            return kErrWriteProtect;
        // flock reports this when a non-blocking attempt finds the lock held elsewhere, hence the
        // sharing violation.
        case EWOULDBLOCK:
            return kErrSharingViolation;
        case EEXIST:
            return kErrFileExists;
        case EINVAL:
            return kErrInvalidParameter;
        case ENOSPC:
        case EDQUOT:
            return kErrDiskFull;
        case ENOTEMPTY:
            return kErrDirNotEmpty;
        case ENAMETOOLONG:
            return kErrFilenameTooLong;
        default:
            return kErrGenFailure;
    }
}

int LastError() {
    return g_lastError;
}
void SetLastError(int winError) {
    g_lastError = winError;
}
// Call it straight after the failure, since another library call may change errno. ENOSPC, for
// example, stores and returns 112.
int SetLastErrorFromErrno() {
    g_lastError = WinErrorFromErrno(errno);
    return g_lastError;
}

}  // namespace platform
