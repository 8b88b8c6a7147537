// The support command on a school whose second export changes something of every kind that names
// a person, beside extracts with a token in every value and free text of their lines and a table
// of every record kind of the vocabulary with a token in each of its text columns: nothing of them
// may leave in the archive (package, logs, database copy), and the package replays the school's
// extracts as the import read them.
#include <gtest/gtest.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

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
    // Keys of every kind of record about people, a key that is a name, a note quoted over two
    // lines (the second line read as a record of its own), a CSV line under a TAB header (read as
    // one key), an optional include that does not exist, an undefined lookup table, an invalid
    // name format.
    {"keys.kxe",
     "#safeinclude Tokincludexq.kxe\r\n"
     "#pragma nameformat Tokqwerxq\r\n"
     "TchKey\tTchLastName\r\n"
     "TOKSMITHJOHNXQ\tTokteacherlastxq\r\n"
     "*\r\n"
     "StdKey\tStdLastName\tStdCounselorRef\tStdNum\r\n"
     "Tokstudentkeyxq\tTokkeyedlastxq\tTOKSMITHJOHNXQ\t4711234\r\n"
     "*\r\n"
     "ConKey\tConStdRef\tConLastName\tConRelationship\r\n"
     "Tokcontactkeyxq\tTokstudentkeyxq\tTokconlastxq\tTokrelationxq\r\n"
     "*\r\n"
     "NoteKey\tNoteStdRef\tNoteTitle\tNoteContent\r\n"
     "Toknotekeyxq\tTokstudentkeyxq\tCustody\t\"Tokmothercalledxq today.\r\n"
     "Tokfatherroexq may not pick up Tokannaxq\"\r\n"
     "*\r\n"
     "StdKey\tStdLastName\tStdFirstName\r\n"
     "Tokcsvkeyxq,Tokcsvlastxq,Tokcsvfirstxq\r\n"
     "*\r\n"
     "StdKey\tStdLastName@Tokundefinedlutxq\r\n"
     "S12\tTokundefinedvaluexq\r\n"
     "*\r\n",
     {"TOKSMITHJOHNXQ", "Tokteacherlastxq", "Tokstudentkeyxq", "Tokkeyedlastxq", "4711234",
      "Tokcontactkeyxq", "Tokconlastxq", "Tokrelationxq", "Toknotekeyxq", "Tokmothercalledxq",
      "Tokfatherroexq", "Tokannaxq", "Tokcsvkeyxq", "Tokcsvlastxq", "Tokcsvfirstxq", "Tokincludexq",
      "Tokundefinedlutxq", "Tokundefinedvaluexq"}},
    // Lookup descriptions, header modifiers, unreadable dates, amounts and codes.
    {"kept.kxe",
     "LutKey\tLutCode\tLutDesc\r\n"
     "Toklutnamexq\tA\tToklutdescxq\r\n"
     "*\r\n"
     "StdKey\tStdLastName@Toklutnamexq\tStdFirstName=\"Tokfallbackxq\"\tStdCity?Tokcityxq\r\n"
     "S7\tA\t\tTokcityxq\r\n"
     "S8\tA\tAnn\tTokothercityxq\r\n"
     "*\r\n"
     "FeeStdRef\tFeeKey\tFeeDate\tFeeDebit\tFeeCategoryRef\r\n"
     "S7\tF9\tTokfeedatexq\tTokamountxq\tTokcategoryxq\r\n"
     "*\r\n"
     "NoteStdRef\tNoteKey\tNoteSeverity\tNoteDate\r\n"
     "S7\tN7\tTokseverityxq\tTokdatexq\r\n"
     "*\r\n",
     {"Toklutnamexq", "Toklutdescxq", "Tokfallbackxq", "Tokcityxq", "Tokothercityxq",
      "Tokfeedatexq", "Tokamountxq", "Tokcategoryxq", "Tokseverityxq", "Tokdatexq"}},
    // Photo ids: a student number, a file name built on a name and a number; incident and
    // outcome keys of records without a type; a contact of a student the student table lacks;
    // a file name with a name in it, and an optional include of a text file that does not exist.
    {"photos-Tokroefamilyxq.kxe",
     "#safeinclude notes-Toknotesfilexq.txt\r\n"
     "StdKey\tStdLastName\tStdPhotoID\r\n"
     "583920471\tRoe\t583920471\r\n"
     "S21\tRoe\tdoe_Tokphotonamexq_583920472.jpg\r\n"
     "\"Tokquoted\tkey\"\tRoe\t\r\n"
     "*\r\n"
     "TchKey\tTchLastName\tTchPhotoID\r\n"
     "T21\tRoe\tTokstaffphotoxq.jpg\r\n"
     "*\r\n"
     "CndInKey\tCndInDate\tCndInPerpStdRef\r\n"
     "Tokincidentkeyxq\t20150520\t583920471\r\n"
     "*\r\n"
     "CndOutKey\tCndOutInRef\tCndOutTargetStdRef\r\n"
     "Tokoutcomekeyxq\tTokincidentkeyxq\t583920471\r\n"
     "*\r\n"
     "ConKey\tConStdRef\tConLastName\r\n"
     "C21\tTokmissingstdxq\tRoe\r\n"
     "*\r\n",
     {"Tokroefamilyxq", "Toknotesfilexq", "583920471", "583920472", "Tokphotonamexq",
      "Tokstaffphotoxq", "Tokincidentkeyxq", "Tokoutcomekeyxq", "Tokmissingstdxq"}},
    // Header texts: an alias, a custom field's name and label, a modifier's literal, a column
    // the vocabulary does not know.
    {"headers.kxe",
     "#alias Tokaliasnamexq StdLastName\r\n"
     "#custombasicfield Tokcustomnamexq \"Tokcustomlabelxq\"\r\n"
     "StdKey\tTokaliasnamexq\tStdNote+\" (custody: Tokjudgexq)\"\tTokunknowncolxq"
     "\tStdTokcustomnamexq\r\n"
     "S22\tRoe\tnote\tvalue\tcustom\r\n"
     "*\r\n",
     {"Tokaliasnamexq", "Tokcustomnamexq", "Tokcustomlabelxq", "Tokjudgexq", "Tokunknowncolxq"}},
    // A fixed-width table: the replay must read the same keys and values from the package.
    {"fixed.kxe",
     "StdKey:5\tStdLastName:12\tStdFirstName\r\n"
     "S4   TokfixlastxqTokfixfirstxq\r\n"
     "S5   Tokfixlasyxq  Tokfixfirsyxq\r\n",
     {"Tokfixlastxq", "Tokfixfirstxq", "Tokfixlasyxq", "Tokfixfirsyxq"}},
};

