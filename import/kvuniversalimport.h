#pragma once
// The importer of the universal data-extract format. The update driver constructs one importer
// over the process-wide school list, the local database and the provider filters, asks it for
// its pending work and, when there is some, lets it import and update every school marked to be
// processed; the scramble run and the diagnostic-package generator construct importers of their
// own.
//
// Calling order: constructor, CountPendingWork, ImportUpdateSchools only when the count is not
// 0, destructor.
//
// The importer keeps the school list and the local database without owning them; it owns its
// copy of the filters and everything it creates. It reports only through its signals, which the
// constructor connects directly, so a line is written before the emitting call returns.
//
// The class lists that API first; then, marked, the seams its tests and benchmarks reach in by;
// then its inside. Its value classes have files of their own (kvimportfielddef.h, kvlut.h,
// kvupdatefile.h, kvimportfilesettings.h); the state its store methods share and keep between
// lines, files and schools is in private headers of the import's sources and tests
// (kvimportheaderstate.h, kvimportpersonline.h, kvimporteventstate.h, kvimportstate.h), the
// diagnostic package's writer in kvimportpackage.h.
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/xdatetime.h"
#include "core/xfilespec.h"
#include "core/xnameformat.h"
#include "core/xstring.h"
#include "framework/logtext.h"
#include "framework/providerfilters.h"
#include "import/kvimportfielddef.h"
#include "import/kvimportfilesettings.h"
#include "import/kvimportheaderrules.h"
#include "import/kvimportpersonfields.h"
#include "import/kvlut.h"
#include "import/kvupdatefile.h"
#include "optimiser/kvldboptimtablebuilder.h"

namespace platform {
struct PathStatus;
}
class ExtractListing;
class NightAccount;
struct RetiredUpdate;
class XException;
class KVImportField;
class KVImportFieldList;
class KVDBCndIn;
class KVDBCndOut;
class KVDBCndType;
class KVDBCndTypeTable;
class KVDBNoteTable;
class KVDBPerson;
class KVDBSection;
class KVDBStaff;
class KVDBStudent;
class KVDBStudentBinScore;
class KVLDBDatabase;
class KVLDBImportFileTable;
class KVLDBSchoolDatabase;
class SchoolImportEntry;
class SchoolList;
class XDBCustomFieldDef;
class XDBCustomFieldDefTable;
class XDBCustomFieldTable;
class XDBRecord;
class XDBTable;
class XCurrency;
class XDate;
class XDateTime;
class XStringList;
class XTime;
class XTextFile;
struct TableText;
struct XTextReadPoint;
// Records of the school structure that the look-ups return.
class KVDBAttCode;
class KVDBBin;
class KVDBCalendar;
class KVDBCourse;
class KVDBFeeAccount;
class KVDBPeriod;
class KVDBRotDay;
class KVDBSchedParam;
class KVDBTerm;
class KVDBTimeFrame;
class KVDBTumble;
class XDBLookupRec;

class KVUniversalImport : public QObject {
    Q_OBJECT

public:
    // filters is copied, so the caller may destroy its object as soon as the constructor
    // returns; null is taken as the filters of no product. When logReceiver is not null,
    // writeLog reaches its slot log(int, const QString&, const QString&); the progress and error
    // signals reach the process-wide message writer. verify asks for the table verification dump
    // after each school. The importer has no parent.
    KVUniversalImport(SchoolList* schoolList, KVLDBDatabase* localDatabase,
                      const ProviderFilters* filters, QObject* logReceiver, bool verify);
    ~KVUniversalImport() override;
    KVUniversalImport(const KVUniversalImport&) = delete;
    KVUniversalImport& operator=(const KVUniversalImport&) = delete;

    // The table optimiser the import owns and hands each school to.
    using Optimiser = KVLDBOptimTableBuilder;

    // The value classes the import keeps, under the names its members use.
    using KVImportFieldDef = ::KVImportFieldDef;
    using KVImportFieldDefList = ::KVImportFieldDefList;
    using KVLut = ::KVLut;
    using KVLutArray = ::KVLutArray;
    using KVUpdateFile = ::KVUpdateFile;
    using KVUpdateFileArray = ::KVUpdateFileArray;
    using FileSettings = ::KVImportFileSettings;

