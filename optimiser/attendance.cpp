#include "optimiser/kvldboptimtablebuilder.h"

// Placeholders until attendance is placed on the calendar grid and totalled.
void KVLDBOptimTableBuilder::ExpandPeriodAttendance() {}
void KVLDBOptimTableBuilder::ExpandSectionAttendance() {}
void KVLDBOptimTableBuilder::TotalPeriodAttendance() {}
void KVLDBOptimTableBuilder::TotalDailyAttendance() {}
