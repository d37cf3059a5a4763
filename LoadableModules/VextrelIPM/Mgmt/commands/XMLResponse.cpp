// Reading the server's reply, the response base and its delivery, and the shared XML helpers.
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"
#include "lib_vextrel/platform/Pms.h"

#include <tinyxml2.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <climits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Vextrel {

// Turns the server's reply text into typed objects and hands them to the node that asked.
// XMLDOMParser checks and parses the text, then getXMLResponse moves the document into an
// XMLResponse, which reads the root's first child element as an action queue or looks up a factory
// for it by name. The resulting command response travels through deliver and sendParkedResponse as
// a parked shared pointer, with only its token in the message. The factory table is shared by all
// replies and is filled once, before the first lookup.
TerminalCommandResponse::TerminalCommandResponse() = default;
TerminalCommandResponse::~TerminalCommandResponse() = default;

bool TerminalCommandResponse::deliver(const std::shared_ptr<TerminalCommand>& command, uint16_t requester) {
    const bool timeRequest = isTimeRequestCommand(command.get());
    markResponseDelivered(command.get());
    // shared_from_this needs a response already owned by a shared pointer, and throws otherwise.
    // The send status is not passed on, so the true below does not mean that the message was sent.
    sendParkedResponse(shared_from_this(), requester,
                       timeRequest ? PMS_MSG_HC_TIME_RESPONSE : PMS_MSG_HC_COMMAND_RESPONSE,
                       timeRequest ? 1 : 0);
    return true;
}

void TerminalCommandResponse::parseAdditionalElement(const tinyxml2::XMLElement&) {}

// The message carries just the 4-byte token. The parked pointer keeps the response alive until the
// receiver unparks it, even after the caller drops its own.
int32_t sendParkedResponse(const std::shared_ptr<TerminalCommandResponse>& response, uint16_t requester,
                           uint16_t messageType, uint8_t priority) {
    int32_t token = 0;
    try {
        // The std::any must hold exactly the base shared pointer, because the receiver has to name
        // the same type to get it out. The parameter type sees to this: a pointer to a derived
        // response is converted at the call.
        token = PMS_Park(std::any(response));
    } catch (const std::exception&) {
        return static_cast<int32_t>(PMS_SOFTWARE_ERROR);
    }
    const PMS_STATUS status = PMS_send(PMS_MY_ID_NUM, requester, messageType, &token, sizeof token, priority);
    if (status != PMS_SUCCESS) {
        // Nobody will take it: the response would stay parked for the life of the process.
        try {
            // An exception from the clean-up is swallowed so that the caller still gets the status
            // of the failed send.
            PMS_Unpark(token, false);
        } catch (const std::exception&) {
        }
    }
    return static_cast<int32_t>(status);
}

// ---- Body kinds ----------------------------------------------------------------------------

namespace {

std::once_flag g_bodyKindsOnce;
std::map<std::string, BodyKindFactory, std::less<>>& bodyKinds() {
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised. std::less<> lets findBodyKind search with a string_view without making a
    // string.
    static std::map<std::string, BodyKindFactory, std::less<>> table;
    return table;
}

} // namespace

void registerBodyKinds() {
    // Threads that arrive together wait here until the table is full. Nothing changes it
    // afterwards, so lookups need no lock.
    std::call_once(g_bodyKindsOnce, [] {
        auto& table = bodyKinds();
        table["configParams"] = &GetOperatorConfigurationResponse::create;
        table["operatorList"] = &GetOperatorTeamResponse::create;
        table["taskList"] = &GetTaskPackageListingResponse::create;
        table["teamList"] = &GetTeamListResponse::create;
        table["templateGroup"] = &GetVoiceTemplateResponse::create;
        table["setTime"] = &RequestTimeResponse::create;
    });
}

BodyKindFactory findBodyKind(std::string_view elementName) {
    registerBodyKinds();
    const auto& table = bodyKinds();
    const auto it = table.find(elementName);
    return it == table.end() ? nullptr : it->second;
}

// ---- The reply -----------------------------------------------------------------------------

XMLResponse::XMLResponse(std::unique_ptr<tinyxml2::XMLDocument> document,
                         std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_commandId("0"), m_document(std::move(document)), m_logger(std::move(logger)) {
    registerBodyKinds();
    // Keeps m_document non-null, which getDocument relies on. An empty document has no root, so
    // the reply then has command id "0" and no body.
    if (!m_document)
        m_document = std::make_unique<tinyxml2::XMLDocument>();
    const tinyxml2::XMLElement* root = m_document->RootElement();
    if (!root)
        return;
    if (const char* id = root->Attribute("commandID"))
        m_commandId = id;
    const tinyxml2::XMLElement* body = root->FirstChildElement();
    if (!body)
        return;
    const std::string_view name = body->Name();
    if (name == "actionQueue") {
        // Elements after an action queue are not read.
        m_actionQueue = parseActionQueue(*body);
        return;
    }
    const BodyKindFactory factory = findBodyKind(name);
    // An unknown name and a factory that returns null end the same way: a warning, and a reply
    // with neither queue nor response.
    std::shared_ptr<TerminalCommandResponse> response = factory ? factory(*body) : nullptr;
    if (!response) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"XML Response class can't parse XML data: " +
                          DidaruzuDovodoro::OSIL::widen(std::string(name)));
        return;
    }
    // Set before the siblings are read, so that parseAdditionalElement can log. The factory has
    // already run without it.
    response->setLogger(m_logger);
    // With root children A, B and C, the factory gets A, and B and C are then passed on in that
    // order.
    for (const tinyxml2::XMLElement* sibling = body->NextSiblingElement(); sibling;
         sibling = sibling->NextSiblingElement())
        response->parseAdditionalElement(*sibling);
    m_commandResponse = std::move(response);
}

