#pragma once
// Error numbers as the messages show them: the Windows numbers the formats expect, mapped from
// errno. Every failing call of this layer records one; LastError reads it back.

namespace platform {

constexpr int kErrNone = 0;
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpenFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrNotEnoughMemory = 8;
constexpr int kErrWriteProtect = 19;
constexpr int kErrGenFailure = 31;
constexpr int kErrSharingViolation = 32;
constexpr int kErrFileExists = 80;
constexpr int kErrInvalidParameter = 87;
constexpr int kErrDiskFull = 112;
constexpr int kErrDirNotEmpty = 145;
constexpr int kErrFilenameTooLong = 206;

int WinErrorFromErrno(int errnoValue);

int LastError();
void SetLastError(int winError);
// Records WinErrorFromErrno(errno) and returns it.
int SetLastErrorFromErrno();

}  // namespace platform
