#include "recorddb/engine/xdbfile.h"

#include <algorithm>
#include <vector>

#include "core/xexception.h"
#include "core/xfile.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "recorddb/engine/coding.h"

namespace {

constexpr int kErrHandleEof = 38;  // fewer bytes than a fixed-size read needs
constexpr std::int64_t kMoveChunk = 64 * 1024;

}  // namespace

XDBFile::XDBFile() = default;

XDBFile::~XDBFile() {
    Close();
}

void XDBFile::Open(const XFileSpec& spec, int mode) {
    Close();
    if (spec.IsFolder()) XThrowError(0, "Can't open non-file: %s", spec.Path());
    platform::FileAccess access = platform::FileAccess::Read;
    platform::FileCreation creation = platform::FileCreation::OpenExisting;
    if ((mode & kXFileWrite) != 0) {
        spec.ParentFolder().Create();
        if ((mode & kXFileRead) != 0) {
            access = platform::FileAccess::ReadWrite;
            creation = platform::FileCreation::OpenAlways;
        } else {
            access = platform::FileAccess::Write;
            creation = platform::FileCreation::CreateAlways;
        }
    }
    int fd = platform::OpenFile(spec.Path(), access, creation);
    if (fd < 0) {
        int error = platform::LastError();
        if (error == 0) error = platform::kErrGenFailure;
        XThrowError(0, "Could not open file ( %d ): %s", error, spec.Path());
    }
    fd_ = fd;
    mode_ = mode;
    spec_ = spec;
}

void XDBFile::Close() {
    if (fd_ >= 0) platform::CloseFile(fd_);
    fd_ = -1;
    mode_ = 0;
}

std::int64_t XDBFile::Size() {
    std::int64_t size = platform::FileSize(fd_);
    if (size < 0) XThrowError(platform::LastError(), "Error reading from file: %s", Path());
    return size;
}

void XDBFile::ReadAt(std::int64_t offset, void* buffer, std::uint32_t count) {
    if (count == 0) return;
    std::int64_t n = platform::ReadFileAt(fd_, buffer, count, offset);
    if (n < 0) XThrowError(platform::LastError(), "Error reading from file: %s", Path());
    if (n != static_cast<std::int64_t>(count))
        XThrowError(kErrHandleEof, "Error reading from file: %s", Path());
}

void XDBFile::WriteAt(std::int64_t offset, const void* buffer, std::uint32_t count) {
    if (count == 0) return;
    std::int64_t n = platform::WriteFileAt(fd_, buffer, count, offset);
    if (n != static_cast<std::int64_t>(count)) {
        int error = n < 0 ? platform::LastError() : platform::kErrDiskFull;
        XThrowError(error, "Error writing to file: %s", Path());
    }
}

std::uint32_t XDBFile::ReadWordAt(std::int64_t offset, bool bigEndian) {
    unsigned char bytes[xdb::kWordSize];
    ReadAt(offset, bytes, xdb::kWordSize);
    return xdb::DecodeWord(bytes, bigEndian);
}

void XDBFile::WriteWordAt(std::int64_t offset, std::uint32_t value, bool bigEndian) {
    unsigned char bytes[xdb::kWordSize];
    xdb::EncodeWord(bytes, value, bigEndian);
    WriteAt(offset, bytes, xdb::kWordSize);
}

void XDBFile::Truncate(std::int64_t size) {
    if (!platform::TruncateFile(fd_, size))
        XThrowError(platform::LastError(), "Error writing to file: %s", Path());
}

void XDBFile::MoveBlock(std::int64_t to, std::int64_t from, std::int64_t count) {
    if (count <= 0 || to == from) return;
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min(count, kMoveChunk)));
    XMoveBlockInChunks(to, from, count, kMoveChunk,
                       [&](std::int64_t source, std::int64_t target, std::int64_t n) {
                           ReadAt(source, chunk.data(), static_cast<std::uint32_t>(n));
                           WriteAt(target, chunk.data(), static_cast<std::uint32_t>(n));
                       });
}

bool XDBFileExists(const XFileSpec& spec) {
    if (spec.IsEmpty() || spec.IsFolder()) return false;
    platform::PathStatus status;
    return platform::StatPath(spec.Path(), &status) && status.exists && !status.isFolder;
}
