#pragma once
// The account of one night's run: every input the night must read, each with what became of it,
// and every step of the run, each with whether it finished. It is the one place that decides the
// night's outcome: the driver saves the night's Augurons only when the account is whole, and the
// status file is written from it. A reader that cannot read an input whole says so here; the
// lines it writes on the way, at whatever level, are for the people who read them.
//
// Inputs are named by their file-system path. An entry costs one hash look-up when it is
// recorded; nothing is recorded per line. The tables of the inputs are kept in a table account
// of their own (tableaccount.h): a file is whole only when each of its tables is.
#include <QHash>
#include <QString>

#include <array>
#include <vector>

#include "framework/logtext.h"
#include "framework/tableaccount.h"

class NightAccount {
public:
    enum class Outcome {
        Pending,     // the night must read it and has not yet
        ReadWhole,   // read to its end
        PassedOver,  // by the run's own rule not read tonight (an update the full export holds)
        NotRead,     // not read whole: the night fails
    };
    struct Input {
        QString path;
        Outcome outcome = Outcome::Pending;
        LogMessage why;  // for NotRead: the first reason given
    };
    enum class Step {
        Command,  // the command as a whole
        Import,   // every input read
        Build,    // the tables derived and the Augurons built, not yet saved
        Save,     // the build saved
        Package,  // the support package made
    };

    // The reason of a night whose command ran out of memory, wherever it did: what runs out is
    // no fault of any input or step.
    static constexpr char kNoMemory[] = "Not enough memory to run the command.";

    NightAccount() = default;
    NightAccount(const NightAccount&) = delete;
    NightAccount& operator=(const NightAccount&) = delete;

    // A new night: no input, no table, no step started, no stop.
    void Begin();

    // An input the night must read; one already held keeps what became of it.
    void Expect(const QString& path);
    // The input was read to its end (it is held from now on). One found not read stays so.
    void ReadWhole(const QString& path);
    // The input is not to be read tonight; one found not read stays so.
    void PassOver(const QString& path);
    // The input could not be read whole; why names the file and says why. The first reason stays.
    void NotRead(const QString& path, const LogMessage& why);
    // The night cannot succeed (a step could not finish, the command ended on the way, a reader
    // said more than its input's reason); why says why, as the log gave it. It decides nothing of
    // the outcome (the step stays unfinished): it is the night's reason if none came before it.
    void Fail(const LogMessage& why);
    // What became of an input; Pending for one not held.
    Outcome OutcomeOf(const QString& path) const;
    // Every input held, in the order they were first recorded.
    const std::vector<Input>& Inputs() const { return inputs_; }

    // The tables the readers met in the inputs.
    TableAccount& Tables() { return tables_; }
    const TableAccount& Tables() const { return tables_; }
    // Enters the table as refused: why names its file and header line and says why. Its file is
    // not read whole. The table's entry, as TableAccount::Enter gives it.
    std::size_t RefuseTable(const TableAccount::Table& table, const LogMessage& why);

    void Start(Step step);
    void Finish(Step step);
    bool Started(Step step) const { return steps_[Index(step)] != StepState::NotStarted; }
    bool Finished(Step step) const { return steps_[Index(step)] == StepState::Finished; }

    // A stop signal ended the night.
    void Stop(int signal) { signal_ = signal; }

    // Every input held was read whole or passed over.
    bool InputsRead() const;
    // InputsRead, and every step started, the command apart, has finished: what the night has
    // done so far may be saved.
    bool Whole() const;
    // Whole, the command finished, and no stop signal came.
    bool Succeeded() const { return Whole() && Finished(Step::Command) && signal_ == 0; }
    // The status file's message for a night that did not succeed, one line: a stop, with whether
    // the Augurons were saved before it; a support package not made after the Augurons were
    // saved; else the night's first reason, given for an input not read or by Fail, as the log
    // file shows it (its values between invisible isolates); "Builder Failed." only for a night
    // that was given none.
    QString FailureMessage() const;

private:
    enum class StepState { NotStarted, Started, Finished };
    static constexpr std::size_t kSteps = 5;
    static std::size_t Index(Step step) { return static_cast<std::size_t>(step); }
    Input& Held(const QString& path);

    std::vector<Input> inputs_;
    QHash<QString, std::size_t> byPath_;
    TableAccount tables_;
    std::array<StepState, kSteps> steps_{};
    int signal_ = 0;
    // The first reason given for an input not read or by Fail, in the order they came.
    LogMessage firstWhy_;
};
