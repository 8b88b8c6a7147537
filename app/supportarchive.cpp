#include "app/supportarchive.h"

#include <QFile>

#include <minizip/ioapi.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <memory>
#include <new>
#include <string>

#include "platform/fs.h"
#include "platform/path.h"

const char SupportArchive::kComment[] = "my comment for exterior file";

namespace {

// Closes a file of the platform layer on every way out.
class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() { platform::CloseFile(fd_); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int fd_;
};

// The archive is written where others may plant a link in its place: it is created as a regular
// file of its own, never through a link. The name handed to minizip is the internal path.
voidpf ZCALLBACK OpenArchiveFile(voidpf, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) return nullptr;
    const int fd =
        platform::OpenFile(static_cast<const char*>(filename), platform::FileAccess::ReadWrite,
                           platform::FileCreation::CreateAlways, platform::FileLock::None);
    if (fd < 0) return nullptr;
    return platform::StreamFromFile(fd, "w+b");
}

}  // namespace

SupportArchive::~SupportArchive() {
    if (zip_ != nullptr) Close();
}

bool SupportArchive::Create(const QString& path) {
    if (zip_ != nullptr) Close();
    zlib_filefunc64_def files;
    fill_fopen64_filefunc(&files);
    files.zopen64_file = OpenArchiveFile;
    const std::string file = platform::FromOsPath(path);
    zip_ = zipOpen2_64(file.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
    return zip_ != nullptr;
}

SupportArchive::Failure SupportArchive::AddFile(const QString& entryName, const QString& path) {
    if (zip_ == nullptr) return Failure::OpenEntry;
    const int fd =
        platform::OpenFile(platform::FromOsPath(path).c_str(), platform::FileAccess::Read,
                           platform::FileCreation::OpenExisting);
    if (fd < 0) return Failure::OpenFile;
    FileCloser closer(fd);

    // No date, no attributes: the archive says nothing about the machine it was made on.
    zip_fileinfo info{};
    if (zipOpenNewFileInZip(zip_, QFile::encodeName(entryName).constData(), &info, nullptr, 0,
                            nullptr, 0, "", Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK) {
        return Failure::OpenEntry;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    if (!block) return Failure::Allocate;
    for (;;) {
        const std::int64_t n = platform::ReadFile(fd, block.get(), kBlockSize);
        if (n < 0) return Failure::Read;
        if (n == 0) break;
        if (zipWriteInFileInZip(zip_, block.get(), static_cast<unsigned>(n)) != ZIP_OK)
            return Failure::Write;
    }
    if (zipCloseFileInZip(zip_) != ZIP_OK) return Failure::CloseEntry;
    return Failure::None;
}

bool SupportArchive::Close() {
    if (zip_ == nullptr) return false;
    // An entry left open by a failed AddFile is finished here by minizip.
    const int result = zipClose(zip_, kComment);
    zip_ = nullptr;
    return result == ZIP_OK;
}
