#pragma once
// The header vocabulary: the names a header line may use for a column and the field id each
// name stands for, the standard ones and those the custom-field directives add.
#include <memory>
#include <vector>

#include "core/xstring.h"
#include "framework/logtext.h"

// One entry of the header vocabulary: a header name and its field id. A custom entry (one that a
// custom-field directive added) has a title; a standard entry has none.
class KVImportFieldDef {
public:
    KVImportFieldDef(int fieldId, const char* name, const char* writtenName)
        : FieldId(fieldId), Name(name), WrittenName(writtenName) {}
    bool IsCustom() const { return Title.Length() > 0; }
    // The name as a log line quotes it: a custom entry's is the school's word, marked.
    logtext::Arg LoggedName() const;

    int FieldId;
    XString Name;
    // The name as the directive wrote it; empty for a standard entry.
    XString WrittenName;
    int FormatKind = 0;
    XString Title;
    // For a custom entry: the length of the record kind's prefix ("Std") before the name the
    // directive gave, so that the package writes that name alike in the directive and the header.
    int PrefixLength = 0;
};

// The vocabulary, ordered by header name without regard to case; owns its entries. An entry
// added beside others of the same name goes after them.
class KVImportFieldDefList {
public:
    KVImportFieldDef* Add(std::unique_ptr<KVImportFieldDef> entry);
    // Bisection; null when the name is not registered.
    KVImportFieldDef* FindByName(const char* name) const;
    // The first entry of the id in name order; throws EKVImpFatalError when none has it.
    KVImportFieldDef* FindID(int fieldId) const;
    // Deletes every custom entry.
    void RemoveCustom();
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const KVImportFieldDef& At(int index) const { return *items_[index]; }

private:
    std::vector<std::unique_ptr<KVImportFieldDef>> items_;
};
