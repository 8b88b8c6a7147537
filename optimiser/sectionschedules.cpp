// Section meetings, class rows and section schedules. The import stores meetings in pieces (a
// line may name only the term, another only the rotation day or the period); these steps combine
// them into full meetings, write one class row per meeting and teacher, check every section's
// meetings and people against the calendars and lay each section's meetings out on the term-day
// grid and on the calendar's date grid.
//
// Record numbers that no record holds (a dangling term, rotation day, period, bin or calendar)
// count as none: what they would place is left out.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/xstop.h"
#include "framework/logmanager.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// Record numbers of one meeting; kXDBNone marks a part that is not given. Zero is a real record
// number (period 0 is the one after school), so a part must be compared with kXDBNone and not
// tested for zero.
struct MeetingParts {
    std::uint32_t term = kXDBNone;
    std::uint32_t day = kXDBNone;
    std::uint32_t period = kXDBNone;
    std::uint32_t room = kXDBNone;
};

// Takes the first argument that is set, so the order of the arguments is the order of preference.
// For rooms none, 12 and 7 it gives 12; with none set it gives kXDBNone.
std::uint32_t FirstSet(std::uint32_t a, std::uint32_t b, std::uint32_t c = kXDBNone) {
    return a != kXDBNone ? a : b != kXDBNone ? b : c;
}

// Every visible record of one owner through an index ordered by OwnerIdx first, read into
// memory before the caller changes anything.
template <class R>
std::vector<std::unique_ptr<R>> VisibleOwned(XDBIndex* index, XDBDatabase* database,
                                             std::uint32_t owner) {
    std::vector<std::unique_ptr<R>> records;
    R key(database);
    // The key carries just the owner, and both search calls get the same key and comparison, so
    // the walk covers the one run of index entries with that owner. An owner without visible
    // records gives an empty vector.
    key.SetOwnerIdx(owner);
    XDBIndexSearch search(index);
    for (std::unique_ptr<XDBRecord> found =
             search.FindFirstVisibleWith(key, XDBRecord::CompareOwner);
         found; found = search.FindNextVisibleWith(key, XDBRecord::CompareOwner))
        records.push_back(XDBRecordAs<R>(std::move(found)));
    return records;
}

// The visible links of one section through RECO.
std::vector<std::unique_ptr<XDBOwnedRecord>> SectionLinks(XDBOwnedRecordTable* links,
                                                          std::uint32_t section) {
    // Serves staff links and student links alike: in both, the record number is the section and
    // the owner is the person, so the search needs the index that has the record first. All links
    // are in memory before the function returns, which lets ResolveStaffCalendarConflicts hide and
    // store links while it goes through them.
    std::vector<std::unique_ptr<XDBOwnedRecord>> records;
    KVDBPersonSection key(links->GetDatabase());
    key.SetRecordIdx(section);
    XDBIndexSearch search(links->GetRecordOwnerIndex());
    for (std::unique_ptr<XDBRecord> found =
             search.FindFirstVisibleWith(key, KVDBPersonSection::CompareBySection);
         found; found = search.FindNextVisibleWith(key, KVDBPersonSection::CompareBySection))
        records.push_back(XDBRecordAs<XDBOwnedRecord>(std::move(found)));
    return records;
}

// The combination of a section's partial imported meetings (see ExpandImportedMeetings).
std::vector<MeetingParts> CombineMeetings(const std::vector<MeetingParts>& terms,
                                          const std::vector<MeetingParts>& days,
                                          const std::vector<MeetingParts>& periods,
                                          const std::vector<MeetingParts>& fulls) {
    // Terms lead, then days, then periods, and a value from a piece of one kind replaces the same
    // value of a full meeting. Terms T1 and T2 with day D1 and period P3 give (T1, D1, P3) and
    // (T2, D1, P3). Nothing here drops duplicates; the caller stores the results keyed by section,
    // term, day and period.
    std::vector<MeetingParts> out;
    auto add = [&out](std::uint32_t term, std::uint32_t day, std::uint32_t period,
                      std::uint32_t room) {
        out.push_back({term, day, period, room});
    };
    // Full meetings stand in for periods only when there is no period piece. Where there are day
    // pieces as well as period pieces, the full meetings add nothing.
    const std::vector<MeetingParts>& periodsOrFulls = periods.empty() ? fulls : periods;
    if (!terms.empty()) {
        for (const MeetingParts& t : terms) {
            if (!days.empty()) {
                for (const MeetingParts& d : days) {
                    // The loop does not run over an empty list, so either the single call or the
                    // loop adds meetings, not both. Without the single call, a term and day with
                    // no period would vanish. The pairs below work in the same way.
                    if (periodsOrFulls.empty())
                        add(t.term, d.day, kXDBNone, FirstSet(t.room, d.room));
                    for (const MeetingParts& p : periodsOrFulls)
                        add(t.term, d.day, p.period, FirstSet(t.room, d.room, p.room));
                }
            } else if (!periods.empty()) {
                // No day piece here, so the day can come only from a full meeting: term T1, period
                // P4 and a full meeting (T2, D3, P1) give (T1, D3, P4).
                for (const MeetingParts& p : periods) {
                    if (fulls.empty()) add(t.term, kXDBNone, p.period, FirstSet(t.room, p.room));
                    for (const MeetingParts& f : fulls)
                        add(t.term, f.day, p.period, FirstSet(t.room, p.room, f.room));
                }
            } else if (!fulls.empty()) {
                // The term piece wins over the full meeting's own term: T1 with (T2, D3, P1) gives
                // (T1, D3, P1). With two term pieces, each full meeting is repeated for both.
                for (const MeetingParts& f : fulls)
                    add(t.term, f.day, f.period, FirstSet(t.room, f.room));
            } else {
                add(t.term, kXDBNone, kXDBNone, t.room);
            }
        }
    } else if (!days.empty()) {
        // A period piece has no term, so p.term can be set only when the loop runs over full
        // meetings; their day gives way to the day piece. Day D2 with a full meeting (T1, D3, P1)
        // gives (T1, D2, P1).
        for (const MeetingParts& d : days) {
            if (periodsOrFulls.empty()) add(kXDBNone, d.day, kXDBNone, d.room);
            for (const MeetingParts& p : periodsOrFulls)
                add(p.term, d.day, p.period, FirstSet(d.room, p.room));
        }
    } else if (!periods.empty()) {
        // A full meeting may have just two of its three parts: (T1, D2) without a period and the
        // piece P4 become (T1, D2, P4).
        for (const MeetingParts& p : periods) {
            if (fulls.empty()) add(kXDBNone, kXDBNone, p.period, p.room);
            for (const MeetingParts& f : fulls)
                add(f.term, f.day, p.period, FirstSet(p.room, f.room));
        }
    } else {
        // Only full meetings are left, or nothing at all; an empty result tells the caller to
        // store a blank meeting.
        out = fulls;
    }
    return out;
}

// Maps null to an empty string, since building a std::string from a null pointer is undefined.
// Callers can then test for a missing text with empty().
std::string Key(const char* text) {
    return text ? text : "";
}

// A key of the school's quoted in a log line: marked, so that the log's copy in the support
// package carries the pseudonym the package gives it.
logtext::Arg MarkedKey(const char* text) {
    return logtext::Key(Key(text).c_str());
}

