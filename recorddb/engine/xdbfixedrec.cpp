/*
 * Hands the database, the fixed size and, for a stored record, its number and bytes on to
 * XDBRecord.
 */
#include "recorddb/engine/xdbfixedrec.h"

XDBFixedRec::XDBFixedRec(XDBDatabase* database, std::uint32_t fixedSize)
    : XDBRecord(database, fixedSize) {}

XDBFixedRec::XDBFixedRec(XDBDatabase* database, std::uint32_t fixedSize, std::int32_t number,
                         XDBBytes bytes)
    : XDBRecord(database, fixedSize, number, std::move(bytes)) {}

XDBFixedRec::~XDBFixedRec() = default;
