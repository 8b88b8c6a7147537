/*
 * Stores pointers in one memory block that grows and shrinks by growStep_ slots, with SetCapacity
 * doing the allocating and resizing. With a compare callback, Add finds its slot through
 * BinarySearch, and Find, Remove and AddUnique rely on the same search. Append and InsertAt do not
 * consult the callback, so a caller using them directly on a sorted vector must keep the order, or
 * later searches may miss items. Both grow the array before they store the item or raise count_,
 * so a failed allocation leaves the contents as they were.
 */
#include "core/xvector.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/xexception.h"
#include "core/xmemory.h"

XVector::XVector(int growStep, XCompareFn compare)
    : items_(nullptr),
      growStep_(growStep < 1 ? 1 : growStep),
      capacity_(0),
      count_(0),
      compare_(compare) {}

XVector::XVector(const XVector& other)
    : items_(nullptr),
      growStep_(other.growStep_),
      capacity_(0),
      count_(0),
      compare_(other.compare_) {
    SetCapacity(other.capacity_);
    if (other.count_ > 0) {
        std::memcpy(Slots(), other.Slots(), static_cast<std::size_t>(other.count_) * sizeof(void*));
    }
    count_ = other.count_;
}

// The copy is made before any member changes, so a failed allocation leaves this vector intact.
// After the swaps the copy's destructor frees the old array.
XVector& XVector::operator=(const XVector& other) {
    if (this != &other) {
        XVector copy(other);
        std::swap(items_, copy.items_);
        std::swap(growStep_, copy.growStep_);
        std::swap(capacity_, copy.capacity_);
        std::swap(count_, copy.count_);
        std::swap(compare_, copy.compare_);
    }
    return *this;
}

XVector::~XVector() {
    XMemBlockFree(items_);
}

void** XVector::Slots() const {
    return static_cast<void**>(XMemBlockData(items_));
}

void XVector::SetCapacity(int slots) {
    assert(slots >= 0);
    if (slots == 0) {
        XMemBlockFree(items_);
        items_ = nullptr;
        capacity_ = 0;
        return;
    }
    // The block's size is an int of bytes.
    const std::int64_t bytes = static_cast<std::int64_t>(slots) * sizeof(void*);
    if (bytes > INT_MAX) {
        XThrowError(
            0, "%s",
            items_ != nullptr ? "Failed to reallocate memory." : "Failed to allocate memory.");
    }
    if (items_ == nullptr) {
        items_ = XMemBlockAlloc(static_cast<int>(bytes));
    } else {
        XMemBlockResize(items_, static_cast<int>(bytes));
    }
    capacity_ = slots;
}

void XVector::SetSize(int n, bool zeroAll) {
    assert(n >= 0);
    const int oldCapacity = capacity_;
    SetCapacity(n);
    if (n > 0) {
        const int from = zeroAll ? 0 : (oldCapacity < n ? oldCapacity : n);
        std::memset(Slots() + from, 0, static_cast<std::size_t>(n - from) * sizeof(void*));
    }
    // A step of 0 would let the next Append store past the array.
    growStep_ = n < 1 ? 1 : n;
    count_ = n;
}

void* XVector::GetAt(int index) const {
    assert(index >= 0 && index < count_);
    return Slots()[index];
}

void** XVector::GetItems(int* count) const {
    if (count != nullptr) *count = count_;
    return Slots();
}

void* XVector::Append(void* item) {
    // The sum is made in 64 bits and capped at INT_MAX, so it cannot wrap to a negative number; a
    // capacity that high is then rejected by SetCapacity's byte check.
    if (count_ == capacity_) {
        SetCapacity(static_cast<int>(
            std::min<std::int64_t>(static_cast<std::int64_t>(capacity_) + growStep_, INT_MAX)));
    }
    Slots()[count_++] = item;
    return item;
}

