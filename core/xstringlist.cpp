/*
 * Builds a list of owned strings on the untyped base list. Texts are wrapped in new items and
 * appended, and the base's results come back through one checked downcast.
 */
#include "core/xstringlist.h"

#include <memory>

XStringListItem::XStringListItem() = default;
XStringListItem::XStringListItem(const XString& text) : XString(text) {}
XStringListItem::XStringListItem(const char* text) : XString(text) {}
XStringListItem::~XStringListItem() = default;

XStringList::XStringList() = default;
XStringList::~XStringList() = default;

namespace {
// The cast gives null both for a null item and for one of another type, so a walk with NextItem
// stops early at a foreign item.
XStringListItem* AsString(XListItem* item) {
    return dynamic_cast<XStringListItem*>(item);
}
}  // namespace

XStringListItem* XStringList::FirstItem() const {
    return AsString(First());
}
XStringListItem* XStringList::LastItem() const {
    return AsString(Last());
}

XStringListItem* XStringList::NextItem(const XStringListItem* item) const {
    return AsString(Next(item));
}

XStringListItem* XStringList::PreviousItem(const XStringListItem* item) const {
    return AsString(Previous(item));
}

XStringListItem* XStringList::AddString(const XString& text) {
    std::unique_ptr<XStringListItem> item(new XStringListItem(text));
    // The unique_ptr frees the item should Append throw; it lets go only once the list has it.
    Append(item.get());
    return item.release();
}

XStringListItem* XStringList::AddText(const char* text) {
    std::unique_ptr<XStringListItem> item(new XStringListItem(text));
    Append(item.get());
    return item.release();
}
