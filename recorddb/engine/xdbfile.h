#pragma once
// The file of the record-file engine: positioned reads and writes (pread/pwrite through
// platform/fs.h) with 64-bit offsets, so a record read is one system call and never moves a
// shared file position. Every failure throws XException naming the file, with the messages of
// the core file layer ("Could not open file ( %d ): %s", "Error reading from file: %s",
// "Error writing to file: %s").
//
// Locks follow platform/fs.h: mode 1 holds a shared lock, modes 2 and 3 an exclusive one.
#include <cstdint>

#include "core/xfilespec.h"

class XDBFile {
public:
    XDBFile();
    XDBFile(const XDBFile&) = delete;
    XDBFile& operator=(const XDBFile&) = delete;
    ~XDBFile();

    // Mode 1 (kXFileRead): an existing file, read only. Mode 2 (kXFileWrite): created or emptied.
    // Mode 3 (read and write): created when missing. Missing folders are created for modes 2 and
    // 3. A file already open is closed first.
    void Open(const XFileSpec& spec, int mode);
    // Never fails; closing a closed file does nothing.
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Mode() const { return mode_; }
    bool CanWrite() const { return (mode_ & 2) != 0; }
    const XFileSpec& Spec() const { return spec_; }
    const char* Path() const { return spec_.Path(); }

    std::int64_t Size();
    // Exactly count bytes or XException: a short read is corruption, not end of data.
    void ReadAt(std::int64_t offset, void* buffer, std::uint32_t count);
    void WriteAt(std::int64_t offset, const void* buffer, std::uint32_t count);
    std::uint32_t ReadWordAt(std::int64_t offset, bool bigEndian);
    void WriteWordAt(std::int64_t offset, std::uint32_t value, bool bigEndian);
    void Truncate(std::int64_t size);
    // Moves count bytes from `from` to `to` inside the file; overlapping ranges move correctly.
    void MoveBlock(std::int64_t to, std::int64_t from, std::int64_t count);

private:
    int fd_ = -1;
    int mode_ = 0;
    XFileSpec spec_;
};

// True when the path names an existing file (not a folder).
bool XDBFileExists(const XFileSpec& spec);
