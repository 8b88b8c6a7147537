/*
 * Checks the table of standard import fields against fixed totals, the definitions a new importer
 * holds, and the separate lists of field ids. The first two tests build on one flattening of the
 * table into name and id pairs, so table and importer are measured by the same expansion of "#"
 * names. The last test goes the other way, from the id lists to the importer's lookup. No state
 * passes between tests. Adding or removing a name or an id means changing the totals here as well.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/xstrutil.h"
#include "import/kvfieldids.h"
#include "import/kvstandardfields.h"
#include "import/kvuniversalimport.h"

namespace {

std::string Lower(std::string text) {
    // Only A to Z change, whatever the locale; the text came by value, so the caller's string
    // stays as it was.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Every name a registration of the rows gives, "#" names with their two variants.
std::vector<std::pair<std::string, int>> RegisteredNames() {
    std::vector<std::pair<std::string, int>> names;
    for (int i = 0; i < kKVStandardFieldCount; ++i) {
        for (const char* name : kKVStandardFields[i].Names) {
            if (name == nullptr) continue;
            const std::string text(name);
            names.emplace_back(text, kKVStandardFields[i].FieldId);
            // One "#" entry yields three pairs with the same id: "StdLicPlate#" gives itself,
            // "StdLicPlateN" and "StdLicPlate", all 68.
            if (text.back() == '#') {
                const std::string stem = text.substr(0, text.size() - 1);
                names.emplace_back(stem + "N", kKVStandardFields[i].FieldId);
                names.emplace_back(stem, kKVStandardFields[i].FieldId);
            }
        }
    }
    return names;
}

TEST(StandardFields, CountsAndGapsOfTheVocabulary) {
    std::set<int> ids;
    for (int i = 0; i < kKVStandardFieldCount; ++i) {
        ids.insert(kKVStandardFields[i].FieldId);
        // Names fill the slots from the first one without gaps.
        bool ended = false;
        // A null slot ends the list, so "A", null, "B" fails at "B".
        for (const char* name : kKVStandardFields[i].Names) {
            if (name == nullptr)
                ended = true;
            else
                EXPECT_FALSE(ended) << kKVStandardFields[i].FieldId;
        }
        EXPECT_NE(kKVStandardFields[i].Names[0], nullptr);
    }
    // The ids run from -2 to 561, which is 564 values; the 23 gaps checked below leave 541.
    EXPECT_EQ(ids.size(), 541u);
    EXPECT_EQ(*ids.begin(), -2);
    EXPECT_EQ(*ids.rbegin(), 561);

    const auto names = RegisteredNames();
    EXPECT_EQ(names.size(), 927u);
    std::map<std::string, std::set<int>> byName;
    for (const auto& n : names) byName[Lower(n.first)].insert(n.second);
    // One less than the 927 pairs: one name comes up twice when case is ignored, which is allowed
    // because both times it has the same id.
    EXPECT_EQ(byName.size(), 926u);
    // No name, compared without regard to case, names two ids.
    for (const auto& n : byName) EXPECT_EQ(n.second.size(), 1u) << n.first;

    for (int id : {84,  85,  86,  87,  104, 155, 156, 157, 158, 177, 224, 225,
                   226, 227, 234, 262, 263, 264, 265, 292, 452, 464, 498})
        EXPECT_EQ(ids.count(id), 0u) << id;

    const struct {
        const char* name;
        int id;
    } samples[] = {
        {"StdLicPlate#", 68},
        {"StdLicPlateN", 68},
        {"StdLicPlate", 68},
        {"stdlastname", 27},
        {"STDLASTNAME", 27},
        {"S01", 24},
        {"StaffdIDKind", 140},
        {"CndInRefererTchRef", 414},
        {"CndInAmbReport", 460},
        {"Concat", -2},
        {"-", -1},
        {"void", -1},
        {"SchoolKey", 558},
        {"LunchName", 561},
        {"TchLicensePlateN", 139},
    };
    for (const auto& s : samples) {
        const auto at = byName.find(Lower(s.name));
        // Stops the test here, since the next line would otherwise dereference the end iterator.
        ASSERT_NE(at, byName.end()) << s.name;
        EXPECT_EQ(*at->second.begin(), s.id) << s.name;
    }
    EXPECT_EQ(byName.count("stdnickname"), 1u);
    // The keys are lower case, so a name looked up directly must be written that way.
    EXPECT_EQ(byName.count("unknownname"), 0u);
}

TEST(StandardFields, TheImporterRegistersEveryNameOfTheTable) {
    KVUniversalImport import(nullptr, nullptr, nullptr, nullptr, false);
    const auto& vocabulary = import.Vocabulary();
    // Counts registrations, not distinct names, so the repeated name counts twice.
    EXPECT_EQ(vocabulary.Count(), 927);
    for (const auto& name : RegisteredNames()) {
        const KVUniversalImport::KVImportFieldDef* def = vocabulary.FindByName(name.first.c_str());
        ASSERT_NE(def, nullptr) << name.first;
        EXPECT_EQ(def->FieldId, name.second) << name.first;
        // Compares pointers: both spellings must reach the same definition, not just one with an
        // equal id.
        EXPECT_EQ(vocabulary.FindByName(Lower(name.first).c_str()), def) << name.first;
        EXPECT_FALSE(def->IsCustom());
    }
    EXPECT_EQ(vocabulary.FindByName("NoSuchColumn"), nullptr);
    EXPECT_EQ(import.IgnoreDef()->FieldId, -1);
    EXPECT_STREQ(import.IgnoreDef()->Name.CStr(), "-");
    EXPECT_EQ(import.ConcatDef()->FieldId, -2);
}

// The field-id list and the vocabulary agree: each listed name answers with its id, every id is
// listed once, and the ids kept without a name have no vocabulary entry.
TEST(StandardFields, EachFieldIdNameResolvesToItsIdThroughTheVocabulary) {
    KVUniversalImport import(nullptr, nullptr, nullptr, nullptr, false);
    const auto& vocabulary = import.Vocabulary();
    struct Listed {
        const char* name;
        int id;
    };
// Turns each list entry into its name as text plus its id, so the names looked up are spelled
// exactly as in the list.
#define KV_LISTED(name, id) Listed{#name, id},
    const Listed named[] = {KV_FIELD_IDS(KV_LISTED)};
    const Listed unnamed[] = {KV_UNNAMED_FIELD_IDS(KV_LISTED)};
#undef KV_LISTED
    std::set<int> ids;
    std::set<int> vocabularyIds;
    for (int i = 0; i < kKVStandardFieldCount; ++i)
        vocabularyIds.insert(kKVStandardFields[i].FieldId);
    for (const Listed& field : named) {
        // The insertion reports false for an id already in the set, which exposes a duplicate.
        EXPECT_TRUE(ids.insert(field.id).second) << field.name;
        const KVUniversalImport::KVImportFieldDef* def = vocabulary.FindByName(field.name);
        ASSERT_NE(def, nullptr) << field.name;
        EXPECT_EQ(def->FieldId, field.id) << field.name;
    }
    // Has to come before the next loop, which adds the unnamed ids to the same set; that sharing
    // also catches an unnamed id equal to a named one.
    EXPECT_EQ(ids, vocabularyIds);
    for (const Listed& field : unnamed) {
        EXPECT_TRUE(ids.insert(field.id).second) << field.name;
        EXPECT_EQ(vocabulary.FindByName(field.name), nullptr) << field.name;
        EXPECT_EQ(vocabularyIds.count(field.id), 0u) << field.name;
    }
    EXPECT_EQ(std::size(named), 541u);
    EXPECT_EQ(std::size(unnamed), 20u);

    EXPECT_EQ(kStdLicPlate, 68);
    // 224 is among the gaps of the first test: the constant exists although no table row carries
    // the id.
    EXPECT_EQ(kConCustom1, 224);
    // Each group is asked for a member and a non-member, so one that accepted everything or
    // nothing would fail.
    EXPECT_TRUE(kConAddressFields.Contains(kConMailZip4));
    EXPECT_FALSE(kConAddressFields.Contains(kConIDKind));
    EXPECT_TRUE(kCndOutFields.Contains(kCndOutCustom));
    EXPECT_FALSE(kCndOutFields.Contains(kCndInCustom));
}

}  // namespace
