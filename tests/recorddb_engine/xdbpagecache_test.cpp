// The page cache of table files and the batched index insertions: whatever the cache and list
// budgets, the files a sequence of operations leaves are byte for byte the same; every insertion
// order gives the index the bisection gives; a write that fails when the cache is written back
// is reported by the call that writes it and leaves the table closed.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "core/xfile.h"
#include "recorddb/engine/xdbblob.h"
#include "recorddb/engine/xdbfile.h"
#include "recorddb/engine/xdbvariablerectable.h"
#include "test_util.h"

namespace {

using xdbtest::Add;
using xdbtest::ReadBytes;
using xdbtest::TestDatabase;
using xdbtest::TestTable;

// Header only, no strings, one blob.
class SizedRec : public XDBVariableRec {
public:
    explicit SizedRec(XDBDatabase* db) : XDBVariableRec(db, 0, 8), blob(this) { AddPart(&blob); }
    SizedRec(XDBDatabase* db, std::int32_t n, XDBBytes bytes, std::uint32_t size)
        : XDBVariableRec(db, 0, 8, n, std::move(bytes), size), blob(this) {
        AddPart(&blob);
    }
    XDBBlobField blob;
};

class SizedTable : public XDBVariableRecTable {
public:
    SizedTable(XDBDatabase* db, const char* name) : XDBVariableRecTable(db, name, 8) {}
    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override {
        return ReadVariableRecord<SizedRec>(n);
    }
};

struct Budgets {
    const char* name;
    std::uint32_t lists;
    std::uint64_t cache;
};

// Every file of a folder by name.
std::map<std::string, std::string> FolderFiles(const QString& path, const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const QString& name : QDir(path).entryList(QDir::Files)) {
        const std::string n = name.toStdString();
        files[n] = ReadBytes(XFileSpec((folder + n).c_str(), kXFileCodeUnknown, kXFileCodeUnknown));
    }
    return files;
}

