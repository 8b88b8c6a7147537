/*
 * Maps the field id of a header's key column to a fixed row describing the record kind, and cuts
 * header tokens into pieces. The table is constant and checked at compile time; an index by field
 * id is built from it once, at the first look-up. A row from FindKind or Kinds can be passed to
 * NameFitsKind to test the other columns, and stays valid for the whole run. GetHeaderToken is
 * independent of the table and keeps its position only in the caller's cursor, so it is called
 * repeatedly until it returns false.
 */
#include "import/kvimportheaderrules.h"
#include "import/kvfieldids.h"

#include <cstring>
#include <string>

#include "core/xstrutil.h"

namespace {

using S = KVStoreMethod;

// Matched in this order: a header's key column is its first column whose id is here.
constexpr KVRecordKind kKinds[] = {
    {kTermKey, {"Term", "Rep"}, 'R', S::Term},
    {kDayKey, {"Day", nullptr}, '\0', S::RotDay},
    {kPerKey, {"Per", nullptr}, '\0', S::Period},
    {kRoomKey, {"Room", nullptr}, '\0', S::Room},
    {kStdKey, {"Std", nullptr}, 'S', S::Student},
    {kTchKey, {"Staff", "Tch"}, 'T', S::Staff},
    {kConStdRef, {"Con", nullptr}, 'K', S::Contact},
    {kConTchRef, {"Con", nullptr}, 'K', S::Contact},
    {kCrsKey, {"Crs", nullptr}, 'C', S::Course},
    {kSecKey, {"Sec", nullptr}, 'X', S::Section},
    {kBinKey, {"Bin", nullptr}, '\0', S::Bin},
    {kGrdStdRef, {"Grd", nullptr}, '\0', S::Grade},
    {kGrdScoreKey, {"GrdScore", nullptr}, '\0', S::GradeScore},
    {kCalKey, {"Cal", nullptr}, '\0', S::Calendar},
    {kAttCodeKey, {"AttCode", nullptr}, '\0', S::AttCode},
    {kAttReasonKey, {"AttReason", nullptr}, '\0', S::AttReason},
    {kTimeFrameKey, {"TimeFrame", nullptr}, '\0', S::TimeFrame},
    {kAttStdRef, {"Att", nullptr}, '\0', S::Attendance},
    {kMedConditTypeKey, {"MedConditType", nullptr}, '\0', S::MedConditType},
    {kMedConditStdRef, {"MedCondit", nullptr}, '\0', S::MedCondit},
    {kMedConditStaffRef, {"MedCondit", nullptr}, '\0', S::MedCondit},
    {kMedHistTypeKey, {"MedHistType", nullptr}, '\0', S::MedHistType},
    {kMedHistStdRef, {"MedHist", nullptr}, '\0', S::MedHist},
    {kMedHistStaffRef, {"MedHist", nullptr}, '\0', S::MedHist},
    {kCndInTypeKey, {"CndInType", nullptr}, '\0', S::CndInType},
    {kCndInKey, {"CndIn", "CndOut"}, '\0', S::Conduct},
    {kCndOutTypeKey, {"CndOutType", nullptr}, '\0', S::CndOutType},
    {kCndOutKey, {"CndOut", "CndIn"}, '\0', S::Conduct},
    {kCndOutReasonKey, {"CndOutReason", nullptr}, '\0', S::CndOutReason},
    {kCndOutStatusKey, {"CndOutStatus", nullptr}, '\0', S::CndOutStatus},
    {kNoteStdRef, {"Note", nullptr}, '\0', S::Note},
    {kNoteStaffRef, {"Note", nullptr}, '\0', S::Note},
    {kNoteSecRef, {"Note", nullptr}, '\0', S::Note},
    {kNoteCndInRef, {"Note", nullptr}, '\0', S::Note},
    {kNoteCndOutRef, {"Note", nullptr}, '\0', S::Note},
    {kFeeAccountKey, {"FeeAccount", nullptr}, '\0', S::FeeAccount},
    {kFeeStdRef, {"Fee", nullptr}, '\0', S::Fee},
    {kLutKey, {"Lut", nullptr}, '\0', S::Lut},
    {kBellKey, {"Bell", nullptr}, '\0', S::Bell},
    {kTumKey, {"Tum", nullptr}, '\0', S::Tumble},
    {kLunchKey, {"Lunch", nullptr}, '\0', S::Lunch},
    {kCustTblKey, {"Cust", nullptr}, '\0', S::None},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);
// A row added or removed stops the build until this number is changed with it.
static_assert(kKindCount == 42, "the key table has 42 rows");

// Every key column is a field id of the vocabulary, so the index by id holds every kind.
constexpr bool KeysFitTheIndex() {
    for (const KVRecordKind& kind : kKinds)
        if (kind.KeyFieldId < 0 || kind.KeyFieldId >= kFieldIdCount) return false;
    return true;
}
static_assert(KeysFitTheIndex(), "a kind's key column lies outside the field ids");

// Ids that are no key keep a null entry. Were two rows to share an id, the later one would win
// here, while a walk through the table would meet the earlier one first.
struct KindIndex {
    const KVRecordKind* byId[kFieldIdCount] = {};
    KindIndex() {
        for (const KVRecordKind& kind : kKinds) byId[kind.KeyFieldId] = &kind;
    }
};

// The dash is in the set, so an unquoted "A-B" is read as "A" and then as "B" with the modifier
// '-'.
const char kModifiers[] = "~!@$%^?&*-=+:{}";

bool InSet(char c, const char* set) {
    // strchr also finds the terminator of the set, so without the first test '\0' would count as a
    // member. A null set has no members.
    return c != '\0' && set != nullptr && std::strchr(set, c) != nullptr;
}

}  // namespace

