#include "framework/tableaccount.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

bool CountShape(TableShapes& shapes, const std::set<QString>& shape) {
    const auto same = shapes.find(shape);
    if (same != shapes.end()) {
        same->second = std::min(same->second + 1, static_cast<int>(kMostShapes));
        return true;
    }
    if (shapes.size() >= kMostShapes) return false;
    shapes[shape] = 1;
    return true;
}

void TableAccount::Clear() {
    tables_.clear();
    columns_.clear();
    shapes_.clear();
    updateShapes_.clear();
    linedColumns_.clear();
    linedShapes_.clear();
    unnamed_.clear();
    current_ = kNone;
    currentColumns_.clear();
    currentLined_ = false;
}

std::size_t TableAccount::Enter(const Table& table, const QStringList& columns) {
    if (tables_.size() >= kMostTables) {
        current_ = kNone;
        return kNone;
    }
    tables_.push_back(table);
    if (table.outcome == Outcome::Stored) {
        if (table.full) {
            std::set<QString>& held = columns_[table.extract][table.key];
            held.insert(columns.begin(), columns.end());
        }
        // A file of many tables of one key costs no more than kMostShapes of them.
        auto& ofKey = table.full ? shapes_[table.extract] : updateShapes_;
        const auto known = ofKey.find(table.key);
        std::set<QString> shape(columns.begin(), columns.end());
        if (known == ofKey.end())
            ofKey[table.key][shape] = 1;
        else if (!known->second.empty() && !CountShape(known->second, shape))
            known->second.clear();
    }
    current_ = tables_.size() - 1;
    currentColumns_ = std::set<QString>(columns.begin(), columns.end());
    currentLined_ = false;
    if (!table.known) unnamed_.push_back(current_);
    return current_;
}

void TableAccount::CountLine() {
    if (current_ == kNone || currentLined_) return;
    currentLined_ = true;
    const Table& table = tables_[current_];
    if (!table.full || table.outcome != Outcome::Stored) return;
    linedColumns_[table.extract][table.key].insert(currentColumns_.begin(), currentColumns_.end());
    auto& ofKey = linedShapes_[table.extract];
    const auto known = ofKey.find(table.key);
    if (known == ofKey.end())
        ofKey[table.key][currentColumns_] = 1;
    else if (!known->second.empty() && !CountShape(known->second, currentColumns_))
        known->second.clear();
}

bool TableAccount::ContinuePassedOver() {
    if (current_ == kNone || tables_[current_].known) return false;
    ++tables_[current_].linesPassedOver;
    return true;
}

void TableAccount::CountRefusedLine() {
    if (current_ == kNone) return;
    ++tables_[current_].linesRefused;
    CountLine();
}

void TableAccount::Refuse(std::size_t table, const LogMessage& why) {
    Table& refused = tables_[table];
    refused.outcome = Outcome::Refused;
    // The first reason stays.
    if (refused.why.isEmpty()) refused.why = why;
}

std::vector<std::size_t> TableAccount::TakePassedOver(const QString& file) {
    std::vector<std::size_t> taken;
    const auto in = [&](std::size_t table) { return tables_[table].file == file; };
    std::copy_if(unnamed_.begin(), unnamed_.end(), std::back_inserter(taken), in);
    unnamed_.erase(std::remove_if(unnamed_.begin(), unnamed_.end(), in), unnamed_.end());
    return taken;
}

ExtractTables TableAccount::StoredByExtract() const {
    ExtractTables stored;
    for (const Table& table : tables_) {
        if (!table.full || table.outcome != Outcome::Stored) continue;
        std::set<QString>& columns = stored[QFileInfo(table.extract).fileName()][table.key];
        const auto held = columns_.find(table.extract);
        if (held == columns_.end()) continue;
        const auto ofKey = held->second.find(table.key);
        if (ofKey != held->second.end()) columns.insert(ofKey->second.begin(), ofKey->second.end());
    }
    return stored;
}

namespace {

// What a map by extract and key column holds of one key of one extract; nullptr where nothing.
template <typename Value>
const Value* Of(const std::map<QString, std::map<QString, Value>>& byExtract,
                const QString& extract, const QString& key) {
    const auto ofExtract = byExtract.find(extract);
    if (ofExtract == byExtract.end()) return nullptr;
    const auto ofKey = ofExtract->second.find(key);
    return ofKey == ofExtract->second.end() ? nullptr : &ofKey->second;
}

}  // namespace

