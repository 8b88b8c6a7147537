// Every message that quotes a runtime value of the school's (a file or folder name, a key, a
// value, a header text) marks it, so that the copy of the log that leaves with the support
// package carries it scrambled. One row per such message: its source, its words, the token the
// row places in the school's data and the files that make the program write the message. The
// school's own log shows the token in the message (the row reaches the message), and nothing of
// the support zip holds it: no entry's bytes (log copy, Diagnostic_Error.txt, package, database
// copy), no entry's name, not the zip's comment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "tests/app/test_files.h"
#include "tests/app/zip_reader.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

const QString kExample = QString::fromUtf8(AUGURONS_EXAMPLE);

// A student the run builds from, so that a row's own file need not make the night whole.
const char kSchool[] = "StdKey\tStdLastName\r\nS100\tRoe\r\n*\r\n";

// A file of a row: its name in the data folder and its bytes. A name "link:x" makes x a link to
// the school's extract, "folder:x" a folder x, "closed:x" a folder x nobody may enter, "old:x"
// a file x written a month before the run's clock.
using RowFile = std::pair<QByteArray, QByteArray>;

struct TokenCase {
    const char* source;               // the file that writes the message
    const char* message;              // words of the message, as the school's own log shows it
    std::vector<const char*> tokens;  // the first is in the message's line in the school's log
    std::vector<RowFile> files;
    // The example school's extracts beside the row's files: for the messages of the build.
    bool example = false;
    // Files of a night run before, removed before the row's files are written: for the
    // messages that compare two nights.
    std::vector<RowFile> lastNight = {};
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.source << ": " << c.message;
}

// An extract of one table: its header, its lines.
QByteArray Table(const char* header, std::initializer_list<const char*> lines) {
    QByteArray bytes = QByteArray(header) + "\r\n";
    for (const char* line : lines) bytes += QByteArray(line) + "\r\n";
    return bytes + "*\r\n";
}

// A header one column wider than a header may be.
QByteArray WideTable(const char* firstColumn) {
    QByteArray header(firstColumn);
    for (int i = 0; i < 16384; ++i) header += "\tX";
    return header + "\r\nS1\r\n*\r\n";
}

// An extract whose includes go one level deeper than a run follows: "d1-<token>.txt" to
// "d64-<token>.txt", each including the next.
std::vector<RowFile> DeepIncludes(const char* token) {
    const auto name = [token](int level) {
        return "d" + QByteArray::number(level) + "-" + QByteArray(token) + ".txt";
    };
    std::vector<RowFile> files = {
        {"deep.kxe", "#include \"" + name(1) + "\"\r\n" + Table("StdKey", {"S1"})}};
    for (int level = 1; level <= 64; ++level)
        files.emplace_back(name(level), "#include \"" + name(level + 1) + "\"\r\n");
    return files;
}

