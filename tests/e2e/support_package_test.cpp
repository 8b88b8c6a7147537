// The support command on a school whose second export changes something of every kind that names
// a person, beside extracts with a token in every value and free text of their lines and a table
// of every record kind of the vocabulary with a token in each of its text columns: nothing of them
// may leave in the archive (package, logs, database copy), and the package replays the school's
// extracts as the import read them.
#include <gtest/gtest.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "import/kvimportheaderrules.h"
#include "import/kvstandardfields.h"
#include "tests/app/zip_reader.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

const QString kFixture = QString::fromUtf8(AUGURONS_TEST_DATA) + "/support-school";

// Extracts beside the school's export, each with a token in every value that could name a person
// and in every free text of its lines; none of the tokens may leave in the archive.
const struct {
    const char* name;
    const char* bytes;
    std::initializer_list<const char*> tokens;
} kExtracts[] = {
    // A line starting with "#" that is no directive, an unreadable birth date, a value past the
    // end of the header.
    {"audit.kxe",
     "StdKey\tStdLastName\tStdBirthdate\r\n"
     "#S9\tZebedeeson\t20050102\r\n"
     "S1\tQuixotic\t03/11/2005\textra-secret-token\r\n",
     {"Zebedeeson", "20050102", "Quixotic", "03/11/2005", "extra-secret-token"}},
    // Comments, free-text pragmas, directive trailers, ignored columns of any name.
    {"comments.kxe",
     "// Tokcommentlinexq\r\n"
     "!Tokbangcommentxq\r\n"
     "#pragma schoolname Tokschoolnamexq\r\n"
     "#pragma exportsource Tokexportsourcexq\r\n"
     "#pragma verify Tokverifyonexq Tokverifytwoxq\r\n"
     "#Tokhashlinexq Tokhashtrailxq\r\n"
     "#pragma dateformat YYYYMMDD Tokpragmatrailxq\r\n"
     "StdKey\tStdLastName\tStdFirstName\tStdBirthdate\tzSpare\tSpare\tStdNote\r\n"
     "S2\tTokplainlastxq\tTokplainfirstxq\t19990713\tTokzcolumnxq\tTokunknownxq"
     "\tToknotexq\r\n",
     {"Tokcommentlinexq", "Tokbangcommentxq", "Tokschoolnamexq", "Tokexportsourcexq",
      "Tokverifyonexq", "Tokverifytwoxq", "Tokhashlinexq", "Tokhashtrailxq", "Tokpragmatrailxq",
      "Tokplainlastxq", "Tokplainfirstxq", "19990713", "Tokzcolumnxq", "Tokunknownxq",
      "Toknotexq"}},
    // Custom values, staff, conduct texts and fee texts.
    {"records.kxe",
     "#custombasicfield Hobby \"Hobby\"\r\n"
     "StdKey\tStdHobby\r\n"
     "S3\tTokhobbyxq\r\n"
     "*\r\n"
     "TchKey\tTchLastName\tTchFirstName\tTchBirthdate\tTchAddress1\tTchNote\r\n"
     "T1\tTokstafflastxq\tTokstafffirstxq\t19700214\tTokstaffaddrxq\tTokstaffnotexq\r\n"
     "*\r\n"
     "CndInKey\tCndInDate\tCndInPerpStdRef\tCndInNote\tCndInPerpName\tCndInRefereeName"
     "\tCndInVictimName\tCndInWitnessName\tCndInPoliceName\r\n"
     "I1\t20150520\t1001\tTokincnotexq\tTokperpxq\tTokrefereexq\tTokvictimxq\tTokwitnessxq"
     "\tTokpolicexq\r\n"
     "*\r\n"
     "CndOutKey\tCndOutInRef\tCndOutTargetStdRef\tCndOutTargetName\tCndOutRefereeName"
     "\tCndOutNote\r\n"
     "O1\tI1\t1001\tToktargetxq\tTokoutrefereexq\tTokoutnotexq\r\n"
     "*\r\n"
     "FeeStdRef\tFeeKey\tFeeName\tFeeMethodNumber\tFeeNote\tFeeDebit\r\n"
     "1001\tF1\tTokfeenamexq\tTokmethodxq\tTokfeenotexq\t12.50\r\n"
     "*\r\n",
     {"Tokhobbyxq", "Tokstafflastxq", "Tokstafffirstxq", "19700214", "Tokstaffaddrxq",
      "Tokstaffnotexq", "Tokincnotexq", "Tokperpxq", "Tokrefereexq", "Tokvictimxq", "Tokwitnessxq",
      "Tokpolicexq", "Toktargetxq", "Tokoutrefereexq", "Tokoutnotexq", "Tokfeenamexq",
      "Tokmethodxq", "Tokfeenotexq"}},
    // A fixed-width table: the replay must read the same keys and values from the package.
    {"fixed.kxe",
     "StdKey:5\tStdLastName:12\tStdFirstName\r\n"
     "S4   TokfixlastxqTokfixfirstxq\r\n"
     "S5   Tokfixlasyxq  Tokfixfirsyxq\r\n",
     {"Tokfixlastxq", "Tokfixfirstxq", "Tokfixlasyxq", "Tokfixfirsyxq"}},
};

