// What each of the seven states does with each request, in one table, and the states' base that
// applies it. A cell is OWN when the state's own code handles the request; every other cell is
// handled here, the same way in every state. A state defines exactly its OWN operations, which the
// base's constructor checks.
#pragma once

#include "LoadableModules/TaskRunner/Runner/TaskRunner.h"
#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

namespace TaskRunnerStateTable {

// The states in the order of the table's columns.
enum State : std::size_t { STARTUP, LOADING, INACTIVE, OPERPREP, RUNNING, PAUSED, SHUTDOWN, STATE_COUNT };

// The class names, which begin the refusals' texts.
inline constexpr std::array<const char*, STATE_COUNT> STATE_NAMES = {
    "StartupState", "LoadingState", "InactiveState", "OperPrepState",
    "RunningState", "PausedState",  "ShutdownState",
};

// CHANGE names the next state, ACT returns nothing, ASK answers true or false.
enum Kind { CHANGE, ACT, ASK };

enum Disposition {
    // The state's own code.
    OWN,
    // The context's operation of the same name; its answer is passed back.
    FORWARD,
    // Throws ActionRequestedNotValidInThisStateException "<state>::<operation>".
    REFUSE,
    // Nothing is called and the state stays.
    IGNORE,
    // Nothing is called; the answer is false, or true.
    NO,
    YES,
};

struct Row {
    const char* operation;
    Kind kind;
    std::array<Disposition, STATE_COUNT> states;
};

// clang-format off
inline constexpr std::array<Row, 23> ROWS = {{
    //                                      Startup  Loading  Inactive OperPrep Running  Paused   Shutdown
    {"loadPersistedTaskPackage", CHANGE,  {{OWN,     REFUSE,  REFUSE,  REFUSE,  REFUSE,  REFUSE,  REFUSE}}},
    {"sleep",                    CHANGE,  {{IGNORE,  REFUSE,  OWN,     OWN,     OWN,     IGNORE,  REFUSE}}},
    {"wakeup",                   CHANGE,  {{REFUSE,  REFUSE,  OWN,     OWN,     REFUSE,  OWN,     REFUSE}}},
    {"goInactive",               CHANGE,  {{IGNORE,  REFUSE,  IGNORE,  OWN,     OWN,     OWN,     IGNORE}}},
    {"shutdown",                 CHANGE,  {{OWN,     OWN,     OWN,     OWN,     OWN,     OWN,     IGNORE}}},
    {"enqueueMessage",           ACT,     {{REFUSE,  FORWARD, FORWARD, FORWARD, FORWARD, FORWARD, REFUSE}}},
    {"loadTaskPackage",          CHANGE,  {{OWN,     REFUSE,  OWN,     REFUSE,  REFUSE,  OWN,     REFUSE}}},
    {"completeTaskPackageLoad",  CHANGE,  {{REFUSE,  OWN,     REFUSE,  REFUSE,  REFUSE,  REFUSE,  REFUSE}}},
    {"cancelTaskPackageLoad",    CHANGE,  {{REFUSE,  OWN,     REFUSE,  REFUSE,  REFUSE,  REFUSE,  REFUSE}}},
    {"canUnloadTaskPackage",     ASK,     {{YES,     NO,      FORWARD, NO,      NO,      FORWARD, NO}}},
    {"enableUnloadProhibitor",   ACT,     {{IGNORE,  FORWARD, FORWARD, FORWARD, FORWARD, FORWARD, FORWARD}}},
    {"disableUnloadProhibitor",  ACT,     {{IGNORE,  FORWARD, FORWARD, FORWARD, FORWARD, FORWARD, FORWARD}}},
    {"unloadTaskPackage",        CHANGE,  {{IGNORE,  REFUSE,  OWN,     REFUSE,  REFUSE,  OWN,     REFUSE}}},
    {"deleteCurrentTaskPackage", CHANGE,  {{OWN,     REFUSE,  OWN,     REFUSE,  REFUSE,  OWN,     REFUSE}}},
    {"getTaskPackage",           ACT,     {{OWN,     FORWARD, FORWARD, FORWARD, FORWARD, FORWARD, FORWARD}}},
    {"getAllVocab",              ACT,     {{REFUSE,  REFUSE,  FORWARD, FORWARD, FORWARD, FORWARD, REFUSE}}},
    {"getActiveVocab",           ACT,     {{REFUSE,  REFUSE,  FORWARD, FORWARD, FORWARD, FORWARD, REFUSE}}},
    {"injectVocabWord",          ASK,     {{REFUSE,  REFUSE,  FORWARD, FORWARD, FORWARD, FORWARD, REFUSE}}},
    // The buttons reach only a running task.
    {"handleButton0",            ASK,     {{NO,      NO,      NO,      NO,      FORWARD, NO,      NO}}},
    {"handleButton1",            ASK,     {{NO,      NO,      NO,      NO,      FORWARD, NO,      NO}}},
    {"handleButton2",            ASK,     {{NO,      NO,      NO,      NO,      FORWARD, NO,      NO}}},
    {"handleButton3",            ASK,     {{NO,      NO,      NO,      NO,      FORWARD, NO,      NO}}},
    {"notifyOperatorLoaded",     ACT,     {{FORWARD, FORWARD, FORWARD, FORWARD, FORWARD, FORWARD, FORWARD}}},
}};
// clang-format on

// The first row of an operation; ROWS.size() when it has none.
constexpr std::size_t find(std::string_view operation) {
    std::size_t index = 0;
    while (index < ROWS.size() && operation != ROWS[index].operation) {
        ++index;
    }
    return index;
}

// The row of an operation; a name not in the table does not compile.
consteval std::size_t row(std::string_view operation) {
    if (find(operation) == ROWS.size()) {
        throw "not an operation of the table";
    }
    return find(operation);
}

// Each name once, and each cell one its kind of operation can have: a state change is not
// forwarded, and only a question answers.
constexpr bool wellFormed() {
    for (std::size_t index = 0; index < ROWS.size(); ++index) {
        const Row& current = ROWS[index];
        if (find(current.operation) != index) {
            return false;
        }
        for (Disposition cell : current.states) {
            const bool fits = cell == OWN || cell == REFUSE || (current.kind == CHANGE && cell == IGNORE) ||
                              (current.kind == ACT && (cell == FORWARD || cell == IGNORE)) ||
                              (current.kind == ASK && (cell == FORWARD || cell == NO || cell == YES));
            if (!fits) {
                return false;
            }
        }
    }
    return true;
}
static_assert(wellFormed());

} // namespace TaskRunnerStateTable

