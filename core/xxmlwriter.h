#pragma once
// Writes a small XML document line by line: an optional declaration, a root element with its
// namespace attributes, then elements with attributes and text, each element ending its line
// with CR LF. There is no indentation and no check that elements are balanced.
//
// Nothing is escaped: names, values and texts are written exactly as given. Callers pass only
// fixed names and values that need no escaping (the record tables' schema files); text from
// outside the program must never reach this writer.
#include <memory>
#include <string>

#include "core/xfilespec.h"

class XTextFile;

// The namespace of the record tables' schema files.
constexpr char kXSchemaNamespaceUri[] = "urn:augurons:recorddb:schema";
// The schema location those files carry: the namespace, a blank and "schema.xsd".
const char* XSchemaLocation();

// The namespace of the xsi:schemaLocation attribute.
constexpr char kXXmlSchemaInstanceUri[] = "http://www.w3.org/2001/XMLSchema-instance";

class XXmlWriter {
public:
    XXmlWriter();
    XXmlWriter(const XXmlWriter&) = delete;
    XXmlWriter& operator=(const XXmlWriter&) = delete;
    // Only closes the file: a document left unfinished by an exception stays as it is.
    ~XXmlWriter();

    // Creates or empties the file, writes the declaration and an empty line when asked, and the
    // root element's start tag line with xmlns (when namespaceUri is not null), then xmlns:xsi
    // and xsi:schemaLocation (when schemaLocation is not null).
    void StartDocument(const XFileSpec& file, const char* rootName, bool withDeclaration,
                       const char* namespaceUri, const char* schemaLocation);
    // "<" and the name.
    void OpenElement(const char* name);
    // A blank, name="value".
    void Attribute(const char* name, const char* value);
    // "/>" when empty, else ">"; then CR LF.
    void CloseStartTag(bool empty);
    // ">" and the text, without a line end; CloseElement follows.
    void Text(const char* text);
    // "</name>" and CR LF.
    void CloseElement(const char* name);
    // Closes the root element and the file.
    void EndDocument(const char* rootName);

private:
    void Put(const char* text);
    void Flush();

    std::unique_ptr<XTextFile> file_;
    // A schema file is thousands of small tokens: they reach the file in large writes.
    std::string pending_;
};
