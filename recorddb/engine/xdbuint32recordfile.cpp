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

void XDBUInt32RecordFile::RebuildTree() {
    const std::size_t n = blocks_.size();
    treeTop_ = 1;
    while (treeTop_ * 2 <= n) treeTop_ *= 2;
    // Nodes past the last block hold a count no position reaches, so a descent never takes them.
    tree_.assign(2 * treeTop_ + 1, 0xFFFFFFFFu);
    for (std::size_t k = 1; k <= n; ++k) tree_[k] = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        tree_[k] += blocks_[k - 1].count;
        const std::size_t up = k + (k & (0 - k));
        if (up <= n) tree_[up] += tree_[k];
    }
}

void XDBUInt32RecordFile::AddToTree(std::size_t b, std::uint32_t delta) {
    const std::size_t n = blocks_.size();
    for (std::size_t k = b + 1; k <= n; k += k & (0 - k)) tree_[k] += delta;
}

void XDBUInt32RecordFile::RememberBlock(std::size_t b, std::uint32_t start) {
    hitBlock_ = b;
    hitWords_ = blocks_[b].words.get();
    hitStart_ = start;
    hitCount_ = blocks_[b].count;
}

std::size_t XDBUInt32RecordFile::FindBlock(std::uint32_t i, std::uint32_t* offset) {
    // The last block whose entries before it number at most i.
    const std::uint32_t* tree = tree_.data();
    std::size_t pos = 0;
    std::uint32_t rest = i;
    for (std::size_t step = treeTop_; step > 0; step >>= 1) {
        const std::size_t next = pos + step;
        const std::uint32_t below = tree[next];
        const bool take = below <= rest;
        pos = take ? next : pos;
        rest = take ? rest - below : rest;
    }
    RememberBlock(pos, i - rest);
    *offset = rest;
    return pos;
}

std::uint32_t* XDBUInt32RecordFile::LocateEntry(std::uint32_t i) {
    // Joining copies the list once; the searches that pay for it number a fortieth of it or so.
    if (++locatesSinceChange_ > count_ / 4 + 64) {
        if (JoinBlocks()) return words_ + (static_cast<std::size_t>(i) << (shift_ - 2));
        locatesSinceChange_ = 0;
    }
    std::uint32_t offset = 0;
    const std::size_t b = FindBlock(i, &offset);
    return blocks_[b].words.get() + (static_cast<std::size_t>(offset) << (shift_ - 2));
}

bool XDBUInt32RecordFile::JoinBlocks() {
    std::uint32_t* words = nullptr;
    if (capacity_ > 0) {
        try {
            words =
                static_cast<std::uint32_t*>(XMalloc(static_cast<std::size_t>(capacity_) << shift_));
        } catch (const XException&) {
            return false;
        }
    }
    std::size_t at = 0;
    for (const Block& block : blocks_) {
        const std::size_t n = static_cast<std::size_t>(block.count) << (shift_ - 2);
        if (n > 0) std::memcpy(words + at, block.words.get(), n * sizeof(std::uint32_t));
        at += n;
    }
    std::vector<Block>().swap(blocks_);
    std::vector<std::uint32_t>().swap(tree_);
    words_ = words;
    allocated_ = capacity_;
    hitCount_ = 0;
    locatesSinceChange_ = 0;
    return true;
}

void XDBUInt32RecordFile::SplitIntoBlocks() {
    // Blocks start three quarters full: insertions spread over the list split few of them.
    const std::uint32_t fill = BlockLimit() / 4 * 3;
    const std::size_t entryWords = static_cast<std::size_t>(GetEntryWords());
    std::vector<Block> blocks;
    blocks.reserve(count_ / fill + 1);
    for (std::uint32_t start = 0; start < count_ || blocks.empty(); start += fill) {
        const std::uint32_t n = std::min(fill, count_ - start);
        blocks.push_back(Block{std::make_unique<std::uint32_t[]>(kBlockWords), n});
        std::memcpy(blocks.back().words.get(), words_ + start * entryWords,
                    n * entryWords * sizeof(std::uint32_t));
    }
    blocks_ = std::move(blocks);
    std::free(words_);
    words_ = nullptr;
    allocated_ = 0;
    RebuildTree();
    RememberBlock(0, 0);
    locatesSinceChange_ = 0;
}

void XDBUInt32RecordFile::InsertInBlocks(std::uint32_t i, const std::uint32_t* entry) {
    const std::size_t entryBytes = GetEntrySize();
    const std::size_t entryWords = static_cast<std::size_t>(GetEntryWords());
    std::size_t b;
    std::uint32_t offset;
    if (i - hitStart_ <= hitCount_) {
        // In or just after the block used last: ordered insertions and those the hint placed.
        b = hitBlock_;
        offset = i - hitStart_;
    } else if (i == count_) {
        b = blocks_.size() - 1;
        offset = blocks_[b].count;
        RememberBlock(b, count_ - offset);
    } else {
        b = FindBlock(i, &offset);
    }
    locatesSinceChange_ = 0;
    const std::uint32_t limit = BlockLimit();
    Block& block = blocks_[b];
    if (block.count < limit) {
        std::uint32_t* at = block.words.get() + offset * entryWords;
        std::memmove(at + entryWords, at, (block.count - offset) * entryBytes);
        std::memcpy(at, entry, entryBytes);
        ++block.count;
        ++hitCount_;
        AddToTree(b, 1);
        return;
    }
    const std::uint32_t start = i - offset;
    const bool last = b + 1 == blocks_.size();
    // A full block splits in half. At the end of the list it splits at the insertion instead,
    // so that ordered insertions at or just before the end leave full blocks behind them.
    const std::uint32_t split = last && offset >= limit / 2 ? offset : limit / 2;
    Block tail{std::make_unique<std::uint32_t[]>(kBlockWords), block.count - split};
    std::memcpy(tail.words.get(), block.words.get() + split * entryWords, tail.count * entryBytes);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(tail));
    blocks_[b].count = split;  // only once the tail is safely in place
    std::size_t into = b;
    std::uint32_t intoStart = start;
    if (offset > split || (offset == split && split == limit)) {
        into = b + 1;
        intoStart = start + split;
        offset -= split;
    }
    Block& target = blocks_[into];
    std::uint32_t* at = target.words.get() + offset * entryWords;
    std::memmove(at + entryWords, at, (target.count - offset) * entryBytes);
    std::memcpy(at, entry, entryBytes);
    ++target.count;
    RebuildTree();
    RememberBlock(into, intoStart);
}

