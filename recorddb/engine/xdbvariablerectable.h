#pragma once
// A table of variable records (xdbvariablerec.h). The data file is a heap of blocks: each record
// occupies one contiguous block found through the used list by its record number; blocks given
// up when a record shrinks or moves go to a free list sorted by offset, are reused first-fit,
// merged with free neighbours and cut off when they reach the end of the data. Records are never
// deleted: a record number, once given, stays valid. The file formats are described in
// xdbvariablerectable.cpp.
//
// Table classes of variable records derive from it, pass their record class's fixed size and
// implement ReadRecord with ReadVariableRecord<TheirRecordClass>. The database owns the table.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/xexception.h"
#include "recorddb/engine/xdbfile.h"
#include "recorddb/engine/xdbtable.h"
#include "recorddb/engine/xdbuint32recordfile.h"
#include "recorddb/engine/xdbvariablerec.h"

// A block of a data file: offset and size in bytes.
struct XDBBlock {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint64_t End() const { return std::uint64_t{offset} + size; }
    bool operator==(const XDBBlock& o) const { return offset == o.offset && size == o.size; }
    bool operator!=(const XDBBlock& o) const { return !(*this == o); }
};

class XDBVariableRecTable : public XDBTable {
public:
    // The used list <NAME>.UL: entry i is the block of record number i.
    class UsedList : public XDBUInt32RecordFile {
    public:
        explicit UsedList(XDBVariableRecTable* table);
        XFileSpec GetFileName() const override;
        XDBBlock GetBlock(std::uint32_t i);
        void SetBlock(std::uint32_t i, const XDBBlock& block);
        void AppendBlock(const XDBBlock& block);

    private:
        XDBVariableRecTable* table_;
    };

    // The free list <NAME>.FL: the free blocks in ascending offset order; no two overlap or
    // touch. Every change goes through this class, which keeps a first-fit index of the list
    // while the list is held in memory. Changes can be journaled and rolled back, so that a
    // store that fails part-way leaves the list as it was.
    class FreeList : private XDBUInt32RecordFile {
    public:
        explicit FreeList(XDBVariableRecTable* table);
        ~FreeList() override;
        XFileSpec GetFileName() const override;
        using XDBUInt32RecordFile::GetCount;
        using XDBUInt32RecordFile::IsInMemory;
        using XDBUInt32RecordFile::IsOpen;
        XDBBlock GetBlock(std::uint32_t i);

        // First fit: the first block (by offset) of at least `size` bytes gives its start; an
        // exact fit removes it, otherwise it keeps the rest. False when none fits.
        bool Allocate(std::uint32_t size, XDBBlock* out);
        // Frees a block, merging it with a free block that ends where it starts and one that
        // starts where it ends. A free block already starting at its offset throws XException
        // "Error, tried to add free list entry that already exists!", one overlapping it
        // throws XException too; the list is left as it was.
        void AddBlock(const XDBBlock& block);
        // Moves a record block down into a free block that ends exactly where it starts: the
        // record takes the free block's offset and the free block moves behind it (merging with
        // a free block it then touches). Nothing when there is no such free block.
        void SlideDown(XDBBlock* block);
        // Replaces the whole list by these blocks, taken as they are (sorted and apart).
        void Assign(const std::vector<XDBBlock>& blocks);

        // Every change from BeginJournal on is recorded until Commit or Rollback; Rollback
        // undoes them, last first.
        void BeginJournal();
        void CommitJournal();
        void RollbackJournal() noexcept;

    private:
        friend class XDBVariableRecTable;  // opens and closes the list, cuts the tail block

        // The list's blocks in buckets of neighbouring positions, each knowing its largest
        // block, so that the first fit is found without reading every entry.
        class FirstFitIndex {
        public:
            void Invalidate() {
                buckets_.clear();
                valid_ = false;
            }
            bool IsValid() const { return valid_; }
            void Build(const std::vector<XDBBlock>& blocks);
            void Set(std::uint32_t i, const XDBBlock& block);
            void Insert(std::uint32_t i, const XDBBlock& block);
            void Remove(std::uint32_t i);
            // Position of the first block of at least `size` bytes.
            bool FirstFit(std::uint32_t size, std::uint32_t* position) const;

        private:
            struct Bucket {
                std::vector<XDBBlock> blocks;
                std::uint32_t largest = 0;
            };
            // The bucket holding position i and the position inside it.
            std::size_t Locate(std::uint32_t* i) const;
            static void Measure(Bucket* bucket);

            std::vector<Bucket> buckets_;
            bool valid_ = false;
        };

