#pragma once
// The application base: the application's identity, the parameter model (every switch and
// option of the command line with its values, and per command group the keys it requires), the
// framework's own commands (help, params, test, version, each with a validation form), the end
// of every command (status and marker files), the temporary folder of a command's local
// database, and the signals through which every message line and log line leaves the program.
//
// Validation mode: when the option "validate" holds an integer n, the commands write a fixed set
// of lines chosen by n instead of doing their work, so that a front end can test its handling of
// the message protocol.
//
// The constructor connects, once and directly, writeLog to the process-wide LogManager and each
// other signal to the SISMessageWriter slot of the same stem, so a line is written before the
// emitting call returns. Neither object is owned; both outlive every application object.
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>
#include <memory>
#include <vector>

#include "app/paramdefinition.h"
#include "framework/logtext.h"

class LogManager;

class AppBase : public QObject {
    Q_OBJECT

public:
    AppBase();
    ~AppBase() override;
    AppBase(const AppBase&) = delete;
    AppBase& operator=(const AppBase&) = delete;

    // The process-wide log manager (every request also writes its header block into an open
    // log file). Other subsystems use it to log directly.
    static LogManager* logManager();
    // Qt's own diagnostics: debug texts go to the log only; warnings and errors become "warning"
    // or "error" lines with the key "options" (or "sql").
    static void messageHandler(QtMsgType type, const QMessageLogContext& context,
                               const QString& message);

    // Makes <temp>/hrb/<alias>.<name>.<hhmmsszzz>.<process id>/localDB and returns its absolute
    // path, or "" after an "error" line (key "Initialize"), or after a log line when the name is
    // empty. "hrb" and the folders below it are private to the user (mode 0700); an "hrb" that is
    // a symbolic link, or that belongs to another user, is refused. The caller removes the folder.
    // When "hrb" cannot be used, the folder is made beside it instead, under
    // <temp>/<alias>.<name>.<hhmmsszzz>.<process id>. followed by six random characters. Folders
    // of this program in "hrb" whose process no longer exists (a command killed before its
    // clean-up) are removed first. A TMPDIR naming a missing folder stands for "/tmp".
    virtual QString CreateTempLocalDBFolder(QString name);
    // Progress steps that a run adds to those it counts from its input files.
    virtual int getExtraProgressSteps() const { return extraProgressSteps_; }
    virtual void setExtraProgressSteps(int steps) { extraProgressSteps_ = steps; }
    virtual int getIntProperty() const { return intProperty_; }
    virtual void setIntProperty(int value) { intProperty_ = value; }
    // End-of-command clean-up; called by finish.
    virtual void cleanUp() = 0;
    // Ends a command: status and marker files (when folder is given), cleanUp; returns code, or 1
    // when a status or marker file could not be written in full.
    virtual int finish(int code, const QString& folder, const QString& message);
    // In folder (nothing when it is empty): <appType_>Status.tmp holding
    // "yyyy/MM/dd hh:mm:ss" TAB "Succeeded"|"Failed" TAB ("Succeeded" | message) CR LF, then the
    // marker file holding "finished" CR LF. Both are replaced, never appended to, and never
    // written through a symbolic link; a file that cannot be written in full is an "error" line
    // (key "Status") and fails the command.
    virtual void writeStatusFiles(int code, const QString& folder, const QString& message);
    // Removes the status and marker files of an earlier command from folder (a path as the
    // option "path" gives it), so that a command that dies leaves none behind that it did not
    // write.
    void removeStatusFiles(const QString& folder);
    // Registers the parameters and stores the application information among the parameter
    // values, under the members' names ("appTitle_", ..., "appBuildDate_").
    virtual void initialize();

    // ---- parameter model ----

    // Registers a parameter; null when the group does not exist. A "switch" goes to the switch
    // keys, every other type to the option keys; a "password" key containing "encode" also puts
    // that key without "encode" among the option keys (its decoded value is stored there). A
    // "flag" display name is cut to 15 characters. Registering a key again in one group keeps
    // one definition with the new name, type and help and the first default value.
    virtual ParamDefinition* addParam(QString group, QString key, QString paramname, QString type,
                                      QString help, QString defaultValue);
    // checkParam for every key in order; the last non-zero result, or 0.
    virtual int checkParams(QStringList keys);
    // 0 when the key is empty or has a value; else 1 after queueing a "missing" line.
    virtual int checkParam(const QString& key);

