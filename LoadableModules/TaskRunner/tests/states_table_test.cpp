// The seven runner states against the whole transition table: for every state and operation the
// next state, the refusal or the answer, and the exact context calls in order; and the states' own
// table against what that shows.
#include "LoadableModules/TaskRunner/Runner/RunnerNotReadyException.h"
#include "LoadableModules/TaskRunner/States/InactiveState.h"
#include "LoadableModules/TaskRunner/States/LoadingState.h"
#include "LoadableModules/TaskRunner/States/OperPrepState.h"
#include "LoadableModules/TaskRunner/States/PausedState.h"
#include "LoadableModules/TaskRunner/States/RunningState.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"
#include "LoadableModules/TaskRunner/States/TaskRunnerStateTable.h"
#include "LoadableModules/TaskRunner/tests/RecordingTaskRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using taskrunnertest::RecordingTaskRunner;
using Calls = std::vector<std::string>;

// The operations in slot order.
const std::vector<std::string> OPERATIONS = {
    "loadPersistedTaskPackage",
    "sleep",
    "wakeup",
    "goInactive",
    "shutdown",
    "enqueueMessage",
    "loadTaskPackage",
    "completeTaskPackageLoad",
    "cancelTaskPackageLoad",
    "canUnloadTaskPackage",
    "enableUnloadProhibitor",
    "disableUnloadProhibitor",
    "unloadTaskPackage",
    "deleteCurrentTaskPackage",
    "getTaskPackage",
    "getAllVocab",
    "getActiveVocab",
    "injectVocabWord",
    "handleButton0",
    "handleButton1",
    "handleButton2",
    "handleButton3",
    "notifyOperatorLoaded",
};

// The context's bool operations, all set to one answer for a cell.
const std::vector<std::string> BOOL_OPERATIONS = {
    "loadPersistedTaskPackage",
    "canUnloadTaskPackage",
    "injectVocabWord",
    "handleButton0",
    "handleButton1",
    "handleButton2",
    "handleButton3",
};

// The tests compare states by address, so these constants have to be the very objects that the
// states' methods return as the next state. A second instance of a state class would show up here
// as a wrong next state.
TaskRunnerState* const STARTUP = StartupState::instance();
TaskRunnerState* const LOADING = LoadingState::instance();
TaskRunnerState* const INACTIVE = InactiveState::instance();
TaskRunnerState* const OPERPREP = OperPrepState::instance();
TaskRunnerState* const RUNNING = RunningState::instance();
TaskRunnerState* const PAUSED = PausedState::instance();
TaskRunnerState* const SHUTDOWN = ShutdownState::instance();

// Turns a state pointer into the class name that refusals carry and that failure messages print. A
// pointer that is not in the map reads "<null>", the same as a null pointer does.
std::string className(TaskRunnerState* state) {
    static const std::map<TaskRunnerState*, std::string> names = {
        {STARTUP, "StartupState"},   {LOADING, "LoadingState"}, {INACTIVE, "InactiveState"},
        {OPERPREP, "OperPrepState"}, {RUNNING, "RunningState"}, {PAUSED, "PausedState"},
        {SHUTDOWN, "ShutdownState"},
    };
    auto name = names.find(state);
    return name == names.end() ? "<null>" : name->second;
}

// What one cell expects.
struct Outcome {
    // The kind decides which comparison check makes: NEXT looks at the returned state, VALUE at a
    // fixed answer, FORWARDED at the answer the context was given, REFUSED at the exception and
    // its text. NOTHING is for accepted void operations, which are judged by their calls and
    // arguments alone.
    enum Kind { NEXT, REFUSED, VALUE, FORWARDED, NOTHING } kind;
    // Read for NEXT only; the other kinds leave it null.
    TaskRunnerState* next = nullptr;
    // Read for VALUE only. FORWARDED does not use it, because its expected answer changes with the
    // run.
    bool value = false;
};
// The expected next state may be the state itself: to(STARTUP) in STARTUP's sleep cell means the
// request is accepted and the state is kept.
Outcome to(TaskRunnerState* next) {
    return {Outcome::NEXT, next};
}
// Outside the struct the bare name means this object, while the enumerator needs Outcome:: in
// front. The cells can therefore write REFUSED where a full Outcome is wanted.
const Outcome REFUSED{Outcome::REFUSED};
// A constant answer, whatever the context would say.
Outcome answers(bool value) {
    // The null fills the place of next, since the members are set by position.
    return {Outcome::VALUE, nullptr, value};
}
// The context's answer, passed back.
const Outcome FORWARDED{Outcome::FORWARDED};
const Outcome NOTHING{Outcome::NOTHING};

