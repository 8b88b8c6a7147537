/*
 * Reads and writes a file at given offsets, either directly through the platform calls or through
 * 64 KB pages held in memory. A non-null budget_ marks the cached state. ReadAt and WriteAt then
 * split a range at page borders and ask GetPage for each piece, going to the file when no page can
 * be had. Files share one XDBPageBudget, so loading a page in one file can evict and write a page
 * of another.
 */
#include "recorddb/engine/xdbfile.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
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
        if ((mode & kXFileRead) != 0) {
            access = platform::FileAccess::ReadWrite;
            creation = platform::FileCreation::OpenAlways;
        } else {
            access = platform::FileAccess::Write;
            creation = platform::FileCreation::CreateAlways;
        }
    }
    int fd = platform::OpenFile(spec.Path(), access, creation);
    // A table's folder almost always exists; it is made, and the open tried once more, only
    // when the path could not be reached, so the failure reported is that of the second try.
    if (fd < 0 && (mode & kXFileWrite) != 0) {
        const int error = platform::LastError();
        if (error == platform::kErrFileNotFound || error == platform::kErrPathNotFound) {
            spec.ParentFolder().Create();
            fd = platform::OpenFile(spec.Path(), access, creation);
        }
    }
    if (fd < 0) {
        int error = platform::LastError();
        // A failed open may leave no error code, and a message showing 0 would read as success.
        if (error == 0) error = platform::kErrGenFailure;
        XThrowError(0, "Could not open file ( %d ): %s", error, spec.Path());
    }
    // Set only after the open succeeded, so a throw above leaves the object closed.
    fd_ = fd;
    mode_ = mode;
    spec_ = spec;
}

void XDBFile::Close() {
    try {
        Flush();
    } catch (const std::exception& e) {
        qWarning("XDBFile::Close %s: %s", Path(), e.what());
    }
    Discard();
}

void XDBFile::Discard() {
    // DropCache writes nothing, so changes that matter must be flushed before this.
    DropCache();
    if (fd_ >= 0) platform::CloseFile(fd_);
    fd_ = -1;
    mode_ = 0;
}

std::int64_t XDBFile::Size() {
    // Appended bytes may still sit in changed pages, so the file on disk can be shorter than
    // size_.
    if (budget_ != nullptr) return size_;
    std::int64_t size = platform::FileSize(fd_);
    if (size < 0) XThrowError(platform::LastError(), "Error reading from file: %s", Path());
    return size;
}

void XDBFile::ReadDirect(std::int64_t offset, void* buffer, std::uint32_t count) {
    std::int64_t n = platform::ReadFileAt(fd_, buffer, count, offset);
    if (n < 0) XThrowError(platform::LastError(), "Error reading from file: %s", Path());
    if (n != static_cast<std::int64_t>(count))
        XThrowError(kErrHandleEof, "Error reading from file: %s", Path());
}

void XDBFile::WriteDirect(std::int64_t offset, const void* buffer, std::uint32_t count) {
    std::int64_t n = platform::WriteFileAt(fd_, buffer, count, offset);
    if (n != static_cast<std::int64_t>(count)) {
        // A write that stops short without an error is reported as a full disk.
        int error = n < 0 ? platform::LastError() : platform::kErrDiskFull;
        XThrowError(error, "Error writing to file: %s", Path());
    }
}

void XDBFile::ReadAt(std::int64_t offset, void* buffer, std::uint32_t count) {
    if (count == 0) return;
    if (budget_ == nullptr) return ReadDirect(offset, buffer, count);
    // Checked up front because pages read as zero past the end of the file, which would hide a
    // short read.
    if (offset < 0 || offset + count > size_)
        XThrowError(kErrHandleEof, "Error reading from file: %s", Path());
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const auto number = static_cast<std::uint32_t>(offset >> kXDBPageShift);
        const auto within = static_cast<std::uint32_t>(offset & (kXDBPageSize - 1));
        // Offset 65530 with count 10 gives page 0, within 65530 and n 6; the next round reads the
        // other 4 bytes from the start of page 1.
        const std::uint32_t n = std::min(count, kXDBPageSize - within);
        if (Page* page = GetPage(number))
            std::memcpy(out, page->Reach(within + n) + within, n);
        else
            ReadDirect(offset, out, n);
        out += n;
        offset += n;
        count -= n;
    }
}

