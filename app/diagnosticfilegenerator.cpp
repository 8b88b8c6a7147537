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

bool IsExtractLog(const char* name) {
    for (const char* ending : kExtractLogEndings) {
        if (EndsWithNoCase(name, ending)) return true;
    }
    return false;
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

void CopyInto(const XFileSpec& source, const XFileSpec& folder, const char* name) {
    XFileSpec destination(folder);
    destination.SetName(name);
    source.CopyTo(destination);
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

// The program's own log leaves the school with the values it quotes from the school's data
// scrambled.
void CopyLogInto(const XFileSpec& source, const XFileSpec& folder, const char* name,
                 const QString& dataFolder) {
    QStringList spellings = logtext::DataFolderSpellings();
    spellings += logtext::SpellingsOf(dataFolder);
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

    try {
        const bool folderExists = !schoolFolder.IsEmpty() && schoolFolder.Exists();
        if (folderExists) CopySchoolFiles(schoolFolder, diagnostics);
        XFileSpec package(diagnostics);
        XString packageName(schoolName);
        packageName.Append(kPackageExtension);
        package.SetNameString(packageName);
        if (writer) writer->GenerateDiagnosticFile(package, schoolName, schoolFolder);
        // The log after the package: its copy gives the keys it quotes the pseudonyms the
        // package gave them.
        if (folderExists) CopyOwnLog(schoolFolder, diagnostics);
    } catch (const XStopped&) {
        throw;
    } catch (const XException& e) {
        XString message(e.what());
        message.Append(" : ");
        message.Append(XString(e.OsError()).CStr());
        WriteErrorFile(diagnostics, message);
        emit writeLog(loglevel::kDebug, LogMessage("%1", logtext::Failure(message.CStr())),
                      QStringLiteral("DiagnosticFileGenerator::GenerateSchool"));
    }
}

void DiagnosticFileGenerator::CopySchoolFiles(const XFileSpec& schoolFolder,
                                              const XFileSpec& diagnostics) {
    const std::string site = platform::FindNameNoCase(schoolFolder.Path(), kSiteFileName);
    if (!site.empty()) {
        XFileSpec source(schoolFolder);
        source.SetName(site.c_str());
        // A link is no file of the school's: the package leaves the school, and the link could
        // point anywhere its user can read.
        platform::PathStatus status;
        if (platform::StatPath(source.Path(), &status, false) && !status.isFolder && !status.isLink)
            CopyInto(source, diagnostics, kSiteFileName);
    }

    XFileSpec entry;
    std::uint32_t attributes = 0;
    XFolderIterator texts(schoolFolder, "*.txt", kXListFiles);
    for (bool more = texts.First(entry, &attributes); more; more = texts.Next(entry, &attributes)) {
        if (IsLink(attributes)) continue;
        if (IsExtractLog(entry.Name())) CopyForeignLogInto(entry, diagnostics, entry.Name());
    }
}

void DiagnosticFileGenerator::CopyOwnLog(const XFileSpec& schoolFolder,
                                         const XFileSpec& diagnostics) {
    XFileSpec entry;
    std::uint32_t attributes = 0;
    XFolderIterator logs(schoolFolder, "*.log", kXListFiles);
    XFileSpec last;
    for (bool more = logs.First(entry, &attributes); more; more = logs.Next(entry, &attributes)) {
        if (!IsLink(attributes) && IsOwnLog(entry.Name())) last = entry;
    }
    if (!last.IsEmpty())
        CopyLogInto(last, diagnostics, last.Name(), platform::ToOsPathString(schoolFolder.Path()));
}

void DiagnosticFileGenerator::WriteErrorFile(const XFileSpec& diagnostics, const XString& message) {
    XFileSpec path(diagnostics);
    path.SetName(kErrorFileName);
    // The failure is already in hand and goes to the log; one that stops its own report must not
    // also stop the schools after it.
    try {
        XFile file;
        file.Open(path, kXFileWrite);
        file.WriteString(message);
        file.Close();
    } catch (const XException&) {
    }
}
