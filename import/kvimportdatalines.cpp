// Data lines: a line read into the columns of the current header, the values of the columns
// through their modifiers, the filters that skip lines, the store method a line is handed to, and
// the value readers as the store methods call them.
#include <string>
#include <utility>
#include <vector>

#include "core/xcurrency.h"
#include "core/xdate.h"
#include "core/xdatetime.h"
#include "core/xstringlist.h"
#include "core/xstrutil.h"
#include "core/xtextfile.h"
#include "core/xtime.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "import/kvfieldids.h"
#include "import/kvimpexception.h"
#include "import/kvimportfield.h"
#include "import/kvimportfielddef.h"
#include "import/kvimportheaderrules.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportpackage.h"
#include "import/kvimportstate.h"
#include "import/kvimportvaluereaders.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"

namespace {

// The key columns that name the record a line hangs off (a person, an incident or an outcome)
// or the person the line is about. Empty, they name none; the empty section key keeps its own
// rule.
bool IsOwnerReference(int fieldId) {
    switch (fieldId) {
        case kStdKey:
        case kTchKey:
        case kConStdRef:
        case kConTchRef:
        case kGrdStdRef:
        case kAttStdRef:
        case kMedConditStdRef:
        case kMedConditStaffRef:
        case kMedHistStdRef:
        case kMedHistStaffRef:
        case kNoteStdRef:
        case kNoteStaffRef:
        case kNoteCndInRef:
        case kNoteCndOutRef:
        case kNoteCndOutInRef:
        case kCndOutInRef:
        case kFeeStdRef:
            return true;
        default:
            return false;
    }
}

// A column's short code: a letter and two digits ("S01").
bool IsShortCode(const XString& name) {
    const char* c = name.CStr();
    return name.Length() == 3 && platform::AsciiIsAlpha(static_cast<unsigned char>(c[0])) &&
           platform::AsciiIsDigit(static_cast<unsigned char>(c[1])) &&
           platform::AsciiIsDigit(static_cast<unsigned char>(c[2]));
}

// The next column of the header that takes a field of the line, from field on.
KVImportField* ReadColumnFrom(const KVImportFieldList& header, KVImportField* field) {
    while (field != nullptr && !field->ReadFromLine) field = header.Next(field);
    return field;
}

// The school option may name several schools of one extract, separated by commas.
bool SchoolKeyMatches(const XString& value, const XString& schoolKeys) {
    if (schoolKeys.Length() == 0) return value.Length() == 0;
    const std::string keys(schoolKeys.CStr(), static_cast<std::size_t>(schoolKeys.Length()));
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = keys.find(',', from);
        XString item(
            keys.substr(from, comma == std::string::npos ? std::string::npos : comma - from)
                .c_str());
        item.Trim();
        if (item.Equals(value.CStr())) return true;
        if (comma == std::string::npos) return false;
        from = comma + 1;
    }
}

// Copies of one column (a header that names it twice): the last copy that is not empty gives the
// line's value, then every copy reads it, so that a blank copy never blanks another's.
void MergeColumnCopies(const KVImportFieldList& header) {
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        if (column->FirstCopy != nullptr && column->RawText.Length() > 0 &&
            !column->RawText.Equals(column->FirstCopy->RawText.CStr()))
            column->FirstCopy->SetValue(column->RawText);
    }
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        if (column->FirstCopy != nullptr) column->SetValue(column->FirstCopy->RawText);
    }
}

}  // namespace

void KVUniversalImport::ReportQuoteLeftOpen(int at, const KVImportField* field) {
    // The reader read the quote as a character (a quoted run never spans lines), so no field
    // lost its neighbours; the line is named so that the value, which may have been meant to
    // hold a line break, can be found.
    Log(loglevel::kWarning,
        LogMessage("%1 A quote opened in column %2 (%3) did not close before the line end; it "
                   "was read as a character of the value.",
                   FilePosition(), at,
                   field != nullptr ? field->Def->LoggedName()
                                    : logtext::Program("past the end of the header")),
        "KVUniversalImport::ProcessDataLine");
}

