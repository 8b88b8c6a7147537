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
#include "import/kvfieldids.h"
#include "import/kvimportfield.h"
#include "import/kvimportvaluereaders.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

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
// The key of the note a section's one-column note is stored under.
constexpr char kOneColumnNoteKey[] = "EGLETQBEDJ_MEZMZATC_DMLA_UNL";
// The fee account of the empty key.
constexpr char kSchoolFeeAccount[] = "school";
// The time frame of the empty key is the whole day.
constexpr char kDayTimeFrame[] = "Day";
// A period key that names no period: lessons before the first period of the day.
constexpr char kBeforePeriod[] = "BEFORE";
// The default after-school period every school database holds; extract lines leave it alone.
constexpr char kAfterPeriod[] = "AFTER";

// Stores a record that has no number yet, so that other records can name it.
template <class Table, class Record>
std::int32_t StoreWhenNew(Table* table, Record* record) {
    if (record->GetRecordNumber() == kNone) table->StoreRecord(record);
    return record->GetRecordNumber();
}

// The order of an extract: a digit string that fits an int, else none.
std::uint32_t OrderValue(const XString& text) {
    return static_cast<std::uint32_t>(KVImportValueReaders::ReadValueOrDefault(text, kNone));
}

// A daily attendance value in hundredths, read exactly from its decimal text: digits with at
// most one '.', further decimals cut. False for anything else, and for a value beyond the
// field.
bool ReadHundredths(const XString& text, std::int32_t& value) {
    std::int64_t scaled = 0;
    int decimals = -1;
    int digits = 0;
    for (int i = 0; i < text.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(*text.At(i));
        if (c == '.') {
            if (decimals >= 0) return false;
            decimals = 0;
            continue;
        }
        if (!platform::AsciiIsDigit(c)) return false;
        ++digits;
        if (decimals >= 2) continue;
        if (decimals >= 0) ++decimals;
        scaled = scaled * 10 + (c - '0');
        if (scaled > INT32_MAX) return false;
    }
    if (digits == 0) return false;
    for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) {
        scaled *= 10;
        if (scaled > INT32_MAX) return false;
    }
    value = static_cast<std::int32_t>(scaled);
    return true;
}

// The section type of an extract word, any letter case; -1 for others.
std::uint32_t SectionType(const XString& text) {
    XString upper(text);
    upper.ToUpper();
    if (upper.Equals("HOMEROOM")) return 0;
    if (upper.Equals("ACTIVITY")) return 1;
    if (upper.Equals("SPORT")) return 2;
    return static_cast<std::uint32_t>(kNone);
}

// Adds every ASCII letter and digit of the text as a one-character key.
void AddCharacterKeys(XStringList& list, const XString& text) {
    for (int i = 0; i < text.Length(); ++i) {
        const char c = *text.At(i);
        if (platform::AsciiIsAlnum(static_cast<unsigned char>(c))) list.AddString(XString(c));
    }
}

bool IsAlnumText(const XString& text) {
    for (int i = 0; i < text.Length(); ++i)
        if (!platform::AsciiIsAlnum(static_cast<unsigned char>(*text.At(i)))) return false;
    return true;
}

