// The notification-setup content: call-home listeners started through the host-link main thread.
#include "LoadableModules/VextrelIPM/Mgmt/actions/NotificationSetupActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/TerminalPropertiesActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"

#include <tinyxml2.h>

#include <cstring>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

NotificationSetupActionItem::NotificationSetupActionItem(const tinyxml2::XMLElement& element) {
    if (const tinyxml2::XMLElement* rate = element.FirstChildElement("rate")) {
        const char* text = rate->GetText();
        m_rate = Xml::decimalPrefix(text ? text : "");
    }
    for (const tinyxml2::XMLElement* child = element.FirstChildElement("port"); child;
         child = child->NextSiblingElement("port")) {
        const char* type = child->Attribute("type");
        const char* number = child->Attribute("number");
        if (!type || !number)
            continue;
        Port entry;
        if (std::strcmp(type, "tcp") == 0)
            entry.kind = KIND_TCP;
        else if (std::strcmp(type, "udp") == 0)
            entry.kind = KIND_UDP;
        entry.port = parsePortNumber(number).value_or(0);
        m_ports.push_back(entry);
    }
}

std::shared_ptr<ActionItemContent> NotificationSetupActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<NotificationSetupActionItem>(element);
}

void NotificationSetupActionItem::execute() {
    if (m_executed.exchange(true))
        return;
    const auto logger = getLogger();
    HCMainThread* mainThread = HCMainThread::getInstance();
    bool valid = !m_ports.empty();
    if (!mainThread) {
        log(logger, Level::Error, "[execute] No host link to start the notification listeners on");
        valid = false;
    }
    for (const Port& entry : m_ports) {
        if (entry.kind != KIND_TCP && entry.kind != KIND_UDP) {
            log(logger, Level::Error, "[execute] Invalid Notification type for port :", entry.port);
            valid = false;
        } else if (entry.port == 0) {
            log(logger, Level::Error, "[execute] Invalid Notification port for type :", entry.kind);
            valid = false;
        } else if (!mainThread) {
            continue;
        } else if (entry.kind == KIND_TCP) {
            mainThread->startTcpNotificationListener(entry.port);
        } else {
            mainThread->startUdpNotificationListener(entry.port);
        }
    }
    if (const auto item = getActionItem())
        item->updateStatus(valid ? ActionItem::STATUS_COMPLETED : ActionItem::STATUS_FAILED);
}

void NotificationSetupActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    codeForStatus({{ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED},
                   {ActionItem::STATUS_COMPLETED, CODE_NOTIFICATION_SETUP_COMPLETED},
                   {ActionItem::STATUS_FAILED, CODE_NOTIFICATION_SETUP_FAILED}},
                  status, code);
}

} // namespace Vextrel
