// The teacher edition's data filters: the current teacher among the staff, the teacher's
// students, and, after the optimiser, the data of other students and other staff emptied,
// detached or hidden as the edition's filters decide.
//
// Each table is walked once in record-number order, deciding every record by its owner. Storing
// a record never moves its number, so a walk that changes owners and keys neither skips nor
// revisits a record, whatever the table's indexes do; an owner or linked record number of -1 or
// past its table's end names nobody and is passed over.
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/xdate.h"
#include "core/xstring.h"
#include "core/xtime.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "framework/teachercontext.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "platform/codepage.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// Custom-field definition kinds (FieldType) the student filters know.
constexpr std::uint32_t kBasicFields = 0;
constexpr std::uint32_t kContactFields = 1;
constexpr std::uint32_t kSchoolFields = 2;
// Value types of contact fields that staff keep while their contacts are included.
constexpr std::uint32_t kPhoneValue = 1;
constexpr std::uint32_t kEmailValue = 2;
// The note severity and the medical level that the filters never clear.
constexpr std::uint32_t kKeptNoteSeverity = 2;
constexpr std::uint32_t kClearedMedicalLevel = 0;

bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

// The record number of the owner when it names a record of a table of `count` records.
bool OwnedWithin(const XDBRecord& record, std::size_t count, std::uint32_t* owner) {
    *owner = record.GetOwnerIdx();
    return *owner < count;
}

// Every record of the table in record-number order, as R. Each is stored after `change`, which
// the table writes only when a setter really changed a value.
template <class R, class Table, class Change>
void ChangeEach(Table* table, Change change) {
    table->OpenWrite();
    const std::uint32_t count = table->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<R> record = XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n)));
        if (!record) continue;
        change(*record);
        table->StoreRecord(record.get());
    }
    table->Close();
}

// Every record of the table in record-number order, read only.
template <class R, class Table, class Visit>
void ReadEach(Table* table, Visit visit) {
    table->OpenRead(nullptr);
    const std::uint32_t count = table->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<R> record = XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n)));
        if (record) visit(*record);
    }
    table->Close();
}

// The record number of the staff member whose AdminKey equals the key exactly (case and length
// included), the first in record-number order; -1 when there is none. The empty key names
// nobody: a staff record without a key is no teacher.
std::int32_t FindTeacher(KVDBStaffTable* staff, const XString& key,
                         std::unique_ptr<KVDBStaff>* out) {
    if (key.Length() == 0) return -1;
    std::int32_t found = -1;
    staff->OpenRead(nullptr);
    const std::uint32_t count = staff->GetRecordCount();
    for (std::uint32_t n = 0; n < count && found < 0; ++n) {
        std::unique_ptr<KVDBStaff> record = staff->Read(static_cast<std::int32_t>(n));
        if (!record) continue;
        const char* adminKey = record->GetAdminKey();
        if (std::strcmp(adminKey != nullptr ? adminKey : "", key.CStr()) != 0) continue;
        found = static_cast<std::int32_t>(n);
        if (out != nullptr) *out = std::move(record);
    }
    staff->Close();
    return found;
}

std::int32_t FindTeacher(KVDBStaffTable* staff) {
    return FindTeacher(staff, TeacherContext::instance().GetTeacherKey(), nullptr);
}