bool IsList(const std::string& name) {
    for (const char* suffix : {".IDX", ".UL", ".FL"})
        if (name.size() > std::strlen(suffix) &&
            name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            return true;
    return false;
}

class PageCacheTest : public ::testing::Test {
protected:
    // A fresh folder per run.
    std::string NewFolder() {
        dirs_.push_back(std::make_unique<QTemporaryDir>());
        EXPECT_TRUE(dirs_.back()->isValid());
        return platform::FromOsPath(dirs_.back()->path()) + "\\";
    }
    QString LastPath() const { return dirs_.back()->path(); }

    std::vector<std::unique_ptr<QTemporaryDir>> dirs_;
};

// Stores, key changes, growing and shrinking variable records, an import pass, more stores
// after a reopen and an index rebuild, on a fixed and a variable table of one database.
void RunSequence(const std::string& folder, const Budgets& budgets) {
    TestDatabase db(folder, budgets.lists);
    db.SetPageCacheLimit(budgets.cache);
    auto* fixed = db.AddTable(std::make_unique<TestTable>(&db, "FIXD"));
    XDBIndex* byKey = fixed->AddIndex(xdbtest::CompareKey, "KEY");
    fixed->AddIndex(xdbtest::CompareVisibleKey, "VKEY");
    auto* var = db.AddTable(std::make_unique<SizedTable>(&db, "VARS"));
    var->AddIndex(XDBRecord::CompareOwner, "OWNR");
    db.Create();
    db.OpenTablesForWrite({fixed, var});

    std::mt19937 rng(17);
    std::vector<std::uint32_t> keys(5000);
    std::iota(keys.begin(), keys.end(), 0u);
    for (std::uint32_t& k : keys) k *= 3;
    for (int i = 0; i < 400; ++i) keys.push_back(keys[rng() % keys.size()]);  // equal keys too
    std::shuffle(keys.begin(), keys.end(), rng);
    for (std::uint32_t k : keys) Add(fixed, k, k * 7);

    auto storeVar = [&](std::int32_t n, std::uint32_t size, std::uint32_t seed) {
        std::unique_ptr<XDBRecord> rec;
        if (n < 0)
            rec = std::make_unique<SizedRec>(&db);
        else
            rec = var->ReadRecord(n);
        auto* sized = dynamic_cast<SizedRec*>(rec.get());
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + i);
        sized->blob.SetData(bytes.data(), size);
        sized->SetOwnerIdx(seed % 97);
        sized->SetChanged(true);
        var->StoreRecord(sized);
    };
    for (std::uint32_t i = 0; i < 3000; ++i) storeVar(-1, 4 + rng() % 120, i);
    // Records over several pages: pages written whole, never read or cleared first.
    for (std::uint32_t i = 0; i < 3; ++i) storeVar(-1, 3 * kXDBPageSize + 1000 * i, 7000 + i);

    // Key changes move index entries; sizes that change free, reuse and slide blocks.
    for (int i = 0; i < 2000; ++i) {
        auto rec = fixed->ReadRecord(static_cast<std::int32_t>(rng() % fixed->GetRecordCount()));
        rec->SetWord(xdbtest::kKeyWord, rng() % 40000);
        rec->SetWord(xdbtest::kOtherWord, static_cast<std::uint32_t>(i));
        rec->SetChanged(true);
        fixed->StoreRecord(rec.get());
    }
    for (std::uint32_t i = 0; i < 1500; ++i)
        storeVar(static_cast<std::int32_t>(rng() % var->GetRecordCount()), 4 + rng() % 160,
                 5000 + i);

    // An import pass that sees a third of the records.
    for (XDBTable* table : std::vector<XDBTable*>{fixed, var}) {
        db.BeginTableImport(table);
        for (std::uint32_t n = 0; n < table->GetRecordCount(); n += 3) {
            auto rec = table->ReadRecord(static_cast<std::int32_t>(n));
            table->MarkImported(rec.get());
        }
        db.EndTableImport(table);
    }
    db.CloseAllTables();

    db.OpenTablesForWrite({fixed, var});
    for (int i = 0; i < 3000; ++i) Add(fixed, rng() % 50000, 1);
    for (std::uint32_t i = 0; i < 500; ++i) storeVar(-1, 4 + rng() % 60, 9000 + i);
    db.CloseAllTables();
    fixed->RebuildIndex(byKey);
}

TEST_F(PageCacheTest, EveryBudgetLeavesTheSameFiles) {
    const Budgets runs[] = {
        {"lists and data in memory", 200000000, std::uint64_t{1} << 30},
        {"nothing in memory", 0, 0},
        {"three cache pages, lists in memory", 200000000, 3 * kXDBPageSize},
        {"lists on their files, data cached", 0, std::uint64_t{1} << 30},
        // The fixed table's indexes are held in blocks when the budget runs out.
        {"lists run out of memory part-way", 40000, std::uint64_t{1} << 30},
    };
    std::map<std::string, std::string> reference;
    for (const Budgets& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string folder = NewFolder();
        ASSERT_NO_THROW(RunSequence(folder, run));
        const auto files = FolderFiles(LastPath(), folder);
        ASSERT_EQ(files.size(), 9u);  // data, schema and index files of both, the two lists
        if (reference.empty()) {
            reference = files;
            continue;
        }
        for (const auto& [name, bytes] : reference) {
            ASSERT_TRUE(files.count(name)) << name;
            std::string got = files.at(name);
            // A list working on its file keeps stale bytes after its last entry, as it always
            // did; only the count and the entries carry meaning.
            if (run.lists < runs[0].lists && got.size() > bytes.size() && IsList(name))
                got.resize(bytes.size());
            EXPECT_TRUE(got == bytes) << name << " differs";
        }
    }
}