// One expectation for one operation in one state. An operation may have several cells when the
// result depends on the context: INACTIVE has three for wakeup, with the readiness answers {true},
// {false, true} and {false, false}. Members are set by position, so a cell that gives
// contextAnswer must also write ready, if only as {}.
struct Cell {
    // The spelling matters in several places: it is the lookup key in invoke, the second half of
    // the expected refusal text, and the name that shownBy compares with the recorded context
    // call.
    std::string operation;
    Outcome outcome;
    // The complete list in order, so one call too many fails as surely as a missing one. It also
    // selects which argument checks run at the end of check.
    Calls calls;
    // Answers of isRecognizerReady, in order.
    std::vector<bool> ready = {};
    // The answer of the context's bool operations.
    bool contextAnswer = true;
};

// What a call did.
struct Observed {
    // Stays null when the operation returns no state or is refused, and then reads "<null>" in a
    // NEXT comparison.
    TaskRunnerState* next = nullptr;
    bool value = false;
    bool refused = false;
    // Text of the refusal exception, expected in the form "StartupState::wakeup"; empty if nothing
    // was refused.
    std::string refusal;
};

// invoke passes these three in and check compares what the context received with the same
// constants.
const uint32_t MESSAGE_NUMBER = 4711;
const std::wstring MESSAGE = L"Bay 7 closed";
const std::wstring WORD = L"ready";

// Builds an equal package on each call, so invoke can pass one and check can compare against
// another. Its key differs from "current" and "persisted", the two keys the context holds, so a
// mixed-up package is noticed.
TaskPackage requestedPackage() {
    TaskPackage package;
    package.primaryKey = L"pick-2";
    package.name = L"Picking";
    package.packageFilePath = L"/data/pick-2.zip";
    package.callerValue = 9;
    return package;
}

// What invoke passes to an operation, and where the operation writes its results. The caller owns
// it, so package and words can still be read after invoke has returned.
struct Arguments {
    // There is no object behind this address: the pointer serves as a recognisable value to
    // compare and must not be dereferenced. The empty deleter is needed because the default one
    // would try to delete at 0x10 when the last owner goes.
    std::shared_ptr<MessageCallback> messageCallback =
        std::shared_ptr<MessageCallback>(reinterpret_cast<MessageCallback*>(0x10), [](auto*) {});
    // Built like the message callback, with an address of its own.
    std::shared_ptr<TaskPackageLoadCallback> loadCallback = std::shared_ptr<TaskPackageLoadCallback>(
        reinterpret_cast<TaskPackageLoadCallback*>(0x20), [](auto*) {});
    // Filled by getTaskPackage. It starts out default-made, so the key found afterwards tells
    // which of the context's packages was read.
    TaskPackage package;
    // Shared by getAllVocab and getActiveVocab; the two cannot mix because check makes new
    // Arguments for each run.
    std::set<std::wstring> words;
};