void KVUniversalImport::ProcessDataLine() {
    XTextFile* file = CurrentFile();
    const char* method = "KVUniversalImport::ProcessDataLine";
    if (header_->Count() == 0) {
        Log(loglevel::kInfo,
            LogMessage("%1 Attempted to read data with no header records.", FilePosition()),
            method);
        header_->Add(std::make_unique<KVImportField>(state_->ignoreDef))->HeaderText = "Ignore";
    }

    KVImportField* const first = ReadColumnFrom(*header_, header_->First());
    KVImportField* field = first;
    int count = 0;
    XString text;
    const XTextReadPoint lineStart = file->Here();
    while (field != nullptr) {
        const bool read = field->FixedWidth > 0 ? file->ReadFixedField(text, field->FixedWidth)
                                                : file->ReadTrimmedField(text, kXFieldValueQuotes);
        if (!read) break;
        if (count == 0 && field->FixedWidth == 0 && StartsNextTable(text, lineStart)) {
            Log(loglevel::kWarning,
                LogMessage("%1 The line names only columns of one kind of table: it was read as "
                           "the header of the next table, as if a '*' line ended the table before "
                           "it.",
                           FilePosition()),
                method);
            EndTable(false);
            file->SetSeparator('\0');
            ProcessHeaderLine();
            return;
        }
        if (file->QuoteLeftOpenAt() > 0) ReportQuoteLeftOpen(file->QuoteLeftOpenAt(), field);
        field->SetValue(text);
        ++count;
        state_->schoolFlags.DataSeen = true;
        field = ReadColumnFrom(*header_, header_->Next(field));
    }
    const bool everyColumnRead = field == nullptr;
    if (field == nullptr) {
        // Fields past the header's columns are read and dropped; the first one is reported.
        while (file->ReadTrimmedField(text, kXFieldValueQuotes)) {
            if (file->QuoteLeftOpenAt() > 0) ReportQuoteLeftOpen(file->QuoteLeftOpenAt(), nullptr);
            if (headerState_->ExtraDataReported) continue;
            headerState_->ExtraDataReported = true;
            // Most often an unquoted separator inside a value shifted every field after it.
            Log(loglevel::kWarning,
                LogMessage("%1 Data field present past end of header: %2", FilePosition(),
                           logtext::Value(text)),
                method);
        }
    }

    if (headerState_->FormatCheckPending) {
        headerState_->FormatCheckPending = false;
        // A line whose separators differ from the header's comes in as one field.
        if (count == 1 && first != nullptr) {
            static const struct {
                char separator;
                char found;
                const char* message;
            } kFormats[] = {
                {'\t', ',',
                 " The header has tab delimited format, but the data appears to be CSV."},
                {'\t', ' ',
                 " The header has tab delimited format, but the data appears to be fixed format."},
                {',', '\t',
                 " The header has CSV format, but the data appears to be tab delimited."},
                {',', ' ', " The header has CSV format, but the data appears to be fixed format."},
                {' ', '\t',
                 " The header has fixed format, but the data appears to be tab delimited."},
                {' ', ',', " The header has fixed format, but the data appears to be CSV."},
            };
            for (const auto& format : kFormats) {
                if (file->Separator() != format.separator ||
                    first->RawText.FindChar(format.found) == nullptr)
                    continue;
                Log(loglevel::kWarning,
                    LogMessage("%1%2", FilePosition(), logtext::Program(format.message)), method);
            }
        }
    }

    // No value of an earlier line lingers in the columns this line did not reach.
    for (; field != nullptr; field = header_->Next(field)) field->SetValue(XString());

    // A line that repeats the header (an export that writes it again, or two files of one table
    // joined) is no record. The first column tells most lines apart at once.
    if (everyColumnRead && first != nullptr) {
        bool repeated = true;
        for (KVImportField* column = first; column != nullptr && repeated;
             column = ReadColumnFrom(*header_, header_->Next(column)))
            repeated = XStrICmp(column->RawText.CStr(), column->HeaderText.CStr()) == 0;
        if (repeated) {
            Log(loglevel::kWarning,
                LogMessage("%1 Found a repeated header line; it was skipped.", FilePosition()),
                method);
            return;
        }
    }

    if (count > 0) Account().Tables().CountLine();
    if (headerState_->HasCopies) MergeColumnCopies(*header_);
    if (count > 0 && headerState_->KeyField != nullptr) {
        try {
            if (!headerState_->FilterListsPresent || !ShouldSkipRecord()) StoreDataLine();
        } catch (const EKVImpWarning& e) {
            Log(loglevel::kWarning, LogMessage("%1 %2", FilePosition(), logtext::Failure(e.what())),
                method);
            Account().Tables().CountRefusedLine();
        }
    }
    if (state_->package != nullptr) state_->package->EchoDataLine();
}