// The base of the state Self, the table's column ID: every operation Self does not define is done
// as its cell says.
template <typename Self, TaskRunnerStateTable::State ID>
class TabledTaskRunnerState : public TaskRunnerState {
    using enum TaskRunnerStateTable::Disposition;

    // Ahead of its calls, which some compilers need of an immediate function.
    static consteval std::size_t row(std::string_view operation) {
        return TaskRunnerStateTable::row(operation);
    }

public:
    TaskRunnerState* loadPersistedTaskPackage(Context) override {
        return change(row("loadPersistedTaskPackage"));
    }
    TaskRunnerState* sleep(Context) override { return change(row("sleep")); }
    TaskRunnerState* wakeup(Context) override { return change(row("wakeup")); }
    TaskRunnerState* goInactive(Context) override { return change(row("goInactive")); }
    TaskRunnerState* shutdown(Context) override { return change(row("shutdown")); }
    void enqueueMessage(Context context, uint32_t messageNumber, const std::wstring& message,
                        std::shared_ptr<MessageCallback> callback) override {
        if (forwards(row("enqueueMessage"))) {
            context->enqueueMessage(messageNumber, message, std::move(callback));
        }
    }
    TaskRunnerState* loadTaskPackage(Context, const TaskPackage&,
                                     std::shared_ptr<TaskPackageLoadCallback>) override {
        return change(row("loadTaskPackage"));
    }
    TaskRunnerState* completeTaskPackageLoad() override { return change(row("completeTaskPackageLoad")); }
    TaskRunnerState* cancelTaskPackageLoad() override { return change(row("cancelTaskPackageLoad")); }
    bool canUnloadTaskPackage(Context context) override {
        return answer(row("canUnloadTaskPackage"), [&] { return context->canUnloadTaskPackage(); });
    }
    void enableUnloadProhibitor(Context context) override {
        if (forwards(row("enableUnloadProhibitor"))) {
            context->enableUnloadProhibitor();
        }
    }
    void disableUnloadProhibitor(Context context) override {
        if (forwards(row("disableUnloadProhibitor"))) {
            context->disableUnloadProhibitor();
        }
    }
    TaskRunnerState* unloadTaskPackage(Context) override { return change(row("unloadTaskPackage")); }
    TaskRunnerState* deleteCurrentTaskPackage(Context) override {
        return change(row("deleteCurrentTaskPackage"));
    }
    void getTaskPackage(Context context, TaskPackage& package) override {
        if (forwards(row("getTaskPackage"))) {
            context->getTaskPackage(package);
        }
    }
    void getAllVocab(Context context, std::set<std::wstring>& words) override {
        if (forwards(row("getAllVocab"))) {
            context->getAllVocab(words);
        }
    }
    void getActiveVocab(Context context, std::set<std::wstring>& words) override {
        if (forwards(row("getActiveVocab"))) {
            context->getActiveVocab(words);
        }
    }
    bool injectVocabWord(Context context, const std::wstring& word) override {
        return answer(row("injectVocabWord"), [&] { return context->injectVocabWord(word); });
    }
    bool handleButton0(Context context) override {
        return answer(row("handleButton0"), [&] { return context->handleButton0(); });
    }
    bool handleButton1(Context context) override {
        return answer(row("handleButton1"), [&] { return context->handleButton1(); });
    }
    bool handleButton2(Context context) override {
        return answer(row("handleButton2"), [&] { return context->handleButton2(); });
    }
    bool handleButton3(Context context) override {
        return answer(row("handleButton3"), [&] { return context->handleButton3(); });
    }
    void notifyOperatorLoaded(Context context) override {
        if (forwards(row("notifyOperatorLoaded"))) {
            context->notifyOperatorLoaded();
        }
    }

protected:
    TabledTaskRunnerState() {
        static_assert(definesExactlyItsOwnCells(),
                      "a state defines exactly the operations its column calls OWN");
    }

private:
    static constexpr TaskRunnerStateTable::Disposition cell(std::size_t operation) {
        return TaskRunnerStateTable::ROWS[operation].states[ID];
    }

