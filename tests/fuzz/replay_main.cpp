// Replays a fuzz target's corpus as tests: one test per file of its seed/ and regressions/
// folders (files whose names start with "." left out), each passing the file's bytes to the
// target once. A target reports a finding by crashing, which fails the program. The folder of
// the target is compiled in as AUGURONS_FUZZ_CORPUS.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/sysinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

class ReplayTest : public ::testing::Test {
public:
    explicit ReplayTest(QString path) : path_(std::move(path)) {}
    void TestBody() override {
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path_.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size())),
                  0);
    }

private:
    QString path_;
};

// Test names keep letters, digits and "_"; anything else becomes "_".
std::string TestName(const QString& fileName) {
    std::string name = fileName.toStdString();
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    return name;
}

int RegisterFolder(const char* suite) {
    const QDir folder(QStringLiteral(AUGURONS_FUZZ_CORPUS) + "/" + suite);
    int count = 0;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(name);
        ::testing::RegisterTest(suite, TestName(name).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [path]() -> ::testing::Test* { return new ReplayTest(path); });
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    platform::UseClassicLocale();
    ::testing::InitGoogleTest(&argc, argv);
    // A target without seeds would pass without ever running.
    if (RegisterFolder("seed") == 0) {
        std::fprintf(stderr, "no seeds in %s/seed\n", AUGURONS_FUZZ_CORPUS);
        return 1;
    }
    RegisterFolder("regressions");
    return RUN_ALL_TESTS();
}