// The calendar's own item of the item's key: the item itself where the calendar lists it, else
// the item of the same key that it lists (keys match as the school's keys do, without regard to
// case), else the item unchanged. A section names its terms, days and periods by key, and
// calendars may share keys: a key read before the calendar's own items were, or before the
// section's calendar was known, found another calendar's.
template <class ListAt>
std::uint32_t OwnItem(const KVLDBRecordCache& cache, XDBTable* table, std::uint32_t item,
                      std::uint32_t count, const ListAt& at) {
    // The first pass goes by record number and reads no record. It has to finish before keys are
    // compared, or an earlier item with the same key would win over the item itself.
    for (std::uint32_t i = 0; i < count; ++i)
        if (at(i) == item) return item;
    // None, or a number that no record holds, has no key to match and goes back unchanged.
    KVLDBRecordCache::Ref record = cache.Get(table, item);
    if (!record) return item;
    const XString key(record.As<KVDBSchedParam>()->GetAdminKey());
    // Where several listed items share the key, the first in the calendar's order is taken. An
    // item without a match keeps its number, so CheckSectionMeetings can still see that the
    // calendar lacks it.
    for (std::uint32_t i = 0; i < count; ++i) {
        KVLDBRecordCache::Ref listed = cache.Get(table, at(i));
        if (listed && key.CompareNoCase(listed.As<KVDBSchedParam>()->GetAdminKey()) == 0)
            return at(i);
    }
    return item;
}

// What reading a section's meetings in a calendar looks up.
struct MeetingReader {
    // References only: a reader is built on the stack for one section and must not outlive the
    // database or the builder's caches.
    KVLDBSchoolDatabase& db;
    const KVLDBRecordCache& terms;
    const KVLDBRecordCache& days;
    const KVLDBRecordCache& periods;

    // The section's visible meetings as the calendar (record calendarIdx) reads them: each term,
    // day and period becomes the calendar's own of its key (OwnItem), and a meeting read twice so
    // is kept once. On a calendar other than the default one, a day the calendar lacks is passed
    // over where another of the section's days is the calendar's: a day group names the days of
    // every calendar whose sections use it, and each section meets on its own calendar's. A
    // section of the default calendar keeps them all, as they name the calendar it moves to.
    std::vector<MeetingParts> Read(std::uint32_t section, const KVDBCalendar& calendar,
                                   std::uint32_t calendarIdx) const {
        const KVDBCalendarTermArray& calendarTerms = calendar.GetTerms();
        const XDBUInt32Array& calendarDays = calendar.GetRotDays();
        const XDBUInt32Array& calendarPeriods = calendar.GetPeriods();
        std::vector<MeetingParts> out;
        // Set once a part differs from its stored meeting after the key look-ups; only then does
        // the step below look for meetings that have become equal.
        bool moved = false;
        for (const std::unique_ptr<KVDBMeeting>& m : VisibleOwned<KVDBMeeting>(
                 db.SECT_MEET()->GetOwnerTermDayPeriodIndex(), &db, section)) {
            MeetingParts parts{m->GetTermIdx(), m->GetRotDayIdx(), m->GetPeriodIdx(),
                               m->GetRoomIdx()};
            parts.term = OwnItem(terms, db.TERM(), parts.term, calendarTerms.GetCount(),
                                 [&](std::uint32_t i) { return calendarTerms.GetWord(i, 0); });
            parts.day = OwnItem(days, db.ROTD(), parts.day, calendarDays.GetCount(),
                                [&](std::uint32_t i) { return calendarDays.GetAt(i); });
            // Period record 0 is the one after school, which no calendar lists.
            if (parts.period != 0)
                parts.period = OwnItem(periods, db.PERD(), parts.period, calendarPeriods.GetCount(),
                                       [&](std::uint32_t i) { return calendarPeriods.GetAt(i); });
            moved = moved || parts.term != m->GetTermIdx() || parts.day != m->GetRotDayIdx() ||
                    parts.period != m->GetPeriodIdx();
            out.push_back(parts);
        }
        if (moved) {
            // The room is not part of the comparison: of two meetings with equal term, day and
            // period the first one read stays, with its room. The set is captured by reference
            // because remove_if may copy its predicate, and a copy with a set of its own would
            // forget what was seen.
            std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> seen;
            out.erase(std::remove_if(out.begin(), out.end(),
                                     [&](const MeetingParts& p) {
                                         return !seen.insert({p.term, p.day, p.period}).second;
                                     }),
                      out.end());
        }
        if (calendarIdx == 0) return out;
        // A day that no record holds counts as none, and is neither the calendar's nor lacking.
        auto lacking = [&](const MeetingParts& p) {
            return days.Get(db.ROTD(), p.day) && !calendarDays.Contains(p.day);
        };
        // With calendar days A and B, meetings on A and on a foreign day X keep A and lose X. With
        // X alone nothing is erased, so the check that follows can report the conflict. A meeting
        // without a day survives in both cases.
        const bool ownDay = std::any_of(out.begin(), out.end(), [&](const MeetingParts& p) {
            return days.Get(db.ROTD(), p.day) && calendarDays.Contains(p.day);
        });
        if (ownDay) out.erase(std::remove_if(out.begin(), out.end(), lacking), out.end());
        return out;
    }
};

// What the schedule pass needs of one calendar, read once per pass.
struct CalendarLayout {
    bool present = false;
    std::uint32_t rotation = 1;   // R
    std::uint32_t periods = 0;    // P
    std::uint32_t slotCount = 0;  // TimeSlotCount
    bool dateTime = false;
    std::uint32_t rootTerm = kXDBNone;
    // The position in this list is the term's row in the term-day grid, so the order must stay as
    // the calendar gives it.
    std::vector<std::uint32_t> leafTerms;
    // Per entry of Terms: the term and its dates.
    std::unordered_map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> termRanges;
    std::vector<std::uint32_t> bins;
    struct Day {
        // Counts through all of CalDates, entries left out of this list included: if entries 0 and
        // 2 are kept, the second kept day still has number 2. Date places are worked out from it.
        std::uint32_t number;  // position in CalDates
        std::int32_t date;
        std::uint32_t rotDay;
        std::uint32_t tumble;
    };
    // The days of CalDates with a non-zero attendance value and a known calendar date.
    std::vector<Day> days;
};

}  // namespace

// ---- expanding imported meetings ----

