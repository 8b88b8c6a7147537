#pragma once
// A table whose records all have one size: <NAME>.TBL holds the record count and the records
// back to back (format in xdbfixedrectable.cpp). Records are never removed, so record n is
// always at 4 + n * size. Table classes of fixed records derive from it and override ReadRecord
// to build their own record class; the default builds an XDBFixedRec.
#include <cstdint>
#include <memory>

#include "recorddb/engine/xdbfile.h"
#include "recorddb/engine/xdbtable.h"

class XDBFixedRecTable : public XDBTable {
public:
    // recordSize: a multiple of 4, at least 8 (XException otherwise).
    XDBFixedRecTable(XDBDatabase* database, const char* name, std::uint32_t recordSize);
    ~XDBFixedRecTable() override;

    void CreateDataFile() override;
    void SetOpenMode(int mode) override;
    XDBBytes ReadRecordBytes(std::uint32_t n, std::uint32_t* size) override;
    void WriteRecord(std::int32_t n, XDBRecord* record) override;
    XDBBytes ReadRecordWords(std::uint32_t n, std::uint32_t size) override;
    void WriteRecordWords(std::uint32_t n, const unsigned char* bytes, std::uint32_t size) override;
    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override;
    // Reads the record's bytes into the object of the last probe: no allocation per probe.
    const XDBRecord* ReadProbeRecord(std::uint32_t n) override;
    void LimitCachedPages(std::size_t pages) override { file_.LimitPages(pages); }
    void FlushFiles() override;

    // The count word at offset 0 of the open data file.
    std::uint32_t ReadCount();
    void WriteCount();

    std::uint32_t GetRecordSize() const { return recordSize_; }

private:
    std::int64_t RecordOffset(std::uint32_t n) const;
    // Throws unless n is a record number and size fits a record.
    void CheckRecordRange(std::uint32_t n, std::uint32_t size) const;

    std::uint32_t recordSize_;
    XDBFile file_;
};
