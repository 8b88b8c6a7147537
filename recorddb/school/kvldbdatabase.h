#pragma once
// The local database: the top database of one command (kvdbdatabase.h) with the tables GRUP and
// USER after SCHL, created afresh at every run and left empty. Its school databases are
// KVLDBSchoolDatabase objects.
//
// Not copyable. The tables belong to the database.
#include <cstdint>
#include <memory>

#include "recorddb/school/kvdbdatabase.h"
#include "recorddb/school/kvldbrecords.h"

class KVLDBDatabase : public KVDBDatabase {
public:
    // The budget of a school database opened through OpenSchoolDatabase, which lives only for
    // the creation of the school's tables.
    static constexpr std::uint32_t kSchoolOpenBudget = 100000000;

    // folder: the local-database folder; budget: bytes in-memory lists may use (the builder
    // controller gives 200,000,000); transform: not owned, null for none.
    KVLDBDatabase(const XFileSpec& folder, std::uint32_t memoryBudget, XDBTransform* transform);
    ~KVLDBDatabase() override;

    // Hands a transform the empty key, then writes INFO.TBL as the top database does.
    void InitializeNew() override;
    // A KVLDBSchoolDatabase on the school's folder (created when missing), with the budget
    // kSchoolOpenBudget and this database as owner. The caller owns it.
    std::unique_ptr<KVDBSchoolDatabase> OpenSchoolDatabase(const char* schoolId) override;

    KVLDBGroupTable* GRUP() const { return grup_; }
    KVLDBUserTable* USER() const { return user_; }

private:
    KVLDBGroupTable* grup_;
    KVLDBUserTable* user_;
};
