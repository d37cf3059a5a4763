// Redaction of traced documents on the parsed tree, so that a credential cannot leak through a
// line break, an attribute or a multi-line CDATA section.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/XmlTrace.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"

#include <tinyxml2.h>

#include <exception>

namespace Vextrel::HostLink {

namespace {

constexpr const char* CDATA_OPEN = "<![CDATA[";
constexpr const char* CDATA_REMOVED = "<!.CDATA. Removed ..>";

bool isSecret(const tinyxml2::XMLElement& element) {
    if (Xml::isCredentialElement(element.Name()))
        return true;
    const char* name = element.Attribute("name");
    return name && Xml::isSecretPropertyName(name);
}

void redact(tinyxml2::XMLNode& node) {
    tinyxml2::XMLNode* child = node.FirstChild();
    while (child) {
        tinyxml2::XMLNode* next = child->NextSibling();
        if (tinyxml2::XMLElement* element = child->ToElement()) {
            if (isSecret(*element)) {
                node.DeleteChild(element);
            } else {
                for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute;) {
                    const tinyxml2::XMLAttribute* following = attribute->Next();
                    if (Xml::isCredentialElement(attribute->Name()) ||
                        Xml::isSecretPropertyName(attribute->Name()))
                        element->DeleteAttribute(attribute->Name());
                    attribute = following;
                }
                redact(*element);
            }
        } else if (tinyxml2::XMLText* text = child->ToText(); text && text->CData()) {
            text->SetValue("");
        }
        child = next;
    }
}

} // namespace

size_t utf8Cut(const std::string& text, size_t limit) {
    if (text.size() <= limit)
        return text.size();
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

std::vector<std::string> xmlTraceLines(const std::string& document, const std::string& prefix) {
    if (document.empty())
        return {"The string containing the xml is empty"};
    std::string printed;
    try {
        XMLDOMParser parser;
        parser.parse(document);
        redact(parser.getDocument());
        printed = Xml::print(parser.getDocument());
    } catch (const std::exception&) {
        return {prefix + " (a document that is not well-formed, " + std::to_string(document.size()) +
                " bytes)"};
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < printed.size()) {
        size_t end = printed.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = printed.size();
        if (end > start) {
            std::string line = prefix + printed.substr(start, end - start);
            const size_t cdata = line.find(CDATA_OPEN);
            if (cdata != std::string::npos && line.find("]]", cdata) != std::string::npos)
                line = line.substr(0, cdata) + CDATA_REMOVED;
            line.resize(utf8Cut(line, TRACE_LINE_LIMIT));
            if (line.size() > prefix.size())
                lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

} // namespace Vextrel::HostLink
