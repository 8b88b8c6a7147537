#include "import/kvuniversalimport.h"

// Placeholders until the school structure is stored: each line is read and nothing is stored.
void KVUniversalImport::StoreCalendarFields() {}
void KVUniversalImport::StoreTermFields() {}
void KVUniversalImport::StoreBinFields() {}
void KVUniversalImport::StorePeriodFields() {}
void KVUniversalImport::StoreRotDayFields() {}
void KVUniversalImport::StoreTimeFrameFields() {}
void KVUniversalImport::StoreBellFields() {}
void KVUniversalImport::StoreTumbleFields() {}
void KVUniversalImport::StoreRoomFields() {}
void KVUniversalImport::StoreCourseFields() {}
void KVUniversalImport::StoreSectionFields() {}
void KVUniversalImport::StoreLunchFields() {}
void KVUniversalImport::StoreFeeAccountFields() {}
