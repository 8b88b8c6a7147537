/*
 * Holds the open state of one named table and keeps its data file and indexes in step while
 * records are stored. Opening runs through SetOpenMode, which loads the record count, and then
 * LoadIndex, which needs that count; a failure closes everything again. StoreRecord and the import
 * sweeps demand write mode, in which every index is loaded. Where a stored record's key may
 * change, its old copy is read first, the indexes are repositioned and the file is written last.
 * The save and restore calls let a caller borrow the table in another mode and return it as it
 * was.
 */
#include "recorddb/engine/xdbtable.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/xexception.h"
#include "core/xstrutil.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbtableerror.h"
#include "recorddb/engine/xdbutil.h"

XDBTable::XDBTable(XDBDatabase* database, const char* name) : database_(database) {
    if (database == nullptr) XThrowError(0, "A table needs its database.");
    // Lengths 1 to 19 pass; with its terminator the longest name fills the 20 bytes of name_
    // exactly.
    const int length = XStrLen(name);
    if (length == 0 || length > kXDBMaxTableName)
        XThrowError(0, "Invalid table name: %s", name != nullptr ? name : "");
    XStrCopy(name_, sizeof name_, name);
}

XDBTable::~XDBTable() {
    // The derived part, and with it SetOpenMode, is gone here: a derived class closes its files
    // in its own destructor. What is left is to save the indexes and leave the open list.
    for (auto& index : indexes_) {
        // Each index has its own try, so one failed save does not keep the others from being
        // closed, and no exception leaves the destructor.
        try {
            if (index->IsOpen()) index->Close();
        } catch (const std::exception& e) {
            qWarning("XDBTable::~XDBTable %s: %s", name_, e.what());
        }
    }
    // After a Close by the derived destructor mode_ is already closed and the table has left the
    // list.
    if (mode_ != kXDBClosed) database_->RemoveOpenTable(this);
}

// The pointer is valid until the next probe or TakeProbeRecord. A number of 0xFFFFFFFF turns into
// -1 in the cast, for which ReadRecord gives null.
const XDBRecord* XDBTable::ReadProbeRecord(std::uint32_t n) {
    probe_ = ReadRecord(static_cast<std::int32_t>(n));
    return probe_.get();
}

void XDBTable::CloseQuietly() noexcept {
    try {
        Close();
    } catch (const std::exception& e) {
        qWarning("XDBTable::Close %s: %s", name_, e.what());
    } catch (...) {
        qWarning("XDBTable::Close %s: unknown error", name_);
    }
}

// The returned pointer stays valid when more indexes are added, because the vector moves only the
// unique_ptrs and not the indexes.
XDBIndex* XDBTable::AddIndex(XDBCompareFn compare, const char* keyCode,
                             const XDBIndexFieldDef* keyFields, int keyFieldCount) {
    indexes_.push_back(
        std::make_unique<XDBIndex>(this, compare, keyCode, keyFields, keyFieldCount));
    return indexes_.back().get();
}

XFileSpec XDBTable::GetFilePath(const char* suffix) const {
    std::string name = std::string(name_) + (suffix != nullptr ? suffix : "");
    return database_->GetFilePath(name.c_str());
}

XFileSpec XDBTable::GetDataFilePath() const {
    return GetFilePath(".TBL");
}

XFileSpec XDBTable::GetSchemaFilePath() const {
    return GetFilePath(".XML");
}

bool XDBTable::DataFileExists() const {
    return XDBFileExists(GetDataFilePath());
}

void XDBTable::RequireWrite(const char* operation) const {
    if (mode_ == kXDBOpenWrite) return;
    char text[kXMaxErrorText + 1];
    std::snprintf(text, sizeof text, "%s needs the table open for writing: %s", operation,
                  GetDataFilePath().Path());
    throw XDBTableNotOpenError(text, name_);
}

// ---- open state ----

void XDBTable::LoadIndex(XDBIndex* index, int mode) {
    // The second argument depends on recordCount_, so SetOpenMode must have loaded the count
    // before any index is loaded.
    index->Load(mode, recordCount_ == 0);
}