void KVLDBOptimTableBuilder::ExpandImportedMeetings() {
    // Sorts each visible section's imported pieces by the parts they name, lets CombineMeetings
    // join them and stores the results as section meetings. A visible section ends up with at
    // least one meeting, a blank one if the import gave none.
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBMeetingTable* imported = db.IMP_MEET();
    KVDBMeetingTable* meetings = db.SECT_MEET();
    KVDBSectionTable* sections = db.SECT();
    db.BeginTableImport(meetings);
    imported->OpenRead(imported->GetOwnerTermDayPeriodIndex());
    sections->OpenRead(nullptr);
    meetings->OpenWrite();

    const std::uint32_t sectionCount = sections->GetRecordCount();
    for (std::uint32_t n = 0; n < sectionCount; ++n) {
        std::unique_ptr<KVDBSection> section = sections->Read(static_cast<std::int32_t>(n));
        if (!section || !section->IsVisible()) continue;
        std::vector<MeetingParts> blank, terms, days, periods, fulls;
        for (const std::unique_ptr<KVDBMeeting>& m :
             VisibleOwned<KVDBMeeting>(imported->GetOwnerTermDayPeriodIndex(), &db, n)) {
            const MeetingParts parts{m->GetTermIdx(), m->GetRotDayIdx(), m->GetPeriodIdx(),
                                     m->GetRoomIdx()};
            // Counts the parts that are set. Two are enough for a full meeting, so (T1, D2)
            // without a period goes there and not with the terms.
            const int set =
                (parts.term != kXDBNone) + (parts.day != kXDBNone) + (parts.period != kXDBNone);
            if (set == 0) {
                blank.push_back(parts);
            } else if (set > 1) {
                fulls.push_back(parts);
            } else if (parts.term != kXDBNone) {
                terms.push_back(parts);
            } else if (parts.day != kXDBNone) {
                days.push_back(parts);
            } else {
                periods.push_back(parts);
            }
        }
        std::vector<MeetingParts> results = CombineMeetings(terms, days, periods, fulls);
        // Blank pieces place nothing but can carry the room. The first one's room fills in for
        // results that have none: a piece with just room 12 and a piece with just term T1 become
        // one meeting in T1 in room 12. Rooms of further blank pieces are not used.
        const std::uint32_t blankRoom = blank.empty() ? kXDBNone : blank.front().room;
        if (results.empty()) results.push_back({kXDBNone, kXDBNone, kXDBNone, blankRoom});
        for (const MeetingParts& r : results) {
            // The key leaves out the room. Two results that differ in the room alone ask for the
            // same meeting, and the later room is the one set last.
            std::unique_ptr<KVDBMeeting> meeting =
                meetings->FindOrCreate(n, r.term, r.day, r.period);
            meeting->SetRoomIdx(r.room != kXDBNone ? r.room : blankRoom);
            meetings->MarkImported(meeting.get());
            meetings->StoreRecord(meeting.get());
        }
    }
    db.CloseAllTables();
    db.EndTableImport(meetings);
    db.CloseAllTables();
}

// ---- class rows ----

void KVLDBOptimTableBuilder::BuildClassTable() {
    // Goes through the meetings in record order and writes a row for each staff link of the
    // meeting's section, or a single row without staff when there is no link. Period, section and
    // room texts are worked out once per meeting and shared by its rows.
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBClassTable* classes = db.CLAS();
    KVDBMeetingTable* meetings = db.SECT_MEET();
    KVDBPersonSectionTable* staffLinks = db.STAF_SECT();
    for (XDBTable* table : std::initializer_list<XDBTable*>{db.CORS(), meetings, db.PERD(),
                                                            db.ROOM(), db.SECT(), db.STAF()})
        table->OpenRead(nullptr);
    // Opened on the index that SectionLinks searches; the tables above are read by record number
    // alone.
    staffLinks->OpenRead(staffLinks->GetRecordOwnerIndex());
    classes->OpenWrite();
    db.BeginTableImport(classes);

    const std::uint32_t count = meetings->GetRecordCount();
    XStopCheck stop;
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        std::unique_ptr<KVDBMeeting> meeting = meetings->Read(static_cast<std::int32_t>(n));
        if (!meeting || !meeting->IsVisible()) continue;
        const std::uint32_t sectionIdx = meeting->GetOwnerIdx();
        KVLDBRecordCache::Ref period = PeriodCache_.Get(db.PERD(), meeting->GetPeriodIdx());
        const std::string periodCode = period ? Key(period.As<KVDBPeriod>()->GetCode()) : "";
        std::unique_ptr<KVDBSection> section =
            db.SECT()->Read(static_cast<std::int32_t>(sectionIdx));
        std::string sectionName;
        std::uint32_t secType = kXDBNone;
        if (section) {
            secType = section->GetSecType();
            // The name falls back in steps: section name, course name, admin key and then the
            // fixed text below. A section without a name in a course called Algebra is shown as
            // Algebra. The course is read only when it is needed.
            sectionName = Key(section->GetName());
            if (sectionName.empty()) {
                std::unique_ptr<KVDBCourse> course =
                    db.CORS()->Read(static_cast<std::int32_t>(section->GetCourseIdx()));
                if (course) sectionName = Key(course->GetName());
            }
            if (sectionName.empty()) sectionName = Key(section->GetAdminKey());
        }
        // Also covers a meeting whose section record cannot be read, so the row has a name in that
        // case too.
        if (sectionName.empty()) sectionName = "[No Name]";
        std::unique_ptr<KVDBRoom> room =
            db.ROOM()->Read(static_cast<std::int32_t>(meeting->GetRoomIdx()));

        // The row key is section, staff, room and period, without term and day: a section that
        // meets in period 3 in two terms, with the same teacher and room, asks for the same row
        // twice.
        auto write = [&](std::uint32_t staffIdx, const std::string& last,
                         const std::string& first) {
            std::unique_ptr<KVDBClass> row = classes->FindOrCreate(
                sectionIdx, staffIdx, meeting->GetRoomIdx(), meeting->GetPeriodIdx());
            classes->MarkImported(row.get());
            row->SetPeriodCode(periodCode.c_str());
            row->SetSectionName(sectionName.c_str());
            row->SetSecType(secType);
            row->SetStaffLastName(last.c_str());
            row->SetStaffFirstName(first.c_str());
            // The temporary strings last until the setter returns, which keeps the pointers valid
            // for the call.
            row->SetRoomName(room ? Key(room->GetName()).c_str() : "");
            row->SetRoomDesc(room ? Key(room->GetDesc()).c_str() : "");
            classes->StoreRecord(row.get());
        };
        const auto links = SectionLinks(staffLinks, sectionIdx);
        for (const std::unique_ptr<XDBOwnedRecord>& link : links) {
            // A link whose staff record cannot be read still gets a row, with the staff number
            // kept and both names empty.
            std::unique_ptr<KVDBStaff> staff =
                db.STAF()->Read(static_cast<std::int32_t>(link->GetOwnerIdx()));
            write(link->GetOwnerIdx(), staff ? Key(staff->GetLastName()) : "",
                  staff ? Key(staff->GetFirstName()) : "");
        }
        if (links.empty()) write(kXDBNone, "", "");
    }
    db.EndTableImport(classes);
    db.CloseAllTables();
}

// ---- calendar conflicts ----

void KVLDBOptimTableBuilder::CheckMeetingCalendar(const KVDBSection& section, const char* kind,
                                                  const KVDBSchedParam* item,
                                                  std::uint32_t& calendarIdx) {
    // While the calendar index is 0 the section is still free to move, so the first foreign item
    // names the candidate, its owner, and nothing is logged. With another index the mismatch is an
    // error. The caller returns false in both cases and leaves the decision to
    // ResolveSectionConflicts.
    if (item == nullptr) return;
    if (calendarIdx == 0) {
        calendarIdx = item->GetOwnerIdx();
        return;
    }
    LogError(
        LogMessage("In Section %1, %2 %3's Non-Default %4 does not match a previous meeting's "
                   "Non-Default %5",
                   MarkedKey(section.GetAdminKey()), logtext::Program(kind),
                   logtext::Code(Key(item->GetAdminKey())),
                   logtext::Code(GetCalendarName(item->GetOwnerIdx())),
                   logtext::Code(GetCalendarName(calendarIdx))));
}

