// The module descriptor parser over expat's UTF-16 build: the element vocabulary of
// "module-desc.xml" and its error texts.
#include "Main/ModuleManager/ModuleDescriptorParser.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/ExpatReaderSupport.h"

#include <stdexcept>
#include <vector>

namespace {

using DidaruzuDovodoro::expatreader::wide;

template <typename F> void guarded(void* userData, F&& f) {
    DidaruzuDovodoro::expatreader::guarded<ModuleDescriptorParser>(userData, std::forward<F>(f));
}

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** atts) {
    guarded(userData, [&](ModuleDescriptorParser& parser) {
        std::vector<std::wstring> attributes;
        for (const XML_Char** a = atts; a && *a; ++a)
            attributes.push_back(wide(*a));
        parser.onStartElement(wide(name), attributes.data(), attributes.size() / 2);
    });
}

void XMLCALL endElement(void* userData, const XML_Char* name) {
    guarded(userData, [&](ModuleDescriptorParser& parser) { parser.onEndElement(wide(name)); });
}

void XMLCALL characterData(void* userData, const XML_Char* text, int length) {
    guarded(userData, [&](ModuleDescriptorParser& parser) {
        std::wstring characters;
        DidaruzuDovodoro::expatreader::appendWide(characters, text, static_cast<size_t>(length));
        parser.onCharacterData(characters);
    });
}

} // namespace

ModuleDescriptorParser::ModuleDescriptorParser()
    : m_parser(DidaruzuDovodoro::expatreader::createUtf8Parser(this)) {
    XML_SetElementHandler(m_parser, startElement, endElement);
    XML_SetCharacterDataHandler(m_parser, characterData);
}

ModuleDescriptorParser::~ModuleDescriptorParser() {
    XML_ParserFree(m_parser);
}

void ModuleDescriptorParser::stopWith(std::exception_ptr failure) {
    if (!m_failure)
        m_failure = std::move(failure);
    XML_StopParser(m_parser, XML_FALSE);
}

void ModuleDescriptorParser::parse(const char* bytes, int length, bool isFinal) {
    DidaruzuDovodoro::expatreader::feed(m_parser, m_failure, bytes, length, isFinal);
}

void ModuleDescriptorParser::onStartElement(const std::wstring& name, const std::wstring* attributes,
                                            size_t attributeCount) {
    m_text.clear();
    const std::wstring parent = m_elements.empty() ? std::wstring() : m_elements.back();
    auto attribute = [&](const wchar_t* wanted, std::wstring& field) {
        for (size_t i = 0; i < attributeCount; ++i) {
            if (attributes[2 * i] == wanted)
                field = attributes[2 * i + 1];
        }
    };

    if (name == L"module") {
        attribute(L"description", m_descriptor.description);
        attribute(L"author", m_descriptor.author);
        attribute(L"copyright", m_descriptor.copyright);
        attribute(L"build-number", m_descriptor.buildNumber);
        attribute(L"version", m_descriptor.version);
    } else if (name == L"file") {
        m_descriptor.files.emplace_back();
        attribute(L"description", m_descriptor.files.back().description);
    } else if (name == L"config-item") {
        if (parent == L"configuration")
            m_descriptor.configItems.emplace_back();
    }
    m_elements.push_back(name);
}

void ModuleDescriptorParser::onEndElement(const std::wstring& name) {
    const std::wstring innermost = m_elements.empty() ? std::wstring() : m_elements.back();
    if (name != innermost) {
        using DidaruzuDovodoro::OSIL::narrow;
        throw std::invalid_argument(
            "Parser error: found end tag for '" + narrow(name) + "' when expecting end tag for '" +
            narrow(innermost) + "'; byte offset was " + DidaruzuDovodoro::expatreader::byteOffset(m_parser));
    }
    m_elements.pop_back();
    const std::wstring parent = m_elements.empty() ? std::wstring() : m_elements.back();
    ModuleDescriptor& d = m_descriptor;

    if (name == L"name") {
        if (parent == L"module")
            d.name = m_text;
        else if (parent == L"config-item" && !d.configItems.empty())
            d.configItems.back().name = m_text;
    } else if (name == L"value") {
        if (parent == L"config-item" && !d.configItems.empty())
            d.configItems.back().value = m_text;
    } else if (name == L"from-path") {
        if (parent == L"file" && !d.files.empty())
            d.files.back().fromPath = m_text;
    } else if (name == L"to-path") {
        if (parent == L"file" && !d.files.empty())
            d.files.back().toPath = m_text;
    } else if (name == L"instruction-set-family") {
        if (parent == L"platform-requirements")
            d.instructionSetFamily = m_text;
    } else if (name == L"os") {
        if (parent == L"platform-requirements")
            d.operatingSystems.push_back(m_text);
    } else if (name == L"manufacturer") {
        if (parent == L"platform-requirements")
            d.manufacturer = m_text;
    } else if (name == L"service-name") {
        if (parent == L"depends")
            d.dependsServices.push_back(m_text);
        else if (parent == L"exposes")
            d.exposedServices.push_back(m_text);
    } else if (name == L"module-name") {
        if (parent == L"depends")
            d.dependsModules.push_back(m_text);
    } else if (name == L"dll-path") {
        if (parent == L"in-process")
            d.dllPath = m_text;
    }
}

void ModuleDescriptorParser::onCharacterData(const std::wstring& text) {
    m_text += text;
}
