// Where a top-level extract starts: the settings each one starts with, and the pragmas by which
// one file stands for several, as the diagnostic package does. "#pragma defaults" ends what a
// top-level extract ends and starts afresh, through the very reset the start of a file makes;
// "#pragma notread" says a part could not be read whole, which fails the night as that part
// failed the school's; "#pragma kept" names values the school's night kept from its last saved
// night, which the package could not carry: the replay says it builds without them.
#include <QDir>

#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "import/kvimportfiles.h"
#include "import/kvimportpackage.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"

void KVUniversalImport::ResetParserState() {
    settings_ = FileSettings();
    state_->nameFormat.SetPattern("");
    state_->aliasTable.Clear();
    state_->columnTable.Clear();
}

bool KVUniversalImport::Package::ReadPragma(KVUniversalImport& import, const XString& name,
                                            char separator) {
    const char* method = "KVUniversalImport::ProcessPragma";
    if (name.Equals("defaults")) {
        // The end of a file completes its marks and names its refused dates; what a file sets
        // ends with it.
        import.ResetEventsHeaderState();
        import.ReportUnreadDates();
        import.ResetForTopLevelFile();
        import.state_->expectHeader = true;
        import.GiveQuotes(import.CurrentFile());
        import.Echo(kExtractStart);
        import.ReportTrailingText(separator, "data", method);
        return true;
    }
    if (name.Equals("notread")) {
        const LogMessage message(
            "%1 A part of the extract was not read whole here (#pragma notread): the night fails.",
            import.FilePosition());
        import.Log(loglevel::kError, message, method);
        import.Account().NotRead(QDir::cleanPath(kvimport::OsPath(import.CurrentFile()->Spec())),
                                 message);
        import.ReportTrailingText(separator, "data", method);
        return true;
    }
    if (name.Equals("kept")) {
        XString kind;
        import.ReadArgument(separator, kind);
        import.Log(loglevel::kWarning,
                   LogMessage("%1 The school's night kept the values of %2 as its last saved night "
                              "cached them (#pragma kept): the package could not carry them, and "
                              "this night is built without them.",
                              import.FilePosition(), logtext::Header(kind)),
                   method);
        import.ReportTrailingText(separator, "data", method);
        return true;
    }
    return false;
}