    // 4 per entry marked to be processed, 0 when none is. Each such entry's database is created
    // afresh and its update extracts are staged (StageUpdateFiles). Failures of the local
    // database and the file layer (XException) pass to the caller.
    int CountPendingWork();
    // Imports, updates and optimises every entry marked to be processed, in list order. 0 when
    // every entry was handled, 1 when a failure stopped the run (a failed full extract is an
    // error line "run", any other failure a level 3 line; the entries after it are not
    // processed). Throws nothing. results receives the teacher-edition parameters
    // ("teachername=", "teacherid=").
    int ImportUpdateSchools(QStringList* results);
    // Replaces each school's "Augurons\Augurons_Scrambled.db" by an anonymised copy of its
    // "Augurons.db" (every entry); one not made is logged at level 3 and the next follows. 0.
    int ScrambleAugurons();
    // Writes the school's diagnostic package (packageFile, created or replaced): the program's
    // title, the system, the filters, then a simulated import of the folder's full and update
    // extracts, each line echoed with every personal value anonymised, nothing written to any
    // database. False when a failure stopped the simulation (the failure is written into the
    // package as a comment). Throws EKVImpException when the package file exists and is locked,
    // before anything is written.
    bool GenerateDiagnosticFile(const XFileSpec& packageFile, const XString& schoolName,
                                const XFileSpec& schoolFolder);
    // Stages every "*.KXU" file (any case) of schoolFolder's "Updates" into schoolFolder under its
    // name, keeping its time; the source stays. An entry of the name already there (any case)
    // stays: a copy (same size and time, or bytes) is not staged again, another regular file gets
    // the update beside it (StagingNameBeside), anything else blocks it; only a copy caught while
    // written (older, shorter, its bytes the file's start) gives way. Skipped: a file the listing
    // cannot read whole, or one passOver(name, status) is true for. No folder: nothing happens. A
    // failed copy throws XException "Error copying %s to %s". Files named in compared are not
    // read. Files come from listing (each copy added to it), else the folder is listed for this.
    // With settled (the copies a saved build read whole, as "size name"), an older copy
    // it does not hold was never read whole and gives way to the file as well.
    static void CopyUpdateExtracts(
        const XFileSpec& schoolFolder,
        const std::function<bool(const std::string&, const platform::PathStatus&)>& passOver =
            nullptr,
        ExtractListing* listing = nullptr, const std::set<std::string>* compared = nullptr,
        const std::set<std::string>* settled = nullptr);
    // The listing of the data folder the run made before its count (not owned; it must outlive
    // the import). A school of another folder, or an import given none, is listed once by the
    // import itself.
    void SetListing(ExtractListing* listing);
    // The night's account the import reports into (not owned; it must outlive the import).
    void SetAccount(NightAccount* account);

signals:
    void writeLog(int logLevel, const LogMessage& message, const QString& method);
    void writeProgress(const QString& progress_type, int progress_total = -1);
    void writeProgressIncrement(const QString& progress_message = QString());
    void writeProgressWarning(const QString& progress_message = QString());
    void writeError(const QString& key, const QString& message);

public slots:
    // Passes a log line of a helper (the anonymised-copy maker) on as writeLog.
    void log_slot(int logLevel, const LogMessage& message, const QString& method);

    // ==== Test seams ====
    // What follows is the import's inside, open so that its tests (and the benchmarks' own
    // subclasses) can drive one step or read what a step left; the update driver and the
    // program use only what is above.
public:
    // Reads every full extract ("*.kxe", "*.kxi") of the entry's folder into the open school
    // database, then the end-import pass and the school's checks. False when a file failed (an
    // error line "run" was written).
    bool ImportSchool(SchoolImportEntry* entry);
    // Applies the entry's update extracts in time-stamp order. Failures pass to the caller.
    void UpdateSchool(SchoolImportEntry* entry);
    // Reads one file on top of the input stack, line by line; the file is recorded in IFIL (UFIL
    // while updating) when a school database is open. A failure other than a line's EKVImpError
    // passes to the caller.
    void ProcessImportFile(const XFileSpec& file);
    // Adds the file to the update files by the stamp of its "#pragma update" line within its
    // first 200 lines (ParseUpdateStamp), or reports it as locked or not valid. A stamp later
    // than the run's clock is named and taken as the time the file was written (or now).
    void OrderUpdateFile(const XFileSpec& file);
    // False at once for an entry not marked to be processed; otherwise stages its updates
    // (CopyUpdateExtracts), creates its database afresh, true. A retired update's file, unchanged
    // (or with the same bytes), is not staged; one gone or written anew is forgotten. Failures
    // pass to the caller as for CountPendingWork.
    bool StageUpdateFiles(SchoolImportEntry* entry);
    // The date of the school's full export while the school was last imported: the earliest of
    // its full extracts' "exportdate"s (updates not counted) and the newest day of those without
    // one that can be believed, each dated by the time its file was written or its bytes first
    // seen; no date when there was none.
    XDate FullExportDate() const;
    // Takes the pending updates stamped before the full export's day out of the update files,
    // each named once at level 4 and retired; only a staged copy whose file in "Updates" still
    // holds the update is removed (that file remembered), any other stays, remembered where it
    // is. Nothing happens without a full export date or outside a real import.
    void RetireStaleUpdates(SchoolImportEntry* entry);
    // Names the update at level 4 as held by the export of the day `heldBy`, and retires it, as
    // RetireStaleUpdates does; `held`: of one read tonight, the columns its tables held.
    void RetireUpdate(SchoolImportEntry* entry, const KVUpdateFile& file, const XDate& heldBy,
                      const TableColumns* held = nullptr);
    // Whether full extracts newer than the retired update, stamped on that day, still bring every
    // column it held (one retired unread: never, its columns unknown).
    bool StillHeld(const RetiredUpdate& update, const XDate& stamp) const;
    // Forgets each retired update the full export read tonight does not hold (stamped on or
    // after its day), so that it is read again (a file of "Updates" is staged again while it
    // stays as it was retired): an older export put back must not hide a newer update for good.
    // Nothing happens without a full export date or outside a real import.
    void RestageRetiredUpdates(SchoolImportEntry* entry);
    // After a night that failed: removes each staged copy of the school's updates the night
    // could not read whole (cut, or a table of it refused) that no saved build settled, while
    // its file in "Updates" still holds it. The next night copies whatever that file holds
    // then, and nothing once it is gone. A folder whose last build a version without the
    // settled updates saved keeps every copy.
    void WithdrawUnreadCopies(SchoolImportEntry* entry) noexcept;
    void WithdrawUnreadCopiesOf(SchoolImportEntry* entry);
    // Writes the line that names an export date no date format could read, once.
    void ReportUnreadExportDate();