XDate DateOrNone(bool read, const XDate& date) {
    return read ? date : XDate();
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

XString KVUniversalImport::ColumnValue(int fieldId) {
    KVImportField* field = Header().Find(fieldId);
    return field != nullptr ? GetFieldValue(field) : XString();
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

template <class Table, class Find>
std::int32_t KVUniversalImport::CachedIdx(int cached, Table* table, const XString& key, Find find,
                                          bool fromCache) {
    std::int32_t idx = kNone;
    if (fromCache && FindCachedKey(cached, table, key, idx)) return idx;
    auto record = find();
    if (record == nullptr) return kNone;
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
    if (key.Length() > 0) schoolFlags_.NonDefaultCalendar = true;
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
    if (key.Length() == 0) return kNone;
    return CachedIdx(kCachedContactTypes, schoolDatabase_->CON_TYPE(), key, [this, &key] {
        auto* table = schoolDatabase_->CON_TYPE();
        auto record = table->FindOrCreateByKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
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
    if (key.Length() == 0 || key.Equals(kBeforePeriod)) return kNone;
    return CachedIdx(kCachedPeriods, schoolDatabase_->PERD(), key,
                     [this, &key] { return GetPeriod(key); });
}

std::int32_t KVUniversalImport::GetRoomIdx(const XString& key) {
    if (key.Length() == 0) return kNone;
    return CachedIdx(kCachedRooms, schoolDatabase_->ROOM(), key, [this, &key] {
        auto* table = schoolDatabase_->ROOM();
        auto record = table->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
}

std::int32_t KVUniversalImport::GetRotDayIdx(const XString& key) {
    if (key.Length() == 0) return kNone;
    return CachedIdx(kCachedRotDays, schoolDatabase_->ROTD(), key, [this, &key] {
        auto* table = schoolDatabase_->ROTD();
        auto record = table->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(table, record.get());
        return record;
    });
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
    // The blank key is noted every time it is looked up.
    return CachedIdx(
        kCachedSections, schoolDatabase_->SECT(), key, [this, &key] { return GetSection(key); },
        key.Length() > 0);
}

std::int32_t KVUniversalImport::GetTermIdx(const XString& key) {
    if (key.Length() == 0) return kNone;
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

// ---- store methods ----

void KVUniversalImport::StoreCalendarFields() {
    KVDBCalendarTable* calendars = schoolDatabase_->CALE();
    KVDBCalDateTable* dates = schoolDatabase_->CDAT();
    std::unique_ptr<KVDBCalendar> calendar = GetCalendar(ColumnValue(kCalKey));
    calendar->SetDefinedExplicit(true);
    const std::int32_t calendarIdx = StoreWhenNew(calendars, calendar.get());

    std::unique_ptr<KVDBCalDate> date;
    if (KVImportField* dateField = CurrentHeader().CalDateField) {
        XDate day;
        if (ReadDate(day, GetFieldValue(dateField))) {
            date = dates->FindOrCreateByOwnerDate(static_cast<std::uint32_t>(calendarIdx), day);
            MarkSeen(dates, date.get());
        }
    }
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kCalName:
                calendar->SetName(GetFieldValue(field).CStr());
                break;
            case kCalWeeklyDayRotation:
                calendar->SetWeeklyDayRotation(GetFieldValue(field).CStr());
                break;
            case kCalPerRotation:
                calendar->SetPeriodRotation(
                    static_cast<std::uint32_t>(GetFieldValue(field).ToInt()));
                break;
            case kCalTimeSlotCount:
                calendar->SetImportedTimeSlotCount(
                    static_cast<std::uint32_t>(GetFieldValue(field).ToInt()));
                break;
            case kCalDateAttValue:
                if (date != nullptr) {
                    const XString value = GetFieldValue(field);
                    std::int32_t hundredths = 100;
                    if (value.Length() > 0 && !ReadHundredths(value, hundredths))
                        hundredths = ValueIsTrue(value) ? 100 : 0;
                    date->SetDailyAttValueScaled(hundredths);
                }
                break;
            case kCalDateDesc:
                if (date != nullptr) date->SetDesc(CaseText(GetFieldValue(field)).CStr());
                break;
            case kCalDateDayRef:
                if (date != nullptr)
                    date->SetRotDayIdx(
                        static_cast<std::uint32_t>(GetRotDayIdx(GetFieldValue(field))));
                break;
            case kCalDateBellRef:
                if (date != nullptr)
                    date->SetBellIdx(static_cast<std::uint32_t>(GetBellIdx(GetFieldValue(field))));
                break;
            case kCalDateTumRef:
                if (date != nullptr)
                    date->SetTumbleIdx(
                        static_cast<std::uint32_t>(GetTumbleIdx(GetFieldValue(field))));
                break;
            default:
                break;
        }
    }
    if (date != nullptr) {
        // A listed date is a full school day unless the extract says otherwise.
        if (date->GetDailyAttValue() == kNone) date->SetDailyAttValueScaled(100);
        // Listed by the calendar itself, unlike a date that only an attendance mark made.
        date->SetActive(true);
        dates->StoreRecord(date.get());
        calendar->SetDatesDefinedExplicitly(true);
    }
    calendars->StoreRecord(calendar.get());
}

void KVUniversalImport::StoreTermFields() {
    const XString key = ColumnValue(kTermKey);
    if (key.Length() == 0) return;
    KVDBTermTable* terms = schoolDatabase_->TERM();
    std::unique_ptr<KVDBTerm> term = terms->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(terms, term.get());
    term->SetDefinedExplicit(true);
    // Under "termsarebins" the bin of the same key follows the term, change for change.
    std::unique_ptr<KVDBBin> bin;
    if (settings_.TermsAreBins) {
        bin = GetBin(key);
        bin->SetDefinedExplicit(true);
    }
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kTermCode:
                StoreRowCode(*term, GetFieldValue(field));
                if (bin != nullptr) {
                    bin->SetCode(term->GetCode());
                    bin->SetName(term->GetName());
                }
                break;
            case kTermName:
                StoreRowName(*term, GetFieldValue(field));
                if (bin != nullptr) {
                    bin->SetName(term->GetName());
                    bin->SetCode(term->GetCode());
                }
                break;
            case kTermStartDate: {
                XDate day;
                const bool read = ReadDate(day, GetFieldValue(field));
                term->SetStartDate(DateOrNone(read, day));
                if (bin != nullptr) bin->SetStartDate(term->GetStartDate());
                break;
            }
            case kTermEndDate: {
                XDate day;
                const bool read = ReadDate(day, GetFieldValue(field));
                term->SetEndDate(DateOrNone(read, day));
                if (bin != nullptr) bin->SetEndDate(term->GetEndDate());
                break;
            }
            case kTermParentTermRef: {
                const XString parent = GetFieldValue(field);
                // Keys compare without regard to case, so a parent spelt as the term's own key
                // in another case is the term itself: a term is never its own parent.
                const bool self = parent.CompareNoCase(term->GetAdminKey()) == 0;
                term->SetParentTermIdx(
                    static_cast<std::uint32_t>(self ? kNone : GetTermIdx(parent)));
                break;
            }
            case kTermCalRef:
                term->SetOwnerIdx(static_cast<std::uint32_t>(GetCalendarIdx(GetFieldValue(field))));
                if (bin != nullptr) bin->SetOwnerIdx(term->GetOwnerIdx());
                break;
            case kTermOrder:
                term->SetOrder(OrderValue(GetFieldValue(field)));
                if (bin != nullptr) bin->SetOrder(term->GetOrder());
                break;
            default:
                break;
        }
    }
    terms->StoreRecord(term.get());
    if (bin != nullptr) schoolDatabase_->BINS()->StoreRecord(bin.get());
}

void KVUniversalImport::StoreBinFields() {
    KVDBBinTable* bins = schoolDatabase_->BINS();
    std::unique_ptr<KVDBBin> bin = GetBin(ColumnValue(kBinKey));
    bin->SetDefinedExplicit(true);
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kBinCode:
                StoreRowCode(*bin, GetFieldValue(field));
                break;
            case kBinName:
                StoreRowName(*bin, GetFieldValue(field));
                break;
            case kBinStartDate: {
                XDate day;
                const bool read = ReadDate(day, GetFieldValue(field));
                bin->SetStartDate(DateOrNone(read, day));
                break;
            }
            case kBinEndDate: {
                XDate day;
                const bool read = ReadDate(day, GetFieldValue(field));
                bin->SetEndDate(DateOrNone(read, day));
                break;
            }
            case kBinCalRef:
                bin->SetOwnerIdx(static_cast<std::uint32_t>(GetCalendarIdx(GetFieldValue(field))));
                break;
            case kBinOrder:
                bin->SetOrder(OrderValue(GetFieldValue(field)));
                break;
            default:
                break;
        }
    }
    bins->StoreRecord(bin.get());
}

void KVUniversalImport::StorePeriodFields() {
    const XString key = ColumnValue(kPerKey);
    if (key.Length() == 0 || key.CompareNoCase(kAfterPeriod) == 0) return;
    KVDBPeriodTable* periods = schoolDatabase_->PERD();
    std::unique_ptr<KVDBPeriod> period = GetPeriod(key);
    period->SetDefinedExplicit(true);
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kPerCode:
                StoreRowCode(*period, GetFieldValue(field));
                break;
            case kPerName:
                StoreRowName(*period, GetFieldValue(field));
                break;
            case kPerStartTime: {
                XTime time;
                period->SetStartTime(ReadTime(time, GetFieldValue(field)) ? time : XTime());
                break;
            }
            case kPerEndTime: {
                XTime time;
                period->SetEndTime(ReadTime(time, GetFieldValue(field)) ? time : XTime());
                break;
            }
            case kPerHasAtt:
                period->SetHasAtt(ValueIsTrue(GetFieldValue(field)));
                break;
            case kPerCalRef:
                period->SetOwnerIdx(
                    static_cast<std::uint32_t>(GetCalendarIdx(GetFieldValue(field))));
                break;
            case kPerOrder:
                period->SetOrder(
                    static_cast<std::uint32_t>(ReadValueOrDefault(GetFieldValue(field), kNone)));
                break;
            default:
                break;
        }
    }
    periods->StoreRecord(period.get());
}

