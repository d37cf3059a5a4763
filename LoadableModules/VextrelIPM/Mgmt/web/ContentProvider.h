// The base of the browser-page providers: registers a static folder and two dynamic directories
// (page requests under <base>/html, page data under <base>/data) with the web server, holds the
// requests it takes from them until the provider has something to say, and answers them.
//
// Every operation but the destructor runs on the browser queue's thread; the held lists and the
// directories are used by that thread only.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "Platform/WebServer/WebServerProxyServiceV1.h"

#include <json/value.h>

#include <list>
#include <memory>
#include <string>

namespace Vextrel {

class ContentProvider {
public:
    using WebServer = DidaruzuDovodoro::WebServer::WebServerProxyServiceV1;
    using Directory = DidaruzuDovodoro::WebServer::DynamicContentDirectory;
    using Request = DidaruzuDovodoro::WebServer::ContentRequest;
    using Response = DidaruzuDovodoro::WebServer::ContentResponse;
    using WaitList = DidaruzuDovodoro::WebServer::WaitList;

    // Looks the web server up in the module's service directory (none when it is missing).
    explicit ContentProvider(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ContentProvider(const ContentProvider&) = delete;
    ContentProvider& operator=(const ContentProvider&) = delete;

    // True when answered, false when the request stays held.
    virtual bool answerPageRequest(const std::shared_ptr<Request>& request);
    virtual bool answerDataRequest(const std::shared_ptr<Request>& request);
    // The page path the browser is to show; false holds the request.
    virtual bool selectPage(const std::shared_ptr<Request>& request, std::string& page) = 0;
    // Fills the page data (a null value at the start); false holds the request.
    virtual bool fillPageData(const std::shared_ptr<Request>& request, Json::Value& data) = 0;
    // Run after a pass that answered at least one request of the kind.
    virtual void onPageRequestsAnswered() {}
    virtual void onDataRequestsAnswered() {}
    // Deregisters first.
    virtual ~ContentProvider();

    // The static folder and both directories are registered.
    bool isRegistered() const;
    // Registers base (static, from the module's html folder), base + "/html" and base + "/data";
    // when one fails the others are removed again. True when all three succeeded.
    bool registerContent(const std::wstring& baseUrl, const std::wstring& name, const std::wstring& iconUrl);
    // Removes what is registered; nothing when the web server has gone.
    void deregisterContent();
    // True when at least one held request was answered; expired ones are closed and dropped.
    bool answerPendingPageRequests();
    bool answerPendingDataRequests();
    // Both directories' arrival signals and every held request's wait object.
    virtual void addWaitObjects(WaitList& waitList);
    virtual void clearChange() {}
    // Moves the newly arrived requests of both directories into the held lists.
    void collectRequests();
    bool hasPendingRequests() const;

    // The web server's folder of the static pages: the module folder with "html" appended.
    static std::wstring htmlFolder();

protected:
    const std::shared_ptr<DidaruzuDovodoro::Logger>& logger() const { return m_logger; }
    // The id of the static folder (empty when none).
    const std::wstring& staticDirectoryId() const { return m_staticDirectoryId; }

private:
    std::wstring registerStaticDirectory(const std::wstring& baseUrl, const std::wstring& name,
                                         const std::wstring& iconUrl);
    std::shared_ptr<Directory> createDynamicDirectory(const std::wstring& url,
                                                      const std::wstring& description);
    void collectFrom(Directory& directory, std::list<std::shared_ptr<Request>>& held, const char* kind);
    template <class Answer, class Hook>
    bool answerPending(std::list<std::shared_ptr<Request>>& held, Answer answer, Hook hook);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<WebServer> m_webServer;
    std::wstring m_staticDirectoryId;
    std::shared_ptr<Directory> m_pageDirectory;
    std::shared_ptr<Directory> m_dataDirectory;
    std::list<std::shared_ptr<Request>> m_heldPageRequests;
    std::list<std::shared_ptr<Request>> m_heldDataRequests;
};

} // namespace Vextrel
