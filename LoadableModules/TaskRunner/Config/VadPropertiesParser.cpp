// The "vad-descriptor" grammar over expat's UTF-16 build, with its error texts.
#include "LoadableModules/TaskRunner/Config/VadPropertiesParser.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/ExpatReaderSupport.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace expatreader = DidaruzuDovodoro::expatreader;

namespace Tonewright {

namespace {

using DidaruzuDovodoro::OSIL::narrow;
using expatreader::wide;

template <typename F> void guarded(void* userData, F&& f) {
    expatreader::guarded<VadPropertiesParser>(userData, std::forward<F>(f));
}

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** atts) {
    guarded(userData, [&](VadPropertiesParser& parser) {
        std::vector<std::wstring> attributes;
        for (const XML_Char** a = atts; a && *a; ++a) {
            attributes.push_back(wide(*a));
            if (a[1] == nullptr)
                break;
            attributes.push_back(wide(*++a));
        }
        parser.onStartElement(wide(name), attributes.data(), attributes.size());
    });
}

void XMLCALL endElement(void* userData, const XML_Char* name) {
    guarded(userData, [&](VadPropertiesParser& parser) { parser.onEndElement(wide(name)); });
}

void XMLCALL characterData(void* userData, const XML_Char* text, int length) {
    guarded(userData, [&](VadPropertiesParser& parser) {
        expatreader::appendWide(parser.characterDataBuffer(), text, static_cast<size_t>(length));
    });
}

const std::wstring PROPERTIES = L"properties";
const std::wstring DEVICE_SETTINGS = L"device-settings";
const std::wstring EMBEDDED_TRAINING = L"embedded-training";

std::wstring trimmed(const std::wstring& text) {
    const wchar_t* blanks = L" \t\n\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

VadPropertiesParser::VadPropertiesParser() : m_parser(expatreader::createUtf8Parser(this)) {
    XML_SetElementHandler(m_parser, startElement, endElement);
    XML_SetCharacterDataHandler(m_parser, characterData);
}

VadPropertiesParser::~VadPropertiesParser() {
    XML_ParserFree(m_parser);
}

void VadPropertiesParser::stopWith(std::exception_ptr failure) {
    if (!m_failure)
        m_failure = std::move(failure);
    XML_StopParser(m_parser, XML_FALSE);
}

std::string VadPropertiesParser::byteOffset() const {
    return expatreader::byteOffset(m_parser);
}

void VadPropertiesParser::parse(const char* bytes, int length, bool final) {
    expatreader::feed(m_parser, m_failure, bytes, length, final);
}

const std::wstring& VadPropertiesParser::requiredAttribute(const wchar_t* name) const {
    const auto found = m_attributes.find(name);
    if (found == m_attributes.end())
        throw std::invalid_argument("VAD parser error: cannot locate required attribute '" + narrow(name) +
                                    "'; near byte offset " + byteOffset());
    return found->second;
}

void VadPropertiesParser::onStartElement(const std::wstring& name, const std::wstring* attributes,
                                         size_t count) {
    m_attributes.clear();
    if (count % 2 != 0)
        throw std::invalid_argument("VAD parser error: invalid attribute balancing near byte offset " +
                                    byteOffset());
    for (size_t i = 0; i < count; i += 2)
        m_attributes[attributes[i]] = attributes[i + 1];
    m_characterData.clear();

    if (name == L"group") {
        m_currentGroup = requiredAttribute(L"name");
    } else if (name == L"descriptor-entry" || name == L"freeform-entry") {
        m_currentEntryName = requiredAttribute(L"name");
    } else if (name == L"locale") {
        m_currentLocale = requiredAttribute(L"name");
    } else if (name == L"phonetic") {
        PhoneticEntry entry{m_currentLocale, requiredAttribute(L"phrase"), {}, {}};
        entry.substitution = requiredAttribute(L"substitution");
        entry.display = requiredAttribute(L"display");
        m_phoneticEntries.push_back(std::move(entry));
    } else if (name == L"phrase") {
        if (m_currentGroup != EMBEDDED_TRAINING)
            throw std::invalid_argument(
                "Parser error: Found <phrase> element outside of \"embedded-training\" group at " +
                byteOffset());
        m_currentPhrase.clear();
    }
    m_elements.push_back(name);
}

void VadPropertiesParser::onEndElement(const std::wstring& name) {
    const std::wstring top = m_elements.empty() ? std::wstring() : m_elements.back();
    if (m_elements.empty() || top != name)
        throw std::invalid_argument("Parser error: found end tag for '" + narrow(name) +
                                    "' when expecting end tag for '" + narrow(top) + "'; byte offset was " +
                                    byteOffset());
    m_elements.pop_back();
    const std::wstring parent = m_elements.empty() ? std::wstring() : m_elements.back();

    if (name == L"group") {
        m_currentGroup.clear();
    } else if (name == L"phrase") {
        if (m_currentGroup != EMBEDDED_TRAINING)
            throw std::invalid_argument(
                "Parser error: Found <phrase> element outside of \"embedded-training\" group at " +
                byteOffset());
        if (!m_currentPhrase.empty())
            m_phrases.push_back(m_currentPhrase);
    } else if (name == L"word") {
        if (parent != L"phrase")
            throw std::invalid_argument("Parser error: Found <word> element outside of <phrase> element at " +
                                        byteOffset());
        if (std::wstring word = trimmed(m_characterData); !word.empty())
            m_currentPhrase.push_back(std::move(word));
    } else if (name == L"value") {
        if (parent == L"descriptor-entry" && m_currentGroup == PROPERTIES)
            m_properties[m_currentEntryName] = m_characterData;
        else if ((parent == L"descriptor-entry" || parent == L"freeform-entry") &&
                 m_currentGroup == DEVICE_SETTINGS)
            m_deviceSettings[m_currentEntryName] = m_characterData;
    }
}

} // namespace Tonewright
