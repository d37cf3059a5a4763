#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

void TonewrightTask::launchDialog(DialogInstance* dialog) {
    notBuiltYet("launchDialog");
}

void TonewrightTask::taskProcessEnterDialog(const DialogInstance& dialog, const NodeInstance& node) {
    notBuiltYet("taskProcessEnterDialog");
}

void TonewrightTask::taskProcessEnterNode(const NodeInstance& node, const DialogInstance& dialog) {
    notBuiltYet("taskProcessEnterNode");
}

void TonewrightTask::updateCurrentGrammarNode() {
    notBuiltYet("updateCurrentGrammarNode");
}

void TonewrightTask::speakNodePrompt(const DialogInstance& dialog, const NodeInstance& node) {
    notBuiltYet("speakNodePrompt");
}

void TonewrightTask::advance() {
    notBuiltYet("advance");
}

bool TonewrightTask::taskProcessCheckLinksAndTraverseOne() {
    notBuiltYet("taskProcessCheckLinksAndTraverseOne");
    return {};
}

LinkInstance TonewrightTask::chooseLink(const NodeInstance& node, const RecognitionEvent& record) {
    notBuiltYet("chooseLink");
    return {};
}

bool TonewrightTask::exitDialog() {
    notBuiltYet("exitDialog");
    return {};
}

void TonewrightTask::refreshActiveNodeVocabulary() {
    notBuiltYet("refreshActiveNodeVocabulary");
}

} // namespace Tonewright
