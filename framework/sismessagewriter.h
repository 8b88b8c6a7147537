#pragma once
// The one writer of the message-line protocol through which the program talks to the front end
// that started it. Every report for the front end is one line: a tag word, then each field
// preceded by a TAB, then a line feed, flushed at once. "error" and "missing" lines go to
// standard error, every other line to standard output.
//
// Components never write these lines themselves: they emit signals that are connected, directly,
// to the slots below, so a line is out before the emitting call returns.
//
// A control character inside a field (TAB, CR and LF among them) becomes a blank, so no value
// can add a field, forge a line or carry terminal controls.
#include <QObject>
#include <QString>
#include <QStringList>

class QTextStream;

class SISMessageWriter : public QObject {
    Q_OBJECT

public:
    // The process-wide writer, made on the first call and kept until the process ends.
    static SISMessageWriter* instance();

    // The line for a tag and its fields, without the line feed.
    static QString formatLine(const QString& tag, const QStringList& fields);
    // A field value as it may appear in a line: control characters become blanks.
    static QString fieldText(const QString& value);

#ifdef AUGURONS_TEST_HOOKS
    // Test hook: write to these streams (not owned, must outlive their use) instead of the
    // standard ones; null restores a standard stream.
    void setStreamsForTesting(QTextStream* out, QTextStream* err);
    // Test hook: the process asks itself to stop (SIGTERM) right after it reports this progress
    // step, as a stop signal that came at that moment would; empty turns it off.
    void setStopAtProgressForTesting(const QString& progress_message);
    // Test hook: right after it reports this progress step, the process changes a file as
    // another program could at that moment: action "remove", "grow" (a line appended),
    // "shrink" (cut to half its size) or "rename" (a new version of the same size and
    // modification time renamed over it); osPath is the file-system path.
    void setChangeAtProgressForTesting(const QString& progress_message, const QString& action,
                                       const QByteArray& osPath);
#endif

    SISMessageWriter(const SISMessageWriter&) = delete;
    SISMessageWriter& operator=(const SISMessageWriter&) = delete;

public slots:
    void outVersion(const QString& alias, const QString& version, const QString& minversion,
                    const QString& vname, const QString& guide);
    void outParams(const QString& paramkey, const QString& type, const QString& paramname,
                   const QString& help, const QString& defaultValue);
    void outHiddenParam(const QString& paramkey, const QString& paramvalue,
                        const QString& defaultValue);
    // The list type is the line's tag; an unknown type writes the error line ("list",
    // "List type not set up.") instead.
    void outList(const QString& type, const QString& paramvalue, const QString& displaykey,
                 const QString& displayname, const QString& defaultValue);
    void outTree(const QString& paramvalue, const QString& displaykey, const QString& parentkey,
                 const QString& displayname, const QString& defaultValue);
    void outHidden(const QString& paramkey, const QString& type, const QString& paramname,
                   const QString& help, const QString& defaultValue);
    void outFile(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void outNumber(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void outDate(const QString& paramkey, const QString& startdate, const QString& enddate,
                 const QString& defaultValue);
    // The group comes before the outcome in the line.
    void outTest(const QString& success, const QString& group, const QString& message);
    void outStatus(const QString& success, const QString& date, const QString& message);
    void outManage(const QString& success, const QString& message);
    // The tag alone when progress_total is -1.
    void outProgress(const QString& progress_type, int progress_total);
    // "inc_progress", with the message only when it is not empty.
    void outProgress_increment(const QString& progress_message);
    // "warn_progress" and the message; an empty message gives "inc_progress" alone.
    void outProgress_warning(const QString& progress_message);
    void outSetting(const QString& progress_type, int progress_total);
    void outSetting_increment(const QString& setting_type, const QString& group, const QString& key,
                              const QString& value);
    void outSetting_increment(const QString& setting_type, const QString& group, const QString& key,
                              const QString& value, const QString& grouping);
    // Writes the queued "missing" lines (to standard error), then its own line.
    void outWarning(const QString& key, const QString& message);
    // Queues a "missing" line until the next warning or error; an equal line is queued once.
    void outMissing(const QString& paramkey, const QString& message);
    // Writes the queued "missing" lines, then its own line, all to standard error.
    void outError(const QString& key, const QString& message);
    // Drops the queued "missing" lines unwritten.
    void clearMessages();

private:
    SISMessageWriter();

    void writeOut(const QString& tag, const QStringList& fields);
    void writeErr(const QString& tag, const QStringList& fields);
    void writeQueued();
    static void writeLine(QTextStream& stream, const QString& line);

    QStringList missing_;
    QTextStream* out_;
    QTextStream* err_;
#ifdef AUGURONS_TEST_HOOKS
    QString stopAt_;
    QString changeAt_;
    QString changeAction_;
    QByteArray changePath_;
#endif
};
