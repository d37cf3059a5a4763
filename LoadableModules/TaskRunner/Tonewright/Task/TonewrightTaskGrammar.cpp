// Recognition grammars of the running dialogs: the build, the cache keyed by vocabulary, the
// command-word part and the wake-up phrase.
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/GlobalWord.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TaskLogText.h"

#include <sstream>

namespace Tonewright {

namespace {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::loggablePeerText;

const wchar_t* const COMMAND_WORD_GRAMMAR_DIALOG = L"commandwordgrammar";
const wchar_t* const GLOBAL_WORD_KEY_PREFIX = L"global ";
const wchar_t* const TRACE_PREFIX = L"BUILDGRAMMAR: ";

std::atomic<bool> g_logGrammar{false};

// A name or word of the task in quotes, as a log line shows it.
std::wstring quoted(const std::wstring& text) {
    return L"\"" + loggablePeerText(text) + L"\"";
}

// A node takes part in speak-ahead when it allows it and its prompt is not a priority prompt.
bool nodeAllowsSpeakAhead(const NodeInstance& node) {
    return node.isAllowSpeakAhead() && !node.isPromptPriority();
}

uint32_t newGrammarNode(RecognizerServiceV1& recognizer, uint32_t grammarId) {
    RecogGrammarNode node = 0;
    recognizer.createGrammarNode(grammarId, node);
    return static_cast<uint32_t>(node);
}

RecogGrammarLink newGrammarLink(RecognizerServiceV1& recognizer, uint32_t grammarId, uint32_t from,
                                uint32_t to, const std::wstring& word, bool flag) {
    RecogGrammarLink link = 0;
    recognizer.createGrammarLink(grammarId, from, to, word, flag ? 1 : 0, link);
    return link;
}

// Handles left from an earlier grammar must not survive where a build creates none.
void clearNodeHandles(const DialogInstance& dialog) {
    for (const auto& [name, node] : dialog.getNodeMap()) {
        node.setStartUtteranceRecogHandle(0);
        node.setMidUtteranceRecogHandle(0);
    }
}

} // namespace

void TonewrightTask::enableGrammarLogging() {
    g_logGrammar.store(true);
}

bool TonewrightTask::isGrammarLoggingEnabled() {
    return g_logGrammar.load();
}

void TonewrightTask::flagGrammarForRecompilation() {
    m_recompileGrammar = true;
}

void TonewrightTask::flagGlobalGrammarForRecompilation() {
    if (m_logRecogSpeechDetails) {
        BRONTHEIM_LOG(m_logger, debug, L"Flag global grammar for recompilation");
    }
    const std::vector<VadGlobalWord>& globalWords = m_application.getGlobalWords();
    rebuildCommandWordGrammarDialog(globalWords);
    std::vector<std::wstring> keys;
    for (const VadGlobalWord& definition : globalWords) {
        const GlobalWord word = VoiceApplication::getGlobalWord(definition.word);
        if (word.enabled() && word.hasCallableTarget()) {
            keys.push_back(definition.word);
        }
    }
    m_globalWordKeys = std::move(keys);
    m_grammarsOfCurrentGlobalWords.clear();
    m_recompileGrammar = true;
}

bool TonewrightTask::createDialogGrammar(const DialogInstance& dialog, bool activate) {
    const std::shared_ptr<RecognizerServiceV1> recognizer = m_recognizer.lock();
    if (!recognizer) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to obtain recognizer service for grammar creation.");
        return false;
    }
    const bool grammarTrace = isGrammarLoggingEnabled() && logEnabled(LOG_LEVEL_INFO);
    const auto announceUse = [&](uint32_t grammarId) {
        const bool stopped = stopRecognizerIfRunning(*recognizer);
        if (m_logRecogSpeechDetails) {
            BRONTHEIM_LOG(m_logger, info,
                          std::wstring(stopped ? L"About to use grammar; stopped recognizer."
                                               : L"About to use grammar; recognizer not running.") +
                              L" Grammar ID-->(" + quoted(std::to_wstring(grammarId)) + L")");
        }
    };
    const auto logHandles = [&](const DialogGrammarHandles& entry, const wchar_t* start, const wchar_t* mid) {
        for (const auto& [name, startHandle] : entry.startUtteranceHandles()) {
            const auto found = entry.midUtteranceHandles().find(name);
            const uint32_t midHandle = found == entry.midUtteranceHandles().end() ? 0 : found->second;
            if (startHandle == 0 && midHandle == 0) {
                continue;
            }
            log(LOG_LEVEL_INFO, std::wstring(start) + quoted(name) + L": " + std::to_wstring(startHandle));
            log(LOG_LEVEL_INFO, std::wstring(mid) + quoted(name) + L": " + std::to_wstring(midHandle));
        }
    };

