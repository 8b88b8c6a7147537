#pragma once
// A record of a fixed-record table: the fixed part and nothing else.
#include "recorddb/engine/xdbrecord.h"

class XDBFixedRec : public XDBRecord {
public:
    XDBFixedRec(XDBDatabase* database, std::uint32_t fixedSize);
    XDBFixedRec(XDBDatabase* database, std::uint32_t fixedSize, std::int32_t number,
                XDBBytes bytes);
    ~XDBFixedRec() override;
};
