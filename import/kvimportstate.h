#pragma once
// What the import keeps between lines, files and schools beyond the current header's columns and
// the file settings: the input stack, the school being read and its flags, the vocabulary and the
// lookup tables, the update files and the export date. The importer holds it through one pointer.
// Only the import's own sources include it.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "auguron/auguroncache.h"
#include "core/xdatetime.h"
#include "core/xnameformat.h"
#include "core/xstring.h"
#include "core/xtextfile.h"
#include "framework/logtext.h"
#include "framework/nightaccount.h"
#include "framework/providerfilters.h"
#include "import/extractlisting.h"
#include "import/extractsource.h"
#include "import/kvimportfielddef.h"
#include "import/kvimporttables.h"
#include "import/kvlut.h"
#include "import/kvuniversalimport.h"
#include "import/kvupdatefile.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/school/kvdbschool.h"

// One file of the input stack and the line the reader is at, counted from 0.
struct KVUniversalImport::InputFile {
    std::unique_ptr<XTextFile> file;
    // The file as the night's account names it; empty until the file is opened.
    QString path;
    int line = 0;
    // Lines read where a header was expected, and whether one of them named a table the
    // import writes: bytes of another kind of file read as lines, none of them a header.
    int headerLines = 0;
    bool tableRecognised = false;
};

// The flags of a school's import, cleared when its full import starts.
struct KVUniversalImport::SchoolFlags {
    bool DataSeen = false;
    // The two attendance messages written once a school, and again once in its update pass:
    // a mark on a date its calendar does not list, and such a date skipped under
    // "attendancedoesntcreatedates".
    bool UnlistedDateReported = false;
    bool UnlistedDateSkipReported = false;
    bool NonDefaultCalendar = false;
    bool StdCalRefSeen = false;
    bool StaffCalRefSeen = false;
    bool SecCalRefSeen = false;
    bool IncidentSeen = false;
    bool PerpetratorSeen = false;
    bool OutcomeSeen = false;
    bool TargetSeen = false;
};

// Where the lines of a top-level full extract stand, for the texts of its tables no cache keeps
// (TableText): the settings lines the file held before each such table, the directives just
// before its header, and its header and lines, as byte ranges of the file, read out once the file
// is read. A range costs two numbers; only the lines of such tables and the directives are held.
// A file the extract includes has a capture of its own: the tables of one included between tables
// are the extract's, read under the settings the files before them gave, and the settings an
// include sets hold on in the file that named it, as the reader's do.
struct KVUniversalImport::TextCapture {
    using Range = std::pair<std::uint32_t, std::uint32_t>;
    enum class Line { None, Setting, Directive, Include, Terminator };
    struct Table {
        std::size_t entry = TableAccount::kNone;  // in the night's table account
        QString key;
        std::set<QString> columns;
        std::size_t settings = 0;  // the settings lines before its header
        // The including file's directives before the include line, for the include's first header.
        QByteArray directivesBefore;
        std::vector<Range> directives;
        Range lines{0, 0};
        // Include lines among its lines, read as the file's and not its own.
        std::vector<Range> includes;
        bool terminated = false;
    };
    // A settings line: a range of the file, or the bytes of one an include read held.
    struct Setting {
        Range range{0, 0};
        QByteArray bytes;
    };
    bool on = false;
    // The depth of the input stack whose file is captured: 1 for the extract, more for an include.
    std::size_t depth = 1;
    // False for an include inside a table: its lines are that table's.
    bool tables = true;
    // An include's: the reading settings of the files that named it before its include line, and
    // the directives just before that line.
    QByteArray inherited;
    QByteArray inheritedDirectives;
    // The bytes of the settings lines includes brought, in all: past kMostTableText, no table
    // after them has a text.
    qint64 includedSettings = 0;
    std::uint32_t lineStart = 0;
    // The directive line being read, closed where the next line starts.
    Line open = Line::None;
    std::uint32_t openStart = 0;
    std::vector<Setting> settings;
    // Directives since the last table ended, for the next header.
    std::vector<Range> pending;
    bool inTable = false;
    Table current;
    std::vector<Table> done;
    bool byteOrderMark = false;
    // The texts of the includes read so far, each after the tables done before its include line.
    std::vector<std::pair<std::size_t, TableText>> included;
};

struct KVUniversalImport::State {
    // filters is copied; null is taken as the filters of no product.
    State(const ProviderFilters* providerFilters, SchoolList* list, KVLDBDatabase* database,
          bool verifyTables)
        : filters(providerFilters != nullptr ? *providerFilters : ProviderFilters(nullptr)),
          schoolList(list),
          localDatabase(database),
          verify(verifyTables) {}

