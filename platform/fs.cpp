#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/ascii.h"
#include "platform/oserror.h"
#include "platform/path.h"

namespace platform {

namespace {

LocalTimeParts UtcParts(const struct timespec& ts) {
    struct tm tmv {};
    time_t secs = ts.tv_sec;
    gmtime_r(&secs, &tmv);
    return LocalTimeParts{tmv.tm_year + 1900,
                          tmv.tm_mon + 1,
                          tmv.tm_mday,
                          tmv.tm_hour,
                          tmv.tm_min,
                          tmv.tm_sec,
                          static_cast<int>(ts.tv_nsec / 1000000)};
}

bool Fail() {
    SetLastErrorFromErrno();
    return false;
}

// Each wait for the disk, for the tests.
std::atomic<int> diskSyncs{0};

std::string UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = AsciiToUpperChar(c);
    return upper;
}

}  // namespace

bool StatPath(const char* path, PathStatus* out, bool followLinks) {
    *out = PathStatus{};
    QByteArray os = ToOsPath(path);
    struct stat st {};
    int rc = followLinks ? ::stat(os.constData(), &st) : ::lstat(os.constData(), &st);
    if (rc != 0) return Fail();
    out->exists = true;
    out->isFolder = S_ISDIR(st.st_mode);
    out->isLink = S_ISLNK(st.st_mode);
    out->isRegular = S_ISREG(st.st_mode);
    out->ownedByUser = st.st_uid == ::geteuid();
    out->writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    out->size = static_cast<std::int64_t>(st.st_size);
    out->modifiedUtc = UtcParts(st.st_mtim);
    out->device = static_cast<std::uint64_t>(st.st_dev);
    out->inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

int OpenFile(const char* path, FileAccess access, FileCreation creation, FileLock lock) {
    int flags = O_CLOEXEC;
    switch (access) {
        case FileAccess::Read:
            flags |= O_RDONLY;
            break;
        case FileAccess::Write:
            flags |= O_WRONLY;
            break;
        case FileAccess::ReadWrite:
            flags |= O_RDWR;
            break;
    }
    bool truncate = false;
    switch (creation) {
        case FileCreation::OpenExisting:
            break;
        case FileCreation::OpenAlways:
            flags |= O_CREAT;
            break;
        case FileCreation::CreateAlways:
            flags |= O_CREAT;
            truncate = true;
            break;
        case FileCreation::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case FileCreation::TruncateExisting:
            truncate = true;
            break;
    }
    if (truncate && access == FileAccess::Read) flags = (flags & ~O_ACCMODE) | O_RDWR;
    QByteArray os = ToOsPath(path);
    // Non-blocking for the open itself, so that a FIFO standing where a file is expected cannot
    // hang the command; anything but a regular file is refused below. A symbolic link in the
    // last place is never followed: whoever may write into a data folder could otherwise make
    // the program read, copy or overwrite any file its user can reach.
    int fd = ::open(os.constData(), flags | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd < 0) {
        Fail();
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrAccessDenied);
        return -1;
    }
    // F_SETFL ignores the access mode and the creation flags, and of the status flags it can
    // change, the open set none but O_NONBLOCK: setting the open flags clears just that.
    ::fcntl(fd, F_SETFL, flags);
    if (lock == FileLock::ForAccess)
        lock = access == FileAccess::Read ? FileLock::Shared : FileLock::Exclusive;
    if (lock != FileLock::None) {
        int op = (lock == FileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
        if (::flock(fd, op) != 0) {
            int err = errno;
            ::close(fd);
            SetLastError(err == EWOULDBLOCK ? kErrSharingViolation : WinErrorFromErrno(err));
            return -1;
        }
    }
    // Emptied only once the lock is held, so a file in use elsewhere is never damaged. A file
    // that already is empty only has its modification time set, as emptying it would: on ext4,
    // cutting a file to nothing makes its close write back what was written to it since, which
    // for the many small files a database creates costs more than all else of the creation.
    if (truncate) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        if (::fstat(fd, &st) != 0 ||
            (st.st_size != 0 ? ::ftruncate(fd, 0) : ::futimens(fd, times)) != 0) {
            Fail();
            ::close(fd);
            return -1;
        }
    }
    SetLastError(kErrNone);
    return fd;
}

void CloseFile(int fd) {
    if (fd >= 0) ::close(fd);
}