void KVUniversalImport::EndTable(bool terminator) {
    const bool noHeader = state_->expectHeader;
    if (Capturing()) CaptureTableEnd(terminator);
    Echo("*\r\n");
    ReportUnreadDates();
    if (terminator) CurrentFile()->SkipRestOfLine(true);
    state_->aliasTable.Clear();
    state_->columnTable.Clear();
    Account().Tables().End();
    state_->expectHeader = true;
    if (terminator && noHeader)
        Log(loglevel::kInfo,
            LogMessage("%1 Found table terminator: '*', no headers processed since last table.",
                       FilePosition()),
            "KVUniversalImport::ProcessNextLine");
}

bool KVUniversalImport::StartsNextTable(const XString& first, const XTextReadPoint& lineStart) {
    // Most data lines begin with a key, seldom a column name: one look-up tells them apart.
    if (first.Length() == 0 || !platform::AsciiIsAlpha(static_cast<unsigned char>(*first.CStr())) ||
        state_->vocabulary.FindByName(first.CStr()) == nullptr)
        return false;
    XTextFile* file = CurrentFile();
    const XTextReadPoint afterFirst = file->Here();
    file->Back(lineStart);
    // Every field a column name (empty ones aside, as a header's trailing separators leave),
    // with a key column whose kind every other fits; the table's own header names its columns
    // in their order. A short code ("S01", "R01", "C01") is also an everyday room, locker or
    // course key: a line of short codes alone that fits the table's width may be one of its
    // lines, and stays one.
    const KVRecordKind* kind = nullptr;
    std::vector<const KVImportFieldDef*> names;
    bool allNames = true;
    bool ownHeader = true;
    bool fullName = false;
    bool pastWidth = false;
    KVImportField* column = ReadColumnFrom(*header_, header_->First());
    XString name;
    while (allNames && !file->AtLineEnd() && file->ReadTrimmedField(name, kXFieldValueQuotes)) {
        ownHeader =
            ownHeader && column != nullptr && XStrICmp(name.CStr(), column->HeaderText.CStr()) == 0;
        const bool inWidth = column != nullptr;
        if (column != nullptr) column = ReadColumnFrom(*header_, header_->Next(column));
        if (name.Length() == 0) continue;
        const KVImportFieldDef* def = state_->vocabulary.FindByName(name.CStr());
        allNames = def != nullptr;
        if (!allNames) break;
        names.push_back(def);
        if (kind == nullptr) kind = KVHeaderRules::FindKind(def->FieldId);
        fullName = fullName || !IsShortCode(name);
        pastWidth = pastWidth || !inWidth;
    }
    bool starts =
        allNames && kind != nullptr && !(ownHeader && column == nullptr) && (fullName || pastWidth);
    for (std::size_t i = 0; starts && i < names.size(); ++i)
        starts = KVHeaderRules::NameFitsKind(names[i]->Name.CStr(), *kind);
    file->Back(starts ? lineStart : afterFirst);
    return starts;
}

XString KVUniversalImport::BasicValue(const KVImportField* field) const {
    return BasicValueRef(field);
}

const XString& KVUniversalImport::BasicValueRef(const KVImportField* field) const {
    if (field->Value.Length() == 0 || field->BlankValues.Contains(field->RawText))
        return field->Fallback;
    return field->Value;
}

// GetFieldValue without a copy for a column that neither depends on nor joins others; the
// others are worked out into scratch. Valid until the next line is read.
const XString& KVUniversalImport::FieldValueRef(KVImportField* field, XString& scratch) {
    if (field->DependsOn.empty() && field->ConcatParts.empty()) return BasicValueRef(field);
    scratch = GetFieldValue(field);
    return scratch;
}

XString KVUniversalImport::GetFieldValue(KVImportField* field) {
    if (!field->DependsOn.empty()) {
        field->InEvaluation = true;
        bool blank = true;
        for (KVImportField* other : field->DependsOn) {
            if (other == nullptr) continue;
            // A column already being worked out gives its basic value, so that a cycle ends.
            const XString value = other->InEvaluation ? BasicValue(other) : GetFieldValue(other);
            if (value.Length() > 0) {
                blank = false;
                break;
            }
        }
        field->InEvaluation = false;
        if (blank) return XString();
    }
    XString result = BasicValue(field);
    for (const KVImportField::ConcatPart& part : field->ConcatParts) {
        if (part.Source != nullptr) {
            const XString value = BasicValue(part.Source);
            if (value.Length() == 0) continue;
            result.Append(part.Text.CStr());
            result.Append(value.CStr());
        } else if (part.SourceName.Length() == 0) {
            result.Append(part.Text.CStr());
        }
    }
    return result;
}

