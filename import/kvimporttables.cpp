#include "import/kvimporttables.h"

namespace kvimport {

LogMessage PassedOverLine(const TableAccount::Table& table) {
    const logtext::Arg columns = logtext::Header(table.columns);
    if (table.linesPassedOver == 0)
        return LogMessage(
            "%1 No column of this header is one the program knows (%2): it was passed over.",
            table.where, columns);
    if (table.linesPassedOver == 1)
        return LogMessage(
            "%1 No column of this header is one the program knows (%2): it and the line after it "
            "were passed over.",
            table.where, columns);
    return LogMessage(
        "%1 No column of this header is one the program knows (%2): it and the %3 lines after it "
        "were passed over.",
        table.where, columns, table.linesPassedOver);
}

}  // namespace kvimport