// Calls an operation by its name. The name is looked up in three maps, split by what the operation
// returns: a next state, a bool or nothing. A refusal is turned into data in Observed, while other
// exceptions pass to the test. A new operation needs an entry in exactly one map as well as its
// place in OPERATIONS.
Observed invoke(TaskRunnerState* state, const std::string& operation,
                const std::shared_ptr<RecordingTaskRunner>& context, Arguments& args) {
    using Next = std::function<TaskRunnerState*()>;
    using Value = std::function<bool()>;
    using Void = std::function<void()>;
    // Converted once to the type the states take. The lambdas below hold it and the parameters by
    // reference, which is sound because they run before invoke returns.
    const TaskRunnerState::Context ctx = context;
    // The two calls that end a load take no context, so their cells can expect no context calls:
    // in LOADING they go to INACTIVE or STARTUP with an empty list.
    const std::map<std::string, Next> next = {
        {"loadPersistedTaskPackage", [&] { return state->loadPersistedTaskPackage(ctx); }},
        {"sleep", [&] { return state->sleep(ctx); }},
        {"wakeup", [&] { return state->wakeup(ctx); }},
        {"goInactive", [&] { return state->goInactive(ctx); }},
        {"shutdown", [&] { return state->shutdown(ctx); }},
        {"loadTaskPackage",
         [&] { return state->loadTaskPackage(ctx, requestedPackage(), args.loadCallback); }},
        {"completeTaskPackageLoad", [&] { return state->completeTaskPackageLoad(); }},
        {"cancelTaskPackageLoad", [&] { return state->cancelTaskPackageLoad(); }},
        {"unloadTaskPackage", [&] { return state->unloadTaskPackage(ctx); }},
        {"deleteCurrentTaskPackage", [&] { return state->deleteCurrentTaskPackage(ctx); }},
    };
    // The answer alone does not tell whether the state or the context gave it; check settles that
    // through the recorded calls and the answer planned for the context.
    const std::map<std::string, Value> value = {
        {"canUnloadTaskPackage", [&] { return state->canUnloadTaskPackage(ctx); }},
        {"injectVocabWord", [&] { return state->injectVocabWord(ctx, WORD); }},
        {"handleButton0", [&] { return state->handleButton0(ctx); }},
        {"handleButton1", [&] { return state->handleButton1(ctx); }},
        {"handleButton2", [&] { return state->handleButton2(ctx); }},
        {"handleButton3", [&] { return state->handleButton3(ctx); }},
    };
    // These return nothing, so their effect is seen in the context's calls, in the enqueued
    // message, or in args.package and args.words.
    const std::map<std::string, Void> nothing = {
        {"enqueueMessage",
         [&] { state->enqueueMessage(ctx, MESSAGE_NUMBER, MESSAGE, args.messageCallback); }},
        {"enableUnloadProhibitor", [&] { state->enableUnloadProhibitor(ctx); }},
        {"disableUnloadProhibitor", [&] { state->disableUnloadProhibitor(ctx); }},
        {"getTaskPackage", [&] { state->getTaskPackage(ctx, args.package); }},
        {"getAllVocab", [&] { state->getAllVocab(ctx, args.words); }},
        {"getActiveVocab", [&] { state->getActiveVocab(ctx, args.words); }},
        {"notifyOperatorLoaded", [&] { state->notifyOperatorLoaded(ctx); }},
    };
    Observed observed;
    try {
        // The three maps share no name, so the order of the lookups does not affect which
        // operation runs.
        if (auto n = next.find(operation); n != next.end()) {
            observed.next = n->second();
        } else if (auto v = value.find(operation); v != value.end()) {
            observed.value = v->second();
        } else {
            // at() throws std::out_of_range for a name in none of the maps. The handler below does
            // not take it, so a misspelt cell fails the test instead of passing as a call that did
            // nothing.
            nothing.at(operation)();
        }
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        // next and value keep their defaults here, since the exception left the call before either
        // was assigned.
        observed.refused = true;
        observed.refusal = e.what();
    }
    return observed;
}