TEST_F(PageCacheTest, EveryInsertionOrderGivesTheIndexOfTheFileOnlyList) {
    const int n = 6000;
    enum Order { kAscending, kDescending, kShuffled, kShuffledWithEqualKeys };
    for (Order order : {kAscending, kDescending, kShuffled, kShuffledWithEqualKeys}) {
        SCOPED_TRACE(static_cast<int>(order));
        std::vector<std::uint32_t> keys(n);
        std::iota(keys.begin(), keys.end(), 0u);
        std::mt19937 rng(order);
        if (order == kDescending) std::reverse(keys.begin(), keys.end());
        if (order == kShuffledWithEqualKeys)
            for (auto& k : keys) k /= 4;
        if (order >= kShuffled) std::shuffle(keys.begin(), keys.end(), rng);

        std::string indexes[2];
        const Budgets runs[] = {{"memory", 200000000, std::uint64_t{1} << 30}, {"files", 0, 0}};
        for (int r = 0; r < 2; ++r) {
            const std::string folder = NewFolder();
            TestDatabase db(folder, runs[r].lists);
            db.SetPageCacheLimit(runs[r].cache);
            auto* table = db.AddTable(std::make_unique<TestTable>(&db, "ORDR"));
            table->AddIndex(xdbtest::CompareKey, "KEY");
            table->CreateTable();
            table->OpenWrite();
            for (std::uint32_t k : keys) Add(table, k);
            table->Close();
            indexes[r] = ReadBytes(
                XFileSpec((folder + "ORDR_KEY.IDX").c_str(), kXFileCodeUnknown, kXFileCodeUnknown));
        }
        EXPECT_TRUE(indexes[0] == indexes[1]);
        ASSERT_EQ(indexes[0].size(), 4u + 4u * n);
        // Sorted by key: record number i holds keys[i].
        for (int i = 1; i < n; ++i)
            ASSERT_LE(keys[xdbtest::WordAt(indexes[0], 4 * i)],
                      keys[xdbtest::WordAt(indexes[0], 4 * (i + 1))]);
        if (order != kShuffledWithEqualKeys) {
            std::vector<std::uint32_t> expected(n);
            std::iota(expected.begin(), expected.end(), 0u);
            std::sort(expected.begin(), expected.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(xdbtest::WordAt(indexes[0], 4 + 4 * i), expected[i]);
        }
    }
}

// Makes writes that extend a file past `limit` bytes fail (EFBIG) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(PageCacheTest, AFailedWriteBackIsThrownByTheCallThatWritesAndClosesTheTable) {
    struct Case {
        const char* name;
        bool variable;
        bool atEndOfImport;               // else at Close
        std::uint32_t lists = 200000000;  // 0: the lists work on their (cached) files
    };
    const Case cases[] = {{"fixed, close", false, false},
                          {"fixed, end of import pass", false, true},
                          {"variable, close", true, false},
                          {"variable, end of import pass", true, true},
                          {"variable, lists on their files, close", true, false, 0},
                          {"variable, lists on their files, end of import pass", true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = NewFolder();
        TestDatabase db(folder, c.lists);
        db.SetPageCacheLimit(std::uint64_t{1} << 30);
        XDBTable* table =
            c.variable
                ? static_cast<XDBTable*>(db.AddTable(std::make_unique<SizedTable>(&db, "FULL")))
                : db.AddTable(std::make_unique<TestTable>(&db, "FULL"));
        table->CreateTable();
        table->OpenWrite();
        std::string message;
        {
            FileSizeLimit limit(4096);
            // Every store lands in the cache: nothing fails yet.
            for (std::uint32_t i = 0; i < 2000; ++i) {
                if (c.variable) {
                    SizedRec rec(&db);
                    rec.blob.SetData("0123456789", 10);
                    ASSERT_NO_THROW(table->StoreRecord(&rec));
                } else {
                    ASSERT_NO_THROW(Add(table, i));
                }
            }
            EXPECT_EQ(table->GetOpenMode(), kXDBOpenWrite);
            message = xdbtest::ErrorOf([&] {
                if (c.atEndOfImport)
                    db.EndTableImport(table);
                else
                    table->Close();
            });
        }
        EXPECT_NE(message.find("Error writing to file"), std::string::npos) << message;
        EXPECT_NE(message.find("FULL.TBL"), std::string::npos) << message;
        EXPECT_EQ(table->GetOpenMode(), kXDBClosed);
        EXPECT_TRUE(db.GetOpenTables().empty());
        // The count never claims records the file does not hold.
        const std::string data = ReadBytes(table->GetDataFilePath());
        if (!c.variable)
            EXPECT_LE(4 + 16 * std::uint64_t{xdbtest::WordAt(data, 0)}, data.size());
        else
            EXPECT_LE(xdbtest::WordAt(data, 0), data.size());
        EXPECT_EQ(db.GetPageBudget().GetUsed(), 0u);
    }
}

}  // namespace