    // Quick path: the dialog's own grammar is still held by the recognizer.
    const uint32_t ownId = dialog.getRecogHandle();
    if (!m_recompileGrammar && m_grammarsOfCurrentGlobalWords.count(ownId) != 0 &&
        recognizer->referenceGrammar(ownId)) {
        if (m_logRecogSpeechDetails) {
            BRONTHEIM_LOG(m_logger, debug,
                          L"Recog grammar for " + logText(dialog) + L"-->" + std::to_wstring(ownId) +
                              L", is already compiled, skipping.");
        }
        if (activate) {
            announceUse(ownId);
        }
        return true;
    }

    DialogGrammarHandles candidate(dialog, m_globalWordKeys, GLOBAL_WORD_KEY_PREFIX);
    auto cached = m_grammarCache.find(candidate.signature());
    if (cached != m_grammarCache.end()) {
        const DialogGrammarHandles& entry = cached->second;
        entry.applyTo(dialog);
        if (grammarTrace) {
            log(LOG_LEVEL_INFO, L"Retrieving grammar handles for dialog " + quoted(dialog.getName()));
            logHandles(entry, L"   Start of Utterance Grammar handle for node ",
                       L"   Mid Utterance Grammar handle for node ");
        }
        if (recognizer->referenceGrammar(entry.dialogHandle())) {
            if (m_logRecogSpeechDetails) {
                BRONTHEIM_LOG(m_logger, debug,
                              L"Recog grammar for Dialog Instance: <" + logText(dialog) +
                                  L"> already compiled, skipping.");
            }
            m_recompileGrammar = false;
            m_grammarsOfCurrentGlobalWords.insert(entry.dialogHandle());
            if (activate) {
                announceUse(entry.dialogHandle());
            }
            return true;
        }
        // The recognizer dropped the grammar: rebuilt below into the same entry.
    } else {
        cached = m_grammarCache.emplace(candidate.signature(), std::move(candidate)).first;
    }
    DialogGrammarHandles& entry = cached->second;

    if (m_logRecogSpeechDetails) {
        BRONTHEIM_LOG(m_logger, debug,
                      L"Creating recog grammar for Dialog Instance: <" + logText(dialog) + L">");
    }
    const bool stopped = stopRecognizerIfRunning(*recognizer);
    if (m_logRecogSpeechDetails) {
        BRONTHEIM_LOG(m_logger, info,
                      stopped ? L"About to build grammar; stopped recognizer"
                              : L"About to build grammar; recognizer not running");
    }
    const uint32_t startTick = DidaruzuDovodoro::OSIL::getTickCount();
    const uint32_t grammarId = recognizer->createGrammar();
    dialog.setRecogHandle(grammarId);
    clearNodeHandles(dialog);
    const bool nodesHadVocabulary = createGrammarNodes(dialog, grammarId, false);
    const bool vocabularyLinks = createGrammarLinks(dialog, grammarId);
    const bool commandWords =
        dialog.isCommand() ? false : createCommandWordGrammar(dialog, dialog.isGlobal());

