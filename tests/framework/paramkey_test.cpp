/*
 * Pins down the fixed set of parameter keys: each key object knows its place in the creation list,
 * and the registry finds keys by name. The two views differ in size, 134 created against 130
 * registered, because four names are created twice and a lookup returns the first of the two. A
 * key added or removed shifts these counts and the indexes checked here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/paramkey.h"

namespace {

const ParamKeyRegistry& Registry() {
    return ParamKeyRegistry::instance();
}

TEST(ParamKey, IndexIsThePositionInCreationOrder) {
    const auto& created = Registry().created();
    ASSERT_EQ(created.size(), 134u);
    for (size_t i = 0; i < created.size(); ++i) EXPECT_EQ(created[i]->index(), int(i));
    EXPECT_EQ(paramkeys::kHelp.index(), 0);
    EXPECT_EQ(paramkeys::kHelpOption.index(), 19);
    EXPECT_EQ(paramkeys::kSiteId.index(), 133);
    EXPECT_EQ(created.back(), &paramkeys::kSiteId);
}

TEST(ParamKey, RepeatedNamesAreSeparateKeysAndTheFirstIsRegistered) {
    struct Pair {
        const ParamKey& first;
        const ParamKey& second;
        const char* name;
    };
    const Pair pairs[] = {
        {paramkeys::kHelp, paramkeys::kHelpOption, "help"},
        {paramkeys::kTest, paramkeys::kLogTest, "test"},
        {paramkeys::kSchoolGroup, paramkeys::kSchool, "school"},
        {paramkeys::kDestinationGroup, paramkeys::kDestination, "destination"},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(p.first.name(), p.name);
        EXPECT_EQ(p.second.name(), p.name);
        EXPECT_LT(p.first.index(), p.second.index()) << p.name;
        // The two names are equal, so only the address shows which key of the pair the lookup
        // returned.
        EXPECT_EQ(Registry().find(p.name), &p.first) << p.name;
    }
}

TEST(ParamKey, RegistryHoldsEachNameOnceInCodeUnitOrder) {
    const auto& keys = Registry().keys();
    ASSERT_EQ(keys.size(), 130u);
    EXPECT_STREQ((*keys.begin())->latin1(), "activecodes");
    const ParamKey* previous = nullptr;
    for (const ParamKey* key : keys) {
        if (previous != nullptr) {
            EXPECT_LT(previous->name(), key->name());
        }
        previous = key;
    }
    // Counts the steps from the start of the ordered set, so positions compare exactly as the set
    // orders its names.
    auto position = [&](const char* name) {
        return std::distance(keys.begin(), keys.find(Registry().find(name)));
    };
    // The names part at their third letter: l sorts before t here, and f before u in the next
    // check.
    EXPECT_LT(position("allstaff"), position("altschfield"));
    EXPECT_LT(position("stfphotoident"), position("stuphotoextract"));
}

TEST(ParamKey, NamesAreCaseSensitive) {
    EXPECT_EQ(Registry().find("run"), &paramkeys::kRun);
    EXPECT_EQ(Registry().find("Run"), nullptr);
    EXPECT_EQ(Registry().find(""), nullptr);
}

// Keys are constants: a static initialiser of any file may read them.
const QString kPathSeenDuringStaticInitialisation = paramkeys::kPath.name();

TEST(ParamKey, KeysAreReadyBeforeStaticInitialisation) {
    EXPECT_EQ(kPathSeenDuringStaticInitialisation, "path");
}

}  // namespace
