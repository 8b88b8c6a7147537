/*
 * Owns the tables of one folder and coordinates which of them are open, in what order they close
 * and how much memory their lists may take. One vector owns the tables; a second holds plain
 * pointers to the open ones, and the closing methods walk that one. Closing everything and opening
 * a chosen set for writing both go through CloseTablesExcept.
 */
#include "recorddb/engine/xdbdatabase.h"

#include <QtGlobal>
#include <algorithm>
#include <exception>
#include <string>

#include "core/xexception.h"
#include "recorddb/engine/xdbtable.h"
#include "recorddb/engine/xdbtransform.h"
#include "recorddb/engine/xdbutil.h"

XDBDatabase::XDBDatabase(const char* folder, std::uint32_t memoryBudget, XDBTransform* transform)
    : budget_(memoryBudget), transform_(transform) {
    std::string path = folder != nullptr ? folder : "";
    // Either separator is accepted: "data/" stays as it is. An empty or null folder gets none,
    // since a lone separator would name the root.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    folder_.SetPath(path.c_str());
}

XDBDatabase::~XDBDatabase() {
    try {
        // CloseAllTables throws the first error after trying every table, and an exception leaving
        // a destructor would end the program.
        CloseAllTables();
    } catch (const std::exception& e) {
        qWarning("XDBDatabase::~XDBDatabase: %s", e.what());
    }
    // Tables go while the database they point at is still whole.
    while (!tables_.empty()) tables_.pop_back();
    openTables_.clear();
}

void XDBDatabase::InitializeNew() {}

XFileSpec XDBDatabase::GetFilePath(const char* name) const {
    XFileSpec spec(folder_);
    spec.SetName(name);
    return spec;
}

void XDBDatabase::AddTableObject(std::unique_ptr<XDBTable> table) {
    tables_.push_back(std::move(table));
}

void XDBDatabase::AddOpenTable(XDBTable* table) {
    // A table added twice keeps its first place, so the list holds no duplicates.
    if (std::find(openTables_.begin(), openTables_.end(), table) == openTables_.end())
        openTables_.push_back(table);
}

void XDBDatabase::RemoveOpenTable(XDBTable* table) {
    openTables_.erase(std::remove(openTables_.begin(), openTables_.end(), table),
                      openTables_.end());
}

void XDBDatabase::Create() {
    for (auto& table : tables_) table->CreateTable();
    InitializeNew();
}

void XDBDatabase::CloseAllTables() {
    CloseTablesExcept({});
}

void XDBDatabase::CloseTablesExcept(const std::vector<XDBTable*>& keep) {
    xdb::FirstError error;
    // Walk a copy: closing removes the table from the open list.
    const std::vector<XDBTable*> open = openTables_;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (std::find(keep.begin(), keep.end(), *it) != keep.end()) continue;
        error.Attempt([&] { (*it)->Close(); });
        // Runs even when Close failed, so a table that threw does not stay listed as open.
        RemoveOpenTable(*it);
    }
    error.Rethrow();
}

void XDBDatabase::OpenTablesForWrite(const std::vector<XDBTable*>& tables) {
    // A failed close throws here, before any table is opened for writing.
    CloseTablesExcept(tables);
    for (XDBTable* table : tables) table->OpenWrite();
}

void XDBDatabase::BeginTableImport(XDBTable* table) {
    XDBTableState state;
    table->SaveAndOpenWrite(&state);
    table->BeginImportPass();
    table->RestoreOpenState(state);
}

void XDBDatabase::EndTableImport(XDBTable* table) {
    XDBTableState state;
    table->SaveAndOpenWrite(&state);
    table->EndImportPass();
    table->RestoreOpenState(state);
}

bool XDBDatabase::ReserveMemory(std::uint64_t charge, std::uint64_t need) {
    // With a budget of 100, a charge of 40 and a need of 120 is refused, while a need of 80 passes
    // and leaves 60. Testing the charge too keeps the unsigned subtraction from wrapping.
    if (need > budget_ || charge > budget_) return false;
    budget_ -= charge;
    return true;
}

void XDBDatabase::ReleaseMemory(std::uint64_t bytes) {
    budget_ += bytes;
}

void XDBDatabase::TransformSetKey(const char* key) {
    if (transform_ != nullptr) transform_->SetKey(key);
}

std::uint32_t XDBDatabase::TransformSize(std::uint32_t n) {
    return transform_ != nullptr ? transform_->Size(n) : n;
}

void XDBDatabase::TransformEncode(unsigned char* bytes, std::uint32_t n) {
    if (transform_ != nullptr) transform_->Encode(bytes, n);
}

void XDBDatabase::TransformDecode(unsigned char* bytes, std::uint32_t n) {
    if (transform_ != nullptr) transform_->Decode(bytes, n);
}

XString XDBDatabase::GetTransformKeyText() const {
    return XString(transform_ != nullptr ? transform_->KeyText() : "");
}
