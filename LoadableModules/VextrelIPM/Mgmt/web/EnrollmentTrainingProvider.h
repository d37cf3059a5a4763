// "TRAIN WORDS": whether template training runs, the word being trained and the percentage
// complete, for the browser pages under "/templatetraining"; and whether a browser is watching
// them. Messages and the training switch arrive on any thread; the page operations run on the
// browser queue's thread.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/ContentProvider.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayMessage.h"

#include <cstdint>
#include <functional>

namespace Vextrel {

class EnrollmentTrainingProvider : public ContentProvider {
public:
    static constexpr uint32_t BROWSER_TIMEOUT_MS = 5000;
    // A millisecond tick count (it may wrap).
    using Clock = std::function<uint32_t()>;

    explicit EnrollmentTrainingProvider(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~EnrollmentTrainingProvider() override;

    bool selectPage(const std::shared_ptr<Request>& request, std::string& page) override;
    bool fillPageData(const std::shared_ptr<Request>& request, Json::Value& data) override;
    void onPageRequestsAnswered() override;
    void addWaitObjects(WaitList& waitList) override;
    void clearChange() override;
    bool registerWithWebServer();

    // Any thread.
    void onDisplayMessage(const DisplayMessage& message);
    void startTraining();
    void stopTraining();
    // A browser asked for a training page within the browser time-out.
    bool isBrowserConnected();

    // The time-out and the tick source (tests); OSIL::getTickCount unless set.
    void setBrowserTimeout(uint32_t timeoutMs);
    void setClock(Clock clock);

private:
    uint32_t now();
    void noteRequest();

    bool m_training = false;
    int32_t m_percentComplete = 0;
    std::string m_word;
    DidaruzuDovodoro::OSIL::Event m_changeEvent{true, false};
    uint32_t m_lastRequestTime = 0; // 0: never
    uint32_t m_browserTimeoutMs = BROWSER_TIMEOUT_MS;
    Clock m_clock;
    DidaruzuDovodoro::OSIL::Mutex m_mutex; // re-entrant: the connection test runs under it
};

} // namespace Vextrel