    entry.captureFrom(dialog);
    if (grammarTrace) {
        log(LOG_LEVEL_INFO, L"Storing grammar handles for dialog " + quoted(dialog.getName()));
        logHandles(entry, L"   Start Utterance Grammar handle for node ",
                   L"   Mid utterance Grammar handle for node ");
    }
    m_recompileGrammar = false;
    m_grammarsOfCurrentGlobalWords.insert(grammarId);
    const uint32_t elapsed = DidaruzuDovodoro::OSIL::getTickCount() - startTick;
    const uint32_t memory = recognizer->getGrammarMemorySize(grammarId);
    if (activate && m_logRecogSpeechDetails) {
        BRONTHEIM_LOG(m_logger, info,
                      L"Grammar creation complete-->" + std::to_wstring(grammarId) + L" Time taken: " +
                          std::to_wstring(elapsed) + L" ms. Memory allocated: " + std::to_wstring(memory) +
                          L" bytes.");
    }
    return nodesHadVocabulary || vocabularyLinks || commandWords;
}

bool TonewrightTask::createGrammarNodes(const DialogInstance& dialog, uint32_t grammarId, bool alwaysCreate) {
    const bool trace = isGrammarLoggingEnabled() && logEnabled(LOG_LEVEL_INFO);
    if (trace) {
        log(LOG_LEVEL_INFO,
            TRACE_PREFIX + (L"Creating Grammar nodes for dialog " + loggablePeerText(dialog.getName())));
        log(LOG_LEVEL_INFO, TRACE_PREFIX + std::wstring(L"   alwaysCreate is set to: ") +
                                (alwaysCreate ? L"true" : L"false"));
    }
    const std::shared_ptr<RecognizerServiceV1> recognizer = m_recognizer.lock();
    if (!recognizer) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to obtain recognizer service");
        return false;
    }
    const uint32_t vocabularyBefore = recognizer->getVocabularyTimestamp();
    bool someNodeHadVocabulary = false;
    for (const auto& [name, node] : dialog.getNodeMap()) {
        bool hasWords = false;
        bool hasDefault = false;
        bool hasConditional = false;
        for (const LinkInstance& link : node.getOutLinks()) {
            for (const std::wstring& word : link.getVocabulary()) {
                hasWords = true;
                if (trace) {
                    log(LOG_LEVEL_INFO, TRACE_PREFIX + (L"Node " + loggablePeerText(name) + L" Vocab: " +
                                                        loggablePeerText(word)));
                }
                recognizer->addVocabularyWord(word, true);
            }
            switch (link.getTransitionType()) {
            case VadLinkType::Default:
                hasDefault = true;
                break;
            case VadLinkType::Conditional:
                hasConditional = true;
                break;
            case VadLinkType::Vocabulary:
                break;
            }
        }
        someNodeHadVocabulary = someNodeHadVocabulary || hasWords;
        const bool onlyConditional = hasConditional && !hasDefault;
        if (!hasWords && onlyConditional && trace) {
            log(LOG_LEVEL_INFO,
                TRACE_PREFIX + std::wstring(L"Creating grammar node for a node with only conditional links"));
        }
        if (!alwaysCreate && !hasWords && !onlyConditional) {
            if (trace) {
                log(LOG_LEVEL_INFO,
                    TRACE_PREFIX + (L"Not creating grammar node for node: " + loggablePeerText(name)));
            }
            continue;
        }
        const uint32_t start = newGrammarNode(*recognizer, grammarId);
        if (start != 0) {
            node.setStartUtteranceRecogHandle(start);
            if (trace) {
                log(LOG_LEVEL_INFO, TRACE_PREFIX + (L"Created start-utterance grammar node for node: " +
                                                    loggablePeerText(name)));
            }
        } else {
            BRONTHEIM_LOG(m_logger, error,
                          L"Failed to createGrammarNode for node: " + loggablePeerText(name));
        }
        const uint32_t mid = newGrammarNode(*recognizer, grammarId);
        if (mid != 0) {
            node.setMidUtteranceRecogHandle(mid);
            if (trace) {
                log(LOG_LEVEL_INFO, TRACE_PREFIX + (L"Created mid-utterance grammar node for node: " +
                                                    loggablePeerText(name)));
            }
        } else {
            BRONTHEIM_LOG(m_logger, error,
                          L"Failed to createGrammarNode for node: " + loggablePeerText(name));
        }
    }
    const uint32_t vocabularyAfter = recognizer->getVocabularyTimestamp();
    if (vocabularyAfter != vocabularyBefore) {
        if (m_logRecogSpeechDetails) {
            BRONTHEIM_LOG(m_logger, debug,
                          L"Detected vocabulary changed. Initial tick: " + std::to_wstring(vocabularyBefore) +
                              L" last change: " + std::to_wstring(vocabularyAfter) +
                              L" must re load templates.");
        }
        recognizer->loadUserTemplates();
        recognizer->updateVocabularyModels();
    }
    return someNodeHadVocabulary;
}