// clang-format off
const TokenCase kCases[] = {
    // ---- the place of a line: its file's name in front of the message ----
    {"import/kvimportvaluereaders.cpp", "Date value [", {"TOKFN01", "TOKV01"},
     {{"d-TOKFN01.kxe", Table("StdKey\tStdBirthdate", {"S1\tTOKV01"})}}},
    {"import/kvimportvaluereaders.cpp", "Time value [", {"TOKFN02", "TOKV02"},
     {{"t-TOKFN02.kxe", Table("PerKey\tPerStartTime", {"P1\tTOKV02"})}}},
    {"import/kvimportvaluereaders.cpp", "DateTime value [", {"TOKFN03", "TOKV03"},
     {{"t-TOKFN03.kxe", Table("NoteStdRef\tNoteKey\tNoteDateTime", {"S100\tN1\tTOKV03"})}}},
    {"import/kvimportvaluereaders.cpp", "Currency value could not be translated", {"TOKFN04", "TOKV04"},
     {{"c-TOKFN04.kxe", Table("FeeStdRef\tFeeKey\tFeeDebit", {"S100\tF1\tTOKV04"})}}},
    {"import/kvimportvaluereaders.cpp", "Number value [", {"TOKFN05", "TOKV05"},
     {{"n-TOKFN05.kxe", Table("ConStdRef\tConKey\tConCallOrder", {"S100\tC1\tTOKV05"})}}},
    {"import/kvimportvaluereaders.cpp", "Unrecognized conduct severity", {"TOKFN06", "TOKV06"},
     {{"s-TOKFN06.kxe", Table("CndOutTypeKey\tCndOutTypeSeverity", {"O1\tTOKV06"})}}},
    {"import/kvimportvaluereaders.cpp", "Unrecognized medical condition severity", {"TOKFN07", "TOKV07"},
     {{"m-TOKFN07.kxe", Table("MedConditTypeKey\tMedConditTypeSeverity", {"A1\tTOKV07"})}}},
    {"import/kvimportvaluereaders.cpp", "Unrecognized medical history category", {"TOKFN08", "TOKV08"},
     {{"h-TOKFN08.kxe", Table("MedHistTypeKey\tMedHistTypeCategory", {"H1\tTOKV08"})}}},
    {"import/kvimportvaluereaders.cpp", "Unrecognized fee category", {"TOKFN09", "TOKV09"},
     {{"f-TOKFN09.kxe", Table("FeeStdRef\tFeeKey\tFeeDebit\tFeeCategoryRef", {"S100\tF1\t1\tTOKV09"})}}},
    {"import/kvimportpersondetails.cpp", "Unrecognized NoteSeverity", {"TOKFN10", "TOKV10"},
     {{"n-TOKFN10.kxe", Table("NoteStdRef\tNoteKey\tNoteSeverity", {"S100\tN1\tTOKV10"})}}},
    {"import/kvimportdatalines.cpp", "Data field present past end of header", {"TOKFN11", "TOKV11"},
     {{"x-TOKFN11.kxe", Table("StdKey\tStdLastName", {"S1\tRoe\tTOKV11"})}}},
    {"import/kvimportdatalines.cpp", "did not close before the line end", {"TOKFN12", "TOKV12"},
     {{"q-TOKFN12.kxe", Table("StdKey\tStdLastName", {"S1\t\"TOKV12"})}}},
    {"import/kvimportdatalines.cpp", "but the data appears to be CSV", {"TOKFN13", "TOKV13"},
     {{"v-TOKFN13.kxe", Table("StdKey\tStdLastName", {"S1,TOKV13"})}}},
    {"import/kvimportdatalines.cpp", "Found a repeated header line", {"TOKFN14"},
     {{"r-TOKFN14.kxe", Table("StdKey\tStdLastName", {"StdKey\tStdLastName", "S1\tRoe"})}}},
    {"import/kvimportdatalines.cpp", "names only columns of one kind of table", {"TOKFN14B"},
     {{"r-TOKFN14B.kxe", Table("StdKey\tStdLastName", {"S1\tRoe", "ConStdRef\tConKey", "S1\tC1"})}}},
    {"import/kvimportdatalines.cpp", "is empty: the line names no record", {"TOKFN15"},
     {{"e-TOKFN15.kxe", Table("ConStdRef\tConKey", {"\tC1"})}}},
    {"import/kvimportdatalines.cpp", "Blank period in attendance record", {"TOKFN16"},
     {{"a-TOKFN16.kxe", Table("AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef", {"S100\t20150501\t\tA"})}}},
    {"import/kvimportheader.cpp", "Tried to add blank header value", {"TOKFN17"},
     {{"b-TOKFN17.kxe", Table("StdKey\t \tStdLastName", {"S1\tx\tRoe"})}}},
    {"import/kvimportheader.cpp", "Tried to use as yet undefined lookup table", {"TOKFN18", "TOKV18"},
     {{"l-TOKFN18.kxe", Table("StdKey\tStdLastName@TOKV18", {"S1\tRoe"})}}},
    {"import/kvimportheader.cpp", "but already had key field", {"TOKFN19"},
     {{"k-TOKFN19.kxe", Table("StdKey\tTchKey", {"S1\tT1"})}}},
    {"import/kvimportheader.cpp", "Header does not contain a key field", {"TOKFN20"},
     {{"h-TOKFN20.kxe", Table("StdLastName", {"Roe"})}}},
    {"import/kvimportheader.cpp", "results will use AttSecRef", {"TOKFN21"},
     {{"a-TOKFN21.kxe", Table("AttStdRef\tAttDate\tAttSecRef\tAttTimeFrameRef", {"S100\t20150501\tX\tY"})}}},
    {"import/kvimportheader.cpp", "results will use the first, ignore the second", {"TOKFN22"},
     {{"a-TOKFN22.kxe", Table("AttStdRef\tAttDate\tAttPerRef\tAttTimeSlot", {"S100\t20150501\t1\t1"})}}},
    {"import/kvimportheader.cpp", "does not match key field", {"TOKALIASX"},
     {{"alias.kxe", "#alias TOKALIASX TchLastName\r\n" + Table("StdKey\tTOKALIASX", {"S1\tRoe"})}}},
    {"import/kvimportheader.cpp", "does not match key field", {"TOKCUSTB"},
     {{"custom.kxe", "#custombasicfield TOKCUSTB \"Bus\"\r\n" + Table("StdKey\tTchTOKCUSTB", {"S1\tRoe"})}}},
    {"import/kvimportheader.cpp", "Could not find specified ignore field", {"TOKDEPNAME"},
     {{"depends.kxe", Table("StdKey\tStdNote~\"TOKDEPNAME\"", {"S1\tnote"})}}},
    {"import/kvimportdirectives.cpp", "no headers processed since last table", {"TOKFN23"},
     {{"s-TOKFN23.kxe", Table("StdKey", {"S1"}) + "*\r\n"}}},
    {"import/kvimportdirectives.cpp", "Data found at end of line", {"TOKV24"},
     {{"end.kxe", "#TOKHASH TOKV24\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvimportdirectives.cpp", "does not exist in Import Folder.", {"TOKV25"},
     {{"inc.kxe", "#include \"TOKV25.kxe\"\r\n" + Table("StdKey", {"S1"})}}},
    {"app/auguronsbuildercontroller.cpp", "cannot correctly calculate import size", {"TOKV26"},
     {{"inc.kxe", "#include \"TOKV26.kxe\"\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvimportdirectives.cpp", "skipping #safeinclude", {"TOKV27"},
     {{"inc.kxe", "#safeinclude \"TOKV27.kxe\"\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvimportdirectives.cpp", "Tried to redefine standard field", {"TOKFN28"},
     {{"r-TOKFN28.kxe", "#custombasicfield LastName \"Last\"\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvimportdirectives.cpp", "could not be read with the date format", {"TOKBADEXP"},
     {{"export.kxe", "#pragma exportdate TOKBADEXP\r\n" + Table("StdKey\tStdLastName", {"S1\tRoe"})}}},
    // The pattern itself is a setting, which the package's pragma keeps as the school wrote it.
    {"import/kvimportdirectives.cpp", "Name format", {"TOKFN29"},
     {{"n-TOKFN29.kxe", "#pragma nameformat TOKV29\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvimportdirectives.cpp", "must specify two strings of equal length", {"TOKFN30"},
     {{"q-TOKFN30.kxe", "#pragma quotes \"ab\" \"c\" \"\"\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvimportdirectives.cpp", "#pragma creator was called multiple times", {"TOKFN31"},
     {{"a.kxe", "#pragma creator One\r\n" + Table("StdKey", {"S1"})},
      {"b-TOKFN31.kxe", "#pragma creator Two\r\n" + Table("StdKey", {"S2"})}}},
    {"import/kvimportfees.cpp", "Currency value too large to store", {"TOKFN32"},
     {{"f-TOKFN32.kxe", Table("FeeStdRef\tFeeKey\tFeeDebit", {"S100\tF1\t999999999"})}}},
    {"import/kvimportgrades.cpp", "Value too large, or negative", {"TOKFN33"},
     {{"g-TOKFN33.kxe", Table("StdKey\tStdSecRef", {"S100\tX1"}) +
                        Table("GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue",
                              {"S100\tX1\tQ1\tNUMERIC\t99999999999"})}}},
    {"import/kvimportgrades.cpp", "numeric GrdScoreKeys are not accepted", {"TOKFN34"},
     {{"g-TOKFN34.kxe", Table("GrdScoreKey\tGrdScoreCode", {"123\tA"})}}},
    {"import/kvimportlookups.cpp", "Blank course key used", {"TOKFN35"},
     {{"c-TOKFN35.kxe", Table("CrsKey\tCrsName", {"\tx"})}}},
    {"import/kvimportstructure.cpp", "Encountered blank tumble period key", {"TOKFN36"},
     {{"t-TOKFN36.kxe", Table("TumKey\tTumPerRef", {"T1\t"})}}},
    {"import/kvimportpersondetails.cpp", "Medical condition on more than one line", {"TOKK37"},
     {{"m.kxe", Table("MedConditStdRef\tMedConditTypeRef\tMedConditNote",
                      {"TOKK37\tA\tx", "TOKK37\tA\ty"})}}},
    {"import/kvimportattendance.cpp", "Found attendance value for a calendar date unspecified",
     {"TOKK38"},
     {{"a.kxe", Table("AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef", {"TOKK38\t20150501\t1\tA"})}}},
    {"import/kvimportattendance.cpp", "attendancedoesntcreatedates is defined", {"TOKFN39"},
     {{"a-TOKFN39.kxe", "#pragma attendancedoesntcreatedates\r\n" +
                         Table("AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef", {"S100\t20150501\t1\tA"})}}},
    {"import/kvimportattendance.cpp", "is reversed", {"TOKFN40"},
     {{"zz-a-TOKFN40.kxe", Table("AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef",
                                 {"20451\t20150512\t2\t1\tA"})}},
     true},
    // ---- the files of the folder: whole paths below the data folder ----
    {"import/kvuniversalimport.cpp", "is empty: the export that wrote it may have failed",
     {"TOKSUBDIR", "TOKFNEMPTY"},
     {{"inc.kxe", "#include \"TOKSUBDIR/e-TOKFNEMPTY.txt\"\r\n"}, {"TOKSUBDIR/e-TOKFNEMPTY.txt", ""}}},
    {"import/kvuniversalimport.cpp", "was read as UTF-8 text", {"TOKFNUTF"},
     {{"u-TOKFNUTF.kxe", Table("StdKey\tStdLastName", {"S1\tZo\xC3\xAB"})}}},
    {"import/kvuniversalimport.cpp", "was read as Mac Roman text", {"TOKFNMAC"},
     {{"m-TOKFNMAC.kxe", "StdKey\tStdLastName\rS1\tRoe\r*\r"}}},
    {"import/kvuniversalimport.cpp", "characters outside Windows-1252", {"TOKFNOUT"},
     {{"o-TOKFNOUT.kxe", Table("StdKey\tStdLastName", {"S1\t\xC5\x81ukasz"})}}},
    {"import/kvuniversalimport.cpp", "ends without a line end: it may have been cut short", {"TOKFNCUT"},
     {{"c-TOKFNCUT.kxe", "StdKey\tStdLastName\r\nS1\tRoe"}}},
    {"import/kvuniversalimport.cpp", "without its '*' line: it may have been cut short", {"TOKFNTAB"},
     {{"c-TOKFNTAB.kxe", "StdKey\tStdLastName\r\nS1\tRoe\r\n"}}},
    {"import/kvuniversalimport.cpp", "holds no table header this program recognises", {"TOKFNHDR"},
     {{"h-TOKFNHDR.kxe", Table("Foo\tBar", {"x\ty"})}}},
    {"import/kvuniversalimport.cpp", "is UTF-16 format", {"TOKFN16BIT"},
     {{"u-TOKFN16BIT.kxe", QByteArray("\xFF\xFES\0t\0d\0", 8)}}},
    {"import/kvuniversalimport.cpp", "This import requires version", {"TOKFNVER"},
     {{"v-TOKFNVER.kxe", "#pragma minversion 9.0.0\r\n" + Table("StdKey", {"S1"})}}},
    {"import/extractlisting.cpp", "it is a symbolic link", {"TOKFNLINK"},
     {{"link:l-TOKFNLINK.kxe", ""}}},
    {"import/extractlisting.cpp", "it is not a regular file", {"TOKFNDIR"},
     {{"folder:d-TOKFNDIR.kxe", ""}}},
    {"import/kvimportupdates.cpp", "before the full export of", {"TOKFNOLD"},
     {{"export.kxe", "#pragma exportdate 20150529\r\n" + Table("StdKey", {"S1"})},
      {"Updates/u-TOKFNOLD.kxu", "#pragma update 20150101000000\r\n" + Table("StdKey", {"S2"})}}},
    {"import/kvimportupdates.cpp", "is not a valid update file", {"TOKFNUPD"},
     {{"Updates/u-TOKFNUPD.kxu", Table("StdKey", {"S2"})}}},
    {"import/kvimportupdates.cpp", "later than the time of this run", {"TOKFNNEW"},
     {{"Updates/u-TOKFNNEW.kxu", "#pragma update 20991231000000\r\n" + Table("StdKey", {"S2"})}}},
    // ---- the night's account: inputs not read whole ----
    {"import/kvimportdirectives.cpp", "leads out of the data folder and is not read", {"TOKOUT70"},
     {{"inc.kxe", "#include \"../TOKOUT70.kxe\"\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvimportdirectives.cpp", "is nested too deep in includes and is not read", {"TOKDEEP71"},
     DeepIncludes("TOKDEEP71")},
    {"import/kvimportdirectives.cpp", "is in a folder the run may not read", {"TOKSHUT72"},
     {{"inc.kxe", "#include \"TOKSHUT72/x.kxe\"\r\n" + Table("StdKey", {"S1"})},
      {"closed:TOKSHUT72", ""}}},
    {"import/kvimportdirectives.cpp", "reads nothing through a link", {"TOKLINK93"},
     {{"inc.kxe", "#include \"l-TOKLINK93.txt\"\r\n" + Table("StdKey", {"S1"})},
      {"link:l-TOKLINK93.txt", ""}}},
    {"import/kvimportdirectives.cpp", "cannot be read: it is not a regular file", {"TOKDIR94"},
     {{"inc.kxe", "#include \"d-TOKDIR94.txt\"\r\n" + Table("StdKey", {"S1"})},
      {"folder:d-TOKDIR94.txt", ""}}},
    {"import/kvimportupdates.cpp", "line names no time as YYYYMMDDHHNNSS", {"TOKFN73", "TOKSTAMP73"},
     {{"u-TOKFN73.kxu", "#pragma update TOKSTAMP73\r\n" + Table("StdKey", {"S2"})}}},
    {"import/kvimportupdates.cpp", "when it was written.", {"TOKFN74"},
     {{"old:u-TOKFN74.kxu", "#pragma update 20991231000000\r\n" + Table("StdKey", {"S2"})}}},
    // An update of the data folder itself, retired: its name is kept in the database's settings.
    {"import/kvimportupdates.cpp", "before the full export of", {"TOKFNRETD"},
     {{"export.kxe", "#pragma exportdate 20150529\r\n" + Table("StdKey", {"S1"})},
      {"u-TOKFNRETD.kxu", "#pragma update 20150101000000\r\n" + Table("StdKey", {"S2"})}}},
    // The package carries each part not read as a line that fails its replay there.
    {"import/kvimportdiagnostic.cpp", "The support package could not carry", {"TOKCARRY93"},
     {{"inc.kxe", "#include \"TOKCARRY93.txt\"\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvimportdirectives.cpp", "cannot be read: it is a symbolic link", {"TOKLINK95"},
     {{"inc.kxe", "#include \"TOKLINK95.txt\"\r\n" + Table("StdKey", {"S1"})},
      {"link:TOKLINK95.txt", ""}}},
    {"import/kvimportdirectives.cpp", "cannot be read: it is not a regular file", {"TOKDIR96"},
     {{"inc.kxe", "#include \"TOKDIR96.txt\"\r\n" + Table("StdKey", {"S1"})},
      {"folder:TOKDIR96.txt", ""}}},
    {"import/kvimportextractstart.cpp", "(#pragma notread)", {"TOKFN94"},
     {{"n-TOKFN94.kxe", "#pragma notread\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvuniversalimport.cpp", "declares no export date that can be read", {"TOKFN75"},
     {{"d-TOKFN75.kxe", Table("StdKey", {"S1"})}}},
    {"import/kvuniversalimport.cpp", "when the file was written.", {"TOKFN76"},
     {{"old:d-TOKFN76.kxe", Table("StdKey", {"S1"})}}},
    // The same bytes, copied again: the day they were first seen stands.
    {"import/kvuniversalimport.cpp", "when its bytes were first seen.", {"TOKFN81"},
     {{"d-TOKFN81.kxe", Table("StdKey", {"S1"})}},
     false,
     {{"old:d-TOKFN81.kxe", Table("StdKey", {"S1"})}}},
    {"import/kvuniversalimport.cpp", "later than the time of this run: the export is dated",
     {"TOKFN82"},
     {{"old:a-TOKFN82.kxe", "#pragma exportdate 20991231\r\n" + Table("StdKey", {"S1"})}}},
    {"import/kvuniversalimport.cpp", "declares the export date", {"TOKFN83"},
     {{"Updates/u-TOKFN83.kxu",
       "#pragma update 20150601000000\r\n#pragma exportdate 20991231\r\n" +
           Table("StdKey", {"S2"})}}},
    // ---- text as sent ----
    {"import/kvuniversalimport.cpp", "mixes UTF-8 text", {"TOKFN77"},
     {{"m-TOKFN77.kxe", Table("StdKey\tStdLastName", {"S1\tZo\xC3\xAB", "S2\tZo\xEB"})}}},
    {"import/kvuniversalimport.cpp", "NUL byte", {"TOKFN78"},
     {{"z-TOKFN78.kxe", QByteArray("StdKey\tStdLastName\r\nS1\tR\0oe\r\n*\r\n", 29)}}},
    {"import/kvuniversalimport.cpp", "holds a CR without an LF after it", {"TOKFN79"},
     {{"c-TOKFN79.kxe", "StdKey\tStdLastName\r\nS1\tRo\re\r\nS2\tDoe\r\n*\r\n"}}},
    {"import/kvuniversalimport.cpp", "CRs without an LF after them", {"TOKFN79B"},
     {{"c-TOKFN79B.kxe", "StdKey\tStdLastName\r\nS1\tRo\re\r\nS2\tD\roe\r\n*\r\n"}}},
    {"import/kvuniversalimport.cpp", "holds a byte-order mark at the start of line", {"TOKFN79C"},
     {{"b-TOKFN79C.kxe", "StdKey\tStdLastName\r\nS1\tRoe\r\n\xEF\xBB\xBFS2\tDoe\r\n*\r\n"}}},
    {"import/kvuniversalimport.cpp", "byte-order marks at the starts of lines", {"TOKFN79D"},
     {{"b-TOKFN79D.kxe", "\xEF\xBB\xBFStdKey\tStdLastName\r\n\xEF\xBB\xBFS1\tRoe\r\n"
                         "\xEF\xBB\xBFS2\tDoe\r\n*\r\n"}}},
    {"import/kvimportdatalines.cpp", "No date under this header could be read", {"TOKFN80", "TOKV80"},
     {{"d-TOKFN80.kxe", Table("StdKey\tStdBirthdate", {"S1\tTOKV80"})}}},
    {"import/kvimportheader.cpp", "blank header values", {"TOKFN81"},
     {{"b-TOKFN81.kxe", Table("StdKey\t \t \tStdLastName", {"S1\tx\ty\tRoe"})}}},
    {"import/kvimportheader.cpp", "columns, the most a header may have", {"TOKFN82"},
     {{"w-TOKFN82.kxe", WideTable("StdKey")}}},
    {"import/kvimportheader.cpp", "an empty value in one of them leaves", {"TOKFN82B"},
     {{"c-TOKFN82B.kxe", Table("StdKey\tStdCity\tStdCity", {"S1\tRiverbend\t"})}}},
    // A custom column's name is the school's.
    {"import/kvimportheader.cpp", "an empty value in one of them leaves", {"TOKH82C"},
     {{"h.kxe", "#custombasicfield TOKH82C \"Token\" NOFORMAT\r\n" +
                    Table("StdKey\tStdTOKH82C\tStdTOKH82C", {"S1\tx\t"})}}},
    // ---- person records ----
    {"import/kvimportpersons.cpp", "repeats line", {"TOKK83"},
     {{"r.kxe", Table("StdKey\tStdLastName", {"TOKK83\tRoe", "TOKK83\tDoe"})}}},
    // A record of a person's: the owner's key is named too.
    {"import/kvimportpersons.cpp", "repeats line", {"TOKK85", "TOKK84"},
     {{"n.kxe", Table("NoteStdRef\tNoteKey\tNoteTitle", {"TOKK85\tTOKK84\ta", "TOKK85\tTOKK84\tb"})}}},
    {"import/kvimportpersons.cpp", "is read as not active", {"TOKV86"},
     {{"a.kxe", Table("StdKey\tStdLastName\tStdActive", {"S1\tRoe\tWTOKV86"})}}},
    {"import/kvimportpersons.cpp", "is neither yes nor no", {"TOKV86B"},
     {{"y.kxe", Table("ConStdRef\tConKey\tConLivesWith", {"S100\tC1\tXTOKV86B"})}}},
    {"optimiser/auguronbuild.cpp", "kept as students who left", {"TOKK87"},
     {{"left.kxe", Table("StdKey\tStdLastName", {"S2\tDoe"})}},
     false,
     {{"left.kxe", Table("StdKey\tStdLastName", {"TOKK87\tRoe"})}}},
    // ---- the tables of the night's account ----
    {"import/kvimporttables.cpp", "No column of this header is one the program knows",
     {"TOKFN93", "TOKHDR93"},
     {{"p-TOKFN93.kxe", Table("StdKey", {"S1"}) + Table("TOKHDR93;Foo", {"x;y"})}}},
    {"import/kvimporttables.cpp", "did not bring its table of", {"TOKFN94"},
     {{"m-TOKFN94.kxe", Table("StdKey", {"S1"})}},
     false,
     {{"m-TOKFN94.kxe", Table("StdKey", {"S1"}) + Table("ConStdRef\tConKey", {"S100\tC1"})}}},
    {"import/kvimporttables.cpp", "is missing: the last saved night read", {"TOKFN95"},
     {},
     false,
     {{"g-TOKFN95.kxe", Table("ConStdRef\tConKey", {"S100\tC1"})}}},
    {"import/kvimporttables.cpp", "is no longer expected", {"TOKFN96"},
     {{"Augurons/StoppedTables.txt", "s-TOKFN96.kxe\r\n"}},
     false,
     {{"s-TOKFN96.kxe", Table("ConStdRef\tConKey", {"S100\tC1"})}}},
    // The school's word, in each text the school's editors and shells write it.
    {"import/kvimporttables.cpp", "names no file or table", {"TOKFN97"},
     {{"Augurons/StoppedTables.txt", "s-TOKFN97.kxe\r\n"}},
     false,
     {{"school.kxe", kSchool}}},
    {"import/kvimporttables.cpp", "names no file or table", {"TOKFN98"},
     {{"Augurons/StoppedTables.txt",
       QByteArray("\xFF\xFE'\0s\0-\0T\0O\0K\0F\0N\0009\0008\0.\0k\0x\0e\0'\0\r\0\n\0", 36)}},
     false,
     {{"school.kxe", kSchool}}},
    {"import/kvimporttables.cpp", "names no file or table", {"TOKFN99"},
     {{"Augurons/StoppedTables.txt", "M\xFCller-TOKFN99.kxe NoteStdRef\r\n"}},
     false,
     {{"school.kxe", kSchool}}},
    // ---- attendance lines and the students they name ----
    {"import/kvimportattendance.cpp", "Blank date in attendance record", {"TOKFN88"},
     {{"a-TOKFN88.kxe", Table("AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef", {"S100\t\t1\tA"})}}},
    {"import/kvimportattendance.cpp", "No attendance code or amount in attendance record", {"TOKFN89"},
     {{"a-TOKFN89.kxe", Table("AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef", {"S100\t20150501\t1\t"})}}},
    // A slot the two periods of the student's calendar do not hold.
    {"import/kvimportattendance.cpp", "Time slot out of range in attendance record", {"TOKFN90"},
     {{"s-TOKFN90.kxe", Table("PerKey\tPerCalRef", {"1\tC1", "2\tC1"}) +
                        Table("StdKey\tStdLastName\tStdCalRef", {"S1\tRoe\tC1"}) +
                        Table("AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef", {"S1\t20150501\t7\tA"})}}},
    {"import/kvimportlookups.cpp", "whose key is the same number", {"TOKFN91", "00847261935"},
     {{"n-TOKFN91.kxe", Table("StdKey\tStdLastName", {"00847261935\tRoe"}) +
                        Table("ConStdRef\tConKey", {"847261935\tC1"})}}},
    // The student file's keys lost their leading zeros, and it is read last: its key stands.
    {"import/kvimportlookups.cpp", "whose key is the same number", {"TOKFN91B", "00847261936"},
     {{"n-TOKFN91B.kxe", Table("ConStdRef\tConKey", {"00847261936\tC1"}) +
                         Table("StdKey\tStdLastName", {"847261936\tRoe"})}}},
    // The students' classes keep the leading zeros their names lost.
    {"import/kvimportlookups.cpp", "is read as student", {"TOKFN91C", "00847261938"},
     {{"n-TOKFN91C.kxe", Table("StdKey\tStdSecRef", {"00847261938\tS1"}) +
                         Table("StdKey\tStdLastName", {"847261938\tRoe"})}}},
    // One table names two students of one number, the second after a reference read as the first.
    {"import/kvimportlookups.cpp", "names another student than the key", {"TOKFN91D", "00847261939"},
     {{"n-TOKFN91D.kxe", Table("StdKey\tStdLastName", {"847261939\tRoe", "00847261939\tDoe"})}}},
    {"import/kvimportlookups.cpp", "named another student", {"TOKFN91E", "00847261940"},
     {{"n-TOKFN91E.kxe", Table("ConStdRef\tConKey", {"00847261940\tC1"}) +
                         Table("StdKey\tStdLastName", {"847261940\tRoe", "00847261940\tDoe"})}}},
    {"import/kvimportlookups.cpp", "belong to no student", {"TOKK92", "TOKFN92"},
     {{"c-TOKFN92.kxe", Table("ConStdRef\tConKey", {"TOKK92\tC1"})}}},
    // ---- the build: keys and values of the school's records ----
    {"optimiser/summaries.cpp", "Incident", {"TOKK41"},
     {{"i.kxe", Table("CndInKey\tCndInDate\tCndInPerpStdRef", {"TOKK41\t20150520\tS100"})}}},
    {"optimiser/sectionschedules.cpp", "has no meetings and is in no schedule", {"TOKV43"},
     {{"h.kxe", Table("StdKey\tStdHRName\tStdHRTeacherRef", {"S1\tTOKV43\tT1"})}}},
    {"optimiser/cachinggrades.cpp", "Invalid grade", {"TOKK44"},
     {{"zz-grades.kxe", Table("StdKey\tStdLastName\tStdGradeLevel\tStdSecRef", {"TOKK44\tRoe\t04\tRDG4-1"}) +
                        Table("GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue",
                              {"TOKK44\tRDG4-1\tQ4\tNUMERIC\t150"})}},
     true},
    {"optimiser/attendance.cpp", "is out of range for student", {"TOKK45"},
     {{"zz-marks.kxe", Table("StdKey\tStdLastName\tStdGradeLevel", {"TOKK45\tRoe\t04"}) +
                       Table("AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef", {"TOKK45\t20140101\t1\tA"})}},
     true},
};
// clang-format on

class SupportTokensTest : public E2eTest {
protected:
    bool Write(const QString& name, const QByteArray& bytes) const {
        return filetest::WriteFile(Data() + "/" + name, bytes);
    }
    // Writes a row's file; "old:x" is x written a month before the run's clock.
    bool WriteFile(const QByteArray& name, const QByteArray& bytes) const {
        const QString file = QString::fromLatin1(name);
        if (!file.startsWith("old:")) return Write(file, bytes);
        QFile written(Data() + "/" + file.mid(4));
        return Write(file.mid(4), bytes) && written.open(QIODevice::ReadWrite) &&
               written.setFileTime(QDateTime(QDate(2015, 5, 1), QTime(12, 0), Qt::UTC),
                                   QFileDevice::FileModificationTime);
    }
    QString Diagnostics(const QString& folder) const {
        return folder + "/Augurons/Augurons/Augurons";
    }
    // No entry of the support zip of the folder holds the token, in any letter case.
    void ExpectNotInZip(const QString& folder, const QByteArray& token) const {
        const ziptest::Archive zip = ziptest::ReadZip(Diagnostics(folder) + "/Augurons.zip");
        ASSERT_TRUE(zip.ok);
        const QByteArray lower = token.toLower();
        EXPECT_FALSE(zip.comment.toLower().contains(QString::fromLatin1(lower)));
        for (const ziptest::Entry& entry : zip.entries) {
            EXPECT_FALSE(entry.name.toLower().contains(QString::fromLatin1(lower)))
                << "the entry name " << entry.name.toStdString();
            const QByteArray bytes = entry.data.toLower();
            const int at = bytes.indexOf(lower);
            EXPECT_LT(at, 0) << token.constData() << " in " << entry.name.toStdString() << ": "
                             << bytes.mid(std::max(0, at - 60), 120).constData();
        }
    }
    // The school's own log, which keeps every value readable.
    QStringList OwnLog(const QString& folder) const {
        QStringList lines = FileLines(folder + "/" + e2e::kLogFileName);
        for (QString& line : lines) line.remove(QChar(0x2068)).remove(QChar(0x2069));
        return lines;
    }
};

class MessageTokensTest : public SupportTokensTest,
                          public ::testing::WithParamInterface<TokenCase> {};

TEST_P(MessageTokensTest, TheMessageMarksItsValue) {
    const TokenCase& c = GetParam();
    if (!c.lastNight.empty()) {
        ASSERT_TRUE(Write("school.kxe", kSchool));
        for (const auto& [name, bytes] : c.lastNight) ASSERT_TRUE(WriteFile(name, bytes));
        ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
        for (const auto& [name, bytes] : c.lastNight)
            ASSERT_TRUE(QFile::remove(Data() + "/" + QString::fromLatin1(name).remove("old:")));
    }
    QStringList closed;
    if (c.example) {
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(kExample + "/" + name, Data() + "/" + name));
    } else {
        ASSERT_TRUE(Write("school.kxe", kSchool));
    }
    for (const auto& [name, bytes] : c.files) {
        const QString file = QString::fromLatin1(name);
        if (file.startsWith("link:")) {
            ASSERT_TRUE(QFile::link(Data() + "/school.kxe", Data() + "/" + file.mid(5)));
        } else if (file.startsWith("folder:")) {
            ASSERT_TRUE(QDir().mkpath(Data() + "/" + file.mid(7)));
        } else if (file.startsWith("closed:")) {
            // The super-user enters every folder: the program runs as another user.
            if (closed.isEmpty() && ::geteuid() == 0) {
                const std::string unprivileged = RunAsAnotherUser(true);
                if (!unprivileged.empty()) GTEST_SKIP() << unprivileged;
            }
            closed << Data() + "/" + file.mid(7);
            ASSERT_TRUE(QDir().mkpath(closed.back()));
            ASSERT_TRUE(QFile::setPermissions(closed.back(), {}));
        } else {
            ASSERT_TRUE(WriteFile(name, bytes));
        }
    }
    Run({"support", "--path={D}"});
    for (const QString& folder : closed)
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    bool reached = false;
    for (const QString& line : OwnLog(Data()))
        reached = reached || (line.contains(c.message) && line.contains(c.tokens.front()));
    EXPECT_TRUE(reached) << OwnLog(Data()).join("\n").toStdString();
    for (const char* token : c.tokens) ExpectNotInZip(Data(), token);
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageTokensTest, ::testing::ValuesIn(kCases));

// A support file that cannot be copied (a run log held open by the export tool; here a pipe):
// the package and the log still go, the error file says what failed without naming it in clear,
// and the command fails saying what the package lacks.
TEST_F(SupportTokensTest, ASupportFileThatCannotBeCopiedIsNamedOnlyAtTheSchool) {
    ASSERT_TRUE(Write("school.kxe", kSchool));
    ASSERT_TRUE(QDir().mkpath(Data()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Data() + "/TOKFIFO-RunLog.txt").constData(), 0600), 0);
    const e2e::Result result = Run({"support", "--path={D}"});
    const ziptest::Archive zip = ziptest::ReadZip(Diagnostics(Data()) + "/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    for (const char* entry :
         {"Augurons.kxi", "Augurons_Scrambled.db", e2e::kLogFileName, "Diagnostic_Error.txt"})
        EXPECT_TRUE(zip.Names().contains(entry)) << entry;
    EXPECT_TRUE(zip.Data("Diagnostic_Error.txt").startsWith("Error copying"))
        << zip.Data("Diagnostic_Error.txt").constData();
    ExpectNotInZip(Data(), "TOKFIFO");
    EXPECT_FALSE(result.out.contains("builder_complete"));
    ExpectStatus("{D}", "The support package lacks TOKFIFO-RunLog.txt, which could not be copied.");
}

// The options as typed: a data folder with a doubled separator or given relative to the working
// folder, and the school key, in the log's header.
TEST_F(SupportTokensTest, OptionValuesAreMarkedWhateverTheirSpelling) {
    const struct {
        const char* typed;   // the --path value
        const char* folder;  // the data folder it names, below the fresh folder
    } kPaths[] = {{"{R}/x//TOKDIRA", "x/TOKDIRA"}, {"rel/TOKDIRB", "rel/TOKDIRB"}};
    for (const auto& path : kPaths) {
        SCOPED_TRACE(path.typed);
        const QString folder = Root() + "/" + path.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/school.kxe");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kSchool);
        file.close();
        Run({"support", QString("--path=") + path.typed, "--school=TOKSCHOOLKEY"});
        EXPECT_TRUE(OwnLog(folder).join("\n").contains("TOKSCHOOLKEY"));
        ExpectNotInZip(folder, QFileInfo(folder).fileName().toLatin1());
        ExpectNotInZip(folder, "TOKSCHOOLKEY");
    }
}

// The school's extract logs go under a name of their own, and the site file without the
// school's words.
TEST_F(SupportTokensTest, EntryNamesAndTheSiteFileCarryNoNameOfTheSchools) {
    ASSERT_TRUE(Write("school.kxe", kSchool));
    ASSERT_TRUE(Write("TOKFNRUN-RunLog.txt", "12:00 export done\r\n"));
    ASSERT_TRUE(Write("TOKFNEXT ExtractLog.txt", "12:00 export done\r\n"));
    ASSERT_TRUE(Write("Siteig.xml",
                      "<?xml version=\"1.0\"?>\r\n<site id=\"TOKSITEID\"><name>TOKSITENAME "
                      "Elementary</name></site>\r\n"));
    ASSERT_EQ(Run({"support", "--path={D}"}).exitCode, 0);
    const ziptest::Archive zip = ziptest::ReadZip(Diagnostics(Data()) + "/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    for (const char* token : {"TOKFNRUN", "TOKFNEXT", "TOKSITEID", "TOKSITENAME"})
        ExpectNotInZip(Data(), token);
    // Still told apart by what they are: the extension and the kind of log, the site's markup.
    EXPECT_EQ(zip.Names().filter(QRegularExpression("^[A-Z]{8} ExtractLog\\.txt$")).size(), 1)
        << zip.Names().join(", ").toStdString();
    EXPECT_EQ(zip.Names().filter(QRegularExpression("^[A-Z]{8}-RunLog\\.txt$")).size(), 1)
        << zip.Names().join(", ").toStdString();
    const QByteArray site = zip.Data("Siteig.xml");
    EXPECT_TRUE(site.startsWith("<?xml version=\"1.0\"?>\r\n<site id=\"")) << site.constData();
    EXPECT_TRUE(site.contains("\"><name>")) << site.constData();
    EXPECT_TRUE(site.endsWith("</name></site>\r\n")) << site.constData();
}

// A data folder reached through a linked parent folder: the link is the user's own choice of
// path, as for run; only links inside the data folder are refused.
// The program's folder may name the user who installed it ("/home/jsmith/augurons"): the lines
// that name it, such as where the database driver was looked for, leave the school scrambled.
TEST_F(SupportTokensTest, TheProgramsFolderLeavesTheSchoolScrambled) {
    const QString folder = Root() + "/jsmith-TOKPROGDIR";
    const QString program = folder + "/augurons";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(AUGURONS_BIN), program));
    ASSERT_TRUE(Write("school.kxe", kSchool));
    QProcess process;
    process.setProcessEnvironment(ChildEnvironment());
    process.setWorkingDirectory(Root());
    process.start(program, {"support", "--path=" + Data()});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    EXPECT_FALSE(OwnLog(Data()).filter("Checking for driver in").filter("TOKPROGDIR").isEmpty())
        << OwnLog(Data()).join("\n").toStdString();
    ExpectNotInZip(Data(), "TOKPROGDIR");
}

TEST_F(SupportTokensTest, SupportWorksThroughALinkedParentFolder) {
    ASSERT_TRUE(QDir().mkpath(Root() + "/real/school"));
    ASSERT_TRUE(QFile::link(Root() + "/real", Root() + "/link"));
    QFile file(Root() + "/real/school/school.kxe");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kSchool);
    file.close();
    const e2e::Result result = Run({"support", "--path={R}/link/school"});
    EXPECT_EQ(result.err, QStringList());
    ExpectStatus("{R}/link/school", "Succeeded");
    const ziptest::Archive zip =
        ziptest::ReadZip(Diagnostics(Root() + "/link/school") + "/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    EXPECT_TRUE(zip.Names().contains("Augurons_Scrambled.db"));
    ExpectNotInZip(Root() + "/link/school", (Root() + "/real").toUtf8());
}

}  // namespace
