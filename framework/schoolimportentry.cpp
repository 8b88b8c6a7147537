#include "framework/schoolimportentry.h"

bool SchoolImportEntry::SetCreator(const char* text) {
    if (Creator.Length() != 0 && !Creator.Equals(text)) return false;
    Creator.Assign(text);
    return true;
}

bool SchoolImportEntry::SetExportDateTime(const char* text, const char* pattern) {
    XDate parsed;
    if (!parsed.Parse(pattern, text)) return false;
    // No date is the day number -1, below every date, so it never replaces a stored one.
    if (parsed > ExportDate) ExportDate = parsed;
    return true;
}

SchoolList::SchoolList() = default;

SchoolList::~SchoolList() {
    Clear();
}

SchoolImportEntry& SchoolList::Append(std::unique_ptr<SchoolImportEntry> entry) {
    // Appended before it is released, so that a failed growth leaves the entry to its owner.
    entries_.Append(entry.get());
    return *entry.release();
}

void SchoolList::Clear() {
    for (int i = 0; i < Count(); ++i) delete At(i);
    entries_.RemoveAll();
}

SchoolList& SchoolImportList() {
    // Never destroyed, so that the entries stay reachable until the process ends.
    static SchoolList* const list = new SchoolList();
    return *list;
}