void KVUniversalImport::StoreRotDayFields() {
    const XString key = ColumnValue(kDayKey);
    if (key.Length() == 0) return;
    KVDBRotDayTable* days = schoolDatabase_->ROTD();
    std::unique_ptr<KVDBRotDay> day = days->FindOrCreateByAdminKey(key.CStr());
    MarkSeen(days, day.get());
    day->SetDefinedExplicit(true);
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kDayCode:
                StoreRowCode(*day, GetFieldValue(field));
                break;
            case kDayName:
                StoreRowName(*day, GetFieldValue(field));
                break;
            case kDayCalRef:
                day->SetOwnerIdx(static_cast<std::uint32_t>(GetCalendarIdx(GetFieldValue(field))));
                break;
            case kDayOrder:
                day->SetOrder(OrderValue(GetFieldValue(field)));
                break;
            default:
                break;
        }
    }
    days->StoreRecord(day.get());
}

void KVUniversalImport::StoreTimeFrameFields() {
    KVDBTimeFrameTable* frames = schoolDatabase_->TIMF();
    std::unique_ptr<KVDBTimeFrame> frame = GetTimeFrame(ColumnValue(kTimeFrameKey));
    frame->SetDefinedExplicit(true);
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kTimeFrameCode:
                StoreRowCode(*frame, GetFieldValue(field));
                break;
            case kTimeFrameName:
                StoreRowName(*frame, GetFieldValue(field));
                break;
            case kTimeFrameStart: {
                XTime time;
                frame->SetStartTime(ReadTime(time, GetFieldValue(field)) ? time : XTime());
                break;
            }
            case kTimeFrameEnd: {
                XTime time;
                frame->SetEndTime(ReadTime(time, GetFieldValue(field)) ? time : XTime());
                break;
            }
            case kTimeFrameCalRef:
                frame->SetOwnerIdx(
                    static_cast<std::uint32_t>(GetCalendarIdx(GetFieldValue(field))));
                break;
            case kTimeFrameOrder:
                frame->SetOrder(OrderValue(GetFieldValue(field)));
                break;
            default:
                break;
        }
    }
    frames->StoreRecord(frame.get());
}

