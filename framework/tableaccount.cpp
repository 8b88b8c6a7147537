#include "framework/tableaccount.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

void TableAccount::Clear() {
    tables_.clear();
    unnamed_.clear();
    current_ = kNone;
}

std::size_t TableAccount::Enter(const Table& table) {
    if (tables_.size() >= kMostTables) {
        current_ = kNone;
        return kNone;
    }
    tables_.push_back(table);
    current_ = tables_.size() - 1;
    if (!table.known) unnamed_.push_back(current_);
    return current_;
}

bool TableAccount::ContinuePassedOver() {
    if (current_ == kNone || tables_[current_].known) return false;
    ++tables_[current_].linesPassedOver;
    return true;
}

void TableAccount::CountRefusedLine() {
    if (current_ != kNone) ++tables_[current_].linesRefused;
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
    for (const Table& table : tables_)
        if (table.full && table.outcome == Outcome::Stored)
            stored[QFileInfo(table.extract).fileName()].append(table.key);
    return stored;
}

namespace {

// A line of the school's word on what it no longer sends: an extract's file name alone, or with
// a key column after it.
struct StoppedLine {
    QString extract;
    QString key;  // empty: every table of the extract
};

std::vector<StoppedLine> ReadStoppedLines(const QString& text) {
    std::vector<StoppedLine> lines;
    static const QRegularExpression kLastWord(QStringLiteral("^(.*\\S)\\s+(\\S+)$"));
    for (QString line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("//"))) continue;
        lines.push_back({line, QString()});
        const QRegularExpressionMatch split = kLastWord.match(line);
        if (split.hasMatch()) lines.push_back({split.captured(1), split.captured(2)});
    }
    return lines;
}

bool Names(const std::vector<StoppedLine>& lines, const QString& extract, const QString& key) {
    for (const StoppedLine& line : lines)
        if (line.extract.compare(extract, Qt::CaseInsensitive) == 0 &&
            (line.key.isEmpty() || line.key.compare(key, Qt::CaseInsensitive) == 0))
            return true;
    return false;
}

}  // namespace

TableComparison CompareTables(const ExtractTables& remembered, const ExtractTables& tonight,
                              const QString& stoppedText) {
    // How many tables of each key column: each extract's, and all of them.
    std::map<QString, std::map<QString, int>> before;
    std::map<QString, int> shortOf;
    for (const auto& [extract, keys] : remembered)
        for (const QString& key : keys) {
            ++before[extract][key];
            ++shortOf[key];
        }
    std::map<QString, std::map<QString, int>> now;
    for (const auto& [extract, keys] : tonight)
        for (const QString& key : keys) {
            ++now[extract][key];
            --shortOf[key];
        }
    const auto lacking = [&](const QString& extract, const QString& key) {
        const auto found = now.find(extract);
        const int held = found == now.end() ? 0 : found->second[key];
        return std::max(0, before[extract][key] - held);
    };
    const std::vector<StoppedLine> stoppedLines = ReadStoppedLines(stoppedText);
    TableComparison result;
    // The tables the school says it no longer sends are stopped first: what they leave short of
    // the last night is missing.
    for (const bool stopped : {true, false}) {
        for (const auto& [extract, keys] : remembered) {
            ExtractKeys found{extract, {}};
            for (const auto& held : before[extract]) {
                const QString& key = held.first;
                const int lack = lacking(extract, key);
                if (lack == 0 || shortOf[key] <= 0 || Names(stoppedLines, extract, key) != stopped)
                    continue;
                for (int i = 0; i < lack; ++i) found.keys.append(key);
                if (stopped) shortOf[key] -= lack;
            }
            if (found.keys.isEmpty()) continue;
            // In the order the last night read them.
            QStringList ordered;
            for (const QString& key : keys)
                if (found.keys.removeOne(key)) ordered.append(key);
            found.keys = ordered;
            (stopped ? result.stopped : result.missing).push_back(found);
        }
    }
    return result;
}