// Letters of Windows-1252 in an extract, and names of another program's logs with a token each.
const char kCodePageName[] = "\x8A\x8C\x9F\x9C\x9A\x9E\x83\xAA\xB5\xBA";
const struct {
    const char* name;
    const char* token;
} kForeignLogs[] = {
    {"SchoolRunLog.txt", "Tokrunlogxq"},
    {"BridgeExtractLog.txt", "Tokextractlogxq"},
    {"zz-bridge.log", "Tokbridgelogxq"},
};

// No token of the school leaves: neither whole, nor in any letter case, nor any six characters of
// it that hold a letter (digits and signs alone are what kept dates and amounts are made of). The
// made-up tokens "Tok...xq" spell words of the program's own messages in their middle: their
// pieces count where they take in the whole "Tok" or "xq".
// The vocabulary's column names, which the package's headers spell: a piece of a token found in
// one of them ("ercomb" of a street in "StdLockerCombo") is the program's word.
const QByteArray& VocabularyWords() {
    static const QByteArray words = [] {
        QByteArray all;
        for (int i = 0; i < kKVStandardFieldCount; ++i)
            for (const char* name : kKVStandardFields[i].Names)
                if (name != nullptr) all += QByteArray(name).toLower() + "\t";
        return all;
    }();
    return words;
}

// Pieces are random where the package's replacements are: a piece found in a replacement by
// chance is not found again in the next package, made with another secret, while a leak is. With
// pieces given, a piece found is put there for the caller to look for in a second package.
void ExpectNoToken(const QByteArray& bytes, const QByteArray& token, const QString& where,
                   QSet<QString>* pieces = nullptr) {
    const QByteArray lower = bytes.toLower();
    EXPECT_FALSE(lower.contains(token.toLower()))
        << token.constData() << " in " << where.toStdString();
    const bool madeUp = token.toLower().startsWith("tok") && token.toLower().endsWith("xq");
    for (int i = 0; i + 6 <= token.size(); ++i) {
        if (madeUp && i > 0 && i + 6 < token.size()) continue;
        const QByteArray piece = token.mid(i, 6);
        bool letter = false;
        for (const char c : piece)
            letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                     static_cast<unsigned char>(c) >= 0x80;
        if (!letter || VocabularyWords().contains(piece.toLower())) continue;
        if (pieces != nullptr) {
            if (lower.contains(piece.toLower()))
                pieces->insert(where + "\t" + QString::fromLatin1(piece.toLower()));
            continue;
        }
        EXPECT_FALSE(lower.contains(piece.toLower()))
            << lower.mid(lower.indexOf(piece.toLower()) - 30, 60).constData() << " : "
            << piece.constData() << " of " << token.constData() << " in " << where.toStdString();
    }
}

