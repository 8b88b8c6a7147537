// FORMAT of a variable-record table. Words are in the database's byte order, little-endian in
// every database of this program. All three files lie in the database folder.
//
// <NAME>.TBL, the data file:
//   offset    size    content
//   0         4       uint32 end-of-data E (4 when no record was ever written)
//   4 .. E-1  E-4     record blocks (the stored form of xdbvariablerec.h) and free blocks
// Bytes at or beyond E carry no meaning; the file is cut to E when the table is closed after
// writing.
//
// <NAME>.UL, the used list (list format of xdbuint32recordfile.cpp, 8-byte entries):
//   entry i = (uint32 offset, uint32 size) of the block of record number i; the entry count is
//   the record count.
//
// <NAME>.FL, the free list (same format): (offset, size) of each free block, ascending offsets;
//   free blocks never overlap a record block or each other, and no two touch.
//
// Nothing read is trusted: E must lie inside the file, a used-list entry must lie inside
// [4, E) and hold at least the record class's fixed part, and the free list must be sorted,
// disjoint and inside [4, E); a fault throws XException naming the file.
//
// Write order: a record's bytes are written before a used-list entry points to them, and every
// free-list change made for a store is undone when the store fails, so a failed write never
// leaves a record number pointing at unwritten bytes nor a live record's block on the free list.
#include "recorddb/engine/xdbvariablerectable.h"

#include <QtGlobal>
#include <algorithm>
#include <exception>

#include "core/xfile.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbutil.h"

namespace {

constexpr std::uint32_t kMaxOffset = 0xFFFFFFFFu;
// Record numbers are int32.
constexpr std::uint32_t kMaxRecords = 0x7FFFFFFFu;

}  // namespace

// ---- UsedList ----

XDBVariableRecTable::UsedList::UsedList(XDBVariableRecTable* table)
    : XDBUInt32RecordFile(table->GetDatabase(), 3), table_(table) {}

XFileSpec XDBVariableRecTable::UsedList::GetFileName() const {
    return table_->GetUsedListPath();
}

XDBBlock XDBVariableRecTable::UsedList::GetBlock(std::uint32_t i) {
    std::uint32_t entry[2];
    Get(i, entry);
    return XDBBlock{entry[0], entry[1]};
}

void XDBVariableRecTable::UsedList::SetBlock(std::uint32_t i, const XDBBlock& block) {
    const std::uint32_t entry[2] = {block.offset, block.size};
    Set(i, entry);
}

void XDBVariableRecTable::UsedList::AppendBlock(const XDBBlock& block) {
    const std::uint32_t entry[2] = {block.offset, block.size};
    Insert(GetCount(), entry);
}

// ---- FreeList ----

namespace {

// Buckets of the first-fit index split beyond twice this many blocks.
constexpr std::size_t kBucketBlocks = 256;

}  // namespace

void XDBVariableRecTable::FreeList::FirstFitIndex::Measure(Bucket* bucket) {
    bucket->largest = 0;
    for (const XDBBlock& b : bucket->blocks)
        if (b.size > bucket->largest) bucket->largest = b.size;
}

void XDBVariableRecTable::FreeList::FirstFitIndex::Build(const std::vector<XDBBlock>& blocks) {
    buckets_.clear();
    for (std::size_t at = 0; at < blocks.size(); at += kBucketBlocks) {
        Bucket bucket;
        const std::size_t end = std::min(blocks.size(), at + kBucketBlocks);
        bucket.blocks.assign(blocks.begin() + static_cast<std::ptrdiff_t>(at),
                             blocks.begin() + static_cast<std::ptrdiff_t>(end));
        Measure(&bucket);
        buckets_.push_back(std::move(bucket));
    }
    valid_ = true;
}

std::size_t XDBVariableRecTable::FreeList::FirstFitIndex::Locate(std::uint32_t* i) const {
    std::size_t b = 0;
    while (b + 1 < buckets_.size() && *i >= buckets_[b].blocks.size()) {
        *i -= static_cast<std::uint32_t>(buckets_[b].blocks.size());
        ++b;
    }
    return b;
}

void XDBVariableRecTable::FreeList::FirstFitIndex::Set(std::uint32_t i, const XDBBlock& block) {
    const std::size_t b = Locate(&i);
    Bucket& bucket = buckets_[b];
    const std::uint32_t old = bucket.blocks[i].size;
    bucket.blocks[i] = block;
    if (block.size >= bucket.largest)
        bucket.largest = block.size;
    else if (old == bucket.largest)
        Measure(&bucket);
}

