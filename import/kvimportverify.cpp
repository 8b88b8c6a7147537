// The table verification dump: eight tables of a school's database written as tab-separated
// text, for checking what the import and the optimiser stored. Only an importer built with its
// verify flag writes it (the files hold personal data in clear).
//
// Every file: one header line of column names, then one line per record in record-number order
// (hidden records included); columns separated by TAB, no TAB after the last one, every line
// ended by CR LF. Numbers are the stored 32-bit words in signed decimal, flags 1 or 0 as the
// record reads them, texts the stored bytes (the calendar and Auguron texts with every CR and LF
// turned into a blank), and a missing date the empty text.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "core/xexception.h"
#include "core/xfile.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// One line of a dump, built in memory and written at once.
class DumpLine {
public:
    // The column getters return unsigned words; the cast brings back the sign, so a stored
    // 0xFFFFFFFF is written as -1 and not as 4294967295.
    DumpLine& Number(std::uint32_t word) {
        Separate();
        text_ += std::to_string(static_cast<std::int32_t>(word));
        return *this;
    }
    // The flag is one character, 1 or 0, whatever bit of the stored word it was read from.
    DumpLine& Flag(bool value) {
        Separate();
        text_ += value ? '1' : '0';
        return *this;
    }
    // A null pointer and an empty text give the same empty column. The separator is added before
    // the null test, so the columns after it keep their places.
    DumpLine& Text(const char* text) {
        Separate();
        if (text != nullptr) text_ += text;
        return *this;
    }
    // The text on one line: every CR and LF becomes a blank.
    DumpLine& OneLine(const char* text) {
        // As in Text, the separator comes before the null test: leaving early without it would
        // move the rest of the line one column to the left.
        Separate();
        if (text == nullptr) return *this;
        // Characters are replaced one for one, so a CR LF pair becomes two blanks: "a\r\nb" is
        // written as "a", two blanks, "b". The length of the text stays the same.
        for (const char* c = text; *c != '\0'; ++c) text_ += (*c == '\r' || *c == '\n') ? ' ' : *c;
        return *this;
    }
    // The empty text for no date.
    DumpLine& Date(const XDate& date, const char* pattern) {
        Separate();
        // Format returns a temporary that lives until the end of this statement, and += copies its
        // characters before that, so the pointer from CStr is not kept.
        if (!date.IsNone()) text_ += date.Format(pattern).CStr();
        return *this;
    }
    // The header goes through Text like any other column, so it gets the same separators as the
    // records: "Idx" and "Combo" become Idx, TAB, Combo.
    DumpLine& Names(std::initializer_list<const char*> names) {
        for (const char* name : names) Text(name);
        return *this;
    }
    // Ends the line, hands it to the file in one Write and resets the object, so that one DumpLine
    // serves the header and all records of a table.
    void WriteTo(XFile& file) {
        text_ += "\r\n";
        file.Write(text_.data(), static_cast<std::uint32_t>(text_.size()));
        text_.clear();
        // Must be set back together with the cleared text; otherwise the next line would begin
        // with a TAB and its columns would stand one place too far right.
        first_ = true;
    }

private:
    // Puts the TAB in front of a column instead of behind it, which is why no line ends in one.
    // The column methods call it exactly once per column, also for an empty value.
    void Separate() {
        if (!first_) text_ += '\t';
        first_ = false;
    }
    std::string text_;
    // Kept apart from the text because the first column may itself be empty. After an empty text
    // and the number 5 the line must read TAB, 5; a test for empty text would drop that TAB and
    // lose a column.
    bool first_ = true;
};

// The two patterns differ in their hyphens: 5 January 2024 is 20240105 in the calendar dump and
// 2024-01-05 in the student dump.
constexpr char kCalendarDate[] = "YYYYMMDD";
constexpr char kStudentDate[] = "YYYY-MM-DD";

// The name of the school's dump folder, when it can stand as one folder inside the school's
// folder: neither empty nor "." or "..", and no separator of either form.
bool IsPlainFolderName(const XString& name) {
    // An empty name or "." would mean the school's folder itself, and ".." the folder above it.
    if (name.Length() == 0 || name.Equals(".") || name.Equals("..")) return false;
    // IndexOf gives the length of the text when the character does not occur, so equality means
    // "not found". For "a/b" it gives 1 against a length of 3, and the name is refused.
    return name.IndexOf('/') == name.Length() && name.IndexOf('\\') == name.Length();
}