void XDBUInt32RecordFile::RemoveFromBlocks(std::uint32_t i) {
    std::size_t b;
    std::uint32_t offset;
    if (i - hitStart_ < hitCount_) {
        b = hitBlock_;
        offset = i - hitStart_;
    } else {
        b = FindBlock(i, &offset);
    }
    locatesSinceChange_ = 0;
    const std::size_t entryBytes = GetEntrySize();
    Block& block = blocks_[b];
    std::uint32_t* at = block.words.get() + offset * static_cast<std::size_t>(GetEntryWords());
    std::memmove(at, at + GetEntryWords(), (block.count - offset - 1) * entryBytes);
    --block.count;
    if (block.count == 0 && blocks_.size() > 1) {
        // An emptied block goes; the only block stays, empty, for the next insertion.
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
        RebuildTree();
        if (b < blocks_.size())
            RememberBlock(b, i - offset);
        else
            RememberBlock(b - 1, i - offset - blocks_[b - 1].count);
        return;
    }
    AddToTree(b, 0xFFFFFFFFu);
    --hitCount_;
}

void XDBUInt32RecordFile::DropMemory() {
    std::free(words_);
    words_ = nullptr;
    allocated_ = 0;
    std::vector<Block>().swap(blocks_);
    std::vector<std::uint32_t>().swap(tree_);
    treeTop_ = 0;
    hitBlock_ = 0;
    hitWords_ = nullptr;
    hitStart_ = 0;
    hitCount_ = 0;
    locatesSinceChange_ = 0;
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
    allocated_ = capacity;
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
    XDBFile out;
    out.Open(path_, kXFileWrite);
    const bool bigEndian = database_->IsBigEndian();
    // Left uninitialised: every byte written is encoded first, and most lists are far smaller
    // than a chunk.
    const std::unique_ptr<unsigned char[]> chunk(new unsigned char[kIoChunk]);
    xdb::EncodeWord(chunk.get(), count_, bigEndian);
    std::uint32_t filled = 4;
    std::int64_t offset = 0;
    auto put = [&](const std::uint32_t* words, std::uint64_t n) {
        for (std::uint64_t w = 0; w < n; ++w) {
            if (filled == kIoChunk) {
                out.WriteAt(offset, chunk.get(), filled);
                offset += filled;
                filled = 0;
            }
            xdb::EncodeWord(chunk.get() + filled, words[w], bigEndian);
            filled += 4;
        }
    };
    if (blocks_.empty()) put(words_, static_cast<std::uint64_t>(count_) << (shift_ - 2));
    for (const Block& block : blocks_)
        put(block.words.get(), static_cast<std::uint64_t>(block.count) << (shift_ - 2));
    out.WriteAt(offset, chunk.get(), filled);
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
        if (!blocks_.empty()) {
            capacity_ += kXDBListGrowStep;  // blocks take their room as they fill
            return true;
        }
        try {
            const std::uint32_t capacity = capacity_ + kXDBListGrowStep;
            if (capacity > allocated_) {
                const std::uint64_t room = std::min<std::uint64_t>(
                    std::max<std::uint64_t>(capacity, std::uint64_t{allocated_} * 3 / 2),
                    0xFFFFFFFFu);
                words_ = static_cast<std::uint32_t*>(
                    XRealloc(words_, static_cast<std::size_t>(room << shift_)));
                allocated_ = static_cast<std::uint32_t>(room);
            }
            capacity_ = capacity;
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
    if (!blocks_.empty()) {
        // Blocks give their room back as they empty.
    } else if (capacity == 0) {
        std::free(words_);
        words_ = nullptr;
        allocated_ = 0;
    } else if (capacity <= allocated_ / 2) {
        // Only a list that has lost half its room gives it back, so that insertions and
        // removals around one size do not copy the list each time.
        try {
            words_ = static_cast<std::uint32_t*>(
                XRealloc(words_, static_cast<std::size_t>(capacity) << shift_));
            allocated_ = capacity;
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
        if (blocks_.empty() && i < count_ && count_ >= BlockLimit()) SplitIntoBlocks();
        if (!blocks_.empty()) {
            InsertInBlocks(i, entry);
        } else {
            std::uint32_t* at = EntryAt(i);
            std::memmove(EntryAt(i + 1), at, static_cast<std::size_t>(count_ - i) << shift_);
            std::memcpy(at, entry, GetEntrySize());
        }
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
        if (blocks_.empty() && i + 1 < count_ && count_ > BlockLimit()) SplitIntoBlocks();
        if (!blocks_.empty())
            RemoveFromBlocks(i);
        else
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
        std::memcpy(entry, EntryAt(from), GetEntrySize());
        const std::uint32_t distance = from < to ? to - from : from - to;
        if (blocks_.empty() && distance >= BlockLimit()) SplitIntoBlocks();
        if (!blocks_.empty()) {
            RemoveFromBlocks(from);
            --count_;
            InsertInBlocks(to, entry);
            ++count_;
            changed_ = true;
            return;
        }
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
