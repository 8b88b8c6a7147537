// The store methods of the school structure (calendars and their dates, terms, bins, periods,
// rotation days, time frames, bells, tumbles, rooms, courses, sections with their meetings,
// lunches and fee accounts).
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
#include "import/kvimportheaderstate.h"
#include "import/kvimportpersonline.h"
#include "import/kvimportrecordstore.h"
#include "import/kvimportstate.h"
#include "import/kvimportvaluereaders.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

using kvimport::StoreWhenNew;

// The key of the note a section's one-column note is stored under.
constexpr char kOneColumnNoteKey[] = "EGLETQBEDJ_MEZMZATC_DMLA_UNL";
// The default after-school period every school database holds; extract lines leave it alone.
constexpr char kAfterPeriod[] = "AFTER";

// A daily attendance value in hundredths, read exactly from its decimal text: digits with at
// most one '.', further decimals cut. False for anything else, and for a value beyond the
// field.
bool ReadHundredths(const XString& text, std::int32_t& value) {
    // Wider than the field, so that a value just past the limit can be computed and then refused.
    // The total is at most INT32_MAX before each step, so times ten plus nine still fits in 64
    // bits.
    std::int64_t scaled = 0;
    // Stays -1 until a '.' is met, then counts the decimals kept, 0 to 2. That is how a second '.'
    // is recognised and how the padding below knows where to begin.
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
        // Decimals past the second are dropped without rounding, but only after the digit test
        // above: "0.999" gives 99, while "0.99x" is still refused.
        if (decimals >= 2) continue;
        if (decimals >= 0) ++decimals;
        scaled = scaled * 10 + (c - '0');
        if (scaled > INT32_MAX) return false;
    }
    // Refuses the empty text and a lone ".", which pass the loop without a digit.
    if (digits == 0) return false;
    // Pads to two decimals. "1" has none, so it is multiplied twice and gives 100; ".5" has one,
    // so 5 becomes 50; "0.75" is already 75 and is left as it is.
    for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) {
        scaled *= 10;
        if (scaled > INT32_MAX) return false;
    }
    value = static_cast<std::int32_t>(scaled);
    return true;
}

// The section type of an extract word, any letter case; -1 for others.
std::uint32_t SectionType(const XString& text) {
    // Works on a copy, since the caller's text is const and is not to change.
    XString upper(text);
    upper.ToUpper();
    if (upper.Equals("HOMEROOM")) return 0;
    if (upper.Equals("ACTIVITY")) return 1;
    if (upper.Equals("SPORT")) return 2;
    return static_cast<std::uint32_t>(kXDBNoNumber);
}

// Adds every ASCII letter and digit of the text as a one-character key.
void AddCharacterKeys(XStringList& list, const XString& text) {
    // Characters that are neither letters nor digits act as separators and add no key: "A-B" gives
    // the keys "A" and "B", and "1234" gives four keys.
    for (int i = 0; i < text.Length(); ++i) {
        const char c = *text.At(i);
        if (platform::AsciiIsAlnum(static_cast<unsigned char>(c))) list.AddString(XString(c));
    }
}

// True for an empty text as well. That does no harm to the rotation column, which follows this
// test with AddCharacterKeys, and an empty text adds no key there.
bool IsAlnumText(const XString& text) {
    for (int i = 0; i < text.Length(); ++i)
        if (!platform::AsciiIsAlnum(static_cast<unsigned char>(*text.At(i)))) return false;
    return true;
}

// Turns a failed read into an empty date, so a date column that is blank or unreadable clears the
// record's date instead of leaving the one it had.
XDate DateOrNone(bool read, const XDate& date) {
    return read ? date : XDate();
}

// A code or name column's text, for StoreRowLabels: an empty one gives nothing.
void TakeLabel(XString& label, const XString& text) {
    // When called more than once for a line, the last text that is not empty stands.
    if (text.Length() > 0) label = text;
}

}  // namespace

// ---- shared steps ----