void KVUniversalImport::StoreBellFields() {
    KVDBBellTable* bells = schoolDatabase_->BELL();
    KVDBBellTimeTable* times = schoolDatabase_->BELT();
    std::unique_ptr<KVDBBell> bell = bells->FindOrCreateByAdminKey(ColumnValue(kBellKey).CStr());
    MarkSeen(bells, bell.get());
    bell->SetDefinedExplicit(true);
    // The bell time's key column: its order, else its start time.
    KVImportField* timeKey = CurrentHeader().BellTimeKeyField;
    std::unique_ptr<KVDBBellTime> time;
    if (timeKey != nullptr) {
        const std::int32_t bellIdx = StoreWhenNew(bells, bell.get());
        time = times->FindOrCreateByOwnerAdminKey(static_cast<std::uint32_t>(bellIdx),
                                                  GetFieldValue(timeKey).CStr());
        MarkSeen(times, time.get());
    }
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kBellName:
                bell->SetName(CaseText(GetFieldValue(field)).CStr());
                break;
            case kBellTimeOrder:
                if (time != nullptr) time->SetOrder(OrderValue(GetFieldValue(field)));
                break;
            case kBellTimeStart:
                if (time != nullptr) {
                    XTime value;
                    time->SetStartTime(ReadTime(value, GetFieldValue(field)) ? value : XTime());
                }
                break;
            case kBellTimeEnd:
                if (time != nullptr) {
                    XTime value;
                    time->SetEndTime(ReadTime(value, GetFieldValue(field)) ? value : XTime());
                }
                break;
            default:
                break;
        }
    }
    if (time != nullptr) times->StoreRecord(time.get());
    bells->StoreRecord(bell.get());
}

