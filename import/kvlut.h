#pragma once
// The import's lookup tables: code and description pairs, as the alias and column directives and
// the lookup-table lines fill them and the '@' modifier reads them.
#include <memory>
#include <vector>

#include "core/xstring.h"

// Code and description pairs ordered by code without regard to case, with a table name.
class KVLut {
public:
    struct Entry {
        XString Code;
        XString Description;
    };
    explicit KVLut(const char* name) : Name(name) {}
    // The entry of the code, added with an empty description when missing. The pointer holds
    // until the next entry is added.
    Entry* FindOrAddEntry(const char* code);
    // Adds the code with an empty description unless it is present.
    void AddUnique(const char* code) { FindOrAddEntry(code); }
    // The description of the code; the code itself when the table does not hold it.
    XString Lookup(const char* code) const;
    // The description of the code; null when the code is missing.
    const XString* Find(const char* code) const;
    int Count() const { return static_cast<int>(items_.size()); }
    const XString& CodeAt(int index) const { return items_[index].Code; }
    const XString& DescriptionAt(int index) const { return items_[index].Description; }
    void Clear() { items_.clear(); }

    XString Name;

private:
    int LowerBound(const char* code) const;
    std::vector<Entry> items_;
};

// Lookup tables ordered by table name without regard to case; owns them, so a table's address
// holds until the list is emptied.
class KVLutArray {
public:
    // Null when no table has the name.
    KVLut* FindLut(const char* name) const;
    KVLut* FindOrCreateLut(const char* name);
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<KVLut>> items_;
};
