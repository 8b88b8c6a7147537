#include "import/kvuniversalimport.h"

// Placeholders until attendance, conduct, grades and fees are stored: each line is read and nothing
// is stored.
void KVUniversalImport::StoreAttCodeFields() {}
void KVUniversalImport::StoreAttReasonFields() {}
void KVUniversalImport::StoreAttendanceFields() {}
void KVUniversalImport::StoreCndInTypeFields() {}
void KVUniversalImport::StoreCndOutTypeFields() {}
void KVUniversalImport::StoreCndOutReasonFields() {}
void KVUniversalImport::StoreCndOutStatusFields() {}
void KVUniversalImport::StoreConductFields() {}
void KVUniversalImport::StoreGradeFields() {}
void KVUniversalImport::StoreGradeScoreFields() {}
void KVUniversalImport::StoreFeeFields() {}