void KVUniversalImport::StoreTumbleFields() {
    std::unique_ptr<KVDBTumble> tumble = GetTumble(ColumnValue(kTumKey));
    if (tumble == nullptr) return;
    KVDBTumbleTable* tumbles = schoolDatabase_->TUMB();
    KVDBTumblePeriodTable* periods = schoolDatabase_->TUMP();
    tumble->SetDefinedExplicit(true);
    KVImportField* periodKey = CurrentHeader().TumPeriodKeyField;
    std::unique_ptr<KVDBTumblePeriod> period;
    if (periodKey != nullptr) {
        const XString value = GetFieldValue(periodKey);
        if (value.Length() == 0) {
            if (!tumbleKeyBlankReported_) {
                tumbleKeyBlankReported_ = true;
                XString message(FilePosition());
                message.Append(" Encountered blank tumble period key.");
                Log(loglevel::kInfo, message, "KVUniversalImport::StoreTumbleFields");
            }
        } else {
            const std::int32_t tumbleIdx = StoreWhenNew(tumbles, tumble.get());
            period = periods->FindOrCreateByOwnerAdminKey(static_cast<std::uint32_t>(tumbleIdx),
                                                          value.CStr());
            MarkSeen(periods, period.get());
        }
    }
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kTumName:
                tumble->SetName(CaseText(GetFieldValue(field)).CStr());
                break;
            case kTumPerOrder:
                if (period != nullptr) period->SetOrder(OrderValue(GetFieldValue(field)));
                break;
            case kTumPerRef:
                if (period != nullptr)
                    period->SetPerIdx(
                        static_cast<std::uint32_t>(GetPeriodIdx(GetFieldValue(field))));
                break;
            default:
                break;
        }
    }
    if (period != nullptr) periods->StoreRecord(period.get());
    tumbles->StoreRecord(tumble.get());
}

void KVUniversalImport::StoreRoomFields() {
    KVDBRoomTable* rooms = schoolDatabase_->ROOM();
    std::unique_ptr<KVDBRoom> room = rooms->FindOrCreateByAdminKey(ColumnValue(kRoomKey).CStr());
    MarkSeen(rooms, room.get());
    room->SetDefinedExplicit(true);
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        if (field->FieldId() == kRoomName)
            room->SetName(GetFieldValue(field).CStr());
        else if (field->FieldId() == kRoomDesc)
            room->SetDesc(GetFieldValue(field).CStr());
    }
    rooms->StoreRecord(room.get());
}

void KVUniversalImport::StoreCourseFields() {
    std::unique_ptr<KVDBCourse> course = GetCourse(ColumnValue(kCrsKey));
    course->SetDefinedExplicit(true);
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        if (field->FieldId() == kCrsName)
            course->SetName(CaseTitleIfLong(GetFieldValue(field), 4).CStr());
        else if (field->FieldId() == kCrsSubject)
            course->SetSubject(CaseTextIfLong(GetFieldValue(field), 4).CStr());
    }
    schoolDatabase_->CORS()->StoreRecord(course.get());
}

