/*
 * Turns reports into tagged lines of separated fields and sends them to one of two text streams.
 * Most slots only choose a tag and a field order, then pass through writeOut or writeErr, where
 * formatLine cleans and joins the text and writeLine puts it out. Lines from outMissing take
 * another path: they wait, already formatted, in a queue that the next outWarning or outError
 * empties first and that clearMessages discards. With the test hooks compiled in, a progress step
 * can also change a file or raise SIGTERM once its line is out.
 */
#include "framework/sismessagewriter.h"

#include <QTextStream>

#include <csignal>
#include <cstdint>
#include <string>

#include "framework/statictables.h"
#include "platform/fs.h"
#include "platform/path.h"

using namespace framework;

namespace {

QString Text(const char* word) {
    return QString::fromLatin1(word);
}

#ifdef AUGURONS_TEST_HOOKS
// Another program's new version of the file, renamed over it: one letter changed, the size and
// the modification time the same.
void ReplaceByRenamedCopy(const std::string& path) {
    // The new bytes are built in a sibling file and renamed over the path at the end, so a failure
    // in any earlier step leaves the original as it was.
    platform::PathStatus status;
    if (!platform::StatPath(path.c_str(), &status, false) || !status.isRegular) return;
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    const int in =
        platform::OpenFile(path.c_str(), platform::FileAccess::Read,
                           platform::FileCreation::OpenExisting, platform::FileLock::None);
    if (in < 0) return;
    const std::int64_t n = platform::ReadFile(in, &bytes[0], status.size);
    platform::CloseFile(in);
    if (n != status.size) return;
    for (char& c : bytes) {
        // Shifts the first lower-case ASCII letter by one, with z wrapping to a, so the length
        // stays equal: "AB cat" becomes "AB dat". Bytes without such a letter are copied
        // unchanged.
        if (c >= 'a' && c <= 'z') {
            c = c == 'z' ? 'a' : static_cast<char>(c + 1);
            break;
        }
    }
    const std::string copy = path + ".renamed";
    const int out = platform::OpenFile(copy.c_str(), platform::FileAccess::Write,
                                       platform::FileCreation::CreateAlways);
    if (out < 0) return;
    const bool written = platform::WriteFile(out, bytes.data(), n) == n;
    platform::CloseFile(out);
    // The time is set on the copy before the rename, so the path never shows the new bytes with a
    // different modification time.
    if (written && platform::SetModifiedTimeUtc(copy.c_str(), status.modifiedUtc))
        platform::RenamePath(copy.c_str(), path.c_str());
}
#endif

// The match is exact and case-sensitive, because the accepted word itself becomes the tag of the
// line.
bool IsListType(const QString& type) {
    for (const char* word : kListTypes) {
        if (type == QLatin1String(word)) return true;
    }
    return false;
}

}  // namespace

SISMessageWriter* SISMessageWriter::instance() {
    // A function-local static is built once, even when threads race for the first call. The caller
    // gets a pointer it must not delete.
    static SISMessageWriter writer;
    return &writer;
}

// There is no QObject parent, since a parent would try to delete an object that has static
// storage.
SISMessageWriter::SISMessageWriter()
    : QObject(nullptr), out_(&StandardOutput()), err_(&StandardError()) {}

#ifdef AUGURONS_TEST_HOOKS
void SISMessageWriter::setStreamsForTesting(QTextStream* out, QTextStream* err) {
    // Queued "missing" lines are plain strings not yet bound to a stream, so those still waiting
    // go to the error stream set here.
    out_ = out != nullptr ? out : &StandardOutput();
    err_ = err != nullptr ? err : &StandardError();
}
#endif

QString SISMessageWriter::fieldText(const QString& value) {
    QString text = value;
    // Every control character, not only the three that would split the line: values come
    // from extract files, and a front end or terminal must not be steered by bytes in them.
    for (QChar& c : text) {
        // One character is replaced by one blank, so the length is kept: "a", TAB, "b", CR, LF
        // becomes "a b" followed by two blanks.
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    }
    return text;
}

