#pragma once
// The 21 Auguron kinds with their display attributes. Every build writes all of them into
// augr_type, so the table always equals this one after a build; kinds the database holds beyond
// these are left in place.
#include <array>

class AuguronCache;

namespace auguron {

struct AuguronKind {
    const char* typeKey;
    const char* name;
    const char* desc;
    const char* category;
    const char* colour;
    const char* textColour;
    int sortOrder;
    int severity;
    bool filterable;
};

inline constexpr int kAuguronKindCount = 21;
extern const std::array<AuguronKind, kAuguronKindCount> kAuguronKinds;

}  // namespace auguron

// Writes every kind through AuguronCache::PutAuguronType, in table order. False at the first row
// not written (the cache reports it): the build lacks the kinds after it.
[[nodiscard]] bool CacheAuguronTypeRecords(AuguronCache& cache);