    [[noreturn]] static void refuse(std::size_t operation) {
        throw ActionRequestedNotValidInThisStateException(
            std::string(TaskRunnerStateTable::STATE_NAMES[ID]) +
            "::" + TaskRunnerStateTable::ROWS[operation].operation);
    }

    // A state change's cell: IGNORE keeps the state, REFUSE throws.
    TaskRunnerState* change(std::size_t operation) {
        if (cell(operation) == IGNORE) {
            return this;
        }
        refuse(operation);
    }

    // The cell of a request that returns nothing: true when the context is to be called.
    static bool forwards(std::size_t operation) {
        if (cell(operation) == REFUSE) {
            refuse(operation);
        }
        return cell(operation) == FORWARD;
    }

    // A question's cell: FORWARD asks the context.
    template <typename Ask> static bool answer(std::size_t operation, Ask ask) {
        switch (cell(operation)) {
        case FORWARD:
            return ask();
        case YES:
            return true;
        case NO:
            return false;
        default:
            refuse(operation);
        }
    }

    // Whether Self declares the operation itself exactly when its cell is OWN: &Self::f has the
    // type of &TabledTaskRunnerState::f when Self does not declare f.
    template <typename Declared, typename Inherited>
    static constexpr bool matches(std::size_t operation, Declared, Inherited) {
        return (cell(operation) == OWN) == !std::is_same_v<Declared, Inherited>;
    }

#define TASK_RUNNER_STATE_MATCHES(operation)                                                                 \
    matches(row(#operation), &Self::operation, &TabledTaskRunnerState::operation)

    static constexpr bool definesExactlyItsOwnCells() {
        return TASK_RUNNER_STATE_MATCHES(loadPersistedTaskPackage) && TASK_RUNNER_STATE_MATCHES(sleep) &&
               TASK_RUNNER_STATE_MATCHES(wakeup) && TASK_RUNNER_STATE_MATCHES(goInactive) &&
               TASK_RUNNER_STATE_MATCHES(shutdown) && TASK_RUNNER_STATE_MATCHES(enqueueMessage) &&
               TASK_RUNNER_STATE_MATCHES(loadTaskPackage) &&
               TASK_RUNNER_STATE_MATCHES(completeTaskPackageLoad) &&
               TASK_RUNNER_STATE_MATCHES(cancelTaskPackageLoad) &&
               TASK_RUNNER_STATE_MATCHES(canUnloadTaskPackage) &&
               TASK_RUNNER_STATE_MATCHES(enableUnloadProhibitor) &&
               TASK_RUNNER_STATE_MATCHES(disableUnloadProhibitor) &&
               TASK_RUNNER_STATE_MATCHES(unloadTaskPackage) &&
               TASK_RUNNER_STATE_MATCHES(deleteCurrentTaskPackage) &&
               TASK_RUNNER_STATE_MATCHES(getTaskPackage) && TASK_RUNNER_STATE_MATCHES(getAllVocab) &&
               TASK_RUNNER_STATE_MATCHES(getActiveVocab) && TASK_RUNNER_STATE_MATCHES(injectVocabWord) &&
               TASK_RUNNER_STATE_MATCHES(handleButton0) && TASK_RUNNER_STATE_MATCHES(handleButton1) &&
               TASK_RUNNER_STATE_MATCHES(handleButton2) && TASK_RUNNER_STATE_MATCHES(handleButton3) &&
               TASK_RUNNER_STATE_MATCHES(notifyOperatorLoaded);
    }

#undef TASK_RUNNER_STATE_MATCHES
};