void XDBVariableRecTable::FreeList::FirstFitIndex::Insert(std::uint32_t i, const XDBBlock& block) {
    if (buckets_.empty()) buckets_.emplace_back();
    const std::size_t b = Locate(&i);
    Bucket& bucket = buckets_[b];
    bucket.blocks.insert(
        bucket.blocks.begin() +
            std::min<std::ptrdiff_t>(i, static_cast<std::ptrdiff_t>(bucket.blocks.size())),
        block);
    if (block.size > bucket.largest) bucket.largest = block.size;
    if (bucket.blocks.size() > 2 * kBucketBlocks) {
        Bucket upper;
        upper.blocks.assign(bucket.blocks.begin() + kBucketBlocks, bucket.blocks.end());
        bucket.blocks.resize(kBucketBlocks);
        Measure(&bucket);
        Measure(&upper);
        buckets_.insert(buckets_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
    }
}

void XDBVariableRecTable::FreeList::FirstFitIndex::Remove(std::uint32_t i) {
    const std::size_t b = Locate(&i);
    Bucket& bucket = buckets_[b];
    const std::uint32_t old = bucket.blocks[i].size;
    bucket.blocks.erase(bucket.blocks.begin() + i);
    if (bucket.blocks.empty())
        buckets_.erase(buckets_.begin() + static_cast<std::ptrdiff_t>(b));
    else if (old == bucket.largest)
        Measure(&bucket);
}

bool XDBVariableRecTable::FreeList::FirstFitIndex::FirstFit(std::uint32_t size,
                                                            std::uint32_t* position) const {
    std::uint32_t before = 0;
    for (const Bucket& bucket : buckets_) {
        if (bucket.largest >= size) {
            for (std::size_t k = 0; k < bucket.blocks.size(); ++k) {
                if (bucket.blocks[k].size >= size) {
                    *position = before + static_cast<std::uint32_t>(k);
                    return true;
                }
            }
        }
        before += static_cast<std::uint32_t>(bucket.blocks.size());
    }
    return false;
}

XDBVariableRecTable::FreeList::FreeList(XDBVariableRecTable* table)
    : XDBUInt32RecordFile(table->GetDatabase(), 3), table_(table) {}

XDBVariableRecTable::FreeList::~FreeList() = default;

XFileSpec XDBVariableRecTable::FreeList::GetFileName() const {
    return table_->GetFreeListPath();
}

void XDBVariableRecTable::FreeList::OpenList(int mode, bool empty) {
    index_.Invalidate();
    journal_.clear();
    journaling_ = false;
    Open(mode, GetFileName(), empty, false);
}

void XDBVariableRecTable::FreeList::CloseList() {
    index_.Invalidate();
    journal_.clear();
    journaling_ = false;
    Close();
}

XDBBlock XDBVariableRecTable::FreeList::GetBlock(std::uint32_t i) {
    std::uint32_t entry[2];
    Get(i, entry);
    return XDBBlock{entry[0], entry[1]};
}

// The index follows every change; a change that fails part-way drops it (it is rebuilt from
// the list when next needed).
void XDBVariableRecTable::FreeList::SetEntry(std::uint32_t i, const XDBBlock& block) {
    const XDBBlock old = GetBlock(i);
    const std::uint32_t entry[2] = {block.offset, block.size};
    try {
        Set(i, entry);
    } catch (...) {
        index_.Invalidate();
        throw;
    }
    if (!IsInMemory())
        index_.Invalidate();
    else if (index_.IsValid())
        index_.Set(i, block);
    if (journaling_) journal_.push_back(Undo{Undo::kSet, i, old});
}

void XDBVariableRecTable::FreeList::InsertEntry(std::uint32_t i, const XDBBlock& block) {
    const std::uint32_t entry[2] = {block.offset, block.size};
    try {
        Insert(i, entry);
    } catch (...) {
        index_.Invalidate();
        throw;
    }
    if (!IsInMemory())
        index_.Invalidate();
    else if (index_.IsValid())
        index_.Insert(i, block);
    if (journaling_) journal_.push_back(Undo{Undo::kInserted, i, XDBBlock{}});
}

void XDBVariableRecTable::FreeList::RemoveEntry(std::uint32_t i) {
    const XDBBlock old = GetBlock(i);
    try {
        Remove(i);
    } catch (...) {
        index_.Invalidate();
        throw;
    }
    if (!IsInMemory())
        index_.Invalidate();
    else if (index_.IsValid())
        index_.Remove(i);
    if (journaling_) journal_.push_back(Undo{Undo::kRemoved, i, old});
}

void XDBVariableRecTable::FreeList::Assign(const std::vector<XDBBlock>& blocks) {
    index_.Invalidate();
    while (GetCount() > 0) Remove(GetCount() - 1);
    for (const XDBBlock& b : blocks) {
        const std::uint32_t entry[2] = {b.offset, b.size};
        Insert(GetCount(), entry);
    }
}

void XDBVariableRecTable::FreeList::BeginJournal() {
    journal_.clear();
    journaling_ = true;
}

void XDBVariableRecTable::FreeList::CommitJournal() {
    journal_.clear();
    journaling_ = false;
}

void XDBVariableRecTable::FreeList::RollbackJournal() noexcept {
    journaling_ = false;
    try {
        for (auto it = journal_.rbegin(); it != journal_.rend(); ++it) {
            switch (it->kind) {
                case Undo::kSet:
                    SetEntry(it->position, it->block);
                    break;
                case Undo::kInserted:
                    RemoveEntry(it->position);
                    break;
                case Undo::kRemoved:
                    InsertEntry(it->position, it->block);
                    break;
            }
        }
    } catch (const std::exception& e) {
        index_.Invalidate();
        qWarning("XDBVariableRecTable::FreeList::RollbackJournal %s: %s", GetFileName().Path(),
                 e.what());
    }
    journal_.clear();
}

std::uint32_t XDBVariableRecTable::FreeList::LowerBound(std::uint32_t offset) {
    std::uint32_t low = 0, high = GetCount();
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (GetWord(mid, 0) < offset)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void XDBVariableRecTable::FreeList::ThrowExists() const {
    XThrowError(0, "Error, tried to add free list entry that already exists!");
}

bool XDBVariableRecTable::FreeList::Allocate(std::uint32_t size, XDBBlock* out) {
    const std::uint32_t count = GetCount();
    std::uint32_t at = count;
    if (IsInMemory()) {
        if (!index_.IsValid()) {
            std::vector<XDBBlock> blocks;
            blocks.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) blocks.push_back(GetBlock(i));
            index_.Build(blocks);
        }
        if (!index_.FirstFit(size, &at)) at = count;
    } else {
        // On its file the list is scanned; an index would hold in memory what the budget
        // refused.
        for (std::uint32_t i = 0; i < count && at == count; ++i)
            if (GetWord(i, 1) >= size) at = i;
    }
    if (at == count) return false;
    const XDBBlock free = GetBlock(at);
    if (free.size == size)
        RemoveEntry(at);
    else
        SetEntry(at, XDBBlock{free.offset + size, free.size - size});
    *out = XDBBlock{free.offset, size};
    return true;
}

void XDBVariableRecTable::FreeList::AddBlock(const XDBBlock& block) {
    if (block.size == 0) return;
    const std::uint32_t count = GetCount();
    if (count == 0) {
        InsertEntry(0, block);
        return;
    }
    const std::uint32_t at = LowerBound(block.offset);
    const bool hasNext = at < count;
    const XDBBlock next = hasNext ? GetBlock(at) : XDBBlock{};
    if (hasNext && next.offset == block.offset) ThrowExists();
    const bool hasPrev = at > 0;
    const XDBBlock prev = hasPrev ? GetBlock(at - 1) : XDBBlock{};
    // A block that overlaps free space would hand out the same bytes twice.
    if ((hasPrev && prev.End() > block.offset) || (hasNext && block.End() > next.offset))
        XThrowError(0, "Error, free block (%u, %u) overlaps a free block: %s", block.offset,
                    block.size, GetFileName().Path());

    const bool joinsPrev = hasPrev && prev.End() == block.offset;
    const bool joinsNext = hasNext && block.End() == next.offset;
    if (joinsPrev) {
        XDBBlock merged{prev.offset, prev.size + block.size};
        if (joinsNext) merged.size += next.size;
        SetEntry(at - 1, merged);
        if (joinsNext) RemoveEntry(at);
    } else if (joinsNext) {
        SetEntry(at, XDBBlock{block.offset, block.size + next.size});
    } else {
        InsertEntry(at, block);
    }
}

void XDBVariableRecTable::FreeList::SlideDown(XDBBlock* block) {
    const std::uint32_t count = GetCount();
    if (count == 0) return;
    const std::uint32_t at = LowerBound(block->offset);
    if (at < count && GetWord(at, 0) == block->offset) ThrowExists();
    if (at == 0) return;
    XDBBlock prev = GetBlock(at - 1);
    if (prev.End() != block->offset) return;

    block->offset = prev.offset;
    prev.offset += block->size;
    if (at < count) {
        const XDBBlock next = GetBlock(at);
        if (prev.End() == next.offset) {
            prev.size += next.size;
            RemoveEntry(at);
        }
    }
    SetEntry(at - 1, prev);
}

// ---- the table ----

XDBVariableRecTable::XDBVariableRecTable(XDBDatabase* database, const char* name,
                                         std::uint32_t fixedSize)
    : XDBTable(database, name), fixedSize_(fixedSize), usedList_(this), freeList_(this) {
    if (fixedSize < kXDBHeaderSize || fixedSize % 4 != 0)
        XThrowError(0, "Invalid record size %u of table %s", fixedSize, name);
}

XDBVariableRecTable::~XDBVariableRecTable() {
    CloseQuietly();
}

std::uint32_t XDBVariableRecTable::ReadEndOfData() {
    return file_.ReadWordAt(0, GetDatabase()->IsBigEndian());
}

void XDBVariableRecTable::FlushEndOfData() {
    if (endOfData_ == diskEndOfData_) return;
    file_.WriteWordAt(0, endOfData_, GetDatabase()->IsBigEndian());
    diskEndOfData_ = endOfData_;
}

void XDBVariableRecTable::InitDataFile() {
    XDBFile file;
    file.Open(GetDataFilePath(), kXFileRead | kXFileWrite);
    file.WriteWordAt(0, 4, GetDatabase()->IsBigEndian());
    file.Truncate(4);
    file.Close();
}

void XDBVariableRecTable::CreateDataFile() {
    InitDataFile();
    WriteSchema();
    XDBUInt32RecordFile::ResetFile(GetUsedListPath());
    XDBUInt32RecordFile::ResetFile(GetFreeListPath());
}

void XDBVariableRecTable::SetOpenMode(int mode) {
    if (mode == kXDBClosed) {
        CloseFiles();
        return;
    }
    const XFileSpec path = GetDataFilePath();
    if (!XDBFileExists(path)) {
        if (mode == kXDBOpenRead) {  // reads as an empty table; nothing is created
            endOfData_ = diskEndOfData_ = 4;
            SetRecordCount(0);
            return;
        }
        InitDataFile();
        WriteSchema();
    }
    file_.Open(path, mode == kXDBOpenRead ? kXFileRead : kXFileRead | kXFileWrite);
    try {
        file_.EnableCache(&GetDatabase()->GetPageBudget());
        const std::int64_t length = file_.Size();
        if (length < 4) XThrowError(0, "Table file has no end-of-data word: %s", path.Path());
        endOfData_ = diskEndOfData_ = ReadEndOfData();
        if (endOfData_ < 4 || endOfData_ > length)
            XThrowError(0, "Table file of %lld bytes has end-of-data %u: %s",
                        static_cast<long long>(length), endOfData_, path.Path());
        const bool empty = endOfData_ <= 4;
        usedList_.Open(mode, GetUsedListPath(), empty, false);
        if (mode == kXDBOpenWrite) {
            freeList_.OpenList(mode, empty);
            CheckFreeList();
        }
        SetRecordCount(usedList_.GetCount());
    } catch (...) {
        CloseFiles();
        throw;
    }
}

void XDBVariableRecTable::CloseFiles() {
    xdb::FirstError error;
    if (file_.IsOpen() && file_.CanWrite()) {
        // The records reach the file before the lists that point at them.
        error.Attempt([&] {
            FlushEndOfData();
            file_.Flush();
        });
        // Bytes past the end of the data carry nothing; give them back.
        error.Attempt([&] {
            if (file_.Size() > endOfData_) file_.Truncate(endOfData_);
        });
    }
    if (usedList_.IsOpen()) error.Attempt([&] { usedList_.Close(); });
    if (freeList_.IsOpen()) error.Attempt([&] { freeList_.CloseList(); });
    file_.Discard();  // flushed above, or given up after a failed write
    error.Rethrow();
}

void XDBVariableRecTable::CheckFreeList() {
    const std::uint32_t count = freeList_.GetCount();
    std::uint64_t previousEnd = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        const XDBBlock block = freeList_.GetBlock(i);
        if (block.size == 0 || block.offset < previousEnd || block.End() > endOfData_)
            XThrowError(0,
                        "Free-list entry %u (%u, %u) is out of order or outside the data of "
                        "%u bytes: %s",
                        i, block.offset, block.size, endOfData_, GetFreeListPath().Path());
        previousEnd = block.End();
    }
}

