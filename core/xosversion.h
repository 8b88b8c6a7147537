#pragma once
// The classification and name of the operating system.
//
// The classes are those of the Windows versions the program once told apart:
//   1 "Windows" (anything else, or no answer)   6 "Windows 2003"
//   2 "Windows 95"                              7 "Windows ME"
//   3 "Windows 98"                              8 "Windows XP"
//   4 "Windows NT" (NT 4 or older)              9 "Windows Vista" (6.x)
//   5 "Windows 2000"
// Any other class number is "Unknown". This platform reports none of them, so the running
// system is class 1; its name is the one the platform layer gives (platform::OsName).

// The class of the running system, asked once and cached for the process.
int XGetOSVersion();
// The running system's name, asked once and cached for the process; valid until the end.
const char* XGetOSVersionName();
// The name of a version class from the table above.
const char* XOSVersionClassName(int versionClass);
