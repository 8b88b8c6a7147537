// The header vocabulary, the lookup tables, the update-file order and the value readers that
// the directives share with the store methods.
#include <algorithm>

#include "core/xstrutil.h"
#include "core/xtextcase.h"
#include "import/kvimpexception.h"
#include "import/kvstandardfields.h"
#include "import/kvuniversalimport.h"

namespace {

bool NameLess(const XString& a, const char* b) {
    return XStrICmp(a.CStr(), b) < 0;
}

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

KVUniversalImport::KVImportFieldDef* KVUniversalImport::KVImportFieldDefList::Add(
    std::unique_ptr<KVImportFieldDef> entry) {
    const char* name = entry->Name.CStr();
    // After every entry of the same name.
    auto at = std::upper_bound(items_.begin(), items_.end(), name,
                               [](const char* n, const std::unique_ptr<KVImportFieldDef>& item) {
                                   return XStrICmp(n, item->Name.CStr()) < 0;
                               });
    return items_.insert(at, std::move(entry))->get();
}

KVUniversalImport::KVImportFieldDef* KVUniversalImport::KVImportFieldDefList::FindByName(
    const char* name) const {
    if (name == nullptr) return nullptr;
    auto at = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const std::unique_ptr<KVImportFieldDef>& item, const char* n) {
                                   return NameLess(item->Name, n);
                               });
    if (at == items_.end() || XStrICmp((*at)->Name.CStr(), name) != 0) return nullptr;
    return at->get();
}

KVUniversalImport::KVImportFieldDef* KVUniversalImport::KVImportFieldDefList::FindID(
    int fieldId) const {
    for (const auto& item : items_)
        if (item->FieldId == fieldId) return item.get();
    throw EKVImpFatalError("Error: somehow we have an ID without a field def.");
}

void KVUniversalImport::KVImportFieldDefList::RemoveCustom() {
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [](const std::unique_ptr<KVImportFieldDef>& item) {
                                    return item->IsCustom();
                                }),
                 items_.end());
}

void KVUniversalImport::RegisterStandardFields() {
    vocabulary_.Clear();
    // The table begins with the special entries: a column of id -1 is read and ignored; a column
    // of id -2 only carries concatenation parts.
    for (int i = 0; i < kKVStandardFieldCount; ++i)
        for (const char* name : kKVStandardFields[i].Names)
            RegisterFieldName(kKVStandardFields[i].FieldId, name);
    ignoreDef_ = vocabulary_.FindByName("-");
    concatDef_ = vocabulary_.FindByName("Concat");
}

void KVUniversalImport::RegisterField(int fieldId, const char* name1, const char* name2,
                                      const char* name3, const char* name4, const char* name5) {
    for (const char* name : {name1, name2, name3, name4, name5}) RegisterFieldName(fieldId, name);
}

void KVUniversalImport::RegisterFieldName(int fieldId, const char* name) {
    if (name == nullptr || name[0] == '\0') return;
    vocabulary_.Add(std::make_unique<KVImportFieldDef>(fieldId, name, ""));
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

// ---- lookup tables ----

int KVUniversalImport::KVLut::LowerBound(const char* code) const {
    auto at =
        std::lower_bound(items_.begin(), items_.end(), code,
                         [](const Entry& item, const char* c) { return NameLess(item.Code, c); });
    return static_cast<int>(at - items_.begin());
}

KVUniversalImport::KVLut::Entry* KVUniversalImport::KVLut::FindOrAddEntry(const char* code) {
    const int at = LowerBound(code);
    if (at < Count() && XStrICmp(items_[at].Code.CStr(), code) == 0) return &items_[at];
    return &*items_.insert(items_.begin() + at, Entry{XString(code), XString()});
}

const XString* KVUniversalImport::KVLut::Find(const char* code) const {
    const int at = LowerBound(code);
    if (at < Count() && XStrICmp(items_[at].Code.CStr(), code) == 0) return &items_[at].Description;
    return nullptr;
}

XString KVUniversalImport::KVLut::Lookup(const char* code) const {
    const XString* description = Find(code);
    return description != nullptr ? *description : XString(code);
}

KVUniversalImport::KVLut* KVUniversalImport::KVLutArray::FindLut(const char* name) const {
    auto at = std::lower_bound(
        items_.begin(), items_.end(), name,
        [](const std::unique_ptr<KVLut>& item, const char* n) { return NameLess(item->Name, n); });
    if (at == items_.end() || XStrICmp((*at)->Name.CStr(), name) != 0) return nullptr;
    return at->get();
}

KVUniversalImport::KVLut* KVUniversalImport::KVLutArray::FindOrCreateLut(const char* name) {
    auto at = std::lower_bound(
        items_.begin(), items_.end(), name,
        [](const std::unique_ptr<KVLut>& item, const char* n) { return NameLess(item->Name, n); });
    if (at != items_.end() && XStrICmp((*at)->Name.CStr(), name) == 0) return at->get();
    return items_.insert(at, std::make_unique<KVLut>(name))->get();
}

// ---- update files ----

void KVUniversalImport::KVUpdateFileArray::Add(std::unique_ptr<KVUpdateFile> file) {
    auto at =
        std::upper_bound(items_.begin(), items_.end(), file->Stamp,
                         [](const XDateTime& stamp, const std::unique_ptr<KVUpdateFile>& item) {
                             return stamp.Compare(item->Stamp) < 0;
                         });
    items_.insert(at, std::move(file));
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