// Name endings of the vocabulary's columns whose values the package ships as they are: keys and
// references, codes, flags, counts and amounts, dates and times. Every other column holds text.
// clang-format off
const char* const kClearEndings[] = {
    "Key", "Ref", "Ref#", "Num", "PhotoID", "Code", "Kind", "ValType", "Type", "Sex",
    "GradeLevel", "Track", "Language", "Severity", "Category", "Method", "Relationship",
    "Rotation", "Group", "LutDesc", "Active", "Positive", "Related", "HateCrime", "Called",
    "Pickup", "LivesWith", "HasCustody", "IsEmergency", "DontContact", "Completed", "Excused",
    "Abs", "Tardy", "Truant", "Discipline", "AutoDial", "Health", "LifeThreatening", "IsESE",
    "IsESL", "HasAtt", "Order", "Count", "Credits", "Credit", "Debit", "Duration", "Merits",
    "Demerits", "Tardies", "TimeSlot", "AttValue", "Date", "Time", "DateTime", "Start", "End",
};
// clang-format on

bool ShipsClear(const QString& name) {
    for (const char* ending : kClearEndings)
        if (name.endsWith(QLatin1String(ending))) return true;
    return false;
}

// The record kind that owns a column name: the kind with the longest prefix of it.
const KVRecordKind* OwnerOf(const QString& name) {
    const KVRecordKind* owner = nullptr;
    int longest = 0;
    for (int i = 0; i < KVHeaderRules::KindCount(); ++i) {
        const KVRecordKind& kind = KVHeaderRules::Kinds()[i];
        for (const char* prefix : kind.Prefixes) {
            const int length = prefix == nullptr ? 0 : static_cast<int>(std::strlen(prefix));
            if (length > longest && name.startsWith(QLatin1String(prefix))) {
                owner = &kind;
                longest = length;
            }
        }
    }
    return owner;
}

// One table per record kind of the vocabulary, with every standard column of the kind and a
// token in each of its text columns; the key column holds a key, the other clear columns stay
// empty. Adds the tokens to `tokens`.
QByteArray VocabularyExtract(QStringList& tokens) {
    QByteArray bytes;
    QList<KVStoreMethod> done;
    for (int k = 0; k < KVHeaderRules::KindCount(); ++k) {
        const KVRecordKind& kind = KVHeaderRules::Kinds()[k];
        if (done.contains(kind.Store)) continue;
        done.append(kind.Store);
        QStringList header;
        QStringList values;
        QList<int> seen;
        for (int i = 0; i < kKVStandardFieldCount; ++i) {
            const KVStandardField& field = kKVStandardFields[i];
            if (field.FieldId < 0 || seen.contains(field.FieldId)) continue;
            seen.append(field.FieldId);
            QString name = QString::fromLatin1(field.Names[0]);
            const KVRecordKind* owner = OwnerOf(name);
            if (owner == nullptr || owner->Store != kind.Store) continue;
            const bool key = field.FieldId == kind.KeyFieldId;
            QString value;
            if (key)
                value = name.endsWith("Key") ? "G" + QString::number(field.FieldId) : "1001";
            else if (!ShipsClear(name))
                value = "Tokv" + QString::number(field.FieldId) + "xq";
            if (!value.isEmpty() && !key) tokens.append(value.toLower());
            name.remove('#');
            header.insert(key ? 0 : header.size(), name);
            values.insert(key ? 0 : values.size(), value);
        }
        bytes += header.join('\t').toLatin1() + "\r\n" + values.join('\t').toLatin1() + "\r\n*\r\n";
    }
    return bytes;
}

