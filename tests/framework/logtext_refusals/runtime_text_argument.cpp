// Does not compile: a runtime text is no argument of a line; its kind must be said.
#include "framework/logtext.h"

void Log(int level, const LogMessage& message);

void Report(const QString& path) {
    Log(4, LogMessage("Failed to open %1", path));
}
