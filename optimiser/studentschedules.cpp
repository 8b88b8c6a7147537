// Student schedules and section aggregates: for every student the term schedules (STUD_TSCH),
// the daily schedule (STUD_DSCH) and one aggregate row per linked section (STUD_AGGR), all three
// tables rebuilt from nothing, and the section of every date-and-slot attendance mark that falls
// on one of the student's meetings.
//
// Work is per student and goes through indexes: the student's section links (OREC), marks
// (STDT, hidden ones too) and scores (SSBG); a section's names, rooms and meeting lists are
// worked out the first time a student needs them and kept for the pass, and each calendar is read
// once. Only one student's marks are held at a time, so memory does not grow with the school's
// attendance.
//
// Every position decoded from a meeting cell or entry (leaf term, rotation day, period slot, day,
// tumble slot) is checked against the list it indexes, and an entry outside it is left out. A
// room, bell or period number too large for its 12-bit field is packed as none; a slot that does
// not fit the order byte, or a section too large for its 20 bits, adds no entry.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/xstop.h"
#include "core/xstring.h"
#include "framework/logmanager.h"
#include "framework/providerfilters.h"
#include "framework/teachercontext.h"
#include "optimiser/cachesupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// The highest slot an ordered entry can carry; 255 marks an unordered one.
constexpr std::uint32_t kMaxOrder = KVDBScheduleEntry::kUnorderedOrder - 1;

std::string Text(const char* text) {
    return text ? text : "";
}

// A room, bell or period number as its 12-bit field takes it: one the field cannot hold is none.
std::uint32_t Fit12(std::uint32_t value) {
    return value < KVDBScheduleEntry::kNone ? value : kXDBNone;
}

// What the pass reads of one calendar.
struct CalendarView {
    std::int32_t start = -1;  // CalStartDate; day i of the lists is start + i
    bool dateTimeAtt = false;
    std::uint32_t slotCount = 0;
    std::uint32_t rotation = 1;  // R: the rotation days, 1 when there are none
    struct Day {
        std::uint32_t tumble;
        std::uint32_t bell;
        std::uint32_t attValue;
    };
    std::vector<Day> days;
    std::vector<std::uint32_t> terms;
    std::vector<std::uint32_t> leafTerms;
    std::vector<std::uint32_t> rotDays;
    std::vector<std::uint32_t> periods;
};

std::vector<std::uint32_t> Values(const XDBUInt32Array& list) {
    std::vector<std::uint32_t> out(list.GetCount());
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) out[i] = list.GetAt(i);
    return out;
}

CalendarView ReadCalendarView(const KVDBCalendar& c) {
    CalendarView view;
    view.start = c.GetCalStartDate().DayNumber();
    view.dateTimeAtt = c.GetHasDateTimeAtt();
    view.slotCount = c.GetTimeSlotCount();
    view.rotation = c.GetRotationLength();
    const KVDBCalDateArray& dates = c.GetCalDates();
    view.days.resize(dates.GetCount());
    for (std::uint32_t i = 0; i < dates.GetCount(); ++i)
        view.days[i] = {dates.GetWord(i, 1), dates.GetWord(i, 2), dates.GetWord(i, 3)};
    const KVDBCalendarTermArray& terms = c.GetTerms();
    for (std::uint32_t i = 0; i < terms.GetCount(); ++i) view.terms.push_back(terms.GetWord(i, 0));
    view.leafTerms = Values(c.GetLeafTerms());
    view.rotDays = Values(c.GetRotDays());
    view.periods = Values(c.GetPeriods());
    return view;
}

// The room of every value of a room list, by the rule of FindGroupContaining, answered from one
// table built once per list instead of a walk of every group per value.
class GroupRooms {
public:
    explicit GroupRooms(const XDBMultiUInt32Array& groups) {
        const std::uint32_t count = groups.GetElementCount();
        if (count == 1 && groups.GetElementAt(0)->GetCount() == 0)
            emptyGroupRoom_ = groups.GetElementAt(0)->GetKey();
        for (std::uint32_t g = 0; g < count; ++g) {
            const XDBMultiUInt32ArrayElement* group = groups.GetElementAt(g);
            for (std::uint32_t k = 0; k < group->GetCount(); ++k)
                rooms_.emplace(group->GetAt(k), group->GetKey());  // the first group keeps it
        }
    }
    std::uint32_t Find(std::uint32_t value) const {
        const auto found = rooms_.find(value);
        if (found != rooms_.end()) return found->second;
        return value == kXDBNone ? emptyGroupRoom_ : kXDBNone;
    }

private:
    std::unordered_map<std::uint32_t, std::uint32_t> rooms_;
    std::uint32_t emptyGroupRoom_ = kXDBNone;
};

// One meeting list of a section schedule with the room of each entry.
struct MeetingList {
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> rooms;
};

MeetingList ReadMeetingList(const XDBUInt32Array& values, const XDBMultiUInt32Array& groups) {
    MeetingList list;
    list.values = Values(values);
    const GroupRooms rooms(groups);
    list.rooms.reserve(list.values.size());
    for (std::uint32_t v : list.values) list.rooms.push_back(rooms.Find(v));
    return list;
}

