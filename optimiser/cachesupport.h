#pragma once
// Small helpers of the caching steps: narrow record text as Qt text, dates as "yyyyMMdd", and
// one column of a whole table read once into memory so that the per-record work of a step never
// reads a referenced record again.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/xdate.h"
#include "platform/codepage.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/engine/xdbtable.h"
#include "recorddb/engine/xdbvariablerectable.h"
#include "recorddb/school/kvdbsection.h"

namespace optimcache {

// Every visible record of one owner through an index that orders by OwnerIdx first.
template <class R, class F>
void ForEachVisibleOwned(XDBIndex* index, XDBDatabase* database, std::uint32_t owner, F visit) {
    // CompareOwner reads the header alone: any record kind with an owner serves as the key.
    R key(database);
    key.SetOwnerIdx(owner);
    XDBIndexSearch search(index);
    for (std::unique_ptr<XDBRecord> found =
             search.FindFirstVisibleWith(key, XDBRecord::CompareOwner);
         found; found = search.FindNextVisibleWith(key, XDBRecord::CompareOwner)) {
        visit(static_cast<const R&>(*found));
    }
}

// A mark the attendance passes hid (out of its calendar's range, or not produced again by an
// expansion) is no attendance to the Augurons.
inline bool HiddenByThePasses(const XDBRecord& record) {
    return !record.IsVisible();
}

// Record text is narrow text (Windows-1252); null is the empty text.
inline QString Text(const char* text) {
    return platform::NarrowToQt(text);
}

// "yyyyMMdd"; empty for no date.
inline QString DateText(const XDate& date) {
    if (date.DayNumber() == -1) return QString();
    return QString::fromLatin1(date.Format("yyyyMMdd").CStr());
}

// Record n of the table as class R, or null when n names no record (-1 included).
template <class R>
std::unique_ptr<R> ReadAs(XDBTable* table, std::uint32_t n) {
    if (n >= table->GetRecordCount()) return nullptr;
    return XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n)));
}

// value(record) for every record of an open table, by record number; a missing record gives
// the empty value.
template <class R, class F>
auto ReadColumn(XDBTable* table, F value) {
    using V = decltype(value(std::declval<const R&>()));
    const std::uint32_t count = table->GetRecordCount();
    std::vector<V> column(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<R> record = ReadAs<R>(table, n);
        if (record) column[n] = value(*record);
    }
    return column;
}

// Item n of a column, or the empty value when n is past its end (-1 included).
template <class V>
V At(const std::vector<V>& column, std::uint32_t n) {
    return n < column.size() ? column[n] : V();
}

// A section as the cache shows it: its key, and its name, or else its course's name, or else its
// key. Both tables must be open.
struct SectionLabel {
    QString key;
    QString name;
};
inline std::vector<SectionLabel> SectionLabels(XDBTable* sections, XDBTable* courses) {
    const auto courseNames =
        ReadColumn<KVDBCourse>(courses, [](const KVDBCourse& c) { return Text(c.GetName()); });
    return ReadColumn<KVDBSection>(sections, [&](const KVDBSection& s) {
        SectionLabel section{Text(s.GetAdminKey()), Text(s.GetName())};
        if (section.name.isEmpty()) {
            const std::uint32_t course = s.GetCourseIdx();
            section.name = course < courseNames.size() ? courseNames[course] : section.key;
        }
        return section;
    });
}

}  // namespace optimcache
