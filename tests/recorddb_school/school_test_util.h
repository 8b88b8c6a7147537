#pragma once
// Small helpers of the school record-kind tests: a database in a temporary folder, tables made
// afresh and opened for writing, raw file bytes and an index's record numbers in index order.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "platform/path.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbtable.h"
#include "tests/recorddb_engine/test_util.h"

namespace schooltest {

class TestDatabase : public XDBDatabase {
public:
    explicit TestDatabase(const std::string& folder)
        : XDBDatabase(folder.c_str(), 200000000, nullptr) {}
    bool Exists() override { return true; }
    bool VerifyKey() override { return true; }
};

inline std::string ReadFileBytes(const XFileSpec& spec) {
    QFile file(platform::ToOsPathString(spec.Path()));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

using xdbtest::ErrorOf;

class SchoolFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = std::make_unique<TestDatabase>(platform::FromOsPath(dir_.path()) + "\\");
    }

    // A table of class T named `stem`, with the indexes the local school database adds when
    // `local`, created afresh and open for writing.
    template <typename T>
    T* NewTable(const char* stem, bool local = true) {
        T* table = db_->AddTable(std::make_unique<T>(db_.get(), stem));
        if (local) table->AddLocalIndexes();
        table->CreateTable();
        table->OpenWrite();
        return table;
    }

    // Closes the table (lists and indexes written) and opens it for reading through `index`.
    static void Reopen(XDBTable* table, XDBIndex* index = nullptr) {
        table->Close();
        table->OpenRead(index);
    }

    // The record numbers of a loaded index, in index order.
    static std::vector<std::uint32_t> Order(XDBIndex* index) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < index->GetCount(); ++i) out.push_back(index->GetWord(i, 0));
        return out;
    }

    XFileSpec FileOf(const char* name) const { return db_->GetFilePath(name); }

    QTemporaryDir dir_;
    std::unique_ptr<TestDatabase> db_;
};

// A golden file of this folder's data directory, its lines ending in CR LF as the writer's.
inline std::string Golden(const char* name) {
    QFile file(QString(AUGURONS_SCHOOL_TEST_DATA) + "/" + name);
    if (!file.open(QIODevice::ReadOnly)) return std::string("<missing golden ") + name + ">";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace schooltest