// RecordIdx alone: with RECO, walks every link to one record.
int CompareLinkedRecord(const XDBRecord* key, const XDBRecord* stored) {
    const std::uint32_t a = static_cast<const XDBOwnedRecord*>(key)->GetRecordIdx();
    const std::uint32_t b = static_cast<const XDBOwnedRecord*>(stored)->GetRecordIdx();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The visible links the index range of `key` holds, read whole before anything changes.
std::vector<std::unique_ptr<XDBRecord>> VisibleLinks(XDBIndex* index, const XDBOwnedRecord& key,
                                                     XDBCompareFn compare) {
    std::vector<std::unique_ptr<XDBRecord>> links;
    XDBIndexSearch search(index);
    for (std::unique_ptr<XDBRecord> found = search.FindFirstVisibleWith(key, compare); found;
         found = search.FindNextVisibleWith(key, compare))
        links.push_back(std::move(found));
    return links;
}

// What the filters answer for one kind of student: the teacher's own (current) or another.
struct StudentRules {
    explicit StudentRules(const ProviderFilters& filters, bool current)
        : current(current),
          demographics(filters.includeStudentDemographics(current)),
          schoolInfo(filters.includeStudentSchoolInfo(current)),
          lockers(filters.includeStudentLockers(current)),
          parking(filters.includeStudentParking(current)),
          contacts(filters.includeStudentContacts(current)),
          medical(filters.includeStudentMedical(current)),
          notes(filters.includeStudentNotes(current)) {}

    // Whether a custom value of a definition of this kind stays.
    bool KeepsCustom(std::uint32_t fieldType) const {
        switch (fieldType) {
            case kBasicFields:
                return demographics;
            case kContactFields:
                return contacts;
            case kSchoolFields:
                return schoolInfo;
            default:
                return true;
        }
    }

    bool current;
    bool demographics;
    bool schoolInfo;
    bool lockers;
    bool parking;
    bool contacts;
    bool medical;
    bool notes;
};

// The cleared form of a note the filters do not let through.
void ClearNote(KVDBNote& note) {
    note.SetTitle("");
    note.SetContent("");
    note.SetVisible(false);
    note.SetAuthorStaffIdx(kXDBNone);
    note.SetDate(XDate(0));
    note.SetTime(XTime(0));
}

// Hides the conditions of level 0 of the owners `clears` selects and notes, per owner, whether
// a visible condition of another level remains.
template <class Clears>
void FilterConditions(XDBCustomFieldTable* table, std::size_t owners, Clears clears,
                      std::vector<char>* keepsLevel) {
    keepsLevel->assign(owners, 0);
    ChangeEach<XDBCustomField>(table, [&](XDBCustomField& condition) {
        std::uint32_t owner = 0;
        if (!OwnedWithin(condition, owners, &owner) || !clears(owner)) return;
        if (condition.GetValueType() == kClearedMedicalLevel)
            condition.SetVisible(false);
        else if (condition.IsVisible())
            (*keepsLevel)[owner] = 1;
    });
}

// Clears the notes of other severities of the owners `clears` selects and notes, per owner,
// whether a visible note of the kept severity remains.
template <class Clears>
void FilterNotes(KVDBNoteTable* table, std::size_t owners, Clears clears,
                 std::vector<char>* keepsSeverity) {
    keepsSeverity->assign(owners, 0);
    ChangeEach<KVDBNote>(table, [&](KVDBNote& note) {
        std::uint32_t owner = 0;
        if (!OwnedWithin(note, owners, &owner) || !clears(owner)) return;
        if (note.GetSeverity() != kKeptNoteSeverity)
            ClearNote(note);
        else if (note.IsVisible())
            (*keepsSeverity)[owner] = 1;
    });
}

XDate LastDay() {
    XDate date;
    date.SetYMD(3999, 12, 31);
    return date;
}

}  // namespace

// ---- the teacher and the teacher's students ----

int KVUniversalImport::FindCurrentTeacherInfo(SchoolImportEntry* /*entry*/, QStringList* results) {
    Log(loglevel::kInfo, "Finding current staff info", "KVUniversalImport::FindCurrentTeacherInfo");
    std::unique_ptr<KVDBStaff> teacher;
    if (FindTeacher(schoolDatabase_->STAF(), TeacherContext::instance().GetTeacherKey(), &teacher) <
        0) {
        if (results != nullptr) results->clear();
        return 1;
    }
    const QString id = platform::NarrowToQt(teacher->GetIDNumber());
    QString name = id;
    if (!IsEmpty(teacher->GetLastName()) || !IsEmpty(teacher->GetFirstName()) ||
        !IsEmpty(teacher->GetMiddleName())) {
        name = platform::NarrowToQt(teacher->GetLastName()) + QStringLiteral(", ") +
               platform::NarrowToQt(teacher->GetFirstName()) + QStringLiteral(" ") +
               platform::NarrowToQt(teacher->GetMiddleName());
    }
    if (results != nullptr) {
        results->append(QStringLiteral("teachername=\"") + name + QStringLiteral("\""));
        results->append(QStringLiteral("teacherid=\"") + id + QStringLiteral("\""));
    }
    return 0;
}

