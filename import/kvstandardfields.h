#pragma once
// The standard header vocabulary of the universal extract format: every field id with the names
// a header may give it, in registration order. The importer registers the rows in this order; a
// name ending in "#" also answers to the name with "N" in place of the "#" and to the name
// without it. The ids of import/kvfieldids.h that no header can name have no row.

struct KVStandardField {
    int FieldId;
    // At most seven names, the first the primary one; unused slots are null.
    const char* Names[7];
};

// The rows, in registration order; kKVStandardFieldCount of them.
extern const KVStandardField kKVStandardFields[];
extern const int kKVStandardFieldCount;