        struct Undo {
            enum Kind { kSet, kInserted, kRemoved } kind;
            std::uint32_t position;
            XDBBlock block;  // the entry as it was (kSet, kRemoved)
        };
        void OpenList(int mode, bool empty);
        void CloseList();
        void SetEntry(std::uint32_t i, const XDBBlock& block);
        void InsertEntry(std::uint32_t i, const XDBBlock& block);
        void RemoveEntry(std::uint32_t i);
        // The first position whose block starts at or after `offset`.
        std::uint32_t LowerBound(std::uint32_t offset);
        [[noreturn]] void ThrowExists() const;

        XDBVariableRecTable* table_;
        FirstFitIndex index_;
        bool journaling_ = false;
        std::vector<Undo> journal_;
    };

    // fixedSize: the fixed size of the table's record class; a used-list entry smaller than it
    // is corrupt.
    XDBVariableRecTable(XDBDatabase* database, const char* name, std::uint32_t fixedSize);
    ~XDBVariableRecTable() override;

    void CreateDataFile() override;
    void SetOpenMode(int mode) override;
    XDBBytes ReadRecordBytes(std::uint32_t n, std::uint32_t* size) override;
    // Packs the record (an XDBVariableRec) and writes it, reusing free space; see the .cpp.
    void WriteRecord(std::int32_t n, XDBRecord* record) override;
    // Exactly the first `size` bytes of record n's block (at least what the base asks for).
    XDBBytes ReadRecordWords(std::uint32_t n, std::uint32_t size) override;
    void WriteRecordWords(std::uint32_t n, const unsigned char* bytes, std::uint32_t size) override;
    // Reads the record's bytes into the object of the last probe and attaches its parts again:
    // no record object, parts or buffer are built per probe.
    // Reuses the probe object and its buffer; the strings are read only when a comparison
    // asks for one (or the probe is handed over).
    const XDBRecord* ReadProbeRecord(std::uint32_t n) override;
    void FlushFiles() override;

    std::uint32_t GetFixedSize() const { return fixedSize_; }
    // The offset just beyond the last byte in use; 4 for an empty table.
    std::uint32_t GetEndOfData() const { return endOfData_; }
    UsedList& GetUsedList() { return usedList_; }
    FreeList& GetFreeList() { return freeList_; }
    XFileSpec GetUsedListPath() const { return GetFilePath(".UL"); }
    XFileSpec GetFreeListPath() const { return GetFilePath(".FL"); }

    // A fault found in record n's stored form, thrown as XException naming the table.
    [[noreturn]] void ThrowCorruptRecord(std::int32_t n, const XException& e) const;

protected:
    void CompleteProbeRecord() override;
    // Record n as a new R (constructed from (database, n, bytes, size)) with its parts attached;
    // null when n is not a record number. A corrupt record throws XException naming the table.
    template <typename R>
    std::unique_ptr<XDBRecord> ReadVariableRecord(std::int32_t n) {
        std::uint32_t size = 0;
        XDBBytes bytes = ReadRecordBytes(static_cast<std::uint32_t>(n), &size);
        if (!bytes) return nullptr;
        try {
            auto record = std::make_unique<R>(GetDatabase(), n, std::move(bytes), size);
            if (probeRead_)
                record->AttachPartsForProbe(this);
            else
                record->AttachParts();
            return record;
        } catch (const XException& e) {
            ThrowCorruptRecord(n, e);
        }
    }

    // Writes the data file afresh holding only the end-of-data word 4.
    void InitDataFile();
    // Writes a record's bytes into its block, moving end-of-data past it and cutting a free
    // block off the end of the data when cutTail is set; a moved end-of-data is written at once.
    void WriteBlock(const unsigned char* bytes, const XDBBlock& block, bool cutTail);
    std::uint32_t ReadEndOfData();
    // Writes end-of-data when it differs from the file.
    void FlushEndOfData();

private:
    // Used-list entry n, checked against the data.
    XDBBlock UsedBlock(std::uint32_t n);
    // end-of-data as the start of a new block of `size` bytes; XException past 4 GB.
    std::uint32_t AppendOffset(std::uint32_t size) const;
    // Checks the free list read from the file against the data.
    void CheckFreeList();
    void CloseFiles();

    std::uint32_t fixedSize_;
    XDBFile file_;
    std::uint32_t endOfData_ = 4;
    std::uint32_t diskEndOfData_ = 4;  // the word at offset 0 of the file
    UsedList usedList_;
    FreeList freeList_;
    // Set while ReadProbeRecord builds the probe object through ReadRecord.
    bool probeRead_ = false;
};

// The record a table read, as the class the caller expects (XException when it is not one).
template <typename R>
std::unique_ptr<R> XDBRecordAs(std::unique_ptr<XDBRecord> record) {
    if (!record) return nullptr;
    R* typed = dynamic_cast<R*>(record.get());
    if (typed == nullptr)
        XThrowError(0, "Record %d is not of the class its table reads.", record->GetRecordNumber());
    record.release();
    return std::unique_ptr<R>(typed);
}