// Runs one cell on a fresh context with the given answer of its bool operations.
void check(TaskRunnerState* state, const Cell& cell, bool contextAnswer) {
    // The context's answer is part of the trace because a FORWARDED cell runs twice, and the two
    // runs could not be told apart by state and operation.
    SCOPED_TRACE(className(state) + "::" + cell.operation + " (context answers " +
                 (contextAnswer ? "true" : "false") + ")");
    auto context = std::make_shared<RecordingTaskRunner>();
    // The order counts: for INACTIVE's wakeup with {false, true} the first question is answered
    // no, which starts the preparation, and the second yes, which leads to RUNNING.
    for (bool ready : cell.ready) {
        context->planRecognizerReady({ready});
    }
    context->setRecognizerReadyDefault(false);
    // Also set for operations the state should answer by itself, so that a wrongly forwarded
    // answer shows. LOADING must say false to handleButton0 while the context would say true;
    // STARTUP must say true to canUnloadTaskPackage, and its cell sets the context to false.
    for (const auto& operation : BOOL_OPERATIONS) {
        context->setResult(operation, contextAnswer);
    }
    // Two packages with different keys, because STARTUP answers getTaskPackage from the persisted
    // package and the other states from the current one.
    TaskPackage current;
    current.primaryKey = L"current";
    TaskPackage persisted;
    persisted.primaryKey = L"persisted";
    context->setTaskPackage(current);
    context->setPersistedTaskPackage(persisted);
    // The two vocabularies differ in size, so a state that asked for the wrong one would hand back
    // a visibly different set.
    context->setAllVocab({L"one", L"two"});
    context->setActiveVocab({L"two"});

    Arguments args;
    Observed observed = invoke(state, cell.operation, context, args);

    // Compared before the outcome, and so for refused cells too. Their lists are empty, which
    // means a state has to refuse before it touches the context.
    EXPECT_EQ(context->calls(), cell.calls);
    switch (cell.outcome.kind) {
    case Outcome::REFUSED:
        // Both checks are needed: the flag shows that the call was refused, the text that the
        // right class and operation are named in it.
        EXPECT_TRUE(observed.refused);
        EXPECT_EQ(observed.refusal, className(state) + "::" + cell.operation);
        // The checks below are for accepted calls and would fail on a refusal.
        return;
    case Outcome::NEXT:
        // Compared by name so that a failure prints "PausedState" and not an address.
        EXPECT_EQ(className(observed.next), className(cell.outcome.next));
        break;
    case Outcome::VALUE:
        EXPECT_EQ(observed.value, cell.outcome.value);
        break;
    case Outcome::FORWARDED:
        // Follows the answer of this run, not the cell's, since the test repeats the cell with the
        // opposite answer.
        EXPECT_EQ(observed.value, contextAnswer);
        break;
    case Outcome::NOTHING:
        break;
    }
    // An unexpected refusal ends this cell here and prints its text, before results that were
    // never filled in are examined. The assertion returns from check only; the loop over the cells
    // goes on.
    ASSERT_FALSE(observed.refused) << observed.refusal;

    // The request's own arguments reach the context unchanged, and what it hands back reaches the
    // caller.
    auto called = [&](const char* name) {
        // Goes by the expected calls, not the recorded ones. If an expected call was not made, its
        // argument check runs all the same and fails next to the mismatch reported above.
        const Calls& calls = cell.calls;
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    };
    if (called("enqueueMessage")) {
        auto messages = context->enqueuedMessages();
        // Has to stop the function, because the lines below index the first message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].messageNumber, MESSAGE_NUMBER);
        EXPECT_EQ(messages[0].message, MESSAGE);
        // Compares the stored addresses, which is all the placeholder pointer allows.
        EXPECT_EQ(messages[0].callback, args.messageCallback);
    }
    if (called("loadTaskPackage")) {
        // The load is checked for each state that accepts it: STARTUP and INACTIVE pass it
        // straight on, PAUSED calls goInactive on the context first.
        TaskPackage loaded = context->lastLoadedPackage();
        EXPECT_EQ(loaded.primaryKey, requestedPackage().primaryKey);
        EXPECT_EQ(loaded.packageFilePath, requestedPackage().packageFilePath);
        EXPECT_EQ(loaded.callerValue, requestedPackage().callerValue);
        EXPECT_EQ(context->lastLoadCallback(), args.loadCallback);
    }
    if (called("injectVocabWord")) {
        EXPECT_EQ(context->injectedWords(), std::vector<std::wstring>{WORD});
    }
    if (called("getTaskPackage")) {
        EXPECT_EQ(args.package.primaryKey, L"current");
    }
    if (called("getPersistedTaskPackage")) {
        // Reached through STARTUP's getTaskPackage cell: the test goes by the name of the context
        // call, which here differs from the name of the operation.
        EXPECT_EQ(args.package.primaryKey, L"persisted");
    }
    if (called("getAllVocab")) {
        EXPECT_EQ(args.words, (std::set<std::wstring>{L"one", L"two"}));
    }
    if (called("getActiveVocab")) {
        EXPECT_EQ(args.words, std::set<std::wstring>{L"two"});
    }
}