// Reads the meetings as the calendar sees them and stops at the first term, day or period that is
// not the calendar's. The flags are reset on entry, so a second call on another calendar carries
// nothing over; after false they cover only the meetings up to the mismatch. blank stays true
// until a meeting has a known term or day or a period other than 0, so a section that meets only
// after school, without term and day, counts as blank with after set.
bool KVLDBOptimTableBuilder::CheckSectionMeetings(KVDBSection& section,
                                                  std::unique_ptr<KVDBCalendar>& calendar,
                                                  std::uint32_t& calendarIdx, bool& before,
                                                  bool& after, bool& blank) {
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    before = false;
    after = false;
    blank = true;
    const std::uint32_t sectionIdx = static_cast<std::uint32_t>(section.GetRecordNumber());
    const MeetingReader reader{db, TermCache_, DayCache_, PeriodCache_};
    for (const MeetingParts& meeting : reader.Read(sectionIdx, *calendar, calendarIdx)) {
        // A term or day that no record holds counts as none.
        KVLDBRecordCache::Ref term = TermCache_.Get(db.TERM(), meeting.term);
        if (term) {
            blank = false;
            bool listed = false;
            const KVDBCalendarTermArray& terms = calendar->GetTerms();
            // An entry of the term array holds several words, the term number first, hence a loop
            // in place of the Contains used for days and periods.
            for (std::uint32_t i = 0; i < terms.GetCount() && !listed; ++i)
                listed = terms.GetWord(i, 0) == meeting.term;
            if (!listed) {
                CheckMeetingCalendar(section, "Term", term.As<KVDBSchedParam>(), calendarIdx);
                return false;
            }
        }
        KVLDBRecordCache::Ref day = DayCache_.Get(db.ROTD(), meeting.day);
        if (day) {
            blank = false;
            if (!calendar->GetRotDays().Contains(meeting.day)) {
                CheckMeetingCalendar(section, "Day", day.As<KVDBSchedParam>(), calendarIdx);
                return false;
            }
        }
        const std::uint32_t periodIdx = meeting.period;
        KVLDBRecordCache::Ref period = PeriodCache_.Get(db.PERD(), periodIdx);
        // A missing period means before school and record 0 means after school. Neither is looked
        // up in the calendar's list, so they fit any calendar.
        if (!period) {
            before = true;
        } else if (periodIdx == 0) {
            after = true;
        } else {
            blank = false;
            if (!calendar->GetPeriods().Contains(periodIdx)) {
                CheckMeetingCalendar(section, "Period", period.As<KVDBSchedParam>(), calendarIdx);
                return false;
            }
        }
    }
    return true;
}

// Gives a section on the default calendar one chance to move. With a day of calendar 3 the first
// check sets calendarIdx to 3, the second runs against calendar 3, and if it passes the section
// moves there. If another meeting names a term of calendar 4 whose key calendar 3 does not have,
// the second check fails and the caller leaves the section out of the schedules.
bool KVLDBOptimTableBuilder::ResolveSectionConflicts(KVDBSection& section,
                                                     std::unique_ptr<KVDBCalendar>& calendar,
                                                     std::uint32_t& calendarIdx, bool& before,
                                                     bool& after, bool& blank) {
    if (CheckSectionMeetings(section, calendar, calendarIdx, before, after, blank)) return true;
    // Read before a move, so that both messages name the calendar the section came from.
    const std::uint32_t own = section.GetCalendarIdx();
    if (own == 0) {
        std::unique_ptr<KVDBCalendar> other =
            SchoolDatabase_->CALE()->Read(static_cast<std::int32_t>(calendarIdx));
        if (other) {
            // The second check reads the meetings through the new calendar, so the caller's
            // calendar is replaced first. The section record takes the new number only after the
            // check has passed.
            calendar = std::move(other);
            if (CheckSectionMeetings(section, calendar, calendarIdx, before, after, blank)) {
                LogInfo(LogMessage("Section %1 changed %2 to %3", MarkedKey(section.GetAdminKey()),
                                   logtext::Code(GetCalendarName(own)),
                                   logtext::Code(GetCalendarName(calendarIdx))));
                section.SetCalendarIdx(calendarIdx);
                return true;
            }
        }
    }
    LogError(LogMessage("Section %1 with %2 had a conflict with %3",
                        MarkedKey(section.GetAdminKey()), logtext::Code(GetCalendarName(own)),
                        logtext::Code(GetCalendarName(calendarIdx))));
    return false;
}

// Returns false in one case only: a person has a calendar of their own while calendarIdx is still
// 0. calendarIdx then holds that calendar, and the caller has to move the section and call again,
// since the people after this one have not been looked at. Once calendarIdx is not 0 the result is
// true, and conflicts are settled link by link.
bool KVLDBOptimTableBuilder::ResolveStaffCalendarConflicts(const KVDBSection& section,
                                                           const char* kind,
                                                           XDBOwnedRecordTable* links,
                                                           KVDBMainPersonTable* persons,
                                                           std::uint32_t& calendarIdx) {
    const std::uint32_t sectionCalendar = section.GetCalendarIdx();
    for (std::unique_ptr<XDBOwnedRecord>& link :
         SectionLinks(links, static_cast<std::uint32_t>(section.GetRecordNumber()))) {
        std::unique_ptr<KVDBMainPerson> person = XDBRecordAs<KVDBMainPerson>(
            persons->ReadRecord(static_cast<std::int32_t>(link->GetOwnerIdx())));
        if (!person) continue;
        const std::uint32_t personCalendar = person->GetCalendarIdx();
        if (personCalendar == sectionCalendar) continue;
        // A person still on the default calendar takes the section's, so the order of sections
        // matters: with sections on calendars 2 and then 3, the person goes to 2 and the link to
        // the second section is a conflict.
        if (personCalendar == 0) {
            person->SetCalendarIdx(sectionCalendar);
            persons->StoreRecord(person.get());
            continue;
        }
        if (calendarIdx == 0) {
            calendarIdx = personCalendar;
            return false;
        }
        const LogMessage who("%1 %2", logtext::Program(kind), MarkedKey(person->GetAdminKey()));
        const LogMessage conflict("%1 %2 vs. Section %3", logtext::Program(kind),
                                  logtext::Code(GetCalendarName(personCalendar)),
                                  logtext::Code(GetCalendarName(sectionCalendar)));
        if (!IgnoreStaffMultiCal_) {
            // Takes the person out of the section for later searches over visible links; the
            // person record itself stays as it is.
            link->SetVisible(false);
            links->StoreRecord(link.get());
            LogRecordProblem(person->IsDefinedExplicit(),
                             LogMessage("%1 was removed from Section %2 because of a calendar "
                                        "conflict %3",
                                        who, MarkedKey(section.GetAdminKey()), conflict));
        } else {
            LogRecordProblem(person->IsDefinedExplicit(),
                             LogMessage("%1 was kept in Section %2 even though there is a "
                                        "calendar conflict %3 because of #pragma "
                                        "ignorestaffmultical",
                                        who, MarkedKey(section.GetAdminKey()), conflict));
        }
    }
    return true;
}

// ---- section schedules ----

