#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

void TonewrightTask::flagGrammarForRecompilation() {
    notBuiltYet("flagGrammarForRecompilation");
}

void TonewrightTask::flagGlobalGrammarForRecompilation() {
    notBuiltYet("flagGlobalGrammarForRecompilation");
}

bool TonewrightTask::createDialogGrammar(const DialogInstance& dialog, bool activate) {
    notBuiltYet("createDialogGrammar");
    return {};
}

bool TonewrightTask::createGrammarNodes(const DialogInstance& dialog, uint32_t grammarId, bool alwaysCreate) {
    notBuiltYet("createGrammarNodes");
    return {};
}

bool TonewrightTask::createGrammarLinks(const DialogInstance& dialog, uint32_t grammarId) {
    notBuiltYet("createGrammarLinks");
    return {};
}

void TonewrightTask::expandGrammarLinks(const NodeInstance& node, std::set<NodeInstance>& successors,
                                        std::set<NodeInstance>& visited) {
    notBuiltYet("expandGrammarLinks");
}

bool TonewrightTask::createCommandWordGrammar(const DialogInstance& dialog, bool dialogIsGlobal) {
    notBuiltYet("createCommandWordGrammar");
    return {};
}

void TonewrightTask::rebuildCommandWordGrammarDialog(const std::vector<VadGlobalWord>& globalWords) {
    notBuiltYet("rebuildCommandWordGrammarDialog");
}

bool TonewrightTask::stopRecognizerIfRunning(RecognizerServiceV1& recognizer) {
    notBuiltYet("stopRecognizerIfRunning");
    return {};
}

} // namespace Tonewright
