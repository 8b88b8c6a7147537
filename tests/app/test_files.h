#pragma once
// Small file helpers of the application tests: files written with their folders, and a lock
// held on a file the way another process would hold it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "platform/fs.h"
#include "platform/path.h"

namespace filetest {

// Writes bytes to path, making its missing folders; false when that fails.
inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Holds the exclusive lock of a file (made when missing) until destroyed, so that every other
// open of it fails as "in use by another process".
class HeldLock {
public:
    explicit HeldLock(const QString& path)
        : fd_(platform::OpenFile(platform::FromOsPath(path).c_str(), platform::FileAccess::Write,
                                 platform::FileCreation::OpenAlways)) {}
    ~HeldLock() {
        if (fd_ >= 0) platform::CloseFile(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace filetest