    ProviderFilters filters;
    SchoolList* schoolList;
    KVLDBDatabase* localDatabase;
    // School IDs whose database this importer made afresh and has not opened since.
    std::vector<XString> freshSchools;
    // The school tables open for writing in the current pass.
    std::vector<XDBTable*> tableSet;
    std::unique_ptr<Optimiser> optimiser;
    SchoolImportEntry* currentEntry = nullptr;
    // The confinement of the current entry's data folder.
    std::unique_ptr<ExtractSource> source;
    ExtractListing* listing = nullptr;
    std::unique_ptr<ExtractListing> ownListing;
    // The listing of the school being read; null between schools.
    ExtractListing* currentListing = nullptr;
    NightAccount* account = nullptr;
    NightAccount ownAccount;
    // The school's Auguron build, made and not yet saved; dropping it rolls it back.
    std::unique_ptr<AuguronCache> pendingBuild;
    std::unique_ptr<KVDBSchool> schoolRecord;
    bool updatePass = false;
    bool verify;
    // A file's reading loop holds its own element while an include pushes and pops others
    // above it: the elements must keep their addresses as the stack grows and shrinks.
    std::deque<InputFile> inputStack;
    // The diagnostic package being written; null during a real import.
    XFile* diagnosticOutput = nullptr;
    // Its writer, while the package is written.
    Package* package = nullptr;
    KVLutArray lookupTables;
    KVLut aliasTable{"alias"};
    KVLut columnTable{"column"};
    XNameFormat nameFormat;
    std::uint32_t customFieldOrdinal = 0;
    KVImportFieldDefList vocabulary;
    // The custom-field definitions bound to the header's columns.
    std::vector<std::unique_ptr<XDBCustomFieldDef>> boundCustomDefs;
    // A student-section header was read during the school's import.
    bool studentSectionsSeen = false;
    const KVImportFieldDef* ignoreDef = nullptr;
    const KVImportFieldDef* concatDef = nullptr;
    KVUpdateFileArray updateFiles;
    // See FullExportDate. An export date that waits for its date format remembers whether a
    // full extract declared it.
    XDate fullExportDate;
    bool pendingExportDateFull = false;
    // The full extract being read has given the full export a date: the earliest it declares
    // and the run believes, which counts once the file is read (unless its bytes were given a
    // date before, see kvimport::GivenDate).
    bool exportDateNoted = false;
    XDate declaredExportDate;
    // The newest day of the full extracts dated by their files: an export written anew is as new
    // as its newest file. Joins fullExportDate when the full extracts are read.
    XDate newestFileDate;
    // The day each full extract holds what the school knew (the export date it declares, or the
    // day its bytes were written), by file name, as its day number; the earliest of them; and
    // what they brought by the day of the newest extract that brought it. An update stamped
    // before the earliest is held by them all; one stamped later gives way only where a newer
    // extract brings its values.
    std::map<QString, int> extractDays;
    int oldestExtractDay = 0;
    kvimport::BroughtDays broughtDays;
    // The update being read: its stamp's day, and whether a table of it was stored, and whether a
    // column of it gave way to a newer full extract.
    int updateDay = 0;
    bool updateStored = false;
    bool updateGaveWay = false;
    // The columns its tables held, by key column, as a retired update remembers them.
    TableColumns updateHeld;
    // The latest export date the top-level file being read declares later than the run's day
    // (an exporter's clock gone wrong): not believed, the file's time stands for it. No date when
    // it declares none.
    XDate exportDateAhead;
    // The line naming the export date waiting for a date format that can read it (position,
    // text and the format that could not); written when the extracts of its pass are read
    // without one, or when another takes its place. Empty when none waits.
    LogMessage unreadExportDate;
    SchoolFlags schoolFlags;
    // An attendance range written from its end to its start was named in this extract.
    bool reversedRangeReported = false;
    XString schoolKey;
    bool expectHeader = false;
    // Include lines followed in this run, over every top-level file; it stops counting one past
    // ExtractSource::kMaxIncludesPerRun.
    int includesRead = 0;
    bool realImport = false;
    TextCapture capture;
    // The captures of the files that named the one captured, outermost first.
    std::vector<TextCapture> includers;
    // While a table's text is read again: the path of the extract it stands for, and the key's
    // columns tonight's full extracts brought, whose values tonight's tables hold.
    QString rereadPath;
    std::set<QString> rereadTonight;
    bool studentPhotoSeen = false;
    bool staffPhotoSeen = false;
    // Column groups imported for students, staff, sections, conduct incidents, conduct
    // outcomes, medical records and notes.
    std::uint32_t importedFields[7] = {};
    // The kinds of records only some students have (auguron::kConductPerpetrators and the
    // others) whose table or column a header of the night brought, each once.
    std::vector<const char*> kindsBrought;
    // The pending communication definition and value type of a person line.
    std::unique_ptr<XDBCustomFieldDef> pendingDefinition;
    int pendingValueType = -1;
    // The line the pending definition was read on: the input depth and the line number.
    std::size_t pendingDepth = 0;
    int pendingLineNumber = -1;
    const XTextFile* pendingFile = nullptr;
    // Set once " Encountered blank tumble period key." was written for the school.
    bool tumbleKeyBlankReported = false;
    // The reading-order position of the last attendance line stored, counted over the school's
    // whole import (every file, every form of mark), so that the later of two lines is known.
    // Every import starts the school's database afresh, so the count starts with the school.
    std::uint32_t attendanceLine = 0;
};