// The code and the name a line gives a term, bin, period, rotation day or time frame, stored once
// the line is read, so that what the line gives stands whichever column comes first, even a code
// or a name that reads as the key. An empty text gives nothing. Only the one the line does not
// give follows the other: a name still equal to the key (or to "Day " and the key) follows a new
// code, and a code still equal to the key takes the first three characters of a new name.
void KVUniversalImport::StoreRowLabels(KVDBSchedParam& record, const XString& code,
                                       const XString& name) {
    const XString key(record.GetAdminKey());
    if (code.Length() > 0) record.SetCode(code.CStr());
    if (name.Length() > 0) {
        record.SetName(CaseText(name).CStr());
        // Example: for key "T1" with code still "T1", a line giving only the name "Fall Term" sets
        // the code to "Fal". The characters come from the name as written, not from the text
        // CaseText made of it. A code that already differs from the key is kept.
        if (code.Length() == 0 && XString(record.GetCode()).Equals(key.CStr()))
            record.SetCode(name.Left(3).CStr());
        // The line gave the name itself, so the steps below, which derive a name from the code,
        // must not run over it.
        return;
    }
    // With neither a code nor a name the record keeps both as they were.
    if (code.Length() == 0) return;
    const XString oldName(record.GetName());
    XString dayName("Day ");
    dayName.Append(key.CStr());
    // Example: key "3", name still "3" and code "Red" make the name the cased form of "Red". A
    // name that is neither the key nor "Day " and the key was given by something else and is left
    // alone.
    if (oldName.Equals(key.CStr())) {
        record.SetName(CaseText(code).CStr());
    } else if (oldName.Equals(dayName.CStr())) {
        // Only a short code keeps the "Day " in front: for key "3" and name "Day 3", the code "B"
        // gives "Day B", while "Red", being three characters, replaces the whole name.
        if (code.Length() > 2) {
            record.SetName(CaseText(code).CStr());
        } else {
            XString shortName("Day ");
            shortName.Append(code.CStr());
            record.SetName(shortName.CStr());
        }
    }
}

// A column the header lacks and a column with an empty text both come back as an empty text.
// Callers that must tell the two apart ask Header().Find themselves, as the calendar columns below
// do.
XString KVUniversalImport::ColumnValue(int fieldId) {
    KVImportField* field = Header().Find(fieldId);
    return field != nullptr ? GetFieldValue(field) : XString();
}

// ---- store methods ----

