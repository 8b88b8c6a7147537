/*
 * Keeps the vocabulary sorted by name, so that names are found by bisection while ids take a
 * linear walk. Add and FindByName must order names by the same comparison, and a listed entry's
 * Name must stay unchanged, or the bisection can miss it.
 */
#include "import/kvimportfielddef.h"

#include <algorithm>

#include "core/xstrutil.h"
#include "import/kvimpexception.h"

logtext::Arg KVImportFieldDef::LoggedName() const {
    if (IsCustom() || WrittenName.Length() > 0) return logtext::Header(Name);
    return logtext::Program(Name);
}

KVImportFieldDef* KVImportFieldDefList::Add(std::unique_ptr<KVImportFieldDef> entry) {
    const char* name = entry->Name.CStr();
    // After every entry of the same name.
    auto at = std::upper_bound(items_.begin(), items_.end(), name,
                               [](const char* n, const std::unique_ptr<KVImportFieldDef>& item) {
                                   return XStrICmp(n, item->Name.CStr()) < 0;
                               });
    // Landing after its equals leaves the earliest added entry as the one FindByName returns.
    return items_.insert(at, std::move(entry))->get();
}

KVImportFieldDef* KVImportFieldDefList::FindByName(const char* name) const {
    if (name == nullptr) return nullptr;
    auto at = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const std::unique_ptr<KVImportFieldDef>& item, const char* n) {
                                   return XStrICmp(item->Name.CStr(), n) < 0;
                               });
    // The bisection stops at the first name not below the one sought: among "Grade" and "Room",
    // "Name" stops at "Room", so equality still needs checking.
    if (at == items_.end() || XStrICmp((*at)->Name.CStr(), name) != 0) return nullptr;
    return at->get();
}

KVImportFieldDef* KVImportFieldDefList::FindID(int fieldId) const {
    for (const auto& item : items_)
        if (item->FieldId == fieldId) return item.get();
    throw EKVImpFatalError("Error: somehow we have an ID without a field def.");
}

void KVImportFieldDefList::RemoveCustom() {
    // The remaining entries keep their order, so no new sort is needed; pointers to the deleted
    // ones become invalid.
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [](const std::unique_ptr<KVImportFieldDef>& item) {
                                    return item->IsCustom();
                                }),
                 items_.end());
}
