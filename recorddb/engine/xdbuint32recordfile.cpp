// FORMAT of a list file (index file <TABLE>_<CODE>.IDX, used list <NAME>.UL, free list
// <NAME>.FL). Words are in the database's byte order, little-endian in every database of this
// program. The entry size is 2^shift bytes: 4 for an index, 8 for the used and free lists.
//
//   offset              size        content
//   0                   4           uint32 entry count n
//   4 + i * 2^shift     2^shift     entry i (i = 0 .. n-1) as 32-bit words
//
// Bytes after the last entry carry no meaning: a list working on its file does not shorten it
// after a removal, and Save writes exactly 4 + n * 2^shift bytes. At open the count must fit
// the file, (length - 4) >> shift, or the file is reported as corrupt.
#include "recorddb/engine/xdbuint32recordfile.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "core/xexception.h"
#include "core/xfile.h"
#include "core/xmemory.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbutil.h"

namespace {

// Reads and writes of whole lists go in blocks of this many bytes.
constexpr std::uint32_t kIoChunk = 64 * 1024;

std::uint32_t RoundUpToStep(std::uint32_t count) {
    const std::uint64_t rounded = (static_cast<std::uint64_t>(count) + kXDBListGrowStep - 1) /
                                  kXDBListGrowStep * kXDBListGrowStep;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 0xFFFFFFFFu));
}

}  // namespace

XDBUInt32RecordFile::XDBUInt32RecordFile(XDBDatabase* database, int shift)
    : database_(database), shift_(shift) {
    if (database == nullptr) XThrowError(0, "A list needs its database.");
    if (shift < 2 || shift > 4) XThrowError(0, "Invalid list entry size: %d", 1 << (shift & 15));
}

XDBUInt32RecordFile::~XDBUInt32RecordFile() {
    try {
        Close();
    } catch (const std::exception& e) {
        qWarning("XDBUInt32RecordFile::~XDBUInt32RecordFile: %s", e.what());
    }
    DropMemory();
}

std::int64_t XDBUInt32RecordFile::EntryOffset(std::uint32_t i) const {
    return 4 + (static_cast<std::int64_t>(i) << shift_);
}

void XDBUInt32RecordFile::CheckPosition(std::uint32_t i) const {
    if (i >= count_)
        XThrowError(0, "List position %u is not below the count %u: %s", i, count_, path_.Path());
}

