#include "optimiser/kvldboptimtablebuilder.h"

// Placeholder until student schedules and aggregates are rebuilt.
void KVLDBOptimTableBuilder::RecalcSchedulesAndAttendance(const ProviderFilters*) {}