bool TonewrightTask::createGrammarLinks(const DialogInstance& dialog, uint32_t grammarId) {
    const bool trace = isGrammarLoggingEnabled() && logEnabled(LOG_LEVEL_INFO);
    if (trace) {
        log(LOG_LEVEL_INFO,
            TRACE_PREFIX + (L"Creating Grammar Links for dialog " + loggablePeerText(dialog.getName())));
    }
    const std::shared_ptr<RecognizerServiceV1> recognizer = m_recognizer.lock();
    if (!recognizer) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to obtain recognizer service");
        return false;
    }
    const uint32_t termination = newGrammarNode(*recognizer, grammarId);
    const auto link = [&](const std::wstring& fromName, uint32_t from, const std::wstring& toName,
                          uint32_t to, const std::wstring& word) {
        // A node whose grammar node could not be made has nothing to link from.
        if (from == 0) {
            return;
        }
        if (newGrammarLink(*recognizer, grammarId, from, to, word, false) == 0) {
            BRONTHEIM_LOG(m_logger, error,
                          L"Failed to create newGrammarlink (" + quoted(fromName) + L") " +
                              std::to_wstring(from) + L" -> (\"" + loggablePeerText(toName) + L"\") " +
                              std::to_wstring(to));
        }
    };
    const std::wstring terminationName = L"grammar termination node";
    bool vocabularyLinkFound = false;
    for (const auto& [name, node] : dialog.getNodeMap()) {
        const uint32_t start = node.getStartUtteranceRecogHandle();
        const uint32_t mid = node.getMidUtteranceRecogHandle();
        if (trace) {
            log(LOG_LEVEL_INFO,
                TRACE_PREFIX + (L" Creating Grammar Links for node: " + loggablePeerText(name)));
        }
        for (const LinkInstance& out : node.getOutLinks()) {
            if (out.getTransitionType() != VadLinkType::Vocabulary) {
                continue;
            }
            vocabularyLinkFound = true;
            std::set<NodeInstance> successors;
            std::set<NodeInstance> visited;
            expandGrammarLinks(out.getDestNode(), successors, visited);
            // Where the utterance goes on after a word: each successor's mid handle, or the end.
            std::vector<std::pair<std::wstring, uint32_t>> targets;
            for (const NodeInstance& successor : successors) {
                const uint32_t successorMid = successor.getMidUtteranceRecogHandle();
                if (successorMid != 0 && nodeAllowsSpeakAhead(successor)) {
                    targets.emplace_back(successor.getName(), successorMid);
                } else {
                    targets.emplace_back(std::wstring(), termination);
                }
            }
            for (const std::wstring& word : out.getVocabulary()) {
                if (trace) {
                    log(LOG_LEVEL_INFO,
                        TRACE_PREFIX + (L"  Creating Grammar Links for word: " + loggablePeerText(word)));
                }
                if (targets.empty()) {
                    if (trace) {
                        log(LOG_LEVEL_INFO,
                            TRACE_PREFIX +
                                std::wstring(
                                    L"   No successor nodes, terminating link at grammar termination node"));
                    }
                    link(name, start, terminationName, termination, word);
                    link(name, mid, terminationName, termination, word);
                    continue;
                }
                auto successor = successors.begin();
                for (const auto& [targetName, target] : targets) {
                    if (trace) {
                        log(LOG_LEVEL_INFO, TRACE_PREFIX + (L"   Creating Grammar Links to successor node: " +
                                                            loggablePeerText(successor->getName())));
                        if (targetName.empty()) {
                            log(LOG_LEVEL_INFO,
                                TRACE_PREFIX +
                                    std::wstring(L"    Terminating link at grammar termination node"));
                        }
                    }
                    const std::wstring& toName = targetName.empty() ? terminationName : targetName;
                    link(name, start, toName, target, word);
                    link(name, mid, toName, target, word);
                    ++successor;
                }
            }
        }
    }
    return vocabularyLinkFound;
}

