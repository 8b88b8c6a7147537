#pragma once
// Paths keep their backslash form inside the program ("\srv\data\School.kxe"); this is the one
// place where they become POSIX file-system names and back.
#include <QByteArray>
#include <QString>
#include <string>

namespace platform {

// Internal narrow path -> the bytes the file system takes ('\' becomes '/').
QByteArray ToOsPath(const char* internalPath);
// The same as a Qt string, for QDir, QFile and friends.
QString ToOsPathString(const char* internalPath);
// A file-system name (as Qt text or raw bytes) -> internal narrow path ('/' becomes '\').
std::string FromOsPath(const QString& osPath);
std::string FromOsPathBytes(const QByteArray& osPath);
// A path given on the command line: a trailing '/' (which shell completion adds) is dropped,
// then it is converted like any other file-system name.
std::string FromCommandLinePath(const QString& argument);
// The file-system name of a path given on the command line ("\\" or "/" separators, a trailing
// '/' dropped), as the program's own internal form would name it again.
QString OsPathFromCommandLine(const QString& argument);
// True when the program's narrow (Windows-1252) paths can carry the path: no backslash (a
// separator inside) and every character survives the way in and out. Any other path would
// silently name another file.
bool IsFaithfulPath(const QString& osPath);

}  // namespace platform