// The array has no end marker: a caller must stop after KindCount() rows.
const KVRecordKind* KVHeaderRules::Kinds() {
    return kKinds;
}

int KVHeaderRules::KindCount() {
    return kKindCount;
}

const KVRecordKind* KVHeaderRules::FindKind(int fieldId) {
    static const KindIndex index;
    if (fieldId < 0 || fieldId >= kFieldIdCount) return nullptr;
    return index.byId[fieldId];
}

bool KVHeaderRules::NameFitsKind(const char* name, const KVRecordKind& kind) {
    // The prefix comparison returns 0 for a match, as strcmp does.
    for (const char* prefix : kind.Prefixes)
        if (prefix != nullptr && XStrStartsWithNoCase(name, prefix) == 0) return true;
    // Only the length and the first letter are tested, so "s01" fits a kind with the code 'S' and
    // "S001" does not.
    if (kind.ShortCode != '\0' && std::strlen(name) == 3 &&
        XToUpper(name[0]) == XToUpper(kind.ShortCode))
        return true;
    return XStrICmp(name, "SchlKey") == 0 || XStrICmp(name, "SchoolKey") == 0;
}

bool KVHeaderRules::IsModifier(char c) {
    return InSet(c, kModifiers);
}

bool KVHeaderRules::GetHeaderToken(const char*& cursor, char& modifier, XString& piece,
                                   bool& quoted, const char* openQuotes, const char* closeQuotes) {
    piece = "";
    quoted = false;
    modifier = '\0';
    if (cursor == nullptr || *cursor == '\0') return false;
    const char* at = cursor;
    // The leading modifier is consumed before the loop, which would otherwise stop on it at once
    // and never advance the cursor. "Ab=x:y" gives "Ab" without a modifier, then "x" with '=',
    // then "y" with ':'.
    if (IsModifier(*at)) modifier = *at++;
    std::string text;
    bool inQuotes = false;
    for (; *at != '\0'; ++at) {
        const char c = *at;
        // Inside quotes modifiers are plain text: with '"' as both quotes, A"b=c"d becomes the
        // single piece Ab=cd. Any character of closeQuotes ends the quotes, and a quote left open
        // runs to the end of the text.
        if (inQuotes) {
            if (InSet(c, closeQuotes))
                inQuotes = false;
            else
                text.push_back(c);
        } else if (IsModifier(c)) {
            break;
        } else if (InSet(c, openQuotes)) {
            inQuotes = true;
            quoted = true;
        } else {
            text.push_back(c);
        }
    }
    piece.AssignN(text.data(), static_cast<int>(text.size()));
    cursor = at;
    // True even for an empty piece, as between two adjacent modifiers, so callers must not take
    // empty text for the end.
    return true;
}
