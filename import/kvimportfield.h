#pragma once
// The columns of an extract's current header. A header line becomes a KVImportFieldList; each
// data line under it sets every column's raw text, and the store methods read the columns'
// values through KVUniversalImport::GetFieldValue.
#include <memory>
#include <vector>

#include "core/xorderedstringvector.h"
#include "core/xstring.h"
#include "import/kvimportfielddef.h"
#include "import/kvlut.h"

class XDBCustomFieldDef;

class KVImportField {
public:
    using FieldDef = KVImportFieldDef;
    using Lut = KVLut;

    // One part of a '+' column: a literal text, then the value of a source column (or none).
    struct ConcatPart {
        XString Text;
        // The source column's name as the header wrote it; empty for a literal-only part.
        XString SourceName;
        // Bound by name once the whole header is read; null when no column has that name.
        KVImportField* Source = nullptr;
    };

    explicit KVImportField(const FieldDef* def) : Def(def) {}
    KVImportField(const KVImportField&) = delete;
    KVImportField& operator=(const KVImportField&) = delete;

    // The column's field id (its definition's).
    int FieldId() const { return Def->FieldId; }
    // Sets the raw text of the current line and the value worked out from it by the lookup
    // table and the removals.
    void SetValue(const XString& rawText);

    // ---- what the header sets ----
    const FieldDef* Def;
    // The header text as written, trimmed.
    XString HeaderText;
    // The whole header text is an alias (Aliased), or the column's name before its modifiers
    // is one (NamedByAlias).
    bool Aliased = false;
    bool NamedByAlias = false;
    // The custom-field definition bound to the column; not owned.
    XDBCustomFieldDef* CustomDef = nullptr;
    // Position in the header's list, counted from 0.
    int Position = 0;
    // 0: a delimited field; 1 to 255: that many characters.
    int FixedWidth = 0;
    // False for a '$' column, which takes no field of the line.
    bool ReadFromLine = true;
    // Not owned: the importer's lookup tables own them.
    const Lut* LookupTable = nullptr;
    XString RemovalText;
    XString RemovalChars;
    XString LeadingStrip;
    XString TrailingStrip;
    XString Fallback;
    bool HasFallback = false;
    XOrderedStringVector BlankValues{8};
    // Named by '~'; bound to columns once the whole header is read (names no column matches
    // are dropped then).
    std::vector<XString> DependsOnNames;
    std::vector<KVImportField*> DependsOn;
    XOrderedStringVector IncludeValues{8};
    XOrderedStringVector ExcludeValues{8};
    std::vector<ConcatPart> ConcatParts;
    // The first column of the header that names the same field in the same place (a column
    // written twice); null for that first one and for every other column.
    KVImportField* FirstCopy = nullptr;

    // ---- what each data line sets ----
    XString RawText;
    XString Value;
    // Guards depends-on cycles while the value is worked out.
    bool InEvaluation = false;
};

// The header's columns in order; owns them.
class KVImportFieldList {
public:
    KVImportField* Add(std::unique_ptr<KVImportField> field);
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    KVImportField* At(int index) const { return items_[index].get(); }
    KVImportField* First() const { return items_.empty() ? nullptr : items_.front().get(); }
    KVImportField* Last() const { return items_.empty() ? nullptr : items_.back().get(); }
    // Null past either end.
    KVImportField* Next(const KVImportField* field) const;
    KVImportField* Previous(const KVImportField* field) const;
    // The first column of the field id; null when none has it.
    KVImportField* Find(int fieldId) const;
    // The first column of the field id at or after position; position then points past it, so
    // that repeated calls walk every column of the id. Null when none is left.
    KVImportField* Find(int fieldId, int& position) const;
    // Removes and deletes the column; the positions of the later ones follow.
    void Remove(KVImportField* field);

private:
    std::vector<std::unique_ptr<KVImportField>> items_;
};
