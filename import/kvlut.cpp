/*
 * Both tables stay sorted by XStrICmp order, so a binary search finds an entry and also gives the
 * place where a missing one goes in.
 */
#include "import/kvlut.h"

#include <algorithm>

#include "core/xstrutil.h"

namespace {

bool NameLess(const XString& a, const char* b) {
    return XStrICmp(a.CStr(), b) < 0;
}

}  // namespace

// Count() when every code is less, so callers check the range before they compare.
int KVLut::LowerBound(const char* code) const {
    auto at =
        std::lower_bound(items_.begin(), items_.end(), code,
                         [](const Entry& item, const char* c) { return NameLess(item.Code, c); });
    return static_cast<int>(at - items_.begin());
}

KVLut::Entry* KVLut::FindOrAddEntry(const char* code) {
    const int at = LowerBound(code);
    if (at < Count() && XStrICmp(items_[at].Code.CStr(), code) == 0) return &items_[at];
    // Inserting at the lower bound keeps the order: with "A" and "C" held, "b" gets position 1.
    return &*items_.insert(items_.begin() + at, Entry{XString(code), XString()});
}

// The result points into the vector, so adding an entry can invalidate it.
const XString* KVLut::Find(const char* code) const {
    const int at = LowerBound(code);
    if (at < Count() && XStrICmp(items_[at].Code.CStr(), code) == 0) return &items_[at].Description;
    return nullptr;
}

XString KVLut::Lookup(const char* code) const {
    const XString* description = Find(code);
    // A code held with an empty description gives empty text, not the code.
    return description != nullptr ? *description : XString(code);
}

KVLut* KVLutArray::FindLut(const char* name) const {
    auto at = std::lower_bound(
        items_.begin(), items_.end(), name,
        [](const std::unique_ptr<KVLut>& item, const char* n) { return NameLess(item->Name, n); });
    if (at == items_.end() || XStrICmp((*at)->Name.CStr(), name) != 0) return nullptr;
    return at->get();
}

KVLut* KVLutArray::FindOrCreateLut(const char* name) {
    auto at = std::lower_bound(
        items_.begin(), items_.end(), name,
        [](const std::unique_ptr<KVLut>& item, const char* n) { return NameLess(item->Name, n); });
    if (at != items_.end() && XStrICmp((*at)->Name.CStr(), name) == 0) return at->get();
    // Growth moves only the unique_ptrs, not the tables they own.
    return items_.insert(at, std::make_unique<KVLut>(name))->get();
}
