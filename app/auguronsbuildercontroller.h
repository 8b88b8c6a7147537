#pragma once
// The program's controller: the one builder that main constructs. It fills the builder's hooks
// with this program's work: the run and support commands, the test command's check of the data
// folder, the answer for its hidden parameter "supportbutton", the command's local database in a
// temporary folder of its own, and the removal of that folder at the end of every command.
//
// It declares no Qt meta-object of its own: it answers to the class name "BuilderBase".
#include <QString>

#include "app/builderbase.h"
#include "core/xfilespec.h"

class AuguronsBuilderController : public BuilderBase {
public:
    // Sets 35 extra progress steps and registers the parameters.
    AuguronsBuilderController();
    ~AuguronsBuilderController() override;

    // Removes the command's temporary folder with everything in it, when there is one.
    void cleanUp() override;
    // mode 0: run, 1: support; any other mode returns 1 at once.
    int commandRun(int mode) override;
    // Succeeds when the data folder (option "path") exists.
    int testParameters(QString group, QString& message) override;
    int returnHiddenParam(const QString& key) override;
    // No list parameters: 0, and nothing written.
    int returnListParam(QString key) override;
    // Makes the command's temporary folder, named after the last part of the data path.
    void loadLocalDatabase(QString path) override;
    // commandRun(-1), so 1.
    int runBuilder() override;
    void defineBuilderParams() override;

    // The folder that holds the local database's folder; empty when there is none.
    const XFileSpec& tempFolder() const { return tempFolder_; }

private:
    XFileSpec tempFolder_;
};