void TableAccount::ForgetEmptyTables(ExtractTables* tables, ExtractShapes* shapes) const {
    for (const auto& [extract, keys] : columns_) {
        const auto remembered = tables->find(QFileInfo(extract).fileName());
        if (remembered == tables->end()) continue;
        for (const auto& [key, columns] : keys) {
            const auto held = remembered->second.find(key);
            if (held == remembered->second.end()) continue;
            const std::set<QString>* withLines = Of(linedColumns_, extract, key);
            for (const QString& column : columns)
                if (withLines == nullptr || withLines->count(column) == 0)
                    held->second.erase(column);
            // An empty set would stand for every table of the key.
            if (held->second.empty()) remembered->second.erase(held);
        }
        if (remembered->second.empty()) tables->erase(remembered);
    }
    for (const auto& [extract, keys] : shapes_) {
        const auto remembered = shapes->find(QFileInfo(extract).fileName());
        if (remembered == shapes->end()) continue;
        for (const auto& [key, counted] : keys) {
            const auto held = remembered->second.find(key);
            const TableShapes* withLines = Of(linedShapes_, extract, key);
            // Past kMostShapes the key's tables are not told apart, nor counted.
            if (held == remembered->second.end() || counted.empty() ||
                (withLines != nullptr && withLines->empty()))
                continue;
            for (const auto& [shape, count] : counted) {
                int empty = count;
                if (withLines != nullptr) {
                    const auto same = withLines->find(shape);
                    if (same != withLines->end()) empty -= same->second;
                }
                const auto at = held->second.find(shape);
                if (empty <= 0 || at == held->second.end()) continue;
                at->second -= empty;
                if (at->second <= 0) held->second.erase(at);
            }
            if (held->second.empty()) remembered->second.erase(held);
        }
        if (remembered->second.empty()) shapes->erase(remembered);
    }
}

ExtractShapes TableAccount::StoredShapesByExtract() const {
    ExtractShapes stored;
    for (const auto& [extract, keys] : shapes_) {
        auto& ofExtract = stored[QFileInfo(extract).fileName()];
        for (const auto& [key, shapes] : keys) {
            // Past kMostShapes a key's tables are not told apart.
            if (shapes.empty()) continue;
            for (const auto& [shape, count] : shapes) {
                int& held = ofExtract[key][shape];
                held = std::min(held + count, static_cast<int>(kMostShapes));
            }
        }
    }
    return stored;
}

namespace {

// A line of the school's word on what it no longer sends, as written, and what it may name: an
// extract's file name alone, or one with a key column after it.
struct StoppedLine {
    QString text;
    struct Reading {
        QString extract;
        QString key;  // empty: every table of the extract
    };
    std::vector<Reading> readings;
    bool matched = false;
};

// The marks a line copied from the log or an editor carries unseen: the isolates around each
// value the log marks, direction marks and byte-order marks.
bool Unseen(QChar c) {
    const ushort u = c.unicode();
    return (u >= 0x2066 && u <= 0x2069) || (u >= 0x202A && u <= 0x202E) || u == 0x200E ||
           u == 0x200F || u == 0xFEFF || u == 0x200B;
}

// A word between the quotes a line copied from the failure's message carries ('contacts.kxe'),
// or that cmd's "echo" writes when it is given them: the word within; else the word itself.
QString Unquoted(const QString& word) {
    if (word.size() >= 2 &&
        (word.front() == QLatin1Char('\'') || word.front() == QLatin1Char('"')) &&
        word.back() == word.front())
        return word.mid(1, word.size() - 2).trimmed();
    return word;
}

std::vector<StoppedLine> ReadStoppedLines(const QString& text) {
    std::vector<StoppedLine> lines;
    static const QRegularExpression kLastWord(QStringLiteral("^(.*\\S)\\s+(\\S+)$"));
    for (QString line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        line.truncate(
            static_cast<int>(std::remove_if(line.begin(), line.end(), Unseen) - line.begin()));
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("//"))) continue;
        StoppedLine read;
        read.text = line;
        // The line as written, and within its quotes: around the whole ('students.kxe
        // NoteStdRef'), or around each word. A file whose own name begins and ends with a quote
        // is still named by the line as written.
        for (const QString& written : {line, Unquoted(line)}) {
            const auto add = [&read](const QString& extract, const QString& key) {
                for (const StoppedLine::Reading& known : read.readings)
                    if (known.extract == extract && known.key == key) return;
                read.readings.push_back({extract, key});
            };
            add(written, QString());
            const QRegularExpressionMatch split = kLastWord.match(written);
            if (split.hasMatch()) {
                add(split.captured(1), split.captured(2));
                add(Unquoted(split.captured(1)), Unquoted(split.captured(2)));
            }
        }
        lines.push_back(read);
    }
    return lines;
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether a line names the table of the key in the extract.
bool Names(const std::vector<StoppedLine>& lines, const QString& extract, const QString& key) {
    for (const StoppedLine& line : lines)
        for (const StoppedLine::Reading& reading : line.readings)
            if (Same(reading.extract, extract) && (reading.key.isEmpty() || Same(reading.key, key)))
                return true;
    return false;
}

