// The terminal command: one XML document the host link posts to the management server, with its
// envelope, its body written by each command class, and the hooks the host link calls after the
// exchange. Also the transfer statuses and the result messages the commands send.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "lib_vextrel/platform/Pms.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace DidaruzuDovodoro::OSIL {
class Event;
} // namespace DidaruzuDovodoro::OSIL

namespace Vextrel {

// Result of one exchange with the server, as the communicators report it.
inline constexpr int32_t TRANSFER_SUCCESS = 1;
inline constexpr int32_t TRANSFER_FAILURE = -100;
inline constexpr int32_t TRANSFER_SYSTEM_ERR = -101;
inline constexpr int32_t TRANSFER_FILE_NOT_FOUND_ERR = -103;
inline constexpr int32_t TRANSFER_TIMEOUT_ERR = -105;
inline constexpr int32_t TRANSFER_ABORTED = -110;
inline constexpr int32_t TRANSFER_HOST_NOT_REACHABLE = -115;
inline constexpr int32_t TRANSFER_FORBIDDEN = -120;

// Messages a command or its response sends to the requester.
inline constexpr uint16_t PMS_MSG_HC_COMMAND_RESPONSE = 1004;   // park token, or no data
inline constexpr uint16_t PMS_MSG_HC_OPER_CONFIG_STORED = 1007; // 4-byte status
// Not PMS_MSG_SEND_FILE_STATUS (TSND.h): the same number on the template-send node, another payload.
inline constexpr uint16_t PMS_MSG_HC_TEMPLATES_STORED = 1008; // 4-byte status
inline constexpr uint16_t PMS_MSG_HC_TIME_RESPONSE = 1074;    // park token
// The source id of messages sent from the calling thread; a requester id that wants no reply.
inline constexpr uint16_t PMS_ID_CALLING_THREAD = PMS_MY_ID_NUM;
inline constexpr uint16_t PMS_ID_NO_REPLY = PMS_INVALID_ID_NUM;

// Terminal state name written in the envelope: 0 "OFF" .. 5 "Unknown"; "Unknown" for any other.
const char* terminalStateName(int32_t state);

// Base of every command. Created by a factory of its class and held by shared pointer; posted
// as a parked shared pointer to the host link, whose thread alone calls toXml, onResult and
// onFinished from then on.
class TerminalCommand : public std::enable_shared_from_this<TerminalCommand> {
public:
    TerminalCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    TerminalCommand(const TerminalCommand&) = delete;
    TerminalCommand& operator=(const TerminalCommand&) = delete;
    virtual ~TerminalCommand();

    // Stores the status of the exchange (1 succeeded); subclasses also tell the requester.
    virtual void onResult(int32_t status, uint16_t requester);
    // Runs after every exchange, last.
    virtual void onFinished();
    // Appends "terminalCommand" with its serial number, command id, timestamp and state.
    virtual void addEnvelope(tinyxml2::XMLDocument& document);
    // Appends the "command" element to the root.
    virtual void addBody(tinyxml2::XMLDocument& document) = 0;
    virtual void afterBody(tinyxml2::XMLDocument& document);

    // The whole document as UTF-8, 4-space indented, LF line ends. Throws what the body throws
    // (std::exception); the host link completes such a command with TRANSFER_SYSTEM_ERR.
    std::string toXml();
    // toXml for a send. When the body throws, the command is completed here with
    // TRANSFER_SYSTEM_ERR (signalCompletion(false) when waited on, else onResult), onFinished
    // runs, and the result is empty.
    std::optional<std::string> toXmlOrComplete(uint16_t requester);

    // Set by a response's deliver for this command; cleared at every toXml.
    void setResponseDelivered() { m_responseDelivered = true; }
    bool wasResponseDelivered() const { return m_responseDelivered; }

    // The id, assigned from the process-wide counter at the first call and kept after it.
    int32_t getCommandId();
    int32_t getTerminalState() const { return m_terminalState; }
    int32_t getStatus() const { return m_status; }

    void setRetryAllowed(bool allowed) { m_retryAllowed = allowed; }
    bool isRetryAllowed() const { return m_retryAllowed; }
    void setRetryOnFailure(bool allowed) { setRetryAllowed(allowed); }
    bool isRetryOnFailure() const { return isRetryAllowed(); }

    // A sender that waits on the events learns only success or failure.
    void setCompletionEvents(std::shared_ptr<DidaruzuDovodoro::OSIL::Event> successEvent,
                             std::shared_ptr<DidaruzuDovodoro::OSIL::Event> failureEvent);
    bool hasCompletionEvents() const { return m_hasCompletionEvents; }
    void signalCompletion(bool succeeded);

    // The device id, narrowed at the first call and kept for the process.
    static std::string getSerialNumber();
    // The envelope's "YYYY-MM-DD hh:mm:ss GMT+hh:mm" of the terminal clock now.
    static std::string makeTimestamp();
    // Test support: the command counter back to 1 and the serial number forgotten.
    static void resetProcessValuesForTest();

    // The "terminalCommand" element, or null.
    static tinyxml2::XMLElement* getRootElement(tinyxml2::XMLDocument& document);

    // The command element's name ("getTeamList" ...), empty for the terminal state command;
    // what a log line names instead of the document.
    virtual std::string getCommandName() const = 0;
    // True for the time request, whose response goes back as 1074.
    virtual bool isTimeRequest() const { return false; }

protected:
    // Appends "command" to the root and, when name is not empty, the command's own element
    // inside it; returns the command's element (or "command" when name is empty).
    tinyxml2::XMLElement* appendCommandElement(tinyxml2::XMLDocument& document, const char* name);
    void setStatus(int32_t status) { m_status = status; }

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;

private:
    int32_t m_commandId = -1;
    int32_t m_terminalState;
    int32_t m_status = TRANSFER_FAILURE;
    bool m_retryAllowed = false;
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_successEvent;
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_failureEvent;
    bool m_hasCompletionEvents = false;
    bool m_responseDelivered = false;
};

using TerminalCommandPtr = std::shared_ptr<TerminalCommand>;

// What the reply reader asks of the command it answers, as free functions so that the reader's
// sources build without the command's (the fuzz programs compile them alone). Null is no time
// request and is not marked.
bool isTimeRequestCommand(const TerminalCommand* command);
void markResponseDelivered(TerminalCommand* command);

} // namespace Vextrel
