// The caching steps of the Auguron build that copy calendars, tumbles, students and their
// details, conduct roles, classes, contacts and grading periods into the Auguron cache. Every
// step reads its driving table in record order and hands each row to one Put operation; a row
// not written ends the build (the cache has reported why), as in every caching step.
#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "auguron/auguroncache.h"
#include "framework/logmanager.h"
#include "optimiser/cachesupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvldbschooldatabase.h"

using optimcache::At;
using optimcache::DateText;
using optimcache::ForEachVisibleOwned;
using optimcache::ReadAs;
using optimcache::ReadColumn;
using optimcache::SectionLabel;
using optimcache::SectionLabels;
using optimcache::Text;

namespace {

// Hundredths as a decimal with exactly two places: 100 gives "1.00", 50 gives "0.50".
QString Hundredths(std::int32_t value) {
    // The remainder is padded on the left to two digits, so 105 gives "1.05" rather than "1.5",
    // and 5 gives "0.05". CacheCalendarRecords skips values of zero or less before it calls this,
    // so the remainder is never negative here.
    return QString::number(value / 100) + "." +
           QString::number(value % 100).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

// Entry n is the key of student record n, so an owner or record index read from another table
// looks up its student directly with At. The student table must already be open. A student record
// that cannot be read leaves an empty entry, which keeps the later numbers in place.
std::vector<QString> KVLDBOptimTableBuilder::StudentKeys() {
    return ReadColumn<KVDBStudent>(SchoolDatabase_->STUD(),
                                   [](const KVDBStudent& s) { return Text(s.GetAdminKey()); });
}

// Gives the key each time frame is cached under, indexed by frame record number. A first pass over
// the calendars collects the frames they list and every key in use; a second pass renames the
// frames whose key an earlier frame already has. Both the calendar and the time frame table must
// be open. A frame that no calendar lists, or that cannot be read, keeps an empty entry.
std::vector<QString> KVLDBOptimTableBuilder::TimeFrameCacheKeys() {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBCalendarTable* calendars = db.CALE();
    KVDBTimeFrameTable* timeFrames = db.TIMF();
    const std::uint32_t calendarCount = calendars->GetRecordCount();
    std::vector<QString> keys(timeFrames->GetRecordCount());
    // The frames the calendars list, each once, with the first calendar that lists it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> listed;
    // A frame that several calendars list is entered once, so it is not mistaken for a second
    // frame with the same key and renamed against itself.
    std::vector<bool> seen(keys.size(), false);
    // Every key that exists, original or made up below, in upper case so that keys differing only
    // in case count as the same. It must be complete before the second pass starts: a made-up key
    // may not collide with the own key of a frame that comes later.
    QSet<QString> taken;
    for (std::uint32_t n = 0; n < calendarCount; ++n) {
        std::unique_ptr<KVDBCalendar> calendar = ReadAs<KVDBCalendar>(calendars, n);
        if (!calendar) continue;
        const XDBUInt32Array& list = calendar->GetTimeFrames();
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const std::uint32_t f = list.GetAt(i);
            // The size test also drops an index of -1, which as an unsigned number lies past the
            // end of every list.
            if (f >= keys.size() || seen[f]) continue;
            std::unique_ptr<KVDBTimeFrame> frame = ReadAs<KVDBTimeFrame>(timeFrames, f);
            if (!frame) continue;
            // Marked after the read has succeeded, so seen[f] means that keys[f] holds the frame's
            // own key.
            seen[f] = true;
            keys[f] = Text(frame->GetAdminKey());
            taken.insert(keys[f].toUpper());
            listed.push_back({f, n});
        }
    }
    // Calendars may share a time frame key, each with a frame of its own: the cache keeps a row
    // per key, so the first calendar's frame keeps the key and every other is cached under
    // "<key> (<calendar>)", as a tumble two calendars share is. A school whose frame keys are
    // not shared keeps its keys.
    QSet<QString> used;
    // Frames come in the order of the calendars and, within one, of its list, so the calendar with
    // the lowest record number keeps the plain key. With "AM" in calendars North, South and West,
    // each with its own frame, the keys become "AM", "AM (South)" and "AM (West)".
    for (const auto& [f, calendar] : listed) {
        if (!used.contains(keys[f].toUpper())) {
            used.insert(keys[f].toUpper());
            continue;
        }
        // Every new key is built from the frame's original key, since keys[f] is not overwritten
        // until a free key has been found.
        const QString base = keys[f] + " (" + Text(GetCalendarName(calendar).CStr()) + ")";
        QString key = base;
        // Counts up from 2 until the key is free. If some frame is already called "AM (South)",
        // the renamed one becomes "AM (South) (2)". The test is against taken, not used, because
        // used knows only the frames handled so far.
        for (int n = 2; taken.contains(key.toUpper()); ++n)
            key = base + " (" + QString::number(n) + ")";
        // Entered in both sets: taken keeps another renamed frame from getting this key, and used
        // makes a later frame whose key equals it give way.
        taken.insert(key.toUpper());
        used.insert(key.toUpper());
        keys[f] = key;
    }
    return keys;
}

// Writes the calendars with their time frames first, then the school days, and last the day each
// calendar's year begins. The order matters: the dates are checked against the ranges gathered
// from the calendars, and the beginning of a year is known only after all dates have been read,
// because the date table is not assumed to be in date order.
void KVLDBOptimTableBuilder::CacheCalendarRecords(AuguronCache& cache) {
    ProgressStep("Caching Calendar", "CacheCalendarRecords");
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBCalendarTable* calendars = db.CALE();
    KVDBTimeFrameTable* timeFrames = db.TIMF();
    KVDBCalDateTable* dates = db.CDAT();
    KVDBRotDayTable* rotDays = db.ROTD();
    KVDBBellTable* bells = db.BELL();
    KVDBTumbleTable* tumbles = db.TUMB();
    // Everything is opened before the first lookup: TimeFrameCacheKeys and the ReadColumn calls
    // below read these tables without opening them.
    for (XDBTable* table :
         std::initializer_list<XDBTable*>{calendars, timeFrames, dates, rotDays, bells, tumbles})
        table->OpenRead(nullptr);

    const std::uint32_t calendarCount = calendars->GetRecordCount();
    // The rows below must use these keys and not the frame's own admin key, or two calendars'
    // frames with one key would fall together in the cache.
    const std::vector<QString> frameKeys = TimeFrameCacheKeys();
    std::vector<QString> calendarKeys(calendarCount);
    // First and last day per calendar record number. -1 stands for a day that is not set, and is
    // also what a calendar that cannot be read keeps.
    std::vector<std::pair<std::int32_t, std::int32_t>> calendarRanges(calendarCount, {-1, -1});
    // Takes the value of each readable calendar in turn, so the progress line below reports the
    // last one; with no readable calendar it says No.
    bool lastHasDateTime = false;
    for (std::uint32_t n = 0; n < calendarCount; ++n) {
        std::unique_ptr<KVDBCalendar> calendar = ReadAs<KVDBCalendar>(calendars, n);
        if (!calendar) continue;
        calendarKeys[n] = Text(calendar->GetAdminKey());
        calendarRanges[n] = {calendar->GetCalStartDate().DayNumber(),
                             calendar->GetCalEndDate().DayNumber()};
        const bool hasDateTime = calendar->GetHasDateTimeSchedule();
        lastHasDateTime = hasDateTime;
        // The imported slot count is passed on only for a calendar with a date/time schedule; any
        // other calendar gets 0, whatever count its record holds.
        cache.PutCalendarInfo(
            calendarKeys[n], calendar->GetCalStartDate().DayNumber(),
            calendar->GetCalEndDate().DayNumber(),
            hasDateTime ? static_cast<int>(calendar->GetImportedTimeSlotCount()) : 0, hasDateTime);
        const XDBUInt32Array& list = calendar->GetTimeFrames();
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            std::unique_ptr<KVDBTimeFrame> frame = ReadAs<KVDBTimeFrame>(timeFrames, list.GetAt(i));
            if (!frame) continue;
            // A frame listed by two calendars is put once for each of them, with the same frame
            // key and a different calendar key.
            if (!cache.PutTimeFrame(At(frameKeys, list.GetAt(i)), Text(frame->GetName()),
                                    QString::number(static_cast<std::int32_t>(frame->GetOrder())),
                                    calendarKeys[n]))
                cache.EndFailedBuild();
        }
    }
    ProgressStep(lastHasDateTime ? LogMessage("Has Date/Time Calendar - Yes")
                                 : LogMessage("Has Date/Time Calendar - No"),
                 "CacheCalendarRecords");