XDBBlock XDBVariableRecTable::UsedBlock(std::uint32_t n) {
    const XDBBlock block = usedList_.GetBlock(n);
    if (block.offset < 4 || block.End() > endOfData_ || block.size < fixedSize_)
        XThrowError(0,
                    "Used-list entry %u (%u, %u) lies outside the data of %u bytes or is "
                    "smaller than a record: %s",
                    n, block.offset, block.size, endOfData_, GetUsedListPath().Path());
    return block;
}

void XDBVariableRecTable::ThrowCorruptRecord(std::int32_t n, const XException& e) const {
    XThrowError(e.OsError(), "Table %s, record %d: %s: %s", GetName(), n, e.what(),
                GetDataFilePath().Path());
}

XDBBytes XDBVariableRecTable::ReadRecordBytes(std::uint32_t n, std::uint32_t* size) {
    if (n >= GetRecordCount()) return nullptr;
    const XDBBlock block = UsedBlock(n);
    XDBBytes bytes = XDBAllocBytes(block.size);
    file_.ReadAt(block.offset, bytes.get(), block.size);
    if (size != nullptr) *size = block.size;
    return bytes;
}

const XDBRecord* XDBVariableRecTable::ReadProbeRecord(std::uint32_t n) {
    if (n >= GetRecordCount()) return nullptr;
    // A record keeps nothing but its bytes and its parts' view of them, so an object of the
    // table's record class can stand for any record of the table once they are replaced.
    auto* probe = dynamic_cast<XDBVariableRec*>(probe_.get());
    if (probe == nullptr) {
        // The first probe is built by the record class's own ReadRecord, strings left unread.
        probeRead_ = true;
        try {
            probe_ = ReadRecord(static_cast<std::int32_t>(n));
        } catch (...) {
            probeRead_ = false;
            throw;
        }
        probeRead_ = false;
        return probe_.get();
    }
    const XDBBlock block = UsedBlock(n);
    unsigned char* bytes = probe->PrepareRebind(static_cast<std::int32_t>(n), block.size);
    // Whatever a new read would report (a record shorter than its fixed part) it reports.
    if (bytes == nullptr) return XDBTable::ReadProbeRecord(n);
    try {
        file_.ReadAt(block.offset, bytes, block.size);
    } catch (...) {
        probe_.reset();
        throw;
    }
    try {
        probe->AttachPartsForProbe(this);
    } catch (const XException& e) {
        probe_.reset();
        ThrowCorruptRecord(static_cast<std::int32_t>(n), e);
    }
    return probe;
}