void KVUniversalImport::StoreLunchFields() {
    std::unique_ptr<XDBLookupRec> lunch = GetLunch(ColumnValue(kLunchKey));
    if (lunch == nullptr) return;
    lunch->SetDefinedExplicit(true);
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        if (field->FieldId() == kLunchCode) {
            const XString code = GetFieldValue(field);
            const bool nameIsKey = XString(lunch->GetName()).Equals(lunch->GetKey());
            lunch->SetCode(code.CStr());
            if (nameIsKey) lunch->SetName(code.CStr());
        } else if (field->FieldId() == kLunchName) {
            lunch->SetName(GetFieldValue(field).CStr());
        }
    }
    schoolDatabase_->LUNC()->StoreRecord(lunch.get());
}

void KVUniversalImport::StoreFeeAccountFields() {
    std::unique_ptr<KVDBFeeAccount> account = GetFeeAccount(ColumnValue(kFeeAccountKey));
    account->SetDefinedExplicit(true);
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        if (field->FieldId() == kFeeAccountCode)
            account->SetCode(CaseTextIfLong(GetFieldValue(field), 4).CStr());
        else if (field->FieldId() == kFeeAccountName)
            account->SetName(CaseText(GetFieldValue(field)).CStr());
    }
    schoolDatabase_->FEAC()->StoreRecord(account.get());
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