    // ---- the header vocabulary ----
    void RegisterField(int fieldId, const char* name1, const char* name2 = nullptr,
                       const char* name3 = nullptr, const char* name4 = nullptr,
                       const char* name5 = nullptr);
    const KVImportFieldDefList& Vocabulary() const;
    // The "Ignore" definition (id -1, name "-") and the "Concat" definition (id -2).
    const KVImportFieldDef* IgnoreDef() const;
    const KVImportFieldDef* ConcatDef() const;

    // ---- value readers ----
    // A text without both letter cases capitalised word by word; a mixed-case text unchanged.
    static XString CaseText(const XString& text);
    // CaseText, then roman numerals upper-cased; a mixed-case text unchanged.
    static XString CaseTitle(const XString& text);
    // A roman numeral unchanged, any other text CaseText.
    static XString CaseWord(const XString& text);
    // CaseText or CaseTitle when the first word has at least minLength characters.
    static XString CaseTextIfLong(const XString& text, int minLength);
    static XString CaseTitleIfLong(const XString& text, int minLength);
    // 3 numeric, 4 letter grade, -1 anything else.
    static int TypeFromString(const XString& text);
    // The format kind of a custom field's format word; -1 for the empty text and unknown words.
    static int CustomFormatFromString(const XString& text);

    // ---- state the pragmas and directives leave ----
    const FileSettings& Settings() const { return settings_; }
    const KVLut& AliasTable() const;
    const KVLut& ColumnTable() const;
    const XNameFormat& NameFormat() const;
    const Optimiser& TableOptimiser() const;
    const KVUpdateFileArray& UpdateFiles() const;
    // The importer's own copy of the filters; the table optimiser is handed a pointer to it.
    const ProviderFilters& Filters() const;

    // ---- the current header and its values ----
    // The columns of the current header, in order.
    const KVImportFieldList& Header() const { return *header_; }

    // What the current header found out, for the store methods (import/kvimportheaderstate.h).
    struct HeaderState;
    const HeaderState& CurrentHeader() const;
    // The column's value on the current line: its modifiers applied (fallback, blank values,
    // depends-on columns, concatenation), as a new text.
    XString GetFieldValue(KVImportField* field);
    // The value readers with the formats in force; their messages carry the file position and
    // the origin "KVUniversalImport::" and the reader's name.
    bool ReadDate(XDate& date, const XString& text);
    bool ReadTime(XTime& time, const XString& text);
    bool ReadDateTime(XDateTime& dateTime, const XString& text);
    // isSigned: the column may hold a negative amount; elsewhere a '-' makes no amount.
    bool ReadCurrency(XCurrency& amount, const XString& text, bool isSigned = false);
    static int ReadValueOrDefault(const XString& text, int defaultValue);
    // ReadValueOrDefault of a count or order the column holds; a text that is not empty and no
    // such number also gives the level 7 line that names it and the column.
    int ReadCountOrDefault(KVImportField* column, int defaultValue);
    int ReadCountOrDefault(const XString& text, int defaultValue, int fieldId);
    // The level 7 line of a number of the column that did not read.
    void ReportNumber(const XString& text, int fieldId);
    // The level 4 line of a field whose quote opened at the column of its line and did not
    // close; field null: a field past the header's columns.
    void ReportQuoteLeftOpen(int at, const KVImportField* field);
    // end null: the header has no end column.
    void ReadStartEndParams(XStringList& list, KVImportField* start, KVImportField* end,
                            const char* word, int maximum);
    static bool ValueIsTrue(const XString& text);
    static bool ValueIsFalse(const XString& text);
    // Once per header each, through the header's message flags.
    int CndSeverityFromString(const XString& text);
    int SeverityFromString(const XString& text);
    int MedHistTypeCategoryFromName(const XString& text);
    int FeeCategoryFromString(const XString& text);
    static bool IsPhoneNumber(XString& text);
    static XString CleanCustomValue(const XString& text, int& formatKind);
    static void CatZipCode(XString& zip, const XString& extension,
                           const XString& previousExtension);

protected:
    // Runs the store method the header installed for the current line. Tests override it to
    // see each line handed over with its column values.
    virtual void RunStoreMethod(KVStoreMethod method);

    // Runs the table optimiser over the school just imported, its build kept for the save; the
    // import benchmark and the import's own tests leave it out to see what the import stored.
    virtual void RunOptimiser(SchoolImportEntry* entry);

    // The teacher edition (kvimportfilters.cpp), run on the open school database; its tests
    // also run them on a database they changed through the record classes.
    // 0 when a staff member's AdminKey equals the teacher key exactly: results then gets
    // teachername="<LastName>, <FirstName> <MiddleName>" (the IDNumber when all three are empty)
    // and teacherid="<IDNumber>". 1 otherwise, with results emptied.
    int FindCurrentTeacherInfo(SchoolImportEntry* entry, QStringList* results);
    // Adds to the teacher context the students of the teacher's sections and those the teacher
    // counsels.
    void FindCurrentStudentsForTeacher(SchoolImportEntry* entry);
    // Empty, detach or hide what the filters leave out of other students' and other staff
    // members' data; the teacher's own students and staff record keep what the filters include.
    void ApplyStudentDataLevelFiltersToSchool(SchoolImportEntry* entry);
    void ApplyStaffDataLevelFiltersToSchool(SchoolImportEntry* entry);

private:
    // A file of the input stack, the flags of a school's import and what the import keeps
    // between lines, files and schools; defined in import/kvimportstate.h.
    struct InputFile;
    struct SchoolFlags;
    struct State;
    struct TextCapture;
    // How attendance lines name the part of the day they cover, and the messages written at most
    // once per header; both defined with HeaderState.
    enum class AttSlotMode;
    enum HeaderOnce : int;
    // The columns that name the part of the day an attendance line covers, in the order one is
    // chosen; defined with HeaderState. Both the header's rules and the line read this one table.
    struct AttSlotColumn;
    static const AttSlotColumn* AttSlotColumns(int* count);

