// The event-driven reader of application.xml over expat: fed the document in chunks, it builds a
// VadApplication; every failure is std::invalid_argument ending in the parser's byte offset.
#pragma once

#include "LoadableModules/TaskRunner/Vad/VadApplication.h"

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

struct XML_ParserStruct;

namespace Tonewright {

class VadApplicationParser {
public:
    VadApplicationParser();
    ~VadApplicationParser();
    VadApplicationParser(const VadApplicationParser&) = delete;
    VadApplicationParser& operator=(const VadApplicationParser&) = delete;

    // Feeds one chunk, the last one with isFinal set. The first failure ends the document: later
    // calls raise it again.
    void parse(const char* bytes, int length, bool isFinal);

    const VadApplication& getApplication() const { return m_application; }

    // Called from expat's handlers. attributes: names and values alternating.
    void onStartElement(const std::wstring& name, const std::vector<std::wstring>& attributes);
    void onEndElement(const std::wstring& name);
    void onCharacterData(const std::wstring& text);
    void stopWith(std::exception_ptr failure);

private:
    bool hasAttribute(const std::wstring& name) const;
    std::wstring getStringAttribute(const std::wstring& name, bool required) const;
    bool getBoolAttribute(const std::wstring& name, bool defaultValue) const;
    uint32_t getNumberAttribute(const std::wstring& name, bool required, uint32_t defaultValue) const;
    VadLinkType parseTransitionType(const std::wstring& name, bool required, VadLinkType defaultValue) const;
    std::string byteOffset() const;
    const std::wstring& innermost() const;
    VadNode& currentNode();
    void startLink(VadLinkType type);

    XML_ParserStruct* m_parser;
    std::map<std::wstring, std::wstring> m_attributes;
    VadApplication m_application;
    VadDialog m_currentDialog{std::wstring(), VAD_ID_NONE};
    bool m_promptSeen = false;
    VadLink m_currentLink{VAD_ID_NONE, VAD_ID_NONE, VAD_ID_NONE, VadLinkType::Default};
    uint32_t m_currentNodeId = 0;
    std::map<std::wstring, std::wstring> m_pendingArguments;
    std::vector<std::wstring> m_openElements;
    std::wstring m_characterData;
    std::exception_ptr m_failure;
};

} // namespace Tonewright
