// Does not compile: a line pasted together at run time is no message.
#include "framework/logtext.h"

void Log(int level, const LogMessage& message);

void Report(const QString& path) {
    Log(4, QStringLiteral("Failed to open ") + path);
}