// A cached file gives what the file itself gives: bytes written past the end leave a gap that
// reads as zero, a file cut and grown again reads as zero past the cut, on pages read from the
// file, pages never on it and pages evicted and read again.
TEST_F(PageCacheTest, ACachedFileReadsAsTheFileItselfWould) {
    const std::string folder = NewFolder();
    const XFileSpec direct((folder + "DIRECT.DAT").c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
    const XFileSpec cachedSpec((folder + "CACHED.DAT").c_str(), kXFileCodeUnknown,
                               kXFileCodeUnknown);
    for (const XFileSpec* spec : {&direct, &cachedSpec}) {
        XDBFile seed;
        seed.Open(*spec, kXFileWrite);
        const std::string start(kXDBPageSize + 300, 'S');
        seed.WriteAt(0, start.data(), static_cast<std::uint32_t>(start.size()));
        seed.Close();
    }
    for (const std::uint64_t budget : {std::uint64_t{1} << 30, std::uint64_t{3} * kXDBPageSize}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        XDBPageBudget pages(budget);
        XDBFile plain;
        XDBFile cached;
        plain.Open(direct, kXFileRead | kXFileWrite);
        cached.Open(cachedSpec, kXFileRead | kXFileWrite);
        cached.EnableCache(&pages);
        ASSERT_TRUE(cached.IsCached());
        std::mt19937 rng(29);
        const std::int64_t span = 5 * kXDBPageSize;
        for (int step = 0; step < 3000; ++step) {
            const std::uint32_t what = rng() % 10;
            const std::int64_t size = plain.Size();
            ASSERT_EQ(cached.Size(), size) << "step " << step;
            if (what < 5) {
                const std::int64_t at = rng() % span;
                std::string bytes(1 + rng() % (what == 0 ? 2 * kXDBPageSize : 200), '\0');
                for (char& c : bytes) c = static_cast<char>('a' + rng() % 26);
                const auto n = static_cast<std::uint32_t>(bytes.size());
                plain.WriteAt(at, bytes.data(), n);
                cached.WriteAt(at, bytes.data(), n);
            } else if (what < 9 && size > 0) {
                const std::int64_t at = rng() % size;
                const auto n = static_cast<std::uint32_t>(
                    1 + rng() % std::min<std::int64_t>(size - at, 3 * kXDBPageSize));
                std::string want(n, '\0');
                std::string got(n, '\0');
                plain.ReadAt(at, want.data(), n);
                cached.ReadAt(at, got.data(), n);
                ASSERT_TRUE(got == want) << "step " << step << " at " << at << " bytes " << n;
            } else {
                const std::int64_t to = rng() % span;
                plain.Truncate(to);
                cached.Truncate(to);
            }
        }
        cached.Flush();
        plain.Close();
        cached.Close();
        ASSERT_TRUE(ReadBytes(cachedSpec) == ReadBytes(direct));
    }
}