// Creates or empties the dump file; false, silently, when it cannot be opened.
bool OpenDump(XFile& file, const XFileSpec& folder, const char* name) {
    // Works on a copy, because the same folder is passed on to the dumps of the other tables.
    XFileSpec spec(folder);
    spec.SetName(name);
    // Just an XException from Open is turned into false; an exception of another type goes on to
    // the caller.
    try {
        file.Open(spec, kXFileWrite);
    } catch (const XException&) {
        return false;
    }
    return true;
}

// Runs the dump of one table: the table opened for writing, the file created, the header and
// one line per record, then both closed (the table also when a record cannot be read).
template <class Record, class WriteRecord>
void DumpTable(XDBTable* table, const XFileSpec& folder, const char* fileName,
               std::initializer_list<const char*> columns, WriteRecord writeRecord) {
    // The column names and the writer must agree in number and order, since nothing here compares
    // them: a column added to one list has to be added at the same place in the other.
    XFile file;
    // The file is opened before the table, so when it cannot be created the table is not touched
    // and there is nothing to close.
    if (!OpenDump(file, folder, fileName)) return;
    // Stands outside the try block: when opening the table itself throws, the handler does not
    // call Close on a table that was not opened here.
    table->OpenWrite();
    try {
        DumpLine line;
        line.Names(columns).WriteTo(file);
        // Asked for once, after the table is open. The loop below runs from 0 to count - 1, which
        // puts the lines in record-number order; an empty table leaves a file with just the
        // header.
        const std::uint32_t count = table->GetRecordCount();
        for (std::uint32_t n = 0; n < count; ++n) {
            // The unique_ptr owns the record for one turn of the loop, so one record at a time is
            // held here however large the table is.
            std::unique_ptr<Record> record =
                XDBRecordAs<Record>(table->ReadRecord(static_cast<std::int32_t>(n)));
            // Without a record object there is no line, not even an empty one. The position of a
            // line in the file can therefore differ from the record number; where a dump has an
            // Idx column, that gives the number.
            if (record == nullptr) continue;
            // The writer fills the line in memory first. If a getter throws halfway, no part of
            // that record has reached the file.
            writeRecord(*record, line);
            line.WriteTo(file);
        }
    } catch (...) {
        // Closes the table and passes the exception on. verifyXDB does not catch it, so the tables
        // after this one are then not dumped.
        table->Close();
        throw;
    }
    // The normal close stands after the try block, so an exception from this Close does not lead
    // to a second one in the handler.
    table->Close();
    file.Close();
}

void VerifyCalendar(KVLDBSchoolDatabase& db, const XFileSpec& folder) {
    // This dump has no Idx column: its lines begin with the owner, and the record number is not
    // written.
    DumpTable<KVDBCalendar>(db.CALE(), folder, "Calendar.tsv",
                            {"OwnerIdx",
                             "AdminKey",
                             "Name",
                             "WeeklyDayRotation",
                             "HasDateTimeAtt",
                             "HasTimeFrameAtt",
                             "HasDateTimeSchedule",
                             "PeriodsMatchTimeSlots",
                             "DatesDefinedExplicitly",
                             "startDate",
                             "endDate",
                             "rootTermIdx",
                             "LeafRotDayCount",
                             "binGradeDefCount",
                             "calFlags",
                             "importedTimeSlotCount",
                             "timeSlotCount",
                             "periodRotation",
                             "importedStartDate",
                             "importedEndDate"},
                            [](KVDBCalendar& c, DumpLine& line) {
                                // Read ahead of the chain because the value is used twice below: a
                                // calendar without rotation days is written as 1, so a count of 0
                                // gives 1 while 6 stays 6.
                                const std::uint32_t rotDays = c.GetRotDays().GetCount();
                                // The calls follow the order of the column names above. calFlags
                                // is the whole stored word in which the HasDateTimeAtt flag lies,
                                // written as a number, so it can be compared with the flags
                                // written one by one before it.
                                line.Number(c.GetOwnerIdx())
                                    .OneLine(c.GetAdminKey())
                                    .OneLine(c.GetName())
                                    .OneLine(c.GetWeeklyDayRotation())
                                    .Flag(c.GetHasDateTimeAtt())
                                    .Flag(c.GetHasTimeFrameAtt())
                                    .Flag(c.GetHasDateTimeSchedule())
                                    .Flag(c.GetPeriodsMatchTimeSlots())
                                    .Flag(c.GetDatesDefinedExplicitly())
                                    .Date(c.GetCalStartDate(), kCalendarDate)
                                    .Date(c.GetCalEndDate(), kCalendarDate)
                                    .Number(c.GetRootTermIdx())
                                    .Number(rotDays > 0 ? rotDays : 1)
                                    .Number(c.GetBinGradeDefCount())
                                    .Number(c.GetWord(KVDBCalendar::kHasDateTimeAttPos.word))
                                    .Number(c.GetImportedTimeSlotCount())
                                    .Number(c.GetTimeSlotCount())
                                    .Number(c.GetPeriodRotation())
                                    .Date(c.GetImportedStartDate(), kCalendarDate)
                                    .Date(c.GetImportedEndDate(), kCalendarDate);
                            });
}