void TonewrightTask::expandGrammarLinks(const NodeInstance& node, std::set<NodeInstance>& successors,
                                        std::set<NodeInstance>& visited) {
    if (!visited.insert(node).second) {
        return;
    }
    const bool trace = isGrammarLoggingEnabled() && logEnabled(LOG_LEVEL_INFO);
    if (!nodeAllowsSpeakAhead(node)) {
        if (trace) {
            log(LOG_LEVEL_INFO,
                TRACE_PREFIX + (L"    Not expanding grammar into node: " + loggablePeerText(node.getName())));
        }
        return;
    }
    if (node.hasVocab()) {
        successors.insert(node);
    }
    for (const LinkInstance& link : node.getOutLinks()) {
        if (!link.isAllowSpeakAhead()) {
            if (trace) {
                log(LOG_LEVEL_INFO, TRACE_PREFIX + (L"    Not expanding grammar across link: " +
                                                    loggablePeerText(link.getName())));
            }
            continue;
        }
        if (link.getTransitionType() != VadLinkType::Vocabulary) {
            expandGrammarLinks(link.getDestNode(), successors, visited);
        }
    }
}

bool TonewrightTask::createCommandWordGrammar(const DialogInstance& dialog, bool dialogIsGlobal) {
    const std::shared_ptr<RecognizerServiceV1> recognizer = m_recognizer.lock();
    if (!recognizer) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to obtain recognizer service");
        return false;
    }
    // Made at construction; a task whose construction failed before that has none.
    const DialogInstance commandWords =
        m_commandWordGrammarInstance ? *m_commandWordGrammarInstance : DialogInstance();
    if (isGrammarLoggingEnabled()) {
        BRONTHEIM_LOG(m_logger, info,
                      TRACE_PREFIX + (L"Creating recog grammar for Command Word Dialog Instance " +
                                      logText(commandWords)));
    }
    const uint32_t grammarId = dialog.getRecogHandle();
    bool commandNodes = false;
    bool commandLinks = false;
    std::map<std::wstring, NodeInstance> commandNodesByName;
    if (m_commandWordGrammarInstance) {
        clearNodeHandles(commandWords);
        commandNodes = createGrammarNodes(commandWords, grammarId, true);
        commandLinks = createGrammarLinks(commandWords, grammarId);
        commandNodesByName = commandWords.getNodeMap();
    }

    // Command words start an utterance at any node of the dialog and lead into the command-word
    // dialog's own grammar.
    std::vector<uint32_t> startHandles;
    for (const auto& [name, node] : dialog.getNodeMap()) {
        if (const uint32_t start = node.getStartUtteranceRecogHandle(); start != 0) {
            startHandles.push_back(start);
        }
    }
    const auto offer = [&](const VadLink& link) {
        if (link.type != VadLinkType::Vocabulary) {
            return;
        }
        const auto model = m_commandWordGrammarDialog.nodes.find(link.destinationNodeId);
        if (model == m_commandWordGrammarDialog.nodes.end()) {
            return;
        }
        const auto instance = commandNodesByName.find(model->second.name);
        if (instance == commandNodesByName.end()) {
            return;
        }
        // A grammar node that could not be made leads nowhere (0 would end the utterance).
        const uint32_t target = instance->second.getMidUtteranceRecogHandle();
        if (target == 0) {
            return;
        }
        for (const std::wstring& word : link.vocabulary) {
            const bool admitted = dialogIsGlobal ? isCommandWord(word) && isCommandWordAllowed(word)
                                                 : !isCommandWord(word) || isCommandWordAllowed(word);
            if (!admitted) {
                continue;
            }
            recognizer->addVocabularyWord(word, false);
            for (const uint32_t start : startHandles) {
                newGrammarLink(*recognizer, grammarId, start, target, word, true);
            }
        }
    };
    for (const VadLink& link : m_commandWordGrammarDialog.links) {
        offer(link);
    }
    for (const VadLink& link : m_commandWordGrammarDialog.entryLinks) {
        offer(link);
    }

    if (m_controlFunctionEnabled[CF_WAKEUP]) {
        const auto failed = [&](const wchar_t* message, const char* expression, int line) {
            BRONTHEIM_LOG(m_logger, error, message);
            reportAssertion(expression, line);
        };
        uint32_t phrase[3] = {};
        for (uint32_t& node : phrase) {
            node = newGrammarNode(*recognizer, grammarId);
            if (node == 0) {
                failed(L"Failed to createGrammarNode for Vextrel Wakeup", "wakeupNode != 0", __LINE__);
            }
        }
        if (!recognizer->addVocabularyWord(L"Vextrel", false)) {
            failed(L"Failed to add Vextrel Wakeup to vocab", "addVocabularyWord(Vextrel)", __LINE__);
        }
        if (!recognizer->addVocabularyWord(L"wakeup", false)) {
            failed(L"Failed to add Vextrel Wakeup to vocab", "addVocabularyWord(wakeup)", __LINE__);
        }
        if (newGrammarLink(*recognizer, grammarId, phrase[0], phrase[1], L"Vextrel", false) == 0) {
            failed(L"Failed to create Vextrel Wakeup link", "vextrelLink != 0", __LINE__);
        }
        if (newGrammarLink(*recognizer, grammarId, phrase[1], phrase[2], L"wakeup", false) == 0) {
            failed(L"Failed to create Vextrel Wakeup link", "wakeupLink != 0", __LINE__);
        }
        setWakeupGrammarNodes(grammarId, phrase[0], phrase[1]);
    }
    return commandNodes || commandLinks;
}

