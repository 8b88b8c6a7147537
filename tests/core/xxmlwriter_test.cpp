/*
 * Checks the exact bytes an XML writer leaves on disk, including line ends, by writing into a
 * temporary folder and reading the file back raw. A document runs from StartDocument through
 * elements, attributes and text to EndDocument; the tests also cover rewriting a file, stopping
 * halfway and writing with no document started.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "core/xxmlwriter.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/core/test_helpers.h"

namespace {

class XXmlWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without a folder.
        ASSERT_TRUE(dir_.isValid());
        root_ = platform::FromOsPath(dir_.path()) + "\\";
    }
    XFileSpec At(const std::string& name) const {
        return XFileSpec((root_ + name).c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
    }
    std::string Get(const std::string& name) const {
        int fd = platform::OpenFile((root_ + name).c_str(), platform::FileAccess::Read,
                                    platform::FileCreation::OpenExisting, platform::FileLock::None);
        // Keeps a file that was never created distinct from an empty one.
        if (fd < 0) return "<missing>";
        std::string bytes(static_cast<std::size_t>(platform::FileSize(fd)), '\0');
        platform::ReadFile(fd, &bytes[0], static_cast<std::int64_t>(bytes.size()));
        platform::CloseFile(fd);
        return bytes;
    }

    QTemporaryDir dir_;
    std::string root_;
};

TEST_F(XXmlWriterTest, WritesASchemaFileByteForByte) {
    {
        XXmlWriter xml;
        xml.StartDocument(At("STUD.XML"), "schema", true, kXSchemaNamespaceUri, XSchemaLocation());
        // The start tag stays open for attributes until CloseStartTag ends it. Passing true there
        // writes "/>", so "field" needs no CloseElement.
        xml.OpenElement("table");
        xml.Attribute("name", "STUD");
        xml.CloseStartTag(false);
        xml.OpenElement("field");
        xml.Attribute("name", "Key");
        xml.Attribute("size", "4");
        xml.CloseStartTag(true);
        xml.OpenElement("f");
        // Text ends the open start tag itself and adds no line break, which keeps "<f>a<b</f>" on
        // one line.
        xml.Text("a<b");  // written as given: the writer escapes nothing
        xml.CloseElement("f");
        xml.CloseElement("table");
        xml.EndDocument("schema");
    }
    const std::string expected =
        "<?xml version=\"1.0\"?>\r\n"
        "\r\n"
        "<schema xmlns=\"urn:augurons:recorddb:schema\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xsi:schemaLocation=\"urn:augurons:recorddb:schema schema.xsd\">\r\n"
        "<table name=\"STUD\">\r\n"
        "<field name=\"Key\" size=\"4\"/>\r\n"
        "<f>a<b</f>\r\n"
        "</table>\r\n"
        "</schema>\r\n";
    EXPECT_EQ(Get("STUD.XML"), expected);
}

TEST_F(XXmlWriterTest, BareRootAndRewrite) {
    // A second document over the same file replaces the first.
    for (const char* root : {"first-document-root", "r"}) {
        XXmlWriter xml;
        // The second root is much shorter, so bytes left over from the first document would show
        // after it. With no declaration or namespace, only the bare root is written.
        xml.StartDocument(At("x.xml"), root, false, nullptr, nullptr);
        xml.EndDocument(root);
    }
    EXPECT_EQ(Get("x.xml"), "<r>\r\n</r>\r\n");
}

TEST_F(XXmlWriterTest, AnUnfinishedDocumentStaysAsWritten) {
    {
        XXmlWriter xml;
        xml.StartDocument(At("u.xml"), "schema", false, "urn:x", nullptr);
        // No CloseStartTag follows, so the file ends at "<table"; destroying the writer adds no
        // closing tags.
        xml.OpenElement("table");
    }
    EXPECT_EQ(Get("u.xml"), "<schema xmlns=\"urn:x\">\r\n<table");
}

TEST_F(XXmlWriterTest, WritingWithoutADocumentFails) {
    XXmlWriter xml;
    XException e = ThrownBy([&] { xml.OpenElement("table"); });
    // Finding the prefix at position 0 is a starts-with check; the rest of the message is left
    // open.
    EXPECT_EQ(std::string(e.what()).rfind("Error writing to file: ", 0), 0u) << e.what();
}

}  // namespace