void VerifyLocker(KVLDBSchoolDatabase& db, const XFileSpec& folder) {
    DumpTable<KVDBLocker>(db.STUD_LOCK(), folder, "StudLocker.tsv",
                          {"Idx", "LockerNum", "Combo", "OwnerIdx"},
                          [](KVDBLocker& l, DumpLine& line) {
                              // The record number is signed and Number takes an unsigned word; the
                              // cast here and the one back inside Number leave its value
                              // unchanged.
                              line.Number(static_cast<std::uint32_t>(l.GetRecordNumber()))
                                  .Text(l.GetLockerNum())
                                  .Text(l.GetCombo())
                                  .Number(l.GetOwnerIdx());
                          });
}

void VerifyStudent(KVLDBSchoolDatabase& db, const XFileSpec& folder) {
    DumpTable<KVDBStudent>(db.STUD(), folder, "Student.tsv",
                           {"Idx",
                            "OwnerIdx",
                            "PhotoIdx",
                            "Sex",
                            "BirthDate",
                            "EnterDate",
                            "LeaveDate",
                            "HomeRoomSecIdx",
                            "CalendarIdx",
                            "MedSeverity",
                            "CndSeverity",
                            "NoteSeverity",
                            "BellIdx",
                            "CounselorIdx",
                            "DateTimeAbsences",
                            "DateTimeUnexcAbsences",
                            "DateTimeTardies",
                            "DateTimeUnexcTardies",
                            "TimeFrameAbsences",
                            "TimeFrameUnexcAbsences",
                            "TimeFrameTardies",
                            "TimeFrameUnexcTardies",
                            "FeeBalance",
                            "LunchIdx",
                            "AdminKey",
                            "FirstName",
                            "LastName",
                            "MiddleName",
                            "Salutation",
                            "NameSuffix",
                            "Language",
                            "GoesByName",
                            "Ethnicity",
                            "PhotoID",
                            "IDNumber",
                            "ParkingSpot",
                            "SSN",
                            "Track",
                            "ParkingPermit",
                            "StateID",
                            "BusIn",
                            "BusOut",
                            "GradeLevel"},
                           [](KVDBStudent& s, DumpLine& line) {
                               // There are 43 names above and 43 calls here, in three runs:
                               // numbers with the three dates among them, then the absence and
                               // tardy counts up to LunchIdx, then the texts from AdminKey on. The
                               // fee balance is written as its stored word, without a decimal
                               // point.
                               line.Number(static_cast<std::uint32_t>(s.GetRecordNumber()))
                                   .Number(s.GetOwnerIdx())
                                   .Number(s.GetPhotoIdx())
                                   .Number(s.GetSex())
                                   .Date(s.GetBirthDate(), kStudentDate)
                                   .Date(s.GetEnterDate(), kStudentDate)
                                   .Date(s.GetLeaveDate(), kStudentDate)
                                   .Number(s.GetHomeRoomSecIdx())
                                   .Number(s.GetCalendarIdx())
                                   .Number(s.GetMedSeverity())
                                   .Number(s.GetCndSeverity())
                                   .Number(s.GetNoteSeverity())
                                   .Number(s.GetBellIdx())
                                   .Number(s.GetCounselorIdx())
                                   .Number(s.GetDateTimeAbsences())
                                   .Number(s.GetDateTimeUnexcAbsences())
                                   .Number(s.GetDateTimeTardies())
                                   .Number(s.GetDateTimeUnexcTardies())
                                   .Number(s.GetTimeFrameAbsences())
                                   .Number(s.GetTimeFrameUnexcAbsences())
                                   .Number(s.GetTimeFrameTardies())
                                   .Number(s.GetTimeFrameUnexcTardies())
                                   .Number(s.GetFeeBalance())
                                   .Number(s.GetLunchIdx())
                                   .Text(s.GetAdminKey())
                                   .Text(s.GetFirstName())
                                   .Text(s.GetLastName())
                                   .Text(s.GetMiddleName())
                                   .Text(s.GetSalutation())
                                   .Text(s.GetNameSuffix())
                                   .Text(s.GetLanguage())
                                   .Text(s.GetGoesByName())
                                   .Text(s.GetEthnicity())
                                   .Text(s.GetPhotoID())
                                   .Text(s.GetIDNumber())
                                   .Text(s.GetParkingSpot())
                                   .Text(s.GetSSN())
                                   .Text(s.GetTrack())
                                   .Text(s.GetParkingPermit())
                                   .Text(s.GetStateID())
                                   .Text(s.GetBusIn())
                                   .Text(s.GetBusOut())
                                   .Text(s.GetGradeLevel());
                           });
}

