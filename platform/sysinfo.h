#pragma once
#include <string>

namespace platform {

// The operating system's name, written wherever the formats want a Windows version name.
std::string OsName();
// Process identifier.
long ProcessId();
// Sets the C library locale to "C" so that number formatting, strtod and character classes behave
// alike in every environment. Called right after the application object is built, since that
// adopts the user's locale.
void UseClassicLocale();
// A write to a pipe whose reader has gone fails with an error instead of ending the process, so
// a command still finishes (status file, clean-up) when the front end stops reading.
void IgnoreBrokenPipe();

}  // namespace platform
