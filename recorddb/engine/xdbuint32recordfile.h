#pragma once
// A list of equal-sized entries of 32-bit words kept in a file: the index files of every table
// (one record number per entry) and the used and free lists of variable-record tables (offset
// and size per entry). While open, a list is held in memory whenever the database's memory
// budget allows and written back once at Close; otherwise it works on its file, through the
// database's page cache when it has one (changes reach the file at eviction, FlushFile and
// Close), else writing every change through at once. The file format is described in
// xdbuint32recordfile.cpp.
//
// The list does not own its database, which must outlive it. Not copyable.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/xfilespec.h"
#include "recorddb/engine/xdbfile.h"

class XDBDatabase;

// Capacity of a memory copy moves in steps of this many entries.
constexpr std::uint32_t kXDBListGrowStep = 20;

class XDBUInt32RecordFile {
public:
    // shift: log2 of the entry size in bytes, 2 to 4 (one to four words).
    XDBUInt32RecordFile(XDBDatabase* database, int shift);
    XDBUInt32RecordFile(const XDBUInt32RecordFile&) = delete;
    XDBUInt32RecordFile& operator=(const XDBUInt32RecordFile&) = delete;
    // Closes the list, saving a changed memory copy; errors are logged, never thrown.
    virtual ~XDBUInt32RecordFile();

    virtual XFileSpec GetFileName() const = 0;

    // Opens the list for a table being opened in mode 1 (read) or 3 (read and write). `empty`:
    // the owning table holds no records, so the file is not read. `fileOnly`: work on the file
    // without a memory copy. A list still open is dropped first without saving. A count that
    // does not fit the file throws XException naming it.
    void Open(int mode, const XFileSpec& path, bool empty, bool fileOnly);
    // Saves a changed memory copy and frees it (its bytes go back to the budget), or writes the
    // changed cached pages of a list working on its file and closes it. The list is closed
    // afterwards even when saving throws.
    void Close();
    // A list working on its file: writes what its page cache holds changed (the count last).
    // XException on a failed write. Nothing for a memory copy, which is written at Close.
    void FlushFile();
    // Creates or empties the file and writes the memory copy: exactly 4 + count * entry size
    // bytes. Nothing for a list working on its file (see FlushFile).
    void Save();

    // Entry access; a position not below the count throws XException.
    void Get(std::uint32_t i, std::uint32_t* entry);
    std::uint32_t GetWord(std::uint32_t i, int word);
    void Set(std::uint32_t i, const std::uint32_t* entry);
    // Inserts before position i; a position at or past the count appends.
    void Insert(std::uint32_t i, const std::uint32_t* entry);
    void InsertValue(std::uint32_t i, std::uint32_t value);
    void Remove(std::uint32_t i);
    // Takes entry `from` out and puts it at position `to` of the resulting order.
    void Move(std::uint32_t from, std::uint32_t to);
    // Bisection by the first word (unsigned). True with the position of an entry whose first
    // word equals the key's; false with the position of the last entry probed (0 when empty).
    bool FindFirstWord(const std::uint32_t* key, std::uint32_t* position);
    // +1, 0 or -1 by the first words; a missing (null) entry sorts before any other.
    static int CompareFirstWord(const std::uint32_t* a, const std::uint32_t* b);
    // An existing file becomes an empty list (count 0, 4 bytes); a missing one is not created.
    static void ResetFile(const XFileSpec& path);
    // Creates or empties the file as an empty list.
    static void WriteEmptyFile(const XFileSpec& path);