// The header flags every record carries, in the order the dumps write them.
void HeaderFlags(const XDBRecord& r, DumpLine& line) {
    // Writes six columns, which must match the names Visible, ImportedEver, ImportedNow, Active,
    // Updated and DefinedExplicit. A change of order here changes the contact and the custom-field
    // dump together, so both name lists have to follow.
    line.Flag(r.IsVisible())
        .Flag(r.IsImportedEver())
        .Flag(r.IsImportedNow())
        .Flag(r.IsActive())
        .Flag(r.IsUpdated())
        .Flag(r.IsDefinedExplicit());
}

void VerifyStudContact(KVLDBSchoolDatabase& db, const XFileSpec& folder) {
    DumpTable<KVDBContact>(db.STUD_CONT(), folder, "StudContact.tsv",
                           {"Idx",        "Visible",     "ImportedEver",     "ImportedNow",
                            "Active",     "Updated",     "DefinedExplicit",  "OwnerIdx",
                            "PhotoIdx",   "PickupKnown", "PickupAuthorized", "LivesWith",
                            "HasCustody", "IsEmergency", "DontCall",         "ConTypeIdx",
                            "CallOrder",  "AdminKey",    "FirstName",        "LastName",
                            "MiddleName", "Salutation",  "NameSuffix",       "Language",
                            "GoesByName", "Ethnicity",   "PhotoID",          "Relationship"},
                           [](KVDBContact& c, DumpLine& line) {
                               // The chain is broken off after the record number because
                               // HeaderFlags takes the line as an argument; it adds columns 2 to
                               // 7, and the chain below goes on with OwnerIdx as column 8.
                               line.Number(static_cast<std::uint32_t>(c.GetRecordNumber()));
                               HeaderFlags(c, line);
                               line.Number(c.GetOwnerIdx())
                                   .Number(c.GetPhotoIdx())
                                   .Flag(c.GetPickupKnown())
                                   .Flag(c.GetPickupAuthorized())
                                   .Flag(c.GetLivesWith())
                                   .Flag(c.GetHasCustody())
                                   .Flag(c.GetIsEmergency())
                                   .Flag(c.GetDontCall())
                                   .Number(c.GetConTypeIdx())
                                   .Number(c.GetCallOrder())
                                   .Text(c.GetAdminKey())
                                   .Text(c.GetFirstName())
                                   .Text(c.GetLastName())
                                   .Text(c.GetMiddleName())
                                   .Text(c.GetSalutation())
                                   .Text(c.GetNameSuffix())
                                   .Text(c.GetLanguage())
                                   .Text(c.GetGoesByName())
                                   .Text(c.GetEthnicity())
                                   .Text(c.GetPhotoID())
                                   .Text(c.GetRelationship());
                           });
}

