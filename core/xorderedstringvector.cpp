/*
 * Keeps XString copies sorted by handing its comparison function to XVector, which stores untyped
 * pointers.
 */
#include "core/xorderedstringvector.h"

#include <memory>

int XOrderedStringVectorCompare(const void* probe, const void* element) {
    return static_cast<const XString*>(probe)->Compare(
        static_cast<const XString*>(element)->CStr());
}

XOrderedStringVector::XOrderedStringVector(int growStep)
    : XVector(growStep, XOrderedStringVectorCompare) {}

XOrderedStringVector::~XOrderedStringVector() {
    // The cast holds only if every element is a heap XString, including those put in through the
    // inherited Add.
    for (int i = Count() - 1; i >= 0; --i) delete static_cast<XString*>(GetAt(i));
}

XString* XOrderedStringVector::AddCopy(const XString& text) {
    auto copy = std::make_unique<XString>(text);
    // Released only after Add succeeds, so a throw there frees the copy.
    Add(copy.get());
    return copy.release();
}

bool XOrderedStringVector::Contains(const XString& text) const {
    return BinarySearch(&text, nullptr) != nullptr;
}