QString SISMessageWriter::formatLine(const QString& tag, const QStringList& fields) {
    // The tag is cleaned as well, because outProgress and outSetting_increment take it from their
    // caller.
    QString line = fieldText(tag);
    for (const QString& field : fields) {
        // Cleaning happens field by field before joining; done on the finished line it would blank
        // the separators too. An empty field keeps its separator, so the fields a, empty, c give
        // two separators in a row and c stays in third place.
        line += QLatin1Char(kFieldSeparator);
        line += fieldText(field);
    }
    return line;
}

void SISMessageWriter::writeLine(QTextStream& stream, const QString& line) {
    stream << line << '\n';
    // QTextStream buffers its text, so without the flush a line could wait there while the front
    // end sees nothing, or come out after a later line of the other stream.
    stream.flush();
}

void SISMessageWriter::writeOut(const QString& tag, const QStringList& fields) {
    writeLine(*out_, formatLine(tag, fields));
}

void SISMessageWriter::writeErr(const QString& tag, const QStringList& fields) {
    writeLine(*err_, formatLine(tag, fields));
}

void SISMessageWriter::writeQueued() {
    // Taken out first, so the queue is empty even if a write somehow re-enters the writer.
    QStringList pending;
    pending.swap(missing_);
    for (const QString& line : pending) writeLine(*err_, line);
}

void SISMessageWriter::outVersion(const QString& alias, const QString& version,
                                  const QString& minversion, const QString& vname,
                                  const QString& guide) {
    writeOut(Text(kTagVersion), {alias, version, minversion, vname, guide});
}

void SISMessageWriter::outParams(const QString& paramkey, const QString& type,
                                 const QString& paramname, const QString& help,
                                 const QString& defaultValue) {
    writeOut(Text(kTagParams), {paramkey, type, paramname, help, defaultValue});
}

void SISMessageWriter::outHiddenParam(const QString& paramkey, const QString& paramvalue,
                                      const QString& defaultValue) {
    writeOut(Text(kTagHiddenParam), {paramkey, paramvalue, defaultValue});
}

void SISMessageWriter::outList(const QString& type, const QString& paramvalue,
                               const QString& displaykey, const QString& displayname,
                               const QString& defaultValue) {
    // The type is used as the tag, so an unlisted word would put an unknown kind of line into the
    // protocol. The refusal goes through outError and therefore also empties the "missing" queue.
    if (!IsListType(type)) {
        outError(Text(kTypeList), QStringLiteral("List type not set up."));
        return;
    }
    writeOut(type, {paramvalue, displaykey, displayname, defaultValue});
}

void SISMessageWriter::outTree(const QString& paramvalue, const QString& displaykey,
                               const QString& parentkey, const QString& displayname,
                               const QString& defaultValue) {
    writeOut(Text(kTagTree), {paramvalue, displaykey, parentkey, displayname, defaultValue});
}

void SISMessageWriter::outHidden(const QString& paramkey, const QString& type,
                                 const QString& paramname, const QString& help,
                                 const QString& defaultValue) {
    writeOut(Text(kTagHidden), {paramkey, type, paramname, help, defaultValue});
}

void SISMessageWriter::outFile(const QString& paramkey, const QString& extension,
                               const QString& defaultValue) {
    writeOut(Text(kTagFile), {paramkey, extension, defaultValue});
}

void SISMessageWriter::outNumber(const QString& paramkey, const QString& extension,
                                 const QString& defaultValue) {
    writeOut(Text(kTagNumber), {paramkey, extension, defaultValue});
}

void SISMessageWriter::outDate(const QString& paramkey, const QString& startdate,
                               const QString& enddate, const QString& defaultValue) {
    writeOut(Text(kTagDate), {paramkey, startdate, enddate, defaultValue});
}

void SISMessageWriter::outTest(const QString& success, const QString& group,
                               const QString& message) {
    writeOut(Text(kTagTest), {group, success, message});
}

void SISMessageWriter::outStatus(const QString& success, const QString& date,
                                 const QString& message) {
    writeOut(Text(kTagStatus), {success, date, message});
}

void SISMessageWriter::outManage(const QString& success, const QString& message) {
    writeOut(Text(kTagManage), {success, message});
}

