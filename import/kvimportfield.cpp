/*
 * Works out a column's value from its raw text, and keeps the header's columns in a vector whose
 * indexes Position repeats. Add and Remove maintain that match; Next and Previous rely on it to
 * step without searching, so their argument must belong to this list.
 */
#include "import/kvimportfield.h"

#include <algorithm>

void KVImportField::SetValue(const XString& rawText) {
    RawText = rawText;
    if (LookupTable != nullptr)
        Value = LookupTable->Lookup(rawText.CStr());
    else
        Value = rawText;
    if (RemovalText.Length() > 0) Value.RemoveAll(RemovalText);
    if (RemovalChars.Length() > 0) Value.RemoveChars(RemovalChars);
    // Runs after the removals: with '-' removed and '0' stripped, "-007" becomes "007", then "7".
    if (LeadingStrip.Length() > 0) Value.TrimLeftChars(LeadingStrip);
    if (TrailingStrip.Length() > 0) Value.TrimRightChars(TrailingStrip);
}

KVImportField* KVImportFieldList::Add(std::unique_ptr<KVImportField> field) {
    field->Position = Count();
    items_.push_back(std::move(field));
    return items_.back().get();
}

KVImportField* KVImportFieldList::Next(const KVImportField* field) const {
    const int next = field->Position + 1;
    return next < Count() ? items_[next].get() : nullptr;
}

KVImportField* KVImportFieldList::Previous(const KVImportField* field) const {
    return field->Position > 0 ? items_[field->Position - 1].get() : nullptr;
}

KVImportField* KVImportFieldList::Find(int fieldId) const {
    int position = 0;
    return Find(fieldId, position);
}

KVImportField* KVImportFieldList::Find(int fieldId, int& position) const {
    for (int i = std::max(position, 0); i < Count(); ++i) {
        if (items_[i]->FieldId() == fieldId) {
            // With ids 5, 7, 5, repeated calls for 5 from position 0 leave it at 1, then 3.
            position = i + 1;
            return items_[i].get();
        }
    }
    position = Count();
    return nullptr;
}

void KVImportFieldList::Remove(KVImportField* field) {
    // Read before the erase, which destroys the field.
    const int position = field->Position;
    items_.erase(items_.begin() + position);
    for (int i = position; i < Count(); ++i) {
        items_[i]->Position = i;
    }
}
