#include "import/kvupdatefile.h"

#include <algorithm>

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