std::size_t XDBUInt32RecordFile::PendingLowerBound(std::uint32_t i) const {
    // Pending entry k sits at list position before + k, which grows strictly with k.
    std::size_t low = 0, high = pending_.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (pending_[mid].before + mid < i)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

std::uint32_t* XDBUInt32RecordFile::PendingEntryAt(std::uint32_t i) {
    const std::size_t k = PendingLowerBound(i);
    if (k < pending_.size() && pending_[k].before + k == i) return &pending_[k].value;
    return words_ + (i - k);
}

void XDBUInt32RecordFile::MergePending() {
    if (pending_.empty()) return;
    // From the last pending entry down: the main entries from its place on move up by the number
    // of pending entries at or before it, so every word moves once.
    std::uint32_t mainEnd = count_ - static_cast<std::uint32_t>(pending_.size());
    for (std::size_t k = pending_.size(); k > 0; --k) {
        const Pending& p = pending_[k - 1];
        std::memmove(words_ + p.before + k, words_ + p.before,
                     static_cast<std::size_t>(mainEnd - p.before) * sizeof(std::uint32_t));
        words_[p.before + k - 1] = p.value;
        mainEnd = p.before;
    }
    pending_.clear();
}

std::size_t XDBUInt32RecordFile::PendingLimit() const {
    // Balances the move inside the pending list against the merge of the whole list.
    const auto root = static_cast<std::size_t>(std::sqrt(2.0 * count_));
    return std::min<std::size_t>(std::max<std::size_t>(root, 256), 16384);
}

void XDBUInt32RecordFile::DropMemory() {
    pending_.clear();
    std::free(words_);
    words_ = nullptr;
    if (capacity_ > 0) database_->ReleaseMemory(static_cast<std::uint64_t>(capacity_) << shift_);
    capacity_ = 0;
}

void XDBUInt32RecordFile::OpenFileAndCount(int mode, const XFileSpec& path) {
    file_.Open(path, mode == kXFileRead ? kXFileRead : kXFileRead | kXFileWrite);
    try {
        const std::int64_t size = file_.Size();
        const std::uint32_t count = file_.ReadWordAt(0, database_->IsBigEndian());
        if (static_cast<std::int64_t>(count) > ((size - 4) >> shift_))
            XThrowError(0, "List file holds fewer entries than its count %u: %s", count,
                        path.Path());
        count_ = count;
    } catch (...) {
        file_.Close();
        throw;
    }
}

void XDBUInt32RecordFile::Open(int mode, const XFileSpec& path, bool empty, bool fileOnly) {
    DropMemory();
    file_.Close();
    changed_ = false;
    count_ = 0;
    open_ = false;
    inMemory_ = false;
    mode_ = mode;
    path_ = path;

    const bool exists = !empty && XDBFileExists(path);
    if (!exists) {
        if (mode == kXFileRead || !fileOnly) {
            inMemory_ = true;
        } else {
            // A list that must work on its file gets one, holding no entries.
            WriteEmptyFile(path);
            OpenFileAndCount(mode, path);
            CacheFile();
        }
        open_ = true;
        return;
    }

    OpenFileAndCount(mode, path);
    open_ = true;
    if (fileOnly) return CacheFile();

    const std::uint32_t capacity = RoundUpToStep(count_);
    const std::uint64_t bytes = static_cast<std::uint64_t>(capacity) << shift_;
    if (!database_->ReserveMemory(bytes, bytes)) return CacheFile();  // stays on the file
    if (bytes > 0) {
        try {
            words_ = static_cast<std::uint32_t*>(XMalloc(static_cast<std::size_t>(bytes)));
        } catch (const XException&) {
            database_->ReleaseMemory(bytes);
            return CacheFile();
        }
    }
    capacity_ = capacity;
    try {
        const bool bigEndian = database_->IsBigEndian();
        unsigned char* raw = reinterpret_cast<unsigned char*>(words_);
        const std::uint64_t total = static_cast<std::uint64_t>(count_) << shift_;
        for (std::uint64_t done = 0; done < total;) {
            const std::uint32_t n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(kIoChunk, total - done));
            file_.ReadAt(4 + static_cast<std::int64_t>(done), raw + done, n);
            done += n;
        }
        for (std::uint64_t w = 0; w < total / 4; ++w)
            words_[w] = xdb::DecodeWord(raw + w * 4, bigEndian);
    } catch (...) {
        file_.Close();
        DropMemory();
        count_ = 0;
        open_ = false;
        throw;
    }
    file_.Close();
    inMemory_ = true;
}

void XDBUInt32RecordFile::CacheFile() {
    if (file_.CanWrite()) file_.EnableCache(&database_->GetPageBudget());
}

void XDBUInt32RecordFile::FlushFile() {
    if (file_.IsOpen() && file_.CanWrite()) file_.Flush();
}

void XDBUInt32RecordFile::Close() {
    xdb::FirstError error;
    if (inMemory_) {
        if (changed_) error.Attempt([&] { Save(); });
        DropMemory();
    }
    // A list working on its file may hold changed pages in the cache: their write errors are
    // the caller's, and a file that could not be written is given up as it stands.
    if (file_.IsOpen() && file_.CanWrite()) error.Attempt([&] { file_.Flush(); });
    if (error.Failed())
        file_.Discard();
    else
        file_.Close();
    count_ = 0;
    changed_ = false;
    open_ = false;
    inMemory_ = false;
    error.Rethrow();
}

void XDBUInt32RecordFile::Save() {
    if (!inMemory_) return;
    MergePending();
    XDBFile out;
    out.Open(path_, kXFileWrite);
    const bool bigEndian = database_->IsBigEndian();
    std::vector<unsigned char> chunk(kIoChunk);
    xdb::EncodeWord(chunk.data(), count_, bigEndian);
    std::uint32_t filled = 4;
    std::int64_t offset = 0;
    const std::uint64_t words = static_cast<std::uint64_t>(count_) << (shift_ - 2);
    for (std::uint64_t w = 0; w < words; ++w) {
        if (filled == kIoChunk) {
            out.WriteAt(offset, chunk.data(), filled);
            offset += filled;
            filled = 0;
        }
        xdb::EncodeWord(chunk.data() + filled, words_[w], bigEndian);
        filled += 4;
    }
    out.WriteAt(offset, chunk.data(), filled);
    out.Close();
    changed_ = false;
}

