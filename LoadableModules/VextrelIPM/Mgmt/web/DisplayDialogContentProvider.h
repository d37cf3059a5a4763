// "FOLLOW DIALOG": the last 50 display messages of the dialogue, newest first, for the browser page
// under "/displaydialog". Messages arrive on any thread; the page operations run on the browser
// queue's thread.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/ContentProvider.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayMessage.h"

#include <cstddef>
#include <deque>

namespace Vextrel {

class DisplayDialogContentProvider : public ContentProvider {
public:
    static constexpr size_t LIST_LIMIT = 50;

    explicit DisplayDialogContentProvider(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~DisplayDialogContentProvider() override;

    bool selectPage(const std::shared_ptr<Request>& request, std::string& page) override;
    bool fillPageData(const std::shared_ptr<Request>& request, Json::Value& data) override;
    void onPageRequestsAnswered() override;
    void addWaitObjects(WaitList& waitList) override;
    void clearChange() override;
    bool registerWithWebServer();

    // Any thread.
    void onDisplayMessage(const DisplayMessage& message);
    size_t getMessageCount();

private:
    std::deque<DisplayMessage> m_dialogList; // oldest first
    DidaruzuDovodoro::OSIL::Event m_changeEvent{true, false};
    DidaruzuDovodoro::OSIL::Mutex m_mutex;
};

} // namespace Vextrel