// On a table already open for reading, only the index is switched and the data file stays open. A
// null index leaves none loaded.
XDBTable* XDBTable::OpenRead(XDBIndex* index) {
    if (index != nullptr && index->GetTable() != this)
        XThrowError(0, "Index %s does not belong to table %s.", index->GetKeyCode(), name_);
    if (mode_ == kXDBOpenWrite) Close();
    try {
        if (mode_ == kXDBClosed) {
            SetOpenMode(kXDBOpenRead);
            // Set only after SetOpenMode has returned, so a failed open leaves the table marked
            // closed and out of the open list.
            mode_ = kXDBOpenRead;
            database_->AddOpenTable(this);
        }
        if (index != currentIndex_) {
            if (currentIndex_ != nullptr) currentIndex_->Close();
            // Cleared before the load, so that a load that throws cannot leave the old, closed
            // index as the current one.
            currentIndex_ = nullptr;
            if (index != nullptr) LoadIndex(index, kXDBOpenRead);
            currentIndex_ = index;
        }
    } catch (...) {
        // CloseQuietly swallows its own errors, so the caller gets the one that made the open
        // fail.
        CloseQuietly();
        throw;
    }
    return this;
}

void XDBTable::OpenWrite() {
    if (mode_ == kXDBOpenRead) Close();
    if (mode_ == kXDBOpenWrite) return;
    try {
        SetOpenMode(kXDBOpenWrite);
        mode_ = kXDBOpenWrite;
        database_->AddOpenTable(this);
        // Every store must update all indexes, so all are loaded. currentIndex_ stays null in this
        // mode.
        for (auto& index : indexes_) LoadIndex(index.get(), kXDBOpenWrite);
    } catch (...) {
        CloseQuietly();
        throw;
    }
}

void XDBTable::Close() {
    xdb::FirstError error;
    // Every index that is open is closed: in write mode all of them, in read mode the current
    // one (a failed open may have left another half-open).
    for (auto& index : indexes_)
        if (index->IsOpen()) error.Attempt([&] { index->Close(); });
    if (mode_ != kXDBClosed) {
        error.Attempt([&] { SetOpenMode(kXDBClosed); });
        database_->RemoveOpenTable(this);
    }
    // The state is reset before Rethrow, so the table counts as closed even when an index or the
    // file failed to close.
    mode_ = kXDBClosed;
    recordCount_ = 0;
    currentIndex_ = nullptr;
    error.Rethrow();
}

std::uint32_t XDBTable::CountRecords() {
    if (mode_ != kXDBClosed) return recordCount_;
    std::uint32_t count = 0;
    try {
        // Calls the slot directly: mode_ stays closed and the table does not enter the open list.
        // The count is copied before closing, as recordCount_ must be 0 again afterwards.
        SetOpenMode(kXDBOpenRead);
        count = recordCount_;
        SetOpenMode(kXDBClosed);
    } catch (...) {
        try {
            SetOpenMode(kXDBClosed);
        } catch (...) {
        }
        recordCount_ = 0;
        throw;
    }
    recordCount_ = 0;
    return count;
}

void XDBTable::SetCurrentIndex(XDBIndex* index) {
    if (mode_ != kXDBOpenRead || index == currentIndex_) return;
    OpenRead(index);
}

XDBTable* XDBTable::SaveAndOpenRead(XDBTableState* state, XDBIndex* index) {
    state->mode = mode_;
    state->index = currentIndex_;
    // Write mode already has every index loaded and allows reading, so the table is left as it is
    // and the index argument is not used.
    if (mode_ == kXDBOpenWrite) return this;
    return OpenRead(index);
}

void XDBTable::SaveAndOpenWrite(XDBTableState* state) {
    state->mode = mode_;
    state->index = currentIndex_;
    if (mode_ != kXDBOpenWrite) {
        Close();
        OpenWrite();
    }
}

void XDBTable::RestoreOpenState(const XDBTableState& state) {
    // With the mode unchanged only a read index can differ. If mode 1 with an index was saved and
    // the table is now in mode 3, it is closed and reopened through that index; a saved mode 0
    // just closes it.
    if (state.mode == mode_) {
        if (mode_ == kXDBOpenRead) SetCurrentIndex(state.index);
        return;
    }
    Close();
    if (state.mode == kXDBOpenRead)
        OpenRead(state.index);
    else if (state.mode == kXDBOpenWrite)
        OpenWrite();
}

// ---- records ----

void XDBTable::StoreRecord(XDBRecord* record) {
    // Tested before RequireWrite, so an unchanged record is accepted even when the table is not
    // open for writing.
    if (!record->IsChanged()) return;
    RequireWrite("Storing a record");
    const std::int32_t number = record->GetRecordNumber();
    if (number == -1) {
        // The record gets its number from WriteRecord, so it must be written before it is entered
        // into the indexes.
        WriteRecord(-1, record);
        for (auto& index : indexes_) index->InsertRecord(*record);
        return;
    }
    std::unique_ptr<XDBRecord> old = ReadRecord(number);
    if (!old)
        XThrowError(0, "Record %d is not a record of the table: %s", number,
                    GetDataFilePath().Path());
    // The indexes move while the file still holds the old version that their present order is
    // based on; writing first would break that match.
    RepositionInIndexes(*old, *record);
    WriteRecord(number, record);
}