// Marks the lines that name something the last saved night read.
void MarkMatched(std::vector<StoppedLine>& lines, const ExtractTables& remembered) {
    for (StoppedLine& line : lines)
        for (const StoppedLine::Reading& reading : line.readings)
            for (const auto& [extract, tables] : remembered) {
                if (!Same(reading.extract, extract)) continue;
                if (reading.key.isEmpty()) line.matched = true;
                for (const auto& table : tables)
                    if (Same(reading.key, table.first)) line.matched = true;
            }
}

// Of an extract's tables of one key the night before (`last`), those that do not come again
// tonight (`tonight`, its tables of the key): a set of columns that comes again as often stands for
// itself; of the rest, a table whose kinds all come in the extract's tables of other sets, or in a
// table moved from another extract (`moved`), was merged, split or lost an optional column.
std::vector<std::pair<std::set<QString>, int>> ShapesLeftOut(
    const QString& key, const TableShapes& last, const TableShapes& tonight,
    const std::set<int>& moved, const std::function<int(const QString&)>& kind) {
    std::set<int> kinds = moved;
    const auto countIn = [](const TableShapes& shapes, const std::set<QString>& shape) {
        const auto found = shapes.find(shape);
        return found == shapes.end() ? 0 : found->second;
    };
    for (const auto& [shape, count] : tonight)
        if (count > countIn(last, shape))
            for (const QString& column : shape)
                if (column != key) kinds.insert(kind(column));
    std::vector<std::pair<std::set<QString>, int>> left;
    for (const auto& [shape, count] : last) {
        const int more = count - countIn(tonight, shape);
        if (more <= 0) continue;
        bool covered = true;
        for (const QString& column : shape)
            covered = covered && (column == key || kinds.count(kind(column)) != 0);
        if (!covered) left.emplace_back(shape, more);
    }
    return left;
}

}  // namespace

