/*
 * Wraps a few process-wide system services: the system's name, the process id, the C locale and
 * the handling of SIGPIPE.
 */
#include "platform/sysinfo.h"

#include <unistd.h>
#include <QByteArray>
#include <QString>
#include <QSysInfo>
#include <clocale>
#include <csignal>

#include "platform/codepage.h"

namespace platform {

std::string OsName() {
    QByteArray name = QtToNarrow(QSysInfo::prettyProductName());
    return std::string(name.constData(), static_cast<size_t>(name.size()));
}

long ProcessId() {
    return static_cast<long>(::getpid());
}

void UseClassicLocale() {
    std::setlocale(LC_ALL, "C");
}

// The setting holds for the whole process and passes to programs it starts through exec.
void IgnoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
