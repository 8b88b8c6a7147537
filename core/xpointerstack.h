#pragma once
// A stack of untyped pointers; the top is the last element. The stack never owns its items.
#include <memory>

class XVector;

class XPointerStack {
public:
    XPointerStack();
    ~XPointerStack();
    XPointerStack(const XPointerStack&) = delete;
    XPointerStack& operator=(const XPointerStack&) = delete;

    void Push(void* item);
    // The top item, removed; null when empty.
    void* Pop();
    // The top item, null when empty.
    void* Top() const;
    int Count() const;
    // Counted from the bottom; no bounds check.
    void* GetAt(int index) const;

private:
    // Grow step 1: the array follows the depth exactly.
    std::unique_ptr<XVector> vector_;
};