void KVUniversalImport::StoreCalendarFields() {
    KVDBCalendarTable* calendars = schoolDatabase_->CALE();
    KVDBCalDateTable* dates = schoolDatabase_->CDAT();
    std::unique_ptr<KVDBCalendar> calendar = GetCalendar(ColumnValue(kCalKey));
    calendar->SetDefinedExplicit(true);
    // The number is needed before the columns are read: the date is filed under it, and the
    // rotation day look-up takes it.
    const std::int32_t calendarIdx = StoreWhenNew(calendars, calendar.get());

    // The date is found before the loop over the columns, so that its value, description and
    // references are taken even where they stand left of the date column. It stays null without a
    // readable date; the line's date columns are then skipped, but the calendar's own columns are
    // still stored.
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
            // Counts of the whole text: a text that only begins with a number, or a negative
            // one, counts nothing rather than its beginning or a wrapped value.
            case kCalPerRotation:
                calendar->SetPeriodRotation(
                    static_cast<std::uint32_t>(ReadCountOrDefault(field, 0)));
                break;
            case kCalTimeSlotCount:
                calendar->SetImportedTimeSlotCount(
                    static_cast<std::uint32_t>(ReadCountOrDefault(field, 0)));
                break;
            case kCalDateAttValue:
                if (date != nullptr) {
                    const XString value = GetFieldValue(field);
                    // An empty text keeps this full-day value. Otherwise a decimal text is taken
                    // exactly, "0.5" giving 50, and a text that is not such a number is read as
                    // yes or no, giving 100 or 0.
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
                // Asked for with this calendar's number, because calendars may share a rotation
                // day key.
                if (date != nullptr)
                    date->SetRotDayIdx(static_cast<std::uint32_t>(GetRotDayIdx(
                        GetFieldValue(field), static_cast<std::uint32_t>(calendarIdx))));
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
    // Comes after the loop, so the default below is used only where neither this line nor the
    // date's stored record has a value. A value of 0 given by the extract is a value and stays.
    if (date != nullptr) {
        // A listed date is a full school day unless the extract says otherwise.
        if (date->GetDailyAttValue() == kXDBNoNumber) date->SetDailyAttValueScaled(100);
        // Listed by the calendar itself, unlike a date that only an attendance mark made.
        date->SetActive(true);
        dates->StoreRecord(date.get());
        // Set only by a line whose date could be read, and before the calendar is stored below, so
        // that the same store writes it.
        calendar->SetDatesDefinedExplicitly(true);
    }
    // Needed even though a new calendar was stored above: that store only gave it a number, and
    // the columns have been set since.
    calendars->StoreRecord(calendar.get());
}

void KVUniversalImport::StoreTermFields() {
    const XString key = ColumnValue(kTermKey);
    // A term cannot be found again without its key, so such a line stores nothing, not even a bin.
    if (key.Length() == 0) return;
    KVDBTermTable* terms = schoolDatabase_->TERM();
    // Calendars may share a term key: a line that names its calendar defines that calendar's.
    const bool ofCalendar = Header().Find(kTermCalRef) != nullptr;
    // Resolved before the loop, because it decides which term the line is about and where the
    // parent term is looked for.
    const std::uint32_t calendar =
        ofCalendar ? static_cast<std::uint32_t>(GetCalendarIdx(ColumnValue(kTermCalRef)))
                   : kXDBNone;
    std::unique_ptr<KVDBTerm> term;
    if (ofCalendar) {
        term = GetCalendarTerm(calendar, key);
    } else {
        term = terms->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(terms, term.get());
    }
    term->SetDefinedExplicit(true);
    // Under "termsarebins" the bin of the same key follows the term, change for change.
    std::unique_ptr<KVDBBin> bin;
    // Without this setting the bin stays null, and the steps below that copy a value to it are
    // passed over.
    if (settings_.TermsAreBins) {
        bin = GetBin(key);
        bin->SetDefinedExplicit(true);
    }
    XString code, name;
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kTermCode:
                TakeLabel(code, GetFieldValue(field));
                break;
            case kTermName:
                TakeLabel(name, GetFieldValue(field));
                break;
            case kTermStartDate: {
                XDate day;
                const bool read = ReadDate(day, GetFieldValue(field));
                // An empty or unreadable date clears the term's start, and the bin then copies the
                // term's value, so the two cannot differ through a failed read.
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
                // Stays so for a parent that is the term itself and, on a line with a calendar,
                // for an empty parent. It is then stored as the parent, which clears one set
                // earlier.
                std::int32_t parentIdx = kXDBNoNumber;
                if (!self && ofCalendar && parent.Length() > 0) {
                    // The parent of a calendar's term is the calendar's term of that key, else
                    // the default calendar's, else one made for the calendar.
                    std::unique_ptr<KVDBTerm> parentTerm =
                        terms->FindByOwnerAdminKey(calendar, parent.CStr());
                    // For calendar 0 the look-up above has already searched the default calendar,
                    // so it is not repeated.
                    if (parentTerm == nullptr && calendar != 0)
                        parentTerm = terms->FindByOwnerAdminKey(0, parent.CStr());
                    // The parent's own line may come later or not at all. The record made here
                    // carries only its owner and key and is not marked as defined explicitly.
                    if (parentTerm == nullptr)
                        parentTerm = terms->FindOrCreateByOwnerAdminKey(calendar, parent.CStr());
                    MarkSeen(terms, parentTerm.get());
                    // The parent must have a number now, as that number is what the child term
                    // keeps.
                    parentIdx = StoreWhenNew(terms, parentTerm.get());
                } else if (!self) {
                    parentIdx = GetTermIdx(parent);
                }
                term->SetParentTermIdx(static_cast<std::uint32_t>(parentIdx));
                break;
            }
            case kTermCalRef:
                term->SetOwnerIdx(static_cast<std::uint32_t>(GetCalendarIdx(GetFieldValue(field))));
                if (bin != nullptr) bin->SetOwnerIdx(term->GetOwnerIdx());
                break;
            case kTermOrder:
                // A count that cannot be read leaves the term without an order, rather than with
                // order 0, which would be a real position.
                term->SetOrder(static_cast<std::uint32_t>(ReadCountOrDefault(field, kXDBNoNumber)));
                if (bin != nullptr) bin->SetOrder(term->GetOrder());
                break;
            default:
                break;
        }
    }
    // Has to come before the bin copies the labels, since it may derive a code from the name or a
    // name from the code.
    StoreRowLabels(*term, code, name);
    // The bin takes the labels only from a line that has a code or a name column. A term line with
    // neither, say one giving dates only, would otherwise overwrite labels the bin got from its
    // own table. With one of the columns present both labels are copied, so a derived one reaches
    // the bin too.
    if (bin != nullptr &&
        (Header().Find(kTermCode) != nullptr || Header().Find(kTermName) != nullptr)) {
        bin->SetCode(term->GetCode());
        bin->SetName(term->GetName());
    }
    terms->StoreRecord(term.get());
    // Passes the record number, which a new term has only once it is stored.
    if (ofCalendar) ClaimCalendarTerm(term->GetRecordNumber());
    if (bin != nullptr) schoolDatabase_->BINS()->StoreRecord(bin.get());
}

