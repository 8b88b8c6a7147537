#include "optimiser/kvldboptimtablebuilder.h"

// Placeholders until persons and records are summarised.
void KVLDBOptimTableBuilder::RemoveMissingPersons() {}
void KVLDBOptimTableBuilder::OrderContacts(XDBTable*, XDBTable*) {}
void KVLDBOptimTableBuilder::RecalcNoteLevel(XDBTable*, XDBTable*) {}
void KVLDBOptimTableBuilder::ApplyMedConditionDefaults(XDBTable*) {}
void KVLDBOptimTableBuilder::RecalcMedConditionLevel(XDBTable*, XDBTable*) {}
void KVLDBOptimTableBuilder::RecalcConductStatus(XDBTable*) {}
void KVLDBOptimTableBuilder::OptimizeConductRecords() {}
void KVLDBOptimTableBuilder::RecalcFeeBalances() {}