    // These three columns turn the rotation day, bell and tumble index of a date into keys without
    // a record read per date. An index that names no record gives an empty key through At.
    const auto rotDayKeys =
        ReadColumn<KVDBRotDay>(rotDays, [](const KVDBRotDay& r) { return Text(r.GetAdminKey()); });
    const auto bellKeys =
        ReadColumn<KVDBBell>(bells, [](const KVDBBell& r) { return Text(r.GetAdminKey()); });
    const auto tumbleKeys =
        ReadColumn<KVDBTumble>(tumbles, [](const KVDBTumble& r) { return Text(r.GetAdminKey()); });
    // A date the grid left out (hidden, or outside its calendar's range, which the grid
    // reported) is no school day of the calendar.
    auto rejectedByTheGrid = [&](const KVDBCalDate& date) {
        // Visibility is tested before the owner, so a hidden date is rejected even if its owner
        // names no calendar. A visible date with such an owner is not rejected: there is no range
        // to hold it against.
        if (!date.IsVisible()) return true;
        const std::uint32_t owner = date.GetOwnerIdx();
        if (owner >= calendarRanges.size()) return false;
        const auto [start, end] = calendarRanges[owner];
        const std::int32_t day = date.GetDate().DayNumber();
        // Both ends belong to the range. A calendar that lacks either its start or its end rejects
        // no date by range.
        return start != -1 && end != -1 && (day < start || day > end);
    };
    // Per calendar its first school day, and the days before it the school listed as taking no
    // attendance (work days): only such days let the year begin later than the calendar.
    struct Span {
        // The lowest day number among the dates cached for the calendar, or -1 as long as there is
        // none.
        std::int32_t firstSchoolDay = -1;
        std::vector<std::int32_t> quietDays;
    };
    // Indexed by calendar record number like calendarKeys and calendarRanges; the loop after the
    // dates reads all three side by side.
    std::vector<Span> spans(calendarCount);
    const std::uint32_t dateCount = dates->GetRecordCount();
    for (std::uint32_t n = 0; n < dateCount; ++n) {
        std::unique_ptr<KVDBCalDate> date = ReadAs<KVDBCalDate>(dates, n);
        if (!date || rejectedByTheGrid(*date)) continue;
        // In hundredths, as Hundredths expects: 100 is cached as "1.00".
        const std::int32_t value = date->GetDailyAttValue();
        const QString rotDay = At(rotDayKeys, date->GetRotDayIdx());
        const std::uint32_t owner = date->GetOwnerIdx();
        const std::int32_t day = date->GetDate().DayNumber();
        // Days without school or without a rotation day are not school days to the Augurons.
        if (value <= 0 || rotDay.isEmpty()) {
            // Listed by the school, not made by the grid or by a mark.
            if (value <= 0 && owner < spans.size() && date->IsImportedEver() && date->IsActive())
                spans[owner].quietDays.push_back(day);
            // A date with a positive value but no rotation day ends here without becoming a quiet
            // day. If it lies before the first school day on a day that needs listing, it
            // therefore keeps the year from beginning later.
            continue;
        }
        // Keeps the minimum, since dates may come in any order. The test for -1 is needed because
        // no real day is smaller than -1, so the comparison alone would never store the first one.
        if (owner < spans.size() &&
            (spans[owner].firstSchoolDay == -1 || day < spans[owner].firstSchoolDay))
            spans[owner].firstSchoolDay = day;
        // A date whose owner names no calendar still gets here and is written with an empty
        // calendar key; only the span above leaves it out.
        if (!cache.PutCalendarDate(At(calendarKeys, owner), Text(date->GetDesc()),
                                   DateText(date->GetDate()), rotDay,
                                   At(bellKeys, date->GetBellIdx()),
                                   At(tumbleKeys, date->GetTumbleIdx()), Hundredths(value)))
            cache.EndFailedBuild();
    }
    // Moves the beginning of a calendar's year to its first school day if every day in between is
    // accounted for; otherwise the year begins on the calendar's start date.
    for (std::uint32_t c = 0; c < calendarCount; ++c) {
        const std::int32_t start = calendarRanges[c].first;
        Span& span = spans[c];
        // A null key marks a calendar record that could not be read, whose entry was never filled.
        // Without a start date there is no day to begin from.
        if (calendarKeys[c].isNull() || start == -1) continue;
        std::int32_t begins = start;
        // If school starts on the calendar's first day, or no school day was found (-1), there is
        // nothing to move and the start stands.
        if (span.firstSchoolDay > start) {
            // The quiet days were added in record order, and binary_search gives right answers
            // only on a sorted list.
            std::sort(span.quietDays.begin(), span.quietDays.end());
            bool listed = true;
            // A day passes if DayOfWeek gives 5 or more, or if it is a quiet day; the first one
            // that does neither ends the loop. With start 100, first school day 103 and quiet days
            // 100, 101 and 102 the year begins at 103. Without 101 in the list, and its DayOfWeek
            // below 5, it begins at 100.
            for (std::int32_t day = start; day < span.firstSchoolDay && listed; ++day)
                listed = XDate(day).DayOfWeek() >= 5 ||
                         std::binary_search(span.quietDays.begin(), span.quietDays.end(), day);
            if (listed) begins = span.firstSchoolDay;
        }
        // Written for every calendar that has a start date, also when the beginning was not moved.
        cache.PutCalendarSpanStart(calendarKeys[c], begins);
    }
    for (XDBTable* table :
         std::initializer_list<XDBTable*>{calendars, timeFrames, dates, rotDays, bells, tumbles})
        table->Close();
}

