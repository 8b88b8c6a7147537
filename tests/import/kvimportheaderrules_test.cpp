/*
 * Checks the rules that decide which kind of record a header describes, which column names belong
 * to it and how a header token is taken apart. The first test walks the table of record kinds and
 * looks each one up again by its key field, using PrimaryName to reach the standard field's name.
 * The second feeds single column names to NameFitsKind. The third cuts tokens with GetHeaderToken
 * through Pieces, and Piece carries the comparison and printing that the test macros need. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "import/kvimportheaderrules.h"
#include "import/kvstandardfields.h"

namespace {

// The primary name of a standard field id.
const char* PrimaryName(int fieldId) {
    // The first entry of Names is taken as the primary name. An id that is not in the table gives
    // null, which the caller checks before using the name.
    for (int i = 0; i < kKVStandardFieldCount; ++i)
        if (kKVStandardFields[i].FieldId == fieldId) return kKVStandardFields[i].Names[0];
    return nullptr;
}

TEST(HeaderRules, KeyTableNamesKeyFieldsOfItsOwnKind) {
    std::set<int> keys;
    for (int i = 0; i < KVHeaderRules::KindCount(); ++i) {
        const KVRecordKind& kind = KVHeaderRules::Kinds()[i];
        // The insert reports false for an id seen before, so two kinds with one key field fail
        // here.
        EXPECT_TRUE(keys.insert(kind.KeyFieldId).second) << kind.KeyFieldId;
        // The addresses are compared, so FindKind has to return the table's own entry and not an
        // equal copy.
        EXPECT_EQ(KVHeaderRules::FindKind(kind.KeyFieldId), &kind);
        // Every key field is a standard field whose name fits its own kind.
        const char* name = PrimaryName(kind.KeyFieldId);
        ASSERT_NE(name, nullptr) << kind.KeyFieldId;
        EXPECT_TRUE(KVHeaderRules::NameFitsKind(name, kind)) << name;
    }
    // The count is fixed on purpose: adding or removing a record kind means changing it here.
    EXPECT_EQ(keys.size(), 42u);
    for (int id : {-2, -1, 1, 27, 460, 558, 562, 100000})
        EXPECT_EQ(KVHeaderRules::FindKind(id), nullptr) << id;
    EXPECT_EQ(KVHeaderRules::FindKind(555)->Store, KVStoreMethod::None);
    EXPECT_EQ(KVHeaderRules::FindKind(178)->Store, KVStoreMethod::Contact);
    EXPECT_EQ(KVHeaderRules::FindKind(179)->Store, KVStoreMethod::Contact);
    EXPECT_EQ(KVHeaderRules::FindKind(465)->Store, KVStoreMethod::Conduct);
}

TEST(HeaderRules, ColumnNamesFitTheKindOfTheKey) {
    const struct {
        int key;
        const char* name;
        bool fits;
    } cases[] = {
        {24, "StdLastName", true},  {107, "StdLastName", false}, {24, "S03", true},
        {107, "S03", false},        {107, "T03", true},          {107, "StaffLastName", true},
        {107, "tchlastname", true}, {107, "SchlKey", true},      {24, "SchoolKey", true},
        {24, "STDNICKNAME", true},  {235, "C02", true},          {235, "CrsName", true},
        {239, "S01", false},        {402, "CndOutNote", true},   {465, "CndInDate", true},
        {334, "AttCodeKey", true},  {543, "LutCode", true},      {24, "S100", false},
        {0, "R01", true},           {0, "RepName", true},        {8, "D01", false},
    };
    // The key of each row must be the key field id of some kind, because FindKind gives null for
    // other ids and the result is dereferenced here.
    for (const auto& c : cases)
        EXPECT_EQ(KVHeaderRules::NameFitsKind(c.name, *KVHeaderRules::FindKind(c.key)), c.fits)
            << c.key << " " << c.name;
}

struct Piece {
    char modifier;
    std::string text;
    bool quoted;
    bool operator==(const Piece& o) const {
        return modifier == o.modifier && text == o.text && quoted == o.quoted;
    }
};

std::ostream& operator<<(std::ostream& out, const Piece& p) {
    // A piece without a modifier holds a zero character, which is printed as '0' so that failure
    // messages stay readable.
    return out << "{" << (p.modifier ? p.modifier : '0') << " '" << p.text << "' " << p.quoted
               << "}";
}

std::vector<Piece> Pieces(const char* token) {
    std::vector<Piece> pieces;
    const char* cursor = token;
    char modifier = 0;
    XString piece;
    bool quoted = false;
    // The two strings pair opening and closing quotes by position, so [ closes with ] and < with
    // >. Each call takes one piece and moves the cursor on; the loop ends when no piece is left,
    // which for an empty token is at once.
    while (KVHeaderRules::GetHeaderToken(cursor, modifier, piece, quoted, "[<'\"", "]>'\""))
        pieces.push_back({modifier, piece.CStr(), quoted});
    return pieces;
}

TEST(HeaderRules, HeaderTokensSplitIntoModifierPieces) {
    // A modifier belongs to the piece after it, and the first piece has none. A modifier followed
    // directly by another gives an empty piece: in StdGrade=[n/a]!- the = takes the quoted n/a,
    // then ! and - each take an empty text.
    const struct {
        const char* token;
        std::vector<Piece> pieces;
    } cases[] = {
        {"", {}},
        {"StdLastName", {{0, "StdLastName", false}}},
        {"StdLastName%.{ ", {{0, "StdLastName", false}, {'%', ".", false}, {'{', " ", false}}},
        {"StdBusIn:12", {{0, "StdBusIn", false}, {':', "12", false}}},
        // Modifier characters inside quotes are text; the quotes are dropped.
        {"Concat+StdFirstName+\" - \"+StdLastName",
         {{0, "Concat", false},
          {'+', "StdFirstName", false},
          {'+', " - ", true},
          {'+', "StdLastName", false}}},
        {"StdGrade=[n/a]!-",
         {{0, "StdGrade", false}, {'=', "n/a", true}, {'!', "", false}, {'-', "", false}}},
        {"@Grades", {{'@', "Grades", false}}},
        {"==x", {{'=', "", false}, {'=', "x", false}}},
        // An unclosed quote runs to the end of the token.
        {"X='a+b", {{0, "X", false}, {'=', "a+b", true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pieces(c.token), c.pieces) << c.token;
}

}  // namespace
