#pragma once
// A growable array of untyped pointers. The vector never owns its items. Given a compare
// callback it keeps its items sorted (equal items in insertion order) and searches them by
// bisection. The capacity moves by whole grow steps: up one step when an insertion finds the
// array full, down one step when a removal leaves count == capacity - step. Allocation failures
// throw XException and leave the array and count as they were.
struct XMemBlock;

// Negative when probe sorts before element, 0 when equal, positive when after.
typedef int (*XCompareFn)(const void* probe, const void* element);

class XVector {
public:
    // A grow step below 1 is taken as 1. Without a callback the vector is unsorted.
    explicit XVector(int growStep, XCompareFn compare = nullptr);
    // Copies step, capacity, count and callback into a new array; the items are shared.
    XVector(const XVector& other);
    XVector& operator=(const XVector& other);
    virtual ~XVector();

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    int GrowStep() const { return growStep_; }

    // Grow step (at least 1), capacity and count all become n; 0 frees the array. New slots are
    // zeroed; with zeroAll every slot is.
    void SetSize(int n, bool zeroAll);
    // No bounds check.
    void* GetAt(int index) const;
    // The pointer array (null when there is none); count may be null.
    void** GetItems(int* count) const;

    void* Append(void* item);
    // Appends without a callback; with one, inserts after every item that is not greater.
    void* Add(void* item);
    // Returns the item without adding it when Find reports it present; otherwise Add.
    void* AddUnique(void* item);
    // An index at or past the count appends; a negative one is a caller error.
    void* InsertAt(void* item, int index);
    // No bounds check.
    void RemoveAt(int index);
    // Removes the item Find reports, if any.
    void Remove(void* item);
    // Frees the array; the grow step stays.
    void RemoveAll();

    // With a callback: BinarySearch. Without: the index of the same pointer, or the count when
    // absent (an empty vector leaves the index untouched). index may be null.
    bool Find(const void* item, int* index) const;
    // The element equal to probe, or null. index (may be null) receives the last position
    // probed: 0 for an empty vector. Needs the callback.
    void* BinarySearch(const void* probe, int* index) const;

private:
    void** Slots() const;
    // Reallocates the array to the given number of slots (none frees it) and sets the capacity.
    void SetCapacity(int slots);

    XMemBlock* items_;
    int growStep_;
    int capacity_;
    int count_;
    XCompareFn compare_;
};

// Walks the items the vector held when the iterator was made; the vector must not change
// meanwhile.
class XVectorIterator {
public:
    explicit XVectorIterator(const XVector& vector);
    // The next item, null once all were given.
    void* Next();

private:
    void** items_;
    int count_;
    int next_;
};
