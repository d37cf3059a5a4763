// The server's reply: the XML reader (no entity expansion, depth and size limited), the reply
// document split into an action queue or one typed command response, the response base with its
// delivery to the requester, and the XML helpers the host link's logging and the commands share.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace Vextrel {

class TerminalCommand;

// Base of the typed replies. Built on the host-link thread (from the reply's body element, or
// empty with a failure status by a command's onResult) and handed to the requester parked.
class TerminalCommandResponse : public std::enable_shared_from_this<TerminalCommandResponse> {
public:
    TerminalCommandResponse();
    TerminalCommandResponse(const TerminalCommandResponse&) = delete;
    TerminalCommandResponse& operator=(const TerminalCommandResponse&) = delete;
    virtual ~TerminalCommandResponse();

    // Parks a shared pointer to this response and sends the token to the requester: message
    // 1074 with priority 1 for a time request, else 1004 with priority 0. Returns true.
    virtual bool deliver(const std::shared_ptr<TerminalCommand>& command, uint16_t requester);
    // Each element after the body element, in order; the base ignores it.
    virtual void parseAdditionalElement(const tinyxml2::XMLElement& element);
    void addElement(const tinyxml2::XMLElement& element) { parseAdditionalElement(element); }

    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) { m_logger = std::move(logger); }
    int32_t getStatus() const { return m_status; }
    void setStatus(int32_t status) { m_status = status; }

protected:
    int32_t m_status = 1;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

using TerminalCommandResponsePtr = std::shared_ptr<TerminalCommandResponse>;

// Parks response (a std::any holding std::shared_ptr<TerminalCommandResponse>) and sends the
// token to requester; what deliver and the commands' failure paths share. PMS status, 0 sent.
int32_t sendParkedResponse(const std::shared_ptr<TerminalCommandResponse>& response, uint16_t requester,
                           uint16_t messageType, uint8_t priority);

// Largest reply text parsed; longer text is refused as not well-formed.
inline constexpr std::size_t MAX_REPLY_BYTES = 64u * 1024u * 1024u;

} // namespace Vextrel

// One TinyXML-2 document read from UTF-8 text. Only the five predefined entities and character
// references are expanded (no DTD is read); nesting is limited by the library.
class XMLDOMParser {
public:
    XMLDOMParser();
    XMLDOMParser(const XMLDOMParser&) = delete;
    XMLDOMParser& operator=(const XMLDOMParser&) = delete;
    virtual ~XMLDOMParser();

    // Throws std::runtime_error("XMLDOMParser error occurred") when the text is not one
    // well-formed document or exceeds Vextrel::MAX_REPLY_BYTES.
    void parse(std::string_view text);
    tinyxml2::XMLDocument& getDocument();

protected:
    std::unique_ptr<tinyxml2::XMLDocument> takeDocument();

private:
    std::unique_ptr<tinyxml2::XMLDocument> m_document;
};

namespace Vextrel {

// A parsed reply: either an action queue or a command response (or neither), never both.
class XMLResponse {
public:
    // Reads the document's root; keeps the document.
    XMLResponse(std::unique_ptr<tinyxml2::XMLDocument> document,
                std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~XMLResponse();
    XMLResponse(const XMLResponse&) = delete;
    XMLResponse& operator=(const XMLResponse&) = delete;

    // Empty when the reply carries none.
    std::shared_ptr<ActionItemList> getActionQueue() const { return m_actionQueue; }
    std::shared_ptr<TerminalCommandResponse> getCommandResponse() const { return m_commandResponse; }
    // The root's "commandID", "0" when absent.
    const std::string& getCommandId() const { return m_commandId; }
    const tinyxml2::XMLDocument& getDocument() const { return *m_document; }

private:
    std::shared_ptr<ActionItemList> m_actionQueue;
    std::shared_ptr<TerminalCommandResponse> m_commandResponse;
    std::string m_commandId;
    std::unique_ptr<tinyxml2::XMLDocument> m_document;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

// Parses one reply and builds its XMLResponse once.
class XMLResponseParser : public XMLDOMParser {
public:
    XMLResponseParser();
    ~XMLResponseParser() override;
    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) { m_logger = std::move(logger); }
    // Built from the parsed document on the first call; the same object after it. Call parse first.
    std::shared_ptr<XMLResponse> getXMLResponse();

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<XMLResponse> m_response;
};

// The body kinds: reply element name -> the response class built from it.
using BodyKindFactory = std::shared_ptr<TerminalCommandResponse> (*)(const tinyxml2::XMLElement& element);
// Fills the table once ("configParams", "operatorList", "taskList", "teamList",
// "templateGroup", "setTime").
void registerBodyKinds();
// The factory of an exact (case-sensitive) name, or null.
BodyKindFactory findBodyKind(std::string_view elementName);

// XML helpers shared by the commands and the host link.
namespace Xml {

// The document printed 4-space indented with LF line ends, declaration included.
std::string print(const tinyxml2::XMLDocument& document);
// Appends text as CDATA; every "]]>" in it is split over two sections.
void appendCData(tinyxml2::XMLElement& element, std::string_view text);
// Elements whose text and attributes carry a credential: "password", "certificatePassword",
// "certificateKey", "securityKey", "identity", "certificate" (exact names).
bool isCredentialElement(std::string_view elementName);
// A property name that names a secret: containing "password", "passwd", "passphrase", "secret",
// "credential" or "psk", or ending in "key" (all ignoring case).
bool isSecretPropertyName(std::string_view propertyName);
// The C library's decimal reading of a text's start (white space, sign, digits; 0 without
// digits), saturated to the 32-bit range.
int32_t decimalPrefix(std::string_view text);
// An attribute's text, empty when absent.
std::string attributeText(const tinyxml2::XMLElement& element, const char* name);

} // namespace Xml

} // namespace Vextrel
