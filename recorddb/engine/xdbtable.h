#pragma once
// The base of every table of a record-file database: one named set of records of one record
// class, stored in the database folder as <NAME>.TBL, one <NAME>_<CODE>.IDX per index and the
// schema file <NAME>.XML. The table owns its indexes and keeps every loaded index sorted as
// records are stored.
//
// Open modes: 0 closed; 1 read (data file read-only, at most one index loaded: the current
// index); 3 read and write (every index loaded). Switching between reading and writing closes
// the table first. Every open table is in its database's open list.
//
// Derived classes implement the file slots (XDBFixedRecTable here; variable-record tables on
// the same slots) and ReadRecord for their record class. The database owns the table and must
// outlive it. Not copyable.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/xfilespec.h"
#include "recorddb/engine/xdbrecord.h"
#include "recorddb/engine/xdbschema.h"

class XDBDatabase;
class XDBIndex;
class XXmlWriter;

// A table's open mode and current index, saved by SaveAndOpenRead / SaveAndOpenWrite.
struct XDBTableState {
    int mode = 0;
    XDBIndex* index = nullptr;
};

constexpr int kXDBClosed = 0;
constexpr int kXDBOpenRead = 1;
constexpr int kXDBOpenWrite = 3;
// Longest table name (file stem).
constexpr int kXDBMaxTableName = 19;

class XDBTable {
public:
    // name: the file stem, upper case, at most 19 characters (XException otherwise).
    XDBTable(XDBDatabase* database, const char* name);
    XDBTable(const XDBTable&) = delete;
    XDBTable& operator=(const XDBTable&) = delete;
    // Closes the indexes (each saves itself when changed) and leaves the open list; errors are
    // logged, never thrown. A derived class closes its files in its own destructor
    // (CloseQuietly), since SetOpenMode cannot be reached from here.
    virtual ~XDBTable();

