// The speech thread's side of the speaking protocol for tests of the engine's prompting threads.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace speechtest {

inline constexpr uint32_t SPEECH_PEER_BOUND_MS = 20000;

// What the operator says after a prompt text: the clips in turn, once the engine has reported
// the diagnostic event `listening` once more.
struct Answer {
    std::vector<recogtest::Clip> clips;
    uint32_t listening = 0;
};

// The speech thread ("V_SPEAK"): records each text it is asked to speak, answers each
// end-of-speech request and, when the text spoken last is a word it has a clip of, says that
// word once the engine listens for it (the answer's diagnostic event was reported once more).
class SpeechPeer {
public:
    SpeechPeer(recogtest::EngineTestEnvironment& env, std::map<std::string, Answer> answers)
        : env(env), answers(std::move(answers)) {
        thread = Recognizer::RecognizerThread_create(&SpeechPeer::main, this, "speech peer",
                                                     Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
        EXPECT_TRUE(ready.waitForSingle(SPEECH_PEER_BOUND_MS));
    }
    ~SpeechPeer() {
        SYSMSG_send(PMS_INVALID_ID_NUM, node, PMS_SPEAK_SHUTDOWN, nullptr, 0, PMS_PRIORITY_HIGH);
        Recognizer::RecognizerThread_stopAndDelete(thread);
    }
    std::vector<std::string> spoken() const {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    // Instead of answering the first end-of-speech request the peer sends the requester this
    // message type (0: none).
    std::atomic<uint32_t> firstRequestAnswer{0};
    // The first end-of-speech request is never answered (the speech output hangs).
    std::atomic<bool> ignoreFirstRequest{false};

    // Waits until that many texts have been spoken.
    bool waitForSpoken(size_t count) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(SPEECH_PEER_BOUND_MS);
        while (spoken().size() < count)
            if (!changed.waitForSingle(100) && std::chrono::steady_clock::now() > deadline)
                return false;
        return true;
    }

private:
    static uint32_t main(void* self) {
        static_cast<SpeechPeer*>(self)->run();
        return 0;
    }
    void run() {
        if (SYSMSG_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &node) != PMS_SUCCESS)
            return;
        ready.set();
        std::string last;
        std::map<std::string, size_t> said;
        for (;;) {
            PMS_MSG_HEADER header{};
            uint8_t data[SPK_MAX_MESSAGE_LEN] = {};
            if (SYSMSG_receive(node, &header, data, PMS_WAIT_FOREVER) != PMS_SUCCESS ||
                header.msgType == PMS_SPEAK_SHUTDOWN)
                break;
            if (header.msgType >= PMS_SPEAK_TTS_KILLABLE && header.msgType <= PMS_SPEAK_TTS_UNKILLABLE) {
                SPK_SPEAK_RECORD record{};
                memcpy(&record, data, std::min<size_t>(sizeof record, header.dataLen));
                const std::u16string text(record.text);
                last = DidaruzuDovodoro::OSIL::narrow(std::wstring(text.begin(), text.end()));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    texts.push_back(last);
                }
                changed.set();
                continue;
            }
            if (header.msgType != PMS_SPEAK_NOTIFY_END_OF_SPEECH)
                continue;
            if (ignoreFirstRequest.exchange(false))
                continue;
            if (const uint32_t instead = firstRequestAnswer.exchange(0); instead != 0) {
                SYSMSG_send(node, header.srcPmsId, instead, nullptr, 0, PMS_PRIORITY_MEDIUM);
                continue;
            }
            const auto answer = answers.find(last);
            const uint32_t listening = answer != answers.end() ? answer->second.listening : 0;
            const size_t taken = env.events->events(listening).size();
            SYSMSG_send(node, header.srcPmsId, PMS_SPEAK_END_OF_SPEECH, nullptr, 0, PMS_PRIORITY_LOW);
            if (answer == answers.end() || answer->second.clips.empty())
                continue;
            // The operator answers once the engine listens for the word.
            if (env.events->waitFor(listening, taken + 1, SPEECH_PEER_BOUND_MS))
                env.feeder->queueClip(answer->second.clips[said[last]++ % answer->second.clips.size()]);
        }
        SYSMSG_disconnect(node);
    }

    recogtest::EngineTestEnvironment& env;
    const std::map<std::string, Answer> answers;
    Recognizer::RecognizerThread* thread = nullptr;
    DidaruzuDovodoro::OSIL::Event ready{false, false};
    DidaruzuDovodoro::OSIL::Event changed{false, false};
    uint16_t node = PMS_INVALID_ID_NUM;
    mutable std::mutex mutex;
    std::vector<std::string> texts;
};

} // namespace speechtest