void SISMessageWriter::outProgress(const QString& progress_type, int progress_total) {
    // Only -1 stands for no total; 0 is written as the field "0".
    if (progress_total == -1)
        writeOut(progress_type, {});
    else
        writeOut(progress_type, {QString::number(progress_total)});
}

void SISMessageWriter::outProgress_increment(const QString& progress_message) {
    if (progress_message.isEmpty())
        writeOut(Text(kTagIncProgress), {});
    else
        writeOut(Text(kTagIncProgress), {progress_message});
#ifdef AUGURONS_TEST_HOOKS
    // The writer has flushed the step's line by now. The emptiness test keeps an unset hook from
    // matching a step without a message. The hook is not cleared after it fires, so it acts again
    // on every step with the same message.
    if (!changeAt_.isEmpty() && progress_message == changeAt_) {
        const std::string path = platform::FromOsPathBytes(changePath_);
        if (changeAction_ == QLatin1String("remove")) {
            platform::RemoveFile(path.c_str());
        } else if (changeAction_ == QLatin1String("rename")) {
            ReplaceByRenamedCopy(path);
        } else {
            const int fd =
                platform::OpenFile(path.c_str(), platform::FileAccess::Write,
                                   platform::FileCreation::OpenExisting, platform::FileLock::None);
            if (fd >= 0) {
                const std::int64_t size = platform::FileSize(fd);
                // Writing at offset size appends the four bytes. Any action other than the three
                // named words also ends in the truncation, where a 9-byte file keeps 4 bytes.
                if (changeAction_ == QLatin1String("grow"))
                    platform::WriteFileAt(fd, "//\r\n", 4, size);
                else
                    platform::TruncateFile(fd, size / 2);
                platform::CloseFile(fd);
            }
        }
    }
    // Raised after the file change, so both hooks can be set on the same step and the file is
    // already altered when the signal arrives.
    if (!stopAt_.isEmpty() && progress_message == stopAt_) std::raise(SIGTERM);
#endif
}

#ifdef AUGURONS_TEST_HOOKS
void SISMessageWriter::setChangeAtProgressForTesting(const QString& progress_message,
                                                     const QString& action,
                                                     const QByteArray& osPath) {
    changeAt_ = progress_message;
    changeAction_ = action;
    changePath_ = osPath;
}

void SISMessageWriter::setStopAtProgressForTesting(const QString& progress_message) {
    stopAt_ = progress_message;
}
#endif

void SISMessageWriter::outProgress_warning(const QString& progress_message) {
    // The test hooks are not consulted here; they react to outProgress_increment alone.
    if (progress_message.isEmpty())
        writeOut(Text(kTagIncProgress), {});
    else
        writeOut(Text(kTagWarnProgress), {progress_message});
}

void SISMessageWriter::outSetting(const QString& progress_type, int progress_total) {
    outProgress(progress_type, progress_total);
}

void SISMessageWriter::outSetting_increment(const QString& setting_type, const QString& group,
                                            const QString& key, const QString& value) {
    writeOut(setting_type, {group, key, value});
}

void SISMessageWriter::outSetting_increment(const QString& setting_type, const QString& group,
                                            const QString& key, const QString& value,
                                            const QString& grouping) {
    // An empty grouping still adds its separator, so this line differs from that of the overload
    // without the argument.
    writeOut(setting_type, {group, key, value, grouping});
}

void SISMessageWriter::outWarning(const QString& key, const QString& message) {
    writeQueued();
    writeOut(Text(kTagWarning), {key, message});
}

void SISMessageWriter::outMissing(const QString& paramkey, const QString& message) {
    QString line = formatLine(Text(kTagMissing), {paramkey, message});
    // Lines are compared after cleaning, so two messages that differ only in a TAB against a blank
    // count as one. Once the queue has been written, the same line can be queued again.
    if (!missing_.contains(line)) missing_.append(line);
}

void SISMessageWriter::outError(const QString& key, const QString& message) {
    writeQueued();
    writeErr(Text(kTagError), {key, message});
}

void SISMessageWriter::clearMessages() {
    missing_.clear();
}
