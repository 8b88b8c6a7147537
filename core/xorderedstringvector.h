#pragma once
// A sorted vector of heap strings. The vector owns its strings and deletes them; equal strings
// are kept, in insertion order.
#include "core/xstring.h"
#include "core/xvector.h"

// XString::Compare of the probe with the element (both XString*): signed character order.
int XOrderedStringVectorCompare(const void* probe, const void* element);

class XOrderedStringVector : public XVector {
public:
    explicit XOrderedStringVector(int growStep);
    ~XOrderedStringVector() override;
    XOrderedStringVector(const XOrderedStringVector&) = delete;
    XOrderedStringVector& operator=(const XOrderedStringVector&) = delete;

    // Inserts a copy after the equal strings; the vector owns the returned copy.
    XString* AddCopy(const XString& text);
    bool Contains(const XString& text) const;
};
