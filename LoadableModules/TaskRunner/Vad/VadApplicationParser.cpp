// The application.xml reader over expat's UTF-16 build: the element grammar of dialogs, nodes,
// links, global words and the start script, with its error texts.
#include "LoadableModules/TaskRunner/Vad/VadApplicationParser.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/ExpatReaderSupport.h"

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace expatreader = DidaruzuDovodoro::expatreader;

namespace Tonewright {

namespace {

static_assert(std::is_same_v<XML_Char, VadApplicationParser::XmlUnit>, "expat's UTF-16 code unit");

using DidaruzuDovodoro::OSIL::narrow;
using expatreader::appendWide;
using expatreader::assignWide;
using expatreader::lengthOf;
using expatreader::wide;

template <typename F> void guarded(void* userData, F&& f) {
    expatreader::guarded<VadApplicationParser>(userData, std::forward<F>(f));
}

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** atts) {
    guarded(userData, [&](VadApplicationParser& parser) { parser.onStartElement(name, atts); });
}

void XMLCALL endElement(void* userData, const XML_Char* name) {
    guarded(userData, [&](VadApplicationParser& parser) { parser.onEndElement(name); });
}

void XMLCALL characterData(void* userData, const XML_Char* text, int length) {
    guarded(userData,
            [&](VadApplicationParser& parser) { parser.onCharacterData(text, static_cast<size_t>(length)); });
}

bool isDialogElement(const std::wstring& name) {
    return name == L"dialog" || name == L"tasklet";
}

bool isLinkElement(const std::wstring& name) {
    return name == L"linkDefault" || name == L"linkVocabulary" || name == L"linkConditional";
}

// A signed decimal read as the C library reads one: leading white space, a sign, the digits up
// to the first other character; saturated to 32 bits, then kept as unsigned.
uint32_t readDecimal(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

} // namespace

VadApplicationParser::VadApplicationParser() : m_parser(expatreader::createUtf8Parser(this)) {
    XML_SetElementHandler(m_parser, startElement, endElement);
    XML_SetCharacterDataHandler(m_parser, characterData);
}

VadApplicationParser::~VadApplicationParser() {
    XML_ParserFree(m_parser);
}

void VadApplicationParser::stopWith(std::exception_ptr failure) {
    if (!m_failure)
        m_failure = std::move(failure);
    XML_StopParser(m_parser, XML_FALSE);
}

void VadApplicationParser::parse(const char* bytes, int length, bool isFinal) {
    expatreader::feed(m_parser, m_failure, bytes, length, isFinal);
}

std::string VadApplicationParser::byteOffset() const {
    return expatreader::byteOffset(m_parser);
}

const std::wstring& VadApplicationParser::innermost() const {
    static const std::wstring none;
    return m_openElements.empty() ? none : m_openElements.back();
}

const std::wstring* VadApplicationParser::findAttribute(const wchar_t* name) const {
    for (size_t i = 0; i < m_attributeCount; ++i) {
        if (m_attributes[i].first == name)
            return &m_attributes[i].second;
    }
    return nullptr;
}

std::wstring VadApplicationParser::getStringAttribute(const wchar_t* name, bool required) const {
    if (const std::wstring* value = findAttribute(name))
        return *value;
    if (required)
        throw std::invalid_argument("VAD parser error: cannot locate required attribute '" + narrow(name) +
                                    "'; near byte offset " + byteOffset());
    return std::wstring();
}

bool VadApplicationParser::getBoolAttribute(const wchar_t* name, bool defaultValue) const {
    const std::wstring* value = findAttribute(name);
    return value == nullptr ? defaultValue : *value == L"true";
}

uint32_t VadApplicationParser::getNumberAttribute(const wchar_t* name, bool required,
                                                  uint32_t defaultValue) const {
    const std::wstring text = getStringAttribute(name, required);
    if (text.find_first_of(L"0123456789") == std::wstring::npos)
        return defaultValue;
    return readDecimal(narrow(text));
}

VadLinkType VadApplicationParser::parseTransitionType(const wchar_t* name, bool required,
                                                      VadLinkType defaultValue) const {
    const std::wstring text = getStringAttribute(name, required);
    if (text.empty())
        return defaultValue;
    for (VadLinkType type : {VadLinkType::Default, VadLinkType::Vocabulary, VadLinkType::Conditional}) {
        if (text == vadLinkTypeText(type))
            return type;
    }
    throw std::invalid_argument("VAD parser error: failed to parse transition type attribute '" +
                                narrow(name) + "'; near byte offset " + byteOffset());
}

VadNode& VadApplicationParser::currentNode() {
    return m_currentDialog.nodes[m_currentNodeId];
}

void VadApplicationParser::startLink(VadLinkType type) {
    const uint32_t id = getNumberAttribute(L"id", true, 0);
    std::wstring name = getStringAttribute(L"name", true);
    const uint32_t source = getNumberAttribute(L"sourceNode", true, 0);
    const uint32_t destination = getNumberAttribute(L"destinationNode", true, 0);
    const bool echo = type == VadLinkType::Vocabulary && getBoolAttribute(L"echo", false);
    m_currentLink = VadLink(id, source, destination, type);
    m_currentLink.name = std::move(name);
    m_currentLink.echo = echo;
}

void VadApplicationParser::onStartElement(const XmlUnit* elementName, const XmlUnit* const* attributes) {
    const std::wstring name = wide(elementName);
    const std::wstring& parent = innermost();
    if (name == L"start" && parent != L"voiceApplication")
        throw std::invalid_argument(
            "Parser error: <start> element legal only in <voiceApplication>; byte offset was " +
            byteOffset());
    if (name == L"node")
        m_promptSeen = false;

    m_attributeCount = 0;
    for (const XmlUnit* const* a = attributes; a && *a; a += 2) {
        if (a[1] == nullptr)
            throw std::invalid_argument("VAD parser error: invalid attribute balancing near byte offset " +
                                        byteOffset());
        if (m_attributeCount == m_attributes.size())
            m_attributes.emplace_back();
        auto& [attributeName, value] = m_attributes[m_attributeCount++];
        assignWide(attributeName, a[0], lengthOf(a[0]));
        assignWide(value, a[1], lengthOf(a[1]));
    }
    m_characterData.clear();

    if (isDialogElement(parent)) {
        if (name == L"linkDefault") {
            startLink(VadLinkType::Default);
        } else if (name == L"linkVocabulary") {
            startLink(VadLinkType::Vocabulary);
        } else if (name == L"linkConditional") {
            startLink(VadLinkType::Conditional);
        } else if (name == L"node") {
            m_currentNodeId = getNumberAttribute(L"id", true, 0);
            VadNode& node = currentNode();
            node.id = m_currentNodeId;
            node.name = getStringAttribute(L"name", false);
            if (hasAttribute(L"prompt"))
                node.prompt = getStringAttribute(L"prompt", false);
            if (hasAttribute(L"helpPrompt"))
                node.helpPrompt = getStringAttribute(L"helpPrompt", false);
        } else if (name == L"startNode") {
            m_currentDialog.startNodeId = getNumberAttribute(L"id", true, 0);
        }
    } else if (parent == L"node") {
        if (name == L"prompt") {
            std::wstring value = getStringAttribute(L"value", true);
            const bool priority = getBoolAttribute(L"priority", false);
            m_promptSeen = true;
            VadNode& node = currentNode();
            node.prompt = std::move(value);
            node.priority = priority;
        } else if (name == L"helpPrompt") {
            currentNode().helpPrompt = getStringAttribute(L"value", true);
        } else if (name == L"method") {
            currentNode().onEntryMethod = getStringAttribute(L"name", true);
        }
    } else if (parent == L"linkConditional") {
        if (name == L"method")
            m_currentLink.conditionalMethod = getStringAttribute(L"name", true);
    } else if (parent == L"method") {
        if (name == L"argument") {
            std::wstring argumentName = getStringAttribute(L"name", true);
            m_pendingArguments[argumentName] = getStringAttribute(L"value", true);
        }
    } else if (parent == L"voiceApplication") {
        if (isDialogElement(name)) {
            m_currentDialog = VadDialog(getStringAttribute(L"name", true), VAD_ID_NONE);
        } else if (name == L"vocabulary") {
            std::wstring word = getStringAttribute(L"word", true);
            std::wstring function = getStringAttribute(L"function", false);
            const bool enabled = getBoolAttribute(L"enabled", true);
            const bool echo = getBoolAttribute(L"echo", true);
            m_application.globalVocabulary.emplace_back(std::move(word), std::move(function), enabled, echo);
        } else if (name == L"start") {
            const std::wstring type = getStringAttribute(L"type", true);
            std::wstring value = getStringAttribute(L"value", true);
            if (type != L"script")
                throw std::invalid_argument("Parser error: found invalid start type " + narrow(type) +
                                            "; byte offset was " + byteOffset());
            if (!m_application.startScript.empty())
                throw std::invalid_argument("Parser error: multiple start scripts found; byte offset was " +
                                            byteOffset());
            m_application.startScript = std::move(value);
        }
    }
    m_openElements.push_back(name);
}

void VadApplicationParser::onEndElement(const XmlUnit* elementName) {
    const std::wstring name = wide(elementName);
    if (name != innermost())
        throw std::invalid_argument("Parser error: found end tag for '" + narrow(name) +
                                    "' when expecting end tag for '" + narrow(innermost()) +
                                    "'; byte offset was " + byteOffset());
    m_openElements.pop_back();

    if (name == L"vocabulary") {
        if (innermost() != L"linkVocabulary")
            return;
        const size_t first = m_characterData.find_first_not_of(L" \t\n\r");
        std::wstring word =
            first == std::wstring::npos
                ? std::wstring()
                : m_characterData.substr(first, m_characterData.find_last_not_of(L" \t\n\r") - first + 1);
        if (const size_t marker = word.find(L";TSI"); marker != std::wstring::npos) {
            word.erase(marker);
            m_application.tsiWords.insert(word);
        }
        m_currentLink.vocabulary.insert(word);
    } else if (name == L"link") {
        throw std::invalid_argument(
            "Parser error: the <link> element is no longer supported; byte offset was " + byteOffset());
    } else if (isLinkElement(name)) {
        if (m_currentLink.type == VadLinkType::Conditional) {
            m_currentLink.conditionalArguments = std::move(m_pendingArguments);
            m_pendingArguments.clear();
        }
        m_currentDialog.addLink(m_currentLink);
    } else if (name == L"node") {
        if (!m_promptSeen)
            throw std::invalid_argument("Parser error: <node> element missing required <prompt> at " +
                                        byteOffset());
        currentNode().onEntryArguments = std::move(m_pendingArguments);
        m_pendingArguments.clear();
    } else if (isDialogElement(name)) {
        m_application.dialogs[m_currentDialog.name] = m_currentDialog;
    }
}

void VadApplicationParser::onCharacterData(const XmlUnit* text, size_t length) {
    appendWide(m_characterData, text, length);
}

} // namespace Tonewright