namespace {

template <typename Op>
std::int64_t Transfer(Op op, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        ssize_t n = op(done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno();
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

}  // namespace

std::int64_t ReadFile(int fd, void* buffer, std::int64_t count) {
    char* p = static_cast<char*>(buffer);
    return Transfer([&](std::int64_t off, size_t n) { return ::read(fd, p + off, n); }, count);
}

std::int64_t WriteFile(int fd, const void* buffer, std::int64_t count) {
    const char* p = static_cast<const char*>(buffer);
    return Transfer([&](std::int64_t off, size_t n) { return ::write(fd, p + off, n); }, count);
}

std::int64_t ReadFileAt(int fd, void* buffer, std::int64_t count, std::int64_t offset) {
    char* p = static_cast<char*>(buffer);
    return Transfer(
        [&](std::int64_t off, size_t n) { return ::pread(fd, p + off, n, offset + off); }, count);
}

std::int64_t WriteFileAt(int fd, const void* buffer, std::int64_t count, std::int64_t offset) {
    const char* p = static_cast<const char*>(buffer);
    return Transfer(
        [&](std::int64_t off, size_t n) { return ::pwrite(fd, p + off, n, offset + off); }, count);
}

std::int64_t SeekFile(int fd, std::int64_t offset, int whence) {
    int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(fd, static_cast<off_t>(offset), w);
    if (pos < 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return static_cast<std::int64_t>(pos);
}

std::int64_t FileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool TruncateFile(int fd, std::int64_t size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return Fail();
    return true;
}

bool SetAppendMode(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0) {
        Fail();
        return false;
    }
    return true;
}

std::FILE* StreamFromFile(int fd, const char* mode) {
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        Fail();
        ::close(fd);
    }
    return stream;
}

bool IsInUse(const char* path) {
    QByteArray os = ToOsPath(path);
    int fd = ::open(os.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also drops the probe's own lock
    return inUse;
}

bool MakeFolder(const char* path, unsigned mode) {
    if (::mkdir(ToOsPath(path).constData(), static_cast<mode_t>(mode)) != 0) return Fail();
    return true;
}

bool RemoveFile(const char* path) {
    if (::unlink(ToOsPath(path).constData()) != 0) return Fail();
    return true;
}

bool RemoveFolder(const char* path) {
    if (::rmdir(ToOsPath(path).constData()) != 0) return Fail();
    return true;
}

namespace {
int RemoveEntry(const char* fpath, const struct stat*, int typeflag, struct FTW*) {
    int rc = (typeflag == FTW_DP) ? ::rmdir(fpath) : ::unlink(fpath);
    return rc == 0 ? 0 : errno;
}
}  // namespace

bool RemoveTree(const char* path) {
    QByteArray os = ToOsPath(path);
    while (os.size() > 1 && os.endsWith('/')) os.chop(1);
    struct stat st {};
    if (::lstat(os.constData(), &st) != 0) return Fail();
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(os.constData()) != 0) return Fail();
        return true;
    }
    // FTW_PHYS: a symbolic link is reported (and removed) as itself, never entered.
    int rc = ::nftw(os.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (rc != 0) {
        if (rc > 0) errno = rc;
        return Fail();
    }
    return true;
}

bool RenamePath(const char* from, const char* to) {
    if (::rename(ToOsPath(from).constData(), ToOsPath(to).constData()) != 0) return Fail();
    return true;
}

namespace {

// Copies the bytes of `in` to `out` and gives `out` the source's times (copies keep their
// modification time). A short write without an error number is a full disk.
bool CopyOpenFile(int in, int out) {
    char buffer[65536];
    for (;;) {
        std::int64_t n = ReadFile(in, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) break;
        if (WriteFile(out, buffer, n) != n) {
            if (LastError() == kErrNone) SetLastError(kErrDiskFull);
            return false;
        }
    }
    struct stat st {};
    if (::fstat(in, &st) == 0) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out, times) != 0) return Fail();
    }
    return true;
}

}  // namespace