void VerifyStudCustom(KVLDBSchoolDatabase& db, const XFileSpec& folder) {
    DumpTable<XDBCustomField>(
        db.STUD_CUST(), folder, "StudCustom.tsv",
        {"Idx", "Visible", "ImportedEver", "ImportedNow", "Active", "Updated", "DefinedExplicit",
         "OwnerIdx", "FieldDefIdx", "ValueType", "LinkedIdx", "Value"},
        [](XDBCustomField& v, DumpLine& line) {
            // Same beginning as in the contact dump: the record number, the six header flags, then
            // the fields of this record from OwnerIdx on.
            line.Number(static_cast<std::uint32_t>(v.GetRecordNumber()));
            HeaderFlags(v, line);
            line.Number(v.GetOwnerIdx())
                .Number(v.GetFieldDefIdx())
                .Number(v.GetValueType())
                .Number(v.GetLinkedIdx())
                .Text(v.GetValue());
        });
}

void VerifyCustomFieldDef(KVLDBSchoolDatabase& db, const XFileSpec& folder) {
    DumpTable<XDBCustomFieldDef>(db.CDEF(), folder, "CustomFieldDef.tsv",
                                 {"Idx", "Visible", "ImportedEver", "ImportedNow", "FieldType",
                                  "ValueType", "Ordinal", "ImportKey", "Title", "Note"},
                                 [](XDBCustomFieldDef& d, DumpLine& line) {
                                     // Writes three of the header flags directly instead of
                                     // calling HeaderFlags, which would add Active, Updated and
                                     // DefinedExplicit, columns that this header line does not
                                     // have.
                                     line.Number(static_cast<std::uint32_t>(d.GetRecordNumber()))
                                         .Flag(d.IsVisible())
                                         .Flag(d.IsImportedEver())
                                         .Flag(d.IsImportedNow())
                                         .Number(d.GetFieldType())
                                         .Number(d.GetValueType())
                                         .Number(d.GetOrdinal())
                                         .Text(d.GetImportKey())
                                         .Text(d.GetTitle())
                                         .Text(d.GetNote());
                                 });
}

void VerifyAuguron(KVLDBSchoolDatabase& db, const XFileSpec& folder) {
    DumpTable<KVDBAuguron>(
        db.AUGR(), folder, "Auguron.tsv",
        {"OwnerIdx", "AdminKey", "FirstName", "LastName", "GoesByName", "DataBefore", "DataAfter",
         "StudentIdx", "TypeIdx", "DateCreated", "Priority", "Filter Value", "Title", "Details"},
        [](KVDBAuguron& a, DumpLine& line) {
            // The first nine columns; the chain stops here because the date that follows is
            // written in one of two ways.
            line.Number(a.GetOwnerIdx())
                .OneLine(a.GetAdminKey())
                .OneLine(a.GetFirstName())
                .OneLine(a.GetLastName())
                .OneLine(a.GetGoesByName())
                .OneLine(a.GetDataBefore())
                .OneLine(a.GetDataAfter())
                .Number(a.GetStudentIdx())
                .Number(a.GetTypeIdx());
            // The creation date is written as a day number, not with a pattern like the other
            // dates. With no date an empty text takes its place, so the column still gets its TAB
            // and Priority stays the eleventh.
            if (a.GetDateCreated().IsNone())
                line.Text("");
            else
                line.Number(static_cast<std::uint32_t>(a.GetDateCreated().DayNumber()));
            line.Number(a.GetPriority())
                .Text(a.GetFilter())
                .OneLine(a.GetTitle())
                .OneLine(a.GetDetails());
        });
}

