// The thread "Display Dialog Browser Queue" that serves the browser pages: it owns both page
// providers, registers them with the web server, waits for browser requests and provider changes
// and answers them. It is the terminal library's display-dialog queue: every display message
// reaches both providers through it, and it tells whether a browser watches the training page.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayDialogContentProvider.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/EnrollmentTrainingProvider.h"
#include "lib_vextrel/COMM/DisplayDialogQueue.h"

#include <cstdint>
#include <memory>

namespace Vextrel {

class DisplayMessageBrowserQueue : public DidaruzuDovodoro::OSIL::Thread, public Comm::DisplayDialogQueue {
public:
    struct Timing {
        // How often the thread wakes while a training request is held.
        uint32_t wakeIntervalMs = 1000;
        // How long a browser counts as watching the training page after its last request.
        uint32_t browserTimeoutMs = EnrollmentTrainingProvider::BROWSER_TIMEOUT_MS;
    };

    // The thread is created suspended; the creator resumes it.
    explicit DisplayMessageBrowserQueue(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    DisplayMessageBrowserQueue(std::shared_ptr<DidaruzuDovodoro::Logger> logger, Timing timing);
    // Stops the thread and waits for it.
    ~DisplayMessageBrowserQueue() override;

    // Any thread.
    void postMessage(const DisplayMessage& message);
    void startTraining();
    void stopTraining();
    bool isBrowserAvailable();
    size_t getMessageCount();
    void stop();

    // The terminal library's side.
    void start() override { resume(); }
    void stop(uint32_t timeoutMs) override;
    void queue(const std::wstring& text, uint32_t dialogType) override;
    void setShown(bool shown) override;
    bool isReady() override { return isBrowserAvailable(); }

    // The factory the terminal library starts its queue with: one with the module's logger.
    static std::shared_ptr<Comm::DisplayDialogQueue> createForTerminal();
    // Sets that factory.
    static void installTerminalFactory();

    const std::shared_ptr<DisplayDialogContentProvider>& displayDialogProvider() const {
        return m_displayDialogProvider;
    }
    const std::shared_ptr<EnrollmentTrainingProvider>& trainingProvider() const { return m_trainingProvider; }

protected:
    uint32_t run() override;

private:
    void registerTrainingProvider();
    void registerDisplayDialogProvider();
    void serve();

    DidaruzuDovodoro::OSIL::Event m_stopEvent{false, false};
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<ContentProvider::WebServer> m_webServer;
    std::shared_ptr<EnrollmentTrainingProvider> m_trainingProvider;
    std::shared_ptr<DisplayDialogContentProvider> m_displayDialogProvider;
    Timing m_timing;
};

} // namespace Vextrel
