// The store methods of the school structure (calendars and their dates, terms, bins, periods,
// rotation days, time frames, bells, tumbles, rooms, courses, sections with their meetings,
// lunches and fee accounts) and the look-ups that turn a reference column into a record number.
//
// Each store method finds or creates the record of the line's key, marks it defined explicitly
// and seen, sets its fields through the compare-and-mark setters (so an unchanged record is not
// rewritten) and stores it. A record is stored as soon as another record needs its number.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/xstringlist.h"
#include "core/xtextcase.h"
#include "framework/logmanager.h"
#include "import/kvimportfield.h"
#include "import/kvimportvaluereaders.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// Field ids of the columns stored here.
enum FieldId : int {
    kTermKey = 0,
    kTermCode = 1,
    kTermName = 2,
    kTermStartDate = 3,
    kTermEndDate = 4,
    kTermParentTermRef = 5,
    kTermCalRef = 6,
    kTermOrder = 7,
    kDayKey = 8,
    kDayCode = 9,
    kDayName = 10,
    kDayCalRef = 11,
    kDayOrder = 12,
    kPerKey = 13,
    kPerCode = 14,
    kPerName = 15,
    kPerStartTime = 16,
    kPerEndTime = 17,
    kPerHasAtt = 18,
    kPerCalRef = 19,
    kPerOrder = 20,
    kRoomKey = 21,
    kRoomName = 22,
    kRoomDesc = 23,
    kCrsKey = 235,
    kCrsName = 237,
    kCrsSubject = 238,
    kSecKey = 239,
    kSecNum = 240,
    kSecName = 241,
    kSecCrsRef = 242,
    kSecTermRef = 243,
    kSecRoomRef = 244,
    kSecTchRef = 245,
    kSecCredits = 246,
    kSecStartPerRef = 247,
    kSecEndPerRef = 248,
    kSecRotation = 249,
    kSecTermGroup = 250,
    kSecDayRef = 251,
    kSecDayGroup = 252,
    kSecPerRef = 253,
    kSecDayPerRef = 254,
    kSecStartTermRef = 255,
    kSecEndTermRef = 256,
    kSecStartDayRef = 257,
    kSecEndDayRef = 258,
    kSecCalRef = 259,
    kSecStartDate = 260,
    kSecEndDate = 261,
    kSecType = 272,
    kSecBinRef = 273,
    kSecNote = 274,
    kBinKey = 275,
    kBinCode = 276,
    kBinName = 277,
    kBinStartDate = 278,
    kBinEndDate = 279,
    kBinCalRef = 280,
    kBinOrder = 281,
    kCalKey = 296,
    kCalName = 297,
    kCalDate = 298,
    kCalDateAttValue = 299,
    kCalDateDesc = 300,
    kCalDateDayRef = 301,
    kCalDateBellRef = 302,
    kCalDateTumRef = 303,
    kCalWeeklyDayRotation = 304,
    kCalPerRotation = 305,
    kCalTimeSlotCount = 306,
    kTimeFrameKey = 327,
    kTimeFrameCode = 328,
    kTimeFrameName = 329,
    kTimeFrameStart = 330,
    kTimeFrameEnd = 331,
    kTimeFrameCalRef = 332,
    kTimeFrameOrder = 333,
    kFeeAccountKey = 521,
    kFeeAccountCode = 522,
    kFeeAccountName = 523,
    kBellKey = 546,
    kBellName = 547,
    kBellTimeOrder = 548,
    kBellTimeStart = 549,
    kBellTimeEnd = 550,
    kTumKey = 551,
    kTumName = 552,
    kTumPerOrder = 553,
    kTumPerRef = 554,
    kLunchKey = 559,
    kLunchCode = 560,
    kLunchName = 561,
};

constexpr std::int32_t kNone = -1;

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

// Stores a record that has no number yet, so that other records can name it.
template <class Table, class Record>
std::int32_t StoreWhenNew(Table* table, Record* record) {
    if (record->GetRecordNumber() == kNone) table->StoreRecord(record);
    return record->GetRecordNumber();
}

}  // namespace

