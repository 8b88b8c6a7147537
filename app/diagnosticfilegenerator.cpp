#include "app/diagnosticfilegenerator.h"

#include <QDateTime>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "core/xexception.h"
#include "core/xfile.h"
#include "core/xfolderiterator.h"
#include "core/xpseudonyms.h"
#include "core/xstop.h"
#include "core/xtextscramble.h"
#include "framework/appinfo.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/path.h"

const char DiagnosticFileGenerator::kFallbackFolderName[] = "Augurons Diagnostics";
const char DiagnosticFileGenerator::kErrorFileName[] = "Diagnostic_Error.txt";
const char DiagnosticFileGenerator::kSiteFileName[] = "Siteig.xml";

namespace {

constexpr char kPackageExtension[] = ".kxi";
// The extract logs among the school's "*.txt" files end so, in any letter case.
constexpr const char* kExtractLogEndings[] = {"RunLog.txt", "ExtractLog.txt"};

bool EndsWithNoCase(const char* text, const char* ending) {
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(ending);
    if (m > n) return false;
    for (std::size_t i = 0; i < m; ++i) {
        if (platform::AsciiToLower(static_cast<unsigned char>(text[n - m + i])) !=
            platform::AsciiToLower(static_cast<unsigned char>(ending[i]))) {
            return false;
        }
    }
    return true;
}

// The ending of an extract log's name, as the folder spells it; null for another file.
const char* ExtractLogEnding(const char* name) {
    for (const char* ending : kExtractLogEndings) {
        if (EndsWithNoCase(name, ending)) return name + std::strlen(name) - std::strlen(ending);
    }
    return nullptr;
}

// The name an extract log goes under: the school's part of it under the support run's
// pseudonym, the ending that says what it is kept.
XString ShippedLogName(const char* name, const char* ending) {
    XString stem;
    stem.AssignBytes(name, static_cast<int>(ending - name));
    XString shipped = stem.Length() > 0 ? XPseudonyms::Run().Name(stem) : stem;
    shipped.Append(ending);
    return shipped;
}

// A markup file's bytes with the text and attribute values scrambled as another program's log
// is, the markup kept: the element and attribute names, the declaration, the entities.
QByteArray ScrubbedMarkup(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    const auto scrambled = [&out](const QByteArray& text) {
        XString value;
        value.AssignBytes(text.constData(), text.size());
        XTextScramble(value);
        out.append(value.CStr(), value.Length());
    };
    int i = 0;
    const int n = bytes.size();
    const auto copyUntil = [&](const char* end, bool scramble) {
        const int at = bytes.indexOf(end, i);
        const int stop = at < 0 ? n : at + static_cast<int>(std::strlen(end));
        const int body = at < 0 ? n : at;
        if (scramble)
            scrambled(bytes.mid(i, body - i));
        else
            out.append(bytes.mid(i, body - i));
        out.append(bytes.mid(body, stop - body));
        i = stop;
    };
    while (i < n) {
        if (bytes.mid(i, 4) == "<!--") {
            out.append("<!--");
            i += 4;
            copyUntil("-->", true);
        } else if (bytes.mid(i, 9) == "<![CDATA[") {
            out.append("<![CDATA[");
            i += 9;
            copyUntil("]]>", true);
        } else if (bytes.mid(i, 2) == "<?") {
            copyUntil("?>", false);
        } else if (bytes[i] == '<') {
            // Names as they are; a quoted value scrambled.
            while (i < n && bytes[i] != '>') {
                const char c = bytes[i];
                out.append(c);
                ++i;
                if (c != '"' && c != '\'') continue;
                const int close = bytes.indexOf(c, i);
                const int end = close < 0 ? n : close;
                scrambled(bytes.mid(i, end - i));
                i = end;
                if (i < n) out.append(bytes[i++]);
            }
            if (i < n) out.append(bytes[i++]);
        } else {
            // An entity ("&amp;", "&#233;") is markup; any other '&' is text.
            int end = i;
            if (bytes[i] == '&') {
                int semicolon = i + 1;
                while (semicolon < n && semicolon - i <= 10 &&
                       (platform::AsciiIsAlnum(static_cast<unsigned char>(bytes[semicolon])) ||
                        bytes[semicolon] == '#'))
                    ++semicolon;
                if (semicolon < n && semicolon > i + 1 && bytes[semicolon] == ';') {
                    out.append(bytes.mid(i, semicolon + 1 - i));
                    i = semicolon + 1;
                    continue;
                }
                end = i + 1;
            }
            while (end < n && bytes[end] != '<' && bytes[end] != '&') ++end;
            scrambled(bytes.mid(i, end - i));
            i = end;
        }
    }
    return out;
}

bool IsLink(std::uint32_t attributes) {
    return (attributes & kXFileAttrLink) != 0;
}

// A folder spec for a narrow path with or without its closing separator.
XFileSpec FolderSpec(const char* path) {
    std::string text = path;
    if (!text.empty() && text.back() != '\\' && text.back() != '/') text.push_back('\\');
    return XFileSpec(text.c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
}

// A copy of a log with its bytes rewritten for leaving the school. The copy is made first and
// rewritten in place, so that it keeps the source's time like every copy; nothing half-rewritten
// is left for the archive.
void CopyRewrittenInto(const XFileSpec& source, const XFileSpec& folder, const char* name,
                       const std::function<QByteArray(const QByteArray&)>& rewrite) {
    XFileSpec destination(folder);
    destination.SetName(name);
    source.CopyTo(destination);
    QFile copy(platform::ToOsPathString(destination.Path()));
    if (!copy.open(QIODevice::ReadWrite))
        XThrowError(5, "Error copying %s to %s", source.Path(), destination.Path());
    const QByteArray bytes = copy.readAll();
    const QByteArray rewritten = rewrite(bytes);
    if (rewritten == bytes) return;
    const QDateTime modified = copy.fileTime(QFileDevice::FileModificationTime);
    if (!copy.resize(0) || !copy.seek(0) || copy.write(rewritten) != rewritten.size() ||
        !copy.flush()) {
        copy.close();
        copy.remove();
        XThrowError(112, "Error copying %s to %s", source.Path(), destination.Path());
    }
    copy.setFileTime(modified, QFileDevice::FileModificationTime);
}

// The spellings of the school's folder that a text leaving the school must not carry: those of
// the command's data folder, and those of the school's folder as the generator was given it.
QStringList FolderSpellings(const XFileSpec& schoolFolder) {
    QStringList spellings = logtext::DataFolderSpellings();
    if (!schoolFolder.IsEmpty())
        spellings += logtext::SpellingsOf(platform::ToOsPathString(schoolFolder.Path()));
    return spellings;
}

// The program's own log leaves the school with the values it quotes from the school's data
// scrambled.
void CopyLogInto(const XFileSpec& source, const XFileSpec& folder, const char* name,
                 const QStringList& spellings) {
    CopyRewrittenInto(source, folder, name, [&spellings](const QByteArray& bytes) {
        return LogManager::scrubbedCopy(bytes, spellings);
    });
}

// Another program's log (a run or extract log of the school's extract tools): nothing marks its
// values, so every letter and digit of it is replaced, keeping its lines, punctuation and
// lengths.
void CopyForeignLogInto(const XFileSpec& source, const XFileSpec& folder, const char* name) {
    CopyRewrittenInto(source, folder, name, [](const QByteArray& bytes) {
        XString text;
        text.AssignBytes(bytes.constData(), bytes.size());
        XTextScramble(text);
        return QByteArray(text.CStr(), text.Length());
    });
}

// The program's own dated log: its name, a dash, the date as yyyy-MM-dd and ".log", in any
// letter case. Another program's "*.log" is no log of ours and stays at the school.
bool IsOwnLog(const char* name) {
    const std::size_t base = std::strlen(appinfo::kShortName);
    const std::size_t length = std::strlen(name);
    if (length != base + 15) return false;
    for (std::size_t i = 0; i < base; ++i) {
        if (platform::AsciiToLower(static_cast<unsigned char>(name[i])) !=
            platform::AsciiToLower(static_cast<unsigned char>(appinfo::kShortName[i])))
            return false;
    }
    const char* rest = name + base;
    for (std::size_t i = 0; i < 11; ++i) {
        const bool dash = i == 0 || i == 5 || i == 8;
        if (dash ? rest[i] != '-' : !platform::AsciiIsDigit(static_cast<unsigned char>(rest[i])))
            return false;
    }
    return EndsWithNoCase(name, ".log");
}

class ImportPackageWriter : public DiagnosticPackageWriter {
public:
    ImportPackageWriter(SchoolList* schoolList, KVLDBDatabase* localDatabase,
                        const ProviderFilters& filters, QObject* logReceiver)
        : import_(schoolList, localDatabase, &filters, logReceiver, false) {}

    bool GenerateDiagnosticFile(const XFileSpec& packageFile, const XString& schoolName,
                                const XFileSpec& schoolFolder) override {
        return import_.GenerateDiagnosticFile(packageFile, schoolName, schoolFolder);
    }

private:
    KVUniversalImport import_;
};

}  // namespace

DiagnosticPackageWriter::~DiagnosticPackageWriter() = default;

DiagnosticPackageWriterFactory ImportPackageWriterFactory() {
    return [](SchoolList* schoolList, KVLDBDatabase* localDatabase, const ProviderFilters& filters,
              QObject* logReceiver) -> std::unique_ptr<DiagnosticPackageWriter> {
        return std::make_unique<ImportPackageWriter>(schoolList, localDatabase, filters,
                                                     logReceiver);
    };
}

DiagnosticFileGenerator::DiagnosticFileGenerator(DiagnosticPackageWriterFactory factory)
    : QObject(nullptr), factory_(std::move(factory)) {}

DiagnosticFileGenerator::~DiagnosticFileGenerator() = default;

bool DiagnosticFileGenerator::GenerateDiagnostics(KVLDBDatabase* localDatabase,
                                                  SchoolList* schoolList,
                                                  const ProviderFilters& providerFilters,
                                                  QObject* logManager, const char* targetFolder) {
    schoolList_ = schoolList;
    localDatabase_ = localDatabase;
    missingFiles_.clear();

    XFileSpec target;
    if (targetFolder == nullptr || targetFolder[0] == '\0') {
        target = FolderSpec(platform::DesktopFolder().c_str());
        target.AppendFolder(kFallbackFolderName);
    } else {
        target = FolderSpec(targetFolder);
    }
    if (target.Exists()) {
        // What an earlier run left must not be taken for this run's files; when it cannot all
        // go, a fresh sub-folder keeps the two apart.
        try {
            target.DeleteTree();
        } catch (...) {
            target.AppendFolder(kFallbackFolderName);
        }
    } else {
        target.Create();
    }
    targetFolder_ = target;

    if (schoolList_ == nullptr) return true;
    for (int i = 0; i < schoolList_->Count(); ++i) {
        const SchoolImportEntry* school = schoolList_->At(i);
        const QString name = platform::NarrowToQt(school->Name.CStr());
        emit writeProgressIncrement(QStringLiteral("Diagnostics for ") + name +
                                    QStringLiteral("..."));
        GenerateSchool(providerFilters, target, school->Name, school->Folder, logManager);
        emit writeProgressIncrement(QStringLiteral("Finished diagnostics for ") + name +
                                    QStringLiteral("..."));
    }
    return true;
}

void DiagnosticFileGenerator::GenerateSchool(const ProviderFilters& providerFilters,
                                             const XFileSpec& targetFolder,
                                             const XString& schoolName,
                                             const XFileSpec& schoolFolder, QObject* logManager) {
    XFileSpec diagnostics(targetFolder);
    diagnostics.AppendFolderString(schoolName);
    diagnostics.Create();

    std::unique_ptr<DiagnosticPackageWriter> writer;
    if (factory_) writer = factory_(schoolList_, localDatabase_, providerFilters, logManager);

    // Every part goes whatever another does: a support file that cannot be copied (a run log the
    // export tool holds open) leaves the package and the log their place in the archive.
    std::vector<LogMessage> failures;
    const bool folderExists = !schoolFolder.IsEmpty() && schoolFolder.Exists();
    if (folderExists) CopySchoolFiles(schoolFolder, diagnostics, failures);
    try {
        XFileSpec package(diagnostics);
        XString packageName(schoolName);
        packageName.Append(kPackageExtension);
        package.SetNameString(packageName);
        if (writer) writer->GenerateDiagnosticFile(package, schoolName, schoolFolder);
    } catch (const XStopped&) {
        throw;
    } catch (const XException& e) {
        failures.push_back(LogMessage("%1 : %2", logtext::Failure(e.what()), e.OsError()));
    }
    // The log after the package: its copy gives the keys it quotes the pseudonyms the package
    // gave them.
    if (folderExists) CopyOwnLog(schoolFolder, diagnostics, failures);
    if (failures.empty()) return;
    for (const LogMessage& failure : failures)
        emit writeLog(loglevel::kDebug, failure,
                      QStringLiteral("DiagnosticFileGenerator::GenerateSchool"));
    WriteErrorFile(diagnostics, failures, FolderSpellings(schoolFolder));
}

void DiagnosticFileGenerator::CopySupportFile(const XFileSpec& source, const XFileSpec& diagnostics,
                                              const XString& name,
                                              const std::function<void(const XFileSpec&)>& copy,
                                              std::vector<LogMessage>& failures) {
    try {
        copy(source);
    } catch (const XStopped&) {
        throw;
    } catch (const XException& e) {
        XFileSpec destination(diagnostics);
        destination.SetNameString(name);
        failures.push_back(LogMessage("Error copying %1 to %2 : %3", logtext::File(source),
                                      logtext::File(destination), e.OsError()));
        missingFiles_.append(platform::NarrowToQt(source.Name() != nullptr ? source.Name() : ""));
    }
}

void DiagnosticFileGenerator::CopySchoolFiles(const XFileSpec& schoolFolder,
                                              const XFileSpec& diagnostics,
                                              std::vector<LogMessage>& failures) {
    const std::string site = platform::FindNameNoCase(schoolFolder.Path(), kSiteFileName);
    if (!site.empty()) {
        XFileSpec source(schoolFolder);
        source.SetName(site.c_str());
        // A link is no file of the school's: the package leaves the school, and the link could
        // point anywhere its user can read.
        platform::PathStatus status;
        if (platform::StatPath(source.Path(), &status, false) && !status.isFolder && !status.isLink)
            CopySupportFile(
                source, diagnostics, XString(kSiteFileName),
                [&](const XFileSpec& file) {
                    CopyRewrittenInto(file, diagnostics, kSiteFileName, ScrubbedMarkup);
                },
                failures);
    }

    XFileSpec entry;
    std::uint32_t attributes = 0;
    XFolderIterator texts(schoolFolder, "*.txt", kXListFiles);
    for (bool more = texts.First(entry, &attributes); more; more = texts.Next(entry, &attributes)) {
        if (IsLink(attributes)) continue;
        const char* ending = ExtractLogEnding(entry.Name());
        if (ending == nullptr) continue;
        const XString name = ShippedLogName(entry.Name(), ending);
        CopySupportFile(
            entry, diagnostics, name,
            [&](const XFileSpec& file) { CopyForeignLogInto(file, diagnostics, name.CStr()); },
            failures);
    }
}

void DiagnosticFileGenerator::CopyOwnLog(const XFileSpec& schoolFolder,
                                         const XFileSpec& diagnostics,
                                         std::vector<LogMessage>& failures) {
    XFileSpec entry;
    std::uint32_t attributes = 0;
    XFolderIterator logs(schoolFolder, "*.log", kXListFiles);
    XFileSpec last;
    for (bool more = logs.First(entry, &attributes); more; more = logs.Next(entry, &attributes)) {
        if (!IsLink(attributes) && IsOwnLog(entry.Name())) last = entry;
    }
    if (last.IsEmpty()) return;
    const QStringList spellings = FolderSpellings(schoolFolder);
    CopySupportFile(
        last, diagnostics, XString(last.Name()),
        [&](const XFileSpec& file) { CopyLogInto(file, diagnostics, file.Name(), spellings); },
        failures);
}

void DiagnosticFileGenerator::WriteErrorFile(const XFileSpec& diagnostics,
                                             const std::vector<LogMessage>& failures,
                                             const QStringList& spellings) {
    XFileSpec path(diagnostics);
    path.SetName(kErrorFileName);
    // It goes into the archive: written as the log's copy is, its values scrambled. One line a
    // failure, the last without a line end.
    QByteArray text;
    for (const LogMessage& failure : failures) {
        if (!text.isEmpty()) text += "\r\n";
        text += LogManager::scrubbedText(failure, spellings);
    }
    // The failure is already in hand and goes to the log; one that stops its own report must not
    // also stop the schools after it.
    try {
        XFile file;
        file.Open(path, kXFileWrite);
        XString bytes;
        bytes.AssignBytes(text.constData(), text.size());
        file.WriteString(bytes);
        file.Close();
    } catch (const XException&) {
    }
}
