// Registration with the web server, the held requests and their answers.
#include "LoadableModules/VextrelIPM/Mgmt/web/ContentProvider.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"

#include <json/writer.h>

namespace Vextrel {

using DidaruzuDovodoro::OSIL::narrow;
using HostLink::Level;
using HostLink::log;

namespace {

void addNoCacheHeaders(DidaruzuDovodoro::WebServer::ContentResponse& response) {
    response.setHeader("Pragma", "no-cache");
    response.setHeader("Cache-Control", "no-cache");
    response.setHeader("Expires", "0");
}

// The styled layout: members one a line, indented by three spaces.
std::string styledText(const Json::Value& data) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, data) + "\n";
}

} // namespace

ContentProvider::ContentProvider(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    if (const auto directory = QXLD_getServiceDirectory().lock())
        m_webServer = DidaruzuDovodoro::lookupService<WebServer>(directory, WebServer::REGISTRATION_NAME);
}

ContentProvider::~ContentProvider() {
    deregisterContent();
}

std::wstring ContentProvider::htmlFolder() {
    std::wstring folder = QXLD_GetModuleDir();
    if (!folder.empty() && folder.back() != L'/')
        folder += L'/';
    return folder + L"html";
}

bool ContentProvider::isRegistered() const {
    return m_pageDirectory && m_dataDirectory && !m_staticDirectoryId.empty();
}

bool ContentProvider::registerContent(const std::wstring& baseUrl, const std::wstring& name,
                                      const std::wstring& iconUrl) {
    m_staticDirectoryId = registerStaticDirectory(baseUrl, name, iconUrl);
    m_pageDirectory = createDynamicDirectory(baseUrl + L"/html", name + L" (Current page requests)");
    m_dataDirectory = createDynamicDirectory(baseUrl + L"/data", name + L" (Page data requests)");
    const bool registered = isRegistered();
    if (!registered)
        deregisterContent();
    return registered;
}

std::wstring ContentProvider::registerStaticDirectory(const std::wstring& baseUrl, const std::wstring& name,
                                                      const std::wstring& iconUrl) {
    const auto webServer = m_webServer.lock();
    if (!webServer)
        return {};
    std::wstring id = webServer->addStaticContentDirectory(baseUrl, name, iconUrl, htmlFolder(), true);
    if (id.empty())
        log(m_logger, Level::Warn, "Failed to register static content directory at url ", narrow(baseUrl));
    else
        log(m_logger, Level::Info, "Registered static content directory at url ", narrow(baseUrl),
            " with id ", narrow(id));
    return id;
}

std::shared_ptr<ContentProvider::Directory>
ContentProvider::createDynamicDirectory(const std::wstring& url, const std::wstring& description) {
    const auto webServer = m_webServer.lock();
    if (!webServer)
        return nullptr;
    auto directory = webServer->createDynamicContentDirectory(url, description, L"", false);
    if (directory)
        log(m_logger, Level::Info, "Registered dynamic content directory at url ", narrow(url), " with id ",
            narrow(directory->getId()));
    else
        log(m_logger, Level::Warn, "Failed to register dynamic content directory at url ", narrow(url));
    return directory;
}

void ContentProvider::deregisterContent() {
    const auto webServer = m_webServer.lock();
    if (!webServer)
        return;
    if (m_pageDirectory) {
        webServer->removeDynamicContentDirectory(m_pageDirectory->getId());
        m_pageDirectory.reset();
    }
    if (m_dataDirectory) {
        webServer->removeDynamicContentDirectory(m_dataDirectory->getId());
        m_dataDirectory.reset();
    }
    if (!m_staticDirectoryId.empty()) {
        webServer->removeStaticContentDirectory(m_staticDirectoryId);
        m_staticDirectoryId.clear();
    }
}

void ContentProvider::collectFrom(Directory& directory, std::list<std::shared_ptr<Request>>& held,
                                  const char* kind) {
    directory.resetRequestSignal();
    while (auto request = directory.nextRequest()) {
        held.push_back(std::move(request));
        log(m_logger, Level::Info, "ContentProvider extracted a request to ", kind, ", ", held.size(),
            " in total");
    }
}

void ContentProvider::collectRequests() {
    if (m_pageDirectory)
        collectFrom(*m_pageDirectory, m_heldPageRequests, "/html");
    if (m_dataDirectory)
        collectFrom(*m_dataDirectory, m_heldDataRequests, "/data");
}

bool ContentProvider::hasPendingRequests() const {
    return !m_heldPageRequests.empty() || !m_heldDataRequests.empty();
}

template <class Answer, class Hook>
bool ContentProvider::answerPending(std::list<std::shared_ptr<Request>>& held, Answer answer, Hook hook) {
    if (held.empty())
        return false;
    bool answered = false;
    for (auto it = held.begin(); it != held.end();) {
        const std::shared_ptr<Request> request = *it;
        if ((this->*answer)(request)) {
            it = held.erase(it);
            answered = true;
        } else if (request->isExpired()) {
            request->closeExpired();
            it = held.erase(it);
        } else {
            ++it;
        }
    }
    if (answered)
        (this->*hook)();
    return answered;
}

bool ContentProvider::answerPendingPageRequests() {
    return answerPending(m_heldPageRequests, &ContentProvider::answerPageRequest,
                         &ContentProvider::onPageRequestsAnswered);
}

bool ContentProvider::answerPendingDataRequests() {
    return answerPending(m_heldDataRequests, &ContentProvider::answerDataRequest,
                         &ContentProvider::onDataRequestsAnswered);
}

bool ContentProvider::answerPageRequest(const std::shared_ptr<Request>& request) {
    std::string page;
    if (!selectPage(request, page) || !m_pageDirectory)
        return false;
    const auto response = m_pageDirectory->createResponse();
    if (!response)
        return false;
    response->setHeader("Content-Type", "text/plain; charset=UTF-8");
    addNoCacheHeaders(*response);
    response->setBody(page);
    request->respond(response);
    return true;
}

bool ContentProvider::answerDataRequest(const std::shared_ptr<Request>& request) {
    Json::Value data;
    if (!fillPageData(request, data) || !m_dataDirectory)
        return false;
    const auto response = m_dataDirectory->createResponse();
    if (!response)
        return false;
    response->setHeader("Content-Type", "text/javascript; charset=UTF-8");
    addNoCacheHeaders(*response);
    data["serialnumber"] = narrow(QXLD_GetSerialNum());
    response->setBody(styledText(data));
    request->respond(response);
    return true;
}

void ContentProvider::addWaitObjects(WaitList& waitList) {
    if (m_pageDirectory)
        m_pageDirectory->addWaitObjects(waitList);
    for (const auto& request : m_heldPageRequests)
        request->addWaitObjects(waitList);
    if (m_dataDirectory)
        m_dataDirectory->addWaitObjects(waitList);
    for (const auto& request : m_heldDataRequests)
        request->addWaitObjects(waitList);
}

} // namespace Vextrel
