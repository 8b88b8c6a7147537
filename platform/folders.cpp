#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/path.h"

namespace platform {

namespace {

std::string AsFolder(const QString& osPath) {
    std::string path = FromOsPath(QDir::cleanPath(osPath));
    if (path.empty() || path.back() != '\\') path.push_back('\\');
    return path;
}

std::string Standard(QStandardPaths::StandardLocation which) {
    QString path = QStandardPaths::writableLocation(which);
    if (path.isEmpty()) path = QDir::homePath();
    return AsFolder(path);
}

}  // namespace

std::string TempFolder() {
    // A TMPDIR that names a missing folder would otherwise put the program's temporary files
    // into whatever folder it was started in.
    const QString path = QDir::tempPath();
    return AsFolder(QFileInfo(path).isDir() ? path : QStringLiteral("/tmp"));
}
std::string DocumentsFolder() {
    return Standard(QStandardPaths::DocumentsLocation);
}
std::string DesktopFolder() {
    return Standard(QStandardPaths::DesktopLocation);
}
std::string AppDataFolder() {
    return Standard(QStandardPaths::GenericDataLocation);
}
std::string ProgramFolder() {
    return AsFolder(QCoreApplication::applicationDirPath());
}

}  // namespace platform
