/*
 * Keeps a sorted list of record numbers in step with the records of a table. Inserting and
 * repositioning both ask a short-lived XDBIndexSearch for a place, and that cursor calls back into
 * the probe methods here, which turn an entry into a record through the table. Probes share the
 * table's one probe object, so the pointer from one probe must be used before the next. The hint
 * carries the last position from one operation to the next and is dropped when the index is loaded
 * or rebuilt.
 */
#include "recorddb/engine/xdbindex.h"

#include <QtGlobal>
#include <exception>

#include "core/xexception.h"
#include "core/xfile.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/engine/xdbtable.h"

namespace {

// Index entries are one record number: 2^2 bytes.
constexpr int kIndexShift = 2;

}  // namespace

XDBIndex::XDBIndex(XDBTable* table, XDBCompareFn compare, const char* keyCode,
                   const XDBIndexFieldDef* keyFields, int keyFieldCount)
    : XDBUInt32RecordFile(table->GetDatabase(), kIndexShift),
      table_(table),
      compare_(compare),
      keyCode_(keyCode != nullptr ? keyCode : ""),
      keyFields_(keyFields),
      keyFieldCount_(keyFields != nullptr ? keyFieldCount : 0) {
    if (compare == nullptr || keyCode_.empty())
        XThrowError(0, "An index of %s needs a comparator and a key code.", table->GetName());
}

XDBIndex::~XDBIndex() = default;

XFileSpec XDBIndex::GetFileName() const {
    std::string name = std::string("_") + keyCode_ + ".IDX";
    return table_->GetFilePath(name.c_str());
}

void XDBIndex::Load(int mode, bool empty) {
    loadMode_ = mode;
    hint_ = -1;
    Open(mode, GetFileName(), empty, false);
}

std::unique_ptr<XDBRecord> XDBIndex::ReadEntryRecord(std::uint32_t i) {
    const std::uint32_t number = GetWord(i, 0);
    std::unique_ptr<XDBRecord> record;
    // A number past the count and a record that could not be read both leave the pointer null, so
    // the single check below reports either case.
    if (number < table_->GetRecordCount())
        record = table_->ReadRecord(static_cast<std::int32_t>(number));
    if (!record)
        XThrowError(0, "Index out of step: entry %u names record %u of %u: %s", i, number,
                    table_->GetRecordCount(), GetFileName().Path());
    return record;
}

const XDBRecord* XDBIndex::ProbeEntryRecord(std::uint32_t i) {
    const std::uint32_t number = GetWord(i, 0);
    const XDBRecord* record =
        number < table_->GetRecordCount() ? table_->ReadProbeRecord(number) : nullptr;
    if (record == nullptr)
        XThrowError(0, "Index out of step: entry %u names record %u of %u: %s", i, number,
                    table_->GetRecordCount(), GetFileName().Path());
    return record;
}

std::unique_ptr<XDBRecord> XDBIndex::TakeProbeRecord() {
    return table_->TakeProbeRecord();
}

void XDBIndex::InsertRecord(const XDBRecord& record) {
    XDBIndexSearch search(this);
    const std::uint32_t position = search.FindInsertPosition(record);
    // The record must already have its number: the -1 of a new record would be stored as
    // 4294967295, which no probe can resolve.
    InsertValue(position, static_cast<std::uint32_t>(record.GetRecordNumber()));
    // When keys arrive in strictly ascending order, the next one is compared with this last entry
    // alone and appended.
    hint_ = position;
}

std::uint32_t XDBIndex::LocateEntry(const XDBRecord& oldCopy, std::uint32_t number) {
    const std::uint32_t count = GetCount();
    XDBIndexSearch search(this);
    if (search.Find(oldCopy)) {
        // Equal entries lie together around the hit; look at their numbers first and read a
        // record only to learn whether the run goes on.
        const std::uint32_t hit = search.GetPosition();
        if (GetWord(hit, 0) == number) return hit;
        for (std::uint32_t p = hit; p > 0;) {
            --p;
            // The number is tested before the key, so the entry is recognised even if its stored
            // record no longer compares equal to the old copy.
            if (GetWord(p, 0) == number) return p;
            if (compare_(&oldCopy, ProbeEntryRecord(p)) != 0) break;
        }
        for (std::uint32_t p = hit + 1; p < count; ++p) {
            if (GetWord(p, 0) == number) return p;
            if (compare_(&oldCopy, ProbeEntryRecord(p)) != 0) break;
        }
    }
    // The order around the entry is not what the old copy says: look at every entry.
    for (std::uint32_t p = 0; p < count; ++p)
        if (GetWord(p, 0) == number) return p;
    XThrowError(0, "Index out of step: record %u has no entry: %s", number, GetFileName().Path());
}

void XDBIndex::RepositionRecord(const XDBRecord& oldCopy, const XDBRecord& record) {
    if (compare_(&record, &oldCopy) == 0) return;
    const std::uint32_t from =
        LocateEntry(oldCopy, static_cast<std::uint32_t>(record.GetRecordNumber()));
    XDBIndexSearch search(this);
    // Example: with the entry at 2 and the place found at 5, the entries at 3 and 4 slide down to
    // 2 and 3, so the entry ends at 4.
    std::uint32_t to = search.FindInsertPosition(record);
    // The place was found with the entry still at `from`; taking it out shifts later places.
    if (to > from) --to;
    Move(from, to);
    hint_ = to;
}

void XDBIndex::Rebuild() {
    const bool wasOpen = IsOpen();
    const int mode = loadMode_;
    Close();
    hint_ = -1;
    const XFileSpec path = GetFileName();
    ResetFile(path);
    // Opening directly instead of through Load leaves the remembered load mode untouched by this
    // temporary read-write opening.
    Open(kXFileRead | kXFileWrite, path, false, false);
    const std::uint32_t count = table_->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        // A separate record object is needed here: the insertion probes the table, which would
        // overwrite the key if it lived in the probe object.
        std::unique_ptr<XDBRecord> record = table_->ReadRecord(static_cast<std::int32_t>(n));
        if (!record)
            XThrowError(0, "Record %u could not be read: %s", n, table_->GetDataFilePath().Path());
        InsertRecord(*record);
    }
    Close();
    // The mode is still 0 when the index was opened without Load; it then comes back read-only.
    if (wasOpen) Load(mode != 0 ? mode : kXFileRead, count == 0);
}
