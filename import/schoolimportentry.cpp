#include "import/schoolimportentry.h"

#include "core/xvector.h"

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

XVector& SchoolImportList() {
    // Never destroyed, so that the entries it points to stay reachable until the process ends.
    static XVector* const list = new XVector(5);
    return *list;
}
