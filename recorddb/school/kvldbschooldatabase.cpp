#include "recorddb/school/kvldbschooldatabase.h"

#include <memory>

namespace {

// Opens the table for writing, runs the step and closes the table, also when the step fails
// (the step's error is the one passed on).
template <class Step>
void WithTableOpenForWrite(XDBTable* table, Step step) {
    table->OpenWrite();
    try {
        step();
    } catch (...) {
        try {
            table->Close();
        } catch (...) {
        }
        throw;
    }
    table->Close();
}

struct GradeDefault {
    const char* key;
    std::uint32_t fieldType;
};
constexpr GradeDefault kGradeDefaults[] = {{"EAbs", 5}, {"UAbs", 6}, {"Late", 7}};

}  // namespace

KVLDBSchoolDatabase::KVLDBSchoolDatabase(const XFileSpec& folder, std::uint32_t memoryBudget,
                                         KVDBDatabase* owner)
    : KVDBSchoolDatabase(folder, memoryBudget, owner) {
#define KVLDB_SCHOOL_TABLE_CREATE(stem, Class) \
    stem##_ = AddTable(std::make_unique<Class>(this, #stem));
    KVLDB_SCHOOL_TABLES(KVLDB_SCHOOL_TABLE_CREATE)
#undef KVLDB_SCHOOL_TABLE_CREATE
    AddIndexes();
}

KVLDBSchoolDatabase::~KVLDBSchoolDatabase() = default;

void KVLDBSchoolDatabase::AddIndexes() {
    // Each table's helper installs every index this database gives the table, in the table's
    // slot order. The tables are taken in the order of their first index in the list of search
    // indexes, so each table receives its indexes in the list's order; STAF's name orders FNAM
    // and LNAM, last in the list, come with its key index. TUMP's owner-and-key order is
    // installed under the key code ADMK, and CDOU's TargetIdx order under TIDX, since its class
    // already has a TARG (the target's name) and the two need separate index files.
    ATTC()->AddLocalIndexes();       // ADMK
    ATTR()->AddLocalIndexes();       // ADMK
    BELL()->AddLocalIndexes();       // ADMK
    BELT()->AddLocalIndexes();       // OADM
    BINS()->AddLocalIndexes();       // ADMK, OADM, SEDT
    CALE()->AddLocalIndexes();       // ADMK
    CDIN()->AddLocalIndexes();       // ADMK
    CDOU()->AddLocalIndexes();       // OADM, TIDX
    CDIN_TYPE()->AddLocalIndexes();  // ADMK
    CDOU_REAS()->AddLocalIndexes();  // ADMK
    CDOU_STAT()->AddLocalIndexes();  // ADMK
    CDOU_TYPE()->AddLocalIndexes();  // ADMK
    CORS()->AddLocalIndexes();       // ADMK
    FEAC()->AddLocalIndexes();       // ADMK
    PERD()->AddLocalIndexes();       // ADMK, OADM
    ROOM()->AddLocalIndexes();       // ADMK
    ROTD()->AddLocalIndexes();       // ADMK, OADM
    SECT()->AddLocalIndexes();       // ADMK, NMRM
    STUD()->AddLocalIndexes();       // ADMK
    STUD_ASEC()->AddLocalIndexes();  // STTD
    STAF()->AddLocalIndexes();       // ADMK, FNAM, LNAM
    TERM()->AddLocalIndexes();       // ADMK, OADM
    TIMF()->AddLocalIndexes();       // ADMK, OADM
    TUMB()->AddLocalIndexes();       // ADMK
    TUMP()->AddLocalIndexes();       // ADMK (owner and key)
    AUGR()->AddLocalIndexes();       // ADMK
}

void KVLDBSchoolDatabase::InitializeNew() {
    KVDBSchoolDatabase::InitializeNew();
    WithTableOpenForWrite(CALE(), [this] {
        std::unique_ptr<KVDBCalendar> calendar = CALE()->Read(0);
        if (!calendar) calendar = std::make_unique<KVDBCalendar>(this);
        calendar->SetAdminKey("");
        calendar->SetName("Default Calendar");
        CALE()->StoreRecord(calendar.get());
    });
    WithTableOpenForWrite(PERD(), [this] {
        std::unique_ptr<KVDBPeriod> period = PERD()->Read(0);
        if (!period) period = std::make_unique<KVDBPeriod>(this);
        period->SetAdminKey("AFTER");
        period->SetCode("");
        period->SetName("");
        period->SetIsAfterPeriod(true);
        period->SetOwnerIdx(0xFFFFFFFFu);
        period->SetDefinedExplicit(true);
        PERD()->StoreRecord(period.get());
    });
    WithTableOpenForWrite(GDEF(), [this] {
        std::int32_t n = 0;
        for (const GradeDefault& grade : kGradeDefaults) {
            std::unique_ptr<XDBCustomFieldDef> def =
                XDBRecordAs<XDBCustomFieldDef>(GDEF()->ReadRecord(n++));
            if (!def) def = std::make_unique<XDBCustomFieldDef>(this);
            def->SetImportKey(grade.key);
            def->SetTitle(grade.key);
            def->SetFieldType(grade.fieldType);
            GDEF()->StoreRecord(def.get());
        }
    });
}