// ---- shared steps ----

void KVUniversalImport::StoreRowCode(KVDBSchedParam& record, const XString& code) {
    if (code.Length() == 0) return;
    record.SetCode(code.CStr());
    const XString name(record.GetName());
    const XString key(record.GetAdminKey());
    if (name.Equals(key.CStr())) {
        record.SetName(CaseText(code).CStr());
        return;
    }
    XString dayName("Day ");
    dayName.Append(key.CStr());
    if (name.Equals(dayName.CStr())) {
        if (code.Length() > 2) {
            record.SetName(CaseText(code).CStr());
        } else {
            XString shortName("Day ");
            shortName.Append(code.CStr());
            record.SetName(shortName.CStr());
        }
    }
}

void KVUniversalImport::StoreRowName(KVDBSchedParam& record, const XString& name) {
    if (name.Length() == 0) return;
    record.SetName(CaseText(name).CStr());
    const XString code(record.GetCode());
    if (code.Equals(record.GetAdminKey())) record.SetCode(name.Left(3).CStr());
}

// ---- look-ups ----

struct KVUniversalImport::LookupCache {
    struct Entry {
        std::int32_t idx;
        bool imported;
        bool updated;
    };
    std::unordered_map<std::string, Entry> keys[kCachedTableCount];
};

void KVUniversalImport::LookupCacheDeleter::operator()(LookupCache* cache) const {
    delete cache;
}

void KVUniversalImport::ResetStructureState() {
    lookupCache_.reset(new LookupCache);
    tumbleKeyBlankReported_ = false;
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
    if (lookupCache_ == nullptr || idx == kNone) return;
    LookupCache::Entry entry{idx, !settings_.UpdateMode, settings_.UpdateMode};
    lookupCache_->keys[table][CacheKeyText(key)] = entry;
}

std::unique_ptr<KVDBAttCode> KVUniversalImport::GetAttCode(const XString& key) {
    KVDBAttCodeTable* table = schoolDatabase_->ATTC();
    std::unique_ptr<KVDBAttCode> code = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, code.get());
    return code;
}

std::int32_t KVUniversalImport::GetBellIdx(const XString& key) {
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedBells, schoolDatabase_->BELL(), key, idx)) return idx;
    KVDBBellTable* table = schoolDatabase_->BELL();
    std::unique_ptr<KVDBBell> bell = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, bell.get());
    idx = StoreWhenNew(table, bell.get());
    CacheKey(kCachedBells, key, idx);
    return idx;
}

std::unique_ptr<KVDBBin> KVUniversalImport::GetBin(const XString& key) {
    KVDBBinTable* table = schoolDatabase_->BINS();
    std::unique_ptr<KVDBBin> bin = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, bin.get());
    return bin;
}

std::int32_t KVUniversalImport::GetBinIdx(const XString& key) {
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedBins, schoolDatabase_->BINS(), key, idx)) return idx;
    std::unique_ptr<KVDBBin> bin = GetBin(key);
    idx = StoreWhenNew(schoolDatabase_->BINS(), bin.get());
    CacheKey(kCachedBins, key, idx);
    return idx;
}

std::unique_ptr<KVDBCalendar> KVUniversalImport::GetCalendar(const XString& key) {
    if (key.Length() > 0) schoolFlags_.NonDefaultCalendar = true;
    KVDBCalendarTable* table = schoolDatabase_->CALE();
    std::unique_ptr<KVDBCalendar> calendar = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, calendar.get());
    return calendar;
}

std::int32_t KVUniversalImport::GetCalendarIdx(const XString& key) {
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedCalendars, schoolDatabase_->CALE(), key, idx)) return idx;
    std::unique_ptr<KVDBCalendar> calendar = GetCalendar(key);
    idx = StoreWhenNew(schoolDatabase_->CALE(), calendar.get());
    CacheKey(kCachedCalendars, key, idx);
    return idx;
}

