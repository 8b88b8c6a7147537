#include <QCoreApplication>

#include "app/appbase.h"
#include "platform/sysinfo.h"

namespace {

// The smallest complete application: its identity and its output channels, with no parameters
// and nothing to clean up.
class Application : public AppBase {
public:
    void cleanUp() override {}
    void defineParams() override {}
};

}  // namespace

int main(int argc, char* argv[]) {
    // A console process on machines without a display: the core application object only.
    QCoreApplication application(argc, argv);
    // The application object adopts the user's locale; numbers and character classes must not.
    platform::UseClassicLocale();
    // The outcome of a command is told by its lines and files, never by an exception or the
    // exit status.
    try {
        Application app;
    } catch (...) {
    }
    return 0;
}