class SupportPackageTest : public E2eTest {
protected:
    // Puts the school's export of that version in the folder, in place of the earlier one.
    void Export(const QString& folder, const QString& version) {
        const QString target = folder + "/school.kxe";
        QFile::remove(target);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(kFixture + "/" + version + "/school.kxe", target));
    }
    static QStringList Tokens() {
        QStringList tokens;
        for (const QByteArray& line : Read(kFixture + "/tokens.txt").split('\n'))
            if (!line.isEmpty()) tokens.append(QString::fromLatin1(line).toLower());
        for (const auto& extract : kExtracts)
            for (const char* token : extract.tokens) tokens.append(QString(token).toLower());
        VocabularyExtract(tokens);
        return tokens;
    }
    void WriteExtracts(const QString& folder) {
        for (const auto& extract : kExtracts) {
            QFile file(folder + "/" + extract.name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(extract.bytes);
        }
        QStringList tokens;
        QFile file(folder + "/vocabulary.kxe");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(VocabularyExtract(tokens));
    }
    // The students of the folder's Auguron database, in key order.
    static QStringList StudentKeys(const QString& folder) {
        QStringList keys;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "keys");
            db.setDatabaseName(folder + "/Augurons/Augurons.db");
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec("SELECT admin_key FROM student_cache ORDER BY admin_key"))
                    while (query.next()) keys << query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase("keys");
        return keys;
    }
    // Rows of the cache table in the folder's Auguron database.
    static int Count(const QString& folder, const QString& table) {
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count");
            db.setDatabaseName(folder + "/Augurons/Augurons.db");
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec("SELECT COUNT(*) FROM " + table) && query.next())
                    count = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase("count");
        return count;
    }
};

TEST_F(SupportPackageTest, ShipsNoPersonalValueAndAReplayOfTheExtracts) {
    Export(Data(), "v1");
    WriteExtracts(Data());
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    Export(Data(), "v2");
    const e2e::Result result = Run({"support", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    for (const char* line :
         {"log\tInformational\t14:03:07\tKVUniversalImport::ScrambleAuguronsDB\tProcessing "
          "Augurons database at: {D}/Augurons/Augurons_Scrambled.db",
          "inc_progress\tGenerate Diagnostic File", "inc_progress\tSimulating Import for Augurons",
          "inc_progress\tSimulating Update for Augurons"})
        EXPECT_TRUE(result.out.contains(Expand(QString(line)))) << line;
    ExpectStatus("{D}", "Succeeded");

    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    EXPECT_TRUE(zip.Names().contains("Augurons.kxi"));
    EXPECT_TRUE(zip.Names().contains("Augurons_Scrambled.db"));
    const QStringList tokens = Tokens();
    ASSERT_FALSE(tokens.isEmpty());
    for (const QString& name : zip.Names()) {
        const QByteArray bytes = zip.Data(name).toLower();
        for (const QString& token : tokens)
            EXPECT_FALSE(bytes.contains(token.toLatin1()))
                << token.toStdString() << " in " << name.toStdString();
    }
    // The school's own files still hold them: the test's tokens are really there to be found,
    // and the school's own log still shows the values its messages quote.
    EXPECT_TRUE(Read(Data() + "/school.kxe").toLower().contains("quillfeather"));
    const QByteArray log = Read(Data() + "/" + e2e::kLogFileName);
    for (const char* quoted : {"03/11/2005", "extra-secret-token", "ZEBEDEESON20050102"})
        EXPECT_TRUE(
            QString::fromUtf8(log).remove(QChar(0x2068)).remove(QChar(0x2069)).contains(quoted))
            << quoted;

    // The package alone, in a folder of its own, reads as the school's export did.
    const QString replay = Root() + "/replay";
    ASSERT_TRUE(QDir().mkpath(replay));
    QFile package(replay + "/Augurons.kxi");
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write(zip.Data("Augurons.kxi"));
    package.close();
    ASSERT_EQ(Run({"run", "--path=" + replay}).exitCode, 0);
    EXPECT_TRUE(StudentKeys(Data()).contains("S4"));
    EXPECT_EQ(StudentKeys(replay), StudentKeys(Data()));
    for (const char* table : {"student_cache", "student_contact_cache", "note_cache"}) {
        SCOPED_TRACE(table);
        EXPECT_GE(Count(Data(), table), 0);
        EXPECT_EQ(Count(replay, table), Count(Data(), table));
    }
}

}  // namespace