std::int32_t KVUniversalImport::GetCndInIdx(const XString& key) {
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedIncidents, schoolDatabase_->CDIN(), key, idx)) return idx;
    KVDBCndInTable* table = schoolDatabase_->CDIN();
    std::unique_ptr<KVDBCndIn> incident = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, incident.get());
    idx = StoreWhenNew(table, incident.get());
    CacheKey(kCachedIncidents, key, idx);
    return idx;
}

std::int32_t KVUniversalImport::GetCndOutIdx(std::int32_t incident, const XString& key) {
    KVDBCndOutTable* table = schoolDatabase_->CDOU();
    std::unique_ptr<KVDBCndOut> outcome =
        table->FindOrCreateByOwnerAdminKey(static_cast<std::uint32_t>(incident), key.CStr());
    MarkSeen(table, outcome.get());
    return StoreWhenNew(table, outcome.get());
}

std::int32_t KVUniversalImport::GetContactTypeIdx(const XString& key) {
    if (key.Length() == 0) return kNone;
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedContactTypes, schoolDatabase_->CON_TYPE(), key, idx)) return idx;
    XDBLookupRecTable* table = schoolDatabase_->CON_TYPE();
    std::unique_ptr<XDBLookupRec> type = table->FindOrCreateByKey(key.CStr());
    MarkSeen(table, type.get());
    idx = StoreWhenNew(table, type.get());
    CacheKey(kCachedContactTypes, key, idx);
    return idx;
}

std::unique_ptr<KVDBCourse> KVUniversalImport::GetCourse(const XString& key) {
    if (key.Length() == 0) {
        XString message(FilePosition());
        message.Append(" Blank course key used.");
        Log(loglevel::kInfo, message, "KVUniversalImport::GetCourse");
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
    if (key.Length() == 0) return kNone;
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedGradeScores, schoolDatabase_->GSCR(), key, idx)) return idx;
    XDBLookupRecTable* table = schoolDatabase_->GSCR();
    std::unique_ptr<XDBLookupRec> score = table->FindOrCreateByKey(key.CStr());
    MarkSeen(table, score.get());
    idx = StoreWhenNew(table, score.get());
    CacheKey(kCachedGradeScores, key, idx);
    return idx;
}

std::unique_ptr<XDBLookupRec> KVUniversalImport::GetLunch(const XString& key) {
    if (key.Length() == 0) return nullptr;
    XDBLookupRecTable* table = schoolDatabase_->LUNC();
    std::unique_ptr<XDBLookupRec> lunch = table->FindOrCreateByKey(key.CStr());
    MarkSeen(table, lunch.get());
    return lunch;
}

std::int32_t KVUniversalImport::GetLunchIdx(const XString& key) {
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedLunches, schoolDatabase_->LUNC(), key, idx)) return idx;
    std::unique_ptr<XDBLookupRec> lunch = GetLunch(key);
    if (lunch == nullptr) return kNone;
    idx = StoreWhenNew(schoolDatabase_->LUNC(), lunch.get());
    CacheKey(kCachedLunches, key, idx);
    return idx;
}

std::unique_ptr<KVDBPeriod> KVUniversalImport::GetPeriod(const XString& key) {
    KVDBPeriodTable* table = schoolDatabase_->PERD();
    std::unique_ptr<KVDBPeriod> period = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, period.get());
    return period;
}

std::int32_t KVUniversalImport::GetPeriodIdx(const XString& key) {
    if (key.Length() == 0 || key.Equals(kBeforePeriod)) return kNone;
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedPeriods, schoolDatabase_->PERD(), key, idx)) return idx;
    std::unique_ptr<KVDBPeriod> period = GetPeriod(key);
    idx = StoreWhenNew(schoolDatabase_->PERD(), period.get());
    CacheKey(kCachedPeriods, key, idx);
    return idx;
}

std::int32_t KVUniversalImport::GetRoomIdx(const XString& key) {
    if (key.Length() == 0) return kNone;
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedRooms, schoolDatabase_->ROOM(), key, idx)) return idx;
    KVDBRoomTable* table = schoolDatabase_->ROOM();
    std::unique_ptr<KVDBRoom> room = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, room.get());
    idx = StoreWhenNew(table, room.get());
    CacheKey(kCachedRooms, key, idx);
    return idx;
}

