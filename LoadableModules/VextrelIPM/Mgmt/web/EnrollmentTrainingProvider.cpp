// The training state and its pages.
#include "LoadableModules/VextrelIPM/Mgmt/web/EnrollmentTrainingProvider.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/HtmlText.h"

#include <cwchar>
#include <cwctype>
#include <limits>

namespace Vextrel {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::narrow;

namespace {

// The leading decimal number of the text, 0 without one; kept within 32 bits.
int32_t leadingNumber(const std::wstring& text) {
    const wchar_t* start = text.c_str();
    wchar_t* end = nullptr;
    // Parsing skips leading white space and stops at the first character that is no digit, so L"70
    // %" gives 70. A number too long for the type saturates here and is then cut to 32 bits below.
    const long long value = std::wcstoll(start, &end, 10);
    if (end == start)
        return 0;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

EnrollmentTrainingProvider::EnrollmentTrainingProvider(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : ContentProvider(std::move(logger)) {}

EnrollmentTrainingProvider::~EnrollmentTrainingProvider() {
    deregisterContent();
}

bool EnrollmentTrainingProvider::registerWithWebServer() {
    return registerContent(L"/templatetraining", L"TRAIN WORDS",
                           L"/templatetraining/images/template-training.png");
}

void EnrollmentTrainingProvider::setBrowserTimeout(uint32_t timeoutMs) {
    Guard guard(m_mutex);
    m_browserTimeoutMs = timeoutMs;
}

void EnrollmentTrainingProvider::setClock(Clock clock) {
    Guard guard(m_mutex);
    m_clock = std::move(clock);
}

uint32_t EnrollmentTrainingProvider::now() {
    return m_clock ? m_clock() : DidaruzuDovodoro::OSIL::getTickCount();
}

void EnrollmentTrainingProvider::noteRequest() {
    m_lastRequestTime = now();
    // 0 means "never": a request at tick 0 counts as tick 1.
    if (m_lastRequestTime == 0)
        m_lastRequestTime = 1;
}

bool EnrollmentTrainingProvider::isBrowserConnected() {
    Guard guard(m_mutex);
    // The unsigned difference stays right when the tick count wraps: last request at 0xFFFFFF00
    // and now 0x100 gives 512 ms. A difference equal to the time-out already counts as
    // disconnected.
    return m_lastRequestTime != 0 && static_cast<uint32_t>(now() - m_lastRequestTime) < m_browserTimeoutMs;
}

void EnrollmentTrainingProvider::onDisplayMessage(const DisplayMessage& message) {
    Guard guard(m_mutex);
    // Without a watching browser the message is dropped whole, so the word and percentage keep
    // their earlier values and no change is signalled.
    if (!isBrowserConnected())
        return;
    switch (message.type) {
    case DisplayMessage::TRAIN_SETUP:
    case DisplayMessage::TRAIN_PROMPT:
        m_word = narrow(message.text);
        break;
    case DisplayMessage::TRAIN_PERCENT_COMPLETE:
        // A percentage switches training on by itself, so the page moves to the training view even
        // when startTraining was not called.
        m_training = true;
        m_percentComplete = leadingNumber(message.text);
        break;
    default:
        // Other message types empty the word and percentage but leave m_training as it is; only
        // stopTraining clears that.
        m_word.clear();
        m_percentComplete = 0;
        break;
    }
    m_changeEvent.set();
}

void EnrollmentTrainingProvider::startTraining() {
    Guard guard(m_mutex);
    m_training = true;
    m_changeEvent.set();
}

void EnrollmentTrainingProvider::stopTraining() {
    Guard guard(m_mutex);
    m_training = false;
    m_changeEvent.set();
}

bool EnrollmentTrainingProvider::selectPage(const std::shared_ptr<Request>& request, std::string& page) {
    Guard guard(m_mutex);
    const std::string shown = request->getPage();
    const bool onLoading = shown.find("/training/loading") != std::string::npos;
    const bool onTraining = shown.find("/training/training") != std::string::npos;
    noteRequest();
    // Returning false leaves the request held. That happens only when nothing has changed and the
    // browser already shows one of the two pages; a browser showing anything else is answered at
    // once.
    if (!m_changeEvent.waitForSingle(0) && (onLoading || onTraining))
        return false;
    // With training on, a browser on the training page gets "training/training/refresh", while one
    // still on the loading page gets "training/training" and so changes page.
    const bool refresh = m_training ? onTraining : onLoading;
    page = m_training ? "training/training" : "training/loading";
    if (refresh)
        page += "/refresh";
    return true;
}

bool EnrollmentTrainingProvider::fillPageData(const std::shared_ptr<Request>&, Json::Value& data) {
    Guard guard(m_mutex);
    noteRequest();
    data["title"] = "Enrollment Training";
    data["not_training_message"] = "Waiting for template training to start";
    data["word"] = m_word.empty() || m_word == "..." ? m_word : quoteHtml(m_word);
    data["progresstitle"] = "COMPLETE: " + std::to_string(m_percentComplete) + "%";
    // The bar is scaled to 96 percent of the width: 70 gives 6720 / 100 = 67. The product is taken
    // in 64 bits because a clamped percentage times 96 would overflow 32.
    const int64_t width = static_cast<int64_t>(m_percentComplete) * 96 / 100;
    data["progressbar.width"] = std::to_string(width) + "%";
    return true;
}

void EnrollmentTrainingProvider::onPageRequestsAnswered() {
    // The reset waits for this call instead of happening in selectPage, so one change can answer
    // several held requests.
    m_changeEvent.reset();
}

void EnrollmentTrainingProvider::clearChange() {
    m_changeEvent.reset();
}

void EnrollmentTrainingProvider::addWaitObjects(WaitList& waitList) {
    ContentProvider::addWaitObjects(waitList);
    // A held request counts as a fresh one each time the wait list is built, which keeps its
    // browser connected however long it is held.
    if (hasPendingRequests()) {
        waitList.push_back(m_changeEvent.getHandle());
        Guard guard(m_mutex);
        noteRequest();
    }
}

} // namespace Vextrel
