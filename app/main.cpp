#include <QCoreApplication>

#include "platform/sysinfo.h"

int main(int argc, char* argv[]) {
    // A console process on machines without a display: the core application object only.
    QCoreApplication application(argc, argv);
    // The application object adopts the user's locale; numbers and character classes must not.
    platform::UseClassicLocale();
    return 0;
}