// The schedule pass over every section. It holds what its steps share: the tables, the calendar
// layouts read so far and the section being worked on with its six meeting lists.
class KVLDBOptimTableBuilder::SectionSchedulePass {
public:
    explicit SectionSchedulePass(KVLDBOptimTableBuilder& builder);
    void Run();

private:
    // The order is shared with the two arrays in ClearMeetingLists, which fill values_ and rooms_
    // by position. kLists is the number of lists and not a list itself.
    enum { kBeforeTermDay, kTermDay, kAfterTermDay, kBeforeDate, kDate, kAfterDate, kLists };

    void OpenTables();
    const CalendarLayout& LayoutOf(std::uint32_t calendarIdx, const KVDBCalendar& calendar);
    void ScheduleSection(std::uint32_t n);
    void ClearMeetingLists();
    // The section's calendar checked against its meetings and people; false after a conflict
    // that leaves the section out of every schedule.
    bool ResolveCalendar();
    void PlaceMeetings(const CalendarLayout& layout);
    // Only the markers of a section that meets after school every day. A meeting without term,
    // day or period is no meeting at all: it would put the section before school on every day of
    // every term.
    void PlaceBlankMeeting(const MeetingParts& meeting);
    void PlaceMeeting(const MeetingParts& meeting, const CalendarLayout& layout);
    // The leaf terms under a term; a term met before ends that branch.
    std::unordered_set<std::uint32_t> LeafTermsUnder(std::uint32_t termIdx);
    void PlaceOnDates(const MeetingParts& meeting, const CalendarLayout& layout,
                      std::uint32_t termIdx, bool everyTerm, bool anyDay, int dateList);
    void Put(int list, std::uint32_t value, std::uint32_t room);
    // Bins: those given with the section, else those of the calendar around the dates of its
    // terms; then those it was graded in.
    void AssignBins(const CalendarLayout& layout);
    void Finish(bool storeSection);

    KVLDBOptimTableBuilder& builder_;
    // Declared before the table pointers because members are initialised in the order of their
    // declaration, and the constructor gets the tables from db_.
    KVLDBSchoolDatabase& db_;
    KVDBSectionTable* sections_;
    KVDBScheduleTable* schedules_;
    KVLDBSecBinTable* givenBins_;
    KVLDBSecBinTable* gradedBins_;
    // Loaded in OpenTables and emptied at the end of Run; LayoutOf takes the dates and rotation
    // days from it.
    KVLDBRecordCache calDates_{"Calendar Date"};
    // Each calendar's layout, read the first time a section needs it.
    std::unordered_map<std::uint32_t, CalendarLayout> layouts_;

    // The section being worked on.
    std::uint32_t n_ = 0;
    std::unique_ptr<KVDBSection> section_;
    std::unique_ptr<KVDBSchedule> schedule_;
    // Not owned: these and the room lists point into schedule_ and are set anew for each section,
    // because schedule_ is replaced then.
    XDBUInt32Array* values_[kLists] = {};
    XDBMultiUInt32Array* rooms_[kLists] = {};
    // The calendar the conflict checks work with. 0 means that the section is still on the default
    // calendar and may move; a check can set it before the section's own number follows.
    std::uint32_t calendarIdx_ = kXDBNone;
    std::unique_ptr<KVDBCalendar> calendar_;
    bool before_ = false;
    bool after_ = false;
    bool blank_ = true;
    // Day numbers, with -1 for a missing date. PlaceOnDates limits the section to them only when
    // both are known.
    std::int32_t sectionStart_ = -1;
    std::int32_t sectionEnd_ = -1;
    // Terms used by the section's meetings, without repeats. A term gets in only after its record
    // was found, and AssignBins relies on that.
    std::vector<std::uint32_t> notedTerms_;
    bool placedBlank_ = false;
};

KVLDBOptimTableBuilder::SectionSchedulePass::SectionSchedulePass(KVLDBOptimTableBuilder& builder)
    : builder_(builder),
      db_(*builder.SchoolDatabase_),
      sections_(db_.SECT()),
      schedules_(db_.SECT_SCHE()),
      givenBins_(db_.SECT_BINS()),
      gradedBins_(db_.SECT_BINI()) {}

// People and their section links are opened for writing, since calendar conflicts can change both.
// Terms, rotation days, periods, tumbles and bins are not opened here: the builder's caches answer
// for them, and a look-up they cannot answer opens a closed table for the moment.
void KVLDBOptimTableBuilder::SectionSchedulePass::OpenTables() {
    db_.BELL()->OpenRead(nullptr);
    db_.CDAT()->OpenRead(nullptr);
    db_.CALE()->OpenRead(nullptr);
    givenBins_->OpenRead(givenBins_->GetOwnerRecordIndex());
    gradedBins_->OpenRead(gradedBins_->GetOwnerRecordIndex());
    db_.SECT_MEET()->OpenRead(db_.SECT_MEET()->GetOwnerTermDayPeriodIndex());
    for (XDBTable* table :
         std::initializer_list<XDBTable*>{db_.SECT_NOTE(), sections_, schedules_, db_.STAF(),
                                          db_.STAF_SECT(), db_.STUD(), db_.STUD_SECT()})
        table->OpenWrite();
    calDates_.Load(db_.CDAT());
}

// Sections are taken one after another in record-number order, which PlaceOnDates counts on when
// it avoids naming a section twice. The warnings wait until the end so that an undated term gets
// one message with all its sections.
void KVLDBOptimTableBuilder::SectionSchedulePass::Run() {
    OpenTables();
    const std::uint32_t count = sections_->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        XThrowIfStopped();
        ScheduleSection(n);
    }
    for (const UndatedTerm& undated : builder_.UndatedTerms_) {
        // A term without a date range is worth a warning only if a section meets in it.
        if (undated.sections.empty()) continue;
        builder_.LogWarning(LogMessage("%1 has no date range, so its sections meet on no date: %2",
                                       logtext::Code(undated.label),
                                       logtext::Keys(undated.sections)));
    }
    db_.CloseAllTables();
    calDates_.Clear();
}

// The reference points into layouts_ and stays valid when further calendars are added, as an
// unordered_map does not move its elements.
const CalendarLayout& KVLDBOptimTableBuilder::SectionSchedulePass::LayoutOf(
    std::uint32_t calendarIdx, const KVDBCalendar& calendar) {
    auto found = layouts_.find(calendarIdx);
    if (found != layouts_.end()) return found->second;
    CalendarLayout& layout = layouts_[calendarIdx];
    layout.present = true;
    layout.rotation = calendar.GetRotationLength();
    layout.periods = calendar.GetPeriods().GetCount();
    layout.slotCount = calendar.GetTimeSlotCount();
    layout.dateTime = calendar.GetHasDateTimeSchedule();
    layout.rootTerm = calendar.GetRootTermIdx();
    for (std::uint32_t i = 0; i < calendar.GetLeafTerms().GetCount(); ++i)
        layout.leafTerms.push_back(calendar.GetLeafTerms().GetAt(i));
    // An entry holds the term and then its first and last day number. The words are unsigned, and
    // the cast turns a stored 0xFFFFFFFF back into the -1 that PlaceOnDates tests for. For a term
    // listed twice, emplace keeps the first range.
    const KVDBCalendarTermArray& terms = calendar.GetTerms();
    for (std::uint32_t i = 0; i < terms.GetCount(); ++i)
        layout.termRanges.emplace(terms.GetWord(i, 0),
                                  std::make_pair(static_cast<std::int32_t>(terms.GetWord(i, 1)),
                                                 static_cast<std::int32_t>(terms.GetWord(i, 2))));
    for (std::uint32_t i = 0; i < calendar.GetBins().GetCount(); ++i)
        layout.bins.push_back(calendar.GetBins().GetAt(i));
    const KVDBCalDateArray& dates = calendar.GetCalDates();
    for (std::uint32_t j = 0; j < dates.GetCount(); ++j) {
        if (dates.GetWord(j, 3) == 0) continue;
        KVLDBRecordCache::Ref date = calDates_.Get(db_.CDAT(), dates.GetWord(j, 0));
        if (!date) continue;
        const KVDBCalDate* d = date.As<KVDBCalDate>();
        layout.days.push_back(
            {j, d->GetDate().DayNumber(), d->GetRotDayIdx(), dates.GetWord(j, 1)});
    }
    return layout;
}

