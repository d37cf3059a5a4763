// The platform web server as modules use it: static folders served under a URL, and dynamic
// directories whose requests are queued for the module to answer (long polling), each arrival
// signalled on a wait object.
//
// Strings are wide (UTF-32) unless marked narrow (UTF-8). Every object is held by shared
// reference; a directory, request or response may outlive the server, whose operations then do
// nothing (a response to a request whose connection has gone is dropped).
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"

#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::WebServer {

// The wait objects an object adds for DidaruzuDovodoro::OSIL::waitForMultipleObjects.
using WaitList = std::vector<DidaruzuDovodoro::OSIL::OSHandle>;

class ContentResponse {
public:
    virtual ~ContentResponse() = default;
    // Headers are sent in the order set; setting a name again replaces its value.
    virtual void setHeader(const std::string& name, const std::string& value) = 0;
    virtual void setBody(const std::string& body) = 0;
};

class ContentRequest {
public:
    virtual ~ContentRequest() = default;
    // The page the browser shows: the request's "page" query parameter, else the path of its
    // Referer; empty when it has neither.
    virtual std::string getPage() = 0;
    // The request's path, e.g. "/displaydialog/html".
    virtual std::string getPath() = 0;
    // Sends the response; a second call does nothing.
    virtual void respond(const std::shared_ptr<ContentResponse>& response) = 0;
    // True once the request was held longer than the server's hold time, or its connection has
    // gone: it is to be given up.
    virtual bool isExpired() = 0;
    // Ends a given-up request (204 No Content when the connection is still there).
    virtual void closeExpired() = 0;
    // Adds an object signalled when the request needs attention (it expired).
    virtual void addWaitObjects(WaitList& waitList) = 0;
};

class DynamicContentDirectory {
public:
    virtual ~DynamicContentDirectory() = default;
    virtual std::wstring getId() = 0;
    // Clears the arrival signal; the next arriving request sets it again.
    virtual void resetRequestSignal() = 0;
    // The oldest queued request, each returned once; empty when none is queued.
    virtual std::shared_ptr<ContentRequest> nextRequest() = 0;
    virtual std::shared_ptr<ContentResponse> createResponse() = 0;
    // Adds the arrival signal.
    virtual void addWaitObjects(WaitList& waitList) = 0;
};

class WebServerProxyServiceV1 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::WebServer::ProxyServiceV1";

    // Requests to url (and below it) are queued in the returned directory; empty on failure (a
    // URL already registered, or not starting with "/"). text and flag are not used.
    virtual std::shared_ptr<DynamicContentDirectory>
    createDynamicContentDirectory(const std::wstring& url, const std::wstring& description,
                                  const std::wstring& text, bool flag) = 0;
    virtual void removeDynamicContentDirectory(const std::wstring& id) = 0;
    // Files under folder are served under url; the id, empty on failure (no such folder, a URL
    // already registered). iconUrl and flag are kept for listings only.
    virtual std::wstring addStaticContentDirectory(const std::wstring& url, const std::wstring& description,
                                                   const std::wstring& iconUrl, const std::wstring& folder,
                                                   bool flag) = 0;
    virtual void removeStaticContentDirectory(const std::wstring& id) = 0;
};

} // namespace DidaruzuDovodoro::WebServer
