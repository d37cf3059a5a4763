// A speech node ("V_SPEAK") played by a test: records every text it is asked to speak and answers
// end-of-speech requests at once; waits for a spoken text are bounded.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace surveytest {

using namespace std::chrono_literals;

constexpr uint16_t SPEAKER_STOP = 0xFFF2;

// The speech node: records every spoken text and answers end-of-speech requests at once.
class Speaker {
public:
    Speaker() {
        EXPECT_EQ(PMS_SUCCESS, PMS_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &m_node));
        m_thread = std::make_unique<testsupport::TestThread>("test speaker", [this] { serve(); });
    }
    ~Speaker() {
        PMS_send(m_node, m_node, SPEAKER_STOP, nullptr, 0, PMS_PRIORITY_HIGH);
        m_thread.reset();
        PMS_disconnect(m_node);
    }
    // Waits until a spoken text matches; the texts so far when none did within the bound.
    bool waitFor(const std::string& pattern, std::chrono::milliseconds bound = 15s) {
        const std::regex expression(pattern);
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, bound, [&] {
            for (const std::string& text : m_texts)
                if (std::regex_search(text, expression))
                    return true;
            return false;
        });
    }
    // Waits until count spoken texts match the pattern.
    bool waitForCount(const std::string& pattern, size_t count, std::chrono::milliseconds bound = 15s) {
        const std::regex expression(pattern);
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, bound, [&] {
            size_t found = 0;
            for (const std::string& text : m_texts)
                found += std::regex_search(text, expression);
            return found >= count;
        });
    }
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_texts;
    }
    std::string dump() {
        std::string all;
        for (const std::string& text : texts())
            all += "[" + text + "] ";
        return all;
    }

private:
    void serve() {
        for (;;) {
            PMS_MSG_HEADER header{};
            unsigned char data[SPK_MAX_MESSAGE_LEN];
            if (PMS_receiveRaw(m_node, &header, data, PMS_WAIT_FOREVER) != PMS_SUCCESS ||
                header.msgType == SPEAKER_STOP)
                return;
            if (header.msgType == PMS_SPEAK_TTS_KILLABLE || header.msgType == PMS_SPEAK_TTS_NON_KILLABLE ||
                header.msgType == PMS_SPEAK_TTS_UNKILLABLE) {
                SPK_SPEAK_RECORD record{};
                std::memcpy(&record, data, std::min<size_t>(header.dataLen, sizeof record));
                std::lock_guard<std::mutex> lock(m_lock);
                m_texts.push_back(DidaruzuDovodoro::OSIL::narrow(Vextrel::Speak::recordText(record)));
                m_changed.notify_all();
            } else if (header.msgType == PMS_SPEAK_NOTIFY_END_OF_SPEECH) {
                PMS_send(m_node, header.srcPmsId, PMS_SPEAK_END_OF_SPEECH, nullptr, 0, PMS_PRIORITY_LOW);
            }
        }
    }

    uint16_t m_node = PMS_INVALID_ID_NUM;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
    std::unique_ptr<testsupport::TestThread> m_thread;
};

} // namespace surveytest