void VerifyAuguronType(KVLDBSchoolDatabase& db, const XFileSpec& folder) {
    DumpTable<KVDBAuguronType>(db.AUGR_TYPE(), folder, "AuguronType.tsv",
                               {"Idx", "AdminKey", "Name", "Desc", "Colour", "Text Colour",
                                "Category", "Order", "Severity"},
                               [](KVDBAuguronType& t, DumpLine& line) {
                                   // The colours are texts in this record and go through OneLine
                                   // like the names; the last three columns are numbers.
                                   line.Number(static_cast<std::uint32_t>(t.GetRecordNumber()))
                                       .OneLine(t.GetAdminKey())
                                       .OneLine(t.GetName())
                                       .OneLine(t.GetDescription())
                                       .OneLine(t.GetColour())
                                       .OneLine(t.GetTextColour())
                                       .Number(t.GetCategory())
                                       .Number(t.GetOrder())
                                       .Number(t.GetSeverity());
                               });
}

}  // namespace

// The entry handed in plays no part: the dump works from the current entry in the importer's
// state, which must be set before this call.
void KVUniversalImport::VerifyTables(SchoolImportEntry*) {
    verifyXDB();
}

// Writes eight tables of the current school's database as tab-separated files into the
// sub-folder of the entry's folder named by the entry's name; level 3 and nothing written
// when that folder cannot be made.
void KVUniversalImport::verifyXDB() {
    // Without a current entry there is no folder to write to, and without a database nothing to
    // dump; both cases end quietly, with no log line.
    if (state_->currentEntry == nullptr || schoolDatabase_ == nullptr) return;
    // A local spec, so that appending the sub-folder below leaves the folder of the entry as it
    // was.
    XFileSpec folder(state_->currentEntry->Folder);
    // The name is tested before it is appended, because a name with a separator or ".." would lead
    // out of the school's folder.
    bool made = IsPlainFolderName(state_->currentEntry->Name);
    if (made) {
        folder.AppendFolderString(state_->currentEntry->Name);
        try {
            folder.Create();
        } catch (const XException&) {
            // A failed Create is noted, not reported here, so that a refused name, a failed Create
            // and a path that is no real folder all end in the one message below.
            made = false;
        }
    }
    // The dump goes into a real folder of the school's, never through a link.
    platform::PathStatus status;
    const XString own(folder.Path());
    if (made) {
        XString path(own);
        // Drops the last character, the separator that ends a folder path. With a trailing
        // separator a POSIX lookup resolves a link to the folder behind it, and the link test
        // below could miss it.
        path.Truncate(path.Length() - 1);
        // The status is read only after StatPath has returned true, as the && stops at the first
        // false; until then its fields hold nothing usable.
        made = platform::StatPath(path.CStr(), &status, false) && status.isFolder && !status.isLink;
    }
    if (!made) {
        // After a refused name the folder was not extended, so the message shows the school's own
        // folder; after a failed Create or check it shows the sub-folder.
        Log(loglevel::kError,
            LogMessage("Unable to verify XDB, can't create folder: %1",
                       logtext::File(folder.OsPath())),
            "KVCardDataExchange::verifyXDB");
        return;
    }
    // Pairs a dump function with the progress text sent after it. A new table needs a function of
    // this signature and one row here; the rows are run from top to bottom.
    const struct {
        void (*dump)(KVLDBSchoolDatabase&, const XFileSpec&);
        const char* done;
    } kDumps[] = {
        {VerifyCalendar, "Finished verifying Calendar XDB Table"},
        {VerifyLocker, "Finished verifying Stud Locker XDB Table"},
        {VerifyStudent, "Finished verifying Student XDB Table"},
        {VerifyStudContact, "Finished verifying Student Contact XDB Table"},
        {VerifyStudCustom, "Finished verifying Student Custom XDB Table"},
        {VerifyCustomFieldDef, "Finished verifying Custom Field Def XDB Table"},
        {VerifyAuguron, "Finished verifying Auguron XDB Table"},
        {VerifyAuguronType, "Finished verifying AuguronType XDB Table"},
    };
    for (const auto& step : kDumps) {
        // The dumps run one after another, and a table is closed again before the next one is
        // opened. The database pointer was tested at the top of the method.
        step.dump(*schoolDatabase_, folder);
        // Sent once the dump has returned, one step per row, so whoever counts the progress has to
        // allow for eight steps. A dump that throws sends none.
        emit writeProgressIncrement(QString::fromLatin1(step.done));
    }
}
