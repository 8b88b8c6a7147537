// The look-ups that turn a reference column into a record number: each finds or creates the
// record of a key and marks it seen; the Idx look-ups of the school structure remember the
// numbers they found for the rest of the school's import.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/xstrutil.h"
#include "framework/logmanager.h"
#include "import/kvfieldids.h"
#include "import/kvimportfield.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportrecordstore.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

using kvimport::StoreWhenNew;

// The tables whose Idx look-ups go through the look-up cache.
enum CachedTable : int {
    kCachedBells,
    kCachedBins,
    kCachedCalendars,
    kCachedIncidents,
    kCachedContactTypes,
    kCachedGradeScores,
    kCachedLunches,
    kCachedPeriods,
    kCachedRooms,
    kCachedRotDays,
    kCachedSections,
    kCachedTerms,
    kCachedTimeFrames,
    kCachedTumbles,
    kCachedTableCount,
};

// The cache's key: the tables find keys without regard to ASCII case.
std::string CacheKeyText(const XString& key) {
    std::string text(key.CStr(), static_cast<std::size_t>(key.Length()));
    for (char& c : text) c = platform::AsciiToUpperChar(c);
    return text;
}
// The fee account of the empty key.
constexpr char kSchoolFeeAccount[] = "school";
// The time frame of the empty key is the whole day.
constexpr char kDayTimeFrame[] = "Day";
// A period key that names no period: lessons before the first period of the day.
constexpr char kBeforePeriod[] = "BEFORE";

}  // namespace

// ---- look-ups ----

struct KVUniversalImport::LookupCache {
    struct Entry {
        std::int32_t idx;
        bool imported;
        bool updated;
    };
    std::unordered_map<std::string, Entry> keys[kCachedTableCount];
    // Periods a line with PerCalRef gave their calendar: the same key on another calendar's line
    // names another period.
    std::unordered_set<std::int32_t> calendarPeriods;
    // Terms and rotation days alike.
    std::unordered_set<std::int32_t> calendarTerms;
    std::unordered_set<std::int32_t> calendarDays;
    std::unordered_set<std::int32_t> calendarFrames;
    // The school's structure as its lines have given it so far: the calendar of each period a
    // line defined, the number of such periods per calendar, and the slots of each tumble.
    std::unordered_map<std::int32_t, std::uint32_t> periodCalendars;
    std::unordered_map<std::uint32_t, std::uint32_t> calendarPeriodCounts;
    std::unordered_map<std::int32_t, std::uint32_t> tumbleSlots;
    std::uint32_t longestTumble = 0;
    // The students by their keys read as numbers (leading zeros dropped): every student at the
    // first key no student has, and each as a table names him.
    struct NumberedStudent {
        std::int32_t record;
        // The key student lines gave him; empty while none has. A line of the students' names
        // gives it over a line of another table of theirs (their classes), whichever comes first.
        std::string lineKey;
        bool keyOfNames = false;
        // Every key a student line wrote for him.
        std::vector<std::string> lineForms;
        // The last table that named him, and the key it wrote.
        int table = 0;
        std::string tableKey;
    };
    bool studentNumbersMade = false;
    std::unordered_map<std::string, std::vector<NumberedStudent>> studentNumbers;
    // The entry of the record among the students of the number, made when missing.
    NumberedStudent* StudentOf(const std::string& number, std::int32_t record) {
        std::vector<NumberedStudent>& students = studentNumbers[number];
        for (NumberedStudent& known : students)
            if (known.record == record) return &known;
        students.push_back({record, std::string(), false, {}, 0, std::string()});
        return &students.back();
    }
    // The tables that named a student so far.
    int studentTables = 0;
    // The numbers found to be two students', each named once.
    std::unordered_set<std::string> numbersOfTwo;
    // References read as a student of another key, or to students no student line had when they
    // were read: the key, the record, the position of the first line of each table that named
    // it, and whether the line is a record of the student's.
    struct Reference {
        XString key;
        std::int32_t record;
        LogMessage position;
        bool owned;
    };
    std::vector<Reference> referencedStudents;
    // The students a line has given a calendar tonight.
    std::unordered_set<std::uint32_t> calendarsGiven;
};

