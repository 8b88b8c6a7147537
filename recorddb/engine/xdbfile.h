#pragma once
// The file of the record-file engine: positioned reads and writes (pread/pwrite through
// platform/fs.h) with 64-bit offsets, so a record read never moves a shared file position. Every
// failure throws XException naming the file, with the messages of the core file layer ("Could
// not open file ( %d ): %s", "Error reading from file: %s", "Error writing to file: %s").
//
// Locks follow platform/fs.h: mode 1 holds a shared lock, modes 2 and 3 an exclusive one.
//
// Page cache. A table's data file (and a list working on its file) can be served from a cache
// of whole pages drawn from its database's XDBPageBudget: reads and writes become memory copies,
// and changed pages reach the file when they are evicted, at Flush, Truncate and Close. The first
// word of every engine file is its count (or end-of-data) and must never be on disk ahead of the
// data it counts: the first page is pinned in the cache, eviction never writes it, and Flush
// writes every other changed page first, then the first page without its first word, and that
// word last of all. Write errors of a deferred write therefore come from Flush, Truncate or the
// read or write that evicted the page; Close never throws, so the tables call Flush before it.
// Without a budget, or when the budget cannot give the first page, the file works uncached.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/xfilespec.h"

class XDBFile;

// Size of a cache page (a power of two).
constexpr std::uint32_t kXDBPageShift = 16;
constexpr std::uint32_t kXDBPageSize = 1u << kXDBPageShift;

// The page-cache memory of one database: a byte limit shared by the caches of its open files.
// When the limit is reached, a page of the file holding the most pages is given up (written
// first when changed) to make room. One thread uses it, as it uses the database.
class XDBPageBudget {
public:
    explicit XDBPageBudget(std::uint64_t limit) : limit_(limit) {}
    XDBPageBudget(const XDBPageBudget&) = delete;
    XDBPageBudget& operator=(const XDBPageBudget&) = delete;

    std::uint64_t GetLimit() const { return limit_; }
    // Applies to pages taken from now on; pages held beyond a lowered limit go as they are
    // evicted.
    void SetLimit(std::uint64_t limit) { limit_ = limit; }
    std::uint64_t GetUsed() const { return used_; }

    // One page of memory for `file`: from the limit when it allows, otherwise by evicting a page
    // of the largest cache (which may be the file's own; its write errors pass on). False when
    // no page can be had.
    bool TakePage(XDBFile* file);
    void GivePages(std::uint64_t pages) { used_ -= pages * kXDBPageSize; }
    void Register(XDBFile* file);
    void Unregister(XDBFile* file);

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    std::vector<XDBFile*> files_;
};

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
    // Serves the open file from a page cache drawing on the budget (see above). Nothing when the
    // budget cannot give the first page.
    void EnableCache(XDBPageBudget* budget);
    // Writes every changed page, the first word last; the pages stay cached. XException on a
    // failed write (the pages not written stay changed).
    void Flush();
    // Never fails; closing a closed file does nothing. Changed pages are written first; a write
    // error is logged only (callers that must see it call Flush first).
    void Close();
    // Closes without writing the changed pages: after a failed Flush, when the file is given up.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    int Mode() const { return mode_; }
    bool CanWrite() const { return (mode_ & 2) != 0; }
    bool IsCached() const { return budget_ != nullptr; }
    std::size_t GetCachedPages() const { return pages_.size(); }
    const XFileSpec& Spec() const { return spec_; }
    const char* Path() const { return spec_.Path(); }

    // The size including bytes written to the cache and not yet to the file.
    std::int64_t Size();
    // Exactly count bytes or XException: a short read is corruption, not end of data.
    void ReadAt(std::int64_t offset, void* buffer, std::uint32_t count);
    void WriteAt(std::int64_t offset, const void* buffer, std::uint32_t count);
    std::uint32_t ReadWordAt(std::int64_t offset, bool bigEndian);
    void WriteWordAt(std::int64_t offset, std::uint32_t value, bool bigEndian);
    // Flushes, then ends the file at size.
    void Truncate(std::int64_t size);
    // Moves count bytes from `from` to `to` inside the file; overlapping ranges move correctly.
    void MoveBlock(std::int64_t to, std::int64_t from, std::int64_t count);

    // Gives up one cached page other than the first (written first when changed); false when
    // there is none. Called by the budget.
    bool EvictPage();
    // Until the file is closed, holds at most `pages` cached pages, the first included (fewer
    // than 2 count as 2), giving up pages beyond them now: a file read once from start to end
    // needs only the page it is on, and leaves the budget to the others. Write errors of the
    // pages given up pass on.
    void LimitPages(std::size_t pages);

private:
    struct Page {
        std::unique_ptr<unsigned char[]> bytes;
        std::uint32_t number = 0;
        bool dirty = false;
        bool referenced = false;
        // The bytes from here to the page's end read as zero; they are cleared only when a read
        // or a write first reaches them, as most files are far smaller than a page.
        std::uint32_t cleared = 0;
        // The page's bytes, those before `end` made readable.
        unsigned char* Reach(std::uint32_t end);
    };
    // The cached page holding page number `number`, loaded when missing; null when no memory
    // can be had (the range is then read or written on the file directly). With `overwritten`
    // the caller writes every byte of the page next, so a missing page is neither read nor
    // cleared.
    Page* GetPage(std::uint32_t number, bool overwritten = false);
    void ReadDirect(std::int64_t offset, void* buffer, std::uint32_t count);
    void WriteDirect(std::int64_t offset, const void* buffer, std::uint32_t count);
    // Writes a changed page's bytes inside the file's size, from byte `skip` of the page on.
    void WritePage(Page& page, std::uint32_t skip);
    void DropCache();

    int fd_ = -1;
    int mode_ = 0;
    XFileSpec spec_;
    XDBPageBudget* budget_ = nullptr;
    std::vector<Page> pages_;               // pages_[0] is page 0 while cached
    std::vector<std::int32_t> slotOfPage_;  // page number -> index in pages_, -1 when absent
    std::size_t hand_ = 1;                  // the clock of the eviction
    std::size_t pageLimit_ = 0;             // the file's own limit of pages; 0 none
    std::int64_t size_ = 0;                 // the size while cached
};

// True when the path names an existing file (not a folder).
bool XDBFileExists(const XFileSpec& spec);