void KVUniversalImport::StoreBinFields() {
    KVDBBinTable* bins = schoolDatabase_->BINS();
    // Asked for by key alone. The calendar column further down sets the bin's owner but takes no
    // part in this look-up, unlike that of a term, period, rotation day or time frame.
    std::unique_ptr<KVDBBin> bin = GetBin(ColumnValue(kBinKey));
    bin->SetDefinedExplicit(true);
    XString code, name;
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kBinCode:
                TakeLabel(code, GetFieldValue(field));
                break;
            case kBinName:
                TakeLabel(name, GetFieldValue(field));
                break;
            case kBinStartDate: {
                XDate day;
                const bool read = ReadDate(day, GetFieldValue(field));
                // As with a term, a date that cannot be read is cleared and not kept.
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
                bin->SetOrder(static_cast<std::uint32_t>(ReadCountOrDefault(field, kXDBNoNumber)));
                break;
            default:
                break;
        }
    }
    // Runs after all columns are read, because the code and the name each depend on whether the
    // line gave the other.
    StoreRowLabels(*bin, code, name);
    bins->StoreRecord(bin.get());
}

void KVUniversalImport::StorePeriodFields() {
    const XString key = ColumnValue(kPerKey);
    // The letter case does not matter, so "After" is left alone as well. The test comes before any
    // look-up, so the default period is neither marked as defined explicitly nor given this line's
    // times.
    if (key.Length() == 0 || key.CompareNoCase(kAfterPeriod) == 0) return;
    KVDBPeriodTable* periods = schoolDatabase_->PERD();
    const bool ofCalendar = Header().Find(kPerCalRef) != nullptr;
    // A line with a calendar column is about that calendar's period, even when another calendar
    // uses the same key; without the column the period is found by key alone.
    std::unique_ptr<KVDBPeriod> period =
        ofCalendar ? GetCalendarPeriod(
                         static_cast<std::uint32_t>(GetCalendarIdx(ColumnValue(kPerCalRef))), key)
                   : GetPeriod(key);
    period->SetDefinedExplicit(true);
    XString code, name;
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kPerCode:
                TakeLabel(code, GetFieldValue(field));
                break;
            case kPerName:
                TakeLabel(name, GetFieldValue(field));
                break;
            case kPerStartTime: {
                XTime time;
                // A time that cannot be read is replaced by an empty one, so a blank column clears
                // the time.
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
                    static_cast<std::uint32_t>(ReadCountOrDefault(field, kXDBNoNumber)));
                break;
            default:
                break;
        }
    }
    StoreRowLabels(*period, code, name);
    periods->StoreRecord(period.get());
    // This call and the next need the number a new period gets from the store above. The second is
    // made for lines without a calendar too, and reads the owner after the loop has set it.
    if (ofCalendar) ClaimCalendarPeriod(period->GetRecordNumber());
    NoteDefinedPeriod(period->GetRecordNumber(), period->GetOwnerIdx());
}

