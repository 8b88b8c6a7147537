// Does not compile: a format chosen at run time is no literal.
#include "framework/logtext.h"

void Log(int level, const LogMessage& message);

void Report(const char* format, const QString& value) {
    Log(4, LogMessage(format, logtext::Value(value)));
}