// Writes one row per slot of each tumble, with the slot's position and the code of its period.
// Tumbles and periods come through the same record caches that CacheStudentPeriodAttRecords uses,
// so the two steps see the same records.
void KVLDBOptimTableBuilder::CacheTumbleRecords(AuguronCache& cache) {
    KVDBTumbleTable* tumbles = SchoolDatabase_->TUMB();
    KVDBPeriodTable* periods = SchoolDatabase_->PERD();
    tumbles->OpenRead(nullptr);
    periods->OpenRead(nullptr);
    const std::uint32_t count = tumbles->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        // t and slotPeriods below refer to the record reached through this Ref, so it has to stay
        // in scope until the slot loop is done.
        KVLDBRecordCache::Ref tumble = TumbleCache_.Get(tumbles, n);
        if (!tumble) continue;
        const KVDBTumble& t = *tumble.As<KVDBTumble>();
        const XDBUInt32Array& slotPeriods = t.GetSlotPeriods();
        for (std::uint32_t i = 0; i < slotPeriods.GetCount(); ++i) {
            // A slot without a readable period still gets its row, with an empty code, so the
            // positions stay true. Slot periods 4, -1 and 7 give rows "0", "1" and "2", the middle
            // one without a code.
            KVLDBRecordCache::Ref period = PeriodCache_.Get(periods, slotPeriods.GetAt(i));
            if (!cache.PutTumble(Text(t.GetAdminKey()), Text(t.GetName()),
                                 period ? Text(period.As<KVDBPeriod>()->GetCode()) : QString(),
                                 QString::number(i)))
                cache.EndFailedBuild();
        }
    }
    tumbles->Close();
    periods->Close();
}

