#include "optimiser/kvldboptimtablebuilder.h"

// Placeholders until meetings, classes and section schedules are built.
void KVLDBOptimTableBuilder::ExpandImportedMeetings() {}
void KVLDBOptimTableBuilder::BuildClassTable() {}
void KVLDBOptimTableBuilder::BuildSectionSchedules() {}
void KVLDBOptimTableBuilder::FillSectionDateRanges() {}