void XDBFile::WriteAt(std::int64_t offset, const void* buffer, std::uint32_t count) {
    if (count == 0) return;
    if (budget_ == nullptr) return WriteDirect(offset, buffer, count);
    if (offset < 0) XThrowError(0, "Error writing to file: %s", Path());
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        const auto number = static_cast<std::uint32_t>(offset >> kXDBPageShift);
        const auto within = static_cast<std::uint32_t>(offset & (kXDBPageSize - 1));
        const std::uint32_t n = std::min(count, kXDBPageSize - within);
        // Only a piece covering the whole page may skip loading; a partial write needs the page's
        // other bytes to be right.
        if (Page* page = GetPage(number, n == kXDBPageSize)) {
            // Reach(within) zeroes the gap before the new bytes. With cleared at 100, a write of
            // 50 bytes at 200 zeroes 100 to 199, and cleared then becomes 250.
            std::memcpy(page->Reach(within) + within, in, n);
            page->cleared = std::max(page->cleared, within + n);
            page->dirty = true;
        } else {
            WriteDirect(offset, in, n);
        }
        in += n;
        offset += n;
        count -= n;
        // Raised after each piece, because WritePage stops at size_: if the next GetPage evicted
        // the page just filled, its new bytes would otherwise not reach the file.
        if (offset > size_) size_ = offset;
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
    // Leaves no page dirty, so the loop below only has to adjust what the cached pages show.
    Flush();
    if (!platform::TruncateFile(fd_, size))
        XThrowError(platform::LastError(), "Error writing to file: %s", Path());
    if (budget_ == nullptr) return;
    size_ = size;
    // Cached bytes past the new end must read as the file now gives them: zero.
    for (std::size_t i = pages_.size(); i-- > 0;) {
        Page& page = pages_[i];
        const std::int64_t start = static_cast<std::int64_t>(page.number) << kXDBPageShift;
        if (start + kXDBPageSize <= size) continue;
        // With size 70000, page 1 starts at 65536 and keeps 4464 bytes, while page 2 keeps 0.
        const auto keep = static_cast<std::uint32_t>(std::max<std::int64_t>(size - start, 0));
        page.cleared = std::min(page.cleared, keep);
    }
}

// Works through ReadAt and WriteAt, so it sees changes still in the cache. The buffer holds at
// most 64 KB however large count is.
void XDBFile::MoveBlock(std::int64_t to, std::int64_t from, std::int64_t count) {
    if (count <= 0 || to == from) return;
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min(count, kMoveChunk)));
    XMoveBlockInChunks(to, from, count, kMoveChunk,
                       [&](std::int64_t source, std::int64_t target, std::int64_t n) {
                           ReadAt(source, chunk.data(), static_cast<std::uint32_t>(n));
                           WriteAt(target, chunk.data(), static_cast<std::uint32_t>(n));
                       });
}

// ---- page cache ----

unsigned char* XDBFile::Page::Reach(std::uint32_t end) {
    // Bytes below cleared already hold their values, so only the stretch from there to end is
    // zeroed.
    if (end > cleared) {
        std::memset(bytes.get() + cleared, 0, end - cleared);
        cleared = end;
    }
    return bytes.get();
}