void KVUniversalImport::StoreSectionFields() {
    XString key = ColumnValue(kSecKey);
    if (key.Length() == 0) return;
    if (settings_.CourseKeyInSectionKey) key = BuildCompoundKey(key, ColumnValue(kSecCrsRef));
    KVDBSectionTable* sections = schoolDatabase_->SECT();
    std::unique_ptr<KVDBSection> section = GetSection(key);
    section->SetDefinedExplicit(true);

    XStringList terms;
    XStringList days;
    XStringList periods;
    XString roomKey;
    bool roomGiven = false;
    const CustomFieldOwner owner{section.get(), sections, schoolDatabase_->SECT_CUST(),
                                 schoolDatabase_->CDEF()};
    const std::int32_t maxPeriods =
        std::min(optimiser_->MaxExpectedPeriods(), optimiser_->MaxExpectedTimeSlots());
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kSecKey:
            case kSecEndPerRef:
            case kSecEndTermRef:
            case kSecEndDayRef:
                break;
            case kSecNum:
                section->SetIDNumber(GetFieldValue(field).CStr());
                break;
            case kSecName:
                section->SetName(CaseTitleIfLong(GetFieldValue(field), 4).CStr());
                break;
            case kSecCrsRef: {
                const XString value = GetFieldValue(field);
                std::int32_t courseIdx = kNone;
                if (value.Length() > 0) {
                    std::unique_ptr<KVDBCourse> course = GetCourse(value);
                    courseIdx = StoreWhenNew(schoolDatabase_->CORS(), course.get());
                }
                section->SetCourseIdx(static_cast<std::uint32_t>(courseIdx));
                break;
            }
            case kSecTermRef: {
                const XString value = GetFieldValue(field);
                if (value.Length() > 0) terms.AddString(value);
                break;
            }
            case kSecTermGroup:
                AddCharacterKeys(terms, GetFieldValue(field));
                break;
            case kSecStartTermRef:
                ReadStartEndParams(terms, field, CurrentHeader().SecEndTermField, "Term",
                                   optimiser_->MaxExpectedTerms());
                break;
            case kSecDayRef: {
                const XString value = GetFieldValue(field);
                if (value.Length() > 0) days.AddString(value);
                break;
            }
            case kSecDayGroup:
                AddCharacterKeys(days, GetFieldValue(field));
                break;
            case kSecStartDayRef:
                ReadStartEndParams(days, field, CurrentHeader().SecEndDayField, "Day",
                                   optimiser_->MaxExpectedDays());
                break;
            case kSecRotation: {
                const XString value = GetFieldValue(field);
                section->SetRotation(value.CStr());
                // A rotation written as day letters ("ABCD") names its days too.
                if (!XTextIsMixedCase(value) && IsAlnumText(value)) AddCharacterKeys(days, value);
                break;
            }
            case kSecPerRef:
            case kSecDayPerRef: {
                const XString value = GetFieldValue(field);
                if (value.Length() > 0) periods.AddString(value);
                break;
            }
            case kSecStartPerRef:
                ReadStartEndParams(periods, field, CurrentHeader().SecEndPerField, "Period",
                                   maxPeriods);
                break;
            case kSecRoomRef:
                roomKey = GetFieldValue(field);
                roomGiven = true;
                break;
            case kSecTchRef: {
                const XString value = GetFieldValue(field);
                if (value.Length() == 0) break;
                const auto staffIdx = static_cast<std::uint32_t>(GetStaffIdx(value));
                const std::int32_t sectionIdx = StoreWhenNew(sections, section.get());
                KVDBPersonSectionTable* links = schoolDatabase_->STAF_SECT();
                std::unique_ptr<XDBOwnedRecord> link =
                    links->FindOrCreate(staffIdx, static_cast<std::uint32_t>(sectionIdx));
                MarkSeen(links, link.get());
                links->StoreRecord(link.get());
                break;
            }
            case kSecCredits:
                section->SetCredits(GetFieldValue(field).CStr());
                break;
            case kSecCalRef:
                schoolFlags_.SecCalRefSeen = true;
                section->SetCalendarIdx(
                    static_cast<std::uint32_t>(GetCalendarIdx(GetFieldValue(field))));
                break;
            case kSecStartDate: {
                XDate day;
                const bool read = ReadDate(day, GetFieldValue(field));
                section->SetStartDate(DateOrNone(read, day));
                break;
            }
            case kSecEndDate: {
                XDate day;
                const bool read = ReadDate(day, GetFieldValue(field));
                section->SetEndDate(DateOrNone(read, day));
                break;
            }
            case kSecType:
                section->SetSecType(SectionType(GetFieldValue(field)));
                break;
            case kSecBinRef: {
                const std::int32_t binIdx = GetBinIdx(GetFieldValue(field));
                const std::int32_t sectionIdx = StoreWhenNew(sections, section.get());
                KVLDBSecBinTable* links = schoolDatabase_->SECT_BINS();
                std::unique_ptr<XDBOwnedRecord> link = links->FindOrCreate(
                    static_cast<std::uint32_t>(sectionIdx), static_cast<std::uint32_t>(binIdx));
                MarkSeen(links, link.get());
                links->StoreRecord(link.get());
                break;
            }
            case kSecNote: {
                const std::int32_t sectionIdx = StoreWhenNew(sections, section.get());
                StoreNote(static_cast<std::uint32_t>(sectionIdx), kOneColumnNoteKey,
                          GetFieldValue(field), schoolDatabase_->SECT_NOTE());
                break;
            }
            default:
                StoreCustomFields(field, owner);
                break;
        }
    }

    if (terms.Count() > 0 || days.Count() > 0 || periods.Count() > 0 || roomGiven) {
        for (XStringList* list : {&terms, &days, &periods})
            if (list->Count() == 0) list->AddString(XString());
        for (XStringListItem* term = terms.FirstItem(); term != nullptr;
             term = terms.NextItem(term))
            for (XStringListItem* day = days.FirstItem(); day != nullptr; day = days.NextItem(day))
                for (XStringListItem* period = periods.FirstItem(); period != nullptr;
                     period = periods.NextItem(period))
                    StoreSectionMeeting(*section, *term, *day, *period, roomKey);
    }

    // Under "termsarebins" a section is graded in the bins of its terms.
    if (settings_.TermsAreBins) {
        KVLDBSecBinTable* links = schoolDatabase_->SECT_BINS();
        for (XStringListItem* term = terms.FirstItem(); term != nullptr;
             term = terms.NextItem(term)) {
            if (term->Length() == 0) continue;
            const std::int32_t binIdx = GetBinIdx(*term);
            const std::int32_t sectionIdx = StoreWhenNew(sections, section.get());
            std::unique_ptr<XDBOwnedRecord> link = links->FindOrCreate(
                static_cast<std::uint32_t>(sectionIdx), static_cast<std::uint32_t>(binIdx));
            MarkSeen(links, link.get());
            links->StoreRecord(link.get());
        }
    }
    sections->StoreRecord(section.get());
}
