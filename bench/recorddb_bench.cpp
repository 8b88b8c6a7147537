// Benchmarks of the record-file engine's indexes, run by hand (nothing is asserted):
//
//   store_ascending   store n fixed records whose keys ascend: every store bisects the index
//   store_shuffled    store n fixed records in shuffled key order (entries also move in memory)
//   rebuild           RebuildIndex over the n stored records
//   lookup_unsaved    XDBIndexSearch::Find of every key once, in shuffled order, in the table
//                     still open after the shuffled stores (the index as the stores left it)
//   lookup            the same after the table was closed and opened for reading
//
// for n = 10^4, 10^5 and 10^6 (an argument caps n: "recorddb_bench 100000"). Each line gives
// the time per operation and that time divided by log2(n): when growth stays near n log n, the
// last column stays about flat as n grows.
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/path.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbfixedrec.h"
#include "recorddb/engine/xdbfixedrectable.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"

namespace {

constexpr int kKeyWord = 2;
constexpr std::uint32_t kRecordSize = 16;

int CompareKey(const XDBRecord* key, const XDBRecord* stored) {
    const std::uint32_t a = key->GetWord(kKeyWord), b = stored->GetWord(kKeyWord);
    return a < b ? -1 : (a > b ? 1 : 0);
}

class BenchDatabase : public XDBDatabase {
public:
    explicit BenchDatabase(const std::string& folder)
        : XDBDatabase(folder.c_str(), 200000000, nullptr) {
        // As the program's databases: data files served from the page cache.
        SetPageCacheLimit(kXDBPageCacheLimit);
    }
    bool Exists() override { return true; }
    bool VerifyKey() override { return true; }
};

using Clock = std::chrono::steady_clock;

// Processor time of the process in microseconds: on a machine shared with other work it shows
// what the operations cost without the time spent waiting for a processor.
double CpuMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void Report(const char* name, std::uint32_t n, Clock::duration elapsed, double cpuStart) {
    const double us = std::chrono::duration<double, std::micro>(elapsed).count() / n;
    const double cpu = (CpuMicroseconds() - cpuStart) / n;
    std::printf("%-16s n=%-8u %10.3f us/op %10.4f us/op/log2(n) %10.3f cpu us/op\n", name, n, us,
                us / std::log2(static_cast<double>(n)), cpu);
    std::fflush(stdout);
}

// XDBIndexSearch::Find of every key once, in the given order.
void Lookup(const char* name, XDBIndex* index, XDBDatabase* db,
            const std::vector<std::uint32_t>& keys) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    XDBFixedRec key(db, kRecordSize);
    std::uint32_t found = 0;
    const double cpuStart = CpuMicroseconds();
    const auto start = Clock::now();
    for (std::uint32_t k : keys) {
        key.SetWord(kKeyWord, k);
        XDBIndexSearch search(index);
        if (search.Find(key)) ++found;
    }
    Report(name, n, Clock::now() - start, cpuStart);
    if (found != n) std::printf("  (only %u of %u keys found)\n", found, n);
}

void Run(std::uint32_t n, const std::string& folder) {
    std::vector<std::uint32_t> keys(n);
    std::iota(keys.begin(), keys.end(), 0u);
    std::vector<std::uint32_t> shuffled = keys;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345u));

    for (const bool ascending : {true, false}) {
        BenchDatabase db(folder);
        auto* table = db.AddTable(std::make_unique<XDBFixedRecTable>(&db, "BENCH", kRecordSize));
        XDBIndex* index = table->AddIndex(CompareKey, "KEYX");
        table->CreateTable();
        table->OpenWrite();
        const std::vector<std::uint32_t>& order = ascending ? keys : shuffled;
        const double cpuStart = CpuMicroseconds();
        const auto start = Clock::now();
        for (std::uint32_t key : order) {
            XDBFixedRec rec(&db, kRecordSize);
            rec.SetWord(kKeyWord, key);
            table->StoreRecord(&rec);
        }
        Report(ascending ? "store_ascending" : "store_shuffled", n, Clock::now() - start, cpuStart);
        if (ascending) {
            table->Close();
            continue;
        }
        Lookup("lookup_unsaved", index, &db, shuffled);
        table->Close();

        const double rebuildCpu = CpuMicroseconds();
        const auto rebuildStart = Clock::now();
        table->RebuildIndex(index);
        Report("rebuild", n, Clock::now() - rebuildStart, rebuildCpu);

        table->OpenRead(index);
        Lookup("lookup", index, &db, shuffled);
        table->Close();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long cap = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000ul;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string folder = platform::FromOsPath(dir.path()) + "\\";
    for (std::uint32_t n : {10000u, 100000u, 1000000u})
        if (n <= cap) Run(n, folder);
    return 0;
}