bool XDBPageBudget::TakePage(XDBFile* file) {
    (void)file;
    // A limit of 512 MB admits 8192 pages; a limit of 0 admits none.
    if (used_ + kXDBPageSize <= limit_) {
        used_ += kXDBPageSize;
        return true;
    }
    XDBFile* largest = nullptr;
    // Files holding just their first page are passed over, since EvictPage refuses to give that
    // one up. Among equals the file registered first is taken.
    for (XDBFile* f : files_)
        if (f->GetCachedPages() > 1 &&
            (largest == nullptr || f->GetCachedPages() > largest->GetCachedPages()))
            largest = f;
    if (largest == nullptr || !largest->EvictPage()) return false;
    // EvictPage has already given its page back to the budget, so used_ ends where it was.
    used_ += kXDBPageSize;
    return true;
}

void XDBPageBudget::Register(XDBFile* file) {
    if (std::find(files_.begin(), files_.end(), file) == files_.end()) files_.push_back(file);
}

void XDBPageBudget::Unregister(XDBFile* file) {
    files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
}

void XDBFile::EnableCache(XDBPageBudget* budget) {
    // A file that is already cached keeps the budget it has.
    if (budget == nullptr || fd_ < 0 || budget_ != nullptr) return;
    const std::int64_t size = platform::FileSize(fd_);
    if (size < 0) XThrowError(platform::LastError(), "Error reading from file: %s", Path());
    size_ = size;
    budget_ = budget;
    budget->Register(this);
    hand_ = 1;
    try {
        // Page 0 must be loaded first to land at index 0 of pages_, which Flush and EvictPage rely
        // on. If it cannot be had, DropCache clears budget_ and the file goes back to direct
        // access.
        if (GetPage(0) != nullptr) return;
    } catch (...) {
        DropCache();
        throw;
    }
    DropCache();
}

// The pointer returned points into pages_, so it holds only until the next load or eviction;
// callers use it at once.
XDBFile::Page* XDBFile::GetPage(std::uint32_t number, bool overwritten) {
    if (number < slotOfPage_.size() && slotOfPage_[number] >= 0) {
        Page& page = pages_[static_cast<std::size_t>(slotOfPage_[number])];
        page.referenced = true;
        return &page;
    }
    // The first page is taken before any other and kept: without it nothing is cached.
    if (number != 0 && pages_.empty()) return nullptr;
    // Meets the file's own limit first, so that TakePage can usually take the memory just freed
    // instead of evicting from another file.
    if (pageLimit_ != 0 && pages_.size() >= pageLimit_) EvictPage();
    // This may evict from this same file and reorder pages_, so no index into it is kept across
    // the call.
    if (!budget_->TakePage(this)) return nullptr;
    Page page;
    // A failed allocation yields null instead of throwing, so the caller can work on the file
    // directly; the page counted by TakePage is handed back.
    page.bytes.reset(new (std::nothrow) unsigned char[kXDBPageSize]);
    if (!page.bytes) {
        budget_->GivePages(1);
        return nullptr;
    }
    // The file never holds more than size_ bytes (changed pages are written up to it), so a page
    // from there on has nothing to read, and one its caller fills wholly needs no bytes at all.
    const std::int64_t start = static_cast<std::int64_t>(number) << kXDBPageShift;
    std::int64_t n = 0;
    if (!overwritten && start < size_) {
        n = platform::ReadFileAt(fd_, page.bytes.get(), kXDBPageSize, start);
        if (n < 0) {
            const int error = platform::LastError();
            // The page is not in pages_ yet, so only the budget's count has to be undone.
            budget_->GivePages(1);
            XThrowError(error, "Error reading from file: %s", Path());
        }
    }
    // Bytes past the end of the file read as zero, as the file system gives them after a gap.
    page.cleared = static_cast<std::uint32_t>(n);
    page.number = number;
    page.referenced = true;
    // A write far into the file can skip page numbers; the slots between are set to -1.
    if (slotOfPage_.size() <= number) slotOfPage_.resize(std::size_t{number} + 1, -1);
    slotOfPage_[number] = static_cast<std::int32_t>(pages_.size());
    pages_.push_back(std::move(page));
    return &pages_.back();
}

