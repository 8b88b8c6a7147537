/*
 * Builds a stack on an XVector by adding and removing at its end.
 */
#include "core/xpointerstack.h"

#include "core/xvector.h"

XPointerStack::XPointerStack() : vector_(std::make_unique<XVector>(1)) {}

// Defined here because the unique_ptr needs the complete XVector to delete it.
XPointerStack::~XPointerStack() = default;

void XPointerStack::Push(void* item) {
    vector_->Add(item);
}

void* XPointerStack::Pop() {
    const int count = vector_->Count();
    // A pushed null looks like an empty stack to callers of Pop and Top; Count tells them apart.
    if (count == 0) return nullptr;
    void* top = vector_->GetAt(count - 1);
    vector_->RemoveAt(count - 1);
    return top;
}

void* XPointerStack::Top() const {
    const int count = vector_->Count();
    return count > 0 ? vector_->GetAt(count - 1) : nullptr;
}

int XPointerStack::Count() const {
    return vector_->Count();
}

void* XPointerStack::GetAt(int index) const {
    return vector_->GetAt(index);
}
