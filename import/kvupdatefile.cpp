#include "import/kvupdatefile.h"

#include <algorithm>
#include <cstring>

#include "core/xdate.h"

void KVUpdateFileArray::Add(std::unique_ptr<KVUpdateFile> file) {
    auto at =
        std::upper_bound(items_.begin(), items_.end(), file->Stamp,
                         [](const XDateTime& stamp, const std::unique_ptr<KVUpdateFile>& item) {
                             return stamp.Compare(item->Stamp) < 0;
                         });
    items_.insert(at, std::move(file));
}

void KVUpdateFileArray::RemoveFirst(int count) {
    if (count <= 0) return;
    items_.erase(items_.begin(), items_.begin() + std::min<std::size_t>(count, items_.size()));
}

namespace {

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
    if (text == nullptr || std::strlen(text) != kStampLength || !AllDigits(text, kStampLength))
        return false;
    const int year = Number(text, 4);
    const int month = Number(text + 4, 2);
    const int day = Number(text + 6, 2);
    const int hour = Number(text + 8, 2);
    const int minute = Number(text + 10, 2);
    const int second = Number(text + 12, 2);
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
    return name.substr(0, stem) + kBesideMark + modified + name.substr(stem);
}

std::string SourceOfStagingName(const std::string& staged) {
    const std::size_t dot = staged.rfind('.');
    const std::size_t stem = dot == std::string::npos ? staged.size() : dot;
    if (stem < kModifiedLength + 2) return std::string();
    const std::size_t mark = stem - kModifiedLength - 1;
    if (staged[mark] != kBesideMark || !AllDigits(staged.data() + mark + 1, kModifiedLength))
        return std::string();
    return staged.substr(0, mark) + staged.substr(stem);
}
