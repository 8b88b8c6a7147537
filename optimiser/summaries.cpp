// The summaries the Auguron build reads from persons and their satellite records.
#include <memory>
#include <vector>

#include "core/xexception.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// The table as its class, for the index accessors of that class.
template <class T>
T* TableAs(XDBTable* table) {
    T* typed = dynamic_cast<T*>(table);
    if (typed == nullptr)
        XThrowError(0, "Table %s is not of the kind this step reads.", table->GetName());
    return typed;
}

// The records a walk of one index range gives, read whole: `key` holds the range's key fields
// and `compare` orders the index like its own comparator on that prefix. The range is read
// before the caller changes any of them.
template <class R>
std::vector<std::unique_ptr<R>> ReadRange(XDBIndex* index, const XDBRecord& key,
                                          XDBCompareFn compare, bool visibleOnly) {
    std::vector<std::unique_ptr<R>> records;
    XDBIndexSearch search(index);
    for (std::unique_ptr<XDBRecord> found = visibleOnly ? search.FindFirstVisibleWith(key, compare)
                                                        : search.FindFirstWith(key, compare);
         found; found = visibleOnly ? search.FindNextVisibleWith(key, compare)
                                    : search.FindNextWith(key, compare)) {
        records.push_back(XDBRecordAs<R>(std::move(found)));
    }
    return records;
}

// Every visible record of one owner, through an index that orders by OwnerIdx first.
template <class R>
std::vector<std::unique_ptr<R>> VisibleOwned(XDBIndex* index, std::uint32_t owner) {
    R key(index->GetTable()->GetDatabase());
    key.SetOwnerIdx(owner);
    return ReadRange<R>(index, key, XDBRecord::CompareOwner, true);
}

bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

}  // namespace

std::uint32_t KVLDBOptimTableBuilder::GetMaxNoteLevel(XDBTable* notes, std::uint32_t owner) {
    KVDBNoteTable* table = TableAs<KVDBNoteTable>(notes);
    if (table->GetOpenMode() != kXDBOpenWrite) table->OpenWrite();
    std::uint32_t level = 0;
    for (std::unique_ptr<KVDBNote>& note :
         VisibleOwned<KVDBNote>(table->GetOwnerKeyIndex(), owner)) {
        if (IsEmpty(note->GetTitle()) && IsEmpty(note->GetContent())) {
            note->SetVisible(false);
            table->StoreRecord(note.get());
        } else if (note->GetSeverity() > level) {
            level = note->GetSeverity();
        }
    }
    return level;
}

// Placeholders until persons and records are summarised.
void KVLDBOptimTableBuilder::RemoveMissingPersons() {}
void KVLDBOptimTableBuilder::OrderContacts(XDBTable*, XDBTable*) {}
void KVLDBOptimTableBuilder::RecalcNoteLevel(XDBTable*, XDBTable*) {}
void KVLDBOptimTableBuilder::ApplyMedConditionDefaults(XDBTable*) {}
void KVLDBOptimTableBuilder::RecalcMedConditionLevel(XDBTable*, XDBTable*) {}
void KVLDBOptimTableBuilder::RecalcConductStatus(XDBTable*) {}
void KVLDBOptimTableBuilder::OptimizeConductRecords() {}
void KVLDBOptimTableBuilder::RecalcFeeBalances() {}
