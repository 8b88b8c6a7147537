/*
 * Converts paths between the program's backslash form in narrow text and the slash form of the
 * file system. Both directions pass through the narrow code page, which cannot hold every
 * character, so IsFaithfulPath tests a name by making the round trip.
 */
#include "platform/path.h"

#include <QFile>

#include "platform/codepage.h"

namespace platform {

// Null gives an empty path.
QString ToOsPathString(const char* internalPath) {
    QString path = NarrowToQt(internalPath != nullptr ? internalPath : "");
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QByteArray ToOsPath(const char* internalPath) {
    return QFile::encodeName(ToOsPathString(internalPath));
}

std::string FromOsPath(const QString& osPath) {
    QByteArray narrow = QtToNarrow(osPath);
    narrow.replace('/', '\\');
    return std::string(narrow.constData(), static_cast<size_t>(narrow.size()));
}

std::string FromOsPathBytes(const QByteArray& osPath) {
    return FromOsPath(QFile::decodeName(osPath));
}

// The size test keeps the root: "/" stays and becomes "\", while "/srv/data//" loses both end
// slashes and becomes "\srv\data".
std::string FromCommandLinePath(const QString& argument) {
    QString path = argument;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return FromOsPath(path);
}

bool IsFaithfulPath(const QString& osPath) {
    // Inside, a backslash is a separator: a folder named a\b would become the folder b in a.
    return !osPath.contains(QLatin1Char('\\')) && NarrowToQt(QtToNarrow(osPath)) == osPath;
}

QString OsPathFromCommandLine(const QString& argument) {
    return ToOsPathString(FromCommandLinePath(argument).c_str());
}

}  // namespace platform
