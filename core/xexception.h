#pragma once
// The one exception type of the core library and of the record-file engine.
#include <stdexcept>

class XException : public std::runtime_error {
public:
    // A null message is taken as the empty text. osError is the Windows error number behind the
    // failure, 0 when there is none.
    XException(const char* message, int osError);
    ~XException() override;

    int OsError() const { return osError_; }

private:
    int osError_;
};

// Longest message XThrowError keeps; the rest is cut.
constexpr int kXMaxErrorText = 1024;

// Formats the message (cut to kXMaxErrorText characters) and throws it as an XException.
// Text from outside the program is never the format: pass it through "%s".
[[noreturn]] void XThrowError(int osError, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
