#pragma once
// Every record of a table in record order as R, null where a number holds none: the table is
// opened for reading without an index and closed again.
#include <cstdint>
#include <memory>
#include <vector>

#include "recorddb/engine/xdbtable.h"
#include "recorddb/engine/xdbvariablerectable.h"

template <class R>
std::vector<std::unique_ptr<R>> AllRecords(XDBTable* table) {
    std::vector<std::unique_ptr<R>> records;
    table->OpenRead(nullptr);
    for (std::uint32_t n = 0; n < table->GetRecordCount(); ++n)
        records.push_back(XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n))));
    table->Close();
    return records;
}
