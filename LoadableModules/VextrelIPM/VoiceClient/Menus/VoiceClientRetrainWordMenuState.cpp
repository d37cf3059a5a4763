// The retrain-word menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientRetrainWordMenuState.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <algorithm>
#include <set>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {
constexpr uint16_t SYSTRING_PROMPT = 73;
constexpr uint16_t SYSTRING_ITEM_NAME = 170;
constexpr uint16_t SYSTRING_NUMBERS_ENTRY = 176;
// The word that keeps its place at the front of the sorted words.
const std::wstring LEADING_WORD = L"vextrel";

bool isNumberWord(const std::wstring& word) {
    return std::all_of(word.begin(), word.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

[[maybe_unused]] VoiceClientRetrainWordMenuState* const theInstance =
    VoiceClientRetrainWordMenuState::instance();
} // namespace

VoiceClientRetrainWordMenuState* VoiceClientRetrainWordMenuState::instance() {
    static VoiceClientRetrainWordMenuState state;
    return &state;
}

VoiceClientRetrainWordMenuState::VoiceClientRetrainWordMenuState()
    : VoiceClientMenuState(L"Retrain word menu") {}

VoiceClientRetrainWordMenuState::~VoiceClientRetrainWordMenuState() {
    words.reset();
}

void VoiceClientRetrainWordMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    hasNumbersEntry = false;
    getVoiceClientUtilities()->waitUntilRecognizerIdle();
    getVoiceClientUtilities()->speakCurrentOperator();
    speakPrompt();

    const auto runner = getRunnerService();
    std::set<std::wstring> allWords;
    runner->getAllVocab(allWords);
    hasNumbersEntry = std::any_of(allWords.begin(), allWords.end(), isNumberWord);

    std::set<std::wstring> activeWords;
    runner->getActiveVocab(activeWords);
    words = std::make_shared<std::vector<std::wstring>>();
    if (activeWords.empty()) {
        // Nothing to walk or choose: the buttons only repeat the prompt until the menu ends.
        logError(L"cannot continue with empty word list");
        position = 0;
        return;
    }
    words->reserve(activeWords.size() + 1);
    if (hasNumbersEntry)
        words->push_back(systringText(SYSTRING_NUMBERS_ENTRY));
    words->insert(words->end(), activeWords.begin(), activeWords.end());

    auto sortFrom = words->begin() + (hasNumbersEntry ? 1 : 0);
    if (OSIL::toLower(*sortFrom) == LEADING_WORD)
        ++sortFrom;
    std::stable_sort(sortFrom, words->end(), [](const std::wstring& left, const std::wstring& right) {
        return OSIL::toLower(left) < OSIL::toLower(right);
    });
    position = words->size();
}

void VoiceClientRetrainWordMenuState::doLeave() {
    words.reset();
}

void VoiceClientRetrainWordMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    handleButtons(header, data,
                  {[this] { nextWord(); }, [this] { previousWord(); }, [this] { selectWord(); }});
}

void VoiceClientRetrainWordMenuState::nextWord() {
    if (wordCount() == 0)
        return;
    stepForward(position, wordCount());
    speakCurrentWord();
}

void VoiceClientRetrainWordMenuState::previousWord() {
    if (wordCount() == 0)
        return;
    stepBack(position, wordCount());
    speakCurrentWord();
}

void VoiceClientRetrainWordMenuState::speakCurrentWord() {
    const std::wstring word = (*words)[position];
    killSpeech(SPK_KILL_KILLABLE);
    speakText(word, Vextrel::Speak::FLAG_KILLABLE);
    getVoiceClientUtilities()->displayTextType6(word);
}

void VoiceClientRetrainWordMenuState::selectWord() {
    if (position >= wordCount())
        speakPrompt();
    else
        startRetraining();
}

void VoiceClientRetrainWordMenuState::startRetraining() {
    const auto recognizer = getRecognizerService();
    if (position == 0 && hasNumbersEntry)
        recognizer->requestUpdateAllNumbers();
    else
        recognizer->setUpdateWord((*words)[position]);
    getStateMachine()->changeState(VoiceClientOnAirRunningTaskState::instance());
}

void VoiceClientRetrainWordMenuState::speakPrompt() {
    const std::wstring text = systringText(SYSTRING_PROMPT);
    getVoiceClientUtilities()->displayTextType6(text);
    speakText(text, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientRetrainWordMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientRetrainWordMenuState::isItemEnabled(VoiceClientStateMachine* stateMachine) {
    BorrowedMachine borrowed(*this, stateMachine);
    const auto recognizer = getRecognizerService();
    int32_t untrained = 0;
    const bool counted = recognizer->getNumberOfUntrainedWords(untrained);
    const bool operatorLoaded = getVoiceClientUtilities()->hasOperatorName();
    if (!counted || untrained != 0 || !operatorLoaded || recognizer->isRecognitionSuppressed())
        return false;
    std::set<std::wstring> activeWords;
    getRunnerService()->getActiveVocab(activeWords);
    return !activeWords.empty();
}