bool CopyFile(const char* from, const char* to, bool failIfExists) {
    int in = OpenFile(from, FileAccess::Read, FileCreation::OpenExisting);
    if (in < 0) return false;
    int out = OpenFile(to, FileAccess::Write,
                       failIfExists ? FileCreation::CreateNew : FileCreation::CreateAlways);
    if (out < 0) {
        int err = LastError();
        CloseFile(in);
        SetLastError(err);
        return false;
    }
    bool ok = CopyOpenFile(in, out);
    int err = LastError();
    CloseFile(in);
    CloseFile(out);
    SetLastError(ok ? kErrNone : err);
    return ok;
}

std::string MakeUniqueFolder(const char* prefix) {
    QByteArray pattern = ToOsPath(prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail();
        return std::string();
    }
    return FromOsPathBytes(pattern);
}

bool FolderLock::Acquire(const char* folder, int waitMs) {
    Release();
    const int fd = ::open(ToOsPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail();
    constexpr int kStepMs = 50;
    for (int waited = 0;; waited += kStepMs) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            SetLastError(kErrNone);
            return true;
        }
        if (errno != EWOULDBLOCK || waited >= waitMs) break;
        struct timespec step {
            0, kStepMs * 1000000L
        };
        ::nanosleep(&step, nullptr);
    }
    const int err = errno;
    ::close(fd);
    SetLastError(err == EWOULDBLOCK ? kErrSharingViolation : WinErrorFromErrno(err));
    return false;
}

void FolderLock::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

PrivateCreationScope::PrivateCreationScope() : saved_(::umask(077)) {}

PrivateCreationScope::~PrivateCreationScope() {
    ::umask(static_cast<mode_t>(saved_));
}

namespace {

// The folder of an OS path: what comes before its last "/" ("/" for the root, "." for none).
QByteArray FolderOf(const QByteArray& os) {
    const int slash = os.lastIndexOf('/');
    if (slash < 0) return QByteArray(".");
    return slash == 0 ? QByteArray("/") : os.left(slash);
}

enum class SyncOf { FileData, FileSystem, FolderEntries };

// Waits for the disk to hold a file's data, everything written to the file system of a folder,
// or a folder's own entries.
bool Sync(const QByteArray& os, SyncOf what) {
    const int fd =
        ::open(os.constData(),
               O_RDONLY | O_CLOEXEC | (what == SyncOf::FileData ? O_NOFOLLOW : O_DIRECTORY));
    if (fd < 0) return Fail();
    ++diskSyncs;
    const int rc = what == SyncOf::FileData     ? ::fdatasync(fd)
                   : what == SyncOf::FileSystem ? ::syncfs(fd)
                                                : ::fsync(fd);
    const bool ok = rc == 0 || Fail();
    ::close(fd);
    return ok;
}

}  // namespace

StagedCopies::~StagedCopies() {
    for (const Copy& copy : copies_) RemoveFile(copy.temp.c_str());
}

bool StagedCopies::Add(const char* from, const char* temp, const char* to) {
    RemoveFile(temp);  // a copy an earlier, interrupted command left
    int in = OpenFile(from, FileAccess::Read, FileCreation::OpenExisting);
    if (in < 0) return false;
    int out = OpenFile(temp, FileAccess::Write, FileCreation::CreateNew);
    if (out < 0) {
        int err = LastError();
        CloseFile(in);
        SetLastError(err);
        return false;
    }
    bool ok = CopyOpenFile(in, out);
    int err = LastError();
    CloseFile(in);
    if (::close(out) != 0 && ok) {
        ok = Fail();
        err = LastError();
    }
    if (!ok) {
        RemoveFile(temp);
        SetLastError(err);
        return false;
    }
    copies_.push_back(Copy{from, temp, to});
    SetLastError(kErrNone);
    return true;
}

