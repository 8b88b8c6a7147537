#pragma once
// An intrusive doubly linked list. The list owns its items and deletes them; an item belongs to
// at most one list at a time and leaves it only by being deleted through the list.

struct XListNode;

// Every object kept in an XList derives from this.
class XListItem {
public:
    XListItem();
    virtual ~XListItem();
    XListItem(const XListItem&) = delete;
    XListItem& operator=(const XListItem&) = delete;

private:
    friend class XList;
    XListNode* node_;  // null while the item is in no list
};

class XListBase {
public:
    virtual ~XListBase();
};

// A list is itself an item, so lists can be nested.
class XList : public XListBase, public XListItem {
public:
    XList();
    ~XList() override;  // DeleteAll
    XList(const XList&) = delete;
    XList& operator=(const XList&) = delete;

    // Takes ownership of item, which must be in no list; returns it.
    virtual XListItem* Append(XListItem* item);
    virtual XListItem* First() const;
    virtual XListItem* Last() const;
    // item must be in this list. Null at the end (or start).
    virtual XListItem* Next(const XListItem* item) const;
    virtual XListItem* Previous(const XListItem* item) const;

    int Count() const { return count_; }
    // Deletes every item, first to last.
    void DeleteAll();

private:
    XListNode* first_;
    XListNode* last_;
    int count_;
};
