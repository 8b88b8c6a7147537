/*
 * Walks a folder listing taken as a snapshot. First joins folder and pattern into a search text,
 * OpenSearch reads every matching entry into memory in the order ListFolder gives, and Deliver
 * hands them out one by one, applying the flags as it goes. Changes on disk after First are
 * therefore not seen. Next returns false before First has been called and again once the end is
 * reached, until First starts over.
 */
#include "core/xfolderiterator.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/fs.h"

namespace {

// '*' and '?' over the whole name, folding ASCII case; a failed '*' retries one character
// further, so the work stays linear in practice and never recurses.
bool MatchWhole(const char* p, std::size_t pn, const char* s) {
    // "*.kxu" against "a.b.kxu": the star first takes nothing, then "a"; the dot at 1 matches but
    // "k" fails on "b", so the star grows to "a.b" and the rest matches. The pattern ends at pn,
    // not at its terminator, so a caller can pass a shortened one.
    std::size_t pi = 0, si = 0;
    std::size_t starP = std::string::npos, starS = 0;
    std::size_t sn = std::strlen(s);
    while (si < sn) {
        if (pi < pn && p[pi] == '*') {
            // A later star overwrites the earlier one; only the last star ever needs retrying.
            starP = pi++;
            starS = si;
        } else if (pi < pn && (p[pi] == '?' || platform::AsciiToUpperChar(p[pi]) ==
                                                   platform::AsciiToUpperChar(s[si]))) {
            ++pi;
            ++si;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < pn && p[pi] == '*') ++pi;
    // Pattern characters left over mean no match: "a?" fails on "a".
    return pi == pn;
}

bool IsAccepted(std::uint32_t attributes, const std::string& name, int flags) {
    // Files pass even when their name begins with a dot; that rule applies to folders alone. A
    // link to a file has no directory bit and counts as a file.
    if ((attributes & kXFileAttrDirectory) == 0) return true;
    return (flags & kXListFolders) != 0 && !name.empty() && name[0] != '.';
}

}  // namespace

bool XWildcardMatch(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    std::size_t pn = std::strlen(pattern);
    if (MatchWhole(pattern, pn, name)) return true;
    // "name.*" also names "name" itself, as the original listings did.
    return pn >= 2 && pattern[pn - 2] == '.' && pattern[pn - 1] == '*' &&
           MatchWhole(pattern, pn - 2, name);
}

XFolderIterator::XFolderIterator(const XFileSpec& folder, const char* pattern, int flags)
    : folder_(folder), pattern_(pattern), flags_(flags) {}

XFolderIterator::~XFolderIterator() = default;  // an unfinished search holds no OS handle

bool XFolderIterator::First(XFileSpec& entry, std::uint32_t* attributes) {
    // No separator is inserted, so the folder spec must end in a backslash. "\srv\data" with "*.*"
    // would search "\srv\" for names starting with "data".
    search_.Assign(folder_.Path());
    search_.Append(pattern_.CStr());
    return FindFirst(entry, attributes);
}

bool XFolderIterator::Next(XFileSpec& entry, std::uint32_t* attributes) {
    return FindNext(entry, attributes);
}

int XFolderIterator::Count() {
    // OpenSearch reads search_, so it is lent out and put back; the entries go into a local list,
    // which leaves the position of a running search alone.
    XString saved = search_;
    search_.Assign(folder_.Path());
    search_.Append(pattern_.CStr());
    std::vector<Item> items;
    bool ok = OpenSearch(&items);
    search_ = saved;
    if (!ok) return 0;
    int count = 0;
    for (const Item& item : items)
        if (IsAccepted(item.attributes, item.name, flags_)) ++count;
    return count;
}

bool XFolderIterator::FindFirst(XFileSpec& entry, std::uint32_t* attributes) {
    items_.clear();
    next_ = 0;
    searching_ = OpenSearch(&items_);
    if (!searching_) return false;
    return Deliver(entry, attributes);
}

bool XFolderIterator::FindNext(XFileSpec& entry, std::uint32_t* attributes) {
    if (!searching_) return false;
    return Deliver(entry, attributes);
}

bool XFolderIterator::OpenSearch(std::vector<Item>* items) const {
    items->clear();
    // The search text is a folder and a pattern for the last path element, as the original
    // search took it.
    const char* text = search_.CStr();
    const char* slash = std::strrchr(text, '\\');
    // The folder keeps its backslash: "\srv\data\*.*" splits into "\srv\data\" and "*.*".
    std::string folder = slash != nullptr ? std::string(text, slash + 1) : std::string();
    const char* pattern = slash != nullptr ? slash + 1 : text;

    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder.c_str(), &entries)) return false;
    for (platform::FolderEntry& e : entries) {
        if (!XWildcardMatch(pattern, e.name.c_str())) continue;
        std::uint32_t attrs = e.isFolder ? kXFileAttrDirectory : 0;
        if (e.isLink) attrs |= kXFileAttrLink;
        // The normal bit is set only when no other is: a link to a file reports 0x400, a link to a
        // folder 0x410.
        if (attrs == 0) attrs = kXFileAttrNormal;
        items->push_back(Item{std::move(e.name), attrs});
    }
    return true;
}

bool XFolderIterator::Deliver(XFileSpec& entry, std::uint32_t* attributes) {
    while (next_ < items_.size()) {
        const Item& item = items_[next_++];
        if (!IsAccepted(item.attributes, item.name, flags_)) continue;
        // Starting from the folder each time keeps one result from building on the last, and gives
        // the entry the folder's type and creator codes.
        entry = folder_;
        if ((item.attributes & kXFileAttrDirectory) != 0)
            entry.AppendFolder(item.name.c_str());
        else
            entry.SetName(item.name.c_str());
        if (attributes != nullptr) *attributes = item.attributes;
        return true;
    }
    searching_ = false;
    items_.clear();
    next_ = 0;
    return false;
}
