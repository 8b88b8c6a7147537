#pragma once
// Shared pieces of the calendar pass: the owned records of one owner through an owner-ordered
// index, stable sorting with an index comparator, and the date texts of its messages.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xstring.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/engine/xdbrecord.h"
#include "recorddb/engine/xdbvariablerectable.h"

namespace optimcal {

template <class R>
using Records = std::vector<std::unique_ptr<R>>;

// The records whose OwnerIdx is the owner (only the visible ones when asked), found through an
// index ordered by OwnerIdx first, returned in table (record-number) order.
template <class R>
Records<R> OwnedRecords(XDBIndex* index, XDBDatabase* database, std::uint32_t owner,
                        bool visibleOnly) {
    // CompareOwner reads the header alone, so a bare header serves as the key of every kind.
    XDBRecord key(database, 8);
    key.SetOwnerIdx(owner);
    XDBIndexSearch search(index);
    Records<R> out;
    std::unique_ptr<XDBRecord> found =
        visibleOnly ? search.FindFirstVisibleWith(key, XDBRecord::CompareOwner)
                    : search.FindFirstWith(key, XDBRecord::CompareOwner);
    while (found) {
        out.push_back(XDBRecordAs<R>(std::move(found)));
        found = visibleOnly ? search.FindNextVisibleWith(key, XDBRecord::CompareOwner)
                            : search.FindNextWith(key, XDBRecord::CompareOwner);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a->GetRecordNumber() < b->GetRecordNumber();
    });
    return out;
}

// Sorts by an index comparator; records that compare equal keep their order.
template <class R>
void StableSort(Records<R>& records, XDBCompareFn compare) {
    std::stable_sort(records.begin(), records.end(), [compare](const auto& a, const auto& b) {
        return compare(a.get(), b.get()) < 0;
    });
}

// "YYYY/MM/DD" (or another pattern of XDate::Format) as a std::string.
inline std::string DateText(const XDate& date, const char* pattern = "YYYY/MM/DD") {
    return std::string(date.Format(pattern).CStr());
}

inline std::string Str(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

inline XDate DateOf(std::uint32_t word) {
    return XDate(static_cast<std::int32_t>(word));
}

inline std::uint32_t WordOf(const XDate& date) {
    return static_cast<std::uint32_t>(date.DayNumber());
}

}  // namespace optimcal

namespace optimcal {

// The visible calendar dates of one calendar in the order of the owner-and-date index (by date;
// equal dates in index order).
template <class Table, class R>
Records<R> VisibleDatesInOrder(Table* dates, std::uint32_t calendar) {
    XDBRecord key(dates->GetDatabase(), 8);
    key.SetOwnerIdx(calendar);
    XDBIndexSearch search(dates->GetDateIndex());
    Records<R> out;
    for (std::unique_ptr<XDBRecord> found =
             search.FindFirstVisibleWith(key, XDBRecord::CompareOwner);
         found; found = search.FindNextVisibleWith(key, XDBRecord::CompareOwner))
        out.push_back(XDBRecordAs<R>(std::move(found)));
    return out;
}

}  // namespace optimcal