    // ---- the driver ----
    // Processes one entry; 0, or 1 when the run stops. Exceptions pass to the caller.
    int ImportUpdateSchool(SchoolImportEntry* entry, QStringList* results);
    // Keeps the date parsed from text with pattern as the full extract's own date when it is the
    // earliest it declares yet (an update's pass: as the full export's date when earliest yet).
    void NoteExportDate(const XString& text, const XString& pattern);
    // Dates the full export, when earliest yet, by the date the full extract just read declares,
    // unless its bytes were given a date by their file before (kvimport::GivenDate), which then
    // counts as DateExportByFile's; level 8.
    void DateExportByDeclared(const XFileSpec& file);
    // A declared "exportdate": false when pattern cannot read it; else kept and noted, but in a
    // real import a date after the run's day waits for the file's end (exportDateAhead).
    bool AcceptExportDate(const XString& text, const XString& pattern, bool fullExtract);
    // Dates the full export by its file's time (or now, if later) or the time its bytes were
    // first seen (kvimport::FirstSeen), when newest yet of the full extracts so dated;
    // level 8, or 4 replacing a date ahead.
    void DateExportByFile(const XFileSpec& file, const platform::LocalTimeParts& modifiedUtc);
    // An update's declared date later than the run's day gives way to its file's time (level 4).
    void DateUpdateAheadByFile(const XFileSpec& file);
    // Lists the folder's update extracts that were not applied or retired before, ordering each.
    void BuildUpdateFileList(const XFileSpec& folder);
    // Records the file's name (name part) and last-write time; only during a real import.
    void AddImportedFile(const XFileSpec& file, KVLDBImportFileTable* table);
    // The message prefix of the current line: the file's name (marked, it is the school's),
    // ", ", the line counted from 1, ": "; empty when no file is being read.
    logtext::Arg FilePosition() const;
    // Drops the custom vocabulary entries of the previous file.
    void RemoveCustomFieldDefs();
    // The listing of the entry's folder: the one the run gave when it lists that folder, else
    // the import's own, made at the first call for the folder.
    ExtractListing& ListingFor(const SchoolImportEntry* entry);
    bool ReportUnreadableInputs(const ExtractListing& listing);
    NightAccount& Account();  // the one given, else the import's own
    // Closes and releases everything a school held: the input stack, the school record and its
    // SCHL table, every table of the school database and the database itself.
    void ReleaseSchool();
    // The tables every pass keeps open for writing.
    std::vector<XDBTable*> CoreTables() const;
    void OpenCoreTables();
    void PrepareTablesForImport();
    void PostProcessSchoolRecords();
    void MarkSeen(XDBTable* table, XDBRecord* record);
    // The import tables every begin- and end-import pass covers.
    std::vector<XDBTable*> ImportPassTables() const;
    // Before a top-level file: settings, custom vocabulary and lookup tables reset.
    void ResetForTopLevelFile();
    // Pushes a reader with the file settings' quote sets; separator 0 for a top-level file.
    XTextFile* PushFile(char separator);
    // Gives the file the quote sets of the settings, less the bytes above 0x7F that the file's
    // code page does not read as quotation marks.
    void GiveQuotes(XTextFile* file) const;
    void PopFile();
    XTextFile* CurrentFile() const;
    // A top-level extract the import may read: a regular file whose real path lies inside the
    // data folder.
    bool IsReadableExtract(const XFileSpec& file) const;
    // Makes the entry current; its folder becomes the one every file is read from.
    void SetCurrentEntry(SchoolImportEntry* entry);
    // The first two bytes are a UTF-16 byte-order mark of either order, or the first four are
    // two characters of UTF-16 text without a mark (a zero byte beside each of two others).
    static bool IsUtf16File(const XFileSpec& file);
    // A file that ends inside a line, or a top-level one inside a table where the last saved
    // night's extracts ended theirs, was cut short (level 3); another open table is level 4.
    void ReportCutShort(const XFileSpec& file, const QString& input);
    // Whether an empty file being read is a full extract of at most one table the last saved
    // night read a line of.
    bool EmptyExtractOfOneTable(const XFileSpec& file) const;
    // Names what the file's reader read past: mixed UTF-8, NULs, lone CRs, byte-order marks.
    void ReportTextOddities(const XFileSpec& file, const XTextFile& reader);
    // Writes the text into the diagnostic package, if one is written; quoted when asked.
    void Echo(const XString& text, bool quoted = false);
    void Echo(const char* text);
    void Log(int level, const LogMessage& message, const char* method);

    // ---- the header vocabulary ----
    void RegisterStandardFields();
    void RegisterFieldName(int fieldId, const char* name);

