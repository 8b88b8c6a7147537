#pragma once
// The update extracts of a school waiting to be applied, in the order of their stamps, and the
// rules that name their staged copies.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xdatetime.h"
#include "core/xfilespec.h"
#include "platform/clock.h"

// One pending update extract: the local time it stands for (the stamp of its "#pragma update"
// line, or when that lies past the run's time, the time its file was written) and when its file
// was last written, in milliseconds since 1970 UTC (0 when unknown).
class KVUpdateFile {
public:
    KVUpdateFile(const XDateTime& stamp, const XFileSpec& spec, std::int64_t writtenUtcMs = 0)
        : Stamp(stamp), Spec(spec), WrittenUtcMs(writtenUtcMs) {}
    XDateTime Stamp;
    XFileSpec Spec;
    std::int64_t WrittenUtcMs;
};

// The pending update extracts in time-stamp order. Where stamps are equal, or fall in the hour
// the clocks pass twice when they go back (which of the two a stamp means cannot be told), the
// files are in the order they were written; a file that ties with others there too goes after
// them, so the order of the folder listing decides last.
class KVUpdateFileArray {
public:
    void Add(std::unique_ptr<KVUpdateFile> file);
    int Count() const { return static_cast<int>(items_.size()); }
    const KVUpdateFile& At(int index) const { return *items_[index].file; }
    void Clear() { items_.clear(); }
    // Takes the first count items (the earliest stamps) out.
    void RemoveFirst(int count);

private:
    struct Item {
        XDateTime order;  // the stamp, or the start of the repeated hour that holds it
        std::unique_ptr<KVUpdateFile> file;
    };
    std::vector<Item> items_;
};

// The local time, in the run's time zone, of a moment given in UTC (a file's modification time).
XDateTime LocalTimeOfUtc(const platform::LocalTimeParts& utc);
// The same moment in milliseconds since 1970 UTC.
std::int64_t UtcMilliseconds(const platform::LocalTimeParts& utc);
// A local time the clock showed twice, when it went back, belongs to a stretch of such times:
// the first local time of that stretch (01:00:00 when New York's clocks go back from 02:00 to
// 01:00). Any other time is returned as it is.
XDateTime FirstOfRepeatedLocalTimes(const XDateTime& local);

// Reads an update stamp: exactly fourteen digits YYYYMMDDHHNNSS naming a real day (year 1 or
// later) and a time of day. False for anything else, and the stamp is left as it was: a stamp
// that rolled over into another day would order the update among the wrong ones.
bool ParseUpdateStamp(const char* text, XDateTime* stamp);

// Where an update of "Updates" goes in the school folder. An export tool may write its update
// under one name every night; the staged copy of the night before still holds that name, so the
// newer file is staged beside it under the name StagingNameBeside gives, made of the file's name
// and its modification time (UTC, YYYYMMDDHHNNSSZZZ): "daily.kxu" written at 17:00 on 6 October
// 2015 becomes "daily~20151006170000000.kxu". A copy keeps its source's size and modification
// time, which is how a staged copy is told from another file of its name.
std::string StagingNameBeside(const std::string& name, const std::string& modified);
// The name in "Updates" a copy staged under a StagingNameBeside name came from; empty for any
// other name.
std::string SourceOfStagingName(const std::string& staged);
