// Does not compile: narrow text made at run time is no message, nor is a pointer to it.
#include "framework/logtext.h"

void Log(int level, const LogMessage& message);

void Report(const XString& name) {
    XString message("File ");
    message.Append(name.CStr());
    Log(4, message.CStr());
}
