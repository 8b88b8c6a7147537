#include "platform/path.h"

#include <QFile>

namespace platform {

QString ToOsPathString(const char* internalPath) {
    QString path = QString::fromLatin1(internalPath != nullptr ? internalPath : "");
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QByteArray ToOsPath(const char* internalPath) {
    return QFile::encodeName(ToOsPathString(internalPath));
}

std::string FromOsPath(const QString& osPath) {
    QByteArray narrow = osPath.toLatin1();
    narrow.replace('/', '\\');
    return std::string(narrow.constData(), static_cast<size_t>(narrow.size()));
}

std::string FromOsPathBytes(const QByteArray& osPath) {
    return FromOsPath(QFile::decodeName(osPath));
}

std::string FromCommandLinePath(const QString& argument) {
    QString path = argument;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return FromOsPath(path);
}

bool IsFaithfulPath(const QString& osPath) {
    return QString::fromLatin1(osPath.toLatin1()) == osPath;
}

QString OsPathFromCommandLine(const QString& argument) {
    return ToOsPathString(FromCommandLinePath(argument).c_str());
}

}  // namespace platform
