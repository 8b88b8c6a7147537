// Grades and grade scores.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/xcurrency.h"
#include "core/xdate.h"
#include "core/xdatetime.h"
#include "core/xstrutil.h"
#include "core/xtime.h"
#include "framework/logmanager.h"
#include "import/kvfieldids.h"
#include "import/kvimpexception.h"
#include "import/kvimportattmarks.h"
#include "import/kvimporteventstate.h"
#include "import/kvimportfield.h"
#include "import/kvimportrecordstore.h"
#include "import/kvuniversalimport.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvldbschooldatabase.h"

using namespace kvimport::events;

// ---- grades ----

bool KVUniversalImport::SetGradeScore(KVDBStudentBinScore* score, KVImportField* field,
                                      const XString& value, const char* method) {
    // The result tells only whether there was any text: a refused number returns true as well,
    // with the score record left as it was. StoreGradeFields tests for empty values itself and
    // does not look at the result.
    if (value.Length() == 0) return false;
    // A number: digits with at most one '.', not the '.' alone.
    const auto isNumber = [](const XString& text) {
        // The length test is for the text after a sign: of "+" or "-" alone nothing remains, and
        // that must not count as a number, so both end up as letter grades.
        return text.Length() > 0 && text.IsNumber() &&
               !(text.Length() == 1 && text.CStr()[0] == '.');
    };
    // "+5" is the number 5, not a letter grade; "+" alone is one.
    const bool number =
        isNumber(value) || (value.CStr()[0] == '+' && isNumber(XString(value.CStr() + 1)));
    // A negative number is refused like one too large; a text that only begins with '-' (a
    // letter grade such as "-" or "--") stays a grade-score record.
    const bool negative = value.CStr()[0] == '-' && isNumber(XString(value.CStr() + 1));
    // The score record field holds one of two things: the index of a grade-score record, stored
    // plain here, or a number in thousandths combined with kScoreBias, stored at the end of the
    // method.
    if (!number && !negative) {
        score->SetScoreRecord(GetGradeScoreIdx(value));
        return true;
    }
    std::int64_t thousandths = 0;
    if (negative || !ReadScaled(value, 3, 100000000, thousandths)) {
        Log(loglevel::kWarning,
            LogMessage("%1Tried to save Grade for header: %2 value %3. Value too large, or "
                       "negative, skipping",
                       FilePosition(), field->FieldId(), logtext::Value(value)),
            method);
        return true;
    }
    // XOR undoes itself, so combining the stored value with kScoreBias once more gives the
    // thousandths back. With three decimals, 92.5 is 92500 before the bias.
    score->SetScoreRecord(static_cast<std::uint32_t>(thousandths) ^
                          KVDBStudentBinScore::kScoreBias);
    return true;
}