void* XVector::Add(void* item) {
    if (compare_ == nullptr) return Append(item);
    // BinarySearch leaves b at an equal item or at the last one probed, which may be next to the
    // right slot, so the walks below settle it. With keys 10, 20, 20, 30, adding 20 finds index 1
    // and moves to 3, after its equals; with 10, 20, 30, adding 15 ends the search at index 0 and
    // moves to 1.
    int b = 0;
    void** slots = Slots();
    if (BinarySearch(item, &b) != nullptr) {
        while (b < count_ && compare_(item, slots[b]) == 0) ++b;
    } else {
        while (b < count_ && compare_(item, slots[b]) >= 0) ++b;
        if (b == count_) return Append(item);
        while (b > 0 && compare_(item, slots[b - 1]) < 0) --b;
    }
    return InsertAt(item, b);
}

void* XVector::AddUnique(void* item) {
    int index = 0;
    if (Find(item, &index)) return item;
    return Add(item);
}

void* XVector::InsertAt(void* item, int index) {
    assert(index >= 0);
    if (index >= count_) return Append(item);
    if (count_ == capacity_) {
        SetCapacity(static_cast<int>(
            std::min<std::int64_t>(static_cast<std::int64_t>(capacity_) + growStep_, INT_MAX)));
    }
    void** slots = Slots();
    std::memmove(slots + index + 1, slots + index,
                 static_cast<std::size_t>(count_ - index) * sizeof(void*));
    slots[index] = item;
    ++count_;
    return item;
}

void XVector::RemoveAt(int index) {
    assert(index >= 0 && index < count_);
    void** slots = Slots();
    std::memmove(slots + index, slots + index + 1,
                 static_cast<std::size_t>(count_ - index - 1) * sizeof(void*));
    --count_;
    // Shrinks only when a whole step is spare: with step 4 and capacity 8, the removal that takes
    // the count from 5 to 4 cuts the capacity to 4.
    if (count_ == capacity_ - growStep_) SetCapacity(capacity_ - growStep_);
}

// With a callback this removes an item that compares equal, which need not be the same pointer,
// and only one per call.
void XVector::Remove(void* item) {
    int index = 0;
    if (Find(item, &index)) RemoveAt(index);
}

void XVector::RemoveAll() {
    SetCapacity(0);
    count_ = 0;
}

bool XVector::Find(const void* item, int* index) const {
    if (compare_ != nullptr) return BinarySearch(item, index) != nullptr;
    if (count_ == 0) return false;
    void** slots = Slots();
    int i = 0;
    while (i < count_ && slots[i] != item) ++i;
    if (index != nullptr) *index = i;
    return i < count_;
}

void* XVector::BinarySearch(const void* probe, int* index) const {
    assert(compare_ != nullptr);
    if (count_ == 0) {
        if (index != nullptr) *index = 0;
        return nullptr;
    }
    void** slots = Slots();
    unsigned lo = 0;
    unsigned hi = static_cast<unsigned>(count_) - 1;
    unsigned mid = 0;
    void* found = nullptr;
    do {
        mid = (lo + hi) / 2;
        const int c = compare_(probe, slots[mid]);
        if (c == 0) {
            found = slots[mid];
            break;
        }
        if (c > 0) {
            lo = mid + 1;
        } else {
            // hi is unsigned, so mid - 1 at 0 would wrap to a huge value and the loop would go on
            // probing outside the array.
            if (mid == 0) break;
            hi = mid - 1;
        }
    } while (lo <= hi);
    if (index != nullptr) *index = static_cast<int>(mid);
    return found;
}

// Takes the array pointer and the count once, so a later reallocation could leave items_ pointing
// at the old block.
XVectorIterator::XVectorIterator(const XVector& vector) : items_(nullptr), count_(0), next_(0) {
    items_ = vector.GetItems(&count_);
}

void* XVectorIterator::Next() {
    return next_ < count_ ? items_[next_++] : nullptr;
}