// Goes through the students once and writes each one's own row together with his lockers, licence
// plates, parking spot and medical conditions. The details are found through indexes ordered by
// owner, so their tables need no scan of their own, and details of a student who is skipped are
// not cached.
void KVLDBOptimTableBuilder::CacheStudentRecords(AuguronCache& cache) {
    ProgressStep("Caching Student Information", "CacheStudentRecords");
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBStudentTable* students = db.STUD();
    KVDBLockerTable* lockers = db.STUD_LOCK();
    XDBOwnedStringTable* plates = db.STUD_LICP();
    XDBCustomFieldTable* conditions = db.STUD_MEDC();
    students->OpenRead(nullptr);
    db.CALE()->OpenRead(nullptr);
    db.MECT()->OpenRead(nullptr);
    // These three tables are opened with their owner index because ForEachVisibleOwned searches it
    // for every student; the tables above are read by record number and need none.
    lockers->OpenRead(lockers->GetOwnerLockerIndex());
    plates->OpenRead(plates->GetOwnerValueIndex());
    conditions->OpenRead(conditions->GetOwnerFieldIndex());

    const auto calendarKeys = ReadColumn<KVDBCalendar>(
        db.CALE(), [](const KVDBCalendar& c) { return Text(c.GetAdminKey()); });
    const auto conditionTitles = ReadColumn<XDBCustomFieldDef>(
        db.MECT(), [](const XDBCustomFieldDef& d) { return Text(d.GetTitle()); });

    // Read before the students' rows are written over. A student whose goes-by name tonight is
    // his first name, as the import gives one without, keeps the cached one; an update may
    // still bring another.
    const QHash<QString, QString> keptGoesBy =
        KeepGoesByNames_ ? cache.CachedGoesByNames() : QHash<QString, QString>();
    // When this is set, each condition that IsImportedNow does not claim is announced to the cache
    // as brought by an update, by student key and condition title.
    const bool conditionsByUpdates = InPartBeside(KeptValues::MedicalConditions);
    // A spot an update gave, an empty one too, is the update's: the cached one gives way to it.
    // A build of no school's night has none.
    const std::set<std::int32_t> none;
    // Both sets hold student record numbers, the n of the loop below, not admin keys. The
    // references bind to the named local none when there is no school entry, so they stay valid
    // for the whole method.
    const std::set<std::int32_t>& spotsByUpdates =
        SchoolEntry_ != nullptr ? SchoolEntry_->ParkingSpotsUpdated : none;
    // So is a goes-by name an update gave, his first name too.
    const std::set<std::int32_t>& goesByByUpdates =
        SchoolEntry_ != nullptr ? SchoolEntry_->GoesByNamesUpdated : none;

    const std::uint32_t count = students->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBStudent> student = ReadAs<KVDBStudent>(students, n);
        // A hidden student gets no row, and neither do his lockers, plates, parking spot and
        // conditions.
        if (!student || !student->IsVisible()) continue;
        const QString key = Text(student->GetAdminKey());
        const QString first = Text(student->GetFirstName());
        QString goesBy = Text(student->GetGoesByName());
        // With first name "Robert", goes-by name "Robert" or empty, and "Bob" in the cache, the
        // row keeps "Bob". If an update named this student the record's text stands, even when
        // empty. A key the cache does not know falls back to the record's text, the default given
        // to value.
        if ((goesBy.isEmpty() || goesBy == first) &&
            goesByByUpdates.count(static_cast<std::int32_t>(n)) == 0)
            goesBy = keptGoesBy.value(key, goesBy);
        // A student a line of another table made has no name to cache in its place.
        if (!KeepStudents_ &&
            !cache.PutStudent(key, first, Text(student->GetLastName()), goesBy,
                              At(calendarKeys, student->GetCalendarIdx()),
                              Text(student->GetGradeLevel()), DateText(student->GetEnterDate())))
            cache.EndFailedBuild();
        // KeepStudents_ holds back only the student's own row; his details from here on are
        // written either way.
        ForEachVisibleOwned<KVDBLocker>(lockers->GetOwnerLockerIndex(), &db, n,
                                        [&](const KVDBLocker& locker) {
                                            if (!cache.PutLocker(key, Text(locker.GetLockerNum())))
                                                cache.EndFailedBuild();
                                        });
        ForEachVisibleOwned<XDBOwnedString>(
            plates->GetOwnerValueIndex(), &db, n, [&](const XDBOwnedString& plate) {
                if (!cache.PutLicensePlate(key, Text(plate.GetValue()))) cache.EndFailedBuild();
            });
        // Tested by record number, and noted for an empty spot too, since an update may have
        // cleared it.
        if (spotsByUpdates.count(static_cast<std::int32_t>(n)) != 0)
            cache.NoteBroughtByUpdates(KeptValues::ParkingSpots, {key});
        // The spot is a field of the student record, so this is called once for every visible
        // student, with empty text where he has none.
        if (!cache.PutParkingSpot(key, Text(student->GetParkingSpot()))) cache.EndFailedBuild();
        ForEachVisibleOwned<XDBCustomField>(
            conditions->GetOwnerFieldIndex(), &db, n, [&](const XDBCustomField& condition) {
                // Empty when the definition index names no condition; the row is still written.
                // The same text serves for the note to the cache and for the row, so the two name
                // the same condition.
                const QString type = At(conditionTitles, condition.GetFieldDefIdx());
                if (conditionsByUpdates && !condition.IsImportedNow())
                    cache.NoteBroughtByUpdates(KeptValues::MedicalConditions, {key, type});
                // The optimiser's medical steps keep the condition's level in ValueType.
                if (!cache.PutMedicalCondition(
                        key, type,
                        QString::number(static_cast<std::int32_t>(condition.GetValueType())),
                        Text(condition.GetValue())))
                    cache.EndFailedBuild();
            });
    }
    for (XDBTable* table : std::initializer_list<XDBTable*>{students, db.CALE(), db.MECT(), lockers,
                                                            plates, conditions})
        table->Close();
}

