// Reading an action item element into its view, and the type and status name tables.
#include "LoadableModules/VextrelIPM/Mgmt/commands/ActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"

#include <tinyxml2.h>

#include <strings.h>

namespace Vextrel {

namespace {

constexpr std::string_view TYPE_NAMES[] = {
    "setTime",           "notificationSetup", "loadTaskPackage",    "loadProfile",      "logging",
    "requestProperties", "loadOperator",      "terminalProperties", "bluetoothPairing", "networkPairing",
    "deviceMessage",     "changeCredential",  "loadVoiceModule",    "displayDialog",
};

constexpr std::string_view STATUS_NAMES[] = {
    "new", "inProgress", "holding", "cancelRequested", "canceled", "completed", "rejected", "failed",
};

ActionItem::Attributes attributesOf(const tinyxml2::XMLElement& element) {
    ActionItem::Attributes attributes;
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        attributes.emplace_back(a->Name(), a->Value());
    return attributes;
}

} // namespace

std::string ActionItem::attribute(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name)
            return value;
    return {};
}

int32_t ActionItem::typeFromName(std::string_view name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(TYPE_NAMES)); ++i)
        if (TYPE_NAMES[i] == name)
            return i;
    return TYPE_UNKNOWN;
}

int32_t ActionItem::statusFromName(std::string_view name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(STATUS_NAMES)); ++i)
        if (STATUS_NAMES[i] == name)
            return i;
    return STATUS_UNKNOWN;
}

std::string ActionItem::statusName(int32_t status) {
    if (status < 0 || status >= static_cast<int32_t>(std::size(STATUS_NAMES)))
        return {};
    return std::string(STATUS_NAMES[status]);
}

ActionItem::ActionItem(const tinyxml2::XMLElement& element) {
    if (const char* id = element.Attribute("id"))
        m_id = Xml::decimalPrefix(id);
    const char* type = element.Attribute("type");
    if (type)
        m_type = typeFromName(type);
    if (const char* uncradled = element.Attribute("loadUncradled"))
        m_loadUncradled = strcasecmp(uncradled, "true") == 0;
    const tinyxml2::XMLElement* statusElement = element.FirstChildElement();
    if (!statusElement)
        return;
    if (const char* text = statusElement->GetText()) {
        m_statusText = text;
        m_status = statusFromName(m_statusText);
    }
    const tinyxml2::XMLElement* content = statusElement->NextSiblingElement();
    if (!content) {
        if (type)
            m_contentKind = type;
        return;
    }
    m_contentKind = content->Name();
    m_contentAttributes = attributesOf(*content);
    for (const tinyxml2::XMLElement* child = content->FirstChildElement(); child;
         child = child->NextSiblingElement())
        m_contentChildren.push_back(attributesOf(*child));
}

std::shared_ptr<ActionItemList> parseActionQueue(const tinyxml2::XMLElement& actionQueue) {
    auto list = std::make_shared<ActionItemList>();
    for (const tinyxml2::XMLElement* item = actionQueue.FirstChildElement(); item;
         item = item->NextSiblingElement())
        list->push_back(std::make_shared<ActionItem>(*item));
    return list;
}

} // namespace Vextrel