TableComparison CompareTables(const ExtractTables& remembered, const ExtractTables& tonight,
                              const std::set<QString>& present, const QString& stoppedText,
                              const ColumnKind& kindOf, const ExtractShapes* shapesLastNight,
                              const ExtractShapes* shapesTonight) {
    const auto kind = [&](const QString& key, const QString& column) {
        return kindOf ? kindOf(key, column) : 0;
    };
    const bool byTable = shapesLastNight != nullptr && shapesTonight != nullptr;
    // An extract's tables of a key, as given; nullptr where they are not known.
    const auto shapesOf = [](const ExtractShapes* shapes, const QString& extract,
                             const QString& key) -> const TableShapes* {
        if (shapes == nullptr) return nullptr;
        const auto ofExtract = shapes->find(extract);
        if (ofExtract == shapes->end()) return nullptr;
        const auto ofKey = ofExtract->second.find(key);
        return ofKey == ofExtract->second.end() ? nullptr : &ofKey->second;
    };
    // What tonight's full extracts brought, wherever they stand, and of which kinds.
    TableColumns brought;
    std::map<QString, std::set<int>> kinds;
    for (const auto& [extract, tables] : tonight)
        for (const auto& [key, columns] : tables) {
            brought[key].insert(columns.begin(), columns.end());
            for (const QString& column : columns)
                if (column != key) kinds[key].insert(kind(key, column));
        }
    // Of each key, the kinds an extract brings tonight that it did not bring the night before:
    // a table moved there. An extract that came holds its own tables against these and its own
    // alone. A kind two extracts brought, one of which leaves it out tonight, is half of its
    // values gone, not brought: the build would make the kind from the other's rows alone.
    std::map<QString, std::set<int>> moved;
    for (const auto& [extract, tables] : tonight) {
        const auto before = remembered.find(extract);
        for (const auto& [key, columns] : tables) {
            std::set<int> held;
            bool any = before == remembered.end();
            if (!any) {
                const auto table = before->second.find(key);
                if (table == before->second.end()) any = true;
                // A build that remembered no columns held every kind of the key.
                else if (table->second.empty())
                    continue;
                else
                    for (const QString& column : table->second)
                        if (column != key) held.insert(kind(key, column));
            }
            for (const QString& column : columns)
                if (column != key && (any || held.count(kind(key, column)) == 0))
                    moved[key].insert(kind(key, column));
        }
    }
    std::vector<StoppedLine> stoppedLines = ReadStoppedLines(stoppedText);
    MarkMatched(stoppedLines, remembered);
    TableComparison result;
    result.remembered = tonight;
    if (byTable) result.rememberedShapes = *shapesTonight;
    for (const auto& [extract, tables] : remembered) {
        ExtractKeys notBrought{extract, {}};
        ExtractKeys stopped{extract, {}};
        TableColumns carried;
        std::map<QString, TableShapes> carriedShapes;
        bool anyBrought = false;
        const bool came = present.count(extract) != 0;
        const auto own = tonight.find(extract);
        for (const auto& [key, columns] : tables) {
            const bool keyBrought = brought.count(key) != 0;
            std::set<int> kindsNow = kinds[key];
            if (came) {
                kindsNow = moved[key];
                if (own != tonight.end()) {
                    const auto table = own->second.find(key);
                    if (table != own->second.end())
                        for (const QString& column : table->second)
                            if (column != key) kindsNow.insert(kind(key, column));
                }
            }
            // The columns of each kind the key's tables held, and those of kinds that came.
            std::set<QString> lacking;
            bool some = columns.empty() || columns == std::set<QString>{key};
            for (const QString& column : columns) {
                if (column == key) continue;
                if (keyBrought && kindsNow.count(kind(key, column)) != 0)
                    some = true;
                else
                    lacking.insert(column);
            }
            anyBrought = anyBrought || (keyBrought && some);
            const auto named = [&](const std::set<QString>& left) {
                QStringList listed;
                for (const QString& column : left)
                    if (column != key) listed << column;
                return key + QStringLiteral(" (") + listed.join(QStringLiteral(", ")) +
                       QLatin1Char(')');
            };
            // Each a name, and the tables it stands for (their sets of columns, how many).
            std::vector<std::pair<QString, TableShapes>> left;
            const TableShapes* last = shapesOf(shapesLastNight, extract, key);
            if (!keyBrought || !lacking.empty()) {
                TableShapes shapes;
                if (keyBrought) {
                    std::set<QString> shape = lacking;
                    shape.insert(key);
                    shapes[shape] = 1;
                } else if (last != nullptr && !last->empty()) {
                    shapes = *last;
                } else {
                    shapes[columns] = 1;
                }
                left.emplace_back(keyBrought ? named(lacking) : key, shapes);
            } else if (byTable && came && last != nullptr) {
                const bool ownKey = own != tonight.end() && own->second.count(key) != 0;
                const TableShapes* now = shapesOf(shapesTonight, extract, key);
                // Tonight's tables of the key in it, unless there were too many to tell apart.
                if (!ownKey || now != nullptr)
                    for (const auto& [shape, count] : ShapesLeftOut(
                             key, *last, now != nullptr ? *now : TableShapes(), moved[key],
                             [&](const QString& column) { return kind(key, column); }))
                        left.emplace_back(named(shape), TableShapes{{shape, count}});
            }
            if (left.empty()) continue;
            if (Names(stoppedLines, extract, key)) {
                for (const auto& [name, shapes] : left) stopped.keys.append(name);
                continue;
            }
            for (const auto& [name, shapes] : left) {
                notBrought.keys.append(name);
                for (const auto& [shape, count] : shapes) {
                    for (const QString& column : shape)
                        if (column != key) carried[key].insert(column);
                    carriedShapes[key][shape] += count;
                }
            }
            if (!keyBrought) carried[key] = columns;
        }
        if (!stopped.keys.isEmpty()) result.stopped.push_back(stopped);
        if (notBrought.keys.isEmpty()) continue;
        if (!came && !anyBrought) {
            result.missing.push_back(notBrought);
            continue;
        }
        result.leftOut.push_back(notBrought);
        // Held against the next nights as the extract's still, while it comes.
        if (!came) continue;
        for (const auto& [key, columns] : carried)
            result.remembered[extract][key].insert(columns.begin(), columns.end());
        if (byTable)
            for (const auto& [key, shapes] : carriedShapes)
                for (const auto& [shape, count] : shapes) {
                    int& held = result.rememberedShapes[extract][key][shape];
                    held = std::min(held + count, static_cast<int>(kMostShapes));
                }
    }
    for (const StoppedLine& line : stoppedLines)
        if (!line.matched) result.unmatched.append(line.text);
    return result;
}
