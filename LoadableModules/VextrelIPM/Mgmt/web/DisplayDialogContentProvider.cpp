// The dialog list and its page.
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayDialogContentProvider.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/HtmlText.h"

namespace Vextrel {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::narrow;
using HostLink::Level;
using HostLink::log;

DisplayDialogContentProvider::DisplayDialogContentProvider(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : ContentProvider(std::move(logger)) {}

DisplayDialogContentProvider::~DisplayDialogContentProvider() {
    deregisterContent();
}

bool DisplayDialogContentProvider::registerWithWebServer() {
    return registerContent(L"/displaydialog", L"FOLLOW DIALOG", L"/displaydialog/images/display-dialog.png");
}

void DisplayDialogContentProvider::onDisplayMessage(const DisplayMessage& message) {
    if (message.text.empty()) {
        log(logger(), Level::Warn,
            "[DisplayMessageBrowserQueue] got an empty string - ignoring it.  type = ", message.type);
        return;
    }
    log(logger(), Level::Debug,
        "[DisplayMessageBrowserQueue] Message = ", DidaruzuDovodoro::loggablePeerTextUtf8(message.text),
        "  type = ", message.type);
    if (message.type == DisplayMessage::TRAIN_PERCENT_COMPLETE)
        return;
    Guard guard(m_mutex);
    while (m_dialogList.size() >= LIST_LIMIT)
        m_dialogList.pop_front();
    m_dialogList.push_back(message);
    m_changeEvent.set();
}

size_t DisplayDialogContentProvider::getMessageCount() {
    Guard guard(m_mutex);
    return m_dialogList.size();
}

bool DisplayDialogContentProvider::selectPage(const std::shared_ptr<Request>& request, std::string& page) {
    Guard guard(m_mutex);
    const bool onDisplayPage = request->getPage().find("/display/display") != std::string::npos;
    if (!m_changeEvent.waitForSingle(0) && onDisplayPage)
        return false;
    page = "display/display";
    if (onDisplayPage)
        page += "/refresh";
    return true;
}

bool DisplayDialogContentProvider::fillPageData(const std::shared_ptr<Request>&, Json::Value& data) {
    Guard guard(m_mutex);
    data["title"] = "Display Dialog";
    for (auto it = m_dialogList.rbegin(); it != m_dialogList.rend(); ++it) {
        Json::Value entry(Json::objectValue);
        const std::string text = narrow(it->text);
        if (it->type == DisplayMessage::RECOGNITION_WORD) {
            entry["operator"] = quoteHtml(text);
            entry["header_class"] = "operator";
        } else {
            entry["vextrel"] = escapeHtml(text);
            entry["header_class"] = "vextrel";
        }
        data["dialog_list"].append(entry);
    }
    return true;
}

void DisplayDialogContentProvider::onPageRequestsAnswered() {
    m_changeEvent.reset();
}

void DisplayDialogContentProvider::clearChange() {
    m_changeEvent.reset();
}

void DisplayDialogContentProvider::addWaitObjects(WaitList& waitList) {
    ContentProvider::addWaitObjects(waitList);
    if (hasPendingRequests())
        waitList.push_back(m_changeEvent.getHandle());
}

} // namespace Vextrel