bool KVUniversalImport::ShouldSkipRecord() {
    for (int i = 0; i < header_->Count(); ++i) {
        KVImportField* field = header_->At(i);
        if (field->ExcludeValues.Count() == 0 && field->IncludeValues.Count() == 0) continue;
        const XString value = GetFieldValue(field);
        if (field->ExcludeValues.Contains(value)) return true;
        if (field->IncludeValues.Count() > 0 && !field->IncludeValues.Contains(value)) return true;
    }
    return false;
}

void KVUniversalImport::StoreDataLine() {
    const HeaderState& h = *headerState_;
    if (h.KeyField == nullptr || !h.KeyPresent || h.StoreMethod == KVStoreMethod::None) return;
    // The diagnostic simulation stores only lookup tables, which its echo needs.
    if (!state_->realImport && h.KeyField->FieldId() != kLutKey) return;
    if (h.SchoolKeyField != nullptr &&
        !SchoolKeyMatches(GetFieldValue(h.SchoolKeyField), state_->schoolKey))
        return;
    // A line whose owner is named by the empty key would hang off a record of that key, made
    // up for it and hidden, and a student of the empty key would stand for the school's own
    // notices: it is refused, aloud.
    for (KVImportField* reference : {h.KeyField, h.IncidentField}) {
        if (reference == nullptr || !IsOwnerReference(reference->FieldId())) continue;
        if (GetFieldValue(reference).Length() > 0) continue;
        Log(loglevel::kWarning,
            LogMessage("%1 %2 is empty: the line names no record to store it on and is not "
                       "stored.",
                       FilePosition(), reference->Def->LoggedName()),
            "KVUniversalImport::StoreDataLine");
        return;
    }
    RunStoreMethod(h.StoreMethod);
}

// ---- value readers ----

std::function<void(int, const LogMessage&)> KVUniversalImport::Reporter(const char* method) {
    return [this, method](int level, const LogMessage& text) {
        Log(level, LogMessage("%1%2", FilePosition(), text), method);
    };
}

bool KVUniversalImport::ReadDate(XDate& date, const XString& text) {
    bool refused = false;
    const auto report = Reporter("KVUniversalImport::ReadDate");
    // Notes that the value was refused with a line; two references keep the call free of an
    // allocation.
    const bool read = KVImportValueReaders::ReadDate(date, text, settings_.DateFormat,
                                                     [&](int level, const LogMessage& message) {
                                                         refused = true;
                                                         report(level, message);
                                                     });
    CountDate(read, refused, settings_.DateFormat);
    return read;
}

void KVUniversalImport::CountDate(bool read, bool refused, const XString& format) {
    // The package's replay reads the dates a second time.
    if (!state_->realImport) return;
    HeaderState& h = *headerState_;
    if (read) {
        ++h.DatesRead;
        return;
    }
    if (!refused || state_->inputStack.empty()) return;
    const InputFile& input = state_->inputStack.back();
    if (input.file.get() != h.LastDateFileRefused || input.line != h.LastDateLineRefused) {
        ++h.DateLinesRefused;
        h.LastDateFileRefused = input.file.get();
        h.LastDateLineRefused = input.line;
    }
    h.RefusedDateFormat = format;
}

void KVUniversalImport::ReportUnreadDates() {
    HeaderState& h = *headerState_;
    // A table whose every date was refused (a date format that does not fit the extract) would
    // otherwise vanish behind informational lines.
    if (h.DatesRead == 0 && h.DateLinesRefused > 0) {
        const logtext::Arg format = logtext::Code(h.RefusedDateFormat);
        Log(loglevel::kWarning,
            h.DateLinesRefused == 1
                ? LogMessage("%1 No date under this header could be read with the date format "
                             "%2; the date of %3 line was refused.",
                             h.Position, format, h.DateLinesRefused)
                : LogMessage("%1 No date under this header could be read with the date format "
                             "%2; the dates of %3 lines were refused.",
                             h.Position, format, h.DateLinesRefused),
            "KVUniversalImport::ReadDate");
    }
    h.DatesRead = 0;
    h.DateLinesRefused = 0;
    h.LastDateFileRefused = nullptr;
    h.LastDateLineRefused = -1;
}

