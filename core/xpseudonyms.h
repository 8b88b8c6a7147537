#pragma once
// Pseudonyms of one support run: the keys of records about people, and the names the import
// identifies contacts by, leave the school under replacements that are the same for the same
// value wherever it is written (package, database copy, log copies), so that the vendor's replay
// links the records as the school's import did. A pseudonym is drawn from a keyed hash of the
// value with a secret made for the run from the system's entropy source; the secret stays in
// memory and nothing of the value can be recovered from the pseudonym without it.
//
// A pseudonym keeps what the import relies on: its length, and at each position a digit for a
// digit, a letter of the same case for a letter, any other character as it is. The value is
// compared as the import compares keys (surrounding blanks ignored, ASCII case ignored), and two
// values that differ so get pseudonyms that differ so.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/xstring.h"

// A secret of the given number of bytes drawn from the system's entropy source: the key of a
// keyed hash whose values must not be guessed from what they hash.
QByteArray XNewSecret(int bytes);

class XPseudonyms {
public:
    XPseudonyms();
    XPseudonyms(const XPseudonyms&) = delete;
    XPseudonyms& operator=(const XPseudonyms&) = delete;

    // The pseudonyms of the process: every part of one support command uses them.
    static XPseudonyms& Run();

    // Forgets every pseudonym and makes a new secret: a new support run.
    void Begin();

    // The pseudonym of a key; the key goes into the run's list.
    XString Key(const XString& value);
    // The pseudonym of a name that identifies a record; not listed.
    XString Name(const XString& value);
    // Whether the value was given a pseudonym as a key in this run; *pseudonym receives it.
    bool KnownKey(const XString& value, XString* pseudonym);

    // The run's list of keys and their pseudonyms, as text in Windows-1252: the title line
    // kListTitle, then one line per key, the key, a TAB and its pseudonym, each line ending in
    // CR LF; sorted by key. A TAB, CR, LF or backslash of either is written \t, \r, \n or \\.
    static constexpr char kListTitle[] =
        "Key\tPseudonym\t(TAB, CR, LF and backslash are written \\t, \\r, \\n and \\\\)\r\n";
    std::string ListText() const;
    int KeyCount() const { return static_cast<int>(keys_.size()); }

#ifdef AUGURONS_TEST_HOOKS
    // Test hook: a fixed secret, so that a test sees the same pseudonyms.
    void BeginForTesting(const QByteArray& secret) {
        BeginWith(secret);
    }
#endif

private:
    // Forgets every pseudonym given and takes secret for the ones to come.
    void BeginWith(const QByteArray& secret);
    XString Make(const XString& value, const std::string& folded);
    // A pseudonym for a folded value that no other value holds; it is taken.
    std::string Draw(const std::string& folded);

    QByteArray secret_;
    // Folded value -> pseudonym of it, and the folded pseudonyms handed out.
    std::map<std::string, std::string> given_;
    std::set<std::string> taken_;
    // Key as first met -> pseudonym, for the list.
    std::map<std::string, std::string> keys_;
    std::set<std::string> keyFolds_;
};