// The order of the steps matters. The lists are emptied before the calendar check, so a section
// left out is stored with an empty schedule and not with its former one. The calendar is settled
// before the layout is chosen, and AssignBins needs the terms and dates that the steps before it
// leave in the members.
void KVLDBOptimTableBuilder::SectionSchedulePass::ScheduleSection(std::uint32_t n) {
    section_ = sections_->Read(static_cast<std::int32_t>(n));
    if (!section_) return;
    n_ = n;
    schedule_ = schedules_->Read(static_cast<std::int32_t>(n));
    if (!schedule_) schedule_ = std::make_unique<KVDBSchedule>(&db_);
    section_->SetNoteSeverity(builder_.GetMaxNoteLevel(db_.SECT_NOTE(), n));
    ClearMeetingLists();

    calendarIdx_ = section_->GetCalendarIdx();
    calendar_ = db_.CALE()->Read(static_cast<std::int32_t>(calendarIdx_));
    // Without a calendar, or after a conflict, only the emptied schedule is stored; the section
    // record in the table keeps its former state.
    if (!calendar_ || !ResolveCalendar()) {
        Finish(false);
        return;
    }
    // Asks for the section's number as it is now, not the one read above, because ResolveCalendar
    // may have moved the section; calendar_ has been replaced to match.
    const CalendarLayout& layout = LayoutOf(section_->GetCalendarIdx(), *calendar_);
    sectionStart_ = section_->GetStartDate().DayNumber();
    sectionEnd_ = section_->GetEndDate().DayNumber();
    PlaceMeetings(layout);
    // A blank section does not go through PlaceMeeting, so the after-school marker is the only way
    // it can enter a schedule.
    if (blank_ && !placedBlank_ && section_->IsVisible())
        builder_.LogInfo(LogMessage("Section %1 has no meetings and is in no schedule.",
                                    MarkedKey(section_->GetAdminKey())));
    AssignBins(layout);
    Finish(true);
}

void KVLDBOptimTableBuilder::SectionSchedulePass::ClearMeetingLists() {
    KVDBSchedule& schedule = *schedule_;
    // The order follows the enum of the lists; a swap here would put meetings into the wrong list
    // without an error.
    XDBUInt32Array* values[] = {
        &schedule.GetBeforeTermDayMeetings(), &schedule.GetTermDayMeetings(),
        &schedule.GetAfterTermDayMeetings(),  &schedule.GetBeforeDateTimeMeetings(),
        &schedule.GetDateTimeMeetings(),      &schedule.GetAfterDateTimeMeetings()};
    XDBMultiUInt32Array* rooms[] = {
        &schedule.GetBeforeTermDayRooms(), &schedule.GetTermDayRooms(),
        &schedule.GetAfterTermDayRooms(),  &schedule.GetBeforeDateTimeRooms(),
        &schedule.GetDateTimeRooms(),      &schedule.GetAfterDateTimeRooms()};
    for (int i = 0; i < kLists; ++i) {
        values_[i] = values[i];
        rooms_[i] = rooms[i];
    }
    for (XDBUInt32Array* list : values_)
        if (list->GetCount() != 0) list->Clear();
    for (XDBMultiUInt32Array* list : rooms_)
        if (list->GetElementCount() != 0) list->Clear();
}

// Checks the section's own meetings, then its students, then its staff. At most one person can
// move the section, because after a move calendarIdx_ is no longer 0 and
// ResolveStaffCalendarConflicts returns true.
bool KVLDBOptimTableBuilder::SectionSchedulePass::ResolveCalendar() {
    before_ = false;
    after_ = false;
    blank_ = true;
    KVDBSection& section = *section_;
    if (!builder_.ResolveSectionConflicts(section, calendar_, calendarIdx_, before_, after_,
                                          blank_))
        return false;
    // A blank section names no term, day or regular period, so the calendars of its people are not
    // compared.
    if (blank_) return true;
    // A person on another calendar moves a section still on the default calendar there.
    auto moveTo = [&](std::uint32_t target) {
        // The section's number is changed before the nested check, which therefore sees a section
        // that is no longer on the default calendar and tries no second move; the meetings have to
        // fit the target. A target without a record counts as a conflict.
        std::unique_ptr<KVDBCalendar> moved = db_.CALE()->Read(static_cast<std::int32_t>(target));
        if (!moved) return false;
        calendar_ = std::move(moved);
        section.SetCalendarIdx(target);
        return builder_.ResolveSectionConflicts(section, calendar_, calendarIdx_, before_, after_,
                                                blank_);
    };
    auto checkStudents = [&] {
        return builder_.ResolveStaffCalendarConflicts(section, "Student", db_.STUD_SECT(),
                                                      db_.STUD(), calendarIdx_);
    };
    auto checkStaff = [&] {
        return builder_.ResolveStaffCalendarConflicts(section, "Staff", db_.STAF_SECT(), db_.STAF(),
                                                      calendarIdx_);
    };
    bool resolved = true;
    if (!checkStudents()) {
        resolved = moveTo(calendarIdx_);
        // The first run ended at the student who caused the move. This one goes over all of them,
        // so that those still on the default calendar follow the section. calendarIdx_ is set by
        // now, so the result needs no test.
        if (resolved) checkStudents();
    }
    if (resolved && !checkStaff()) {
        resolved = moveTo(calendarIdx_);
        if (resolved) {
            // The students had passed against the default calendar, so they are looked at again
            // for the new one before the staff check is repeated.
            checkStudents();
            checkStaff();
        }
    }
    return resolved;
}

void KVLDBOptimTableBuilder::SectionSchedulePass::PlaceMeetings(const CalendarLayout& layout) {
    notedTerms_.clear();
    placedBlank_ = false;
    const MeetingReader reader{db_, builder_.TermCache_, builder_.DayCache_, builder_.PeriodCache_};
    for (const MeetingParts& meeting : reader.Read(n_, *calendar_, section_->GetCalendarIdx())) {
        // ResolveCalendar decided this for the section as a whole: one meeting with a known term,
        // day or regular period is enough to send all of them through PlaceMeeting.
        if (blank_) {
            PlaceBlankMeeting(meeting);
        } else {
            PlaceMeeting(meeting, layout);
        }
    }
}