// The table, state by state. Where readiness is asked, the planned answers are listed; the calls
// include each isRecognizerReady in its place.
const std::map<TaskRunnerState*, std::vector<Cell>>& table() {
    // Built on the first call, when a test asks for it, and kept from then on, so the returned
    // reference stays valid. The map is ordered by address, so the states are not visited in the
    // order written here; each check uses a fresh context and does not depend on it.
    static const std::map<TaskRunnerState*, std::vector<Cell>> cells = {
        {STARTUP,
         {
             {"loadPersistedTaskPackage", to(INACTIVE), {"loadPersistedTaskPackage"}, {}, true},
             {"loadPersistedTaskPackage", to(STARTUP), {"loadPersistedTaskPackage"}, {}, false},
             {"sleep", to(STARTUP), {}},
             {"wakeup", REFUSED, {}},
             {"goInactive", to(STARTUP), {}},
             {"shutdown", to(SHUTDOWN), {"shutdown"}},
             {"enqueueMessage", REFUSED, {}},
             {"loadTaskPackage", to(LOADING), {"loadTaskPackage"}},
             {"completeTaskPackageLoad", REFUSED, {}},
             {"cancelTaskPackageLoad", REFUSED, {}},
             {"canUnloadTaskPackage", answers(true), {}, {}, false},
             {"enableUnloadProhibitor", NOTHING, {}},
             {"disableUnloadProhibitor", NOTHING, {}},
             {"unloadTaskPackage", to(STARTUP), {}},
             {"deleteCurrentTaskPackage", to(STARTUP), {"deleteCurrentTaskPackage"}},
             {"getTaskPackage", NOTHING, {"getPersistedTaskPackage"}},
             {"getAllVocab", REFUSED, {}},
             {"getActiveVocab", REFUSED, {}},
             {"injectVocabWord", REFUSED, {}},
             {"handleButton0", answers(false), {}},
             {"handleButton1", answers(false), {}},
             {"handleButton2", answers(false), {}},
             {"handleButton3", answers(false), {}},
             {"notifyOperatorLoaded", NOTHING, {"notifyOperatorLoaded"}},
         }},
        {LOADING,
         {
             {"loadPersistedTaskPackage", REFUSED, {}},
             {"sleep", REFUSED, {}},
             {"wakeup", REFUSED, {}},
             {"goInactive", REFUSED, {}},
             {"shutdown", to(SHUTDOWN), {"shutdown"}},
             {"enqueueMessage", NOTHING, {"enqueueMessage"}},
             {"loadTaskPackage", REFUSED, {}},
             {"completeTaskPackageLoad", to(INACTIVE), {}},
             {"cancelTaskPackageLoad", to(STARTUP), {}},
             {"canUnloadTaskPackage", answers(false), {}},
             {"enableUnloadProhibitor", NOTHING, {"enableUnloadProhibitor"}},
             {"disableUnloadProhibitor", NOTHING, {"disableUnloadProhibitor"}},
             {"unloadTaskPackage", REFUSED, {}},
             {"deleteCurrentTaskPackage", REFUSED, {}},
             {"getTaskPackage", NOTHING, {"getTaskPackage"}},
             {"getAllVocab", REFUSED, {}},
             {"getActiveVocab", REFUSED, {}},
             {"injectVocabWord", REFUSED, {}},
             {"handleButton0", answers(false), {}},
             {"handleButton1", answers(false), {}},
             {"handleButton2", answers(false), {}},
             {"handleButton3", answers(false), {}},
             {"notifyOperatorLoaded", NOTHING, {"notifyOperatorLoaded"}},
         }},
        {INACTIVE,
         {
             {"loadPersistedTaskPackage", REFUSED, {}},
             {"sleep", to(PAUSED), {"isRecognizerReady", "sleep"}, {true}},
             {"sleep", to(INACTIVE), {"isRecognizerReady"}, {false}},
             {"wakeup", to(RUNNING), {"isRecognizerReady", "wakeup"}, {true}},
             // Ready as soon as the preparation starts: woken as on the direct way.
             {"wakeup",
              to(RUNNING),
              {"isRecognizerReady", "startOperatorPreparation", "isRecognizerReady", "wakeup"},
              {false, true}},
             {"wakeup",
              to(OPERPREP),
              {"isRecognizerReady", "startOperatorPreparation", "isRecognizerReady"},
              {false, false}},
             {"goInactive", to(INACTIVE), {}},
             {"shutdown", to(SHUTDOWN), {"shutdown"}},
             {"enqueueMessage", NOTHING, {"enqueueMessage"}},
             {"loadTaskPackage", to(LOADING), {"loadTaskPackage"}},
             {"completeTaskPackageLoad", REFUSED, {}},
             {"cancelTaskPackageLoad", REFUSED, {}},
             {"canUnloadTaskPackage", FORWARDED, {"canUnloadTaskPackage"}},
             {"enableUnloadProhibitor", NOTHING, {"enableUnloadProhibitor"}},
             {"disableUnloadProhibitor", NOTHING, {"disableUnloadProhibitor"}},
             {"unloadTaskPackage", to(STARTUP), {"unloadTaskPackage"}},
             {"deleteCurrentTaskPackage", to(STARTUP), {"deleteCurrentTaskPackage"}},
             {"getTaskPackage", NOTHING, {"getTaskPackage"}},
             {"getAllVocab", NOTHING, {"getAllVocab"}},
             {"getActiveVocab", NOTHING, {"getActiveVocab"}},
             {"injectVocabWord", FORWARDED, {"injectVocabWord"}},
             {"handleButton0", answers(false), {}},
             {"handleButton1", answers(false), {}},
             {"handleButton2", answers(false), {}},
             {"handleButton3", answers(false), {}},
             {"notifyOperatorLoaded", NOTHING, {"notifyOperatorLoaded"}},
         }},
        {OPERPREP,
         {
             {"loadPersistedTaskPackage", REFUSED, {}},
             {"sleep", to(PAUSED), {"isRecognizerReady", "cancelOperatorPreparation", "sleep"}, {true}},
             {"sleep",
              to(INACTIVE),
              {"isRecognizerReady", "cancelOperatorPreparation", "goInactive"},
              {false}},
             {"wakeup", to(RUNNING), {"wakeup"}},
             {"goInactive", to(INACTIVE), {"cancelOperatorPreparation", "goInactive"}},
             {"shutdown", to(SHUTDOWN), {"cancelOperatorPreparation", "shutdown"}},
             {"enqueueMessage", NOTHING, {"enqueueMessage"}},
             {"loadTaskPackage", REFUSED, {}},
             {"completeTaskPackageLoad", REFUSED, {}},
             {"cancelTaskPackageLoad", REFUSED, {}},
             {"canUnloadTaskPackage", answers(false), {}},
             {"enableUnloadProhibitor", NOTHING, {"enableUnloadProhibitor"}},
             {"disableUnloadProhibitor", NOTHING, {"disableUnloadProhibitor"}},
             {"unloadTaskPackage", REFUSED, {}},
             {"deleteCurrentTaskPackage", REFUSED, {}},
             {"getTaskPackage", NOTHING, {"getTaskPackage"}},
             {"getAllVocab", NOTHING, {"getAllVocab"}},
             {"getActiveVocab", NOTHING, {"getActiveVocab"}},
             {"injectVocabWord", FORWARDED, {"injectVocabWord"}},
             {"handleButton0", answers(false), {}},
             {"handleButton1", answers(false), {}},
             {"handleButton2", answers(false), {}},
             {"handleButton3", answers(false), {}},
             {"notifyOperatorLoaded", NOTHING, {"notifyOperatorLoaded"}},
         }},
        {PAUSED,
         {
             {"loadPersistedTaskPackage", REFUSED, {}},
             {"sleep", to(PAUSED), {}},
             {"wakeup", to(RUNNING), {"isRecognizerReady", "wakeup"}, {true}},
             // Not asked again: the preparation is waited for.
             {"wakeup", to(OPERPREP), {"isRecognizerReady", "startOperatorPreparation"}, {false, true}},
             {"goInactive", to(INACTIVE), {"goInactive"}},
             {"shutdown", to(SHUTDOWN), {"shutdown"}},
             {"enqueueMessage", NOTHING, {"enqueueMessage"}},
             {"loadTaskPackage", to(LOADING), {"goInactive", "loadTaskPackage"}},
             {"completeTaskPackageLoad", REFUSED, {}},
             {"cancelTaskPackageLoad", REFUSED, {}},
             {"canUnloadTaskPackage", FORWARDED, {"canUnloadTaskPackage"}},
             {"enableUnloadProhibitor", NOTHING, {"enableUnloadProhibitor"}},
             {"disableUnloadProhibitor", NOTHING, {"disableUnloadProhibitor"}},
             // No task is left loaded: the start-up state, as from the inactive state.
             {"unloadTaskPackage", to(STARTUP), {"goInactive", "unloadTaskPackage"}},
             {"deleteCurrentTaskPackage", to(STARTUP), {"goInactive", "deleteCurrentTaskPackage"}},
             {"getTaskPackage", NOTHING, {"getTaskPackage"}},
             {"getAllVocab", NOTHING, {"getAllVocab"}},
             {"getActiveVocab", NOTHING, {"getActiveVocab"}},
             {"injectVocabWord", FORWARDED, {"injectVocabWord"}},
             {"handleButton0", answers(false), {}},
             {"handleButton1", answers(false), {}},
             {"handleButton2", answers(false), {}},
             {"handleButton3", answers(false), {}},
             {"notifyOperatorLoaded", NOTHING, {"notifyOperatorLoaded"}},
         }},
        {RUNNING,
         {
             {"loadPersistedTaskPackage", REFUSED, {}},
             {"sleep", to(PAUSED), {"sleep"}},
             {"wakeup", REFUSED, {}},
             {"goInactive", to(INACTIVE), {"goInactive"}},
             {"shutdown", to(SHUTDOWN), {"shutdown"}},
             {"enqueueMessage", NOTHING, {"enqueueMessage"}},
             {"loadTaskPackage", REFUSED, {}},
             {"completeTaskPackageLoad", REFUSED, {}},
             {"cancelTaskPackageLoad", REFUSED, {}},
             {"canUnloadTaskPackage", answers(false), {}},
             {"enableUnloadProhibitor", NOTHING, {"enableUnloadProhibitor"}},
             {"disableUnloadProhibitor", NOTHING, {"disableUnloadProhibitor"}},
             {"unloadTaskPackage", REFUSED, {}},
             {"deleteCurrentTaskPackage", REFUSED, {}},
             {"getTaskPackage", NOTHING, {"getTaskPackage"}},
             {"getAllVocab", NOTHING, {"getAllVocab"}},
             {"getActiveVocab", NOTHING, {"getActiveVocab"}},
             {"injectVocabWord", FORWARDED, {"injectVocabWord"}},
             {"handleButton0", FORWARDED, {"handleButton0"}},
             {"handleButton1", FORWARDED, {"handleButton1"}},
             {"handleButton2", FORWARDED, {"handleButton2"}},
             {"handleButton3", FORWARDED, {"handleButton3"}},
             {"notifyOperatorLoaded", NOTHING, {"notifyOperatorLoaded"}},
         }},
        {SHUTDOWN,
         {
             {"loadPersistedTaskPackage", REFUSED, {}},
             {"sleep", REFUSED, {}},
             {"wakeup", REFUSED, {}},
             {"goInactive", to(SHUTDOWN), {}},
             {"shutdown", to(SHUTDOWN), {}},
             {"enqueueMessage", REFUSED, {}},
             {"loadTaskPackage", REFUSED, {}},
             {"completeTaskPackageLoad", REFUSED, {}},
             {"cancelTaskPackageLoad", REFUSED, {}},
             {"canUnloadTaskPackage", answers(false), {}},
             {"enableUnloadProhibitor", NOTHING, {"enableUnloadProhibitor"}},
             {"disableUnloadProhibitor", NOTHING, {"disableUnloadProhibitor"}},
             {"unloadTaskPackage", REFUSED, {}},
             {"deleteCurrentTaskPackage", REFUSED, {}},
             {"getTaskPackage", NOTHING, {"getTaskPackage"}},
             {"getAllVocab", REFUSED, {}},
             {"getActiveVocab", REFUSED, {}},
             {"injectVocabWord", REFUSED, {}},
             {"handleButton0", answers(false), {}},
             {"handleButton1", answers(false), {}},
             {"handleButton2", answers(false), {}},
             {"handleButton3", answers(false), {}},
             {"notifyOperatorLoaded", NOTHING, {"notifyOperatorLoaded"}},
         }},
    };
    return cells;
}