XMLResponse::~XMLResponse() = default;

XMLResponseParser::XMLResponseParser() = default;
XMLResponseParser::~XMLResponseParser() = default;

std::shared_ptr<XMLResponse> XMLResponseParser::getXMLResponse() {
    // takeDocument empties the parser, so a second build would find no root; the kept pointer
    // prevents that. It also means that a later parse does not change the result, so use one
    // parser for each reply.
    if (!m_response)
        m_response = std::make_shared<XMLResponse>(takeDocument(), m_logger);
    return m_response;
}

// ---- XML helpers ---------------------------------------------------------------------------

namespace Xml {

std::string print(const tinyxml2::XMLDocument& document) {
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the closing null: for 5 printed characters it gives 6, and 5 are kept.
    return std::string(printer.CStr(), static_cast<std::size_t>(std::max(printer.CStrSize() - 1, 0)));
}

void appendCData(tinyxml2::XMLElement& element, std::string_view text) {
    tinyxml2::XMLDocument& document = *element.GetDocument();
    // "]]>" cannot stand inside a section: end one after "]]" and start the next with ">".
    std::size_t start = 0;
    // For "a]]>b" the match is at 1, so the first section is "a]]" and the rest, ">b", goes into
    // the last one; read together they give the text back. Each round moves start past the match,
    // so the loop ends. Empty text still gets one empty section.
    for (std::size_t end = text.find("]]>"); end != std::string_view::npos; end = text.find("]]>", start)) {
        tinyxml2::XMLText* part = document.NewText(std::string(text.substr(start, end + 2 - start)).c_str());
        part->SetCData(true);
        element.InsertEndChild(part);
        start = end + 2;
    }
    tinyxml2::XMLText* last = document.NewText(std::string(text.substr(start)).c_str());
    last->SetCData(true);
    element.InsertEndChild(last);
}

bool isCredentialElement(std::string_view elementName) {
    static constexpr std::string_view NAMES[] = {
        "password", "certificatePassword", "certificateKey", "securityKey", "identity", "certificate"};
    return std::find(std::begin(NAMES), std::end(NAMES), elementName) != std::end(NAMES);
}

bool isSecretPropertyName(std::string_view propertyName) {
    std::string lower(propertyName);
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
    // non-ASCII text can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view word : {"password", "passwd", "passphrase", "secret", "credential", "psk"})
        if (lower.find(word) != std::string::npos)
            return true;
    // The length test comes first because size() - 3 would wrap around for shorter names. "apiKey"
    // matches here, "keyboard" does not.
    return lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "key") == 0;
}

int32_t decimalPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at 2147483648 stops 64-bit overflow however many digits follow. That
        // is one above INT32_MAX, so that the negative limit can still be reached: "9999999999"
        // gives 2147483647 and "-9999999999" gives -2147483648.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string attributeText(const tinyxml2::XMLElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value ? value : std::string();
}

} // namespace Xml

} // namespace Vextrel

// ---- The document reader -----------------------------------------------------------------------

namespace {

// The library accepts several top-level elements and text beside them; a document has one root.
bool hasOneRoot(const tinyxml2::XMLDocument& document) {
    int elements = 0;
    // Comments and declarations are passed over. "<a/><b/>" counts 2 and is refused, as is a
    // document with no element at all.
    for (const tinyxml2::XMLNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        if (node->ToElement())
            ++elements;
        else if (node->ToText())
            return false;
    }
    return elements == 1;
}

} // namespace

XMLDOMParser::XMLDOMParser() : m_document(std::make_unique<tinyxml2::XMLDocument>()) {}

XMLDOMParser::~XMLDOMParser() = default;

void XMLDOMParser::parse(std::string_view text) {
    if (!m_document)
        m_document = std::make_unique<tinyxml2::XMLDocument>();
    // The library reads only the predefined entities and character references; it refuses
    // nesting deeper than its element depth limit.
    if (text.size() > Vextrel::MAX_REPLY_BYTES ||
        m_document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || !hasOneRoot(*m_document))
        throw std::runtime_error("XMLDOMParser error occurred");
}

tinyxml2::XMLDocument& XMLDOMParser::getDocument() {
    if (!m_document)
        m_document = std::make_unique<tinyxml2::XMLDocument>();
    return *m_document;
}

std::unique_ptr<tinyxml2::XMLDocument> XMLDOMParser::takeDocument() {
    // The caller now owns the document and its elements. The fresh one leaves the parser ready for
    // another parse.
    auto document = std::move(m_document);
    m_document = std::make_unique<tinyxml2::XMLDocument>();
    return document;
}