void KVUniversalImport::StoreRotDayFields() {
    const XString key = ColumnValue(kDayKey);
    // As for a term, a line without a key names no record and is skipped.
    if (key.Length() == 0) return;
    KVDBRotDayTable* days = schoolDatabase_->ROTD();
    // Calendars may share a day key: a line that names its calendar defines that calendar's.
    const bool ofCalendar = Header().Find(kDayCalRef) != nullptr;
    std::unique_ptr<KVDBRotDay> day;
    // Only the branch without a calendar finds the record in the table directly, so it also has to
    // mark it as seen here.
    if (ofCalendar) {
        day = GetCalendarRotDay(static_cast<std::uint32_t>(GetCalendarIdx(ColumnValue(kDayCalRef))),
                                key);
    } else {
        day = days->FindOrCreateByAdminKey(key.CStr());
        MarkSeen(days, day.get());
    }
    day->SetDefinedExplicit(true);
    XString code, name;
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kDayCode:
                TakeLabel(code, GetFieldValue(field));
                break;
            case kDayName:
                TakeLabel(name, GetFieldValue(field));
                break;
            case kDayCalRef:
                day->SetOwnerIdx(static_cast<std::uint32_t>(GetCalendarIdx(GetFieldValue(field))));
                break;
            case kDayOrder:
                day->SetOrder(static_cast<std::uint32_t>(ReadCountOrDefault(field, kXDBNoNumber)));
                break;
            default:
                break;
        }
    }
    StoreRowLabels(*day, code, name);
    days->StoreRecord(day.get());
    // Follows the store, as a new rotation day has no number before it.
    if (ofCalendar) ClaimCalendarRotDay(day->GetRecordNumber());
}

void KVUniversalImport::StoreTimeFrameFields() {
    KVDBTimeFrameTable* frames = schoolDatabase_->TIMF();
    // Calendars may share a time frame key: a line that names its calendar defines that
    // calendar's. The frame of the empty key is the whole day, of no calendar.
    const XString key = ColumnValue(kTimeFrameKey);
    // Both conditions are needed: a calendar column on a line with an empty key must not start a
    // calendar look-up, and the same flag keeps the whole-day frame out of the claim at the end.
    const bool ofCalendar = Header().Find(kTimeFrameCalRef) != nullptr && key.Length() > 0;
    std::unique_ptr<KVDBTimeFrame> frame =
        ofCalendar
            ? GetCalendarTimeFrame(
                  static_cast<std::uint32_t>(GetCalendarIdx(ColumnValue(kTimeFrameCalRef))), key)
            : GetTimeFrame(key);
    frame->SetDefinedExplicit(true);
    XString code, name;
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kTimeFrameCode:
                TakeLabel(code, GetFieldValue(field));
                break;
            case kTimeFrameName:
                TakeLabel(name, GetFieldValue(field));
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
                frame->SetOrder(
                    static_cast<std::uint32_t>(ReadCountOrDefault(field, kXDBNoNumber)));
                break;
            default:
                break;
        }
    }
    StoreRowLabels(*frame, code, name);
    frames->StoreRecord(frame.get());
    // Needs the stored frame's number, and is skipped for the whole-day frame and for lines
    // without a calendar column.
    if (ofCalendar) ClaimCalendarTimeFrame(frame->GetRecordNumber());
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
    // Without such a column the line describes only the bell. The time stays null, and the columns
    // for order, start and end below are passed over.
    if (timeKey != nullptr) {
        // Bell times are filed under the bell's number, so a new bell is stored before its name is
        // known; the store at the end writes the name.
        const std::int32_t bellIdx = StoreWhenNew(bells, bell.get());
        // The key is the column's text as written, not the order or time read from it. The loop
        // below reads the same column again for its value.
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
                if (time != nullptr)
                    time->SetOrder(
                        static_cast<std::uint32_t>(ReadCountOrDefault(field, kXDBNoNumber)));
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
    // Without a tumble nothing on the line can be stored, its period included.
    if (tumble == nullptr) return;
    KVDBTumbleTable* tumbles = schoolDatabase_->TUMB();
    KVDBTumblePeriodTable* periods = schoolDatabase_->TUMP();
    tumble->SetDefinedExplicit(true);
    KVImportField* periodKey = CurrentHeader().TumPeriodKeyField;
    std::unique_ptr<KVDBTumblePeriod> period;
    if (periodKey != nullptr) {
        const XString value = GetFieldValue(periodKey);
        // A blank key drops only the period: the tumble's name is still taken and stored. The
        // message is logged for the first such line and held back after that, so a file full of
        // blanks does not fill the log.
        if (value.Length() == 0) {
            if (!state_->tumbleKeyBlankReported) {
                state_->tumbleKeyBlankReported = true;
                Log(loglevel::kInfo,
                    LogMessage("%1 Encountered blank tumble period key.", FilePosition()),
                    "KVUniversalImport::StoreTumbleFields");
            }
        } else {
            // Stored only where a period is about to be filed under it; on other lines the tumble
            // is written once, at the end.
            const std::int32_t tumbleIdx = StoreWhenNew(tumbles, tumble.get());
            period = periods->FindOrCreateByOwnerAdminKey(static_cast<std::uint32_t>(tumbleIdx),
                                                          value.CStr());
            // A negative number marks a record that was just made and not yet stored. The test has
            // to come before the store below, after which a new period could not be told from one
            // found.
            if (period->GetRecordNumber() < 0) NoteTumbleSlot(tumbleIdx);
            MarkSeen(periods, period.get());
        }
    }
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            case kTumName:
                tumble->SetName(CaseText(GetFieldValue(field)).CStr());
                break;
            case kTumPerOrder:
                if (period != nullptr)
                    period->SetOrder(
                        static_cast<std::uint32_t>(ReadCountOrDefault(field, kXDBNoNumber)));
                break;
            // By key alone: a tumble names no calendar, and its dates may come later. The
            // calendar pass makes it the period of that key of the calendar whose dates name
            // the tumble.
            case kTumPerRef:
                if (period != nullptr)
                    period->SetPerIdx(
                        static_cast<std::uint32_t>(GetPeriodIdx(GetFieldValue(field))));
                break;
            default:
                break;
        }
    }
    // The period already holds the tumble's number from above, so it can be stored before the
    // tumble's last changes are.
    if (period != nullptr) periods->StoreRecord(period.get());
    tumbles->StoreRecord(tumble.get());
}

