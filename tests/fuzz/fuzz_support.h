#pragma once
// Helpers shared by the fuzz targets: a fresh folder on a RAM-backed file system for each input,
// files written into it byte for byte, and the check that ends the process on a broken promise
// (libFuzzer and the replay tests both see a crash).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/xfilespec.h"
#include "platform/path.h"

namespace fuzz {

// Prints what failed and aborts: a finding.
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::fuzz::Fail(#condition, __FILE__, __LINE__))

// A folder of its own, made afresh and removed with everything in it when the object goes.
// /dev/shm keeps the many small files of a run off the disk; the temporary folder serves where
// it is missing.
class FreshFolder {
public:
    FreshFolder() {
        const QString base = QDir("/dev/shm").exists() && QFileInfo("/dev/shm").isWritable()
                                 ? QStringLiteral("/dev/shm")
                                 : QDir::tempPath();
        QByteArray pattern = QFile::encodeName(base + "/augurons-fuzz-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", __FILE__, __LINE__);
        path_ = QFile::decodeName(pattern);
    }
    ~FreshFolder() { QDir(path_).removeRecursively(); }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    // The folder in the program's form, ending in a backslash.
    std::string Root() const { return platform::FromOsPath(path_) + "\\"; }
    // The OS path of a file or folder inside.
    QString Os(const QString& relative) const { return path_ + "/" + relative; }
    // The program's form of the same path; a folder ends in a backslash.
    XFileSpec Spec(const QString& relative, bool folder = false) const {
        std::string path = platform::FromOsPath(Os(relative));
        if (folder) path += "\\";
        return XFileSpec(path.c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
    }
    void MakeFolder(const QString& relative) const {
        if (!QDir(path_).mkpath(relative)) Fail("mkpath", __FILE__, __LINE__);
    }
    void Write(const QString& relative, const char* data, std::size_t size) const {
        QFile file(Os(relative));
        if (!file.open(QIODevice::WriteOnly)) Fail("open for writing", __FILE__, __LINE__);
        if (size > 0 && file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size))
            Fail("write", __FILE__, __LINE__);
    }

private:
    QString path_;
};

}  // namespace fuzz
