// The responses built from the listing and template reply bodies.
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <tinyxml2.h>

#include <algorithm>

namespace Vextrel {

namespace {

// UTF-8 to UTF-16 code units, so names compare as the ordinal order of UTF-16 text.
std::u16string utf16(const std::string& text) {
    const std::wstring wide = DidaruzuDovodoro::OSIL::widen(text);
    std::u16string out;
    out.reserve(wide.size());
    for (const wchar_t c : wide) {
        const auto code = static_cast<uint32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// Children with both "pk" and "spoken"; "pin" too when withPin.
ResponseItemList readItems(const tinyxml2::XMLElement* element, bool withPin) {
    ResponseItemList items;
    if (!element)
        return items;
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* key = child->Attribute("pk");
        const char* spoken = child->Attribute("spoken");
        if (!key || !spoken)
            continue;
        ResponseItem item{key, spoken, {}};
        if (withPin)
            item.pin = Xml::attributeText(*child, "pin");
        items.push_back(std::move(item));
    }
    return items;
}

std::string optionalAttribute(const tinyxml2::XMLElement* element, const char* name) {
    return element ? Xml::attributeText(*element, name) : std::string();
}

} // namespace

GetTeamListResponse::GetTeamListResponse(const tinyxml2::XMLElement* element) {
    int alphabetize = 0;
    CONFIG_getIntParam("AlphabetizeTeamListing", &alphabetize, 0);
    m_teams = readItems(element, false);
    if (alphabetize == 0 || m_teams.size() < 2)
        return;
    // Stable: equal names keep their order of arrival, as an insertion before the first greater
    // name does.
    std::vector<std::pair<std::u16string, std::size_t>> keys;
    keys.reserve(m_teams.size());
    for (std::size_t i = 0; i < m_teams.size(); ++i)
        keys.emplace_back(utf16(m_teams[i].spokenName), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ResponseItemList sorted;
    sorted.reserve(m_teams.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(m_teams[key.second]));
    m_teams = std::move(sorted);
}

std::shared_ptr<TerminalCommandResponse> GetTeamListResponse::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<GetTeamListResponse>(&element);
}

GetOperatorTeamResponse::GetOperatorTeamResponse(const tinyxml2::XMLElement* element)
    : m_teamKey(optionalAttribute(element, "teamPK")), m_operators(readItems(element, true)) {}

std::shared_ptr<TerminalCommandResponse>
GetOperatorTeamResponse::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<GetOperatorTeamResponse>(&element);
}

GetTaskPackageListingResponse::GetTaskPackageListingResponse(const tinyxml2::XMLElement* element)
    : m_operatorKey(optionalAttribute(element, "operatorPK")), m_taskPackages(readItems(element, false)) {}

std::shared_ptr<TerminalCommandResponse>
GetTaskPackageListingResponse::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<GetTaskPackageListingResponse>(&element);
}

GetVoiceTemplateResponse::GetVoiceTemplateResponse(const tinyxml2::XMLElement* element)
    : m_operatorKey(optionalAttribute(element, "operatorPK")),
      m_version(optionalAttribute(element, "version")) {
    if (!element)
        return;
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        if (name == "operatorFile") {
            if (const char* url = child->Attribute("url"))
                m_url = url;
            if (const char* size = child->Attribute("size"))
                m_size = Xml::decimalPrefix(size);
        } else if (name == "template") {
            if (const char* word = child->Attribute("word"))
                m_words.emplace_back(word);
        }
    }
}

std::shared_ptr<TerminalCommandResponse>
GetVoiceTemplateResponse::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<GetVoiceTemplateResponse>(&element);
}

} // namespace Vextrel
