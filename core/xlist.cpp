/*
 * A doubly linked list that owns its items. The links live in separate nodes, and each linked item
 * points back to its node, so neighbours are found without a search. That single pointer also
 * means an item can be in only one list at a time.
 */
#include "core/xlist.h"

#include <cassert>

struct XListNode {
    XListNode* previous;
    XListNode* next;
    XListItem* item;
};

XListItem::XListItem() : node_(nullptr) {}

// An item deleted while still linked would leave its list pointing at freed memory.
XListItem::~XListItem() {
    // Checked only in builds where assert is active.
    assert(node_ == nullptr);
}

XListBase::~XListBase() = default;

XList::XList() : first_(nullptr), last_(nullptr), count_(0) {}

XList::~XList() {
    DeleteAll();
}

XListItem* XList::Append(XListItem* item) {
    assert(item != nullptr && item->node_ == nullptr);
    // The new node already points back at the old last one; only the forward link remains to be
    // set.
    auto* node = new XListNode{last_, nullptr, item};
    if (last_ != nullptr) {
        last_->next = node;
    } else {
        first_ = node;
    }
    last_ = node;
    item->node_ = node;
    ++count_;
    return item;
}

XListItem* XList::First() const {
    return first_ != nullptr ? first_->item : nullptr;
}

XListItem* XList::Last() const {
    return last_ != nullptr ? last_->item : nullptr;
}

XListItem* XList::Next(const XListItem* item) const {
    // The item must be linked; whether it belongs to this particular list is not checked.
    assert(item != nullptr && item->node_ != nullptr);
    const XListNode* next = item->node_->next;
    return next != nullptr ? next->item : nullptr;
}

XListItem* XList::Previous(const XListItem* item) const {
    assert(item != nullptr && item->node_ != nullptr);
    const XListNode* previous = item->node_->previous;
    return previous != nullptr ? previous->item : nullptr;
}

void XList::DeleteAll() {
    // Each item is unlinked before it is deleted, so an item's destructor sees a consistent list.
    while (first_ != nullptr) {
        XListNode* node = first_;
        first_ = node->next;
        if (first_ != nullptr) {
            first_->previous = nullptr;
        } else {
            last_ = nullptr;
        }
        --count_;
        XListItem* item = node->item;
        delete node;
        // Must be cleared before the delete, or the assertion in the item's destructor fails.
        item->node_ = nullptr;
        delete item;
    }
}