void KVUniversalImport::StoreRoomFields() {
    KVDBRoomTable* rooms = schoolDatabase_->ROOM();
    // The room may have been made earlier by a section line that named only its key; this line
    // then fills in and marks that same record.
    std::unique_ptr<KVDBRoom> room = rooms->FindOrCreateByAdminKey(ColumnValue(kRoomKey).CStr());
    MarkSeen(rooms, room.get());
    room->SetDefinedExplicit(true);
    // The name and description are kept as written, without the case changes that courses and fee
    // accounts get.
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        if (field->FieldId() == kRoomName)
            room->SetName(GetFieldValue(field).CStr());
        else if (field->FieldId() == kRoomDesc)
            room->SetDesc(GetFieldValue(field).CStr());
    }
    rooms->StoreRecord(room.get());
}

void KVUniversalImport::StoreCourseFields() {
    // A section line may have stored this course already, knowing only its key. The same look-up
    // finds it here, so the sections that hold its number now see its name and subject.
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
    // Where the key gives no lunch, the whole line is skipped.
    if (lunch == nullptr) return;
    lunch->SetDefinedExplicit(true);
    // The code names the lunch only on a line without a name column, whichever comes first.
    const bool nameColumn = Header().Find(kLunchName) != nullptr;
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        if (field->FieldId() == kLunchCode) {
            const XString code = GetFieldValue(field);
            // Compares before the code is set, so the test sees the lunch as it was. Example: key
            // "2", name still "2" and code "RED" on a line without a name column make the name
            // "RED" as well, while a lunch already named "Reduced" keeps its name.
            const bool nameIsKey = XString(lunch->GetName()).Equals(lunch->GetKey());
            lunch->SetCode(code.CStr());
            if (nameIsKey && !nameColumn) lunch->SetName(code.CStr());
        } else if (field->FieldId() == kLunchName) {
            // Taken as it is, even when empty, unlike the labels of terms and periods, where an
            // empty text gives nothing.
            lunch->SetName(GetFieldValue(field).CStr());
        }
    }
    schoolDatabase_->LUNC()->StoreRecord(lunch.get());
}