void KVUniversalImport::FindCurrentStudentsForTeacher(SchoolImportEntry* entry) {
    Log(loglevel::kInfo, LogMessage("Find current Students for %1", logtext::Program(entry->Name)),
        "KVUniversalImport::FindCurrentStudentsForTeacher");
    KVLDBSchoolDatabase* db = schoolDatabase_.get();
    const std::int32_t teacher = FindTeacher(db->STAF());
    if (teacher < 0) return;
    TeacherContext& context = TeacherContext::instance();

    // The teacher's sections, through the teacher's visible links.
    std::vector<std::uint32_t> sections;
    {
        KVDBPersonSectionTable* links = db->STAF_SECT();
        links->OpenRead(links->GetOwnerRecordIndex());
        XDBOwnedRecord key(db);
        key.SetOwnerIdx(static_cast<std::uint32_t>(teacher));
        for (const auto& link :
             VisibleLinks(links->GetOwnerRecordIndex(), key, XDBRecord::CompareOwner))
            sections.push_back(static_cast<const XDBOwnedRecord&>(*link).GetRecordIdx());
        links->Close();
    }

    KVDBStudentTable* students = db->STUD();
    // The students of those sections, through each section's visible links.
    std::vector<std::uint32_t> enrolled;
    {
        KVDBPersonSectionTable* links = db->STUD_SECT();
        links->OpenRead(links->GetRecordOwnerIndex());
        XDBOwnedRecord key(db);
        for (std::uint32_t section : sections) {
            if (section == kXDBNone) continue;
            key.SetRecordIdx(section);
            for (const auto& link :
                 VisibleLinks(links->GetRecordOwnerIndex(), key, CompareLinkedRecord))
                enrolled.push_back(link->GetOwnerIdx());
        }
        links->Close();
    }

    students->OpenRead(nullptr);
    const std::uint32_t count = students->GetRecordCount();
    for (std::uint32_t student : enrolled) {
        if (student >= count) continue;
        std::unique_ptr<KVDBStudent> record = students->Read(static_cast<std::int32_t>(student));
        if (record) context.AddStudentKey(record->GetAdminKey());
    }
    // Students the teacher counsels belong to the teacher whatever their sections.
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBStudent> record = students->Read(static_cast<std::int32_t>(n));
        if (record && record->GetCounselorIdx() == static_cast<std::uint32_t>(teacher))
            context.AddStudentKey(record->GetAdminKey());
    }
    students->Close();
}

// ---- the students' data ----

