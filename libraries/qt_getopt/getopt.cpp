/*
 * Turns the command line into values stored through registered pointers. Registration fills a
 * table of entries and resets each target, so it has to come before parse. Parsing moves the words
 * onto a stack, classifies one word per pass and looks options up in the table. An option that
 * takes a value is held over to the next pass, which either gives it a plain word or falls back to
 * its default.
 */
#include "libraries/qt_getopt/getopt.h"

#include <QtGlobal>

#include <cstdlib>

namespace {

enum class TokenKind { LongOption, ShortOption, Plain, End };

// The whole word is kept beside its parsed text so that parse can put it back on the stack and
// classify it again.
struct Token {
    TokenKind kind = TokenKind::End;
    QString text;  // the option's name or the plain word
    char shortName = 0;
    QString word;  // the word as it was taken from the stack
};

QString FileNamePart(const QString& path) {
    // lastIndexOf gives -1 when a separator is absent, so a bare name starts at 0 and is kept
    // whole. For "C:\bin\kv.exe" the last separator is at 6 and the result is "kv.exe".
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// One Latin-1 byte for a message; a character outside Latin-1 cannot be one.
char Latin1Byte(QChar c) {
    return c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?';
}

}  // namespace

GetOpt::GetOpt(int argc, char** argv) {
    if (argc <= 0 || argv == nullptr) return;
    appName_ = FileNamePart(QString::fromUtf8(argv[0]));
    for (int i = 1; i < argc; ++i) words_.append(QString::fromUtf8(argv[i]));
}

void GetOpt::addSwitch(const QString& name, bool* target) {
    Entry entry;
    entry.kind = Kind::Switch;
    entry.longName = name;
    entry.switchTarget = target;
    *target = false;
    entries_.push_back(entry);
}

void GetOpt::addOptionalOption(const QString& name, QString* target, const QString& defaultValue) {
    addOptionalOption(0, name, target, defaultValue);
}

void GetOpt::addOptionalOption(char shortName, const QString& name, QString* target,
                               const QString& defaultValue) {
    Entry entry;
    entry.kind = Kind::OptionalValue;
    entry.shortName = shortName;
    entry.longName = name;
    entry.valueTarget = target;
    // Used only when the option is present without a value; an option missing from the command
    // line leaves its target null.
    entry.defaultValue = defaultValue;
    *target = QString();
    entries_.push_back(entry);
}

void GetOpt::addArgument(const QString& name, QString* target) {
    required_ = Entry();
    required_.longName = name;
    required_.valueTarget = target;
    *target = QString();
    // parse tests this only for being above zero, so two registrations still require one word,
    // stored in the later target.
    ++requiredCount_;
}

const GetOpt::Entry* GetOpt::findLong(const QString& name) const {
    for (const Entry& entry : entries_) {
        if (entry.longName == name) return &entry;
    }
    return nullptr;
}

const GetOpt::Entry* GetOpt::findShort(char name) const {
    // Zero marks an entry without a one-hyphen form, so it must not match one.
    if (name == 0) return nullptr;
    for (const Entry& entry : entries_) {
        if (entry.shortName != 0 && entry.shortName == name) return &entry;
    }
    return nullptr;
}

bool GetOpt::parse(bool untilFirstSwitchOnly) {
    // The top of the stack is its back: the last word is read first, and a word put back is the
    // next one read.
    std::vector<QString> stack(words_.begin(), words_.end());
    bool endRead = false;
    // Points into entries_, which must not grow while parse runs.
    const Entry* pending = nullptr;  // an option waiting for its value

    while (!endRead) {
        Token token;
        if (stack.empty()) {
            token.kind = TokenKind::End;
            // The pass still runs to its end with the End token, so an option left waiting
            // receives its default before the loop stops.
            endRead = true;
        } else {
            token.word = stack.back();
            stack.pop_back();
            const QString& word = token.word;
            if (word.startsWith(QLatin1String("--"))) {
                token.kind = TokenKind::LongOption;
                token.text = word.mid(2);
                if (token.text.isEmpty()) {
                    qWarning("'--' feature not supported, yet");
                    std::exit(2);
                }
                // Only the first equals sign splits: "--out=a=b" gives the name "out" and puts
                // "a=b" back as the next word.
                const int equals = token.text.indexOf(QLatin1Char('='));
                if (equals >= 0) {
                    QString value = token.text.mid(equals + 1);
                    // "--key=" gives the empty text, which is a value, not the absence of one.
                    if (value.isNull()) value = QLatin1String("");
                    stack.push_back(value);
                    token.text.truncate(equals);
                }
            } else if (word.size() == 1) {
                // Tested before the single hyphen, so "-" alone is a plain word and the branch
                // below can rely on a second character.
                token.kind = TokenKind::Plain;
                token.text = word;
            } else if (word.startsWith(QLatin1Char('-'))) {
                token.kind = TokenKind::ShortOption;
                token.shortName = Latin1Byte(word.at(1));
                // The rest of the word becomes the next one read: "-ofile" gives option 'o' and
                // then "file".
                if (word.size() > 2) stack.push_back(word.mid(2));
            } else {
                token.kind = TokenKind::Plain;
                token.text = word;
            }
        }

        const Entry* entry = nullptr;
        if (token.kind == TokenKind::LongOption) {
            entry = findLong(token.text);
            if (entry == nullptr) {
                qWarning("Unknown option --%s", token.text.toUtf8().constData());
                return false;
            }
        } else if (token.kind == TokenKind::ShortOption) {
            entry = findShort(token.shortName);
            if (entry == nullptr) {
                qWarning("Unknown option -%c", token.shortName);
                return false;
            }
        }

        if (pending != nullptr) {
            if (token.kind == TokenKind::Plain) {
                *pending->valueTarget = token.text;
                pending = nullptr;
                continue;
            }
            *pending->valueTarget = pending->defaultValue;
            pending = nullptr;
            // Read again in the start state. For "--key=value" the value was put back when the
            // word was classified, so it is read a second time after the option.
            if (token.kind != TokenKind::End) stack.push_back(token.word);
            continue;
        }

        switch (token.kind) {
            case TokenKind::LongOption:
            case TokenKind::ShortOption:
                if (entry->kind == Kind::Switch) {
                    *entry->switchTarget = true;
                    // Leaves before the check for the required word, so true here does not mean
                    // that its target was filled.
                    if (untilFirstSwitchOnly) return true;
                } else {
                    pending = entry;
                }
                break;
            case TokenKind::Plain:
                if (requiredCount_ > 0) {
                    // Null means not yet read, while an empty but non-null text counts as read.
                    // With "a b", "b" is stored first and "a" is then refused. With no positional
                    // word registered, plain words are passed over.
                    if (!required_.valueTarget->isNull()) {
                        qWarning("Too many arguments --%s", token.text.toUtf8().constData());
                        return false;
                    }
                    *required_.valueTarget = token.text;
                }
                break;
            case TokenKind::End:
                break;
        }
    }

    if (requiredCount_ > 0 && required_.valueTarget->isNull()) {
        qWarning("Lacking required argument");
        return false;
    }
    return true;
}
