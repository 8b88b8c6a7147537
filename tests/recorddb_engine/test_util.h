/*
 * Lets a test state a table file as a string of little-endian words and compare it byte for byte
 * with what the engine wrote. DbFixture supplies the folder, MakeDb builds a TestDatabase on it,
 * and a TestTable in that database takes records made by NewRec or Add. ReadBytes, Le and WordAt
 * then look at the files without going through the engine. PutWord and TruncateTo go the other
 * way: they read a whole file, alter the bytes and write it back.
 */
#pragma once
// Small helpers of the record-file engine tests: a temporary database folder, a concrete
// database and fixed-record table, raw file access for byte-exact checks, and the corruption
// helpers (truncate a file, overwrite a word).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbfixedrec.h"
#include "recorddb/engine/xdbfixedrectable.h"
#include "recorddb/engine/xdbindex.h"

namespace xdbtest {

class TestDatabase : public XDBDatabase {
public:
    TestDatabase(const std::string& folder, std::uint32_t budget)
        : XDBDatabase(folder.c_str(), budget, nullptr) {}
    bool Exists() override { return true; }
    bool VerifyKey() override { return true; }
    using XDBDatabase::SetBigEndian;
};

// The test record: header, Key (word 2), Other (word 3).
constexpr int kKeyWord = 2;
constexpr int kOtherWord = 3;
constexpr std::uint32_t kRecSize = 16;
constexpr XDBFieldDef kTestFields[] = {
    {"Key", XDBFieldKind::UInt32, false, 0},
    {"Other", XDBFieldKind::UInt32, false, 0},
};
// Two header words (flags, owner) plus Key and Other make four words of 4 bytes, 16 in all. The
// build stops here if the field list and kRecSize disagree.
static_assert(XDBFixedSizeOf(kTestFields, 2) == kRecSize, "test record layout");

inline int CompareKey(const XDBRecord* key, const XDBRecord* stored) {
    // Compared by branches, not by subtraction: the words are unsigned, so 1 - 2 would wrap to a
    // huge value instead of giving a negative result.
    const std::uint32_t a = key->GetWord(kKeyWord), b = stored->GetWord(kKeyWord);
    return a < b ? -1 : (a > b ? 1 : 0);
}
inline int CompareVisibleKey(const XDBRecord* key, const XDBRecord* stored) {
    // Visibility decides first; the key only orders records that are equal in visibility.
    const int c = XDBRecord::CompareVisible(key, stored);
    return c != 0 ? c : CompareKey(key, stored);
}

class TestTable : public XDBFixedRecTable {
public:
    TestTable(XDBDatabase* db, const char* name) : XDBFixedRecTable(db, name, kRecSize) {
        SetSchemaFields(kTestFields, 2);
    }
};

inline std::unique_ptr<XDBFixedRec> NewRec(XDBDatabase* db, std::uint32_t key,
                                           std::uint32_t other = 0) {
    auto rec = std::make_unique<XDBFixedRec>(db, kRecSize);
    rec->SetWord(kKeyWord, key);
    rec->SetWord(kOtherWord, other);
    return rec;
}

// Stores a new record with this key; returns its number.
inline std::int32_t Add(XDBTable* table, std::uint32_t key, std::uint32_t other = 0) {
    auto rec = NewRec(table->GetDatabase(), key, other);
    table->StoreRecord(rec.get());
    // The number is known only after StoreRecord, which sets it in the record. The first record of
    // an empty table gets 0.
    return rec->GetRecordNumber();
}

// ---- raw files ----

inline std::string ReadBytes(const XFileSpec& spec) {
    int fd = platform::OpenFile(spec.Path(), platform::FileAccess::Read,
                                platform::FileCreation::OpenExisting, platform::FileLock::None);
    // A marker instead of a test failure, so that tests can check whether a file exists. An
    // existing but empty file gives an empty string.
    if (fd < 0) return "<missing>";
    std::string bytes(static_cast<std::size_t>(platform::FileSize(fd)), '\0');
    if (!bytes.empty()) platform::ReadFile(fd, &bytes[0], static_cast<std::int64_t>(bytes.size()));
    platform::CloseFile(fd);
    return bytes;
}

inline void WriteBytes(const XFileSpec& spec, const std::string& bytes) {
    int fd = platform::OpenFile(spec.Path(), platform::FileAccess::Write,
                                platform::FileCreation::CreateAlways, platform::FileLock::None);
    ASSERT_GE(fd, 0) << spec.Path();
    platform::WriteFile(fd, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    platform::CloseFile(fd);
}

inline std::string Le(std::initializer_list<std::uint32_t> words) {
    std::string out;
    // Le({1, 258}) gives the bytes 01 00 00 00 02 01 00 00.
    for (std::uint32_t w : words) {
        unsigned char b[4];
        xdb::EncodeFixed32(b, w);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
    return out;
}

// The offset counts bytes, not words, and the caller must keep offset + 4 within the string.
inline std::uint32_t WordAt(const std::string& bytes, std::size_t offset) {
    return xdb::DecodeFixed32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// Corruption helpers.
inline void TruncateTo(const XFileSpec& spec, std::size_t size) {
    WriteBytes(spec, ReadBytes(spec).substr(0, size));
}
inline void PutWord(const XFileSpec& spec, std::size_t offset, std::uint32_t value) {
    std::string bytes = ReadBytes(spec);
    ASSERT_LE(offset + 4, bytes.size());
    bytes.replace(offset, 4, Le({value}));
    WriteBytes(spec, bytes);
}

// The message of the XException f throws; a failure when it throws none.
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const XException& e) {
        return e.what();
    }
    ADD_FAILURE() << "no XException thrown";
    return std::string();
}

// A temporary database folder.
class DbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = platform::FromOsPath(dir_.path()) + "\\";
    }
    std::unique_ptr<TestDatabase> MakeDb(std::uint32_t budget = 200000000) {
        return std::make_unique<TestDatabase>(folder_, budget);
    }
    XFileSpec FileOf(const std::string& name) const {
        return XFileSpec((folder_ + name).c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
    }

    // Derived fixtures' members are destroyed before this one, so a database held there is gone
    // before the folder is deleted.
    QTemporaryDir dir_;
    std::string folder_;
};

}  // namespace xdbtest