void KVUniversalImport::ApplyStudentDataLevelFiltersToSchool(SchoolImportEntry* entry) {
    Log(loglevel::kInfo,
        LogMessage("Applying student filters to %1", logtext::Program(entry->Name)),
        "KVUniversalImport::ApplyStudentDataLevelFiltersToSchool");
    KVLDBSchoolDatabase* db = schoolDatabase_.get();
    const std::int32_t teacher = FindTeacher(db->STAF());
    const TeacherContext& context = TeacherContext::instance();
    const StudentRules other(state_->filters, false);
    const StudentRules current(state_->filters, true);

    // Whether each student is one of the teacher's.
    std::vector<char> isCurrent;
    ReadEach<KVDBStudent>(db->STUD(), [&](const KVDBStudent& student) {
        isCurrent.push_back(context.HasStudentKey(student.GetAdminKey()) ? 1 : 0);
    });
    const std::size_t students = isCurrent.size();
    auto rules = [&](std::uint32_t student) -> const StudentRules& {
        return isCurrent[student] != 0 ? current : other;
    };
    auto owned = [&](const XDBRecord& record, const StudentRules** of) {
        std::uint32_t owner = 0;
        if (!OwnedWithin(record, students, &owner)) return false;
        *of = &rules(owner);
        return true;
    };

    // The kind of every custom-field definition; a definition of no kind the filters know
    // (FieldType past the school fields) is never cleared.
    std::vector<std::uint32_t> fieldTypes;
    ReadEach<XDBCustomFieldDef>(db->CDEF(), [&](const XDBCustomFieldDef& definition) {
        fieldTypes.push_back(definition.GetFieldType());
    });
    ChangeEach<XDBCustomField>(db->STUD_CUST(), [&](XDBCustomField& value) {
        const StudentRules* of = nullptr;
        if (!owned(value, &of)) return;
        const std::uint32_t definition = value.GetFieldDefIdx();
        if (definition >= fieldTypes.size() || of->KeepsCustom(fieldTypes[definition])) return;
        value.SetValue("");
        value.SetOwnerIdx(kXDBNone);
    });

    if (!other.contacts || !current.contacts) {
        ChangeEach<KVDBContact>(db->STUD_CONT(), [&](KVDBContact& contact) {
            const StudentRules* of = nullptr;
            if (owned(contact, &of) && !of->contacts) contact.SetOwnerIdx(kXDBNone);
        });
        ChangeEach<KVDBAddress>(db->STUD_ADDR(), [&](KVDBAddress& address) {
            const StudentRules* of = nullptr;
            if (owned(address, &of) && !of->contacts) address.SetOwnerIdx(kXDBNone);
        });
    }

    auto clearsMedical = [&](std::uint32_t student) { return !rules(student).medical; };
    std::vector<char> keepsMedical;
    if (!other.medical || !current.medical)
        FilterConditions(db->STUD_MEDC(), students, clearsMedical, &keepsMedical);
    auto clearsNotes = [&](std::uint32_t student) { return !rules(student).notes; };
    std::vector<char> keepsNote;
    if (!other.notes || !current.notes)
        FilterNotes(db->STUD_NOTE(), students, clearsNotes, &keepsNote);

    if (!other.parking || !current.parking) {
        ChangeEach<XDBOwnedString>(db->STUD_LICP(), [&](XDBOwnedString& plate) {
            const StudentRules* of = nullptr;
            if (owned(plate, &of) && !of->parking) plate.SetValue("");
        });
    }
    // Another student's combination goes whatever the filters say.
    ChangeEach<KVDBLocker>(db->STUD_LOCK(), [&](KVDBLocker& locker) {
        const StudentRules* of = nullptr;
        if (!owned(locker, &of)) return;
        if (!of->lockers) locker.SetLockerNum("");
        if (!of->current) locker.SetCombo("");
    });

    // The derived and recorded data of another student goes entirely.
    const XDate lastDay = LastDay();
    ChangeEach<KVDBStudentAggr>(db->STUD_AGGR(), [&](KVDBStudentAggr& aggregate) {
        const StudentRules* of = nullptr;
        if (!owned(aggregate, &of) || of->current) return;
        aggregate.SetOwnerIdx(kXDBNone);
        aggregate.SetSectionIdx(kXDBNone);
        aggregate.SetStartDate(lastDay);
        aggregate.SetEndDate(XDate(0));
        aggregate.SetSectionName("");
        aggregate.SetStudentName("");
        aggregate.SetStaffNames("");
        aggregate.SetRoom("");
        aggregate.SetStudentID("");
        aggregate.SetFirstGrade("");
        aggregate.SetSecondGrade("");
        aggregate.SetAttDayCount(0);
    });
    for (KVDBStudentAttTable* table : {db->STUD_ADTM(), db->STUD_ATFR()}) {
        ChangeEach<KVDBStudentAtt>(table, [&](KVDBStudentAtt& mark) {
            const StudentRules* of = nullptr;
            if (!owned(mark, &of) || of->current) return;
            mark.SetAbsentScaled(0);
            mark.SetTardy(0);
            mark.SetDuration(0);
            mark.SetDate(XDate(0));
            mark.SetAttCodeIdx(kXDBNone);
            mark.SetAttReasonIdx(kXDBNone);
            mark.SetSectionIdx(kXDBNone);
            mark.SetTimeFrameIdx(kXDBNone);
            mark.SetWord(KVDBStudentAtt::kExcusedPos.word, 0);
            mark.SetVisible(false);
        });
    }
    ChangeEach<KVDBStudentBinScore>(db->STUD_BSCR(), [&](KVDBStudentBinScore& score) {
        const StudentRules* of = nullptr;
        if (!owned(score, &of) || of->current) return;
        score.SetScore(0.0f);
        score.SetVisible(false);
    });
    ChangeEach<KVDBHistory>(db->STUD_MEDH(), [&](KVDBHistory& history) {
        const StudentRules* of = nullptr;
        if (!owned(history, &of) || of->current) return;
        history.SetDate(XDate(0));
        history.SetTime(XTime(0));
        history.SetHistTypeIdx(kXDBNone);
        history.SetDesc("");
        history.SetVisible(false);
    });
    ChangeEach<KVDBFee>(db->STUD_FEES(), [&](KVDBFee& fee) {
        const StudentRules* of = nullptr;
        if (!owned(fee, &of) || of->current) return;
        fee.SetCategory(0);
        fee.SetCreditScaled(0);
        fee.SetDebitScaled(0);
        fee.SetDate(XDate(0));
        fee.SetTime(XTime(0));
        fee.SetDueDate(XDate(0));
        fee.SetDueTime(XTime(0));
        fee.SetFeeTypeIdx(kXDBNone);
        fee.SetTargetFeeIdx(kXDBNone);
        fee.SetEnteredByStaffIdx(kXDBNone);
        fee.SetName("");
        fee.SetMethod("");
        fee.SetMethodNumber("");
        fee.SetReceipt("");
        fee.SetNote("");
        fee.SetVisible(false);
    });

    ChangeEach<KVDBStudent>(db->STUD(), [&](KVDBStudent& student) {
        const auto self = static_cast<std::uint32_t>(student.GetRecordNumber());
        if (self >= students) return;
        const StudentRules& of = rules(self);
        if (!of.medical && keepsMedical[self] == 0) student.SetMedSeverity(0);
        if (!of.notes && keepsNote[self] == 0) student.SetNoteSeverity(0);
        if (!of.current) {
            student.SetFeeBalance(0);
            student.SetLunchIdx(0);
        }
    });

    // Incidents stay when one of the teacher's students took part in them or the teacher
    // referred them; the others lose their key, their people and their outcomes.
    const std::uint32_t incidents = db->CDIN()->CountRecords();
    std::vector<char> kept(incidents, 0);
    XDBOwnedRecordTable* const people[] = {db->CDIN_PERP(), db->CDIN_WITN(), db->CDIN_VICT()};
    for (XDBOwnedRecordTable* table : people) {
        ReadEach<XDBOwnedRecord>(table, [&](const XDBOwnedRecord& link) {
            const std::uint32_t person = link.GetRecordIdx();
            std::uint32_t incident = 0;
            if (person < students && isCurrent[person] != 0 &&
                OwnedWithin(link, incidents, &incident))
                kept[incident] = 1;
        });
    }
    ChangeEach<KVDBCndIn>(db->CDIN(), [&](KVDBCndIn& incident) {
        const auto self = static_cast<std::uint32_t>(incident.GetRecordNumber());
        if (self >= incidents || kept[self] != 0) return;
        if (teacher >= 0 && (incident.GetReferrerIdx() == static_cast<std::uint32_t>(teacher) ||
                             incident.GetRefereeIdx() == static_cast<std::uint32_t>(teacher))) {
            kept[self] = 1;
            return;
        }
        incident.SetAdminKey("");
    });
    for (XDBOwnedRecordTable* table : people) {
        ChangeEach<XDBOwnedRecord>(table, [&](XDBOwnedRecord& link) {
            std::uint32_t incident = 0;
            if (!OwnedWithin(link, incidents, &incident) || kept[incident] != 0) return;
            link.SetOwnerIdx(kXDBNone);
            link.SetRecordIdx(kXDBNone);
        });
    }
    ChangeEach<KVDBCndOut>(db->CDOU(), [&](KVDBCndOut& outcome) {
        std::uint32_t incident = 0;
        if (!OwnedWithin(outcome, incidents, &incident) || kept[incident] != 0) return;
        outcome.SetOwnerIdx(kXDBNone);
        outcome.SetAdminKey("");
    });
}