std::int32_t KVUniversalImport::GetRotDayIdx(const XString& key) {
    if (key.Length() == 0) return kNone;
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedRotDays, schoolDatabase_->ROTD(), key, idx)) return idx;
    KVDBRotDayTable* table = schoolDatabase_->ROTD();
    std::unique_ptr<KVDBRotDay> day = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, day.get());
    idx = StoreWhenNew(table, day.get());
    CacheKey(kCachedRotDays, key, idx);
    return idx;
}

std::unique_ptr<KVDBSection> KVUniversalImport::GetSection(const XString& key) {
    if (key.Length() == 0) {
        XString message(FilePosition());
        message.Append(" Blank section key used.");
        Log(loglevel::kInfo, message, "KVUniversalImport::GetSection");
    }
    KVDBSectionTable* table = schoolDatabase_->SECT();
    std::unique_ptr<KVDBSection> section = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, section.get());
    return section;
}

std::int32_t KVUniversalImport::GetSectionIdx(const XString& key) {
    std::int32_t idx = kNone;
    // The blank key is noted every time it is looked up.
    if (key.Length() > 0 && FindCachedKey(kCachedSections, schoolDatabase_->SECT(), key, idx))
        return idx;
    std::unique_ptr<KVDBSection> section = GetSection(key);
    idx = StoreWhenNew(schoolDatabase_->SECT(), section.get());
    CacheKey(kCachedSections, key, idx);
    return idx;
}

std::int32_t KVUniversalImport::GetTermIdx(const XString& key) {
    if (key.Length() == 0) return kNone;
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedTerms, schoolDatabase_->TERM(), key, idx)) return idx;
    KVDBTermTable* table = schoolDatabase_->TERM();
    std::unique_ptr<KVDBTerm> term = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, term.get());
    idx = StoreWhenNew(table, term.get());
    CacheKey(kCachedTerms, key, idx);
    return idx;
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
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedTimeFrames, schoolDatabase_->TIMF(), key, idx)) return idx;
    std::unique_ptr<KVDBTimeFrame> frame = GetTimeFrame(key);
    idx = StoreWhenNew(schoolDatabase_->TIMF(), frame.get());
    CacheKey(kCachedTimeFrames, key, idx);
    return idx;
}

std::unique_ptr<KVDBTumble> KVUniversalImport::GetTumble(const XString& key) {
    if (key.Length() == 0) return nullptr;
    KVDBTumbleTable* table = schoolDatabase_->TUMB();
    std::unique_ptr<KVDBTumble> tumble = table->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(table, tumble.get());
    return tumble;
}

std::int32_t KVUniversalImport::GetTumbleIdx(const XString& key) {
    std::int32_t idx = kNone;
    if (FindCachedKey(kCachedTumbles, schoolDatabase_->TUMB(), key, idx)) return idx;
    std::unique_ptr<KVDBTumble> tumble = GetTumble(key);
    if (tumble == nullptr) return kNone;
    idx = StoreWhenNew(schoolDatabase_->TUMB(), tumble.get());
    CacheKey(kCachedTumbles, key, idx);
    return idx;
}

// ---- sections ----

void KVUniversalImport::StoreSectionMeeting(KVDBSection& section, const XString& term,
                                            const XString& day, const XString& period,
                                            const XString& room) {
    KVDBMeetingTable* meetings = schoolDatabase_->IMP_MEET();
    const std::int32_t sectionIdx = StoreWhenNew(schoolDatabase_->SECT(), &section);
    std::unique_ptr<KVDBMeeting> meeting = meetings->FindOrCreate(
        static_cast<std::uint32_t>(sectionIdx), static_cast<std::uint32_t>(GetTermIdx(term)),
        static_cast<std::uint32_t>(GetRotDayIdx(day)),
        static_cast<std::uint32_t>(GetPeriodIdx(period)));
    MarkSeen(meetings, meeting.get());
    meeting->SetRoomIdx(static_cast<std::uint32_t>(GetRoomIdx(room)));
    meetings->StoreRecord(meeting.get());
}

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
