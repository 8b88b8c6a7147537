#include "import/kvimportfield.h"

#include <algorithm>

void KVImportField::SetValue(const XString& rawText) {
    RawText = rawText;
    Value = rawText;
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
    for (const auto& field : items_) {
        if (field->FieldId() == fieldId) {
            return field.get();
        }
    }
    return nullptr;
}

void KVImportFieldList::Remove(KVImportField* field) {
    const int position = field->Position;
    items_.erase(items_.begin() + position);
    for (int i = position; i < Count(); ++i) {
        items_[i]->Position = i;
    }
}