    // ---- commands ----

    virtual int commandHelp();
    // Lists the parameters of the group named by the option "group", or answers a query about
    // the one named by "paramkey". message receives the text for the status file.
    virtual int commandParams(QString& message);
    // mode 0: run, 1: support.
    virtual int commandRun(int mode) = 0;
    // Checks the group's requirements, then testParameters. A testParameters that throws is
    // reported as an "error" line and fails the command.
    virtual int commandTest(QString group, QString& message);
    virtual int commandVersion();
    virtual int testParameters(QString group, QString& message) = 0;

    // ---- answers of the params command, by parameter type ----

    virtual int returnTreeParam(QString key);
    virtual int returnHiddenParam(const QString& key);
    virtual int returnDefaultParam(const QString& key);
    virtual int returnListParam(QString key) = 0;
    virtual int returnBridgeListParam(QString key);
    virtual int returnDistrictListParam(QString key);
    virtual int returnSchoolListParam(QString key);
    virtual int returnYearListParam(QString key);

    // ---- validation forms; each returns n unless it says otherwise ----

    virtual int validateHelp(int n);
    virtual int validateParams(int n, QString& message);
    virtual int validateTest(int n, QString group, QString& message);
    virtual int validateRun(int n);
    virtual int validateVersion(int n);
    virtual int validateManage(int n);
    virtual int validateSupport(int n);

    // The "error" line ("App Problem", message).
    virtual void reportProblem(QString message);
    // Registers the application's parameters and requirements.
    virtual void defineParams();
    // The per-user application data folder of the product, in the program's backslash form.
    virtual QString AppDataPath();

    // Stores a definition into an existing group (see addParam); null, after a log line, when
    // the group does not exist.
    ParamDefinition* setParam(const QString& group, const QString& key, const QString& paramname,
                              const QString& type, const QString& help,
                              const QString& defaultValue);
    // Appends one alternative list of required keys to the group's requirements; the group is
    // satisfied when every key of at least one alternative has a value.
    void addGroupRequirement(const QString& group, const QStringList& keys);
    // The requirements of otherGroup must hold before the group's own.
    void addGroupPrerequisite(const QString& group, const QString& otherGroup);

    // The value given for key; "" when none. A key counts as given only with a non-empty value.
    QString getParamValue(const QString& key) const { return paramValues_.value(key); }
    // The value of the i-th option key; "" when i is out of range.
    QString getParamValueAt(int i) const;
    bool getSwitchValue(const QString& key) const { return switchValues_.value(key, false); }
    bool getSwitchValueAt(int i) const;
    // The definition registered last under exactly this key, or null.
    ParamDefinition* paramDefinitions(const QString& key) const { return paramByKey_.value(key); }
    // paramDefinitions, else the one under key + "encode", else the one under key without
    // every "encode".
    ParamDefinition* findParamDefinition(const QString& key) const;
    // The definitions of a group in registration order; empty for an unknown group.
    QList<ParamDefinition*> groupParams(const QString& group) const;
    bool hasParamGroup(const QString& group) const { return paramGroups_.count(group) != 0; }
    const QStringList& switchKeys() const { return switchKeys_; }
    const QStringList& optionKeys() const { return optionKeys_; }