// Stores one line of grades. A score is found by student, section, bin and definition, so the
// records behind the first three are settled first and the columns follow. The returns before the
// bin is looked up leave the line out without a message.
void KVUniversalImport::StoreGradeFields() {
    if (schoolDatabase_ == nullptr) return;
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kGrdStdRef);
    KVImportField* sectionColumn = header.Find(kGrdSecRef);
    if (keyColumn == nullptr || sectionColumn == nullptr) return;

    // 1. Student and section key.
    const std::uint32_t student = GetStudentIdx(GetFieldValue(keyColumn));
    XString sectionKey = GetFieldValue(sectionColumn);
    // Without a course column the compound key is still built, from an empty course.
    // ApplyKindRules asks for GrdCrsRef under the same setting, so a header lacking it is refused
    // there.
    if (settings_.CourseKeyInSectionKey) {
        KVImportField* courseColumn = header.Find(kGrdCrsRef);
        sectionKey = BuildCompoundKey(
            sectionKey, courseColumn != nullptr ? GetFieldValue(courseColumn) : XString());
    }

    // 2 and 3. The section, the student's link to it, the bin and the section's link to it.
    KVDBSectionTable* sections = schoolDatabase_->SECT();
    XDBOwnedRecordTable* studentSections = schoolDatabase_->STUD_SECT();
    std::unique_ptr<KVDBSection> section;
    std::unique_ptr<XDBOwnedRecord> link;
    // Under this setting a grade never brings a section or a link into being: both must exist and
    // count as imported now, or the line is dropped. That is why ApplyKindRules reports grades
    // that come before the student sections.
    if (settings_.GradesDontCreateSections) {
        section = sections->FindByAdminKey(sectionKey.CStr());
        if (section == nullptr || !section->IsImportedNow()) return;
        link = studentSections->FindByOwnerRecord(
            student, static_cast<std::uint32_t>(section->GetRecordNumber()));
        if (link == nullptr || !link->IsImportedNow()) return;
    } else {
        section = GetSection(sectionKey);
        sections->StoreRecord(section.get());
        link = studentSections->FindOrCreate(
            student, static_cast<std::uint32_t>(section->GetRecordNumber()));
    }
    const std::uint32_t sectionNumber = static_cast<std::uint32_t>(section->GetRecordNumber());
    MarkSeen(studentSections, link.get());
    kvimport::StoreWhenNew(studentSections, link.get());
    KVImportField* binColumn = header.Find(kGrdBinRef);
    KVDBBinTable* bins = schoolDatabase_->BINS();
    // The temporary XString lives until the end of this whole expression, so the pointer from CStr
    // holds for the call. Kept in a variable for later, it would dangle.
    std::unique_ptr<KVDBBin> bin =
        bins->FindOrCreateByAdminKey(binColumn != nullptr ? GetFieldValue(binColumn).CStr() : "");
    MarkSeen(bins, bin.get());
    kvimport::StoreWhenNew(bins, bin.get());
    const std::uint32_t binNumber = static_cast<std::uint32_t>(bin->GetRecordNumber());
    KVLDBSecBinTable* sectionBins = schoolDatabase_->SECT_BINI();
    std::unique_ptr<XDBOwnedRecord> binLink = sectionBins->FindOrCreate(sectionNumber, binNumber);
    MarkSeen(sectionBins, binLink.get());
    sectionBins->StoreRecord(binLink.get());

    // 4. The columns.
    KVDBStudentBinScoreTable* scores = schoolDatabase_->STUD_BSCR();
    XDBCustomFieldDefTable* gdef = schoolDatabase_->GDEF();
    // Changes only the bin in memory, and lists a definition once however many columns use it. The
    // list reaches the table with the StoreRecord at the end of the method, so a return added
    // before that would lose it.
    const auto addGradeDef = [&bin](std::uint32_t definition) {
        if (!bin->GetGradeDefs().Contains(definition)) bin->GetGradeDefs().Append(definition);
    };
    // A kind column decides what its value and value-type columns mean, wherever they stand: the
    // header's kinds each take the columns up to the next kind, or, where the first of them comes
    // after a value or a type, the columns since the kind before. With one kind, that is every
    // such column of the line.
    int kinds = 0;
    int firstKind = -1;
    int firstMember = -1;
    for (int i = 0; i < header.Count(); ++i) {
        const int id = header.At(i)->FieldId();
        if (id == kGrdKind && kinds++ == 0) firstKind = i;
        if ((id == kGrdValue || id == kGrdKindType) && firstMember < 0) firstMember = i;
    }
    // For Value, Kind, Value, Kind this is true: the kind at 1 takes column 0 and the kind at 3
    // takes column 2. For Kind, Value, Kind, Value it is false: the kind at 0 takes column 1 and
    // the kind at 2 takes column 3.
    const bool membersBefore = firstMember >= 0 && firstKind >= 0 && firstMember < firstKind;
    const auto storeKind = [&](int at) {
        const XString kind = GetFieldValue(header.At(at));
        if (kind.Length() == 0) return;
        std::unique_ptr<XDBCustomFieldDef> definition = gdef->FindByImportKey(kind.CStr());
        if (definition == nullptr)
            definition = AddCustomTableField(kind, kind, kGrdCustom, 4, -1, gdef, "GRD");
        if (definition == nullptr) return;
        const std::uint32_t number = static_cast<std::uint32_t>(definition->GetRecordNumber());
        std::unique_ptr<KVDBStudentBinScore> score =
            scores->FindOrCreate(student, sectionNumber, binNumber, number);
        // The definition joins the bin's list even when the line has no value for the kind; the
        // score itself is marked and stored only with a value.
        addGradeDef(number);
        // The kind's columns: all of the line's for the one kind; else those between it and the
        // next kind, or the kind before.
        int first = at + 1;
        int last = header.Count();
        if (kinds == 1) {
            first = 0;
        } else if (membersBefore) {
            last = at;
            first = 0;
            for (int i = at - 1; i >= 0; --i)
                if (header.At(i)->FieldId() == kGrdKind) {
                    first = i + 1;
                    break;
                }
        } else {
            for (int i = first; i < header.Count(); ++i)
                if (header.At(i)->FieldId() == kGrdKind) {
                    last = i;
                    break;
                }
        }
        for (int i = first; i < last; ++i) {
            KVImportField* column = header.At(i);
            if (column->FieldId() != kGrdKindType) continue;
            definition->SetValueType(
                static_cast<std::uint32_t>(TypeFromString(GetFieldValue(column))));
            gdef->StoreRecord(definition.get());
        }
        // The first value of the kind is its grade.
        for (int i = first; i < last; ++i) {
            KVImportField* column = header.At(i);
            if (column->FieldId() != kGrdValue) continue;
            const XString value = GetFieldValue(column);
            if (value.Length() > 0) {
                MarkSeen(scores, score.get());
                SetGradeScore(score.get(), column, value, "KVUniversalImport::StoreGradeField");
                scores->StoreRecord(score.get());
            }
            // Leaves the loop after the first value column, filled or empty: a second value column
            // of the same kind is not read.
            break;
        }
    };
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        switch (id) {
            case kGrdKind:
                storeKind(i);
                break;
            case kGrdExcAbs:
            case kGrdUnexcAbs:
            case kGrdTardies:
            case kGrdCustom: {
                const XString value = GetFieldValue(column);
                if (value.Length() == 0) break;
                // The distance from kGrdExcAbs is the definition number of a fixed column, 0 for
                // kGrdExcAbs itself, so renumbering these field ids would change which definition
                // the stored scores belong to. For kGrdCustom the number is replaced by its
                // definition's record number.
                std::uint32_t definition = static_cast<std::uint32_t>(id - kGrdExcAbs);
                if (id == kGrdCustom) {
                    std::unique_ptr<XDBCustomFieldDef> custom =
                        gdef->FindByImportKey(column->Def->WrittenName.CStr());
                    // A custom column without a definition is passed over, whereas storeKind adds
                    // a definition for a kind it does not know.
                    if (custom == nullptr) break;
                    definition = static_cast<std::uint32_t>(custom->GetRecordNumber());
                }
                std::unique_ptr<KVDBStudentBinScore> score =
                    scores->FindOrCreate(student, sectionNumber, binNumber, definition);
                MarkSeen(scores, score.get());
                SetGradeScore(score.get(), column, value, "KVUniversalImport::StoreGradeFields");
                addGradeDef(definition);
                scores->StoreRecord(score.get());
                break;
            }
            default:
                break;
        }
    }

    // 5. The bin.
    bins->StoreRecord(bin.get());
}