// Writes two street texts per address; city, state and ZIP have no column of their own and are
// folded into the second. Every readable record is written, also one whose owner names no student,
// with an empty student key.
void KVLDBOptimTableBuilder::CacheAddressRecords(AuguronCache& cache) {
    ProgressStep("Caching Addresses", "CacheAddressRecords");
    KVDBAddressTable* addresses = SchoolDatabase_->STUD_ADDR();
    addresses->OpenRead(nullptr);
    SchoolDatabase_->STUD()->OpenRead(nullptr);
    const std::vector<QString> studentKeys = StudentKeys();
    const std::uint32_t count = addresses->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBAddress> address = ReadAs<KVDBAddress>(addresses, n);
        if (!address) continue;
        // A move to another town may keep the street lines: the town ("City, State ZIP") follows
        // the second street line, after a line feed, where there is one.
        QString stateZip = Text(address->GetState());
        // The town is put together from the back, each separator added only between two parts that
        // are there. "Salem", "OR" and "97301" give "Salem, OR 97301"; without the city it is "OR
        // 97301", and the city alone is "Salem".
        const QString zip = Text(address->GetZip());
        if (!stateZip.isEmpty() && !zip.isEmpty()) stateZip += ' ';
        stateZip += zip;
        QString town = Text(address->GetCity());
        if (!town.isEmpty() && !stateZip.isEmpty()) town += ", ";
        town += stateZip;
        QString streetAndTown = Text(address->GetAddr2());
        // The line feed is added even if the second street line is empty, so the text then starts
        // with it and the town always stands on the line after. Without a town the street line is
        // left as it is.
        if (!town.isEmpty()) streetAndTown += '\n' + town;
        if (!cache.PutAddress(At(studentKeys, address->GetOwnerIdx()), Text(address->GetType()),
                              Text(address->GetAddr1()), streetAndTown))
            cache.EndFailedBuild();
    }
    addresses->Close();
    SchoolDatabase_->STUD()->Close();
}

