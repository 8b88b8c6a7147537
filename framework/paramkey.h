#pragma once
// Every command word, option key and fixed option value of the framework is spelled once, as a
// process-wide ParamKey; the rest of the program takes its spelling from these objects.
//
// Each key carries a running index: its position in the one list below, which is also the order
// in which the keys come into being. The registry is the catalogue of the keys ordered by name,
// one entry per name; nothing in the program looks keys up in it.
//
// The keys are constants, initialised before any code runs, so a key may be read from anywhere,
// static initialisers of other files included.
#include <QString>

#include <set>
#include <vector>

class ParamKey {
public:
    constexpr ParamKey(const char* name, int index) : name_(name), index_(index) {}
    ParamKey(const ParamKey&) = delete;
    ParamKey& operator=(const ParamKey&) = delete;

    QString name() const { return QString::fromLatin1(name_); }
    const char* latin1() const { return name_; }
    int index() const { return index_; }

private:
    const char* name_;
    int index_;
};

// The keys in creation order: C++ name, then the key's text. Four texts occur twice ("help",
// "test", "school", "destination"); each of their two keys is its own object with its own index,
// used in its own places.
#define AUGURONS_PARAM_KEYS(KEY)                            \
    KEY(kHelp, "help") /* command word */                   \
    KEY(kParams, "params")                                  \
    KEY(kTest, "test") /* command word */                   \
    KEY(kRun, "run")                                        \
    KEY(kRunAs, "runas")                                    \
    KEY(kVersion, "version")                                \
    KEY(kCommand, "command")                                \
    KEY(kDefaults, "defaults")                              \
    KEY(kSupport, "support")                                \
    KEY(kManage, "manage")                                  \
    KEY(kGroup, "group")                                    \
    KEY(kConnection, "connection")                          \
    KEY(kSchoolGroup, "school") /* among the group names */ \
    KEY(kDataset, "dataset")                                \
    KEY(kRecipient, "recipient")                            \
    KEY(kDestinationGroup, "destination") /* group name */  \
    KEY(kGlobal, "global")                                  \
    KEY(kParamKey, "paramkey")                              \
    KEY(kPath, "path")                                      \
    KEY(kHelpOption, "help") /* the help switch */          \
    KEY(kAll, "all")                                        \
    KEY(kAtt, "att")                                        \
    KEY(kBridges, "bridges")                                \
    KEY(kBuilders, "builders")                              \
    KEY(kRecipients, "recipients")                          \
    KEY(kDestinations, "destinations")                      \
    KEY(kLog, "log")                                        \
    KEY(kOff, "off")                                        \
    KEY(kConsoleOff, "consoleoff")                          \
    KEY(kFileOff, "fileoff")                                \
    KEY(kExtract, "extract")                                \
    KEY(kLogTest, "test") /* listed with the log values */  \
    KEY(kLogPath, "logpath")                                \
    KEY(kAppPath, "apppath")                                \
    KEY(kSupportButton, "supportbutton")                    \
    KEY(kDsn, "dsn")                                        \
    KEY(kExportFolder, "exportfolder")                      \
    KEY(kMasterFile, "masterfile")                          \
    KEY(kSecurityFile, "securityfile")                      \
    KEY(kMasterFolder, "masterfolder")                      \
    KEY(kDatabase, "database")                              \
    KEY(kYear, "year")                                      \
    KEY(kSchool, "school") /* the school option */          \
    KEY(kSis, "sis")                                        \
    KEY(kDistrict, "district")                              \
    KEY(kInactive, "inactive")                              \
    KEY(kInactiveDate, "inactivedate")                      \
    KEY(kUpdateDate, "updatedate")                          \
    KEY(kHighSchool, "highschool")                          \
    KEY(kUser, "user")                                      \
    KEY(kPwd, "pwd")                                        \
    KEY(kPwdConfirm, "pwdconfirm")                          \
    KEY(kPrefix, "prefix")                                  \
    KEY(kPwdEncode, "pwdencode")                            \
    KEY(kPwdConfirmEncode, "pwdconfirmencode")              \
    KEY(kClones, "clones")                                  \
    KEY(kSheltered, "sheltered")                            \
    KEY(kMultiCal, "multical")                              \
    KEY(kMaskStu, "maskstu")                                \
    KEY(kMaskStaff, "maskstaff")                            \
    KEY(kPhotoStaff, "photostaff")                          \
    KEY(kPhotoStu, "photostu")                              \
    KEY(kStuPhotoExtract, "stuphotoextract")                \
    KEY(kStaffPhotoExtract, "staffphotoextract")            \
    KEY(kAttCutoff, "attcutoff")                            \
    KEY(kSites, "sites")                                    \
    KEY(kDatasets, "datasets")                              \
    KEY(kValidate, "validate")                              \
    KEY(kAllStaff, "allstaff")                              \
    KEY(kLinkStaff, "linkstaff")                            \
    KEY(kActiveCodes, "activecodes")                        \
    KEY(kGradeLevels, "gradelevels")                        \
    KEY(kDateFormat, "dateformat")                          \
    KEY(kFilter, "filter")                                  \
    KEY(kUseYear, "useyear")                                \
    KEY(kAltSchool, "altschool")                            \
    KEY(kAltSchField, "altschfield")                        \
    KEY(kUpdate, "update")                                  \
    KEY(kList, "list")                                      \
    KEY(kVerify, "verify")                                  \
    KEY(kFilterStudent, "filterstudent")                    \
    KEY(kDefaultCal, "defaultcal")                          \
    KEY(kFilterContact, "filtercontact")                    \
    KEY(kFilterInactiveClass, "filterinactiveclass")        \
    KEY(kFilterGrades, "filtergrades")                      \
    KEY(kFilterPeriod, "filterperiod")                      \
    KEY(kFilterDaily, "filterdaily")                        \
    KEY(kFilterHealth, "filterhealth")                      \
    KEY(kFilterHealthCond, "filterhealthcond")              \
    KEY(kFilterHealthHist, "filterhealthhist")              \
    KEY(kFilterConduct, "filterconduct")                    \
    KEY(kFilterClasses, "filterclasses")                    \
    KEY(kFilterExtraConduct, "filterextraconduct")          \
    KEY(kFilterConductDate, "filterconductdate")            \
    KEY(kFilterSchoolFees, "filterschoolfees")              \
    KEY(kFilterLunchFees, "filterlunchfees")                \
    KEY(kFilterStaff, "filterstaff")                        \
    KEY(kFilterHasCustody, "filterhascustody")              \
    KEY(kFilterCanPickup, "filtercanpickup")                \
    KEY(kFilterIsEmergency, "filterisemergency")            \
    KEY(kFilterCustom, "filtercustom")                      \
    KEY(kFilterPhotos, "filterphotos")                      \
    KEY(kPragmaAttDates, "pragmaattdates")                  \
    KEY(kLocker, "locker")                                  \
    KEY(kUseProgram, "useprogram")                          \
    KEY(kMultiBuilding, "multibuilding")                    \
    KEY(kTeacher, "teacher")                                \
    KEY(kId, "id")                                          \
    KEY(kName, "name")                                      \
    KEY(kSchoolNumber, "schoolnumber")                      \
    KEY(kStuPhotoPath, "stuphotopath")                      \
    KEY(kStfPhotoPath, "stfphotopath")                      \
    KEY(kStuPhotoIdent, "stuphotoident")                    \
    KEY(kStfPhotoIdent, "stfphotoident")                    \
    KEY(kStuPhotoIndex, "stuphotoindex")                    \
    KEY(kStfPhotoIndex, "stfphotoindex")                    \
    KEY(kInPath, "inpath")                                  \
    KEY(kIis, "iis")                                        \
    KEY(kFilters, "filters")                                \
    KEY(kRecipientName, "recipientname")                    \
    KEY(kRecipientNameFolder, "recipientnamefolder")        \
    KEY(kPwdLength, "pwdlength")                            \
    KEY(kPasswordAttempts, "passwordattempts")              \
    KEY(kFailedAction, "failedaction")                      \
    KEY(kLockoutMinutes, "lockoutminutes")                  \
    KEY(kDestination, "destination") /* the option */       \
    KEY(kPhotoSize, "photosize")                            \
    KEY(kOutPath, "outpath")                                \
    KEY(kPort, "port")                                      \
    KEY(kReinstall, "reinstall")                            \
    KEY(kFalse, "false")                                    \
    KEY(kLogSchema, "logschema")                            \
    KEY(kSiteName, "sitename")                              \
    KEY(kSiteId, "siteid")

namespace paramkeys {
#define AUGURONS_DECLARE_PARAM_KEY(id, text) extern const ParamKey id;
AUGURONS_PARAM_KEYS(AUGURONS_DECLARE_PARAM_KEY)
#undef AUGURONS_DECLARE_PARAM_KEY
}  // namespace paramkeys

class ParamKeyRegistry {
public:
    struct ByName {
        bool operator()(const ParamKey* a, const ParamKey* b) const;
    };
    using KeySet = std::set<const ParamKey*, ByName>;

    // Built on first use from the keys in creation order; a name already present keeps its
    // first key. Lives until the process ends.
    static const ParamKeyRegistry& instance();

    // One key per name, ordered by name (UTF-16 code units, case-sensitive).
    const KeySet& keys() const { return keys_; }
    // Every key in creation order, repeated names included: element i has index i.
    const std::vector<const ParamKey*>& created() const { return created_; }
    // The key registered under the name, or null.
    const ParamKey* find(const QString& name) const;

private:
    ParamKeyRegistry();

    std::vector<const ParamKey*> created_;
    KeySet keys_;
};