    // Prerequisite groups first (the first failure is returned at once), then the group's
    // alternatives in order: 0 as soon as one holds (each of its missing keys queues its own
    // "missing" line); when none does, the warning (group, "Required parameter missing.") and 1.
    int checkGroupRequirements(const QString& group);
    // Answers a query about one parameter with message lines, by its type.
    int returnParameter(ParamDefinition* param, QString& message);
    int returnFileParam(ParamDefinition* param);
    int returnNumberParam(ParamDefinition* param);
    int returnDateParam(ParamDefinition* param);
    // The warning ("Not defined", "Tried to call undefined method: " + name) and 1.
    int undefinedMethod(QString name);

signals:
    void writeLog(int logLevel, const LogMessage& message, const QString& method);
    void writeVersion(const QString& alias, const QString& version, const QString& minversion,
                      const QString& vname, const QString& guide);
    void writeParams(const QString& paramkey, const QString& type, const QString& paramname,
                     const QString& help, const QString& defaultValue);
    void writeHiddenParam(const QString& paramkey, const QString& paramvalue,
                          const QString& defaultValue);
    void writeList(const QString& type, const QString& paramkey, const QString& displaykey,
                   const QString& displayname, const QString& defaultValue);
    void writeTree(const QString& paramkey, const QString& displaykey, const QString& parentkey,
                   const QString& displayname, const QString& defaultValue);
    void writeHidden(const QString& paramkey, const QString& type, const QString& paramname,
                     const QString& help, const QString& defaultValue);
    void writeFile(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void writeNumber(const QString& paramkey, const QString& extension,
                     const QString& defaultValue);
    void writeDate(const QString& paramkey, const QString& startdate, const QString& enddate,
                   const QString& defaultValue);
    void writeTest(const QString& success, const QString& group, const QString& message);
    void writeStatus(const QString& success, const QString& date, const QString& message);
    void writeManage(const QString& success, const QString& message);
    void writeProgress(const QString& progress_type, int progress_total = -1);
    void writeProgressIncrement(const QString& progress_message = QString());
    void writeProgressWarning(const QString& progress_message = QString());
    void writeSetting(const QString& setting_type, int setting_total = -1);
    void writeSettingIncrement(const QString& setting_type, const QString& group,
                               const QString& key, const QString& value);
    void writeSettingIncrementGrouping(const QString& setting_type, const QString& group,
                                       const QString& key, const QString& value,
                                       const QString& grouping);
    void writeWarning(const QString& key, const QString& message);
    void writeMissing(const QString& paramkey, const QString& message);
    void writeError(const QString& key, const QString& message);
    void clearMessages();

protected:
    // Application information.
    QString appTitle_;
    QString appType_;       // names the status file
    QString appShortName_;  // names the log manager and so the log file
    QString oldShortName_;  // used only by AppDataPath
    QString appVersion_;
    QString appFrameworkVersion_;
    QString appMinVersion_;
    QString appAlias_;  // first part of the temporary folder's name
    QString appUserGuideFileName_;
    QString appFinishedFile_;  // the marker file
    QString appCopyright_;
    QString appBuildDate_;  // set by initialize

    int extraProgressSteps_;
    int intProperty_;

    // Not owned; both are the one process-wide manager.
    LogManager* appLogManager_;     // obtained under the short name; target of writeLog
    LogManager* globalLogManager_;  // obtained with no names

    // Shared by the registration forms of the application base and of builders.
    ParamDefinition* registerParam(const QString& group, const QString& key,
                                   const QString& paramname, const QString& type,
                                   const QString& help, const QString& defaultValue,
                                   const QString& method, int longNameLevel);
    // The test command with the texts of its "error" line for a testParameters that throws.
    int runTestCommand(const QString& group, QString& message, const QString& problemKey,
                       const QString& problemText);
    // start(1), the version line with this version name, end.
    void writeVersionLines(const QString& versionName);
    // True, with n, when the option "validate" holds an integer.
    bool validationNumber(int* n) const;
    void startProgress(int total);
    void endProgress();

    // The options given on the command line and the application information.
    QMap<QString, QString> paramValues_;
    // Whether each switch was given.
    QMap<QString, bool> switchValues_;
    // In registration order; a key registered twice is listed twice.
    QStringList switchKeys_;
    QStringList optionKeys_;
    // Parameter groups and their definitions, which live as long as the application.
    std::map<QString, std::vector<std::unique_ptr<ParamDefinition>>> paramGroups_;
    QMap<QString, ParamDefinition*> paramByKey_;  // not owned: points into paramGroups_
    // Per command group: alternative lists of required keys, and groups checked first.
    QMap<QString, QList<QStringList>> groupRequirements_;
    QMap<QString, QStringList> groupPrerequisites_;

private:
    // Removes the folders of this program in hrbPath whose process no longer exists; with
    // uniqueSuffix, the folders made beside a foreign "hrb" (their name ends in six more
    // characters).
    void removeStaleTempFolders(const QString& hrbPath, bool uniqueSuffix = false);

    // Set by writeStatusFiles when a file could not be written in full.
    bool statusWriteFailed_ = false;

    int checkGroupRequirements(const QString& group, QStringList* visiting);
    int validationAnswer(ParamDefinition* param, int n, QString& message);
};