void KVLDBOptimTableBuilder::SectionSchedulePass::PlaceBlankMeeting(const MeetingParts& meeting) {
    const std::uint32_t room = meeting.room;
    const bool isAfter = meeting.period == 0 && after_;
    if (!isAfter) return;
    placedBlank_ = true;
    const int termDayList = kAfterTermDay;
    const int dateList = kAfterDate;
    // The value is kXDBNone and not a place on a grid, since the section has no term or day to
    // count from. The room is added as an element without values, and only if it is not there yet.
    values_[termDayList]->Append(kXDBNone);
    values_[dateList]->Append(kXDBNone);
    if (room != kXDBNone) {
        if (!rooms_[termDayList]->FindElement(room)) rooms_[termDayList]->AddElement(room);
        if (!rooms_[dateList]->FindElement(room)) rooms_[dateList]->AddElement(room);
    }
}

void KVLDBOptimTableBuilder::SectionSchedulePass::Put(int list, std::uint32_t value,
                                                      std::uint32_t room) {
    // A place goes into the plain list and, when the meeting has a room, under that room too.
    // Meetings without a room can be found only in the plain list.
    values_[list]->Append(value);
    if (room != kXDBNone) rooms_[list]->AppendToElement(room, value);
}

std::unordered_set<std::uint32_t> KVLDBOptimTableBuilder::SectionSchedulePass::LeafTermsUnder(
    std::uint32_t termIdx) {
    // Walks down with a stack in place of recursion. A year with two semesters of two quarters
    // each gives the four quarters; a term without children gives itself. The seen set also ends a
    // loop in the child lists, and a child that no record holds adds nothing.
    std::unordered_set<std::uint32_t> leaves, seen;
    std::vector<std::uint32_t> pending{termIdx};
    while (!pending.empty()) {
        const std::uint32_t t = pending.back();
        pending.pop_back();
        if (!seen.insert(t).second) continue;
        KVLDBRecordCache::Ref node = builder_.TermCache_.Get(db_.TERM(), t);
        if (!node) continue;
        const XDBUInt32Array& children = node.As<KVDBTerm>()->GetChildTerms();
        if (children.GetCount() == 0) leaves.insert(t);
        for (std::uint32_t i = 0; i < children.GetCount(); ++i)
            pending.push_back(children.GetAt(i));
    }
    return leaves;
}

void KVLDBOptimTableBuilder::SectionSchedulePass::PlaceMeeting(const MeetingParts& meeting,
                                                               const CalendarLayout& layout) {
    const std::uint32_t periodIdx = meeting.period;
    const std::uint32_t room = meeting.room;
    std::uint32_t termIdx = meeting.term;
    KVLDBRecordCache::Ref term = builder_.TermCache_.Get(db_.TERM(), termIdx);
    // A meeting without a term meets in every term of its calendar, also when the calendar's
    // root is an "All Terms" above its terms and so has no range of its own.
    const bool everyTerm = !term;
    if (!term) {
        termIdx = layout.rootTerm;
        term = builder_.TermCache_.Get(db_.TERM(), termIdx);
    }
    // Neither the meeting's term nor the root has a record, so there is nothing to place. Terms
    // are noted only past this point, which lets AssignBins use their records without a null test.
    if (!term) return;
    if (std::find(notedTerms_.begin(), notedTerms_.end(), termIdx) == notedTerms_.end())
        notedTerms_.push_back(termIdx);
    KVLDBRecordCache::Ref day = builder_.DayCache_.Get(db_.ROTD(), meeting.day);
    KVLDBRecordCache::Ref period = builder_.PeriodCache_.Get(db_.PERD(), periodIdx);
    int termDayList = kBeforeTermDay;
    int dateList = kBeforeDate;
    // The place is j * stride + base + step * day, with j the position of the leaf term. For
    // regular periods a term has R times P places: with R 6, P 8, term 1, day 2 and period 3 the
    // place is 48 + 3 + 16 = 67. Before and after school there is one place per day, so the same
    // term and day give 6 + 2 = 8.
    std::uint32_t base = 0, step = 1, stride = layout.rotation;
    // Period record 0 goes to the after-school lists; a meeting whose period has no record keeps
    // the before-school lists chosen above.
    if (period && periodIdx != 0) {
        termDayList = kTermDay;
        dateList = kDate;
        base = period.As<KVDBPeriod>()->GetOrdinal();
        step = layout.periods;
        stride = layout.rotation * layout.periods;
    } else if (period) {
        termDayList = kAfterTermDay;
        dateList = kAfterDate;
    }

    const std::unordered_set<std::uint32_t> leaves = LeafTermsUnder(termIdx);
    // An ordinal not below P would land on the next day: with P 8, ordinal 8 on day 0 gives place
    // 8, which is period 0 of day 1. Such a meeting gets no place on the term-day grid but still
    // goes on to the dates.
    const bool termDayPlaced = termDayList != kTermDay || base < layout.periods;
    for (std::uint32_t j = 0; termDayPlaced && j < layout.leafTerms.size(); ++j) {
        // Only leaf terms have rows, so a meeting in a semester is repeated for the quarters under
        // it that the calendar lists.
        if (!leaves.count(layout.leafTerms[j])) continue;
        if (day) {
            const std::uint32_t d = day.As<KVDBRotDay>()->GetOrdinal();
            // A day beyond the rotation would run into the next term: with R 6, day 6 of term 0
            // would be day 0 of term 1.
            if (d >= layout.rotation) continue;
            Put(termDayList, j * stride + base + step * d, room);
        } else {
            // A meeting without a day, or with one that no record holds, takes all days of the
            // rotation.
            for (std::uint32_t k = 0; k < layout.rotation; ++k)
                Put(termDayList, j * stride + base + k * step, room);
        }
    }

    if (!layout.dateTime) return;
    PlaceOnDates(meeting, layout, termIdx, everyTerm, !day, dateList);
}

void KVLDBOptimTableBuilder::SectionSchedulePass::PlaceOnDates(const MeetingParts& meeting,
                                                               const CalendarLayout& layout,
                                                               std::uint32_t termIdx,
                                                               bool everyTerm, bool anyDay,
                                                               int dateList) {
    const std::uint32_t periodIdx = meeting.period;
    const std::uint32_t room = meeting.room;
    const bool sectionDated = sectionStart_ != -1 && sectionEnd_ != -1;
    const auto range = layout.termRanges.find(termIdx);
    // Only a meeting without a known term may go on when the root has no range; it is then tested
    // against the ranges of the calendar's terms. A named term that the calendar does not list
    // gets no dates.
    const bool anyTerm = everyTerm && range == layout.termRanges.end();
    if (range == layout.termRanges.end() && !anyTerm) return;
    if (!anyTerm && (range->second.first == -1 || range->second.second == -1)) {
        // A term without a usable range: the section meets on no date of it, and is named with
        // the term at the end of the pass.
        for (UndatedTerm& undated : builder_.UndatedTerms_) {
            // Only entries already in UndatedTerms_ collect sections; none is added here. A
            // section's meetings are placed together, so a look at the last key is enough to keep
            // a section with several meetings in the term from being named twice.
            if (undated.calendar != section_->GetCalendarIdx() || undated.term != termIdx) continue;
            const std::string key = section_->GetAdminKey();
            if (undated.sections.empty() || undated.sections.back() != key)
                undated.sections.push_back(key);
        }
        return;
    }
    // The first and last day both belong to a term. Without a term of its own the meeting needs a
    // date to lie in just one of the ranges, so dates in a gap between terms stay free.
    auto inTerm = [&](std::int32_t date) {
        if (!anyTerm) return date >= range->second.first && date <= range->second.second;
        for (const auto& other : layout.termRanges)
            if (date >= other.second.first && date <= other.second.second) return true;
        return false;
    };
    for (const CalendarLayout::Day& d : layout.days) {
        if (sectionDated && (d.date < sectionStart_ || d.date > sectionEnd_)) continue;
        if (!inTerm(d.date)) continue;
        // Compared by record number, which works because MeetingReader has already turned the day
        // into the calendar's own where the keys match.
        if (!anyDay && d.rotDay != meeting.day) continue;
        // Before and after school the place is the date's position alone; there is no slot to add.
        if (dateList != kDate) {
            Put(dateList, d.number, room);
            continue;
        }
        KVLDBRecordCache::Ref tumble = builder_.TumbleCache_.Get(db_.TUMB(), d.tumble);
        if (!tumble) continue;
        const XDBUInt32Array& slotPeriods = tumble.As<KVDBTumble>()->GetSlotPeriods();
        // The tumble tells which period runs in which slot on this date. With 8 slots, a period in
        // slot 3 on date 10 gets place 10 * 8 + 3 = 83. A period that fills two slots gets two
        // places. Slots from slotCount on are cut off because their places would belong to the
        // next date.
        for (std::uint32_t k = 0; k < slotPeriods.GetCount() && k < layout.slotCount; ++k)
            if (slotPeriods.GetAt(k) == periodIdx)
                Put(kDate, d.number * layout.slotCount + k, room);
    }
}

