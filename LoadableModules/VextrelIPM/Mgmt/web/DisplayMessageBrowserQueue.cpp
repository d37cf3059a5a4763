// The browser queue's thread and the calls other threads make into it.
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayMessageBrowserQueue.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"

#include <exception>

namespace Vextrel {

using DidaruzuDovodoro::OSIL::WaitableObject;
using HostLink::Level;
using HostLink::log;

DisplayMessageBrowserQueue::DisplayMessageBrowserQueue(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : DisplayMessageBrowserQueue(std::move(logger), Timing{}) {}

DisplayMessageBrowserQueue::DisplayMessageBrowserQueue(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                       Timing timing)
    : Thread(logger, "Display Dialog Browser Queue", NORMAL), m_logger(logger),
      m_trainingProvider(std::make_shared<EnrollmentTrainingProvider>(logger)),
      m_displayDialogProvider(std::make_shared<DisplayDialogContentProvider>(logger)), m_timing(timing) {
    m_trainingProvider->setBrowserTimeout(m_timing.browserTimeoutMs);
    if (const auto directory = QXLD_getServiceDirectory().lock())
        m_webServer = DidaruzuDovodoro::lookupService<ContentProvider::WebServer>(
            directory, ContentProvider::WebServer::REGISTRATION_NAME);
}

DisplayMessageBrowserQueue::~DisplayMessageBrowserQueue() {
    // The thread uses the providers: it ends before they go.
    m_stopEvent.set();
    join();
}

void DisplayMessageBrowserQueue::postMessage(const DisplayMessage& message) {
    m_displayDialogProvider->onDisplayMessage(message);
    m_trainingProvider->onDisplayMessage(message);
}

void DisplayMessageBrowserQueue::startTraining() {
    m_trainingProvider->startTraining();
}

void DisplayMessageBrowserQueue::stopTraining() {
    m_trainingProvider->stopTraining();
}

bool DisplayMessageBrowserQueue::isBrowserAvailable() {
    const bool available = m_trainingProvider->isBrowserConnected();
    log(m_logger, Level::Debug,
        "[DisplayMessageBrowserQueue] isBrowserAvailable = ", available ? "true" : "false");
    return available;
}

size_t DisplayMessageBrowserQueue::getMessageCount() {
    return m_displayDialogProvider->getMessageCount();
}

void DisplayMessageBrowserQueue::stop() {
    m_stopEvent.set();
}

void DisplayMessageBrowserQueue::stop(uint32_t timeoutMs) {
    stop();
    join(timeoutMs);
}

void DisplayMessageBrowserQueue::queue(const std::wstring& text, uint32_t dialogType) {
    postMessage(DisplayMessage{text, static_cast<int32_t>(dialogType)});
}

void DisplayMessageBrowserQueue::setShown(bool shown) {
    if (shown)
        startTraining();
    else
        stopTraining();
}

std::shared_ptr<Comm::DisplayDialogQueue> DisplayMessageBrowserQueue::createForTerminal() {
    try {
        return std::make_shared<DisplayMessageBrowserQueue>(QXLD_GetLogger());
    } catch (const std::exception& e) {
        log(QXLD_GetLogger(), Level::Error, "[DisplayMessageBrowserQueue] ", e.what());
        return nullptr;
    }
}

void DisplayMessageBrowserQueue::installTerminalFactory() {
    Comm::setDisplayDialogQueueFactory(&DisplayMessageBrowserQueue::createForTerminal);
}

void DisplayMessageBrowserQueue::registerTrainingProvider() {
    if (!m_trainingProvider->registerWithWebServer())
        log(m_logger, Level::Error,
            "Failed to register the template training content provider with the web server");
}

void DisplayMessageBrowserQueue::registerDisplayDialogProvider() {
    if (!m_displayDialogProvider->registerWithWebServer())
        log(m_logger, Level::Error,
            "Failed to register the display dialog content provider with the web server");
}

uint32_t DisplayMessageBrowserQueue::run() {
    log(m_logger, Level::Debug, "[DisplayMessageBrowserQueue] Starting thread");
    registerTrainingProvider();
    registerDisplayDialogProvider();
    if (!m_displayDialogProvider->isRegistered() || !m_trainingProvider->isRegistered())
        m_stopEvent.set();
    try {
        serve();
    } catch (const std::exception& e) {
        // A failed wait ends the thread; the pages are withdrawn all the same.
        log(m_logger, Level::Error, "[DisplayMessageBrowserQueue] ", e.what());
    }
    m_trainingProvider->deregisterContent();
    m_displayDialogProvider->deregisterContent();
    log(m_logger, Level::Debug, "[PostMessageToWebQueue] Thread has exited");
    return 0;
}

void DisplayMessageBrowserQueue::serve() {
    for (;;) {
        ContentProvider::WaitList waitList{m_stopEvent.getHandle()};
        m_displayDialogProvider->addWaitObjects(waitList);
        m_trainingProvider->addWaitObjects(waitList);
        // Held requests beyond what one wait can name are still answered at the next wake.
        if (waitList.size() > DidaruzuDovodoro::OSIL::MAXIMUM_WAIT_OBJECTS)
            waitList.resize(DidaruzuDovodoro::OSIL::MAXIMUM_WAIT_OBJECTS);
        unsigned index = 0;
        if (m_trainingProvider->hasPendingRequests()) {
            if (!WaitableObject::waitForMultipleObjects(waitList, index, m_timing.wakeIntervalMs))
                continue;
        } else {
            WaitableObject::waitForMultipleObjects(waitList, index);
        }
        if (index == 0)
            return;
        for (ContentProvider* provider : {static_cast<ContentProvider*>(m_displayDialogProvider.get()),
                                          static_cast<ContentProvider*>(m_trainingProvider.get())}) {
            provider->collectRequests();
            if (provider->hasPendingRequests()) {
                provider->answerPendingPageRequests();
                provider->answerPendingDataRequests();
            }
        }
    }
}

} // namespace Vextrel
