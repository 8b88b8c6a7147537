// The standard header vocabulary and the value readers that the directives share with the store
// methods.
#include <initializer_list>
#include <memory>

#include "core/xstrutil.h"
#include "core/xtextcase.h"
#include "import/kvimportstate.h"
#include "import/kvstandardfields.h"
#include "import/kvuniversalimport.h"

namespace {

// The text's first word: the characters before its first blank, or the whole text.
int FirstWordLength(const XString& text) {
    // IndexOf gives the length when there is no blank.
    return text.IndexOf(' ');
}

bool EqualsAnyNoCase(const XString& text, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (XStrICmp(text.CStr(), word) == 0) return true;
    return false;
}

}  // namespace

// ---- vocabulary ----

void KVUniversalImport::RegisterStandardFields() {
    state_->vocabulary.Clear();
    // The table begins with the special entries: a column of id -1 is read and ignored; a column
    // of id -2 only carries concatenation parts.
    for (int i = 0; i < kKVStandardFieldCount; ++i)
        for (const char* name : kKVStandardFields[i].Names)
            RegisterFieldName(kKVStandardFields[i].FieldId, name);
    state_->ignoreDef = state_->vocabulary.FindByName("-");
    state_->concatDef = state_->vocabulary.FindByName("Concat");
}

void KVUniversalImport::RegisterField(int fieldId, const char* name1, const char* name2,
                                      const char* name3, const char* name4, const char* name5) {
    for (const char* name : {name1, name2, name3, name4, name5}) RegisterFieldName(fieldId, name);
}

void KVUniversalImport::RegisterFieldName(int fieldId, const char* name) {
    if (name == nullptr || name[0] == '\0') return;
    state_->vocabulary.Add(std::make_unique<KVImportFieldDef>(fieldId, name, ""));
    const XString text(name);
    if (text.Length() > 1 && text.CStr()[text.Length() - 1] == '#') {
        // "StdLicPlate#" also answers to "StdLicPlateN" and "StdLicPlate".
        const XString stem = text.Left(text.Length() - 1);
        XString numbered = stem;
        numbered.Append("N");
        RegisterFieldName(fieldId, numbered.CStr());
        RegisterFieldName(fieldId, stem.CStr());
    }
}

// ---- value readers ----

XString KVUniversalImport::CaseText(const XString& text) {
    XString result(text);
    if (!XTextIsMixedCase(result)) XTextCapitalize(result);
    return result;
}

XString KVUniversalImport::CaseTitle(const XString& text) {
    XString result(text);
    if (XTextIsMixedCase(result)) return result;
    XTextCapitalize(result);
    XTextProperName(result);
    return result;
}

XString KVUniversalImport::CaseWord(const XString& text) {
    return XTextIsRoman(text) ? text : CaseText(text);
}

XString KVUniversalImport::CaseTextIfLong(const XString& text, int minLength) {
    return FirstWordLength(text) >= minLength ? CaseText(text) : text;
}

XString KVUniversalImport::CaseTitleIfLong(const XString& text, int minLength) {
    return FirstWordLength(text) >= minLength ? CaseTitle(text) : text;
}

int KVUniversalImport::TypeFromString(const XString& text) {
    if (EqualsAnyNoCase(text, {"numeric", "default", "integer", "float", "number", "real"}))
        return 3;
    if (EqualsAnyNoCase(text, {"lettergrade", "letter", "character", "alpha"})) return 4;
    return -1;
}

int KVUniversalImport::CustomFormatFromString(const XString& text) {
    static const struct {
        const char* word;
        int kind;
    } kFormats[] = {
        {"NOFORMAT", 0}, {"PHONENUMBER", 1}, {"PHONE", 1},     {"TELEPHONE", 1}, {"EMAIL", 2},
        {"E-MAIL", 2},   {"STUDENT", 5},     {"STAFF", 6},     {"TEACHER", 6},   {"SECTION", 7},
        {"INCIDENT", 8}, {"OUTCOME", 9},     {"CURRENCY", 10}, {"MONEY", 10},
    };
    for (const auto& format : kFormats)
        if (XStrICmp(text.CStr(), format.word) == 0) return format.kind;
    return -1;
}
