#pragma once
// The framework's shared vocabulary: the standard text streams, the formats, the parameter-type
// words and the words of the message protocol. Every word is spelled here once; the message
// writer, the log manager, the parameter model and the controller take it from here, so they
// can never disagree. Words are compared exactly and case-sensitively wherever they are tested.
//
// The words are constants (initialised before any code runs); the streams are built on first
// use, so no other file's static initialisation can see them half-made.
#include <QTextStream>

namespace framework {

// Qt text streams over the process's standard files, writing UTF-8. Lines written through them
// end in a line feed and are flushed at once by their writers.
QTextStream& StandardInput();   // read-only
QTextStream& StandardOutput();  // write-only
QTextStream& StandardError();   // write-only

// Formats.
inline constexpr char kLogFileDateFormat[] = "yyyy-MM-dd";
inline constexpr char kFieldSeparator = '\t';

// Parameter-type words.
inline constexpr char kTypeBridgeList[] = "bridgelist";
inline constexpr char kTypeDate[] = "date";
inline constexpr char kTypeDefault[] = "default";
inline constexpr char kTypeEdit[] = "edit";
inline constexpr char kTypeFile[] = "file";
inline constexpr char kTypeFlag[] = "flag";
inline constexpr char kTypeFlagText[] = "flagtext";
inline constexpr char kTypeFolder[] = "folder";
inline constexpr char kTypeHeader[] = "header";
inline constexpr char kTypeHidden[] = "hidden";
inline constexpr char kTypeLabel[] = "label";
inline constexpr char kTypeList[] = "list";
inline constexpr char kTypeDatasourceList[] = "datasource_list";
inline constexpr char kTypeDistrictList[] = "district_list";
inline constexpr char kTypeFilterList[] = "filter_list";
inline constexpr char kTypeSchoolList[] = "school_list";
inline constexpr char kTypeYearList[] = "year_list";
inline constexpr char kTypeNumber[] = "number";
inline constexpr char kTypePassword[] = "password";
inline constexpr char kTypeSwitch[] = "switch";
inline constexpr char kTypeTree[] = "tree";

// All parameter types, in their fixed order.
inline constexpr const char* kParamTypes[] = {
    kTypeBridgeList, kTypeDate,     kTypeDefault,        kTypeEdit,         kTypeFile,
    kTypeFlag,       kTypeFlagText, kTypeFolder,         kTypeHeader,       kTypeHidden,
    kTypeLabel,      kTypeList,     kTypeDatasourceList, kTypeDistrictList, kTypeFilterList,
    kTypeSchoolList, kTypeYearList, kTypeNumber,         kTypePassword,     kTypeSwitch,
    kTypeTree,
};
static_assert(sizeof(kParamTypes) / sizeof(kParamTypes[0]) == 21, "21 parameter types");

// Types whose options the usage text leaves out.
inline constexpr const char* kUsageHiddenTypes[] = {kTypeLabel, kTypeHeader, kTypeSwitch,
                                                    kTypeHidden};

// Progress tags.
inline constexpr char kTagStartProgress[] = "start_progress";
inline constexpr char kTagIncProgress[] = "inc_progress";
inline constexpr char kTagWarnProgress[] = "warn_progress";
inline constexpr char kTagEndProgress[] = "end_progress";
inline constexpr char kTagBuilderComplete[] = "builder_complete";

// Line tags of the message writer. Where a tag is also a parameter type it is that word.
inline constexpr char kTagParams[] = "params";
inline constexpr const char* kTagHidden = kTypeHidden;
inline constexpr char kTagHiddenParam[] = "hidden_param";
inline constexpr const char* kTagTree = kTypeTree;
inline constexpr const char* kTagFile = kTypeFile;
inline constexpr const char* kTagNumber = kTypeNumber;
inline constexpr const char* kTagDate = kTypeDate;
inline constexpr char kTagTest[] = "test";
inline constexpr char kTagStatus[] = "status";
inline constexpr char kTagManage[] = "manage";
inline constexpr char kTagVersion[] = "version";
inline constexpr char kTagMissing[] = "missing";
inline constexpr char kTagWarning[] = "warning";
inline constexpr char kTagError[] = "error";
// The log manager's console lines share standard output with the message lines.
inline constexpr char kTagLog[] = "log";

// List types; each is also the tag of its list lines.
inline constexpr const char* kListTypes[] = {kTypeList, kTypeBridgeList, kTypeDistrictList,
                                             kTypeSchoolList, kTypeYearList};

// Outcome field of a "test" line.
inline constexpr char kTestSuccess[] = "success";
inline constexpr char kTestFail[] = "fail";

// Key of the warning and error lines written for Qt's own messages.
inline constexpr char kKeyOptions[] = "options";

// Status and identity words.
inline constexpr char kStatusSucceeded[] = "Succeeded";
inline constexpr char kStatusFailed[] = "Failed";
inline constexpr char kAppTypeBuilder[] = "Builder";
inline constexpr char kBuilderFinishedFile[] = "finished_builder.tmp";
// Marks the key of a password-type parameter whose value arrives encoded.
inline constexpr char kEncodeMarker[] = "encode";

}  // namespace framework