// Besides the note itself, the cache is told the note's date and, for a build that takes part of
// its notes from updates, which notes this import did not bring. All three calls name the note by
// the same student key and note key.
void KVLDBOptimTableBuilder::CacheNoteRecords(AuguronCache& cache) {
    ProgressStep("Caching Notes", "CacheNoteRecords");
    KVDBNoteTable* notes = SchoolDatabase_->STUD_NOTE();
    notes->OpenRead(nullptr);
    SchoolDatabase_->STUD()->OpenRead(nullptr);
    const std::vector<QString> studentKeys = StudentKeys();
    const bool byUpdates = InPartBeside(KeptValues::Notes);
    const std::uint32_t count = notes->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBNote> note = ReadAs<KVDBNote>(notes, n);
        if (!note) continue;
        const QString adminKey = At(studentKeys, note->GetOwnerIdx());
        const QString noteKey = Text(note->GetAdminKey());
        if (byUpdates && !note->IsImportedNow())
            cache.NoteBroughtByUpdates(KeptValues::Notes, {adminKey, noteKey});
        // The date goes to the cache by this call alone, as PutNote takes none; a note without a
        // date passes an empty text.
        cache.NoteRecordDate("note_cache", adminKey, noteKey, DateText(note->GetDate()));
        if (!cache.PutNote(adminKey, noteKey, Text(note->GetTitle()), Text(note->GetContent())))
            cache.EndFailedBuild();
    }
    notes->Close();
    SchoolDatabase_->STUD()->Close();
}

// Writes each history entry with its type as a name instead of an index. As for notes, the entry's
// date and its coming from an update are told to the cache apart from the row, under the same pair
// of keys.
void KVLDBOptimTableBuilder::CacheMedHistRecords(AuguronCache& cache) {
    ProgressStep("Caching Medical History", "CacheMedHistRecords");
    KVDBHistoryTable* history = SchoolDatabase_->STUD_MEDH();
    XDBLookupRecTable* types = SchoolDatabase_->MEHT();
    history->OpenRead(history->GetOwnerKeyIndex());
    types->OpenRead(nullptr);
    SchoolDatabase_->STUD()->OpenRead(nullptr);
    const std::vector<QString> studentKeys = StudentKeys();
    const auto typeNames =
        ReadColumn<XDBLookupRec>(types, [](const XDBLookupRec& r) { return Text(r.GetName()); });
    const bool historyByUpdates = InPartBeside(KeptValues::MedicalHistory);
    const std::uint32_t count = history->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBHistory> entry = ReadAs<KVDBHistory>(history, n);
        if (!entry) continue;
        if (historyByUpdates && !entry->IsImportedNow())
            cache.NoteBroughtByUpdates(
                KeptValues::MedicalHistory,
                {At(studentKeys, entry->GetOwnerIdx()), Text(entry->GetAdminKey())});
        // The warning is given once per entry and does not drop it: At finds no name for this
        // index, so the row is written with an empty type.
        if (entry->GetHistTypeIdx() == 0xFFFFFFFFu)
            emit writeLog(loglevel::kWarning,
                          "Medical History Type is not set, could be an issue with the data",
                          "KVLDBOptimTableBuilder::CacheMedHistRecords");
        cache.NoteRecordDate("medical_history_cache", At(studentKeys, entry->GetOwnerIdx()),
                             Text(entry->GetAdminKey()), DateText(entry->GetDate()));
        if (!cache.PutMedicalHistory(
                At(studentKeys, entry->GetOwnerIdx()), Text(entry->GetAdminKey()),
                At(typeNames, entry->GetHistTypeIdx()), Text(entry->GetDesc())))
            cache.EndFailedBuild();
    }
    history->Close();
    types->Close();
    SchoolDatabase_->STUD()->Close();
}

// The three conduct roles differ in their link table, role text and progress text only;
// CacheConductRecords does the work for all of them.
void KVLDBOptimTableBuilder::CacheConductPerpetratorRecords(AuguronCache& cache) {
    CacheConductRecords(cache, SchoolDatabase_->CDIN_PERP(), "perpetrator",
                        "Caching Conduct Perpetrator Incidents", "CacheConductPerpetratorRecords");
}

void KVLDBOptimTableBuilder::CacheConductWitnessRecords(AuguronCache& cache) {
    CacheConductRecords(cache, SchoolDatabase_->CDIN_WITN(), "witness",
                        "Caching Conduct Witness Incidents", "CacheConductWitnessRecords");
}