    // A top-level full extract starts: the reader's settings afresh, its table text captured.
    void StartFullExtract();
    // ---- the texts of tables no cache keeps ----
    // The capture's hooks, each at the file captured only (Capturing): a line starts at the
    // position, a directive line (its lowered word) is read, a table's header is entered, a
    // table ends (at a "*" line, or where the line being read starts), the file is read.
    bool Capturing() const;
    void CaptureLineStart(std::uint32_t position);
    void CaptureDirective(const XString& word);
    void CaptureTable(std::size_t entry, const QString& key, const QStringList& columns);
    void CaptureTableEnd(bool terminator);
    void CaptureFileEnd(XTextFile* file);
    // The texts of the tables the capture of the file read held, for the extract (its file
    // name) the file stands for, into the entry's texts of tonight.
    void TakeCapturedTexts(const XFileSpec& file, const QString& extract);
    // The texts of the tables a capture of the file held, and of those its includes held, in the
    // file's order; their extract is the caller's to name.
    static std::vector<TableText> TextsOf(TextCapture& capture, const XFileSpec& file);
    // An include the file captured names: its capture starts, and ends with the include read
    // (file) or not (null), the capture of the file that named it again the current one.
    bool StartIncludeCapture();
    void EndIncludeCapture(const XFileSpec* file);
    // Reads again, after the full extracts, the last saved night's texts of what they left out.
    void ReadTablesAgain(SchoolImportEntry* entry);
    void ReadTableTextAgain(const TableText& text, const QString& extractPath,
                            const std::set<QString>& tonight);

    // ---- lines and directives ----
    bool ProcessNextLine();
    void ProcessDirective();
    void ProcessInclude(char separator, bool mandatory);
    void FormatIncludeName(XString& name) const;
    enum class IncludeFound { File, Missing, Outside, TooDeep, Unreadable };
    XFileSpec ResolveInclude(const XString& name, IncludeFound* found) const;
    LogMessage IncludeBlocker(const XString& name) const;
    // The included file is already being read, directly or through other includes.
    bool IsOnInputStack(const XFileSpec& file) const;
    void ProcessAlias(char separator);
    void ProcessColumn(char separator);
    void ProcessCustomField(char separator, int kind);
    void EchoCustomArgument(char separator, const XString& value, int index,
                            const char* tablePrefix);
    void ProcessCustomTableField(char separator, int fieldId, int fieldType,
                                 XDBCustomFieldDefTable* table, const char* prefix);
    void AddCustomField(int kind, const XString& name, const XString& title, int format);
    void AddStaffCustomField(int kind, int fieldId, const XString& name, const XString& title,
                             int format);
    void AddCustomFieldPrefixed(int kind, const char* prefix, int fieldId, const XString& name,
                                const XString& title, int format);
    std::unique_ptr<XDBCustomFieldDef> AddCustomTableField(const XString& name,
                                                           const XString& title, int fieldId,
                                                           int fieldType, int format,
                                                           XDBCustomFieldDefTable* table,
                                                           const char* prefix);
    // Reads the arguments after a directive or pragma up to the end of the line, joined.
    XString ReadTrailingText(char separator);
    void ReportTrailingText(char separator, const char* quotedWhat, const char* method);
    // Reads one argument ended by the separator; false when the line has none left.
    bool ReadArgument(char separator, XString& text, bool upper = false);
    // The pattern of a format pragma, upper-cased: a quoted argument, or else the words of the
    // rest of the line up to a "//" comment or a word no pattern holds; false when empty.
    bool ReadPatternArgument(char separator, XString& text);
    // ---- header lines and data lines ----
    void ProcessHeaderLine();
    void ProcessDataLine();
    // Ends the table as a '*' line (terminator: read here) does; a header comes next.
    void EndTable(bool terminator);
    // A line of column names of one kind, not the table's own header, opens the next table (a '*'
    // missing); it is then read again from lineStart, else on after its first field.
    bool StartsNextTable(const XString& first, const XTextReadPoint& lineStart);
    // AddField, with a warning reported and the next token read.
    void AddHeaderToken(const XString& token);
    // The level 7 line of the blank values of the header line, with their count.
    void ReportBlankHeaderValues();
    // Refuses the header line being read, wider than a header may be: throws EKVImpError, and
    // leaves a header whose lines are read and not stored.
    [[noreturn]] void RefuseHeader();
    // Counts a date (or date-time) value of the current header: read, or refused with a line.
    void CountDate(bool read, bool refused, const XString& format);
    // The level 4 line of a header under which values were refused and not one date was read;
    // then the count starts afresh. Called where a header's table ends.
    void ReportUnreadDates();
    void AddField(const XString& token);
    KVImportField* FindKeyField();
    KVImportField* FindTypedField();
    // The rules of the key column's kind: role columns, required columns, messages, masks.
    void ApplyKindRules();
    void ApplyAttendanceRules();
    void SetImportedFieldMasks();
    // The first column of the field id; null when none has it.
    KVImportField* Column(int fieldId) const;
    // A required column: level 3 and the lines of the header are not stored when it is missing.
    KVImportField* Require(int fieldId, const char* missing, const char* method);
    void IgnoreMismatchedPrefixes();
    // The name of a column of the header the program knows, other than its key column; empty for
    // the key column and for a column passed over.
    QString ValueColumnName(const KVImportField* field) const;
    // Of a table's text read again, the columns tonight's full extracts brought.
    void IgnoreColumnsBroughtTonight();
    // Of an update's table, the columns a full extract written after the update brings; true when
    // that is all of them, and nothing of the table is stored.
    bool GiveWayToNewerExtracts();
    // The day the full extract holds what the school knew; and, once they are all read, what
    // each brought by that day (KVImportState::broughtDays).
    void NoteExtractDay(const XFileSpec& file, const XDate& day);
    void NoteWhatEachExtractBrought();
    void ConcatenateHeader();
    // A column a person's header names twice becomes a copy of the first, named at level 4.
    void LinkColumnCopies();
    void CheckAttendanceKeyCollision(KVImportField* field, int otherFieldId);
    // The tables the current header's lines write, as the pragmas in force decide.
    std::vector<XDBTable*> HeaderTables() const;
    // At a header: exactly its tables open for writing.
    void OpenHeaderTables();
    void OpenTablesNowNeeded();
    // A table that could not be opened, as an XException naming the extract line and the table.
    [[noreturn]] void ThrowTableOpenFailure(const std::vector<XDBTable*>& tables,
                                            const XException& e) const;
    void BindCustomFields(XDBCustomFieldDefTable* definitions, kvimport::CustomOwnerKind owner);
    bool HasNonMatchingCustomFieldTag(XDBTable* values);
    bool ShouldSkipRecord();
    void StoreDataLine();
    // True the first time within the current header.
    bool OncePerHeader(int bit);
    // The column's value before its concatenation parts.
    XString BasicValue(const KVImportField* field) const;
    const XString& BasicValueRef(const KVImportField* field) const;
    const XString& FieldValueRef(KVImportField* field, XString& scratch);
    // Reports a reader's message with the file position and the origin.
    std::function<void(int, const LogMessage&)> Reporter(const char* method);

