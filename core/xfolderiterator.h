#pragma once
// Lists the entries of a folder whose names match a wildcard pattern ("*.kxu", "*.*"), in the
// order of their upper-cased names, so every run sees the same files in the same order. Names
// match without regard to case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/xfilespec.h"
#include "core/xstring.h"

// Flags of the iterator. Files are listed whatever the flags; every caller sets kXListFiles.
constexpr int kXListFiles = 0x01;
// Sub-folders are listed too, except those whose name begins with '.'.
constexpr int kXListFolders = 0x10;

// Attribute bits reported for an entry (the values the listings of the original file system
// used).
constexpr std::uint32_t kXFileAttrDirectory = 0x10;
constexpr std::uint32_t kXFileAttrNormal = 0x80;
// A symbolic link (together with kXFileAttrDirectory when it points at a folder).
constexpr std::uint32_t kXFileAttrLink = 0x400;

// Wildcard match without regard to (ASCII) case: '*' any run of characters, '?' exactly one.
// A pattern ending in ".*" also matches a name without that dot, so "*.*" matches every name.
bool XWildcardMatch(const char* pattern, const char* name);

class XFolderIterator {
public:
    // Keeps copies of the folder spec and the pattern; nothing is read until First.
    XFolderIterator(const XFileSpec& folder, const char* pattern, int flags);
    XFolderIterator(const XFolderIterator&) = delete;
    XFolderIterator& operator=(const XFolderIterator&) = delete;
    ~XFolderIterator();

    // Starts the search over. On true, entry is the folder spec with the entry's name set (a
    // file) or appended as a folder, and attributes (when not null) its attribute bits. False
    // when nothing (more) matches or the folder cannot be read.
    bool First(XFileSpec& entry, std::uint32_t* attributes = nullptr);
    bool Next(XFileSpec& entry, std::uint32_t* attributes = nullptr);
    // The number of entries a whole search returns; a search in progress is not disturbed.
    int Count();

private:
    struct Item {
        std::string name;
        std::uint32_t attributes;
    };

    bool FindFirst(XFileSpec& entry, std::uint32_t* attributes);
    bool FindNext(XFileSpec& entry, std::uint32_t* attributes);
    // Reads the matching entries of the search text's folder into items; false when the folder
    // cannot be read.
    bool OpenSearch(std::vector<Item>* items) const;
    // Delivers the next listed entry that the flags accept; false (and the search closed) at
    // the end.
    bool Deliver(XFileSpec& entry, std::uint32_t* attributes);

    XFileSpec folder_;
    XString pattern_;
    XString search_;
    int flags_;
    // The open search: the matching entries and the next one to look at.
    bool searching_ = false;
    std::vector<Item> items_;
    std::size_t next_ = 0;
};