// ---- the staff's data ----

void KVUniversalImport::ApplyStaffDataLevelFiltersToSchool(SchoolImportEntry* entry) {
    Log(loglevel::kInfo, LogMessage("Applying Staff filters to %1", logtext::Program(entry->Name)),
        "KVUniversalImport::ApplyStaffDataLevelFiltersToSchool");
    KVLDBSchoolDatabase* db = schoolDatabase_.get();
    const std::int32_t teacher = FindTeacher(db->STAF());
    const std::size_t staff = db->STAF()->CountRecords();
    // Everybody but the teacher.
    auto other = [&](const XDBRecord& record, std::uint32_t* member) {
        return OwnedWithin(record, staff, member) && *member != static_cast<std::uint32_t>(teacher);
    };
    auto isOther = [&](std::uint32_t member) {
        return member != static_cast<std::uint32_t>(teacher);
    };

    // The contact fields to clear: all of them, or, while staff contacts are included, all but
    // the phone numbers and e-mail addresses.
    const bool contacts = state_->filters.includeStaffContacts();
    std::vector<char> clearedFields;
    ReadEach<XDBCustomFieldDef>(db->CDEF(), [&](const XDBCustomFieldDef& definition) {
        const std::uint32_t valueType = definition.GetValueType();
        clearedFields.push_back(
            definition.GetFieldType() == kContactFields &&
            (!contacts || (valueType != kPhoneValue && valueType != kEmailValue)));
    });

    ChangeEach<XDBOwnedString>(db->STAF_LICP(), [&](XDBOwnedString& plate) {
        std::uint32_t member = 0;
        if (!other(plate, &member)) return;
        plate.SetValue("");
        plate.SetOwnerIdx(kXDBNone);
    });
    ChangeEach<KVDBContact>(db->STAF_CONT(), [&](KVDBContact& contact) {
        std::uint32_t member = 0;
        if (!other(contact, &member) || !contact.IsVisible()) return;
        contact.SetVisible(false);
        contact.SetCallOrder(0);
        contact.SetDontCall(true);
        contact.SetRelationship("");
        contact.SetFirstName("");
        contact.SetLastName("");
        contact.SetMiddleName("");
    });
    ChangeEach<KVDBAddress>(db->STAF_ADDR(), [&](KVDBAddress& address) {
        std::uint32_t member = 0;
        if (other(address, &member)) address.SetOwnerIdx(kXDBNone);
    });
    ChangeEach<XDBCustomField>(db->STAF_CUST(), [&](XDBCustomField& value) {
        std::uint32_t member = 0;
        if (!other(value, &member)) return;
        const std::uint32_t definition = value.GetFieldDefIdx();
        if (definition >= clearedFields.size() || clearedFields[definition] == 0) return;
        value.SetValue("");
        value.SetOwnerIdx(kXDBNone);
    });
    ChangeEach<KVDBHistory>(db->STAF_MEDH(), [&](KVDBHistory& history) {
        std::uint32_t member = 0;
        if (!other(history, &member)) return;
        history.SetDate(XDate(0));
        history.SetDesc("");
        history.SetVisible(false);
    });

    const bool medical = state_->filters.includeStaffMedical();
    std::vector<char> keepsMedical;
    if (!medical) FilterConditions(db->STAF_MEDC(), staff, isOther, &keepsMedical);
    const bool notes = state_->filters.includeStaffNotes();
    std::vector<char> keepsNote;
    if (!notes) FilterNotes(db->STAF_NOTE(), staff, isOther, &keepsNote);

    ChangeEach<KVDBStaff>(db->STAF(), [&](KVDBStaff& member) {
        const auto self = static_cast<std::uint32_t>(member.GetRecordNumber());
        if (self >= staff || !isOther(self)) return;
        member.SetParkingSpot("");
        member.SetParkingPermit("");
        if (!medical && keepsMedical[self] == 0) member.SetMedSeverity(0);
        if (!notes && keepsNote[self] == 0) member.SetNoteSeverity(0);
    });
}
