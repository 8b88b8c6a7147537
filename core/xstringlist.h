#pragma once
// A list of string copies. The list owns its items and deletes them.
#include "core/xlist.h"
#include "core/xstring.h"

// A string that can be held in a list.
class XStringListItem : public XString, public XListItem {
public:
    XStringListItem();
    explicit XStringListItem(const XString& text);
    explicit XStringListItem(const char* text);
    ~XStringListItem() override;
};

class XStringList : public XList {
public:
    XStringList();
    ~XStringList() override;
    XStringList(const XStringList&) = delete;
    XStringList& operator=(const XStringList&) = delete;

    // The typed accessors give null where the list gives null, and for an item that is not an
    // XStringListItem (appended through the base).
    XStringListItem* FirstItem() const;
    XStringListItem* LastItem() const;
    XStringListItem* NextItem(const XStringListItem* item) const;
    XStringListItem* PreviousItem(const XStringListItem* item) const;

    // The string part of the same items; Next/PreviousString take the current item.
    XString* FirstString() const { return FirstItem(); }
    XString* NextString(const XStringListItem* item) const { return NextItem(item); }
    XString* PreviousString(const XStringListItem* item) const { return PreviousItem(item); }
    XString* LastString() const { return LastItem(); }

    // Append a copy of the text; the list owns the returned item.
    XStringListItem* AddString(const XString& text);
    XStringListItem* AddText(const char* text);
};
