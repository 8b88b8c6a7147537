#include "import/kvimportfilesettings.h"

namespace {

constexpr char kDefaultDateFormat[] = "YYYYMMDD";
constexpr char kDefaultTimeFormat[] = "HH:NN:SS AA";
constexpr char kDefaultDateTimeFormat[] = "YYYYMMDD HH:NN:SS AA";
constexpr char kDefaultStartOnlyQuotes[] = "'";
// Paired by position: brackets, angle brackets, apostrophe, double quote, the Windows-1252
// curly double and single quotes, the Mac Roman curly double and single quotes and guillemets.
constexpr char kDefaultOpenQuotes[] = "[<'\"\x93\x91\xD2\xD4\xC7";
constexpr char kDefaultCloseQuotes[] = "]>'\"\x94\x92\xD3\xD5\xC8";
constexpr char kDefaultHeaderSeparators[] = ",\t\r\n";

}  // namespace

KVImportFileSettings::KVImportFileSettings()
    : DateFormat(kDefaultDateFormat),
      TimeFormat(kDefaultTimeFormat),
      DateTimeFormat(kDefaultDateTimeFormat),
      StartOnlyQuotes(kDefaultStartOnlyQuotes),
      OpenQuotes(kDefaultOpenQuotes),
      CloseQuotes(kDefaultCloseQuotes),
      HeaderSeparators(kDefaultHeaderSeparators) {}