void XDBUInt32RecordFile::WriteEmptyFile(const XFileSpec& path) {
    XDBFile out;
    out.Open(path, kXFileWrite);
    const unsigned char zero[4] = {0, 0, 0, 0};
    out.WriteAt(0, zero, 4);
}

void XDBUInt32RecordFile::ResetFile(const XFileSpec& path) {
    if (XDBFileExists(path)) WriteEmptyFile(path);
}

void XDBUInt32RecordFile::ReadEntryFromFile(std::uint32_t i, std::uint32_t* entry) {
    unsigned char bytes[16];
    file_.ReadAt(EntryOffset(i), bytes, GetEntrySize());
    const bool bigEndian = database_->IsBigEndian();
    // An entry has at most four words; the bound lets the compiler see the buffer is never passed.
    const int words = std::min(GetEntryWords(), 4);
    for (int w = 0; w < words; ++w) entry[w] = xdb::DecodeWord(bytes + 4 * w, bigEndian);
}

void XDBUInt32RecordFile::WriteEntryToFile(std::uint32_t i, const std::uint32_t* entry) {
    unsigned char bytes[16];
    const bool bigEndian = database_->IsBigEndian();
    const int words = std::min(GetEntryWords(), 4);
    for (int w = 0; w < words; ++w) xdb::EncodeWord(bytes + 4 * w, entry[w], bigEndian);
    file_.WriteAt(EntryOffset(i), bytes, GetEntrySize());
}

void XDBUInt32RecordFile::WriteCountToFile() {
    file_.WriteWordAt(0, count_, database_->IsBigEndian());
}

void XDBUInt32RecordFile::Get(std::uint32_t i, std::uint32_t* entry) {
    CheckPosition(i);
    if (inMemory_)
        std::memcpy(entry, EntryAt(i), GetEntrySize());
    else
        ReadEntryFromFile(i, entry);
}

std::uint32_t XDBUInt32RecordFile::GetWord(std::uint32_t i, int word) {
    CheckPosition(i);
    if (word < 0 || word >= GetEntryWords())
        XThrowError(0, "List entry word %d outside an entry of %u bytes: %s", word, GetEntrySize(),
                    path_.Path());
    if (inMemory_) return EntryAt(i)[word];
    return file_.ReadWordAt(EntryOffset(i) + 4 * word, database_->IsBigEndian());
}

void XDBUInt32RecordFile::Set(std::uint32_t i, const std::uint32_t* entry) {
    CheckPosition(i);
    if (inMemory_) {
        std::memcpy(EntryAt(i), entry, GetEntrySize());
        changed_ = true;
    } else {
        WriteEntryToFile(i, entry);
    }
}

bool XDBUInt32RecordFile::GrowForInsert() {
    const std::uint64_t step = static_cast<std::uint64_t>(kXDBListGrowStep) << shift_;
    const std::uint64_t need = (static_cast<std::uint64_t>(capacity_) + kXDBListGrowStep) << shift_;
    if (database_->ReserveMemory(step, need)) {
        try {
            words_ = static_cast<std::uint32_t*>(XRealloc(words_, static_cast<std::size_t>(need)));
            capacity_ += kXDBListGrowStep;
            return true;
        } catch (const XException&) {
            database_->ReleaseMemory(step);
        }
    }
    // Out of budget: the list goes on working on its file until it is closed.
    Save();
    DropMemory();
    inMemory_ = false;
    OpenFileAndCount(kXFileRead | kXFileWrite, path_);
    mode_ = kXFileRead | kXFileWrite;
    CacheFile();
    return false;
}

void XDBUInt32RecordFile::ShrinkAfterRemove() {
    if (capacity_ < kXDBListGrowStep || count_ != capacity_ - kXDBListGrowStep) return;
    const std::uint32_t capacity = capacity_ - kXDBListGrowStep;
    if (capacity == 0) {
        std::free(words_);
        words_ = nullptr;
    } else {
        try {
            words_ = static_cast<std::uint32_t*>(
                XRealloc(words_, static_cast<std::size_t>(capacity) << shift_));
        } catch (const XException&) {
            return;  // the larger block stays; nothing is lost
        }
    }
    capacity_ = capacity;
    database_->ReleaseMemory(static_cast<std::uint64_t>(kXDBListGrowStep) << shift_);
}