void XDBFile::WritePage(Page& page, std::uint32_t skip) {
    const std::int64_t start = static_cast<std::int64_t>(page.number) << kXDBPageShift;
    // Ending at size_ keeps the file from growing to a whole page: with size 70000, page 1 writes
    // 4464 bytes.
    const std::int64_t end = std::min<std::int64_t>(start + kXDBPageSize, size_);
    if (start + skip < end)
        WriteDirect(start + skip, page.Reach(static_cast<std::uint32_t>(end - start)) + skip,
                    static_cast<std::uint32_t>(end - start - skip));
}

bool XDBFile::EvictPage() {
    if (pages_.size() <= 1) return false;
    // A clock: a page read or written since the hand last passed gets another round.
    for (;;) {
        // Wraps to 1, past the pinned first page. One full round clears every flag it meets, so
        // the search ends in the second round at the latest.
        if (hand_ >= pages_.size() || hand_ == 0) hand_ = 1;
        Page& page = pages_[hand_];
        if (!page.referenced) break;
        page.referenced = false;
        ++hand_;
    }
    Page& victim = pages_[hand_];
    // Written before any bookkeeping changes, so a failed write throws with the page still cached
    // and dirty.
    if (victim.dirty) {
        WritePage(victim, 0);  // data only: the first page is never evicted
        victim.dirty = false;
    }
    slotOfPage_[victim.number] = -1;
    // The last page fills the hole to keep pages_ dense, and its slot must follow. With six pages
    // and the hand at 2, the page at index 5 moves to 2.
    if (hand_ + 1 != pages_.size()) {
        victim = std::move(pages_.back());
        slotOfPage_[victim.number] = static_cast<std::int32_t>(hand_);
    }
    pages_.pop_back();
    budget_->GivePages(1);
    return true;
}

void XDBFile::Flush() {
    if (budget_ == nullptr) return;
    std::vector<std::size_t> dirty;
    for (std::size_t i = 1; i < pages_.size(); ++i)
        if (pages_[i].dirty) dirty.push_back(i);
    // Loads and evictions leave pages_ in no file order; sorting makes the writes run forward
    // through the file.
    std::sort(dirty.begin(), dirty.end(),
              [this](std::size_t a, std::size_t b) { return pages_[a].number < pages_[b].number; });
    for (std::size_t i : dirty) {
        WritePage(pages_[i], 0);
        pages_[i].dirty = false;
    }
    // Exists whenever budget_ is set, as EnableCache drops the cache if page 0 cannot be loaded.
    Page& first = pages_.front();
    if (first.dirty) {
        // The counted data is on the file now; the count follows it.
        WritePage(first, xdb::kWordSize);
        // A file shorter than one word writes only the bytes it has.
        const std::int64_t head = std::min<std::int64_t>(xdb::kWordSize, size_);
        if (head > 0)
            WriteDirect(0, first.Reach(static_cast<std::uint32_t>(head)),
                        static_cast<std::uint32_t>(head));
        // Cleared after both writes, so a failure in either makes the next Flush repeat both.
        first.dirty = false;
    }
}

void XDBFile::LimitPages(std::size_t pages) {
    // The first page cannot be evicted, so a limit of 1 would leave no room for any other.
    pageLimit_ = std::max<std::size_t>(pages, 2);
    while (pages_.size() > pageLimit_ && EvictPage()) {
    }
}

void XDBFile::DropCache() {
    pageLimit_ = 0;
    if (budget_ == nullptr) return;
    // The count is taken before pages_ is cleared; otherwise the budget would never get this
    // memory back.
    budget_->GivePages(pages_.size());
    budget_->Unregister(this);
    budget_ = nullptr;
    pages_.clear();
    slotOfPage_.clear();
    hand_ = 1;
}

bool XDBFileExists(const XFileSpec& spec) {
    if (spec.IsEmpty() || spec.IsFolder()) return false;
    platform::PathStatus status;
    // The fields of status are looked at only after StatPath succeeded.
    return platform::StatPath(spec.Path(), &status) && status.exists && !status.isFolder;
}
