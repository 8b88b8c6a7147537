#pragma once
// The writer of the diagnostic package's own blocks and of its copy of each header and data line,
// with every value that could name or reach a person anonymised. Only the import's own sources
// include it.
#include <QString>

#include <set>
#include <string>

#include "core/xstring.h"
#include "framework/logtext.h"
#include "import/kvuniversalimport.h"

class KVImportField;
struct SchoolImportEntry;

// It lives while GenerateDiagnosticFile writes the package; the importer must outlive it.
class KVUniversalImport::Package {
public:
    explicit Package(KVUniversalImport& import) : import_(import) {}
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // "// ", the text and CR LF.
    void EchoComment(const char* text);
    void EchoComment(const XString& text);
    // The package's (empty) school configuration block, and its block of the data filters.
    void EchoSchoolConfiguration();
    void EchoCardPrefs();
    // The package's copy of the current header and data line.
    void EchoHeader();
    void EchoDataLine();
    // Each input its reading found not read whole and not carried yet: a comment saying why, as
    // the log's copy says it, then the line that fails the replay's night there as the part failed
    // the school's, and a line of the support run's log naming it. Whether any was carried.
    bool CarryNotRead();
    // Each kind of value the night kept as the last saved night cached it, of a table an extract
    // that came left out: the package holds none of it, and its replay, which has no last night,
    // builds without it. A comment naming it, the line by which the replay says so, and a line of
    // the support run's log.
    void CarryKept(const SchoolImportEntry& entry);
    // A failure that ended the reading of the input at path: said in the log, and the input not
    // read, so that the package carries it and is written on.
    void NoteNotRead(const QString& path, const LogMessage& why);
    bool CarriedAny() const { return !carried_.empty(); }

    // The pragmas by which the package's one file stands for several top-level extracts, read
    // as any night reads them: "defaults", "notread" and "kept", with the text after them; false
    // for any other name, of which nothing is read.
    static bool ReadPragma(KVUniversalImport& import, const XString& name, char separator);
    // Its line where each extract begins, which starts it with the defaults, and its line where a
    // part it holds was not read whole, which fails the night there.
    static constexpr char kExtractStart[] = "#pragma defaults\r\n";
    static constexpr char kNotRead[] = "#pragma notread\r\n";
    // Its line naming, after a blank, a kind of value the school's night kept and the package
    // does not hold (by the column that makes it, as CarryKept names it).
    static constexpr char kKept[] = "#pragma kept";

private:
    // A header column's name as the package writes it: the school's own words (an alias, a
    // custom field's name, a column the vocabulary does not know) never in clear.
    XString PackageColumnName(const KVImportField* field) const;
    // A column another column's modifier names (~, +): as the package writes that column's name
    // when the header holds it (resolved), else a vocabulary name as it is and any other name
    // under its pseudonym.
    XString PackageReferenceName(const XString& name, const KVImportField* resolved) const;
    // The column of the current header whose header text is name; null for none.
    const KVImportField* ResolvedReference(const XString& name) const;
    // The column's value is written whole, its concatenation parts joined: a key, reference or
    // name goes under the pseudonym of the whole, which is what other lines name it by.
    bool WrittenWhole(const KVImportField& field) const;
    // A value of the column, or a modifier's text that names one, as the package writes it.
    XString AnonymisedValue(KVImportField* field, XString value);
    // The column's value on the current line as the package writes it: without its
    // concatenation parts, anonymised by the column's field.
    XString DiagnosticValue(KVImportField* field);
    // Moves a readable birth date back by at least one day and at most 10 months and 9 days, in
    // the current date format; scrambles an unreadable one as text.
    void ScrambleBirthdate(XString& value);
    // A value kept because the replay needs it, when it reads as what its column holds (a date,
    // a time, a number, a flag, a code); anything else anonymised like text.
    void CheckKeptValue(KVImportField* field, XString& value);
    // A header modifier's value, anonymised as the column's values are, so that it selects the
    // same values in the replay.
    XString DiagnosticModifier(KVImportField* field, const XString& text);

    KVUniversalImport& import_;
    // The codes the replay's code tables define, as the import compares them.
    std::set<std::string> diagnosticCodes_;
    // The inputs whose failure the package carries.
    std::set<QString> carried_;
};