// Checks the table for gaps first and then runs its cells, since a cell that is not there could
// not fail by itself.
TEST(TaskRunnerStatesTable, EveryStateAndOperationAsTheTableSays) {
    // A state listed twice would lose its second entry in the map without a word; the count then
    // falls short of seven.
    ASSERT_EQ(table().size(), 7u);
    for (const auto& [state, cells] : table()) {
        // Every operation of the state has at least one cell.
        for (const auto& operation : OPERATIONS) {
            bool covered = std::any_of(cells.begin(), cells.end(),
                                       [&](const Cell& cell) { return cell.operation == operation; });
            // Does not stop the test, so one run names all the gaps.
            EXPECT_TRUE(covered) << className(state) << "::" << operation << " has no cell";
        }
        for (const Cell& cell : cells) {
            check(state, cell, cell.contextAnswer);
            if (cell.outcome.kind == Outcome::FORWARDED) {
                // The second run tells a passed-back answer from a constant: a state that always
                // said true would pass with the context at true and fail here with it at false.
                check(state, cell, !cell.contextAnswer);
            }
        }
    }
}

// What a cell shows of the way the state handles it: refused; nothing called, the state kept or a
// constant answered; only the context's operation of the same name called, its answer passed back;
// else the state's own code.
TaskRunnerStateTable::Disposition shownBy(TaskRunnerState* state, const Cell& cell) {
    using enum TaskRunnerStateTable::Disposition;
    const Outcome& outcome = cell.outcome;
    // Comes first because refused cells also have empty call lists; without this test they would
    // match none of the cases below and end as OWN.
    if (outcome.kind == Outcome::REFUSED) {
        return REFUSE;
    }
    if (cell.calls.empty()) {
        // Keeping the state without a call is IGNORE, as for sleep in PAUSED. LOADING's
        // completeTaskPackageLoad calls nothing either but moves to INACTIVE, so it falls through
        // to OWN.
        if (outcome.kind == Outcome::NOTHING || (outcome.kind == Outcome::NEXT && outcome.next == state)) {
            return IGNORE;
        }
        if (outcome.kind == Outcome::VALUE) {
            return outcome.value ? YES : NO;
        }
    }
    // A single call of the same name is not enough, because a state change makes it the state's
    // own work: RUNNING's sleep calls just "sleep" but moves to PAUSED, so it is OWN. STARTUP's
    // getTaskPackage is OWN for the other reason, since it calls getPersistedTaskPackage.
    if (cell.calls == Calls{cell.operation} &&
        (outcome.kind == Outcome::FORWARDED || outcome.kind == Outcome::NOTHING)) {
        return FORWARD;
    }
    return OWN;
}

