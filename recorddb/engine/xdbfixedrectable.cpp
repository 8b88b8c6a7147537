// FORMAT of a fixed-record data file <NAME>.TBL. Words are in the database's byte order,
// little-endian in every database of this program.
//
//   offset            size   content
//   0                 4      uint32 record count n
//   4 + i * size      size   record i (i = 0 .. n-1): its fixed part (xdbrecord.h)
//
// Nothing else is stored; a file written by this table is exactly 4 + n * size bytes long.
// At open the count must fit the file, n <= (length - 4) / size, or the file is reported as
// corrupt: a bad count never leads to a read past the data or to a record of stale bytes.
// Appending writes the record first and the new count after it, so a failed write never leaves
// a counted record without its bytes; the page cache keeps that order on the file (xdbfile.h).
#include "recorddb/engine/xdbfixedrectable.h"

#include <QtGlobal>
#include <cstring>

#include "core/xexception.h"
#include "core/xfile.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbfixedrec.h"

XDBFixedRecTable::XDBFixedRecTable(XDBDatabase* database, const char* name,
                                   std::uint32_t recordSize)
    : XDBTable(database, name), recordSize_(recordSize) {
    if (recordSize < kXDBHeaderSize || recordSize % 4 != 0)
        XThrowError(0, "Invalid record size %u of table %s", recordSize, name);
}

XDBFixedRecTable::~XDBFixedRecTable() {
    CloseQuietly();
}

std::int64_t XDBFixedRecTable::RecordOffset(std::uint32_t n) const {
    return 4 + static_cast<std::int64_t>(n) * recordSize_;
}

void XDBFixedRecTable::CheckRecordRange(std::uint32_t n, std::uint32_t size) const {
    if (n >= GetRecordCount() || size > recordSize_)
        XThrowError(0, "Record %u (%u bytes) is outside the table: %s", n, size,
                    GetDataFilePath().Path());
}

std::uint32_t XDBFixedRecTable::ReadCount() {
    return file_.ReadWordAt(0, GetDatabase()->IsBigEndian());
}

void XDBFixedRecTable::WriteCount() {
    file_.WriteWordAt(0, GetRecordCount(), GetDatabase()->IsBigEndian());
}

void XDBFixedRecTable::CreateDataFile() {
    file_.Open(GetDataFilePath(), kXFileWrite);
    SetRecordCount(0);
    try {
        WriteCount();
    } catch (...) {
        file_.Close();
        throw;
    }
    file_.Close();
    WriteSchema();
}

void XDBFixedRecTable::SetOpenMode(int mode) {
    if (mode == kXDBClosed) {
        if (!file_.IsOpen()) return;
        try {
            if (file_.CanWrite()) {
                WriteCount();
                file_.Flush();
            }
        } catch (...) {
            file_.Discard();
            throw;
        }
        file_.Close();
        return;
    }

    const XFileSpec path = GetDataFilePath();
    if (!XDBFileExists(path)) {
        XDBFile created;
        created.Open(path, kXFileWrite);
        created.WriteWordAt(0, GetRecordCount(), GetDatabase()->IsBigEndian());
        created.Close();
        WriteSchema();
    }
    file_.Open(path, mode == kXDBOpenRead ? kXFileRead : kXFileRead | kXFileWrite);
    try {
        file_.EnableCache(&GetDatabase()->GetPageBudget());
        const std::int64_t length = file_.Size();
        const std::uint32_t count = ReadCount();
        if (static_cast<std::int64_t>(count) > (length - 4) / recordSize_)
            XThrowError(0, "Table file holds fewer records than its count %u: %s", count,
                        path.Path());
        SetRecordCount(count);
    } catch (...) {
        file_.Discard();
        throw;
    }
}

XDBBytes XDBFixedRecTable::ReadRecordBytes(std::uint32_t n, std::uint32_t* size) {
    if (n >= GetRecordCount()) return nullptr;
    XDBBytes bytes = XDBAllocBytes(recordSize_);
    file_.ReadAt(RecordOffset(n), bytes.get(), recordSize_);
    if (size != nullptr) *size = recordSize_;
    return bytes;
}

XDBBytes XDBFixedRecTable::ReadRecordWords(std::uint32_t n, std::uint32_t size) {
    CheckRecordRange(n, size);
    XDBBytes bytes = XDBAllocBytes(size);
    file_.ReadAt(RecordOffset(n), bytes.get(), size);
    return bytes;
}

void XDBFixedRecTable::WriteRecord(std::int32_t n, XDBRecord* record) {
    RequireWrite("Writing a record");
    if (record->GetFixedSize() != recordSize_)
        XThrowError(0, "A record of %u bytes does not fit table %s of %u-byte records.",
                    record->GetFixedSize(), GetName(), recordSize_);
    const unsigned char* data = record->GetData();
    if (n == -1) {
        const std::uint32_t number = GetRecordCount();
        if (number >= 0x7FFFFFFFu) XThrowError(0, "Table is full: %s", GetDataFilePath().Path());
        file_.WriteAt(RecordOffset(number), data, recordSize_);
        SetRecordCount(number + 1);
        try {
            WriteCount();
        } catch (...) {
            SetRecordCount(number);
            throw;
        }
        record->SetRecordNumber(static_cast<std::int32_t>(number));
        return;
    }
    CheckRecordRange(static_cast<std::uint32_t>(n), recordSize_);
    file_.WriteAt(RecordOffset(static_cast<std::uint32_t>(n)), data, recordSize_);
}

void XDBFixedRecTable::WriteRecordWords(std::uint32_t n, const unsigned char* bytes,
                                        std::uint32_t size) {
    RequireWrite("Writing a record");
    CheckRecordRange(n, size);
    file_.WriteAt(RecordOffset(n), bytes, size);
}

void XDBFixedRecTable::FlushFiles() {
    if (!file_.IsOpen() || !file_.CanWrite()) return;
    try {
        WriteCount();
        file_.Flush();
    } catch (...) {
        CloseQuietly();
        throw;
    }
}

std::unique_ptr<XDBRecord> XDBFixedRecTable::ReadRecord(std::int32_t n) {
    XDBBytes bytes = ReadRecordBytes(static_cast<std::uint32_t>(n), nullptr);
    if (!bytes) return nullptr;
    return std::make_unique<XDBFixedRec>(GetDatabase(), recordSize_, n, std::move(bytes));
}

const XDBRecord* XDBFixedRecTable::ReadProbeRecord(std::uint32_t n) {
    if (n >= GetRecordCount()) return nullptr;
    // Fixed records keep nothing but their bytes, so an object of the table's record class can
    // stand for any record of the table once its bytes are replaced.
    if (!probe_ || probe_->GetFixedSize() != recordSize_) return XDBTable::ReadProbeRecord(n);
    try {
        file_.ReadAt(RecordOffset(n), probe_->RebindStored(static_cast<std::int32_t>(n)),
                     recordSize_);
    } catch (...) {
        probe_.reset();
        throw;
    }
    return probe_.get();
}
