// Fuzz target of the record-file engine under two school tables: the fixed-record section
// attendance (STUD_ASEC, indexes STDT and STTD) and the variable-record staff (STAF, indexes
// ADMK, FNAM and LNAM, used and free lists).
//
// Input: byte 0 chooses the store (bit 0: a new record rather than a changed one; the other
// bits pick the record to change), then one file after the other in the order of kFiles, each
// a two-byte little-endian length and that many bytes (fewer when the input ends). Files the
// input does not reach are absent.
//
// Each table is opened through each of its indexes, every entry of the index is read, then
// every record by number; then it is opened for writing, one record is stored, and it is read
// once more. XException is the expected failure of bad files; anything else is a finding.
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/xexception.h"
#include "core/xstring.h"
#include "platform/path.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/school/kvdbattendance.h"
#include "recorddb/school/kvdbperson.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class FuzzDatabase : public XDBDatabase {
public:
    explicit FuzzDatabase(const std::string& folder)
        : XDBDatabase(folder.c_str(), 200000000, nullptr) {}
    bool Exists() override { return true; }
    bool VerifyKey() override { return true; }
};

// The files in input order, by their suffix after the table name.
struct FileSlot {
    int table;  // 0 attendance, 1 staff
    const char* suffix;
};
const FileSlot kFiles[] = {
    {0, ".TBL"}, {0, "_STDT.IDX"}, {0, "_STTD.IDX"}, {1, ".TBL"},      {1, ".UL"},
    {1, ".FL"},  {1, "_ADMK.IDX"}, {1, "_FNAM.IDX"}, {1, "_LNAM.IDX"},
};

// Reads what a record offers: its encoded bytes and, for a variable one, every string.
void Touch(XDBRecord* record) {
    FUZZ_CHECK(record != nullptr);
    record->GetData();
    if (auto* variable = dynamic_cast<XDBVariableRec*>(record)) {
        for (int i = 0; i < 16; ++i) {
            const char* text = variable->GetString(i);
            if (text != nullptr) XString copy(text);
        }
    }
}

// Every index entry, then every record by number; the table is open for reading afterwards.
void ReadEverything(XDBTable* table) {
    for (int i = 0; i < table->GetIndexCount(); ++i) {
        XDBIndex* index = table->GetIndex(i);
        table->OpenRead(index);
        FUZZ_CHECK(table->GetCurrentIndex() == index);
        for (std::uint32_t e = 0; e < index->GetCount(); ++e) {
            std::unique_ptr<XDBRecord> record = index->ReadEntryRecord(e);
            Touch(record.get());
        }
        table->Close();
    }
    table->OpenRead(nullptr);
    const std::uint32_t count = table->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<XDBRecord> record = table->ReadRecord(static_cast<std::int32_t>(n));
        Touch(record.get());
        FUZZ_CHECK(record->GetRecordNumber() == static_cast<std::int32_t>(n));
    }
    FUZZ_CHECK(table->ReadRecord(static_cast<std::int32_t>(count)) == nullptr);
    FUZZ_CHECK(table->ReadRecord(-1) == nullptr);
    table->Close();
}

// Changes one stored record (or makes a new one) and stores it.
void StoreOne(XDBTable* table, unsigned char choice) {
    table->OpenWrite();
    const std::uint32_t count = table->GetRecordCount();
    std::unique_ptr<XDBRecord> record;
    if ((choice & 1) == 0 && count > 0)
        record = table->ReadRecord(static_cast<std::int32_t>((choice >> 1) % count));
    if (auto* staff = dynamic_cast<KVDBStaff*>(record.get())) {
        staff->SetLastName("ZIMMERMANN-OKAFOR");
        staff->SetAdminKey("T99");
    } else if (auto* att = dynamic_cast<KVDBStudentAtt*>(record.get())) {
        att->SetDate(XDate(42153));
        att->SetOwnerIdx(att->GetOwnerIdx() + 1);
    } else if (dynamic_cast<KVDBStaffTable*>(table) != nullptr) {
        auto fresh = std::make_unique<KVDBStaff>(table->GetDatabase());
        fresh->SetAdminKey("T100");
        fresh->SetLastName("NEW");
        record = std::move(fresh);
    } else {
        auto fresh = std::make_unique<KVDBStudentAtt>(table->GetDatabase());
        fresh->SetOwnerIdx(3);
        fresh->SetDate(XDate(42128));
        record = std::move(fresh);
    }
    record->SetChanged(true);
    table->StoreRecord(record.get());
    FUZZ_CHECK(record->GetRecordNumber() >= 0);
    table->Close();
}

void Exercise(XDBTable* table, unsigned char choice) {
    try {
        ReadEverything(table);
        StoreOne(table, choice);
        ReadEverything(table);
    } catch (const XException&) {
        // Bad files are reported this way. A failed open leaves the table closed; after a
        // failed read or store the caller closes it, and Close closes even when it throws.
        try {
            table->Close();
        } catch (const XException&) {
        }
    }
    FUZZ_CHECK(table->GetOpenMode() == kXDBClosed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned char choice = data[0];
    fuzz::FreshFolder folder;
    FuzzDatabase db(folder.Root());
    XDBTable* tables[2] = {
        db.AddTable(std::make_unique<KVDBStudentAttTable>(&db, "STUD_ASEC")),
        db.AddTable(std::make_unique<KVDBStaffTable>(&db, "STAF")),
    };
    static_cast<KVDBStudentAttTable*>(tables[0])->AddLocalIndexes();
    static_cast<KVDBStaffTable*>(tables[1])->AddLocalIndexes();

    std::size_t at = 1;
    for (const FileSlot& slot : kFiles) {
        if (at + 2 > size) break;
        std::size_t length = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
        at += 2;
        if (length > size - at) length = size - at;
        const XFileSpec spec = tables[slot.table]->GetFilePath(slot.suffix);
        QFile file(platform::ToOsPathString(spec.Path()));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        if (length > 0)
            FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data + at),
                                  static_cast<qint64>(length)) == static_cast<qint64>(length));
        at += length;
    }

    for (XDBTable* table : tables) Exercise(table, choice);
    return 0;
}