    // ---- the diagnostic package ----
    // Its writer of the anonymised blocks and lines; defined in import/kvimportpackage.h.
    class Package;

    // ---- storing persons ----
    void StoreStudentFields();
    void StoreStaffFields();
    void StoreContactFields();
    void StoreMedConditFields();
    void StoreMedConditTypeFields();
    void StoreMedHistFields();
    void StoreMedHistTypeFields();
    void StoreNoteFields();

    // A line's person kind, address slot, person and custom-column owner (kvimportpersonline.h).
    enum class PersonKind;
    struct CustomFieldOwner;
    struct AddressSlot;
    struct PersonLine;

    void StoreMainPersonField(KVImportField* field);
    // An update gave the line's student the value noted in `students` (by record number).
    void NoteUpdatedByUpdate(std::set<std::int32_t> SchoolImportEntry::*students,
                             const XDBRecord* person);
    void StorePersonFields(KVImportField* field);
    bool StoreCustomFields(KVImportField* field, const CustomFieldOwner& owner);
    std::int32_t GetLinkedIdx(int linkType, const XString& key);
    XDBTable* LinkTable(int linkType) const;
    // The one-column notes (StdNote, StaffNote, SecNote): the owner's note of that key.
    void StoreNote(std::uint32_t owner, const char* key, const XString& content,
                   KVDBNoteTable* table);
    // The student or staff member the owner's key column names, fetched as the current one.
    XDBRecord* HoldKeyOwner(KVImportField* ownerColumn, bool ofStudent);
    // Fills the empty name parts of the person from a full name.
    void UpdateNameParts(KVDBPerson* person, const XString& fullName);
    // key + "--" + secondKey.
    static XString BuildCompoundKey(const XString& key, const XString& secondKey);
    void GetAddress(AddressSlot& slot, const XString& type);
    // The person of the key, created (placeholder last name) and stored when missing, marked
    // seen; the caller owns it. A key no student has may be the student of its number
    // (StudentOfSameNumber); it, or a key only owned references give, is noted for the end.
    std::unique_ptr<KVDBStudent> GetStudent(const XString& key, bool reference = true,
                                            bool owned = true);
    std::unique_ptr<KVDBStaff> GetStaff(const XString& key);
    std::int32_t GetStudentIdx(const XString& key);
    std::int32_t GetStaffIdx(const XString& key);
    // Makes the key's person current, fetching it only when its key differs from the held one.
    void GetPersonStudent(const XString& key, bool reference = true);
    void GetPersonStaff(const XString& key);
    // This table's number among those that named a student tonight: a table writes one
    // student's key one way.
    int StudentTable();
    // A line of this table named the student by the key (a student line: gave him); other keys
    // of his number may find him. True when the key he has is settled: a students' names line
    // gave it, or it has no number.
    bool NoteStudentNamed(const KVDBStudent& student, const XString& key);
    void NoteStudentLine(const KVDBStudent& student, const XString& key);
    // The one student whose key has the key's number and whom this table has not named by
    // another key (a reference: so far as no student line named him); null if none or several.
    // A student line gives him its key while no line of the students' names did, a reference a
    // longer one while no student line named him; the key is stored.
    std::unique_ptr<KVDBStudent> StudentOfSameNumber(const XString& key, bool reference);
    // A line gave the student a calendar tonight: true the first time.
    bool NoteCalendarGiven(std::uint32_t student);
    bool CalendarGiven(std::uint32_t student) const;
    // A line whose key is not its student's, a reference no student line named (yet), or a key
    // that may yet be another than its student's.
    void NoteReferencedStudent(const XString& key, std::int32_t record, bool owned);
    // Names each key read as another student's, or only referenced, once per table.
    void ReportUnknownStudents();
    // Releases the current student and staff member: at each header and a school's end.
    void ReleaseCurrentPersons();

    // Steps of the person lines.
    void BeginPersonLine(PersonKind kind, KVDBPerson* person);
    // Stores the line's records; true when it changed the person or an address that was there
    // before it.
    bool EndPersonLine();
    void StoreLineLocker();
    void StoreHomeRoomFromParts(const XString& name, const XString& roomKey, std::uint32_t roomIdx,
                                const XString& teacherKey, const XString& periodKey);
    void LinkStudentToSection(KVDBSection* section);
    void StoreLicensePlate(const XString& value);
    // The alert's text, or (lifeThreatening) whether the condition threatens life.
    void StoreMedicalAlert(const XString& value, bool lifeThreatening, bool threatens = false);
    // A person's yes/no column: nothing for an empty value or another word (named once a header).
    enum class Answer { Yes, No, Unsaid };
    Answer ReadYesNo(const KVImportField* field, const XString& value, const char* origin);
    void StoreLegalAlert(const XString& value);
    void SetPhotoSeen(int source, const XString& value);
    // The pending communication definition and value type, cleared on a new line.
    void ClearPendingCommunication();
    void SyncPendingLine();
    CustomFieldOwner LineOwner() const;
    // The message after the position of the current line.
    void LogLine(int level, const LogMessage& text, const char* origin);
    // Names a line of a full extract that writes again, with other values (changed), the record
    // of that owner and key an earlier line of the same table wrote.
    void NameRepeatedRecord(const char* keyName, const XString& key, const char* ownerName,
                            const XString& ownerKey, std::uint32_t owner, bool changed,
                            const char* origin);

