#include "core/xexception.h"

#include <cstdarg>
#include <cstdio>

XException::XException(const char* message, int osError)
    : std::runtime_error(message != nullptr ? message : ""), osError_(osError) {}

XException::~XException() = default;

void XThrowError(int osError, const char* format, ...) {
    // A buffer per call rather than one shared buffer: a message formatted while another is
    // being built (a failure inside an argument's evaluation) cannot overwrite it.
    char text[kXMaxErrorText + 1];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
        va_end(args);
    }
    throw XException(text, osError);
}