void KVLDBOptimTableBuilder::CacheConductVictimRecords(AuguronCache& cache) {
    CacheConductRecords(cache, SchoolDatabase_->CDIN_VICT(), "victim",
                        "Caching Conduct Victim Incidents", "CacheConductVictimRecords");
}

// Each record of links ties one student to one incident: its owner is the incident and its record
// index is the student. The method resolves both and gathers the incident's types through
// typeLinks, then writes one row per link, so an incident with three witnesses gives three rows.
void KVLDBOptimTableBuilder::CacheConductRecords(AuguronCache& cache, XDBTable* links,
                                                 const char* role, const char* progressText,
                                                 const char* method) {
    ProgressStep(LogMessage("%1", logtext::Program(progressText)), method);
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    XDBOwnedRecordTable* typeLinks = db.CDIN_TYLK();
    db.STUD()->OpenRead(nullptr);
    db.CDIN_TYPE()->OpenRead(nullptr);
    links->OpenRead(nullptr);
    db.CDIN()->OpenRead(nullptr);
    // Opened with its owner index, since the types of an incident are searched by the incident's
    // number.
    typeLinks->OpenRead(typeLinks->GetOwnerRecordIndex());

    const std::vector<QString> studentKeys = StudentKeys();
    // present tells a type that was read from the empty value At gives for an index past the end
    // or a missing record. A type that was read but has no name still counts, so its positive flag
    // is not lost.
    struct IncidentType {
        QString name;
        bool positive = false;
        bool present = false;
    };
    const auto types = ReadColumn<KVDBCndType>(db.CDIN_TYPE(), [](const KVDBCndType& t) {
        return IncidentType{Text(t.GetName()), t.GetIsPositive(), true};
    });
    const QString roleText = QString::fromLatin1(role);
    const bool conductByUpdates = InPartBeside(KeptValues::Conduct);
    const std::uint32_t count = links->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<XDBOwnedRecord> link = ReadAs<XDBOwnedRecord>(links, n);
        if (!link) continue;
        const std::uint32_t incidentIdx = link->GetOwnerIdx();
        // Null if the link names no readable incident. The link is not dropped: its row is written
        // with an empty incident key.
        std::unique_ptr<KVDBCndIn> incident = ReadAs<KVDBCndIn>(db.CDIN(), incidentIdx);
        QString name;
        bool positive = false;
        // Every name is followed by a space, the last one too: "Fighting" and "Vandalism" give
        // "Fighting Vandalism " in the order of the index. One positive type is enough to make the
        // whole incident positive.
        ForEachVisibleOwned<XDBOwnedRecord>(typeLinks->GetOwnerRecordIndex(), &db, incidentIdx,
                                            [&](const XDBOwnedRecord& typeLink) {
                                                const IncidentType type =
                                                    At(types, typeLink.GetRecordIdx());
                                                if (!type.present) return;
                                                name += type.name + " ";
                                                if (type.positive) positive = true;
                                            });
        // The record index is the student here, unlike in STUD_SECT, where the owner is the
        // student. Exchanging the two would still compile and would pair the wrong students and
        // incidents.
        const QString adminKey = At(studentKeys, link->GetRecordIdx());
        const QString incidentKey = incident ? Text(incident->GetAdminKey()) : QString();
        // The student's part in it, not the incident: a full table of outcomes names the
        // incident too.
        if (conductByUpdates && !link->IsImportedNow())
            cache.NoteBroughtByUpdates(KeptValues::Conduct, {adminKey, incidentKey});
        // The date stands in the incident and not in the link, so there is none to tell when the
        // incident could not be read.
        if (incident)
            cache.NoteRecordDate("conduct_incident_cache", adminKey, incidentKey,
                                 DateText(incident->GetDate()));
        if (!cache.PutConductIncident(adminKey, incidentKey, name, roleText, positive))
            cache.EndFailedBuild();
    }
    for (XDBTable* table :
         std::initializer_list<XDBTable*>{db.STUD(), db.CDIN_TYPE(), links, db.CDIN(), typeLinks})
        table->Close();
}

// Writes one row per link between a student and a section. The section's name has already gone
// through the fallbacks of SectionLabels, which is why the course table has to be open as well.
void KVLDBOptimTableBuilder::CacheStudentClassRecords(AuguronCache& cache) {
    ProgressStep("Caching Student Classes", "CacheStudentClassRecords");
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBPersonSectionTable* links = db.STUD_SECT();
    for (XDBTable* table : std::initializer_list<XDBTable*>{links, db.STUD(), db.SECT(), db.CORS()})
        table->OpenRead(nullptr);
    const std::vector<QString> studentKeys = StudentKeys();
    const std::vector<SectionLabel> sections = SectionLabels(db.SECT(), db.CORS());
    const std::uint32_t count = links->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<XDBOwnedRecord> link = ReadAs<XDBOwnedRecord>(links, n);
        if (!link) continue;
        // The owner of the link is the student and its record index the section. An index that
        // names no section gives an empty key and name.
        const SectionLabel section = At(sections, link->GetRecordIdx());
        if (!cache.PutStudentSchedule(At(studentKeys, link->GetOwnerIdx()), section.key,
                                      section.name))
            cache.EndFailedBuild();
    }
    for (XDBTable* table : std::initializer_list<XDBTable*>{links, db.STUD(), db.SECT(), db.CORS()})
        table->Close();
}