void XDBVariableRecTable::CompleteProbeRecord() {
    // A fault leaves the object in place for the next probe, which attaches it afresh.
    if (auto* probe = dynamic_cast<XDBVariableRec*>(probe_.get())) probe->CompleteAttach();
}

XDBBytes XDBVariableRecTable::ReadRecordWords(std::uint32_t n, std::uint32_t size) {
    if (n >= GetRecordCount())
        XThrowError(0, "Record %u is not a record of the table: %s", n, GetDataFilePath().Path());
    const XDBBlock block = UsedBlock(n);
    if (size > block.size)
        XThrowError(0, "Record %u holds %u bytes, not %u: %s", n, block.size, size,
                    GetDataFilePath().Path());
    XDBBytes bytes = XDBAllocBytes(size);
    file_.ReadAt(block.offset, bytes.get(), size);
    return bytes;
}

void XDBVariableRecTable::WriteRecordWords(std::uint32_t n, const unsigned char* bytes,
                                           std::uint32_t size) {
    RequireWrite("Writing a record");
    if (n >= GetRecordCount())
        XThrowError(0, "Record %u is not a record of the table: %s", n, GetDataFilePath().Path());
    const XDBBlock block = UsedBlock(n);
    if (size > block.size)
        XThrowError(0, "Record %u holds %u bytes, not %u: %s", n, block.size, size,
                    GetDataFilePath().Path());
    file_.WriteAt(block.offset, bytes, size);
}