void KVUniversalImport::StoreGradeScoreFields() {
    if (schoolDatabase_ == nullptr) return;
    const KVImportFieldList& header = Header();
    KVImportField* keyColumn = header.Find(kGrdScoreKey);
    if (keyColumn == nullptr) return;
    const XString key = GetFieldValue(keyColumn);
    // SetGradeScore reads a numeric value as a number and never looks for a record, so a record
    // with a numeric key could not be reached by a grade. A key of dots alone passes, as "." is a
    // letter grade there too.
    if (key.IsNumber() && key.ConsistsOf(".") == false) {
        EventsState& events = Events();
        if (!events.numericScoreKeyReported) {
            events.numericScoreKeyReported = true;
            Log(loglevel::kWarning,
                LogMessage("%1 GrdScoreKey %2 is numeric, numeric GrdScoreKeys are not accepted.",
                           FilePosition(), logtext::Code(key)),
                "KVUniversalImport::StoreGradeScoreFields");
        }
        return;
    }
    XDBLookupRecTable* gscr = schoolDatabase_->GSCR();
    std::unique_ptr<XDBLookupRec> score = gscr->FindOrCreateByKey(key.CStr());
    MarkSeen(gscr, score.get());
    score->SetDefinedExplicit(true);
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        if (column->FieldId() == kGrdScoreCode) {
            const XString value = GetFieldValue(column);
            // A name equal to the key counts as one not yet chosen and follows the code; any other
            // name stays. So a name column may stand before or after the code column: a name that
            // differs from the key wins either way.
            const bool nameIsKey = XStrCmp(score->GetName(), score->GetKey()) == 0;
            score->SetCode(value.CStr());
            if (nameIsKey) score->SetName(value.CStr());
        } else if (column->FieldId() == kGrdScoreName) {
            score->SetName(GetFieldValue(column).CStr());
        }
    }
    gscr->StoreRecord(score.get());
}
