#include "import/kvuniversalimport.h"

// Placeholders until the person records are stored: each line is read and nothing is stored.
void KVUniversalImport::StoreStudentFields() {}
void KVUniversalImport::StoreStaffFields() {}
void KVUniversalImport::StoreContactFields() {}
void KVUniversalImport::StoreMedConditFields() {}
void KVUniversalImport::StoreMedConditTypeFields() {}
void KVUniversalImport::StoreMedHistFields() {}
void KVUniversalImport::StoreMedHistTypeFields() {}
void KVUniversalImport::StoreNoteFields() {}
