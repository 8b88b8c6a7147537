#include "framework/paramkey.h"

#include <cstring>

namespace paramkeys {

// A key's index is its position in the list, so the enumeration and the keys come from the same
// list and cannot drift apart.
namespace {
enum : int {
#define AUGURONS_PARAM_KEY_INDEX(id, text) id##Index,
    AUGURONS_PARAM_KEYS(AUGURONS_PARAM_KEY_INDEX)
#undef AUGURONS_PARAM_KEY_INDEX
};
}  // namespace

// Constant-initialised: every key is complete before any dynamic initialisation runs.
#define AUGURONS_DEFINE_PARAM_KEY(id, text) constexpr ParamKey id{text, id##Index};
AUGURONS_PARAM_KEYS(AUGURONS_DEFINE_PARAM_KEY)
#undef AUGURONS_DEFINE_PARAM_KEY

namespace {
#define AUGURONS_PARAM_KEY_ADDRESS(id, text) &id,
constexpr const ParamKey* kCreationOrder[] = {AUGURONS_PARAM_KEYS(AUGURONS_PARAM_KEY_ADDRESS)};
#undef AUGURONS_PARAM_KEY_ADDRESS
}  // namespace

}  // namespace paramkeys

bool ParamKeyRegistry::ByName::operator()(const ParamKey* a, const ParamKey* b) const {
    // The names are ASCII, so byte order is the order of their UTF-16 code units.
    return std::strcmp(a->latin1(), b->latin1()) < 0;
}

const ParamKeyRegistry& ParamKeyRegistry::instance() {
    static const ParamKeyRegistry registry;
    return registry;
}

ParamKeyRegistry::ParamKeyRegistry()
    : created_(std::begin(paramkeys::kCreationOrder), std::end(paramkeys::kCreationOrder)) {
    for (const ParamKey* key : created_) keys_.insert(key);
}

const ParamKey* ParamKeyRegistry::find(const QString& name) const {
    QByteArray latin1 = name.toLatin1();
    ParamKey probe(latin1.constData(), -1);
    auto it = keys_.find(&probe);
    return it == keys_.end() ? nullptr : *it;
}