void XDBVariableRecTable::FlushFiles() {
    if (!file_.IsOpen() || !file_.CanWrite()) return;
    try {
        FlushEndOfData();
        file_.Flush();
        // The lists after the records they point at.
        if (usedList_.IsOpen()) usedList_.FlushFile();
        if (freeList_.IsOpen()) freeList_.FlushFile();
    } catch (...) {
        CloseQuietly();
        throw;
    }
}

std::uint32_t XDBVariableRecTable::AppendOffset(std::uint32_t size) const {
    if (std::uint64_t{endOfData_} + size > kMaxOffset)
        XThrowError(0, "Table file would grow past 4 GB: %s", GetDataFilePath().Path());
    return endOfData_;
}

void XDBVariableRecTable::WriteBlock(const unsigned char* bytes, const XDBBlock& block,
                                     bool cutTail) {
    if (block.size > 0 && block.End() > endOfData_)
        endOfData_ = static_cast<std::uint32_t>(block.End());
    if (cutTail && freeList_.IsOpen() && freeList_.GetCount() > 0) {
        const std::uint32_t last = freeList_.GetCount() - 1;
        const XDBBlock tail = freeList_.GetBlock(last);
        if (tail.End() >= endOfData_) {
            endOfData_ = tail.offset;
            freeList_.RemoveEntry(last);
        }
    }
    file_.WriteAt(block.offset, bytes, block.size);
    FlushEndOfData();
}