    std::unique_ptr<KVDBStudent> currentStudent_;
    std::unique_ptr<KVDBStaff> currentStaff_;
    std::unique_ptr<PersonLine> personLine_;

    // ---- storing school structure ----
    void StoreCalendarFields();
    void StoreTermFields();
    void StoreBinFields();
    void StorePeriodFields();
    void StoreRotDayFields();
    void StoreTimeFrameFields();
    void StoreBellFields();
    void StoreTumbleFields();
    void StoreRoomFields();
    void StoreCourseFields();
    void StoreSectionFields();
    void StoreLunchFields();
    void StoreFeeAccountFields();
    void StoreLutFields();
    static void StoreRowLabels(KVDBSchedParam& record, const XString& code, const XString& name);
    void StoreSectionMeeting(KVDBSection& section, const XString& term, const XString& day,
                             const XString& period, const XString& room);
    // The value of the current line's first column of the field id; empty without one.
    XString ColumnValue(int fieldId);

    // Look-ups by key text, each of a table the current header opened for writing. Every record
    // found or created is marked seen. A record look-up returns the record (the caller owns it;
    // a created one is not stored yet); an Idx look-up returns the record number, storing a
    // created record first, and -1 for none. Keys compare without regard to ASCII case.
    std::unique_ptr<KVDBAttCode> GetAttCode(const XString& key);
    std::int32_t GetBellIdx(const XString& key);
    std::unique_ptr<KVDBBin> GetBin(const XString& key);
    std::int32_t GetBinIdx(const XString& key);
    // A key that is not empty tells the import that calendars other than the default are named.
    std::unique_ptr<KVDBCalendar> GetCalendar(const XString& key);
    std::int32_t GetCalendarIdx(const XString& key);
    std::int32_t GetCndInIdx(const XString& key);
    // The outcome of that key under the incident of that record number.
    std::int32_t GetCndOutIdx(std::int32_t incident, const XString& key);
    // -1 for the empty key.
    std::int32_t GetContactTypeIdx(const XString& key);
    // The empty key is noted at level 7, then looked up as any other.
    std::unique_ptr<KVDBCourse> GetCourse(const XString& key);
    // The empty key names the account "school".
    std::unique_ptr<KVDBFeeAccount> GetFeeAccount(const XString& key);
    std::int32_t GetGradeScoreIdx(const XString& key);
    // Null and -1 for the empty key.
    std::unique_ptr<XDBLookupRec> GetLunch(const XString& key);
    std::int32_t GetLunchIdx(const XString& key);
    std::unique_ptr<KVDBPeriod> GetPeriod(const XString& key);
    // -1 for the empty key and for "BEFORE".
    std::int32_t GetPeriodIdx(const XString& key);
    // Where a line gives the period's calendar, a period is the pair of calendar and key.
    std::unique_ptr<KVDBPeriod> GetCalendarPeriod(std::uint32_t calendar, const XString& key);
    void ClaimCalendarPeriod(std::int32_t period);
    // What the lines have told so far of the slots a calendar's days hold: its periods (or the
    // first calendar's), and the slots of the longest tumble. 0 while no period is known.
    void NoteDefinedPeriod(std::int32_t period, std::uint32_t calendar);
    void NoteTumbleSlot(std::int32_t tumble);
    std::uint32_t KnownTimeSlots(std::uint32_t calendar) const;
    // The calendar's own period of the key where it has one, else the period of the key.
    std::int32_t GetPeriodIdx(const XString& key, std::uint32_t calendar);
    std::int32_t GetRoomIdx(const XString& key);
    std::int32_t GetRotDayIdx(const XString& key);
    // Where a line gives its calendar, a term or a rotation day is the pair of calendar and key,
    // as a period is; the Idx forms take the calendar's own of the key where it has one, else
    // the item of the key.
    std::unique_ptr<KVDBTerm> GetCalendarTerm(std::uint32_t calendar, const XString& key);
    std::unique_ptr<KVDBRotDay> GetCalendarRotDay(std::uint32_t calendar, const XString& key);
    void ClaimCalendarTerm(std::int32_t term);
    void ClaimCalendarRotDay(std::int32_t day);
    std::int32_t GetTermIdx(const XString& key, std::uint32_t calendar);
    std::int32_t GetRotDayIdx(const XString& key, std::uint32_t calendar);
    // The empty key is noted at level 7, then looked up as any other.
    std::unique_ptr<KVDBSection> GetSection(const XString& key);
    std::int32_t GetSectionIdx(const XString& key);
    std::int32_t GetTermIdx(const XString& key);
    // The time frame of the empty key, while its code is empty, is coded and named "Day" and
    // stored.
    std::unique_ptr<KVDBTimeFrame> GetTimeFrame(const XString& key);
    std::int32_t GetTimeFrameIdx(const XString& key);
    // A time frame is the pair of calendar and key too, where its line gives its calendar.
    std::unique_ptr<KVDBTimeFrame> GetCalendarTimeFrame(std::uint32_t calendar, const XString& key);
    void ClaimCalendarTimeFrame(std::int32_t frame);
    std::int32_t GetTimeFrameIdx(const XString& key, std::uint32_t calendar);
    // Null and -1 for the empty key.
    std::unique_ptr<KVDBTumble> GetTumble(const XString& key);
    std::int32_t GetTumbleIdx(const XString& key);

