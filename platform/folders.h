#pragma once
// The system folders the program uses, as internal narrow paths ending in a backslash.
#include <string>

namespace platform {

std::string TempFolder();
std::string DocumentsFolder();
std::string DesktopFolder();
std::string AppDataFolder();
// The folder of the running program (needs the application object).
std::string ProgramFolder();

}  // namespace platform
