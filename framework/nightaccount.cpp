/*
 * Keeps the account of one run: the outcome of each input path, the state of each step, the signal
 * that stopped it and the first reason for failure. Begin empties all of it, so a call in mid-run
 * loses what was reported. Reports come in as the work goes on; InputsRead and Whole then judge
 * them, and FailureMessage sums them up for the front end.
 */
#include "framework/nightaccount.h"

void NightAccount::Begin() {
    inputs_.clear();
    byPath_.clear();
    tables_.Clear();
    steps_.fill(StepState::NotStarted);
    signal_ = 0;
    firstWhy_ = LogMessage();
}

// Finds a path's input or adds it as Pending. byPath_ holds positions in inputs_, so the size is
// taken before the push_back: the third path gets 2.
NightAccount::Input& NightAccount::Held(const QString& path) {
    const auto known = byPath_.constFind(path);
    if (known != byPath_.constEnd()) return inputs_[known.value()];
    byPath_.insert(path, inputs_.size());
    inputs_.push_back(Input{path, Outcome::Pending, LogMessage()});
    return inputs_.back();
}

void NightAccount::Expect(const QString& path) {
    Held(path);
}

void NightAccount::ReadWhole(const QString& path) {
    Input& input = Held(path);
    // NotRead is final: a later success for the same path cannot hide the failure.
    if (input.outcome != Outcome::NotRead) input.outcome = Outcome::ReadWhole;
}

void NightAccount::PassOver(const QString& path) {
    Input& input = Held(path);
    if (input.outcome != Outcome::NotRead) input.outcome = Outcome::PassedOver;
}

void NightAccount::NotRead(const QString& path, const LogMessage& why) {
    Input& input = Held(path);
    if (input.outcome == Outcome::NotRead) return;
    input.outcome = Outcome::NotRead;
    input.why = why;
    if (firstWhy_.isEmpty()) firstWhy_ = why;
}

void NightAccount::Fail(const LogMessage& why) {
    if (firstWhy_.isEmpty()) firstWhy_ = why;
}

std::size_t NightAccount::RefuseTable(const TableAccount::Table& table, const LogMessage& why) {
    const std::size_t entered = tables_.Enter(table);
    if (entered != TableAccount::kNone) tables_.Refuse(entered, why);
    // Runs even when Enter gives kNone, so the file still counts against InputsRead.
    NotRead(table.file, why);
    return entered;
}

NightAccount::Outcome NightAccount::OutcomeOf(const QString& path) const {
    const auto known = byPath_.constFind(path);
    return known == byPath_.constEnd() ? Outcome::Pending : inputs_[known.value()].outcome;
}

void NightAccount::Start(Step step) {
    steps_[Index(step)] = StepState::Started;
}

void NightAccount::Finish(Step step) {
    steps_[Index(step)] = StepState::Finished;
}

// An input still Pending makes this false; with no inputs at all it is true.
bool NightAccount::InputsRead() const {
    for (const Input& input : inputs_)
        if (input.outcome != Outcome::ReadWhole && input.outcome != Outcome::PassedOver)
            return false;
    return true;
}

bool NightAccount::Whole() const {
    if (!InputsRead()) return false;
    // A step that never started does not count against the run, one left unfinished does; Command
    // may still be in progress here.
    for (std::size_t i = 0; i < kSteps; ++i)
        if (i != Index(Step::Command) && steps_[i] == StepState::Started) return false;
    return true;
}

QString NightAccount::FailureMessage() const {
    const bool saved = Finished(Step::Save);
    if (signal_ != 0) {
        // A stop that came once the build was saved ends a night whose Augurons are there.
        return QStringLiteral("Stopped by signal ") + QString::number(signal_) +
               (saved ? QStringLiteral(" after the Augurons were saved.") : QStringLiteral("."));
    }
    // Comes before firstWhy_, so a recorded reason is not shown in this case.
    if (saved && Started(Step::Package) && !Finished(Step::Package))
        return QStringLiteral("The Augurons were saved; the support package was not made.");
    // The front end reads the status as one line: a reason that quotes a line break of the
    // school's (a file name may hold one) keeps it as a blank.
    QString reason = firstWhy_.isolated();
    for (QChar& c : reason)
        if (logtext::BreaksLine(c)) c = QLatin1Char(' ');
    reason = reason.trimmed();
    // A reason of blanks or line breaks alone is empty after trimming and gets the general text.
    return reason.isEmpty() ? QStringLiteral("Builder Failed.") : reason;
}
