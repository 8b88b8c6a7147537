/*
 * Keeps update files in time order and converts between the time stamps, staging names and UTC
 * moments that identify them. Add sorts by local stamp, but a local time can occur twice when
 * clocks go back, so FirstOfRepeatedLocalTimes maps the whole repeated stretch to one key and the
 * UTC write time decides within it. The parsing and naming functions share no state and report
 * text of the wrong shape by returning false or an empty string.
 */
#include "import/kvupdatefile.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

#include "core/xdate.h"

void KVUpdateFileArray::Add(std::unique_ptr<KVUpdateFile> file) {
    // Braces evaluate left to right, so the stamp is read before the pointer is moved from.
    Item item{FirstOfRepeatedLocalTimes(file->Stamp), std::move(file)};
    const auto before = [](const Item& a, const Item& b) {
        const int order = a.order.Compare(b.order);
        if (order != 0) return order < 0;
        return a.file->WrittenUtcMs < b.file->WrittenUtcMs;
    };
    // upper_bound places a file after those equal to it in both key and write time, so ties keep
    // the order of adding.
    items_.insert(std::upper_bound(items_.begin(), items_.end(), item, before), std::move(item));
}

void KVUpdateFileArray::RemoveFirst(int count) {
    if (count <= 0) return;
    items_.erase(items_.begin(), items_.begin() + std::min<std::size_t>(count, items_.size()));
}

namespace {

constexpr qint64 kDaySeconds = 24 * 60 * 60;

// The local time's offset from UTC, in seconds, at a moment (seconds since 1970 UTC).
int OffsetAt(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).offsetFromUtc();
}

// Copies the date and clock time as the moment's own time zone shows them, without converting.
XDateTime FromQt(const QDateTime& moment) {
    XDateTime result;
    result.date.SetYMD(moment.date().year(), moment.date().month(), moment.date().day());
    result.time.SetMilliseconds(moment.time().msecsSinceStartOfDay());
    return result;
}

constexpr std::size_t kStampLength = 14;
constexpr std::size_t kModifiedLength = 17;
constexpr char kBesideMark = '~';

bool AllDigits(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int Number(const char* text, std::size_t length) {
    int value = 0;
    for (std::size_t i = 0; i < length; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

bool ParseUpdateStamp(const char* text, XDateTime* stamp) {
    // The length and digit checks come first because Number does no checking of its own.
    if (text == nullptr || std::strlen(text) != kStampLength || !AllDigits(text, kStampLength))
        return false;
    const int year = Number(text, 4);
    const int month = Number(text + 4, 2);
    const int day = Number(text + 6, 2);
    const int hour = Number(text + 8, 2);
    const int minute = Number(text + 10, 2);
    const int second = Number(text + 12, 2);
    // The month is range-checked before DaysInMonth uses it. On any failure the caller's stamp is
    // left untouched.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > XDate::DaysInMonth(month, year) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    stamp->date.SetYMD(year, month, day);
    stamp->time.SetMilliseconds(((hour * 60 + minute) * 60 + second) * 1000);
    return true;
}

std::string StagingNameBeside(const std::string& name, const std::string& modified) {
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == std::string::npos ? name.size() : dot;
    // The mark goes before the last dot, so the extension survives: a.kv with 20240102030405006
    // becomes a~20240102030405006.kv.
    return name.substr(0, stem) + kBesideMark + modified + name.substr(stem);
}

std::string SourceOfStagingName(const std::string& staged) {
    const std::size_t dot = staged.rfind('.');
    const std::size_t stem = dot == std::string::npos ? staged.size() : dot;
    // Requires at least one character before the mark, and keeps the unsigned subtraction below
    // from wrapping.
    if (stem < kModifiedLength + 2) return std::string();
    const std::size_t mark = stem - kModifiedLength - 1;
    if (staged[mark] != kBesideMark || !AllDigits(staged.data() + mark + 1, kModifiedLength))
        return std::string();
    return staged.substr(0, mark) + staged.substr(stem);
}

std::int64_t UtcMilliseconds(const platform::LocalTimeParts& utc) {
    return QDateTime(QDate(utc.year, utc.month, utc.day),
                     QTime(utc.hour, utc.minute, utc.second, utc.millisecond), Qt::UTC)
        .toMSecsSinceEpoch();
}

XDateTime LocalTimeOfUtc(const platform::LocalTimeParts& utc) {
    return FromQt(QDateTime::fromMSecsSinceEpoch(UtcMilliseconds(utc), Qt::LocalTime));
}

XDateTime FirstOfRepeatedLocalTimes(const XDateTime& local) {
    if (local.date.IsNone() || local.time.IsNone()) return local;
    int year = 0;
    int month = 0;
    int day = 0;
    local.date.GetYMD(year, month, day);
    // The local time read as though it were UTC.
    const qint64 wall =
        QDateTime(QDate(year, month, day),
                  QTime::fromMSecsSinceStartOfDay(local.time.Milliseconds()), Qt::UTC)
            .toSecsSinceEpoch();
    // Only where the clocks went back within a day of it can a time have been shown twice.
    const int before = OffsetAt(wall - kDaySeconds);
    const int after = OffsetAt(wall + kDaySeconds);
    if (before <= after) return local;
    // Shown twice: read with either offset, it names a moment that had that offset.
    qint64 early = wall - before;
    qint64 late = wall - after;
    // Suppose clocks go back from 03:00 at +2 h to 02:00 at +1 h. 02:30 passes both tests, as
    // 00:30 and 01:30 UTC. 01:30 fails the second and 03:30 the first, so both return unchanged.
    if (OffsetAt(early) != before || OffsetAt(late) != after) return local;
    // The first second of the later offset between the two is when the clocks went back; the
    // stretch starts at the time they went back to.
    while (late - early > 1) {
        const qint64 middle = early + (late - early) / 2;
        if (OffsetAt(middle) == before)
            early = middle;
        else
            late = middle;
    }
    // Adding the offset by hand and reading the sum as UTC avoids a second local conversion. In
    // the example, 01:00 UTC plus 1 h gives 02:00 for every time in the stretch.
    return FromQt(QDateTime::fromSecsSinceEpoch(late + after, Qt::UTC));
}