// Writes one row per contact with four status texts. Statuses the school gave are taken from the
// record; the others are filled from what the cache last held, so that they do not get lost when
// the row is written again.
void KVLDBOptimTableBuilder::CacheStudentContactRecords(AuguronCache& cache) {
    ProgressStep("Caching Student Contacts", "CacheStudentContactRecords");
    KVDBContactTable* contacts = SchoolDatabase_->STUD_CONT();
    contacts->OpenRead(nullptr);
    SchoolDatabase_->STUD()->OpenRead(nullptr);
    const std::vector<QString> studentKeys = StudentKeys();
    const bool contactsByUpdates = InPartBeside(KeptValues::Contacts);
    const std::uint32_t count = contacts->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBContact> contact = ReadAs<KVDBContact>(contacts, n);
        if (!contact) continue;
        const QString adminKey = At(studentKeys, contact->GetOwnerIdx());
        const QString conKey = Text(contact->GetAdminKey());
        if (contactsByUpdates && !contact->IsImportedNow())
            cache.NoteBroughtByUpdates(KeptValues::Contacts, {adminKey, conKey});
        // The space is there even if one of the names is empty. The lookup of the last statuses
        // and the row both use this text, so they have to get it in the same form.
        const QString name = Text(contact->GetFirstName()) + " " + Text(contact->GetLastName());
        // statuses, known and last share this order, and PutStudentContact takes its arguments in
        // it; a change to one means a change to all.
        QString statuses[4];  // pickup, lives with, custody, emergency
        // Pickup has a text for yes and one for no, and stays empty only while unknown. The other
        // three have a text for yes alone, so their empty text may mean either no or unknown;
        // known tells the two apart.
        if (contact->GetPickupKnown())
            statuses[0] = contact->GetPickupAuthorized() ? "Can Pickup" : "Cannot Pickup";
        if (contact->GetLivesWith()) statuses[1] = "Lives With";
        if (contact->GetHasCustody()) statuses[2] = "Has Custody";
        if (contact->GetIsEmergency()) statuses[3] = "Is Emergency";
        // A status the school left empty tells nothing new: the contact keeps the last one the
        // cache holds for him.
        const bool known[4] = {contact->GetPickupKnown(), contact->GetLivesWithKnown(),
                               contact->GetHasCustodyKnown(), contact->GetIsEmergencyKnown()};
        // The cache is asked only if at least one status is missing; a contact with all four known
        // costs no lookup.
        if (!(known[0] && known[1] && known[2] && known[3])) {
            QString last[4];
            // Only unknown statuses are replaced. If pickup is unknown and custody is a known no,
            // pickup takes the cached text while custody stays empty, even if the cache still says
            // "Has Custody". When the cache has no last statuses, the record's own texts stand.
            if (cache.LastContactStatuses(adminKey, conKey, name, last)) {
                for (int i = 0; i < 4; ++i)
                    if (!known[i]) statuses[i] = last[i];
            }
        }
        if (!cache.PutStudentContact(adminKey, conKey, name, statuses[0], statuses[1], statuses[2],
                                     statuses[3]))
            cache.EndFailedBuild();
    }
    contacts->Close();
    SchoolDatabase_->STUD()->Close();
}

// Writes one row per grading period record. The key is the one CacheStudentGradeRecords puts into
// each grade row, so both steps must take it from the same field.
void KVLDBOptimTableBuilder::CacheBinRecords(AuguronCache& cache) {
    ProgressStep("Caching Grading Period", "CacheBinRecords");
    KVDBBinTable* bins = SchoolDatabase_->BINS();
    bins->OpenRead(nullptr);
    const std::uint32_t count = bins->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBBin> bin = ReadAs<KVDBBin>(bins, n);
        if (!bin) continue;
        // A period without a start or end date is still written, with an empty text in place of
        // the date.
        if (!cache.PutGradingPeriod(Text(bin->GetAdminKey()), Text(bin->GetName()),
                                    DateText(bin->GetStartDate()), DateText(bin->GetEndDate())))
            cache.EndFailedBuild();
    }
    bins->Close();
}
