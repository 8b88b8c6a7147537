#pragma once
// One record-file database: a folder holding the data, list, index and schema files of a fixed
// set of tables. The database owns its tables (added by the constructor of a concrete database),
// keeps the list of open tables in the order they were opened, holds the memory budget that
// in-memory lists draw on, and passes variable-record data through an optional transform.
//
// Not copyable. Destruction closes every open table, the last opened first (lists written back),
// then deletes the tables; errors on the way are logged, never thrown.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/xfilespec.h"
#include "core/xstring.h"

#include "recorddb/engine/xdbfile.h"

class XDBTable;
class XDBTransform;

// What the page caches of one database's open table files may hold together, for a database
// that caches (SetPageCacheLimit): enough for the largest table of a large school, so that its
// look-ups and stores are memory copies. Apart from the memory budget of the in-memory lists.
constexpr std::uint64_t kXDBPageCacheLimit = std::uint64_t{512} << 20;

class XDBDatabase {
public:
    // folder: the database folder (a trailing backslash is added when missing); budget: bytes
    // in-memory lists may use; transform: not owned, null for none.
    XDBDatabase(const char* folder, std::uint32_t memoryBudget, XDBTransform* transform);
    XDBDatabase(const XDBDatabase&) = delete;
    XDBDatabase& operator=(const XDBDatabase&) = delete;
    virtual ~XDBDatabase();

    // Called by Create after every table was created; nothing by default.
    virtual void InitializeNew();
    virtual bool Exists() = 0;
    virtual bool VerifyKey() = 0;

    const XFileSpec& GetFolder() const { return folder_; }
    // <folder>\<name>.
    XFileSpec GetFilePath(const char* name) const;
    // Every data, list and index file of this program is little-endian; the flag stays false.
    bool IsBigEndian() const { return bigEndian_; }

    // Appends a table (database constructors) and returns it.
    template <typename T>
    T* AddTable(std::unique_ptr<T> table) {
        T* raw = table.get();
        AddTableObject(std::unique_ptr<XDBTable>(std::move(table)));
        return raw;
    }
    int GetTableCount() const { return static_cast<int>(tables_.size()); }
    XDBTable* GetTable(int i) const { return tables_[static_cast<std::size_t>(i)].get(); }
    // The open tables, in the order they were opened.
    const std::vector<XDBTable*>& GetOpenTables() const { return openTables_; }

    // CreateTable on every table in list order, then InitializeNew. Stops at the first failure.
    void Create();
    // Closes every open table, the last opened first. Every table is closed even when one fails;
    // the first error is thrown afterwards.
    void CloseAllTables();
    // Closes the open tables that are not in the list, from the last opened to the first.
    void CloseTablesExcept(const std::vector<XDBTable*>& keep);
    // CloseTablesExcept(tables), then OpenWrite on each of them in list order.
    void OpenTablesForWrite(const std::vector<XDBTable*>& tables);
    // The begin and end sweeps of an import pass over one table; its open mode and current
    // index are the same afterwards.
    void BeginTableImport(XDBTable* table);
    void EndTableImport(XDBTable* table);

    // Takes `charge` bytes from the budget when `need` bytes are still available; false and no
    // change otherwise.
    bool ReserveMemory(std::uint64_t charge, std::uint64_t need);
    void ReleaseMemory(std::uint64_t bytes);
    std::uint64_t GetMemoryBudget() const { return budget_; }

    // The page cache the data files of the open tables draw on. A database starts without one
    // (limit 0: every read and write goes to the file at once); the databases of the program
    // set kXDBPageCacheLimit.
    XDBPageBudget& GetPageBudget() { return pageBudget_; }
    void SetPageCacheLimit(std::uint64_t bytes) { pageBudget_.SetLimit(bytes); }

    // Transform pass-throughs: without a transform object the size is unchanged, bytes stay as
    // they are and the key text is empty.
    void TransformSetKey(const char* key);
    std::uint32_t TransformSize(std::uint32_t n);
    void TransformEncode(unsigned char* bytes, std::uint32_t n);
    void TransformDecode(unsigned char* bytes, std::uint32_t n);
    XString GetTransformKeyText() const;

protected:
    void SetBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }

private:
    friend class XDBTable;
    void AddTableObject(std::unique_ptr<XDBTable> table);
    void AddOpenTable(XDBTable* table);
    void RemoveOpenTable(XDBTable* table);

    XFileSpec folder_;
    std::uint64_t budget_;
    XDBPageBudget pageBudget_{0};
    XDBTransform* transform_;
    bool bigEndian_ = false;
    std::vector<std::unique_ptr<XDBTable>> tables_;
    std::vector<XDBTable*> openTables_;
};