void XDBVariableRecTable::WriteRecord(std::int32_t n, XDBRecord* record) {
    RequireWrite("Writing a record");
    auto* variable = dynamic_cast<XDBVariableRec*>(record);
    if (variable == nullptr || variable->GetFixedSize() < fixedSize_)
        XThrowError(0, "Table %s stores variable records of at least %u fixed bytes.", GetName(),
                    fixedSize_);
    const unsigned char* bytes = variable->GetData();
    const std::uint64_t total = variable->GetTotalSize();
    if (total > kMaxOffset)
        XThrowError(0, "A record of %llu bytes is too large.",
                    static_cast<unsigned long long>(total));
    const std::uint32_t size = static_cast<std::uint32_t>(total);
    const std::uint32_t count = usedList_.GetCount();
    if (n != -1 && (n < 0 || static_cast<std::uint32_t>(n) >= count))
        XThrowError(0, "Record %d is not a record of the table: %s", n, GetDataFilePath().Path());
    if (n == -1 && count >= kMaxRecords)
        XThrowError(0, "Table is full: %s", GetDataFilePath().Path());

    const std::uint32_t savedEnd = endOfData_;
    freeList_.BeginJournal();
    try {
        if (n == -1) {
            XDBBlock block{0, size};
            if (!freeList_.Allocate(size, &block)) block = XDBBlock{AppendOffset(size), size};
            WriteBlock(bytes, block, true);
            usedList_.AppendBlock(block);
        } else {
            const std::uint32_t number = static_cast<std::uint32_t>(n);
            const XDBBlock old = UsedBlock(number);
            XDBBlock block = old;
            if (old.size > size) {
                freeList_.AddBlock(XDBBlock{old.offset + size, old.size - size});
                block.size = size;
            } else if (old.size < size) {
                freeList_.AddBlock(old);
                if (!freeList_.Allocate(size, &block)) block = XDBBlock{AppendOffset(size), size};
            }
            freeList_.SlideDown(&block);
            WriteBlock(bytes, block, true);
            if (block != old) usedList_.SetBlock(number, block);
        }
    } catch (...) {
        freeList_.RollbackJournal();
        // The word in the file is put right when the table is closed.
        endOfData_ = savedEnd;
        throw;
    }
    freeList_.CommitJournal();
    if (n == -1) {
        record->SetRecordNumber(static_cast<std::int32_t>(count));
        SetRecordCount(count + 1);
    }
}