    // Clears what the structure look-ups keep for one school; at the start of its import.
    void ResetStructureState();
    // The record numbers the Idx look-ups found, by table and upper-cased key, with the marks
    // each record was given; so a key named on every line is looked up and marked once.
    struct LookupCache;
    struct LookupCacheDeleter {
        void operator()(LookupCache* cache) const;
    };
    // True with the number when the key was looked up before in this school's import; the
    // record is marked seen again only when the mark in force is another one.
    bool FindCachedKey(int table, XDBTable* records, const XString& key, std::int32_t& idx);
    void CacheKey(int table, const XString& key, std::int32_t idx);
    // The shape every cached Idx look-up shares: the number the cache holds for the key, or the
    // number of the record find reads or creates (kXDBNone when it gives none), stored when new and
    // cached. Without fromCache the cache is only written.
    template <class Table, class Find>
    std::int32_t CachedIdx(int cached, Table* table, const XString& key, Find find,
                           bool fromCache = true);
    std::unique_ptr<LookupCache, LookupCacheDeleter> lookupCache_;

    // ---- verification dump ----
    void verifyXDB();

    // ---- storing attendance, conduct, grades and fees ----
    void StoreAttCodeFields();
    void StoreAttReasonFields();
    void StoreAttendanceFields();
    void StoreCndInTypeFields();
    void StoreCndOutTypeFields();
    void StoreCndOutReasonFields();
    void StoreCndOutStatusFields();
    void StoreConductFields();
    void StoreGradeFields();
    void StoreGradeScoreFields();
    void StoreFeeFields();
    // What the attendance value columns of the current line say, and the value columns of an
    // attendance line, found once per header; both defined in import/kvimporteventstate.h.
    struct AttendanceValues;
    struct AttendanceColumns;
    // Reads the value columns of an attendance-code line (codeHeader) or an attendance line, and
    // makes sure the reasons they name exist.
    void TranslateAttendanceCode(AttendanceValues& values, bool codeHeader,
                                 const AttendanceColumns* columns = nullptr);
    void StoreCndTypeName(KVDBCndType* type, const XString& code);
    void StoreCndCodeFields(KVDBCndTypeTable* table, int codeId, int nameId, int stateId);
    // The frame of every conduct type store: the type of the key column's value in the table,
    // found or created, marked seen and defined by the extract; storeColumn(type, column) for
    // each column of the header; the type stored. Nothing without the key column or the table.
    template <class StoreColumn>
    void StoreCndTypeRecord(KVDBCndTypeTable* table, int keyId, StoreColumn storeColumn);
    void StoreIncidentField(KVImportField* field, KVDBCndIn* incident, const XString& value);
    void StoreOutcomeField(KVImportField* field, KVDBCndIn* incident, KVDBCndOut* outcome,
                           const XString& value);
    // A custom or kind/value column of a conduct line (owner: the outcome when not null).
    void StoreConductCustomField(KVImportField* field, KVDBCndIn* incident, KVDBCndOut* outcome);
    // Sets a grade score from a value column; false when the value leaves it unstored.
    bool SetGradeScore(KVDBStudentBinScore* score, KVImportField* field, const XString& value,
                       const char* method);
    // Everything the event store methods keep between lines: the columns and look-ups of the
    // current header, once-per-header message flags and the attendance marks held in memory.
    struct EventsState;
    struct EventsStateDeleter {
        void operator()(EventsState* state) const;
    };
    // The state, reset when the header or the school database changed since the last line.
    EventsState& Events();
    // Forgets what the events state holds of the current header (called for every header).
    void ResetEventsHeaderState();
    void FlushAttendanceMarks();
    // A line gave the student the calendar: the first time, his marks read before take their
    // periods and time frames of that calendar.
    void PlaceMarksInCalendar(std::uint32_t student, std::uint32_t calendar);
    // At the end of a pass: the marks of students no line gave a calendar are the default
    // calendar's (or the one their record kept).
    void PlaceMarksOfDefaultCalendar();
    std::unique_ptr<EventsState, EventsStateDeleter> events_;
    // The steps that store one attendance line.
    class AttendanceLine;

    // ---- pragmas ----
    void ProcessPragma(char separator);
    void ProcessQuotesPragma(char separator);
    void ResetParserState();

    void VerifyTables(SchoolImportEntry* entry);

    void CreateSchoolDatabase(const SchoolImportEntry* entry);
    // The anonymised copy of one school's Auguron database.
    void ScrambleAuguronsDB(const SchoolImportEntry* entry);
    // The school list's entries, in order; none for a null list.
    int SchoolCount() const;
    SchoolImportEntry* School(int index) const;

    // What the import keeps between lines, files and schools (import/kvimportstate.h). The
    // school database, the header and the settings, which every line reads, are held directly.
    std::unique_ptr<State> state_;
    std::unique_ptr<KVLDBSchoolDatabase> schoolDatabase_;
    std::unique_ptr<KVImportFieldList> header_;
    std::unique_ptr<HeaderState> headerState_;
    FileSettings settings_;
};