// The table the states are built on says, for every state and operation, what the cells above show.
TEST(TaskRunnerStatesTable, TheStatesTableNamesWhatEachStateDoes) {
    namespace code = TaskRunnerStateTable;
    // Links the state objects to the column numbers of the table. The alias keeps the two sets of
    // equal names apart: a bare STARTUP is the object, code::STARTUP the column.
    const std::map<TaskRunnerState*, code::State> columns = {
        {STARTUP, code::STARTUP},   {LOADING, code::LOADING}, {INACTIVE, code::INACTIVE},
        {OPERPREP, code::OPERPREP}, {RUNNING, code::RUNNING}, {PAUSED, code::PAUSED},
        {SHUTDOWN, code::SHUTDOWN},
    };
    // Catches a row that was added to the states' table without an operation in this file, which
    // the loops below would not look at.
    ASSERT_EQ(code::ROWS.size(), OPERATIONS.size());
    for (const auto& [state, cells] : table()) {
        // Confirms that a column number stands for the same state on both sides before the entries
        // in that column are compared.
        EXPECT_EQ(code::STATE_NAMES[columns.at(state)], className(state));
        for (const auto& operation : OPERATIONS) {
            SCOPED_TRACE(className(state) + "::" + operation);
            // Equal results merge, so several cells can still show one disposition: INACTIVE's
            // three wakeup cells all give OWN and leave one entry. An operation without cells
            // leaves the set empty and is expected as OWN too; the test above is the one that
            // reports that gap.
            std::set<code::Disposition> shown;
            for (const Cell& cell : cells) {
                if (cell.operation == operation) {
                    shown.insert(shownBy(state, cell));
                }
            }
            // An operation whose cells differ depends on the context: the state's own code.
            const code::Disposition expected = shown.size() == 1 ? *shown.begin() : code::OWN;
            const std::size_t row = code::find(operation);
            // The index must lie within ROWS before it is used on the next line.
            ASSERT_LT(row, code::ROWS.size());
            // The row is chosen by the operation and the column by the state.
            EXPECT_EQ(code::ROWS[row].states[columns.at(state)], expected);
        }
    }
}

