// The parser that turns "module-desc.xml", fed in pieces, into a ModuleDescriptor.
#pragma once

#include "Main/ModuleManager/ModuleDescriptor.h"

#include <deque>
#include <exception>
#include <string>

struct XML_ParserStruct;

class ModuleDescriptorParser {
public:
    ModuleDescriptorParser();
    ~ModuleDescriptorParser();

    ModuleDescriptorParser(const ModuleDescriptorParser&) = delete;
    ModuleDescriptorParser& operator=(const ModuleDescriptorParser&) = delete;

    // Hands one piece of the document to the XML parser; the last call has isFinal set.
    // Throws std::invalid_argument "Parser error ..." on malformed or truncated input; the
    // descriptor keeps what was filled before.
    void parse(const char* bytes, int length, bool isFinal);

    const ModuleDescriptor& getDescriptor() const { return m_descriptor; }

    // Called by the XML parser (UTF-16 names and text, converted here).
    void onStartElement(const std::wstring& name, const std::wstring* attributes, size_t attributeCount);
    void onEndElement(const std::wstring& name);
    void onCharacterData(const std::wstring& text);
    // Records a failure inside a handler and stops the XML parser; parse rethrows it.
    void stopWith(std::exception_ptr failure);

private:
    ModuleDescriptor m_descriptor;
    XML_ParserStruct* m_parser;
    std::deque<std::wstring> m_elements;
    std::wstring m_text;
    std::exception_ptr m_failure;
};
