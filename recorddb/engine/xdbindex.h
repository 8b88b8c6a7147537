#pragma once
// An index of a table: the record numbers of all its records, sorted by a key comparator, kept
// as a list of one-word entries in <database folder>\<TABLE>_<CODE>.IDX. The index holds no
// keys: every probe reads the stored record and compares it. Look-ups go through
// XDBIndexSearch.
//
// The owning table creates the index (XDBTable::AddIndex), owns it and must outlive it.
#include <cstdint>
#include <memory>
#include <string>

#include "recorddb/engine/xdbrecord.h"
#include "recorddb/engine/xdbschema.h"
#include "recorddb/engine/xdbuint32recordfile.h"

class XDBTable;

class XDBIndex : public XDBUInt32RecordFile {
public:
    // keyFields (static storage, may be null): the key components the schema file lists.
    XDBIndex(XDBTable* table, XDBCompareFn compare, const char* keyCode,
             const XDBIndexFieldDef* keyFields, int keyFieldCount);
    ~XDBIndex() override;

    XFileSpec GetFileName() const override;

    // Inserts the record's number at XDBIndexSearch::FindInsertPosition(record).
    void InsertRecord(const XDBRecord& record);
    // Moves the record's entry when its key changed from the old copy's. The entry holding the
    // record's own number is found even when bisection meets another equal entry or misses
    // (a walk of the equal run, then a scan); XException "Index out of step" when no entry holds
    // it.
    void RepositionRecord(const XDBRecord& oldCopy, const XDBRecord& record);
    // Rebuilds the file from every record of the (open) table, hidden ones included. An index
    // that was loaded is loaded again afterwards in the same mode.
    void Rebuild();

    // The record named by entry i (caller owns). XException "Index out of step" when the entry
    // names no record of the table.
    std::unique_ptr<XDBRecord> ReadEntryRecord(std::uint32_t i);
    // The record named by entry i for one comparison: the table's probe object, valid until the
    // next probe read of the table (XDBTable::ReadProbeRecord); same errors as ReadEntryRecord.
    const XDBRecord* ProbeEntryRecord(std::uint32_t i);
    // Hands the record of the last probe over to the caller.
    std::unique_ptr<XDBRecord> TakeProbeRecord();

    XDBCompareFn GetComparator() const { return compare_; }
    const char* GetKeyCode() const { return keyCode_.c_str(); }
    XDBTable* GetTable() const { return table_; }
    const XDBIndexFieldDef* GetKeyFields() const { return keyFields_; }
    int GetKeyFieldCount() const { return keyFieldCount_; }
    // The mode the index was last opened in (1 or 3).
    int GetLoadMode() const { return loadMode_; }
    void Load(int mode, bool empty);

    // The position of the entry last inserted or found (or the one before the place of a key
    // last looked up and not found), where the next look-up is tried first (ordered input lands
    // next to it, and a key not found is usually stored next); -1 when there is none. A guess only:
    // XDBIndexSearch uses it when comparisons with its neighbours prove the bisection's answer.
    std::int64_t GetHint() const { return hint_; }
    void SetHint(std::int64_t position) { hint_ = position; }

private:
    // Position of the entry that holds the record's number; the old copy gives its key.
    std::uint32_t LocateEntry(const XDBRecord& oldCopy, std::uint32_t number);

    XDBTable* table_;
    XDBCompareFn compare_;
    std::string keyCode_;
    const XDBIndexFieldDef* keyFields_;
    int keyFieldCount_;
    int loadMode_ = 0;
    std::int64_t hint_ = -1;
};
