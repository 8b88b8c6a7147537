#pragma once
// The update extracts of a school waiting to be applied, in the order of their stamps, and the
// rules that name their staged copies.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xdatetime.h"
#include "core/xfilespec.h"

// One pending update extract and the time stamp of its "#pragma update" line.
class KVUpdateFile {
public:
    KVUpdateFile(const XDateTime& stamp, const XFileSpec& spec) : Stamp(stamp), Spec(spec) {}
    XDateTime Stamp;
    XFileSpec Spec;
};

// The pending update extracts in time-stamp order; a file whose stamp equals others' goes after
// them, so equal stamps keep the order of the folder listing.
class KVUpdateFileArray {
public:
    void Add(std::unique_ptr<KVUpdateFile> file);
    int Count() const { return static_cast<int>(items_.size()); }
    const KVUpdateFile& At(int index) const { return *items_[index]; }
    void Clear() { items_.clear(); }
    // Takes the first count items (the earliest stamps) out.
    void RemoveFirst(int count);

private:
    std::vector<std::unique_ptr<KVUpdateFile>> items_;
};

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
