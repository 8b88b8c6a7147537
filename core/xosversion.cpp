/*
 * Reports a fixed version class and the system name from the platform layer.
 */
#include "core/xosversion.h"

#include <string>

#include "platform/sysinfo.h"

namespace {
// No Windows version query exists here; "anything not listed" is class 1.
constexpr int kUnlistedSystem = 1;
}  // namespace

int XGetOSVersion() {
    static const int versionClass = kUnlistedSystem;
    return versionClass;
}

const char* XGetOSVersionName() {
    // The static string keeps the returned pointer valid after the call.
    static const std::string name = platform::OsName();
    return name.c_str();
}

const char* XOSVersionClassName(int versionClass) {
    static const char* const kNames[] = {"Windows",    "Windows 95",   "Windows 98",
                                         "Windows NT", "Windows 2000", "Windows 2003",
                                         "Windows ME", "Windows XP",   "Windows Vista"};
    // Classes count from 1 and the array from 0, so class 3 reads kNames[2], "Windows 98".
    if (versionClass < 1 || versionClass > 9) return "Unknown";
    return kNames[versionClass - 1];
}
