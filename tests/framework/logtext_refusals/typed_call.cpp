// Compiles: the one way a line is made, a literal and typed arguments.
#include "framework/logtext.h"

void Log(int level, const LogMessage& message);

void Report(const QString& path, const XString& value, int count) {
    Log(4, LogMessage("Failed to open %1, %2 of %3", logtext::File(path), logtext::Value(value),
                      count));
    Log(7, "Done.");
}
