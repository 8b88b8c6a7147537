#include "app/auguronsbuildercontroller.h"

#include <QDir>

#include "app/framework/paramkey.h"
#include "app/framework/statictables.h"

using namespace framework;

namespace {

constexpr int kExtraProgressSteps = 35;

}  // namespace

AuguronsBuilderController::AuguronsBuilderController() {
    setExtraProgressSteps(kExtraProgressSteps);
    initialize();
}

AuguronsBuilderController::~AuguronsBuilderController() = default;

void AuguronsBuilderController::defineBuilderParams() {
    using namespace paramkeys;
    addParam(kGlobal.name(), kSupportButton.name(), QStringLiteral("Generate KXI"),
             QString::fromLatin1(kTypeHidden),
             QStringLiteral("Generate a diagnostic file for this school"), QString(""));
    addGroupPrerequisite(kSupport.name(), kGlobal.name());
}

void AuguronsBuilderController::loadLocalDatabase(QString path) {
    if (path.isEmpty()) {
        emit writeLog(8, QStringLiteral("No path so no local database loaded."),
                      QStringLiteral("AuguronsBuilderController"));
        return;
    }
    // The last part of the path, empty parts kept, so a path ending in a separator has none.
    // "/" separates too: the path may come from a POSIX shell.
    QString internal = path;
    internal.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Through Latin-1 like every narrow path, so the folder made and the file spec that removes it
    // name the same folder.
    const QString name = QString::fromLatin1(internal.split(QLatin1Char('\\')).last().toLatin1());
    const QString folder = CreateTempLocalDBFolder(name);
    if (folder.isEmpty()) return;
    // The local database itself is opened here once the record-file engine exists; until then
    // the command's temporary folder is all there is.
    XFileSpec spec(folder);
    spec.GoUp();
    tempFolder_ = spec;
}

void AuguronsBuilderController::cleanUp() {
    if (tempFolder_.IsEmpty()) return;
    // Forgotten first: a second clean-up after a failed one must not try again.
    const XFileSpec folder = tempFolder_;
    tempFolder_ = XFileSpec();
    if (folder.Exists()) folder.Delete();
}

int AuguronsBuilderController::commandRun(int mode) {
    if (mode != 0 && mode != 1) return 1;
    // Counting the extract files, the school entry and the update itself come with the local
    // database and the import.
    emit writeProgress(QString::fromLatin1(kTagStartProgress), getExtraProgressSteps());
    if (tempFolder_.IsEmpty()) return 1;
    emit writeProgressIncrement(QStringLiteral("Augurons Generated."));
    emit writeProgress(QString::fromLatin1(kTagEndProgress), -1);
    emit writeProgress(QString::fromLatin1(kTagBuilderComplete), -1);
    return 0;
}

int AuguronsBuilderController::runBuilder() {
    return commandRun(-1);
}

int AuguronsBuilderController::testParameters(QString group, QString& message) {
    emit writeProgressIncrement(QStringLiteral("Beginning test..."));
    const QString path = getParamValue(paramkeys::kPath.name());
    QString osPath = path;
    osPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.isEmpty() && QDir(osPath).exists()) {
        message = QStringLiteral("All parameters are valid.");
        emit writeTest(QString::fromLatin1(kTestSuccess), group, message);
        return 0;
    }
    message = QStringLiteral("Input Folder ") + path + QStringLiteral(" does not exist.");
    emit writeError(QStringLiteral("Testing"), message);
    emit writeTest(QString::fromLatin1(kTestFail), group, message);
    return 1;
}

int AuguronsBuilderController::returnHiddenParam(const QString& key) {
    int n = 0;
    if (validationNumber(&n)) {
        emit writeHidden(key, QStringLiteral("Generate KXI"), QString(),
                         QStringLiteral("Create diagnostic file."), QString());
        return n;
    }
    const ParamDefinition* definition = paramDefinitions(key);
    if (key == paramkeys::kSupportButton.name() && definition != nullptr) {
        emit writeHidden(key, definition->type(), definition->paramname(), definition->help(),
                         QString());
        return 0;
    }
    emit writeError(QStringLiteral("param_hidden"),
                    QStringLiteral("No results specified for this type of hidden param"));
    return 1;
}

int AuguronsBuilderController::returnListParam(QString) {
    return 0;
}
