#include "import/kvimportheaderrules.h"

#include <cstring>
#include <string>

#include "core/xstrutil.h"

namespace {

using S = KVStoreMethod;

// Matched in this order: a header's key column is its first column whose id is here.
const KVRecordKind kKinds[] = {
    {0, {"Term", "Rep"}, 'R', S::Term},
    {8, {"Day", nullptr}, '\0', S::RotDay},
    {13, {"Per", nullptr}, '\0', S::Period},
    {21, {"Room", nullptr}, '\0', S::Room},
    {24, {"Std", nullptr}, 'S', S::Student},
    {107, {"Staff", "Tch"}, 'T', S::Staff},
    {178, {"Con", nullptr}, 'K', S::Contact},
    {179, {"Con", nullptr}, 'K', S::Contact},
    {235, {"Crs", nullptr}, 'C', S::Course},
    {239, {"Sec", nullptr}, 'X', S::Section},
    {275, {"Bin", nullptr}, '\0', S::Bin},
    {282, {"Grd", nullptr}, '\0', S::Grade},
    {293, {"GrdScore", nullptr}, '\0', S::GradeScore},
    {296, {"Cal", nullptr}, '\0', S::Calendar},
    {307, {"AttCode", nullptr}, '\0', S::AttCode},
    {321, {"AttReason", nullptr}, '\0', S::AttReason},
    {327, {"TimeFrame", nullptr}, '\0', S::TimeFrame},
    {334, {"Att", nullptr}, '\0', S::Attendance},
    {358, {"MedConditType", nullptr}, '\0', S::MedConditType},
    {362, {"MedCondit", nullptr}, '\0', S::MedCondit},
    {363, {"MedCondit", nullptr}, '\0', S::MedCondit},
    {367, {"MedHistType", nullptr}, '\0', S::MedHistType},
    {372, {"MedHist", nullptr}, '\0', S::MedHist},
    {373, {"MedHist", nullptr}, '\0', S::MedHist},
    {380, {"CndInType", nullptr}, '\0', S::CndInType},
    {402, {"CndIn", "CndOut"}, '\0', S::Conduct},
    {393, {"CndOutType", nullptr}, '\0', S::CndOutType},
    {465, {"CndOut", "CndIn"}, '\0', S::Conduct},
    {499, {"CndOutReason", nullptr}, '\0', S::CndOutReason},
    {503, {"CndOutStatus", nullptr}, '\0', S::CndOutStatus},
    {507, {"Note", nullptr}, '\0', S::Note},
    {508, {"Note", nullptr}, '\0', S::Note},
    {509, {"Note", nullptr}, '\0', S::Note},
    {510, {"Note", nullptr}, '\0', S::Note},
    {511, {"Note", nullptr}, '\0', S::Note},
    {521, {"FeeAccount", nullptr}, '\0', S::FeeAccount},
    {524, {"Fee", nullptr}, '\0', S::Fee},
    {543, {"Lut", nullptr}, '\0', S::Lut},
    {546, {"Bell", nullptr}, '\0', S::Bell},
    {551, {"Tum", nullptr}, '\0', S::Tumble},
    {559, {"Lunch", nullptr}, '\0', S::Lunch},
    {555, {"Cust", nullptr}, '\0', S::None},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);
static_assert(kKindCount == 42, "the key table has 42 rows");

// Field ids of the standard vocabulary run from -2 to 561; custom ids stay inside that range.
constexpr int kLastFieldId = 561;

struct KindIndex {
    const KVRecordKind* byId[kLastFieldId + 1] = {};
    KindIndex() {
        for (const KVRecordKind& kind : kKinds) byId[kind.KeyFieldId] = &kind;
    }
};

const char kModifiers[] = "~!@$%^?&*-=+:{}";

bool InSet(char c, const char* set) {
    return c != '\0' && set != nullptr && std::strchr(set, c) != nullptr;
}

}  // namespace

const KVRecordKind* KVHeaderRules::Kinds() {
    return kKinds;
}

int KVHeaderRules::KindCount() {
    return kKindCount;
}

const KVRecordKind* KVHeaderRules::FindKind(int fieldId) {
    static const KindIndex index;
    if (fieldId < 0 || fieldId > kLastFieldId) return nullptr;
    return index.byId[fieldId];
}

bool KVHeaderRules::NameFitsKind(const char* name, const KVRecordKind& kind) {
    for (const char* prefix : kind.Prefixes)
        if (prefix != nullptr && XStrStartsWithNoCase(name, prefix) == 0) return true;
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
    if (IsModifier(*at)) modifier = *at++;
    std::string text;
    bool inQuotes = false;
    for (; *at != '\0'; ++at) {
        const char c = *at;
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
    return true;
}