// What the pass needs of one section, the same for every student who takes it.
struct SectionView {
    bool present = false;  // both its SECT and SECT_SCHE records exist
    std::uint32_t calendar = kXDBNone;
    std::int32_t start = -1;
    std::int32_t end = -1;
    bool homeRoom = false;
    std::string name;
    std::string staffNames;
    std::string room;
    enum { kBeforeTermDay, kTermDay, kAfterTermDay, kBeforeDate, kDate, kAfterDate, kLists };
    MeetingList lists[kLists];
};

// "Salutation First Middle Last": each of the last three after one blank once the text is not
// empty, empty parts included, so a missing middle name leaves two blanks.
std::string StaffName(const KVDBStaff& staff) {
    std::string name = Text(staff.GetSalutation());
    for (const char* part : {staff.GetFirstName(), staff.GetMiddleName(), staff.GetLastName()}) {
        if (!name.empty()) name += ' ';
        name += Text(part);
    }
    return name;
}

// The later (`later`) or earlier of two dates, a date that is none counting as absent.
std::int32_t PickDate(std::int32_t a, std::int32_t b, bool later) {
    if (a < 0) return b < 0 ? -1 : b;
    if (b < 0) return a;
    return later ? std::max(a, b) : std::min(a, b);
}

// The text of a numeric score word: its thousandths to one decimal, half rounding up.
std::string NumericGrade(std::uint32_t stored) {
    const std::uint64_t thousandths = stored ^ KVDBStudentBinScore::kScoreBias;
    const std::uint64_t tenths = (thousandths + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// A mark's or a code's amount counts when it is set and not 0.
bool Counts(std::uint32_t amount) {
    return amount != 0 && amount != kXDBNone;
}

// A mark's place: its date and its slot.
std::uint64_t MarkKey(std::uint32_t date, std::uint32_t slot) {
    return (std::uint64_t{date} << 32) | slot;
}

}  // namespace

std::uint32_t KVLDBOptimTableBuilder::FindGroupContaining(const XDBMultiUInt32Array& groups,
                                                          std::uint32_t value) {
    return GroupRooms(groups).Find(value);
}

void KVLDBOptimTableBuilder::CollectTermKeys(std::vector<std::uint32_t>& list, std::uint32_t term) {
    std::vector<std::uint32_t> seen;
    std::vector<std::uint32_t> pending{term};
    while (!pending.empty()) {
        const std::uint32_t t = pending.back();
        pending.pop_back();
        // A term tree that loops back on itself ends at the term met again.
        if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
        seen.push_back(t);
        const XDBRecord* record = TermCache_.Item(t);
        if (record == nullptr) continue;
        const XDBUInt32Array& children = static_cast<const KVDBTerm*>(record)->GetChildTerms();
        if (children.GetCount() == 0) {
            list.push_back(t);
            continue;
        }
        for (std::uint32_t i = children.GetCount(); i-- > 0;) pending.push_back(children.GetAt(i));
    }
}

KVDBStudentTermSched& KVLDBOptimTableBuilder::GetStudentTermSched(TermSchedMap& map,
                                                                  std::uint32_t student,
                                                                  std::uint32_t term,
                                                                  std::uint32_t rotDay) {
    std::unique_ptr<KVDBStudentTermSched>& slot = map[std::make_tuple(student, term, rotDay)];
    if (!slot) {
        slot = std::make_unique<KVDBStudentTermSched>(SchoolDatabase_);
        slot->SetOwnerIdx(student);
        slot->SetTermIdx(term);
        slot->SetRotDayIdx(rotDay);
    }
    return *slot;
}

// The schedule pass over every student. It holds what its steps share: the tables, the record
// caches, the calendars and sections read so far and the student being worked on.
class KVLDBOptimTableBuilder::StudentSchedulePass {
public:
    StudentSchedulePass(KVLDBOptimTableBuilder& builder, const ProviderFilters* filters);
    void Run();

private:
    void OpenTables();
    const CalendarView& CalendarOf(std::uint32_t n);
    const SectionView* SectionOf(std::uint32_t s);
    void ReadSectionView(SectionView& view, std::uint32_t s, const KVDBSection& section,
                         const KVDBSchedule& schedule);
    // Calls `visit` with the leaf term and each parent above it; the walk ends at -1, at a term
    // the cache does not hold and at a term met before.
    template <class Visit>
    void ForTermAndParents(std::uint32_t leaf, Visit visit);

    void ScheduleStudent(std::uint32_t n);
    void ReadStudentMarks();
    KVDBStudentAtt* FindMark(std::uint32_t date, std::uint32_t slot);
    // A before or after term-day entry: (rotation day, leaf term) of the student's calendar, or
    // false when a position lies outside its list.
    bool DecodeTermDay(std::uint32_t entry, std::uint32_t& rotDay, std::uint32_t& leaf) const;
    void PlaceTermDayMeetings(std::uint32_t s, const SectionView& section);
    void PlaceTermDayMarkers(std::uint32_t s, const SectionView& section, bool before);
    void PlaceDateMeetings(std::uint32_t s, const SectionView& section);
    void PlaceDateMarkers(std::uint32_t s, const SectionView& section, bool sameCalendar,
                          bool before);
    void StoreAggregate(std::uint32_t s, const SectionView& section);
    void FindGrades(std::uint32_t s, std::string (&grades)[2]);
    void FillAttDays(std::uint32_t s);
    // The student's own visible marks of section s (STUD_ASEC), in date order.
    void ReadOwnSectionMarks(std::uint32_t s, std::vector<std::unique_ptr<KVDBStudentAtt>>& out);
    void StoreStudent();

    KVLDBOptimTableBuilder& builder_;
    const ProviderFilters* filters_;
    KVLDBSchoolDatabase& db_;
    KVDBStudentTable* students_;
    KVDBPersonSectionTable* studentLinks_;
    KVDBPersonSectionTable* staffLinks_;
    KVDBClassTable* classes_;
    KVDBStudentBinScoreTable* scores_;
    KVDBStudentAttTable* marks_;
    KVDBStudentTermSchedTable* termScheds_;
    KVDBStudentDailySchedTable* dailyScheds_;
    KVDBStudentAggrTable* aggregates_;

    KVLDBRecordCache attCodes_{"Attendance Code"};
    KVLDBRecordCache bins_{"Bin"};
    KVLDBRecordCache courses_{"Course"};
    KVLDBRecordCache gradeScores_{"GradeScore"};
    KVLDBRecordCache staff_{"Staff"};

    std::int32_t today_;
    bool teacherEdition_;
    bool hasSectionMarks_ = false;

    // Calendars and sections, read the first time a student needs them.
    std::unordered_map<std::uint32_t, CalendarView> calendars_;
    std::vector<std::unique_ptr<SectionView>> sectionViews_;
    std::vector<std::uint32_t> walked_;

    // The student being worked on.
    std::uint32_t n_ = 0;
    std::unique_ptr<KVDBStudent> student_;
    std::uint32_t calendarIdx_ = kXDBNone;
    const CalendarView* calendar_ = nullptr;
    std::uint32_t dayCount_ = 0;
    std::uint32_t R_ = 1;
    std::uint32_t P_ = 0;
    bool noRotDays_ = true;
    // Every rotation day of the calendar, or -1 once when it has none.
    std::vector<std::uint32_t> everyRotDay_;
    std::unique_ptr<KVDBStudentDailySched> daily_;
    KVDBDateSectionTimeslotArray* dayLists_ = nullptr;
    // The student's date-and-slot marks, hidden ones too, ordered by (date, slot), with the
    // (date, slot) key of each.
    std::vector<std::unique_ptr<KVDBStudentAtt>> studentMarks_;
    // Record objects of earlier students' marks, refilled by ReadStudentMarks.
    std::vector<std::unique_ptr<KVDBStudentAtt>> spareMarks_;
    std::vector<std::uint64_t> markKeys_;
    TermSchedMap termMap_;
    std::vector<std::uint32_t> dayCodes_;
};

KVLDBOptimTableBuilder::StudentSchedulePass::StudentSchedulePass(KVLDBOptimTableBuilder& builder,
                                                                 const ProviderFilters* filters)
    : builder_(builder),
      filters_(filters),
      db_(*builder.SchoolDatabase_),
      students_(db_.STUD()),
      studentLinks_(db_.STUD_SECT()),
      staffLinks_(db_.STAF_SECT()),
      classes_(db_.CLAS()),
      scores_(db_.STUD_BSCR()),
      marks_(db_.STUD_ADTM()),
      termScheds_(db_.STUD_TSCH()),
      dailyScheds_(db_.STUD_DSCH()),
      aggregates_(db_.STUD_AGGR()),
      today_(builder.RunTime_.date.DayNumber()),
      teacherEdition_(filters != nullptr && filters->productKey() == kProductOrvalin) {}

void KVLDBOptimTableBuilder::StudentSchedulePass::OpenTables() {
    for (XDBTable* table : std::initializer_list<XDBTable*>{db_.ATTC(), db_.BINS(), db_.CALE(),
                                                            db_.CORS(), db_.GSCR(), db_.SECT(),
                                                            db_.SECT_SCHE(), db_.STAF(), students_})
        table->OpenRead(nullptr);
    studentLinks_->OpenRead(studentLinks_->GetOwnerRecordIndex());
    staffLinks_->OpenRead(staffLinks_->GetRecordOwnerIndex());
    classes_->OpenRead(classes_->GetSectionStaffRoomPeriodIndex());
    scores_->OpenRead(scores_->GetScoreIndex());
    for (XDBTable* table :
         std::initializer_list<XDBTable*>{termScheds_, dailyScheds_, aggregates_}) {
        table->CreateTable();
        table->OpenWrite();
    }
    marks_->OpenWrite();
    db_.STUD_ASEC()->OpenRead(db_.STUD_ASEC()->GetTimeFrameIndex());
    hasSectionMarks_ = db_.STUD_ASEC()->CountRecords() > 0;

    attCodes_.Load(db_.ATTC());
    bins_.Load(db_.BINS());
    courses_.Load(db_.CORS());
    gradeScores_.Load(db_.GSCR());
    staff_.Load(db_.STAF());
}

void KVLDBOptimTableBuilder::StudentSchedulePass::Run() {
    OpenTables();
    sectionViews_.resize(db_.SECT()->GetRecordCount());
    const std::uint32_t studentCount = students_->GetRecordCount();
    for (std::uint32_t n = 0; n < studentCount; ++n) {
        XThrowIfStopped();
        ScheduleStudent(n);
    }
    db_.CloseAllTables();
    attCodes_.Clear();
    bins_.Clear();
    courses_.Clear();
    gradeScores_.Clear();
    staff_.Clear();
}

const CalendarView& KVLDBOptimTableBuilder::StudentSchedulePass::CalendarOf(std::uint32_t n) {
    auto found = calendars_.find(n);
    if (found != calendars_.end()) return found->second;
    std::unique_ptr<KVDBCalendar> c = db_.CALE()->Read(static_cast<std::int32_t>(n));
    // A calendar no record holds reads as one without days, terms or periods.
    return calendars_.emplace(n, c ? ReadCalendarView(*c) : CalendarView()).first->second;
}

const SectionView* KVLDBOptimTableBuilder::StudentSchedulePass::SectionOf(std::uint32_t s) {
    if (s >= sectionViews_.size()) return nullptr;
    if (sectionViews_[s]) return sectionViews_[s].get();
    auto view = std::make_unique<SectionView>();
    std::unique_ptr<KVDBSection> section = db_.SECT()->Read(static_cast<std::int32_t>(s));
    std::unique_ptr<KVDBSchedule> schedule = db_.SECT_SCHE()->Read(static_cast<std::int32_t>(s));
    if (section && schedule) ReadSectionView(*view, s, *section, *schedule);
    sectionViews_[s] = std::move(view);
    return sectionViews_[s].get();
}

void KVLDBOptimTableBuilder::StudentSchedulePass::ReadSectionView(SectionView& view,
                                                                  std::uint32_t s,
                                                                  const KVDBSection& section,
                                                                  const KVDBSchedule& schedule) {
    view.present = true;
    view.calendar = section.GetCalendarIdx();
    view.start = section.GetStartDate().DayNumber();
    view.end = section.GetEndDate().DayNumber();
    view.homeRoom = XString(Text(section.GetName()).c_str()).CompareNoCase("HomeRoom") == 0;
    view.name = Text(section.GetName());
    if (view.name.empty()) {
        if (const XDBRecord* course = courses_.Item(section.GetCourseIdx()))
            view.name = Text(static_cast<const KVDBCourse*>(course)->GetName());
    }
    if (view.name.empty()) view.name = Text(section.GetAdminKey());

    KVDBPersonSection linkKey(&db_);
    linkKey.SetRecordIdx(s);
    XDBIndexSearch linkSearch(staffLinks_->GetRecordOwnerIndex());
    for (std::unique_ptr<XDBRecord> found =
             linkSearch.FindFirstVisibleWith(linkKey, KVDBPersonSection::CompareBySection);
         found;
         found = linkSearch.FindNextVisibleWith(linkKey, KVDBPersonSection::CompareBySection)) {
        const XDBRecord* member = staff_.Item(found->GetOwnerIdx());
        if (member == nullptr) continue;
        if (!view.staffNames.empty()) view.staffNames += " / ";
        view.staffNames += StaffName(*static_cast<const KVDBStaff*>(member));
    }

    // The room of the section's first class row that names one: class rows are made per meeting
    // and teacher, so the section's own rows are the ones to ask.
    KVDBClass classKey(&db_);
    classKey.SetOwnerIdx(s);
    XDBIndexSearch classSearch(classes_->GetSectionStaffRoomPeriodIndex());
    for (std::unique_ptr<XDBRecord> found =
             classSearch.FindFirstVisibleWith(classKey, XDBRecord::CompareOwner);
         found && view.room.empty();
         found = classSearch.FindNextVisibleWith(classKey, XDBRecord::CompareOwner))
        view.room = Text(static_cast<const KVDBClass&>(*found).GetRoomName());

    view.lists[SectionView::kBeforeTermDay] =
        ReadMeetingList(schedule.GetBeforeTermDayMeetings(), schedule.GetBeforeTermDayRooms());
    view.lists[SectionView::kTermDay] =
        ReadMeetingList(schedule.GetTermDayMeetings(), schedule.GetTermDayRooms());
    view.lists[SectionView::kAfterTermDay] =
        ReadMeetingList(schedule.GetAfterTermDayMeetings(), schedule.GetAfterTermDayRooms());
    view.lists[SectionView::kBeforeDate] =
        ReadMeetingList(schedule.GetBeforeDateTimeMeetings(), schedule.GetBeforeDateTimeRooms());
    view.lists[SectionView::kDate] =
        ReadMeetingList(schedule.GetDateTimeMeetings(), schedule.GetDateTimeRooms());
    view.lists[SectionView::kAfterDate] =
        ReadMeetingList(schedule.GetAfterDateTimeMeetings(), schedule.GetAfterDateTimeRooms());
}

template <class Visit>
void KVLDBOptimTableBuilder::StudentSchedulePass::ForTermAndParents(std::uint32_t leaf,
                                                                    Visit visit) {
    walked_.clear();
    for (std::uint32_t t = leaf; t != kXDBNone;) {
        const XDBRecord* term = builder_.TermCache_.Item(t);
        if (term == nullptr || std::find(walked_.begin(), walked_.end(), t) != walked_.end()) break;
        walked_.push_back(t);
        visit(t);
        t = static_cast<const KVDBTerm*>(term)->GetParentTermIdx();
    }
}

void KVLDBOptimTableBuilder::StudentSchedulePass::ScheduleStudent(std::uint32_t n) {
    student_ = students_->Read(static_cast<std::int32_t>(n));
    if (!student_) return;
    n_ = n;
    const bool teachersStudent =
        teacherEdition_ && TeacherContext::instance().HasStudentKey(student_->GetAdminKey());

    std::vector<std::uint32_t> sectionNumbers;
    optimcache::ForEachVisibleOwned<XDBOwnedRecord>(
        studentLinks_->GetOwnerRecordIndex(), &db_, n,
        [&](const XDBOwnedRecord& link) { sectionNumbers.push_back(link.GetRecordIdx()); });

    calendarIdx_ = student_->GetCalendarIdx();
    calendar_ = &CalendarOf(calendarIdx_);
    dayCount_ = static_cast<std::uint32_t>(calendar_->days.size());
    R_ = calendar_->rotation;
    P_ = static_cast<std::uint32_t>(calendar_->periods.size());
    noRotDays_ = calendar_->rotDays.empty();

    daily_ = std::make_unique<KVDBStudentDailySched>(&db_);
    daily_->SetOwnerIdx(n);
    dayLists_ = &daily_->GetSectionTimeslots();
    dayLists_->SetDayCount(dayCount_);

    ReadStudentMarks();
    everyRotDay_ = calendar_->rotDays;
    if (everyRotDay_.empty()) everyRotDay_.push_back(kXDBNone);

    // After-school entries are appended once every section's classes are in, so that no class
    // is inserted behind them; an aggregate reads the finished day lists.
    std::vector<std::pair<std::uint32_t, const SectionView*>> placed;
    for (std::uint32_t s : sectionNumbers) {
        const SectionView* section = SectionOf(s);
        if (section == nullptr || !section->present) continue;
        const bool counts =
            section->homeRoom || !teacherEdition_ ||
            (filters_ != nullptr && filters_->includeStudentClasses(teachersStudent));
        if (!counts || s > KVDBScheduleEntry::kMaxSection) continue;
        const bool sameCalendar = section->calendar == calendarIdx_;
        if (sameCalendar && P_ != 0) PlaceTermDayMeetings(s, *section);
        PlaceTermDayMarkers(s, *section, true);
        if (sameCalendar && calendar_->slotCount != 0) PlaceDateMeetings(s, *section);
        PlaceDateMarkers(s, *section, sameCalendar, true);
        placed.emplace_back(s, section);
    }
    for (const auto& [s, section] : placed) {
        PlaceTermDayMarkers(s, *section, false);
        PlaceDateMarkers(s, *section, section->calendar == calendarIdx_, false);
    }
    for (std::uint32_t s : sectionNumbers) {
        const SectionView* section = SectionOf(s);
        if (section != nullptr && section->present) StoreAggregate(s, *section);
    }
    StoreStudent();
}

void KVLDBOptimTableBuilder::StudentSchedulePass::ReadStudentMarks() {
    // The last student's record objects take this student's marks: a mark after the first is
    // read into the table's probe record and copied into one of them, not read into a record
    // object of its own.
    for (std::unique_ptr<KVDBStudentAtt>& mark : studentMarks_)
        spareMarks_.push_back(std::move(mark));
    studentMarks_.clear();
    {
        KVDBStudentAtt key(&db_);
        key.SetOwnerIdx(n_);
        XDBIndex* index = marks_->GetDateIndex();
        XDBIndexSearch search(index);
        std::unique_ptr<XDBRecord> found = search.FindFirstWith(key, XDBRecord::CompareOwner);
        if (found) {
            studentMarks_.push_back(XDBRecordAs<KVDBStudentAtt>(std::move(found)));
            const std::uint32_t count = index->GetCount();
            for (std::uint32_t i = search.GetPosition() + 1; i < count; ++i) {
                const XDBRecord* probe = index->ProbeEntryRecord(i);
                if (XDBRecord::CompareOwner(&key, probe) != 0) break;
                std::unique_ptr<KVDBStudentAtt> mark;
                if (!spareMarks_.empty()) {
                    mark = std::move(spareMarks_.back());
                    spareMarks_.pop_back();
                } else {
                    mark = std::make_unique<KVDBStudentAtt>(&db_);
                }
                if (mark->GetFixedSize() != probe->GetFixedSize())
                    mark = XDBRecordAs<KVDBStudentAtt>(index->ReadEntryRecord(i));
                else  // a fixed record hands out its bytes as they are, changing nothing
                    std::memcpy(mark->RebindStored(probe->GetRecordNumber()),
                                const_cast<XDBRecord*>(probe)->GetData(), probe->GetFixedSize());
                studentMarks_.push_back(std::move(mark));
            }
        }
    }
    // Each mark's (date, slot) is read once: the lookups ask for every meeting day of every
    // section. Sorting on (key, position) keeps marks of one place in index order.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> markOrder(studentMarks_.size());
    for (std::size_t i = 0; i < studentMarks_.size(); ++i) {
        const KVDBStudentAtt& m = *studentMarks_[i];
        markOrder[i] = {
            MarkKey(static_cast<std::uint32_t>(m.GetDate().DayNumber()), m.GetTimeFrameIdx()),
            static_cast<std::uint32_t>(i)};
    }
    std::sort(markOrder.begin(), markOrder.end());
    markKeys_.assign(markOrder.size(), 0);
    std::vector<std::unique_ptr<KVDBStudentAtt>> sorted(studentMarks_.size());
    for (std::size_t i = 0; i < markOrder.size(); ++i) {
        markKeys_[i] = markOrder[i].first;
        sorted[i] = std::move(studentMarks_[markOrder[i].second]);
    }
    studentMarks_ = std::move(sorted);
}

KVDBStudentAtt* KVLDBOptimTableBuilder::StudentSchedulePass::FindMark(std::uint32_t date,
                                                                      std::uint32_t slot) {
    const std::uint64_t wanted = MarkKey(date, slot);
    const auto at = std::lower_bound(markKeys_.begin(), markKeys_.end(), wanted);
    return at != markKeys_.end() && *at == wanted
               ? studentMarks_[static_cast<std::size_t>(at - markKeys_.begin())].get()
               : nullptr;
}

bool KVLDBOptimTableBuilder::StudentSchedulePass::DecodeTermDay(std::uint32_t entry,
                                                                std::uint32_t& rotDay,
                                                                std::uint32_t& leaf) const {
    const std::uint32_t rotPos = entry % R_;
    const std::uint32_t leafPos = entry / R_;
    if (leafPos >= calendar_->leafTerms.size()) return false;
    if (!noRotDays_ && rotPos >= calendar_->rotDays.size()) return false;
    rotDay = noRotDays_ ? kXDBNone : calendar_->rotDays[rotPos];
    leaf = calendar_->leafTerms[leafPos];
    return true;
}

void KVLDBOptimTableBuilder::StudentSchedulePass::PlaceTermDayMeetings(std::uint32_t s,
                                                                       const SectionView& section) {
    const CalendarView& calendar = *calendar_;
    const MeetingList& list = section.lists[SectionView::kTermDay];
    const std::uint64_t perLeaf = std::uint64_t{R_} * P_;
    for (std::size_t i = 0; i < list.values.size(); ++i) {
        const std::uint64_t cell = list.values[i];
        const std::uint64_t leafPos = cell / perLeaf;
        const std::uint64_t rotPos = (cell % perLeaf) / P_;
        const std::uint32_t slot = static_cast<std::uint32_t>(cell % P_);
        if (leafPos >= calendar.leafTerms.size() || slot > kMaxOrder) continue;
        if (!noRotDays_ && rotPos >= calendar.rotDays.size()) continue;
        const std::uint32_t rotDay =
            noRotDays_ ? kXDBNone : calendar.rotDays[static_cast<std::size_t>(rotPos)];
        const std::uint32_t period = Fit12(calendar.periods[slot]);
        const std::uint32_t room = Fit12(list.rooms[i]);
        ForTermAndParents(calendar.leafTerms[static_cast<std::size_t>(leafPos)],
                          [&](std::uint32_t t) {
                              builder_.GetStudentTermSched(termMap_, n_, t, rotDay)
                                  .GetSectionTimeslots()
                                  .InsertOrdered(s, room, slot, kXDBNone, period);
                          });
    }
}

void KVLDBOptimTableBuilder::StudentSchedulePass::PlaceTermDayMarkers(std::uint32_t s,
                                                                      const SectionView& section,
                                                                      bool before) {
    {
        const MeetingList& list =
            section.lists[before ? SectionView::kBeforeTermDay : SectionView::kAfterTermDay];
        // Once per schedule, however many meetings of the section lead to it.
        std::unordered_set<std::uint64_t> filled;
        auto put = [&](std::uint32_t term, std::uint32_t rotDay, std::uint32_t room) {
            if (!filled.insert(std::uint64_t{term} << 32 | rotDay).second) return;
            KVDBTermSectionTimeslotArray& entries =
                builder_.GetStudentTermSched(termMap_, n_, term, rotDay).GetSectionTimeslots();
            if (before) {
                entries.Prepend(s, room);
            } else {
                entries.Append(s, room);
            }
        };
        for (std::size_t i = 0; i < list.values.size(); ++i) {
            const std::uint32_t room = Fit12(list.rooms[i]);
            if (list.values[i] == kXDBNone) {
                for (std::uint32_t term : calendar_->terms)
                    for (std::uint32_t rotDay : everyRotDay_) put(term, rotDay, room);
                continue;
            }
            std::uint32_t rotDay = kXDBNone, leaf = kXDBNone;
            if (!DecodeTermDay(list.values[i], rotDay, leaf)) continue;
            ForTermAndParents(leaf, [&](std::uint32_t t) { put(t, rotDay, room); });
        }
    }
}

void KVLDBOptimTableBuilder::StudentSchedulePass::PlaceDateMeetings(std::uint32_t s,
                                                                    const SectionView& section) {
    const CalendarView& calendar = *calendar_;
    const MeetingList& list = section.lists[SectionView::kDate];
    for (std::size_t i = 0; i < list.values.size(); ++i) {
        const std::uint32_t day = list.values[i] / calendar.slotCount;
        const std::uint32_t slot = list.values[i] % calendar.slotCount;
        if (day >= dayCount_ || slot > kMaxOrder) continue;
        const XDBRecord* tumble = builder_.TumbleCache_.Item(calendar.days[day].tumble);
        if (tumble == nullptr) continue;
        const XDBUInt32Array& slotPeriods =
            static_cast<const KVDBTumble*>(tumble)->GetSlotPeriods();
        if (slot >= slotPeriods.GetCount()) continue;
        dayLists_->InsertOrdered(day, s, Fit12(list.rooms[i]), slot, Fit12(calendar.days[day].bell),
                                 Fit12(slotPeriods.GetAt(slot)));
    }
}

void KVLDBOptimTableBuilder::StudentSchedulePass::PlaceDateMarkers(std::uint32_t s,
                                                                   const SectionView& section,
                                                                   bool sameCalendar, bool before) {
    const CalendarView& calendar = *calendar_;
    // The day of the student's calendar an entry names, or false outside it. Another calendar's
    // day goes through its date.
    const CalendarView* sectionCalendar = sameCalendar ? &calendar : &CalendarOf(section.calendar);
    auto studentDay = [&](std::uint32_t entry, std::uint32_t& day) {
        std::int64_t d = entry;
        if (!sameCalendar) {
            if (sectionCalendar->start < 0 || calendar.start < 0) return false;
            d += std::int64_t{sectionCalendar->start} - calendar.start;
        }
        if (d < 0 || d >= dayCount_) return false;
        day = static_cast<std::uint32_t>(d);
        return true;
    };
    {
        const MeetingList& list =
            section.lists[before ? SectionView::kBeforeDate : SectionView::kAfterDate];
        std::unordered_set<std::uint32_t> filled;
        auto put = [&](std::uint32_t day, std::uint32_t room) {
            if (!filled.insert(day).second) return;
            if (before) {
                dayLists_->Prepend(day, s, room);
            } else {
                dayLists_->Append(day, s, room);
            }
        };
        for (std::size_t i = 0; i < list.values.size(); ++i) {
            const std::uint32_t room = Fit12(list.rooms[i]);
            if (list.values[i] == kXDBNone) {
                for (std::uint32_t day = 0; day < dayCount_; ++day)
                    if (calendar.days[day].attValue != 0) put(day, room);
                continue;
            }
            std::uint32_t day = 0;
            if (studentDay(list.values[i], day)) put(day, room);
        }
    }
}

void KVLDBOptimTableBuilder::StudentSchedulePass::StoreAggregate(std::uint32_t s,
                                                                 const SectionView& section) {
    const KVDBStudent& student = *student_;
    std::unique_ptr<KVDBStudentAggr> aggregate = aggregates_->FindOrCreateByOwnerSection(n_, s);
    aggregate->SetStartDate(
        XDate(PickDate(student.GetEnterDate().DayNumber(), section.start, true)));
    aggregate->SetEndDate(XDate(PickDate(student.GetLeaveDate().DayNumber(), section.end, false)));
    aggregate->SetSectionName(section.name.c_str());
    aggregate->SetStudentName((Text(student.GetLastName()) + ", " + Text(student.GetFirstName()) +
                               " " + Text(student.GetMiddleName()))
                                  .c_str());
    aggregate->SetStaffNames(section.staffNames.c_str());
    aggregate->SetRoom(section.room.c_str());
    aggregate->SetStudentID(student.GetIDNumber());

    std::string grades[2];
    FindGrades(s, grades);
    aggregate->SetFirstGrade(grades[0].c_str());
    aggregate->SetSecondGrade(grades[1].c_str());

    FillAttDays(s);
    aggregate->SetAttDays(dayCodes_);
    aggregates_->StoreRecord(aggregate.get());
}

// The current bin (empty AdminKey) at once, else the bin of the greatest Ordinal, a later score's
// bin winning a tie; its first two grades in the order of its grade definitions.
void KVLDBOptimTableBuilder::StudentSchedulePass::FindGrades(std::uint32_t s,
                                                             std::string (&grades)[2]) {
    std::vector<std::unique_ptr<KVDBStudentBinScore>> sectionScores;
    {
        KVDBStudentBinScore key(&db_);
        key.SetOwnerIdx(n_);
        key.SetSectionIdx(s);
        XDBIndexSearch search(scores_->GetScoreIndex());
        for (std::unique_ptr<XDBRecord> found =
                 search.FindFirstVisibleWith(key, XDBRecord::CompareOwnerThenThirdWord);
             found; found = search.FindNextVisibleWith(key, XDBRecord::CompareOwnerThenThirdWord))
            sectionScores.push_back(XDBRecordAs<KVDBStudentBinScore>(std::move(found)));
    }
    const KVDBBin* chosen = nullptr;
    for (const auto& score : sectionScores) {
        const auto* bin = static_cast<const KVDBBin*>(bins_.Item(score->GetBinIdx()));
        if (bin == nullptr) continue;
        if (Text(bin->GetAdminKey()).empty()) {
            chosen = bin;
            break;
        }
        if (chosen == nullptr || static_cast<std::int32_t>(bin->GetOrdinal()) >=
                                     static_cast<std::int32_t>(chosen->GetOrdinal()))
            chosen = bin;
    }
    if (chosen == nullptr) return;
    const std::uint32_t binIdx = static_cast<std::uint32_t>(chosen->GetRecordNumber());
    const XDBUInt32Array& defs = chosen->GetGradeDefs();
    for (std::uint32_t d = 0; d < defs.GetCount() && grades[1].empty(); ++d) {
        const std::uint32_t def = defs.GetAt(d);
        const auto found =
            std::find_if(sectionScores.begin(), sectionScores.end(), [&](const auto& score) {
                return score->GetBinIdx() == binIdx && score->GetGradeDefIdx() == def;
            });
        if (found == sectionScores.end()) continue;
        const std::uint32_t v = (*found)->GetScore();
        std::string grade;
        if (v == kXDBNone || (v & KVDBStudentBinScore::kScoreBias) == 0) {
            if (const XDBRecord* code = gradeScores_.Item(v)) {
                grade = Text(static_cast<const XDBLookupRec*>(code)->GetCode());
            } else {
                const std::uint32_t whole = (v ^ KVDBStudentBinScore::kScoreBias) / 1000u;
                emit builder_.writeLog(
                    loglevel::kWarning,
                    LogMessage("Tried to find score for non-existent Grade Bin:%1, %2, %3, %4",
                               binIdx, def, v, whole),
                    "KVLDBOptimTableBuilder::RecalcSchedulesAndAttendance");
            }
        } else {
            grade = NumericGrade(v);
        }
        (grades[0].empty() ? grades[0] : grades[1]) = grade;
    }
}

// One code per day of the student's calendar when it keeps date-and-time attendance: 4 on a day
// without attendance, else 2 absent, 1 tardy or 0 present, 3 for a day still to come or after the
// student left and not marked.
void KVLDBOptimTableBuilder::StudentSchedulePass::FillAttDays(std::uint32_t s) {
    const CalendarView& calendar = *calendar_;
    const std::uint32_t attDays = calendar.dateTimeAtt ? dayCount_ : 0;
    dayCodes_.assign(attDays, 0);
    const std::int32_t leave = student_->GetLeaveDate().DayNumber();
    std::vector<std::unique_ptr<KVDBStudentAtt>> ownMarks;
    bool ownMarksRead = false;
    for (std::uint32_t i = 0; i < attDays; ++i) {
        const std::int64_t date = std::int64_t{calendar.start} + i;
        std::uint32_t value;
        if (calendar.days[i].attValue == 0) {
            value = 4;
        } else {
            const std::uint32_t base = (date > today_ || (leave >= 0 && date >= leave)) ? 3 : 0;
            // Every slot of the section that day counts: absent when one slot says so, else
            // tardy when one does, else what its first slot says. Every mark on one of its slots
            // belongs to the section.
            bool met = false, absent = false, tardy = false;
            std::uint32_t first = 3;
            const XDBMultiDualUInt32ArrayElement* entries = dayLists_->FindElement(i);
            for (std::uint32_t k = 0; entries != nullptr && k < entries->GetCount(); ++k) {
                if (KVDBDateSectionTimeslotArray::GetSectionIdx(*entries, k) != s) continue;
                const std::uint32_t slot = KVDBDateSectionTimeslotArray::GetOrder(*entries, k);
                std::uint32_t slotValue = base;
                KVDBStudentAtt* mark = nullptr;
                if (slot != KVDBScheduleEntry::kUnorderedOrder) {
                    mark = FindMark(static_cast<std::uint32_t>(date), slot);
                    if (mark != nullptr) mark->SetSectionIdx(s);
                } else {
                    // A meeting without a slot (before or after school) holds the section's own
                    // mark of that day, so that its absence never reads as present.
                    if (!ownMarksRead) ReadOwnSectionMarks(s, ownMarks);
                    ownMarksRead = true;
                    const auto at = std::lower_bound(
                        ownMarks.begin(), ownMarks.end(), date,
                        [](const std::unique_ptr<KVDBStudentAtt>& m, std::int64_t d) {
                            return m->GetDate().DayNumber() < d;
                        });
                    if (at != ownMarks.end() && (*at)->GetDate().DayNumber() == date)
                        mark = at->get();
                }
                if (mark != nullptr) {
                    if (Counts(static_cast<std::uint32_t>(mark->GetAbsent()))) {
                        slotValue = 2;
                    } else if (Counts(mark->GetTardy())) {
                        slotValue = 1;
                    } else if (const XDBRecord* record = attCodes_.Item(mark->GetAttCodeIdx())) {
                        const auto* code = static_cast<const KVDBAttCode*>(record);
                        if (Counts(static_cast<std::uint32_t>(code->GetAbsent()))) {
                            slotValue = 2;
                        } else if (Counts(code->GetTardy())) {
                            slotValue = 1;
                        } else {
                            slotValue = 0;
                        }
                    }
                }
                if (!met) first = slotValue;
                met = true;
                absent = absent || slotValue == 2;
                tardy = tardy || slotValue == 1;
            }
            value = absent ? 2 : tardy ? 1 : first;
        }
        dayCodes_[i] = value;
    }
}

void KVLDBOptimTableBuilder::StudentSchedulePass::ReadOwnSectionMarks(
    std::uint32_t s, std::vector<std::unique_ptr<KVDBStudentAtt>>& out) {
    out.clear();
    if (!hasSectionMarks_) return;
    KVDBStudentAttTable* marks = db_.STUD_ASEC();
    KVDBStudentAtt key(&db_);
    key.SetOwnerIdx(n_);
    key.SetTimeFrameIdx(s);
    XDBIndexSearch search(marks->GetTimeFrameIndex());
    for (std::unique_ptr<XDBRecord> found =
             search.FindFirstVisibleWith(key, KVDBStudentAtt::CompareOwnerTimeFrame);
         found; found = search.FindNextVisibleWith(key, KVDBStudentAtt::CompareOwnerTimeFrame))
        out.push_back(XDBRecordAs<KVDBStudentAtt>(std::move(found)));
}

void KVLDBOptimTableBuilder::StudentSchedulePass::StoreStudent() {
    for (auto& entry : termMap_) termScheds_->StoreRecord(entry.second.get());
    termMap_.clear();
    dailyScheds_->StoreRecord(daily_.get());
    for (const std::unique_ptr<KVDBStudentAtt>& mark : studentMarks_)
        if (mark->IsChanged()) marks_->StoreRecord(mark.get());
}

void KVLDBOptimTableBuilder::RecalcSchedulesAndAttendance(const ProviderFilters* filters) {
    StudentSchedulePass(*this, filters).Run();
}
