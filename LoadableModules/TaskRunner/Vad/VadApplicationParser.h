// The event-driven reader of application.xml over expat: fed the document in chunks, it builds a
// VadApplication; every failure is std::invalid_argument ending in the parser's byte offset.
#pragma once

#include "LoadableModules/TaskRunner/Vad/VadApplication.h"

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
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

    // expat's code unit in its UTF-16 build (XML_Char).
    using XmlUnit = unsigned short;

    // Called from expat's handlers with its UTF-16 texts. attributes: names and values
    // alternating, ended by a null pointer.
    void onStartElement(const XmlUnit* name, const XmlUnit* const* attributes);
    void onEndElement(const XmlUnit* name);
    void onCharacterData(const XmlUnit* text, size_t length);
    void stopWith(std::exception_ptr failure);

private:
    const std::wstring* findAttribute(const wchar_t* name) const;
    bool hasAttribute(const wchar_t* name) const { return findAttribute(name) != nullptr; }
    std::wstring getStringAttribute(const wchar_t* name, bool required) const;
    bool getBoolAttribute(const wchar_t* name, bool defaultValue) const;
    uint32_t getNumberAttribute(const wchar_t* name, bool required, uint32_t defaultValue) const;
    VadLinkType parseTransitionType(const wchar_t* name, bool required, VadLinkType defaultValue) const;
    std::string byteOffset() const;
    const std::wstring& innermost() const;
    VadNode& currentNode();
    void startLink(VadLinkType type);

    XML_ParserStruct* m_parser;
    // The start tag's attributes; expat refuses a name given twice, so a short list serves.
    std::vector<std::pair<std::wstring, std::wstring>> m_attributes;
    size_t m_attributeCount = 0;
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