void KVUniversalImport::StoreFeeAccountFields() {
    // No other record on this line needs the account's number, so the single store at the end is
    // enough.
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

// The import meeting of the section (stored first when new) for the term, rotation day and
// period keys, in the room of that key; an empty key, and the period "BEFORE", name none.
void KVUniversalImport::StoreSectionMeeting(KVDBSection& section, const XString& term,
                                            const XString& day, const XString& period,
                                            const XString& room) {
    KVDBMeetingTable* meetings = schoolDatabase_->IMP_MEET();
    // The meeting is filed under the section's number. This may store a section whose columns are
    // all set already; the caller stores it again at its end, after its other steps.
    const std::int32_t sectionIdx = StoreWhenNew(schoolDatabase_->SECT(), &section);
    // The section, term, day and period numbers together identify a meeting, so a later line with
    // the same four finds it again. The three keys are looked up with the section's calendar,
    // which must be set by now; that is why meetings are made only after the caller's loop.
    std::unique_ptr<KVDBMeeting> meeting = meetings->FindOrCreate(
        static_cast<std::uint32_t>(sectionIdx),
        static_cast<std::uint32_t>(GetTermIdx(term, section.GetCalendarIdx())),
        static_cast<std::uint32_t>(GetRotDayIdx(day, section.GetCalendarIdx())),
        static_cast<std::uint32_t>(GetPeriodIdx(period, section.GetCalendarIdx())));
    MarkSeen(meetings, meeting.get());
    // The room is not part of what identifies the meeting: a second line that differs only in its
    // room replaces the room and adds no meeting.
    meeting->SetRoomIdx(static_cast<std::uint32_t>(GetRoomIdx(room)));
    meetings->StoreRecord(meeting.get());
}

void KVUniversalImport::StoreSectionFields() {
    XString key = ColumnValue(kSecKey);
    // Tested before the course key is joined on, since a compound key made from an empty section
    // key would no longer be empty.
    if (key.Length() == 0) return;
    if (settings_.CourseKeyInSectionKey) key = BuildCompoundKey(key, ColumnValue(kSecCrsRef));
    KVDBSectionTable* sections = schoolDatabase_->SECT();
    std::unique_ptr<KVDBSection> section = GetSection(key);
    section->SetDefinedExplicit(true);

    // The loop only gathers the keys. Meetings are combinations of all three lists, so none can be
    // made until the last column is read.
    XStringList terms;
    XStringList days;
    XStringList periods;
    XString roomKey;
    bool roomGiven = false;
    // Holds a plain pointer to the section, which stays valid because the section lives until the
    // end of this method.
    const CustomFieldOwner owner{section.get(), sections, schoolDatabase_->SECT_CUST(),
                                 schoolDatabase_->CDEF()};
    // A range of periods is held to the smaller of the two limits: with 12 periods and 10 time
    // slots expected, 10 is passed on.
    const std::int32_t maxPeriods = std::min(state_->optimiser->MaxExpectedPeriods(),
                                             state_->optimiser->MaxExpectedTimeSlots());
    for (KVImportField* field = Header().First(); field != nullptr; field = Header().Next(field)) {
        switch (field->FieldId()) {
            // These need a case of their own, or they would reach the default below and be treated
            // as custom fields. The key is already read, and the end columns are read together
            // with their start columns.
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
                // An empty course column keeps this value, which removes a course the section had.
                std::int32_t courseIdx = kXDBNoNumber;
                if (value.Length() > 0) {
                    std::unique_ptr<KVDBCourse> course = GetCourse(value);
                    // The course's own line may not have been read yet, so a new course is stored
                    // with its key alone to get a number.
                    courseIdx = StoreWhenNew(schoolDatabase_->CORS(), course.get());
                }
                section->SetCourseIdx(static_cast<std::uint32_t>(courseIdx));
                break;
            }
            case kSecTermRef: {
                const XString value = GetFieldValue(field);
                // An empty text adds no key, so it cannot cause an extra meeting beside terms
                // named by other columns of the line.
                if (value.Length() > 0) terms.AddString(value);
                break;
            }
            case kSecTermGroup:
                // One column names several terms, one per character: "12" is the terms "1" and
                // "2", not a term "12".
                AddCharacterKeys(terms, GetFieldValue(field));
                break;
            case kSecStartTermRef:
                // Start and end are handled together here, with the end column taken from the
                // header, so it does not matter which of them stands first.
                ReadStartEndParams(terms, field, CurrentHeader().SecEndTermField, "Term",
                                   state_->optimiser->MaxExpectedTerms());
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
                                   state_->optimiser->MaxExpectedDays());
                break;
            case kSecRotation: {
                const XString value = GetFieldValue(field);
                // The text is kept as the rotation whether or not it names days. "A-D" fails the
                // letters-and-digits test below and adds no day keys.
                section->SetRotation(value.CStr());
                // A rotation written as day letters ("ABCD") names its days too.
                if (!XTextIsMixedCase(value) && IsAlnumText(value)) AddCharacterKeys(days, value);
                break;
            }
            case kSecPerRef:
            // Handled as the period column is: the value goes into the period keys and nothing is
            // added to the days.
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
                // Set by the column's presence, even when its text is empty. A line that gives
                // only a room therefore still makes one meeting, with no term, day or period.
                roomGiven = true;
                break;
            case kSecTchRef: {
                const XString value = GetFieldValue(field);
                // An empty teacher adds no link, and leaves any link the section already has.
                if (value.Length() == 0) break;
                const auto staffIdx = static_cast<std::uint32_t>(GetStaffIdx(value));
                // The link is made of two numbers, so the section has to be stored first when it
                // is new. Later columns still change it, and the store at the end writes them.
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
                state_->schoolFlags.SecCalRefSeen = true;
                // The meetings made after the loop use this number to look up their terms, days
                // and periods, so the calendar column may stand anywhere on the line.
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
                // A word that is not one of the known types is stored as no type, replacing one
                // set before.
                section->SetSecType(SectionType(GetFieldValue(field)));
                break;
            case kSecBinRef: {
                const std::int32_t binIdx = GetBinIdx(GetFieldValue(field));
                // As for the teacher, the link needs the number of the section, which may still be
                // new at this column.
                const std::int32_t sectionIdx = StoreWhenNew(sections, section.get());
                KVLDBSecBinTable* links = schoolDatabase_->SECT_BINS();
                std::unique_ptr<XDBOwnedRecord> link = links->FindOrCreate(
                    static_cast<std::uint32_t>(sectionIdx), static_cast<std::uint32_t>(binIdx));
                MarkSeen(links, link.get());
                links->StoreRecord(link.get());
                break;
            }
            case kSecNote: {
                // The note is filed under the section's number, and the fixed key gives each
                // section one place for the note from this column.
                const std::int32_t sectionIdx = StoreWhenNew(sections, section.get());
                StoreNote(static_cast<std::uint32_t>(sectionIdx), kOneColumnNoteKey,
                          GetFieldValue(field), schoolDatabase_->SECT_NOTE());
                break;
            }
            default:
                // Every field without a case above ends here, so a new section column that is not
                // a custom field needs its own case.
                StoreCustomFields(field, owner);
                break;
        }
    }

    // A line that names no term, day or period and has no room column, for example one with only a
    // name and credits, makes no meeting.
    if (terms.Count() > 0 || days.Count() > 0 || periods.Count() > 0 || roomGiven) {
        // A list left empty gets one empty key, which stands for none. Without it the loops below
        // would not run at all for a section that, say, names its periods but no days.
        for (XStringList* list : {&terms, &days, &periods})
            if (list->Count() == 0) list->AddString(XString());
        // Makes a meeting for each combination, all in the same room. Terms "1" and "2" with days
        // "A", "B" and "C" and no period give 2 x 3 x 1 = 6 meetings.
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
            // Skips the empty key that the step above may have added to the terms; it names no
            // term and so no bin.
            if (term->Length() == 0) continue;
            const std::int32_t binIdx = GetBinIdx(*term);
            const std::int32_t sectionIdx = StoreWhenNew(sections, section.get());
            // Find-or-create keeps this from doubling a link that the bin column of the same line
            // has already made to that bin.
            std::unique_ptr<XDBOwnedRecord> link = links->FindOrCreate(
                static_cast<std::uint32_t>(sectionIdx), static_cast<std::uint32_t>(binIdx));
            MarkSeen(links, link.get());
            links->StoreRecord(link.get());
        }
    }
    // Stores the section last, so that what was set after an earlier store, made only to get its
    // number, is written too.
    sections->StoreRecord(section.get());
}
