#include "core/xxmlwriter.h"

#include <string>

#include "core/xfile.h"
#include "core/xtextfile.h"

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr std::size_t kFlushSize = 64 * 1024;
// The declaration, then an empty line: 25 bytes.
constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>\r\n\r\n";
static_assert(sizeof kDeclaration - 1 == 25, "declaration and empty line");

}  // namespace

const char* XSchemaLocation() {
    static const std::string location = std::string(kXSchemaNamespaceUri) + " schema.xsd";
    return location.c_str();
}

XXmlWriter::XXmlWriter() : file_(std::make_unique<XTextFile>(' ', "\"", "\"", "", kXLineEndNone)) {}

XXmlWriter::~XXmlWriter() {
    // What was written before an exception stays, as it would have without the buffer; a failure
    // to write it now has no one to report to.
    try {
        Flush();
    } catch (...) {
    }
    file_->Close();
}

void XXmlWriter::Put(const char* text) {
    // Without a document the file reports the write as it always has.
    if (!file_->IsOpen()) {
        file_->WriteText(text);
        return;
    }
    pending_ += text;
    if (pending_.size() >= kFlushSize) Flush();
}

void XXmlWriter::Flush() {
    if (pending_.empty() || !file_->IsOpen()) return;
    const std::string text = std::move(pending_);
    pending_.clear();
    file_->WriteText(text.c_str());
}

void XXmlWriter::StartDocument(const XFileSpec& file, const char* rootName, bool withDeclaration,
                               const char* namespaceUri, const char* schemaLocation) {
    pending_.clear();
    file_->Open(file, kXFileWrite, false);
    if (withDeclaration) Put(kDeclaration);
    OpenElement(rootName);
    if (namespaceUri != nullptr) Attribute("xmlns", namespaceUri);
    if (schemaLocation != nullptr) {
        Attribute("xmlns:xsi", kXXmlSchemaInstanceUri);
        Attribute("xsi:schemaLocation", schemaLocation);
    }
    Put(">");
    Put(kCrLf);
}

void XXmlWriter::OpenElement(const char* name) {
    Put("<");
    Put(name);
}

void XXmlWriter::Attribute(const char* name, const char* value) {
    Put(" ");
    Put(name);
    Put("=\"");
    Put(value);
    Put("\"");
}

void XXmlWriter::CloseStartTag(bool empty) {
    if (empty) Put("/");
    Put(">");
    Put(kCrLf);
}

void XXmlWriter::Text(const char* text) {
    Put(">");
    Put(text);
}

void XXmlWriter::CloseElement(const char* name) {
    Put("</");
    Put(name);
    Put(">");
    Put(kCrLf);
}

void XXmlWriter::EndDocument(const char* rootName) {
    CloseElement(rootName);
    Flush();
    file_->Close();
}
