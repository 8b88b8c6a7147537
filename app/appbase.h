#pragma once
// The application base: the application's identity, the end of every command (status and
// marker files), the temporary folder of a command's local database, and the signals through
// which every message line and log line leaves the program.
//
// The constructor connects, once and directly, writeLog to the process-wide LogManager and each
// other signal to the SISMessageWriter slot of the same stem, so a line is written before the
// emitting call returns. Neither object is owned; both outlive every application object.
#include <QMap>
#include <QObject>
#include <QString>
#include <QtGlobal>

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
    virtual QString CreateTempLocalDBFolder(QString name);
    // Progress steps that a run adds to those it counts from its input files.
    virtual int getExtraProgressSteps() const { return extraProgressSteps_; }
    virtual void setExtraProgressSteps(int steps) { extraProgressSteps_ = steps; }
    virtual int getIntProperty() const { return intProperty_; }
    virtual void setIntProperty(int value) { intProperty_ = value; }
    // End-of-command clean-up; called by finish.
    virtual void cleanUp() = 0;
    // Ends a command: status and marker files (when folder is given), cleanUp; returns code.
    virtual int finish(int code, const QString& folder, const QString& message);
    // In folder (nothing when it is empty): <appType_>Status.tmp holding
    // "yyyy/MM/dd hh:mm:ss" TAB "Succeeded"|"Failed" TAB ("Succeeded" | message) CR LF, then the
    // marker file holding "finished" CR LF. Both are replaced, never appended to; a file that
    // cannot be written is skipped silently.
    virtual void writeStatusFiles(int code, const QString& folder, const QString& message);
    // Registers the parameters and stores the application information among the parameter
    // values, under the members' names ("appTitle_", ..., "appBuildDate_").
    virtual void initialize();
    // The "error" line ("App Problem", message).
    virtual void reportProblem(QString message);
    // Registers the application's parameters and requirements.
    virtual void defineParams() = 0;
    // The per-user application data folder of the product, in the program's backslash form.
    virtual QString AppDataPath();

    // The value given for key; "" when none.
    QString getParamValue(const QString& key) const { return paramValues_.value(key); }

signals:
    void writeLog(int logLevel, const QString& message, const QString& method);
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

    // The options given on the command line and the application information.
    QMap<QString, QString> paramValues_;
};
