// Lookup-table lines: each names a table of the import and a code, and may give the code's
// description; columns with '@' map their codes through these tables.
#include "import/kvfieldids.h"
#include "import/kvimportfield.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"

void KVUniversalImport::StoreLutFields() {
    const XString name = GetFieldValue(headerState_->KeyField);
    if (name.Length() == 0) return;
    KVLut* table = state_->lookupTables.FindOrCreateLut(name.CStr());
    KVLut::Entry* entry = nullptr;
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        if (field->FieldId() == kLutCode) {
            const XString code = GetFieldValue(field);
            entry = table->FindOrAddEntry(code.CStr());
        } else if (field->FieldId() == kLutDesc && entry != nullptr) {
            entry->Description = CaseText(GetFieldValue(field));
        }
    }
}