void KVUniversalImport::LookupCacheDeleter::operator()(LookupCache* cache) const {
    delete cache;
}

void KVUniversalImport::ResetStructureState() {
    lookupCache_.reset(new LookupCache);
    state_->tumbleKeyBlankReported = false;
}

bool KVUniversalImport::FindCachedKey(int table, XDBTable* records, const XString& key,
                                      std::int32_t& idx) {
    if (lookupCache_ == nullptr) return false;
    auto found = lookupCache_->keys[table].find(CacheKeyText(key));
    if (found == lookupCache_->keys[table].end()) return false;
    LookupCache::Entry& entry = found->second;
    bool& marked = settings_.UpdateMode ? entry.updated : entry.imported;
    if (!marked) {
        std::unique_ptr<XDBRecord> record = records->ReadRecord(entry.idx);
        if (record == nullptr) return false;
        MarkSeen(records, record.get());
        marked = true;
    }
    idx = entry.idx;
    return true;
}

void KVUniversalImport::CacheKey(int table, const XString& key, std::int32_t idx) {
    if (lookupCache_ == nullptr || idx == kXDBNoNumber) return;
    LookupCache::Entry entry{idx, !settings_.UpdateMode, settings_.UpdateMode};
    lookupCache_->keys[table][CacheKeyText(key)] = entry;
}

template <class Table, class Find>
std::int32_t KVUniversalImport::CachedIdx(int cached, Table* table, const XString& key, Find find,
                                          bool fromCache) {
    std::int32_t idx = kXDBNoNumber;
    if (fromCache && FindCachedKey(cached, table, key, idx)) return idx;
    auto record = find();
    if (record == nullptr) return kXDBNoNumber;
    idx = StoreWhenNew(table, record.get());
    CacheKey(cached, key, idx);
    return idx;
}

std::unique_ptr<KVDBAttCode> KVUniversalImport::GetAttCode(const XString& key) {
    KVDBAttCodeTable* table = schoolDatabase_->ATTC();
    std::unique_ptr<KVDBAttCode> code = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, code.get());
    return code;
}

std::int32_t KVUniversalImport::GetBellIdx(const XString& key) {
    return CachedIdx(kCachedBells, schoolDatabase_->BELL(), key, [this, &key] {
        auto* table = schoolDatabase_->BELL();
        auto record = table->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
}

std::unique_ptr<KVDBBin> KVUniversalImport::GetBin(const XString& key) {
    KVDBBinTable* table = schoolDatabase_->BINS();
    std::unique_ptr<KVDBBin> bin = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, bin.get());
    return bin;
}

std::int32_t KVUniversalImport::GetBinIdx(const XString& key) {
    return CachedIdx(kCachedBins, schoolDatabase_->BINS(), key,
                     [this, &key] { return GetBin(key); });
}

std::unique_ptr<KVDBCalendar> KVUniversalImport::GetCalendar(const XString& key) {
    if (key.Length() > 0) state_->schoolFlags.NonDefaultCalendar = true;
    KVDBCalendarTable* table = schoolDatabase_->CALE();
    std::unique_ptr<KVDBCalendar> calendar = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, calendar.get());
    return calendar;
}

std::int32_t KVUniversalImport::GetCalendarIdx(const XString& key) {
    return CachedIdx(kCachedCalendars, schoolDatabase_->CALE(), key,
                     [this, &key] { return GetCalendar(key); });
}