void TonewrightTask::rebuildCommandWordGrammarDialog(const std::vector<VadGlobalWord>& globalWords) {
    m_commandWordGrammarDialog = VadDialog(COMMAND_WORD_GRAMMAR_DIALOG, 0);
    const uint32_t sayAgainId = addCommandWordNodesAndLinks(m_commandWordGrammarDialog);
    addGlobalWordsSharedNode(m_commandWordGrammarDialog, globalWords, sayAgainId);
    m_voiceApplication->replacePrototype(m_commandWordGrammarDialog);
    if (m_commandWordGrammarInstance) {
        m_commandWordGrammarInstance->setCurrentNode(NodeInstance());
        m_commandWordGrammarInstance->cleanUp();
        m_commandWordGrammarInstance.reset();
    }
    DialogInstance instance = m_voiceApplication->createDialog(COMMAND_WORD_GRAMMAR_DIALOG, false, true);
    instance.buildFrom(m_commandWordGrammarDialog);
    m_commandWordGrammarInstance = std::make_shared<DialogInstance>(instance);
}

bool TonewrightTask::stopRecognizerIfRunning(RecognizerServiceV1& recognizer) {
    if (recognizer.isRecognitionInactive()) {
        return false;
    }
    stopRecognizer(true);
    const int32_t endFrame = m_lastRecognition.lastFrame;
    if (endFrame != 0) {
        m_forceRestart = 1;
        m_restartPoint = static_cast<uint32_t>(endFrame) + 1;
    } else {
        m_forceRestart = 0;
        m_restartPoint = 0;
    }
    return true;
}

} // namespace Tonewright