// A context call that throws passes through the state; the calls made before it in the same cell
// stay made.
TEST(TaskRunnerStatesTable, ContextExceptionsPassThroughTheState) {
    auto context = std::make_shared<RecordingTaskRunner>();
    context->throwFrom("unloadTaskPackage", std::runtime_error("task refuses to be unloaded"));
    // PAUSED calls goInactive on the context before it unloads, so the exception arrives with the
    // first half already done. The state neither catches it nor undoes that call.
    EXPECT_THROW(PAUSED->unloadTaskPackage(context), std::runtime_error);
    // The failing call is in the list as well: the context records it even though it throws.
    EXPECT_EQ(context->calls(), (Calls{"goInactive", "unloadTaskPackage"}));

    // Starts the second part with an empty list, so that its comparison holds the wakeup calls
    // alone.
    context->clearCalls();
    // With the recognizer ready, INACTIVE takes the direct way and wakes at once.
    context->planRecognizerReady({true});
    context->throwFrom("wakeup", RunnerNotReadyException("no task to wake"));
    EXPECT_THROW(INACTIVE->wakeup(context), RunnerNotReadyException);
    // No startOperatorPreparation follows: a wakeup that fails in the context is not treated like
    // a recognizer that is not ready.
    EXPECT_EQ(context->calls(), (Calls{"isRecognizerReady", "wakeup"}));
}

} // namespace