bool StagedCopies::Commit(Copy* failed) {
    std::vector<Copy> copies;
    copies.swap(copies_);
    std::vector<QByteArray> folders;
    for (const Copy& copy : copies) {
        const QByteArray folder = FolderOf(ToOsPath(copy.to.c_str()));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    // The copies' bytes first, all at once: only then may they stand under their names. A sync
    // of the whole file system costs about what one file's costs, where thousands of files synced
    // one by one take seconds; a lone copy is synced alone, so as not to wait for what others
    // wrote.
    std::size_t renamed = 0;
    bool ok = true;
    if (copies.size() == 1) {
        ok = Sync(ToOsPath(copies[0].temp.c_str()), SyncOf::FileData);
    } else {
        for (const QByteArray& folder : folders) ok = ok && Sync(folder, SyncOf::FileSystem);
    }
    while (ok && renamed < copies.size()) {
        if (!RenamePath(copies[renamed].temp.c_str(), copies[renamed].to.c_str()))
            ok = false;
        else
            ++renamed;
    }
    int err = ok ? kErrNone : LastError();
    const std::size_t failedAt = ok ? 0 : renamed < copies.size() ? renamed : 0;
    for (std::size_t i = renamed; i < copies.size(); ++i) RemoveFile(copies[i].temp.c_str());
    // Then the names, which a crash before this may lose: their copies are made again.
    for (const QByteArray& folder : folders) {
        if (!Sync(folder, SyncOf::FolderEntries) && ok) {
            ok = false;
            err = LastError();
        }
    }
    if (!ok && failed != nullptr) *failed = copies[failedAt];
    SetLastError(err);
    return ok;
}

bool SetModifiedTimeUtc(const char* path, const LocalTimeParts& utc) {
    struct tm tmv {};
    tmv.tm_year = utc.year - 1900;
    tmv.tm_mon = utc.month - 1;
    tmv.tm_mday = utc.day;
    tmv.tm_hour = utc.hour;
    tmv.tm_min = utc.minute;
    tmv.tm_sec = utc.second;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = timegm(&tmv);
    times[1].tv_nsec = static_cast<long>(utc.millisecond) * 1000000L;
    if (::utimensat(AT_FDCWD, ToOsPath(path).constData(), times, 0) != 0) return Fail();
    return true;
}

bool ListFolder(const char* folder, std::vector<FolderEntry>* out,
                std::vector<std::string>* unnamable) {
    out->clear();
    if (unnamable != nullptr) unnamable->clear();
    QByteArray os = ToOsPath(folder);
    if (os.isEmpty()) os = ".";
    DIR* dir = ::opendir(os.constData());
    if (dir == nullptr) return Fail();
    if (!os.endsWith('/')) os.append('/');
    while (struct dirent* entry = ::readdir(dir)) {
        QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        FolderEntry item;
        item.name = FromOsPathBytes(name);
        // A name is only listed when the program can name it again: a "\" inside it would turn
        // into a separator (so "..\x" would point outside the folder), and characters outside
        // Windows-1252 would come back as '?' and name nothing, or something else. The caller
        // may ask for the names left out, to say so.
        if (name.contains('\\') || ToOsPath(item.name.c_str()) != name) {
            if (unnamable != nullptr) unnamable->push_back(std::string(name.constData()));
            continue;
        }
        // The kind the listing names is the kind lstat would give; only links, and file
        // systems that name no kind, need a look at the entry itself.
        if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
            item.isFolder = entry->d_type == DT_DIR;
            out->push_back(std::move(item));
            continue;
        }
        struct stat st {};
        QByteArray full = os + name;
        if (::lstat(full.constData(), &st) == 0) {
            item.isLink = S_ISLNK(st.st_mode);
            if (item.isLink && ::stat(full.constData(), &st) != 0) st.st_mode = 0;
            item.isFolder = S_ISDIR(st.st_mode);
        }
        out->push_back(std::move(item));
    }
    ::closedir(dir);
    if (unnamable != nullptr) std::sort(unnamable->begin(), unnamable->end());
    std::stable_sort(out->begin(), out->end(), [](const FolderEntry& a, const FolderEntry& b) {
        std::string ua = UpperName(a.name), ub = UpperName(b.name);
        if (ua != ub) return ua < ub;  // std::string compares bytes as unsigned char
        return a.name < b.name;
    });
    SetLastError(kErrNone);
    return true;
}

std::string FindNameNoCase(const char* folder, const char* name) {
    std::string base = folder != nullptr ? folder : "";
    if (!base.empty() && base.back() != '\\') base.push_back('\\');
    PathStatus st;
    if (StatPath((base + name).c_str(), &st, false)) return name;
    std::vector<FolderEntry> entries;
    if (!ListFolder(base.c_str(), &entries)) return std::string();
    std::string wanted = UpperName(name);
    for (const FolderEntry& e : entries)
        if (UpperName(e.name) == wanted) return e.name;
    return std::string();
}

#ifdef AUGURONS_TEST_HOOKS
int DiskSyncsForTesting() {
    return diskSyncs.load();
}
#endif

}  // namespace platform
