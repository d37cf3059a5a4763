// Load contents as the frame makes them, for tests of the dialogue and the management service:
// each content is owned by an action item with the given id, and the pointer handed out shares the
// item's ownership, so the item lives as long as the content is held (the content holds its item
// weakly). Status reports go wherever the item reporter sends them.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"

#include <tinyxml2.h>

#include <memory>
#include <string>

namespace actionstest {

// The content made by the content table from an empty element of its kind, owned by a new item.
template <class Content> std::shared_ptr<Content> ownedContent(const char* kind, int32_t actionId) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* element = document.NewElement(kind);
    document.InsertEndChild(element);
    auto content = std::dynamic_pointer_cast<Content>(Vextrel::ActionItem::createContent(kind, *element));
    auto item = std::make_shared<Vextrel::ActionItem>();
    item->setId(actionId);
    item->setContent(content);
    return std::shared_ptr<Content>(item, content.get());
}

inline std::shared_ptr<Vextrel::LoadTaskActionItem>
makeTaskItem(const std::string& url, int32_t size, const std::string& md5, int32_t taskPk = -1,
             const std::string& name = "xml missing", const std::string& spokenName = "xml missing",
             int32_t actionId = 0) {
    auto content = ownedContent<Vextrel::LoadTaskActionItem>("loadTaskPackage", actionId);
    content->setUrl(url);
    content->setSize(size);
    content->setMd5(md5);
    content->setTaskPk(taskPk);
    content->setTaskName(name);
    content->setSpokenName(spokenName);
    return content;
}

inline std::shared_ptr<Vextrel::OperatorLoadActionItem> makeOperatorItem(const std::string& name, int32_t pk,
                                                                         int32_t actionId = 0) {
    auto content = ownedContent<Vextrel::OperatorLoadActionItem>("loadOperator", actionId);
    content->setOperatorName(name);
    content->setSpokenName(name);
    content->setOperatorPk(pk);
    return content;
}

inline std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> makeVoiceItem(const std::string& url, int32_t size,
                                                                         const std::string& md5,
                                                                         const std::string& fileName,
                                                                         int32_t actionId = 0) {
    auto content = ownedContent<Vextrel::LoadVoiceModuleActionItem>("loadVoiceModule", actionId);
    content->setUrl(url.c_str());
    content->setSize(size);
    content->setMd5(md5.c_str());
    content->setFileName(fileName.c_str());
    return content;
}

} // namespace actionstest
