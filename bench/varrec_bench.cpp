// Benchmarks of variable-record tables (free-space reuse). Built by CI, run by hand; nothing is
// asserted.
//
//   store_new      N new records of 24 to 148 bytes appended to an empty table
//   rewrite_mixed  N rewrites of random records, each growing or shrinking by up to 64 bytes
//   reread         N reads of every record, in number order, after closing and reopening
//
// After each table size it prints the data file's size against the live data (the sum of the
// used blocks) and the number of free blocks left.
//
// Usage: varrec_bench [N...]   (default 100000 1000000)
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbvariablerectable.h"

namespace {

class BenchDatabase : public XDBDatabase {
public:
    explicit BenchDatabase(const std::string& folder)
        : XDBDatabase(folder.c_str(), 200000000, nullptr) {}
    bool Exists() override { return true; }
    bool VerifyKey() override { return true; }
};

// One string and one byte block after the header.
class BenchRec : public XDBVariableRec {
public:
    explicit BenchRec(XDBDatabase* db) : XDBVariableRec(db, 1, 8), blob(this) { AddPart(&blob); }
    BenchRec(XDBDatabase* db, std::int32_t n, XDBBytes bytes, std::uint32_t size)
        : XDBVariableRec(db, 1, 8, n, std::move(bytes), size), blob(this) {
        AddPart(&blob);
    }
    XDBBlobField blob;
};

class BenchTable : public XDBVariableRecTable {
public:
    explicit BenchTable(XDBDatabase* db) : XDBVariableRecTable(db, "BENCH", 8) {}
    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override {
        return ReadVariableRecord<BenchRec>(n);
    }
};

template <typename F>
void Run(const char* name, long n, F body) {
    const auto start = std::chrono::steady_clock::now();
    const long long check = body();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-14s %9ld ops %10.2f ms %8.1f ns/op  (check %lld)\n", name, n, ms, ms * 1e6 / n,
                check);
}

void RunSize(long n, const std::string& folder) {
    BenchDatabase db(folder);
    BenchTable* table = db.AddTable(std::make_unique<BenchTable>(&db));
    table->CreateTable();
    table->OpenWrite();
    std::mt19937 random(42);
    std::vector<unsigned char> bytes(256, 0xA5);

    std::printf("-- %ld records\n", n);
    Run("store_new", n, [&] {
        for (long i = 0; i < n; ++i) {
            BenchRec rec(&db);
            rec.SetString(0, "name");
            rec.blob.SetData(bytes.data(), random() % 128);
            table->StoreRecord(&rec);
        }
        return static_cast<long long>(table->GetRecordCount());
    });
    Run("rewrite_mixed", n, [&] {
        long long moved = 0;
        for (long i = 0; i < n; ++i) {
            const std::int32_t number = static_cast<std::int32_t>(random() % n);
            auto rec = XDBRecordAs<BenchRec>(table->ReadRecord(number));
            const long grow = static_cast<long>(random() % 129) - 64;
            const long length =
                std::max(0L, std::min(200L, static_cast<long>(rec->blob.GetLength()) + grow));
            rec->blob.SetData(bytes.data(), static_cast<std::size_t>(length));
            rec->SetChanged(true);
            table->StoreRecord(rec.get());
            moved += length;
        }
        return moved;
    });
    std::uint64_t live = 0;
    for (std::uint32_t i = 0; i < table->GetRecordCount(); ++i)
        live += table->GetUsedList().GetWord(i, 1);
    const std::uint32_t freeBlocks = table->GetFreeList().GetCount();
    table->Close();

    table->OpenRead(nullptr);
    Run("reread", n, [&] {
        long long total = 0;
        for (std::uint32_t i = 0; i < table->GetRecordCount(); ++i)
            total += XDBRecordAs<BenchRec>(table->ReadRecord(static_cast<std::int32_t>(i)))
                         ->blob.GetLength();
        return total;
    });
    table->Close();

    platform::PathStatus status;
    platform::StatPath(table->GetDataFilePath().Path(), &status);
    std::printf("file %lld bytes, live data %llu bytes (%.1f%%), %u free blocks\n",
                static_cast<long long>(status.size), static_cast<unsigned long long>(live),
                status.size > 0
                    ? 100.0 * static_cast<double>(live) / static_cast<double>(status.size)
                    : 0.0,
                freeBlocks);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        if (std::atol(argv[i]) > 0) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    for (long n : sizes) {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        RunSize(n, platform::FromOsPath(dir.path()) + "\\");
    }
    return 0;
}
