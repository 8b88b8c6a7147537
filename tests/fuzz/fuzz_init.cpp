// The start of every libFuzzer program: the application object the program's code expects
// (as the program and the replay tests have), and the classic locale.
#include <QCoreApplication>

#include "platform/sysinfo.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    platform::UseClassicLocale();
    return 0;
}