void KVLDBOptimTableBuilder::SectionSchedulePass::AssignBins(const CalendarLayout& layout) {
    KVLDBRecordCache& binCache = builder_.BinCache_;
    std::vector<std::uint32_t> bins;
    // Given bins that no record holds are dropped; if none is left, the bins come from the
    // calendar as if none had been given.
    for (const auto& link : VisibleOwned<KVLDBSecBin>(givenBins_->GetOwnerRecordIndex(), &db_, n_))
        if (binCache.Get(db_.BINS(), link->GetRecordIdx())) bins.push_back(link->GetRecordIdx());
    // Blank sections note no terms, so without given bins they can get only graded ones.
    if (bins.empty() && !notedTerms_.empty()) {
        std::int32_t start = sectionStart_;
        std::int32_t end = sectionEnd_;
        for (std::uint32_t t : notedTerms_) {
            KVLDBRecordCache::Ref term = builder_.TermCache_.Get(db_.TERM(), t);
            const std::int32_t termStart = term.As<KVDBTerm>()->GetStartDate().DayNumber();
            const std::int32_t termEnd = term.As<KVDBTerm>()->GetEndDate().DayNumber();
            if (termStart != -1 && (start == -1 || termStart < start)) start = termStart;
            if (termEnd != -1 && (end == -1 || termEnd < end)) end = termEnd;
        }
        if (start != -1 && end != -1) {
            for (std::uint32_t b : layout.bins) {
                KVLDBRecordCache::Ref bin = binCache.Get(db_.BINS(), b);
                if (!bin) continue;
                const std::int32_t binStart = bin.As<KVDBBin>()->GetStartDate().DayNumber();
                const std::int32_t binEnd = bin.As<KVDBBin>()->GetEndDate().DayNumber();
                if (binStart == -1 || binEnd == -1) continue;
                // A bin's first and last day both belong to it: a bin of days 90 to 120 still
                // holds a start on day 120.
                const bool holdsStart = binStart <= start && start <= binEnd;
                const bool holdsEnd = binStart <= end && end <= binEnd;
                if (holdsStart || holdsEnd) bins.push_back(b);
            }
        }
    }
    for (const auto& link :
         VisibleOwned<KVLDBSecBin>(gradedBins_->GetOwnerRecordIndex(), &db_, n_)) {
        const std::uint32_t b = link->GetRecordIdx();
        // A bin can be in the list already when it was also graded; the search keeps it from being
        // listed twice.
        if (binCache.Get(db_.BINS(), b) && std::find(bins.begin(), bins.end(), b) == bins.end())
            bins.push_back(b);
    }
    XDBUInt32Array& sectionBins = section_->GetBins();
    // The order counts in the comparison as well as the content; the list is rewritten only when
    // one of them differs.
    bool same = sectionBins.GetCount() == bins.size();
    for (std::uint32_t i = 0; same && i < bins.size(); ++i) same = sectionBins.GetAt(i) == bins[i];
    if (!same) {
        sectionBins.Clear();
        for (std::uint32_t b : bins) sectionBins.Append(b);
    }
}

void KVLDBOptimTableBuilder::SectionSchedulePass::Finish(bool storeSection) {
    if (storeSection) sections_->StoreRecord(section_.get());
    schedules_->StoreRecordIfChanged(schedule_.get());
}

void KVLDBOptimTableBuilder::BuildSectionSchedules() {
    // The pass object is a temporary, so its layouts and section state last for this one run, and
    // another run reads the calendars afresh.
    SectionSchedulePass(*this).Run();
}

// ---- section dates ----

void KVLDBOptimTableBuilder::FillSectionDateRanges() {
    // Fills in only the dates a section lacks, from the terms of its imported meetings: the
    // earliest start and the latest end. Terms of days 100 to 190 and 200 to 290 give 100 to 290.
    // It reads the imported pieces and not the expanded meetings, so it does not depend on
    // ExpandImportedMeetings having run.
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBSectionTable* sections = db.SECT();
    KVDBMeetingTable* imported = db.IMP_MEET();
    sections->OpenWrite();
    imported->OpenRead(imported->GetOwnerTermDayPeriodIndex());
    const std::uint32_t count = sections->GetRecordCount();
    XStopCheck stop;
    for (std::uint32_t n = 0; n < count; ++n) {
        stop();
        std::unique_ptr<KVDBSection> section = sections->Read(static_cast<std::int32_t>(n));
        if (!section) continue;
        const bool noStart = section->GetStartDate().DayNumber() == -1;
        const bool noEnd = section->GetEndDate().DayNumber() == -1;
        if (!noStart && !noEnd) continue;
        std::int32_t start = -1;
        std::int32_t end = -1;
        for (const std::unique_ptr<KVDBMeeting>& meeting :
             VisibleOwned<KVDBMeeting>(imported->GetOwnerTermDayPeriodIndex(), &db, n)) {
            KVLDBRecordCache::Ref term = TermCache_.Get(db.TERM(), meeting->GetTermIdx());
            if (!term) continue;
            const std::int32_t termStart = term.As<KVDBTerm>()->GetStartDate().DayNumber();
            const std::int32_t termEnd = term.As<KVDBTerm>()->GetEndDate().DayNumber();
            // -1 stands for no date and is tested on both sides: as a plain number it is below
            // real day numbers and would win as the earliest start.
            if (termStart != -1 && (start == -1 || termStart < start)) start = termStart;
            if (termEnd != -1 && (end == -1 || termEnd > end)) end = termEnd;
        }
        // A section with one date given keeps it and gets just the other. If no term supplied a
        // date for the missing side, that side stays without one.
        if (noStart && start != -1) section->SetStartDate(XDate(start));
        if (noEnd && end != -1) section->SetEndDate(XDate(end));
        sections->StoreRecord(section.get());
    }
    db.CloseAllTables();
}