bool KVUniversalImport::ReadTime(XTime& time, const XString& text) {
    return KVImportValueReaders::ReadTime(time, text, settings_.TimeFormat,
                                          Reporter("KVUniversalImport::ReadTime"));
}

bool KVUniversalImport::ReadDateTime(XDateTime& dateTime, const XString& text) {
    bool refused = false;
    const auto report = Reporter("KVUniversalImport::ReadDateTime");
    const bool read = KVImportValueReaders::ReadDateTime(dateTime, text, settings_.DateTimeFormat,
                                                         [&](int level, const LogMessage& message) {
                                                             refused = true;
                                                             report(level, message);
                                                         });
    CountDate(read, refused, settings_.DateTimeFormat);
    return read;
}

bool KVUniversalImport::ReadCurrency(XCurrency& amount, const XString& text, bool isSigned) {
    return KVImportValueReaders::ReadCurrency(
        amount, text, Reporter("KVUniversalImport::ReadCurrency"), isSigned);
}

int KVUniversalImport::ReadValueOrDefault(const XString& text, int defaultValue) {
    return KVImportValueReaders::ReadValueOrDefault(text, defaultValue);
}

int KVUniversalImport::ReadCountOrDefault(KVImportField* column, int defaultValue) {
    return ReadCountOrDefault(GetFieldValue(column), defaultValue, column->FieldId());
}

int KVUniversalImport::ReadCountOrDefault(const XString& text, int defaultValue, int fieldId) {
    int value = 0;
    if (KVImportValueReaders::ReadUnsigned(text, value)) return value;
    if (text.Length() > 0) ReportNumber(text, fieldId);
    return defaultValue;
}

void KVUniversalImport::ReportNumber(const XString& text, int fieldId) {
    // Only a value that did not read looks its column up.
    const KVImportField* column = header_->Find(fieldId);
    KVImportValueReaders::ReportNumber(
        text, column != nullptr ? column->Def->LoggedName() : logtext::Program(""),
        Reporter("KVUniversalImport::ReadValueOrDefault"));
}

void KVUniversalImport::ReadStartEndParams(XStringList& list, KVImportField* start,
                                           KVImportField* end, const char* word, int maximum) {
    const XString startValue = start != nullptr ? GetFieldValue(start) : XString();
    XString endValue;
    if (end != nullptr) endValue = GetFieldValue(end);
    KVImportValueReaders::ReadStartEndParams(list, startValue, end != nullptr ? &endValue : nullptr,
                                             word, maximum,
                                             Reporter("KVUniversalImport::ReadStartEndParams"));
}

bool KVUniversalImport::ValueIsTrue(const XString& text) {
    return KVImportValueReaders::ValueIsTrue(text);
}

bool KVUniversalImport::ValueIsFalse(const XString& text) {
    return KVImportValueReaders::ValueIsFalse(text);
}

int KVUniversalImport::CndSeverityFromString(const XString& text) {
    return KVImportValueReaders::CndSeverityFromString(
        text, headerState_->Once[kOnceConductSeverity],
        Reporter("KVUniversalImport::CndSeverityFromString"));
}

int KVUniversalImport::SeverityFromString(const XString& text) {
    return KVImportValueReaders::SeverityFromString(
        text, headerState_->Once[kOnceMedicalSeverity],
        Reporter("KVUniversalImport::SeverityFromString"));
}

int KVUniversalImport::MedHistTypeCategoryFromName(const XString& text) {
    return KVImportValueReaders::MedHistTypeCategoryFromName(
        text, headerState_->Once[kOnceMedHistCategory],
        Reporter("KVUniversalImport::MedHistTypeCategoryFromName"));
}

int KVUniversalImport::FeeCategoryFromString(const XString& text) {
    return KVImportValueReaders::FeeCategoryFromString(
        text, headerState_->Once[kOnceFeeCategory],
        Reporter("KVUniversalImport::FeeCategoryFromString"));
}

bool KVUniversalImport::IsPhoneNumber(XString& text) {
    return KVImportValueReaders::IsPhoneNumber(text);
}

XString KVUniversalImport::CleanCustomValue(const XString& text, int& formatKind) {
    return KVImportValueReaders::CleanCustomValue(text, formatKind);
}

void KVUniversalImport::CatZipCode(XString& zip, const XString& extension,
                                   const XString& previousExtension) {
    KVImportValueReaders::CatZipCode(zip, extension, previousExtension);
}
