#pragma once
// The failure of a write to a table that is not open for writing (XDBTable::RequireWrite). It names
// the table, so that a caller can say which one without the table's file path (a working folder of
// the program).
#include <string>

#include "core/xexception.h"

class XDBTableNotOpenError : public XException {
public:
    XDBTableNotOpenError(const char* message, const char* table)
        : XException(message, 0), table_(table != nullptr ? table : "") {}
    const std::string& Table() const { return table_; }

private:
    std::string table_;
};