    bool IsOpen() const { return open_; }
    bool IsInMemory() const { return open_ && inMemory_; }
    bool IsChanged() const { return changed_; }
    std::uint32_t GetCount() const { return count_; }
    std::uint32_t GetCapacity() const { return capacity_; }
    int GetShift() const { return shift_; }
    std::uint32_t GetEntrySize() const { return 1u << shift_; }
    int GetEntryWords() const { return 1 << (shift_ - 2); }
    XDBDatabase* GetDatabase() const { return database_; }

private:
    std::int64_t EntryOffset(std::uint32_t i) const;
    void CheckPosition(std::uint32_t i) const;
    // Entry i of the memory copy. In blocks, the block found last is tried first: runs of reads
    // and writes at neighbouring positions (appends, insertions next to the last one, the last
    // probes of a bisection) stay in it.
    std::uint32_t* EntryAt(std::uint32_t i) {
        if (blocks_.empty()) return words_ + (static_cast<std::size_t>(i) << (shift_ - 2));
        const std::uint32_t offset = i - hitStart_;
        if (offset < hitCount_)
            return hitWords_ + (static_cast<std::size_t>(offset) << (shift_ - 2));
        return LocateEntry(i);
    }
    std::uint32_t* LocateEntry(std::uint32_t i);
    // Puts the blocks back into one flat array, as read from the file; false when there is no
    // memory for it (the blocks stay).
    bool JoinBlocks();
    // The block holding position i (i below the count) and i's offset in it; it becomes the
    // block tried first.
    std::size_t FindBlock(std::uint32_t i, std::uint32_t* offset);
    // Makes block b, starting at list position start, the block tried first.
    void RememberBlock(std::size_t b, std::uint32_t start);
    std::uint32_t BlockLimit() const { return kBlockWords >> (shift_ - 2); }
    // Cuts the flat copy into blocks; from then on the copy stays in blocks until it is dropped.
    void SplitIntoBlocks();
    // Rebuilds the prefix tree after blocks were added or taken away.
    void RebuildTree();
    // The entry count of block b changed by delta (in the prefix tree).
    void AddToTree(std::size_t b, std::uint32_t delta);
    void InsertInBlocks(std::uint32_t i, const std::uint32_t* entry);
    void RemoveFromBlocks(std::uint32_t i);
    // Drops the memory copy without saving and gives its bytes back to the budget.
    void DropMemory();
    // Opens the file and reads (and checks) its count.
    void OpenFileAndCount(int mode, const XFileSpec& path);
    // A list that works on its file opened for writing is served from the database's page
    // cache, as the data files are (see XDBFile).
    void CacheFile();
    // Room for one more entry in memory; false when the list moved to its file instead.
    bool GrowForInsert();
    void ShrinkAfterRemove();
    void ReadEntryFromFile(std::uint32_t i, std::uint32_t* entry);
    void WriteEntryToFile(std::uint32_t i, const std::uint32_t* entry);
    void WriteCountToFile();

    XDBDatabase* database_;
    int shift_;
    int mode_ = 0;
    XFileSpec path_;
    XDBFile file_;
    std::uint32_t capacity_ = 0;
    std::uint32_t count_ = 0;
    // The memory copy, host-order words, in one of two forms. A list read from its file or only
    // appended to is one flat array, words_ (capacity_ entries, malloc), which look-ups index
    // directly. A large list that gets an insertion, removal or long move anywhere else is cut
    // into blocks of at most BlockLimit() entries, so that each change moves at most one
    // block's words instead of a share of the whole list; tree_ is a Fenwick tree of the
    // blocks' entry counts (1-based) that finds the block of a position in log time. In blocks,
    // capacity_ (what the budget is charged) still counts entries, not the blocks' slack.
    static constexpr std::uint32_t kBlockWords = 512;
    struct Block {
        std::unique_ptr<std::uint32_t[]> words;  // kBlockWords words
        std::uint32_t count;                     // entries
    };
    std::uint32_t* words_ = nullptr;
    // Entries words_ has room for. It grows by half of itself, not by the budget's step, so that
    // a list appended to entry by entry is copied a bounded number of times; the room beyond
    // capacity_ is not charged to the budget.
    std::uint32_t allocated_ = 0;
    std::vector<Block> blocks_;
    // Padded to a power of two plus one; the padding never matches in a descent.
    std::vector<std::uint32_t> tree_;
    std::size_t treeTop_ = 0;  // the highest power of two not above the number of blocks
    std::size_t hitBlock_ = 0;
    std::uint32_t* hitWords_ = nullptr;
    std::uint32_t hitStart_ = 0;
    std::uint32_t hitCount_ = 0;
    // Block look-ups outside the block found last since the blocks last changed: a list that is
    // only searched for long enough goes back to the flat array, where a probe costs no descent.
    std::uint32_t locatesSinceChange_ = 0;
    bool changed_ = false;
    bool inMemory_ = false;
    bool open_ = false;
};