void XDBUInt32RecordFile::Insert(std::uint32_t i, const std::uint32_t* entry) {
    if (!open_) XThrowError(0, "List is not open: %s", path_.Path());
    if (count_ == 0xFFFFFFFFu) XThrowError(0, "List is full: %s", path_.Path());
    if (i > count_) i = count_;
    if (inMemory_ && (count_ < capacity_ || GrowForInsert())) {
        if (shift_ == 2 && i < count_) {
            const std::size_t k = PendingLowerBound(i);
            pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(k),
                            Pending{i - static_cast<std::uint32_t>(k), entry[0]});
            ++count_;
            changed_ = true;
            if (pending_.size() > PendingLimit()) MergePending();
            return;
        }
        if (i == count_ && !pending_.empty()) {
            // Every pending entry lies before the end of the main block: append there.
            words_[count_ - pending_.size()] = entry[0];
            ++count_;
            changed_ = true;
            return;
        }
        std::uint32_t* at = EntryAt(i);
        std::memmove(EntryAt(i + 1), at, static_cast<std::size_t>(count_ - i) << shift_);
        std::memcpy(at, entry, GetEntrySize());
        ++count_;
        changed_ = true;
        return;
    }
    // On the file: entries first, count last, so a failed write never counts a missing entry.
    file_.MoveBlock(EntryOffset(i + 1), EntryOffset(i),
                    static_cast<std::int64_t>(count_ - i) << shift_);
    WriteEntryToFile(i, entry);
    ++count_;
    WriteCountToFile();
}

void XDBUInt32RecordFile::InsertValue(std::uint32_t i, std::uint32_t value) {
    std::uint32_t entry[4] = {value, 0, 0, 0};
    Insert(i, entry);
}

void XDBUInt32RecordFile::Remove(std::uint32_t i) {
    CheckPosition(i);
    if (inMemory_) {
        MergePending();
        std::memmove(EntryAt(i), EntryAt(i + 1),
                     static_cast<std::size_t>(count_ - i - 1) << shift_);
        --count_;
        changed_ = true;
        ShrinkAfterRemove();
        return;
    }
    file_.MoveBlock(EntryOffset(i), EntryOffset(i + 1),
                    static_cast<std::int64_t>(count_ - i - 1) << shift_);
    --count_;
    WriteCountToFile();
}

void XDBUInt32RecordFile::Move(std::uint32_t from, std::uint32_t to) {
    CheckPosition(from);
    CheckPosition(to);
    if (from == to) return;
    std::uint32_t entry[4];
    if (inMemory_) {
        MergePending();
        std::memcpy(entry, EntryAt(from), GetEntrySize());
        if (from < to)
            std::memmove(EntryAt(from), EntryAt(from + 1),
                         static_cast<std::size_t>(to - from) << shift_);
        else
            std::memmove(EntryAt(to + 1), EntryAt(to),
                         static_cast<std::size_t>(from - to) << shift_);
        std::memcpy(EntryAt(to), entry, GetEntrySize());
        changed_ = true;
        return;
    }
    ReadEntryFromFile(from, entry);
    if (from < to)
        file_.MoveBlock(EntryOffset(from), EntryOffset(from + 1),
                        static_cast<std::int64_t>(to - from) << shift_);
    else
        file_.MoveBlock(EntryOffset(to + 1), EntryOffset(to),
                        static_cast<std::int64_t>(from - to) << shift_);
    WriteEntryToFile(to, entry);
}

bool XDBUInt32RecordFile::FindFirstWord(const std::uint32_t* key, std::uint32_t* position) {
    std::int64_t low = 0;
    std::int64_t high = static_cast<std::int64_t>(count_) - 1;
    std::uint32_t probe = 0;
    while (low <= high) {
        const std::int64_t mid = (low + high) / 2;
        probe = static_cast<std::uint32_t>(mid);
        const std::uint32_t word = GetWord(probe, 0);
        if (word == key[0]) {
            *position = probe;
            return true;
        }
        if (key[0] > word)
            low = mid + 1;
        else
            high = mid - 1;
    }
    *position = probe;
    return false;
}

int XDBUInt32RecordFile::CompareFirstWord(const std::uint32_t* a, const std::uint32_t* b) {
    if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
    return a[0] > b[0] ? 1 : (a[0] < b[0] ? -1 : 0);
}
