#include "optimiser/kvldboptimtablebuilder.h"

// Placeholders until the calendar pass puts calendars, terms and the date grid in order.
int KVLDBOptimTableBuilder::ReorderCalendarPeriodsAndTimeFrames(
    KVLDBSchoolDatabase* schoolDatabase) {
    SchoolDatabase_ = schoolDatabase;
    return 0;
}
void KVLDBOptimTableBuilder::NameCurrentBin() {}
void KVLDBOptimTableBuilder::OptimizeCalendars() {}
