#include "framework/tableaccount.h"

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
