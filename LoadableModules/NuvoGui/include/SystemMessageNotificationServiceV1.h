// Service "DidaruzuDovodoro::SystemMessageNotificationServiceV1": tells handlers when the
// application gains or loses the focus and when the device hibernates.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>

namespace DidaruzuDovodoro {

class SystemMessageHandler {
public:
    virtual ~SystemMessageHandler() = default;
    virtual void onFocusGained() = 0;
    virtual void onFocusLost() = 0;
    virtual void onHibernate() = 0;
};

class SystemMessageNotificationServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME =
        L"DidaruzuDovodoro::SystemMessageNotificationServiceV1";

    // Handlers are held weakly, called in registration order.
    virtual void addHandler(std::shared_ptr<SystemMessageHandler> handler) = 0;
    virtual void removeHandler(std::shared_ptr<SystemMessageHandler> handler) = 0;
};

} // namespace DidaruzuDovodoro