void XDBTable::RepositionInIndexes(const XDBRecord& oldCopy, const XDBRecord& record) {
    for (auto& index : indexes_) index->RepositionRecord(oldCopy, record);
}

void XDBTable::StoreRecordIfChanged(XDBRecord* record) {
    if (record->GetRecordNumber() != -1) {
        RequireWrite("Storing a record");
        std::unique_ptr<XDBRecord> old = ReadRecord(record->GetRecordNumber());
        if (old && old->Compare(*record) == 0) return;
    }
    // StoreRecord ignores a record that is not marked changed, so the mark is set for a new or
    // differing one.
    record->SetChanged(true);
    StoreRecord(record);
}

void XDBTable::WriteFlagsWord(const XDBRecord& record) {
    if (record.GetRecordNumber() == -1) return;  // reaches the file when the record is stored
    RequireWrite("Marking a record");
    unsigned char word[xdb::kWordSize];
    xdb::EncodeWord(word, record.GetFlags(), database_->IsBigEndian());
    WriteRecordWords(static_cast<std::uint32_t>(record.GetRecordNumber()), word, xdb::kWordSize);
}

void XDBTable::MarkImported(XDBRecord* record) {
    record->MarkImportedFlags();
    WriteFlagsWord(*record);
}

void XDBTable::MarkUpdated(XDBRecord* record) {
    record->MarkUpdatedFlags();
    WriteFlagsWord(*record);
}

void XDBTable::BeginImportPass() {
    RequireWrite("An import pass");
    const bool bigEndian = database_->IsBigEndian();
    for (std::uint32_t i = 0; i < recordCount_; ++i) {
        // Both header words are read and written back, but only the flags word is altered; the
        // owner word returns as it was read.
        XDBBytes header = ReadRecordWords(i, kXDBHeaderSize);
        const std::uint32_t flags = xdb::DecodeWord(header.get(), bigEndian);
        xdb::EncodeWord(header.get(), XDBRecord::ClearImportedNowFlags(flags), bigEndian);
        WriteRecordWords(i, header.get(), kXDBHeaderSize);
    }
}

void XDBTable::EndImportPass() {
    RequireWrite("An import pass");
    const bool bigEndian = database_->IsBigEndian();
    for (std::uint32_t i = 0; i < recordCount_; ++i) {
        XDBBytes header = ReadRecordWords(i, kXDBHeaderSize);
        const std::uint32_t flags = xdb::DecodeWord(header.get(), bigEndian);
        const std::uint32_t applied = XDBRecord::ApplyImportedNowFlags(flags);
        if (applied == flags) continue;
        // Visible changed: an index that orders by it would no longer be sorted, and later
        // look-ups would miss records. Move the entry as a store would, then write the header.
        if (!indexes_.empty()) {
            // Two separate copies are needed: one keeps the old flags to find the entry, the other
            // takes the new flags to place it.
            std::unique_ptr<XDBRecord> old = ReadRecord(static_cast<std::int32_t>(i));
            std::unique_ptr<XDBRecord> now = ReadRecord(static_cast<std::int32_t>(i));
            if (!old || !now)
                XThrowError(0, "Record %u could not be read: %s", i, GetDataFilePath().Path());
            now->SetFlags(applied);
            RepositionInIndexes(*old, *now);
        }
        xdb::EncodeWord(header.get(), applied, bigEndian);
        WriteRecordWords(i, header.get(), kXDBHeaderSize);
    }
    FlushFiles();
}

// ---- files ----

void XDBTable::CreateTable() {
    if (mode_ != kXDBClosed) Close();
    CreateDataFile();
    // The new data file holds no records, so entries left in older index files would point at
    // nothing.
    for (auto& index : indexes_) XDBUInt32RecordFile::WriteEmptyFile(index->GetFileName());
}

void XDBTable::RebuildIndex(XDBIndex* index) {
    // Outside the try because OpenRead closes the table itself on failure. The table ends up
    // closed whatever its mode was before.
    OpenRead(index);
    try {
        index->Rebuild();
    } catch (...) {
        CloseQuietly();
        throw;
    }
    Close();
}