// Name endings of the vocabulary's columns whose values the package ships as they are: keys and
// references, codes, flags, counts and amounts, dates and times. Every other column holds text.
// clang-format off
const char* const kClearEndings[] = {
    "Key", "Ref", "Ref#", "Num", "Code", "Kind", "ValType", "Type", "Sex",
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
            else if (name == "GrdValue")
                value = "100";  // a grade, which the replay must read as the school did
            else if (!ShipsClear(name))
                value = "Tokv" + QString::number(field.FieldId) + "xq";
            if (!value.isEmpty() && !key && name != "GrdValue") tokens.append(value.toLower());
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
        QFile codePage(folder + "/codepage.kxe");
        ASSERT_TRUE(codePage.open(QIODevice::WriteOnly));
        codePage.write(QByteArray("StdKey\tStdLastName\r\nS10\t") + kCodePageName + "\r\n*\r\n");
        for (const auto& log : kForeignLogs) {
            QFile other(folder + "/" + log.name);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write(QByteArray("12:00 Export of ") + log.token + " done\r\n");
        }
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
    // The rows of a query on the folder's Auguron database, their values joined by TAB.
    static QStringList Rows(const QString& folder, const QString& sql) {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rows");
            db.setDatabaseName(folder + "/Augurons/Augurons.db");
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(sql)) {
                    while (query.next()) {
                        QStringList values;
                        for (int i = 0; i < query.record().count(); ++i)
                            values << query.value(i).toString();
                        rows << values.join('\t');
                    }
                }
            }
        }
        QSqlDatabase::removeDatabase("rows");
        return rows;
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
    // The data folder's own path names the counselor and the school.
    const QString d = Root() + "/jsmith.Tokcounselorxq/Tokriverbendxq export";
    Export(d, "v1");
    WriteExtracts(d);
    ASSERT_EQ(Run({"run", "--path=" + d}).exitCode, 0);
    Export(d, "v2");
    const e2e::Result result = Run({"support", "--path=" + d});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    for (const char* line :
         {"log\tInformational\t14:03:07\tKVUniversalImport::ScrambleAuguronsDB\tProcessing "
          "Augurons database at: {D}/Augurons/Augurons_Scrambled.db",
          "inc_progress\tGenerate Diagnostic File", "inc_progress\tSimulating Import for Augurons",
          "inc_progress\tSimulating Update for Augurons"})
        EXPECT_TRUE(result.out.contains(QString(line).replace("{D}", d))) << line;
    ExpectStatus(d, "Succeeded");

    ziptest::Archive zip = ziptest::ReadZip(d + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    EXPECT_TRUE(zip.Names().contains("Augurons.kxi"));
    EXPECT_TRUE(zip.Names().contains("Augurons_Scrambled.db"));
    const QStringList tokens = Tokens();
    ASSERT_FALSE(tokens.isEmpty());
    const auto piecesIn = [&](const ziptest::Archive& archive) {
        QSet<QString> pieces;
        for (const QString& name : archive.Names()) {
            const QByteArray bytes = archive.Data(name);
            for (const QString& token : tokens + QStringList{"Tokcounselorxq", "Tokriverbendxq"}) {
                ExpectNoToken(bytes, token.toLatin1(), name, &pieces);
                ExpectNoToken(name.toLatin1(), token.toLatin1(), "the entry name " + name, &pieces);
            }
            ExpectNoToken(bytes, kCodePageName, name, &pieces);
            for (const auto& log : kForeignLogs) ExpectNoToken(bytes, log.token, name, &pieces);
        }
        return pieces;
    };
    QSet<QString> pieces = piecesIn(zip);
    for (const QString& token : tokens + QStringList{"Tokcounselorxq", "Tokriverbendxq"})
        ExpectNoToken(zip.comment.toUtf8(), token.toLatin1(), "the zip comment");
    if (!pieces.isEmpty()) {
        // Found again in a package of the same school made with another secret: a leak.
        ASSERT_EQ(Run({"support", "--path=" + d}).exitCode, 0);
        zip = ziptest::ReadZip(d + "/Augurons/Augurons/Augurons/Augurons.zip");
        ASSERT_TRUE(zip.ok);
        pieces.intersect(piecesIn(zip));
    }
    EXPECT_EQ(QStringList(pieces.values()), QStringList());
    // The program's own log goes, another program's "*.log" does not take its place; the
    // run and extract logs of other programs go scrambled whole.
    EXPECT_TRUE(zip.Names().contains(e2e::kLogFileName));
    EXPECT_FALSE(zip.Names().contains("zz-bridge.log"));
    // Under a name of its own: the school's part of it pseudonymised, its ending kept.
    const QStringList runLogs =
        zip.Names().filter(QRegularExpression("^[A-Z][a-z]{5}RunLog\\.txt$"));
    ASSERT_EQ(runLogs.size(), 1) << zip.Names().join(", ").toStdString();
    EXPECT_NE(runLogs.first(), "SchoolRunLog.txt");
    EXPECT_EQ(zip.Data(runLogs.first()).size(), Read(d + "/SchoolRunLog.txt").size());
    const QByteArray runLog = zip.Data(runLogs.first());
    EXPECT_TRUE(
        QRegularExpression("^[0-9]{2}:[0-9]{2} [A-Za-z]{6} [a-z]{2} [A-Za-z]{11} [a-z]{4}\r\n$")
            .match(QString::fromLatin1(runLog))
            .hasMatch())
        << runLog.constData();
    // A pragma's argument is the school's setting and stays in the package; the log's message
    // about it marks it, so the log's copy carries it scrambled.
    ExpectNoToken(zip.Data(e2e::kLogFileName), "Tokqwerxq", e2e::kLogFileName);
    // The way back from the pseudonyms stays at the school, in no zip.
    const QByteArray list = Read(d + "/SupportPseudonyms.txt");
    EXPECT_TRUE(list.startsWith("Key\tPseudonym\t")) << list.left(100).constData();
    // Every line reads back as one key and its pseudonym, a key with a TAB in it too.
    const auto unescaped = [](const QByteArray& field) {
        QString out;
        for (int i = 0; i < field.size(); ++i) {
            char c = field[i];
            if (c == '\\' && i + 1 < field.size()) {
                c = field[++i];
                c = c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
            }
            out += QChar::fromLatin1(c);
        }
        return out.toUpper();
    };
    QMap<QString, QString> pseudonyms;
    QList<QByteArray> lines = list.split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    for (const QByteArray& line : lines.mid(1)) {
        ASSERT_TRUE(line.endsWith('\r')) << line.constData();
        const QList<QByteArray> fields = line.chopped(1).split('\t');
        ASSERT_EQ(fields.size(), 2) << line.constData();
        pseudonyms.insert(unescaped(fields[0]), unescaped(fields[1]));
    }
    EXPECT_TRUE(pseudonyms.contains("TOKQUOTED\tKEY")) << list.constData();
    for (const char* key : {"TOKSMITHJOHNXQ", "Tokstudentkeyxq", "Tokcontactkeyxq", "1001", "S4",
                            "Tokcsvkeyxq,Tokcsvlastxq,Tokcsvfirstxq"})
        EXPECT_TRUE(pseudonyms.contains(QString(key).toUpper())) << key;
    // An all-digit key stays all digits.
    EXPECT_TRUE(QRegularExpression("^[0-9]{4}$").match(pseudonyms.value("1001")).hasMatch())
        << pseudonyms.value("1001").toStdString();
    for (const QString& name : zip.Names()) EXPECT_FALSE(name.contains("Pseudonym"));
    // The school's own files still hold them: the test's tokens are really there to be found,
    // and the school's own log still shows the values its messages quote.
    EXPECT_TRUE(Read(d + "/school.kxe").toLower().contains("quillfeather"));
    const QByteArray log = Read(d + "/" + e2e::kLogFileName);
    for (const char* quoted : {"03/11/2005", "extra-secret-token", "ZEBEDEESON20050102"})
        EXPECT_TRUE(
            QString::fromUtf8(log).remove(QChar(0x2068)).remove(QChar(0x2069)).contains(quoted))
            << quoted;

    // Every value a message quotes from the extracts is marked, so that the log's copy carries it
    // scrambled: include names, name formats, lookup table names.
    for (const char* value : {"Tokincludexq.kxe", "Tokqwerxq", "Tokundefinedlutxq",
                              "Tokincidentkeyxq", "Tokoutcomekeyxq", "photos-Tokroefamilyxq.kxe"}) {
        const QString marked = QChar(0x2068) + QString(value) + QChar(0x2069);
        EXPECT_TRUE(QString::fromUtf8(log).contains(marked, Qt::CaseInsensitive)) << value;
    }

    // The package alone, in a folder of its own, reads as the school's export did.
    const QString replay = Root() + "/replay";
    ASSERT_EQ(ReplayPackage(zip.Data("Augurons.kxi"), replay), 0);
    EXPECT_TRUE(StudentKeys(d).contains("S4"));
    // The same students, under their pseudonyms, and the same links between the records.
    QStringList expected;
    for (const QString& key : StudentKeys(d))
        expected << pseudonyms.value(key.toUpper(), "<no pseudonym for " + key + ">");
    expected.sort();
    QStringList replayed;
    for (const QString& key : StudentKeys(replay)) replayed << key.toUpper();
    replayed.sort();
    EXPECT_EQ(replayed, expected);
    for (const char* table :
         {"student_cache", "student_contact_cache", "note_cache", "address_cache", "locker_cache",
          "license_plate_cache", "parking_spot_cache", "medical_condition_cache",
          "medical_history_cache", "conduct_incident_cache", "student_schedule_cache",
          "student_grades_cache", "daily_attendance_cache", "period_attendance_cache",
          "calendar_date_cache", "tumble_cache", "timeframe_cache", "grading_period_cache"}) {
        SCOPED_TRACE(table);
        EXPECT_GE(Count(d, table), 0);
        EXPECT_EQ(Count(replay, table), Count(d, table));
    }
    // Run on a fresh folder, the package gives the Augurons a fresh run of the school's own
    // extracts gives.
    const QString fresh = Root() + "/fresh";
    ASSERT_TRUE(QDir().mkpath(fresh));
    for (const QString& name : QDir(d).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(d + "/" + name, fresh + "/" + name));
    ASSERT_EQ(Run({"run", "--path=" + fresh}).exitCode, 0);
    const QString kinds = "SELECT type_key || ' ' || title FROM auguron";
    QStringList freshKinds = Rows(fresh, kinds);
    QStringList replayKinds = Rows(replay, kinds);
    freshKinds.sort();
    replayKinds.sort();
    EXPECT_EQ(replayKinds, freshKinds);
    // Keys the program makes itself (a contact known by name, a note of its own) are made
    // again by the replay and are not in the list.
    for (const char* link : {"SELECT admin_key FROM student_contact_cache",
                             "SELECT admin_key, note_key FROM note_cache",
                             "SELECT admin_key, sec_key FROM student_grades_cache",
                             "SELECT admin_key, incident_key FROM conduct_incident_cache",
                             "SELECT admin_key, hist_key FROM medical_history_cache"}) {
        SCOPED_TRACE(link);
        QStringList school;
        for (const QString& row : Rows(d, link)) {
            QStringList keys;
            for (const QString& key : row.split('\t'))
                keys << pseudonyms.value(key.toUpper(), key.toUpper());
            school << keys.join('\t');
        }
        school.sort();
        QStringList replayLinks;
        for (const QString& pair : Rows(replay, link)) replayLinks << pair.toUpper();
        replayLinks.sort();
        EXPECT_EQ(replayLinks, school);
    }
}

