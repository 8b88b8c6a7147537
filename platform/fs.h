#pragma once
// Files, folders, listings and locks. Every path is an internal narrow path (backslash form);
// every failure returns false or -1 and records a Windows error number (oserror.h).
//
// Windows share modes are advisory flock locks taken without blocking: a file opened for reading
// holds a shared lock, one opened for writing an exclusive lock. A file is "in use by another
// process" when such a lock cannot be had.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace platform {

struct PathStatus {
    bool exists = false;
    bool isFolder = false;
    bool isLink = false;            // only reported when links are not followed
    bool isRegular = false;         // a plain file (no folder, pipe, socket or device)
    bool ownedByUser = false;       // owned by the user the process runs as
    bool writableByOthers = false;  // group or others may write (permission bits 022)
    std::int64_t size = 0;
    LocalTimeParts modifiedUtc{};  // last modification, in UTC
    // The file itself: a file renamed over another has another, whatever its size and time.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// `followLinks` false describes a symbolic link itself.
bool StatPath(const char* path, PathStatus* out, bool followLinks = true);

enum class FileAccess { Read, Write, ReadWrite };
enum class FileCreation {
    OpenExisting,      // fails when missing
    OpenAlways,        // creates when missing
    CreateAlways,      // creates or empties
    CreateNew,         // fails when present
    TruncateExisting,  // empties; fails when missing
};
enum class FileLock { ForAccess, None, Shared, Exclusive };

// Opens a regular file and takes the lock its access implies (or the one given). A symbolic link
// in the last place of the path is never followed, and anything but a regular file is refused
// (kErrAccessDenied). Returns a descriptor, or -1 with LastError set (kErrSharingViolation when
// the lock is held elsewhere).
int OpenFile(const char* path, FileAccess access, FileCreation creation,
             FileLock lock = FileLock::ForAccess);
void CloseFile(int fd);
// Each returns the number of bytes moved (short only at the end of the file), or -1.
std::int64_t ReadFile(int fd, void* buffer, std::int64_t count);
std::int64_t WriteFile(int fd, const void* buffer, std::int64_t count);
std::int64_t ReadFileAt(int fd, void* buffer, std::int64_t count, std::int64_t offset);
std::int64_t WriteFileAt(int fd, const void* buffer, std::int64_t count, std::int64_t offset);
// whence: 0 from the start, 1 from the current position, 2 from the end. New position or -1.
std::int64_t SeekFile(int fd, std::int64_t offset, int whence);
std::int64_t FileSize(int fd);
bool TruncateFile(int fd, std::int64_t size);
// Every later write goes to the end of the file, wherever other writers left it.
bool SetAppendMode(int fd);
// A stdio stream over the descriptor, for libraries that write through one; the stream owns the
// descriptor from then on. Null on failure, with the descriptor closed.
std::FILE* StreamFromFile(int fd, const char* mode);

// True when the file exists and a lock on it cannot be had. Never creates the file.
bool IsInUse(const char* path);

bool MakeFolder(const char* path, unsigned mode = 0777);
// Removes a file or a symbolic link (never what the link points to).
bool RemoveFile(const char* path);
bool RemoveFolder(const char* path);
// Removes a folder with everything below it; symbolic links are removed, never followed.
bool RemoveTree(const char* path);
bool RenamePath(const char* from, const char* to);
// Copies the bytes and keeps the source's modification time.
bool CopyFile(const char* from, const char* to, bool failIfExists);
bool SetModifiedTimeUtc(const char* path, const LocalTimeParts& utc);

// Copies staged together. Each is made under a temporary name beside its destination, keeping the
// source's modification time, without waiting for the disk; Commit waits once for the disk to
// hold them all, gives each its name, then waits once for the folders to hold the names. So a
// copy cut short by a failure, a full disk or the end of the process, or one the disk may not
// hold yet, never stands under its destination's name: until the first wait a crash leaves only
// temporary names. The copies not committed are removed when the object is destroyed.
class StagedCopies {
public:
    struct Copy {
        std::string from;
        std::string temp;
        std::string to;
    };

    StagedCopies() = default;
    ~StagedCopies();
    StagedCopies(const StagedCopies&) = delete;
    StagedCopies& operator=(const StagedCopies&) = delete;

    // Copies from into a new file temp (replacing a file left there), to be renamed to `to`. On
    // failure temp is removed again.
    bool Add(const char* from, const char* temp, const char* to);
    // Gives every copy added since the last commit its name; nothing to wait for when there is
    // none. On failure the copy that was not given its name (the first when the disk failed) is
    // in *failed, and the copies not renamed are removed.
    bool Commit(Copy* failed);
    // The copies added since the last commit, in the order of Add.
    const std::vector<Copy>& Pending() const { return copies_; }

private:
    std::vector<Copy> copies_;
};

#ifdef AUGURONS_TEST_HOOKS
// How many times the process has waited for the disk to hold what it wrote (each sync of files'
// data or of a folder's names counts one).
int DiskSyncsForTesting();
#endif

// Creates a new folder, private to the user (mode 0700), named prefix followed by six characters
// nobody can guess. Its path, or empty with LastError set.
std::string MakeUniqueFolder(const char* prefix);

// An exclusive advisory lock on a folder, held until Release or destruction. Commands that work
// on one data folder take it, so that two never work there at once.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits up to waitMs for the lock. False, with LastError kErrSharingViolation when another
    // holder kept it that long, or the folder's error when it cannot be opened.
    bool Acquire(const char* folder, int waitMs);
    void Release();

private:
    int fd_ = -1;
};

// While one is alive, every file and folder the process creates is readable and writable by its
// user alone (mode 0600 / 0700), whatever the creating call asks. Not for nesting across threads:
// the process has one.
class PrivateCreationScope {
public:
    PrivateCreationScope();
    ~PrivateCreationScope();
    PrivateCreationScope(const PrivateCreationScope&) = delete;
    PrivateCreationScope& operator=(const PrivateCreationScope&) = delete;

private:
    unsigned saved_;
};

struct FolderEntry {
    std::string name;  // narrow, Windows-1252
    bool isFolder = false;
    bool isLink = false;
};
// The entries of a folder other than "." and "..", sorted by the byte order of their upper-cased
// names so that every run sees the same order. False when the folder cannot be read. A name the
// program's narrow paths cannot carry is not listed; when unnamable is given it receives those
// names as the file system's bytes, in byte order.
bool ListFolder(const char* folder, std::vector<FolderEntry>* out,
                std::vector<std::string>* unnamable = nullptr);
// `name` as it stands in `folder`: the exact name when present, else the first entry that equals
// it without regard to case; empty when neither exists.
std::string FindNameNoCase(const char* folder, const char* name);

}  // namespace platform