    // ---- slots of the derived table classes ----
    // Creates an empty data file and the schema file.
    virtual void CreateDataFile() = 0;
    // Opens the data file (and the table's own lists) in mode 1 or 3, or closes them with 0;
    // loads the record count.
    virtual void SetOpenMode(int mode) = 0;
    // Field elements of the schema: by default the header fields, then the fields given to
    // SetSchemaFields.
    virtual void WriteSchemaFields(XXmlWriter& writer);
    // Index elements of the schema: by default one element per index that was given key fields.
    virtual void WriteSchemaIndexes(XXmlWriter& writer);
    // The stored bytes of record n (caller owns) and their count; null when n is not below the
    // record count.
    virtual XDBBytes ReadRecordBytes(std::uint32_t n, std::uint32_t* size) = 0;
    // Writes a record at number n, or appends it when n is -1 and gives it its number.
    virtual void WriteRecord(std::int32_t n, XDBRecord* record) = 0;
    // At least the first `size` bytes of record n (caller owns).
    virtual XDBBytes ReadRecordWords(std::uint32_t n, std::uint32_t size) = 0;
    // Overwrites the first `size` bytes of record n in place.
    virtual void WriteRecordWords(std::uint32_t n, const unsigned char* bytes,
                                  std::uint32_t size) = 0;
    // Record n as a new object of the table's record class (caller owns), or null when n is not
    // a record number of the table (-1 included).
    virtual std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) = 0;
    // Record n for one comparison (the index probes), or null as ReadRecord. The object stays
    // the table's and the next probe read may overwrite it in place; TakeProbeRecord hands the
    // last one read over to the caller. By default every probe is a new ReadRecord.
    virtual const XDBRecord* ReadProbeRecord(std::uint32_t n);
    // While the table stays open, its data file keeps at most `pages` cached pages: for one
    // pass over its records in their order (XDBFile::LimitPages). A table that caches no pages
    // of its own ignores it.
    virtual void LimitCachedPages(std::size_t pages) { (void)pages; }
    std::unique_ptr<XDBRecord> TakeProbeRecord() {
        CompleteProbeRecord();
        return std::move(probe_);
    }
    // Writes what the data file's page cache holds changed to the file (a table open for
    // writing; nothing otherwise). A failed write closes the table and throws XException.
    virtual void FlushFiles() {}

    // ---- indexes ----
    // Creates an index ordered by `compare` with a short upper-case key code (file
    // <NAME>_<CODE>.IDX); keyFields (static storage, may be null) are what the schema lists.
    // The table owns the index.
    XDBIndex* AddIndex(XDBCompareFn compare, const char* keyCode,
                       const XDBIndexFieldDef* keyFields = nullptr, int keyFieldCount = 0);
    int GetIndexCount() const { return static_cast<int>(indexes_.size()); }
    XDBIndex* GetIndex(int i) const { return indexes_[static_cast<std::size_t>(i)].get(); }
    XDBIndex* GetCurrentIndex() const { return currentIndex_; }

    // ---- open state ----
    XDBTable* OpenRead(XDBIndex* index);
    void OpenWrite();
    // Closes the loaded indexes and the files; closed afterwards even when an error is thrown
    // (the first error).
    void Close();
    int GetOpenMode() const { return mode_; }
    std::uint32_t GetRecordCount() const { return recordCount_; }
    // The count of an open table; a closed table is opened for reading for the moment.
    std::uint32_t CountRecords();
    void SetCurrentIndex(XDBIndex* index);
    XDBTable* SaveAndOpenRead(XDBTableState* state, XDBIndex* index);
    void SaveAndOpenWrite(XDBTableState* state);
    void RestoreOpenState(const XDBTableState& state);

    // ---- records ----
    // Writes a changed record (new: appended and entered into every index; stored: indexes
    // repositioned, then rewritten). Needs the table open for writing.
    void StoreRecord(XDBRecord* record);
    // Stores only when the record is new or differs from its stored copy.
    void StoreRecordIfChanged(XDBRecord* record);
    // Sets ImportedEver and ImportedNow (Updated); a stored record's flags word is written to
    // the file at once. The changed flag is not touched.
    void MarkImported(XDBRecord* record);
    void MarkUpdated(XDBRecord* record);
    // The header sweeps of an import pass; the table must be open for writing. The end of a
    // pass writes the data file's changed pages (FlushFiles).
    void BeginImportPass();
    void EndImportPass();

    // ---- files ----
    // CreateDataFile, then an empty index file (count 0) for every index. An open table is
    // closed first.
    void CreateTable();
    // Opens the table for reading through the index, rebuilds it from all records, closes.
    void RebuildIndex(XDBIndex* index);
    // Writes <NAME>.XML.
    void WriteSchema();
    bool DataFileExists() const;
    XFileSpec GetDataFilePath() const;
    XFileSpec GetSchemaFilePath() const;
    // <folder>\<NAME><suffix>.
    XFileSpec GetFilePath(const char* suffix) const;

    const char* GetName() const { return name_; }
    XDBDatabase* GetDatabase() const { return database_; }

    // ---- schema writing (the open writer of WriteSchema) ----
    // One field element; decimals and inverted are written only when not negative.
    static void WriteField(XXmlWriter& writer, const char* name, const char* typeWord, int decimals,
                           int inverted);
    static void WriteHeaderFields(XXmlWriter& writer);
    static void WriteFlagField(XXmlWriter& writer, const char* name, bool inverted);
    static void WriteUInt32Field(XXmlWriter& writer, const char* name);
    static void WriteInt32Field(XXmlWriter& writer, const char* name);
    static void WriteFixedIntField(XXmlWriter& writer, const char* name, int decimals);
    static void WriteDateField(XXmlWriter& writer, const char* name);
    static void WriteTimeField(XXmlWriter& writer, const char* name);
    static void WriteStringField(XXmlWriter& writer, const char* name);
    static void WriteBlobField(XXmlWriter& writer, const char* name);
    // One field element per described field, in order.
    static void WriteFieldDefs(XXmlWriter& writer, const XDBFieldDef* defs, int count);
    static void BeginArray(XXmlWriter& writer, const char* name, const char* typeWord);
    static void BeginUInt32Array(XXmlWriter& writer, const char* name);
    static void BeginDualUInt32Array(XXmlWriter& writer, const char* name);
    static void BeginQuadUInt32Array(XXmlWriter& writer, const char* name);
    static void BeginMultiUInt32Array(XXmlWriter& writer, const char* name);
    static void BeginMultiDualUInt32Array(XXmlWriter& writer, const char* name);
    static void EndArray(XXmlWriter& writer);
    static void BeginIndex(XXmlWriter& writer, const XDBIndex* index);
    static void WriteIndexField(XXmlWriter& writer, const char* name, bool descending,
                                bool blankSortLow);
    static void EndIndex(XXmlWriter& writer);

protected:
    // The fields after the header that the default WriteSchemaFields lists (static storage).
    void SetSchemaFields(const XDBFieldDef* defs, int count) {
        schemaFields_ = defs;
        schemaFieldCount_ = count;
    }
    void SetRecordCount(std::uint32_t count) { recordCount_ = count; }
    // Throws XException unless the table is open for writing.
    void RequireWrite(const char* operation) const;
    // Closes everything without throwing (destructors, failed opens).
    void CloseQuietly() noexcept;

    // Makes the last probe a record as ReadRecord gives it before it is handed over (a probe
    // may leave parts to be read at their first use); a fault throws XException and drops it.
    virtual void CompleteProbeRecord() {}

    // The record object of the last probe read (see ReadProbeRecord).
    std::unique_ptr<XDBRecord> probe_;

private:
    // Opens an index for the current mode (empty when the table has no records).
    void LoadIndex(XDBIndex* index, int mode);
    void RepositionInIndexes(const XDBRecord& oldCopy, const XDBRecord& record);
    // Writes a stored record's flags word in place.
    void WriteFlagsWord(const XDBRecord& record);

    XDBDatabase* database_;
    char name_[kXDBMaxTableName + 1];
    std::vector<std::unique_ptr<XDBIndex>> indexes_;
    int mode_ = kXDBClosed;
    std::uint32_t recordCount_ = 0;
    XDBIndex* currentIndex_ = nullptr;
    const XDBFieldDef* schemaFields_ = nullptr;
    int schemaFieldCount_ = 0;
};