// A school with grades: the package run on a fresh folder gives the Augurons the school's own
// first run gave, "Grades Received" and not "Invalid Grades Detected", on the same records.
TEST_F(SupportPackageTest, TheReplayReadsTheGradesAndRecordsTheSchoolRead) {
    const QString source = QString::fromUtf8(AUGURONS_TEST_DATA) + "/small-school/";
    ASSERT_TRUE(QDir().mkpath(Data()));
    for (const QString& name : QDir(source).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(source + name, Data() + "/" + name));
    ASSERT_EQ(Run({"support", "--path={D}"}).exitCode, 0);
    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    const QString replay = Root() + "/replay";
    ASSERT_EQ(ReplayPackage(zip.Data("Augurons.kxi"), replay), 0);

    const QString kinds = "SELECT type_key || ' ' || title FROM auguron";
    QStringList school = Rows(Data(), kinds);
    QStringList replayed = Rows(replay, kinds);
    school.sort();
    replayed.sort();
    EXPECT_TRUE(school.contains("system Grades Received")) << school.join("; ").toStdString();
    EXPECT_EQ(replayed, school);
    const QString grades = "SELECT grade_value FROM student_grades_cache";
    QStringList schoolGrades = Rows(Data(), grades);
    QStringList replayGrades = Rows(replay, grades);
    schoolGrades.sort();
    replayGrades.sort();
    EXPECT_FALSE(schoolGrades.isEmpty());
    EXPECT_EQ(replayGrades, schoolGrades);
    for (const char* table :
         {"student_cache", "student_contact_cache", "note_cache", "student_schedule_cache",
          "student_grades_cache", "conduct_incident_cache", "daily_attendance_cache",
          "period_attendance_cache", "medical_condition_cache"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Count(replay, table), Count(Data(), table));
    }
}

}  // namespace
