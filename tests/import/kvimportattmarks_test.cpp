// The in-memory map of attendance marks by key: what it finds must be the record of exactly that
// key, however many keys share the neighbourhood of its slot and however often the map grew.
#include <gtest/gtest.h>

#include <cstdint>

#include "import/kvimportattmarks.h"
#include "recorddb/engine/xdbrecord.h"

namespace {

constexpr std::uint32_t kNone = kXDBNone;

// Marks of students x days x units in the order an extract lists them, numbered from 0. More
// than one block of keys, so that the map grows many times and its blocks are crossed.
struct Grid {
    std::uint32_t students, days, units;
    std::uint32_t Number(std::uint32_t s, std::uint32_t d, std::uint32_t u) const {
        return (s * days + d) * units + u;
    }
};
constexpr Grid kGrid{60, 180, 7};
constexpr std::uint32_t kFirstDay = 2457000;

TEST(AttMarkMap, FindsEveryMarkAndNoOtherKeyAfterGrowing) {
    KVAttMarkMap map;
    EXPECT_EQ(map.Find(0, kFirstDay, 0), kNone) << "an empty map";
    for (std::uint32_t s = 0; s < kGrid.students; ++s)
        for (std::uint32_t d = 0; d < kGrid.days; ++d)
            for (std::uint32_t u = 0; u < kGrid.units; ++u) map.Add(s, kFirstDay + d, u);
    ASSERT_EQ(map.Count(), kGrid.students * kGrid.days * kGrid.units);

    for (std::uint32_t s = 0; s < kGrid.students; ++s)
        for (std::uint32_t d = 0; d < kGrid.days; ++d)
            for (std::uint32_t u = 0; u < kGrid.units; ++u) {
                const std::uint32_t number = kGrid.Number(s, d, u);
                ASSERT_EQ(map.Find(s, kFirstDay + d, u), number) << s << " " << d << " " << u;
                const KVAttMarkMap::OrderKey byDate = map.KeyOf(number, false);
                const KVAttMarkMap::OrderKey byUnit = map.KeyOf(number, true);
                ASSERT_TRUE(byDate.a == s && byDate.b == kFirstDay + d && byDate.c == u);
                ASSERT_TRUE(byUnit.a == s && byUnit.b == u && byUnit.c == kFirstDay + d);
            }

    // Keys next to the stored ones: the slots they hash to are taken by neighbours.
    const struct {
        std::uint32_t student, date, unit;
    } absent[] = {
        {0, kFirstDay, kGrid.units},     // the unit after a day's last
        {0, kFirstDay - 1, 0},           // the day before the first
        {0, kFirstDay + kGrid.days, 0},  // the day after the last
        {kGrid.students, kFirstDay, 0},  // a student past the last
        {kFirstDay, 0, 0},               // student and date swapped
        {kGrid.students - 1, kFirstDay + kGrid.days - 1, kGrid.units},  // the very last + 1
        {1, kFirstDay, kNone},
    };
    for (const auto& key : absent)
        EXPECT_EQ(map.Find(key.student, key.date, key.unit), kNone)
            << key.student << " " << key.date << " " << key.unit;
}

TEST(AttMarkMap, KeysAfterAnOutOfOrderOneAreFoundThoughTheyComeAfterTheLast) {
    // In key order first, then one key (or a repeated key) before the last: every key later than
    // that last one is still a key of the map.
    const struct {
        const char* name;
        std::uint32_t student, date, unit;
    } breaks[] = {{"an earlier student", 0, kFirstDay + 500, 0},
                  {"an earlier day", 2, kFirstDay, 9},
                  {"an earlier unit", 2, kFirstDay + 99, 0},
                  {"the last key again", 2, kFirstDay + 99, 6}};
    for (const auto& late : breaks) {
        SCOPED_TRACE(late.name);
        KVAttMarkMap map;
        std::uint32_t number = 0;
        for (std::uint32_t s = 1; s <= 2; ++s)
            for (std::uint32_t d = 0; d < 100; ++d)
                for (std::uint32_t u = 0; u < kGrid.units; ++u) {
                    ASSERT_EQ(map.Find(s, kFirstDay + d, u), kNone);
                    map.Add(s, kFirstDay + d, u);
                    ASSERT_EQ(map.Find(s, kFirstDay + d, u), number++);
                }
        EXPECT_EQ(map.Find(2, kFirstDay + 99, 7), kNone) << "after the last";
        map.Add(late.student, late.date, late.unit);
        number = 0;
        for (std::uint32_t s = 1; s <= 2; ++s)
            for (std::uint32_t d = 0; d < 100; ++d)
                for (std::uint32_t u = 0; u < kGrid.units; ++u)
                    ASSERT_EQ(map.Find(s, kFirstDay + d, u), number++) << s << " " << d << " " << u;
        EXPECT_NE(map.Find(late.student, late.date, late.unit), kNone);
        EXPECT_EQ(map.Find(3, kFirstDay, 0), kNone);
    }
}

TEST(AttMarkMap, MarksOfOneDayInAnyOrderAndWideUnits) {
    // Units far apart and out of order (sections), and days whose units overlap the next day's
    // slots: each is still found under its own key.
    const std::uint32_t units[] = {900, 3, 4, 0xFFFFFFFEu, 5, 901, 2};
    KVAttMarkMap map;
    std::uint32_t number = 0;
    for (std::uint32_t d = 0; d < 400; ++d)
        for (std::uint32_t unit : units) {
            ASSERT_EQ(map.Find(7, kFirstDay + d, unit), kNone);
            map.Add(7, kFirstDay + d, unit);
            ASSERT_EQ(map.Find(7, kFirstDay + d, unit), number++);
        }
    number = 0;
    for (std::uint32_t d = 0; d < 400; ++d)
        for (std::uint32_t unit : units) EXPECT_EQ(map.Find(7, kFirstDay + d, unit), number++);
}

TEST(AttMarkMap, ClearForgetsTheMarksAndNumbersAgainFromZero) {
    KVAttMarkMap map;
    for (std::uint32_t u = 0; u < 5000; ++u) map.Add(1, kFirstDay, u);
    map.Clear();
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Find(1, kFirstDay, 0), kNone);
    EXPECT_TRUE(map.Mirrors(nullptr, 0));
    map.Add(2, kFirstDay, 0);
    EXPECT_EQ(map.Find(2, kFirstDay, 0), 0u);
    EXPECT_EQ(map.Find(1, kFirstDay, 0), kNone);
}

}  // namespace