std::int32_t KVUniversalImport::GetCndInIdx(const XString& key) {
    return CachedIdx(kCachedIncidents, schoolDatabase_->CDIN(), key, [this, &key] {
        auto* table = schoolDatabase_->CDIN();
        auto record = table->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
}

std::int32_t KVUniversalImport::GetCndOutIdx(std::int32_t incident, const XString& key) {
    KVDBCndOutTable* table = schoolDatabase_->CDOU();
    std::unique_ptr<KVDBCndOut> outcome =
        table->FindOrCreateByOwnerAdminKey(static_cast<std::uint32_t>(incident), key.CStr());
    MarkSeen(table, outcome.get());
    return StoreWhenNew(table, outcome.get());
}

std::int32_t KVUniversalImport::GetContactTypeIdx(const XString& key) {
    if (key.Length() == 0) return kXDBNoNumber;
    return CachedIdx(kCachedContactTypes, schoolDatabase_->CON_TYPE(), key, [this, &key] {
        auto* table = schoolDatabase_->CON_TYPE();
        auto record = table->FindOrCreateByKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
}

std::unique_ptr<KVDBCourse> KVUniversalImport::GetCourse(const XString& key) {
    if (key.Length() == 0) {
        Log(loglevel::kInfo, LogMessage("%1 Blank course key used.", FilePosition()),
            "KVUniversalImport::GetCourse");
    }
    KVDBCourseTable* table = schoolDatabase_->CORS();
    std::unique_ptr<KVDBCourse> course = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, course.get());
    return course;
}

std::unique_ptr<KVDBFeeAccount> KVUniversalImport::GetFeeAccount(const XString& key) {
    KVDBFeeAccountTable* table = schoolDatabase_->FEAC();
    std::unique_ptr<KVDBFeeAccount> account =
        table->FindOrCreateByAdminKey(key.Length() > 0 ? key.CStr() : kSchoolFeeAccount);
    MarkSeen(table, account.get());
    return account;
}

std::int32_t KVUniversalImport::GetGradeScoreIdx(const XString& key) {
    if (key.Length() == 0) return kXDBNoNumber;
    return CachedIdx(kCachedGradeScores, schoolDatabase_->GSCR(), key, [this, &key] {
        auto* table = schoolDatabase_->GSCR();
        auto record = table->FindOrCreateByKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
}

std::unique_ptr<XDBLookupRec> KVUniversalImport::GetLunch(const XString& key) {
    if (key.Length() == 0) return nullptr;
    XDBLookupRecTable* table = schoolDatabase_->LUNC();
    std::unique_ptr<XDBLookupRec> lunch = table->FindOrCreateByKey(key.CStr());
    MarkSeen(table, lunch.get());
    return lunch;
}

std::int32_t KVUniversalImport::GetLunchIdx(const XString& key) {
    return CachedIdx(kCachedLunches, schoolDatabase_->LUNC(), key,
                     [this, &key] { return GetLunch(key); });
}

std::unique_ptr<KVDBPeriod> KVUniversalImport::GetPeriod(const XString& key) {
    KVDBPeriodTable* table = schoolDatabase_->PERD();
    std::unique_ptr<KVDBPeriod> period = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, period.get());
    return period;
}

std::int32_t KVUniversalImport::GetPeriodIdx(const XString& key) {
    if (key.Length() == 0 || key.Equals(kBeforePeriod)) return kXDBNoNumber;
    return CachedIdx(kCachedPeriods, schoolDatabase_->PERD(), key,
                     [this, &key] { return GetPeriod(key); });
}

std::unique_ptr<KVDBPeriod> KVUniversalImport::GetCalendarPeriod(std::uint32_t calendar,
                                                                 const XString& key) {
    KVDBPeriodTable* table = schoolDatabase_->PERD();
    std::unique_ptr<KVDBPeriod> period = table->FindByOwnerAdminKey(calendar, key.CStr());
    if (period == nullptr) {
        // A period named so far by its key alone (by a reference, or a line without a calendar)
        // becomes this calendar's; one another calendar's line claimed stays that calendar's.
        period = table->FindByAdminKey(key.CStr());
        if (period != nullptr &&
            lookupCache_->calendarPeriods.count(period->GetRecordNumber()) != 0)
            period.reset();
        if (period == nullptr) period = table->FindOrCreateByOwnerAdminKey(calendar, key.CStr());
    }
    MarkSeen(table, period.get());
    return period;
}

void KVUniversalImport::ClaimCalendarPeriod(std::int32_t period) {
    lookupCache_->calendarPeriods.insert(period);
}

namespace {

// The item of one calendar and key: its own, else one named so far by its key alone (which
// becomes the calendar's), else a new one; an item another calendar's line claimed stays that
// calendar's.
template <class Table>
auto CalendarItem(Table* table, const std::unordered_set<std::int32_t>& claimed,
                  std::uint32_t calendar, const XString& key) {
    auto item = table->FindByOwnerAdminKey(calendar, key.CStr());
    if (item == nullptr) {
        item = table->FindByAdminKey(key.CStr());
        if (item != nullptr && claimed.count(item->GetRecordNumber()) != 0) item.reset();
        if (item == nullptr) item = table->FindOrCreateByOwnerAdminKey(calendar, key.CStr());
    }
    return item;
}

}  // namespace

std::unique_ptr<KVDBTerm> KVUniversalImport::GetCalendarTerm(std::uint32_t calendar,
                                                             const XString& key) {
    KVDBTermTable* table = schoolDatabase_->TERM();
    std::unique_ptr<KVDBTerm> term =
        CalendarItem(table, lookupCache_->calendarTerms, calendar, key);
    MarkSeen(table, term.get());
    return term;
}

std::unique_ptr<KVDBRotDay> KVUniversalImport::GetCalendarRotDay(std::uint32_t calendar,
                                                                 const XString& key) {
    KVDBRotDayTable* table = schoolDatabase_->ROTD();
    std::unique_ptr<KVDBRotDay> day =
        CalendarItem(table, lookupCache_->calendarDays, calendar, key);
    MarkSeen(table, day.get());
    return day;
}

void KVUniversalImport::ClaimCalendarTerm(std::int32_t term) {
    lookupCache_->calendarTerms.insert(term);
}

void KVUniversalImport::ClaimCalendarRotDay(std::int32_t day) {
    lookupCache_->calendarDays.insert(day);
}

std::unique_ptr<KVDBTimeFrame> KVUniversalImport::GetCalendarTimeFrame(std::uint32_t calendar,
                                                                       const XString& key) {
    KVDBTimeFrameTable* table = schoolDatabase_->TIMF();
    std::unique_ptr<KVDBTimeFrame> frame =
        CalendarItem(table, lookupCache_->calendarFrames, calendar, key);
    MarkSeen(table, frame.get());
    return frame;
}

void KVUniversalImport::ClaimCalendarTimeFrame(std::int32_t frame) {
    lookupCache_->calendarFrames.insert(frame);
}

std::int32_t KVUniversalImport::GetTimeFrameIdx(const XString& key, std::uint32_t calendar) {
    // The empty key is the whole day, of no calendar.
    if (calendar != kXDBNone && key.Length() > 0) {
        KVDBTimeFrameTable* table = schoolDatabase_->TIMF();
        std::unique_ptr<KVDBTimeFrame> own = table->FindByOwnerAdminKey(calendar, key.CStr());
        if (own != nullptr) {
            MarkSeen(table, own.get());
            return own->GetRecordNumber();
        }
    }
    return GetTimeFrameIdx(key);
}

std::int32_t KVUniversalImport::GetTermIdx(const XString& key, std::uint32_t calendar) {
    if (key.Length() == 0) return kXDBNoNumber;
    if (calendar != kXDBNone) {
        KVDBTermTable* table = schoolDatabase_->TERM();
        std::unique_ptr<KVDBTerm> own = table->FindByOwnerAdminKey(calendar, key.CStr());
        if (own != nullptr) {
            MarkSeen(table, own.get());
            return own->GetRecordNumber();
        }
    }
    return GetTermIdx(key);
}

std::int32_t KVUniversalImport::GetRotDayIdx(const XString& key, std::uint32_t calendar) {
    if (key.Length() == 0) return kXDBNoNumber;
    if (calendar != kXDBNone) {
        KVDBRotDayTable* table = schoolDatabase_->ROTD();
        std::unique_ptr<KVDBRotDay> own = table->FindByOwnerAdminKey(calendar, key.CStr());
        if (own != nullptr) {
            MarkSeen(table, own.get());
            return own->GetRecordNumber();
        }
    }
    return GetRotDayIdx(key);
}

void KVUniversalImport::NoteDefinedPeriod(std::int32_t period, std::uint32_t calendar) {
    LookupCache& cache = *lookupCache_;
    const auto known = cache.periodCalendars.find(period);
    if (known != cache.periodCalendars.end()) {
        if (known->second == calendar) return;
        --cache.calendarPeriodCounts[known->second];
    }
    cache.periodCalendars[period] = calendar;
    ++cache.calendarPeriodCounts[calendar];
}

void KVUniversalImport::NoteTumbleSlot(std::int32_t tumble) {
    LookupCache& cache = *lookupCache_;
    cache.longestTumble = std::max(cache.longestTumble, ++cache.tumbleSlots[tumble]);
}

namespace {

// A key of digits alone without its leading zeros ("0" for zeros alone); empty for any other.
std::string NumberOfKey(const XString& key) {
    const char* text = key.CStr();
    if (*text == '\0') return std::string();
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return std::string();
    while (text[0] == '0' && text[1] != '\0') ++text;
    return std::string(text);
}

}  // namespace

int KVUniversalImport::StudentTable() {
    HeaderState& header = *headerState_;
    if (header.StudentTable == 0) {
        header.StudentTable = ++lookupCache_->studentTables;
        header.StudentNames = header_->Find(kStdLastName) != nullptr ||
                              header_->Find(kStdFirstName) != nullptr ||
                              header_->Find(kStdFullName) != nullptr;
    }
    return header.StudentTable;
}

bool KVUniversalImport::NoteStudentNamed(const KVDBStudent& student, const XString& key) {
    const std::string number = NumberOfKey(key);
    if (number.empty()) return true;
    LookupCache::NumberedStudent* known =
        lookupCache_->StudentOf(number, student.GetRecordNumber());
    known->table = StudentTable();
    known->tableKey = key.CStr();
    return known->keyOfNames;
}

void KVUniversalImport::NoteStudentLine(const KVDBStudent& student, const XString& key) {
    // Noted before the numbers are made too: a student kept from an earlier night that no
    // student line named tonight is any key's of his number.
    const std::string number = NumberOfKey(key);
    if (number.empty()) return;
    LookupCache::NumberedStudent* known =
        lookupCache_->StudentOf(number, student.GetRecordNumber());
    StudentTable();
    const bool names = headerState_->StudentNames;
    if (known->lineKey.empty() || (names && !known->keyOfNames)) {
        known->lineKey = key.CStr();
        known->keyOfNames = names;
    }
    if (std::find(known->lineForms.begin(), known->lineForms.end(), key.CStr()) ==
        known->lineForms.end())
        known->lineForms.push_back(key.CStr());
}

std::unique_ptr<KVDBStudent> KVUniversalImport::StudentOfSameNumber(const XString& key,
                                                                    bool reference) {
    const std::string number = NumberOfKey(key);
    if (number.empty()) return nullptr;
    LookupCache& cache = *lookupCache_;
    KVDBStudentTable* students = schoolDatabase_->STUD();
    if (!cache.studentNumbersMade) {
        // Once a school: every student so far; those tables named are noted already.
        cache.studentNumbersMade = true;
        const std::uint32_t count = students->GetRecordCount();
        for (std::uint32_t n = 0; n < count; ++n) {
            std::unique_ptr<KVDBStudent> student = students->Read(static_cast<std::int32_t>(n));
            if (student == nullptr) continue;
            const XString own(student->GetAdminKey());
            const std::string ownNumber = NumberOfKey(own);
            if (ownNumber.empty()) continue;
            cache.StudentOf(ownNumber, student->GetRecordNumber());
        }
    }
    const auto found = cache.studentNumbers.find(number);
    if (found == cache.studentNumbers.end()) return nullptr;
    // A table writes a student's key one way: another key of his number in the same table is
    // another student. A reference may carry a stray zero beside the key a student line gave,
    // so it is held to this only while no student line named the student.
    const int table = StudentTable();
    LookupCache::NumberedStudent* candidate = nullptr;
    const LookupCache::NumberedStudent* apart = nullptr;
    int candidates = 0;
    for (LookupCache::NumberedStudent& known : found->second) {
        if (known.table == table && known.tableKey != key.CStr() &&
            (!reference || known.lineKey.empty())) {
            apart = &known;
            continue;
        }
        candidate = &known;
        ++candidates;
    }
    if (candidates != 1) {
        if (candidates == 0 && apart != nullptr && cache.numbersOfTwo.insert(number).second)
            Log(loglevel::kWarning,
                LogMessage("%1 The key %2 names another student than the key %3 before it in "
                           "this table, though the two are the same number: they are read as two "
                           "students.",
                           FilePosition(), logtext::Key(key),
                           logtext::Key(apart->tableKey.c_str())),
                "KVUniversalImport::GetStudent");
        return nullptr;
    }
    LookupCache::NumberedStudent& known = *candidate;
    std::unique_ptr<KVDBStudent> student = students->Read(known.record);
    if (student == nullptr) return nullptr;
    const XString previous(student->GetAdminKey());
    // A student line's key is the student's, whichever form references or a table without
    // the students' names gave it before; of keys only references gave, the one with more of
    // the leading zeros (a spreadsheet drops them, it never adds them). Where the form differs
    // from the last saved night's, the Auguron build finds the student by his number.
    const bool rename =
        !reference ? known.lineKey.empty() || (headerState_->StudentNames && !known.keyOfNames)
                   : known.lineKey.empty() && key.Length() > previous.Length();
    if (rename && !previous.Equals(key.CStr())) {
        // The number a student has from his key alone follows it.
        if (!reference && XString(student->GetIDNumber()).Equals(previous.CStr()))
            student->SetIDNumber(key.CStr());
        if (XString(student->GetLastName())
                .Equals(KVDBMainPerson::ImplicitLastName(previous.CStr()).c_str()))
            student->SetLastName(KVDBMainPerson::ImplicitLastName(key.CStr()).c_str());
        student->SetAdminKey(key.CStr());
        // Found by its key from here on.
        students->StoreRecord(student.get());
    }
    return student;
}

bool KVUniversalImport::NoteCalendarGiven(std::uint32_t student) {
    return lookupCache_->calendarsGiven.insert(student).second;
}

bool KVUniversalImport::CalendarGiven(std::uint32_t student) const {
    return lookupCache_->calendarsGiven.count(student) != 0;
}

void KVUniversalImport::NoteReferencedStudent(const XString& key, std::int32_t record, bool owned) {
    lookupCache_->referencedStudents.push_back(
        {key, record, LogMessage("%1", FilePosition()), owned});
}

void KVUniversalImport::ReportUnknownStudents() {
    LookupCache& cache = *lookupCache_;
    if (cache.referencedStudents.empty()) return;
    KVDBStudentTable* students = schoolDatabase_->STUD();
    if (students->GetOpenMode() == kXDBClosed) students->OpenRead(nullptr);
    // Whether a student line wrote the key for the student of the record (mine) or for another.
    const auto lineOfKey = [&cache](const XString& key, std::int32_t record, bool mine) {
        const auto found = cache.studentNumbers.find(NumberOfKey(key));
        if (found == cache.studentNumbers.end()) return false;
        for (const LookupCache::NumberedStudent& known : found->second)
            if ((known.record == record) == mine &&
                std::find(known.lineForms.begin(), known.lineForms.end(), key.CStr()) !=
                    known.lineForms.end())
                return true;
        return false;
    };
    for (const LookupCache::Reference& reference : cache.referencedStudents) {
        std::unique_ptr<KVDBStudent> student = students->Read(reference.record);
        if (student == nullptr) continue;
        if (!student->IsDefinedExplicit()) {
            // A line of a custom value only links to the student: it is another's.
            if (!reference.owned) continue;
            Log(loglevel::kWarning,
                LogMessage("%1 No student line has the key %2: the lines of this table that name "
                           "it belong to no student.",
                           reference.position, logtext::Key(reference.key)),
                "KVUniversalImport::GetStudent");
        } else if (XStrICmp(reference.key.CStr(), student->GetAdminKey()) != 0) {
            const auto warn = [&](const auto& format) {
                Log(loglevel::kWarning,
                    LogMessage(format, reference.position, logtext::Key(reference.key),
                               logtext::Key(student->GetAdminKey())),
                    "KVUniversalImport::GetStudent");
            };
            if (lineOfKey(reference.key, reference.record, false)) {
                // A student line of the key came after the line was read as the student of its
                // number: two students of one number, which the lines before it could not tell.
                warn(
                    "%1 The key %2 was read as student %3, whose key is the same number, before a "
                    "student line of %2 named another student.");
            } else if (lineOfKey(reference.key, reference.record, true)) {
                warn("%1 The key %2 is read as student %3, whose key is the same number.");
            } else {
                warn(
                    "%1 No student line has the key %2: read as student %3, whose key is the "
                    "same number.");
            }
        }
    }
    cache.referencedStudents.clear();
}

std::uint32_t KVUniversalImport::KnownTimeSlots(std::uint32_t calendar) const {
    const LookupCache& cache = *lookupCache_;
    // A calendar without periods of its own has the first calendar's; without either, its
    // slots are not known (the marks tell them).
    std::uint32_t periods = 0;
    for (const std::uint32_t owner : {calendar, 0u}) {
        const auto count = cache.calendarPeriodCounts.find(owner);
        if (count != cache.calendarPeriodCounts.end()) periods = count->second;
        if (periods != 0) break;
    }
    // A tumble may hold a period twice.
    return periods == 0 ? 0 : std::max(periods, cache.longestTumble);
}

std::int32_t KVUniversalImport::GetPeriodIdx(const XString& key, std::uint32_t calendar) {
    if (key.Length() == 0 || key.Equals(kBeforePeriod)) return kXDBNoNumber;
    if (calendar != kXDBNone) {
        KVDBPeriodTable* table = schoolDatabase_->PERD();
        std::unique_ptr<KVDBPeriod> own = table->FindByOwnerAdminKey(calendar, key.CStr());
        if (own != nullptr) {
            MarkSeen(table, own.get());
            return own->GetRecordNumber();
        }
    }
    return GetPeriodIdx(key);
}

std::int32_t KVUniversalImport::GetRoomIdx(const XString& key) {
    if (key.Length() == 0) return kXDBNoNumber;
    return CachedIdx(kCachedRooms, schoolDatabase_->ROOM(), key, [this, &key] {
        auto* table = schoolDatabase_->ROOM();
        auto record = table->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
}

std::int32_t KVUniversalImport::GetRotDayIdx(const XString& key) {
    if (key.Length() == 0) return kXDBNoNumber;
    return CachedIdx(kCachedRotDays, schoolDatabase_->ROTD(), key, [this, &key] {
        auto* table = schoolDatabase_->ROTD();
        auto record = table->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
}

std::unique_ptr<KVDBSection> KVUniversalImport::GetSection(const XString& key) {
    if (key.Length() == 0) {
        Log(loglevel::kInfo, LogMessage("%1 Blank section key used.", FilePosition()),
            "KVUniversalImport::GetSection");
    }
    KVDBSectionTable* table = schoolDatabase_->SECT();
    std::unique_ptr<KVDBSection> section = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, section.get());
    return section;
}

std::int32_t KVUniversalImport::GetSectionIdx(const XString& key) {
    // The blank key is noted every time it is looked up.
    return CachedIdx(
        kCachedSections, schoolDatabase_->SECT(), key, [this, &key] { return GetSection(key); },
        key.Length() > 0);
}

std::int32_t KVUniversalImport::GetTermIdx(const XString& key) {
    if (key.Length() == 0) return kXDBNoNumber;
    return CachedIdx(kCachedTerms, schoolDatabase_->TERM(), key, [this, &key] {
        auto* table = schoolDatabase_->TERM();
        auto record = table->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
}

std::unique_ptr<KVDBTimeFrame> KVUniversalImport::GetTimeFrame(const XString& key) {
    KVDBTimeFrameTable* table = schoolDatabase_->TIMF();
    std::unique_ptr<KVDBTimeFrame> frame = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, frame.get());
    if (key.Length() == 0 && XString(frame->GetCode()).Length() == 0) {
        frame->SetCode(kDayTimeFrame);
        frame->SetName(kDayTimeFrame);
        table->StoreRecord(frame.get());
    }
    return frame;
}

std::int32_t KVUniversalImport::GetTimeFrameIdx(const XString& key) {
    return CachedIdx(kCachedTimeFrames, schoolDatabase_->TIMF(), key,
                     [this, &key] { return GetTimeFrame(key); });
}

std::unique_ptr<KVDBTumble> KVUniversalImport::GetTumble(const XString& key) {
    if (key.Length() == 0) return nullptr;
    KVDBTumbleTable* table = schoolDatabase_->TUMB();
    std::unique_ptr<KVDBTumble> tumble = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, tumble.get());
    return tumble;
}

std::int32_t KVUniversalImport::GetTumbleIdx(const XString& key) {
    return CachedIdx(kCachedTumbles, schoolDatabase_->TUMB(), key,
                     [this, &key] { return GetTumble(key); });
}
