#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

void TonewrightTask::getControlWords(std::map<int32_t, std::wstring>& words) {
    notBuiltYet("getControlWords");
}

void TonewrightTask::loadControlFunctions() {
    notBuiltYet("loadControlFunctions");
}

bool TonewrightTask::isControlFunctionEnabled(int index) {
    notBuiltYet("isControlFunctionEnabled");
    return {};
}

void TonewrightTask::buildCommandWordDialog(const std::vector<VadGlobalWord>& globalWords) {
    notBuiltYet("buildCommandWordDialog");
}

uint32_t TonewrightTask::addCommandWordNodesAndLinks(VadDialog& dialog) {
    notBuiltYet("addCommandWordNodesAndLinks");
    return {};
}

void TonewrightTask::addGlobalWordNodes(VadDialog& dialog, const std::vector<VadGlobalWord>& globalWords,
                                        uint32_t sayAgainId) {
    notBuiltYet("addGlobalWordNodes");
}

void TonewrightTask::addGlobalWordsSharedNode(VadDialog& dialog,
                                              const std::vector<VadGlobalWord>& globalWords,
                                              uint32_t sayAgainId) {
    notBuiltYet("addGlobalWordsSharedNode");
}

bool TonewrightTask::isCommandWord(const std::wstring& word) const {
    notBuiltYet("isCommandWord");
    return {};
}

bool TonewrightTask::isCommandWordAllowed(const std::wstring& word) const {
    notBuiltYet("isCommandWordAllowed");
    return {};
}

bool TonewrightTask::isSayAgainNode(const NodeInstance& node) const {
    notBuiltYet("isSayAgainNode");
    return {};
}

bool TonewrightTask::getWakeupGrammarNodes(uint32_t grammarId, uint32_t& vextrelNode,
                                           uint32_t& wakeupNode) const {
    notBuiltYet("getWakeupGrammarNodes");
    return {};
}

void TonewrightTask::setWakeupGrammarNodes(uint32_t grammarId, uint32_t vextrelNode, uint32_t wakeupNode) {
    notBuiltYet("setWakeupGrammarNodes");
}

} // namespace Tonewright
