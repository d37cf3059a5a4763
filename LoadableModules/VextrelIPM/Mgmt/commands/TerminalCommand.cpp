// The command base: envelope, id counter, serial number, timestamp and the send-side toXml.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "lib_vextrel/RTC/RTC.h"

#include <tinyxml2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Vextrel {

namespace {

std::atomic<int32_t> g_commandCounter{1};

std::mutex g_serialMutex;
std::string g_serialNumber;
bool g_serialKnown = false;

constexpr std::size_t SERIAL_BUFFER_BYTES = 512;

} // namespace

const char* terminalStateName(int32_t state) {
    static const char* const NAMES[] = {"OFF", "CRADLED", "UnKnown", "SLEEPING", "ON", "Unknown"};
    if (state < 0 || state > 5)
        return "Unknown";
    return NAMES[state];
}

TerminalCommand::TerminalCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)), m_terminalState(terminalState) {}

TerminalCommand::~TerminalCommand() = default;

void TerminalCommand::onResult(int32_t status, uint16_t) {
    m_status = status;
}

void TerminalCommand::onFinished() {}

void TerminalCommand::afterBody(tinyxml2::XMLDocument&) {}

int32_t TerminalCommand::getCommandId() {
    if (m_commandId == -1)
        m_commandId = g_commandCounter.fetch_add(1);
    return m_commandId;
}

std::string TerminalCommand::getSerialNumber() {
    std::lock_guard<std::mutex> lock(g_serialMutex);
    if (!g_serialKnown) {
        const wchar_t* id = QXLD_GetSerialNum();
        std::string text = DidaruzuDovodoro::OSIL::narrow(id ? std::wstring(id) : std::wstring());
        if (text.size() >= SERIAL_BUFFER_BYTES)
            text.resize(SERIAL_BUFFER_BYTES - 1);
        g_serialNumber = std::move(text);
        g_serialKnown = true;
    }
    return g_serialNumber;
}

std::string TerminalCommand::makeTimestamp() {
    TIME_ZONE_INFORMATION zone{};
    RTC_GetTimeZoneInfo(&zone);
    RTC_TIME now{};
    if (RTC_GetTime(&now) != 0)
        return "0000-00-00 00:00:00 GMT+00:00";
    const int32_t total = zone.Bias + (now.dst ? zone.DaylightBias : zone.StandardBias);
    const char sign = total > 0 ? '-' : '+';
    const int32_t magnitude = std::abs(total);
    char text[64];
    std::snprintf(text, sizeof text, "20%02d-%02d-%02d %02d:%02d:%02d GMT%c%02d:%02d", now.year % 100,
                  now.month, now.day, now.hour, now.minute, now.second, sign, magnitude / 60, magnitude % 60);
    return text;
}

void TerminalCommand::resetProcessValuesForTest() {
    g_commandCounter = 1;
    std::lock_guard<std::mutex> lock(g_serialMutex);
    g_serialNumber.clear();
    g_serialKnown = false;
}

tinyxml2::XMLElement* TerminalCommand::getRootElement(tinyxml2::XMLDocument& document) {
    return document.FirstChildElement("terminalCommand");
}

void TerminalCommand::addEnvelope(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* root = document.NewElement("terminalCommand");
    root->SetAttribute("serialNumber", getSerialNumber().c_str());
    root->SetAttribute("commandID", getCommandId());
    document.InsertEndChild(root);

    tinyxml2::XMLElement* timestamp = document.NewElement("timestamp");
    timestamp->SetText(makeTimestamp().c_str());
    root->InsertEndChild(timestamp);

    tinyxml2::XMLElement* state = document.NewElement("terminalState");
    state->SetAttribute("id", m_terminalState);
    state->SetText(terminalStateName(m_terminalState));
    root->InsertEndChild(state);
}

tinyxml2::XMLElement* TerminalCommand::appendCommandElement(tinyxml2::XMLDocument& document,
                                                            const char* name) {
    tinyxml2::XMLElement* root = getRootElement(document);
    if (!root)
        throw std::logic_error("terminal command without its envelope");
    tinyxml2::XMLElement* command = document.NewElement("command");
    root->InsertEndChild(command);
    if (!name || !*name)
        return command;
    tinyxml2::XMLElement* body = document.NewElement(name);
    command->InsertEndChild(body);
    return body;
}

std::string TerminalCommand::toXml() {
    m_responseDelivered = false;
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    addEnvelope(document);
    addBody(document);
    afterBody(document);
    return Xml::print(document);
}

std::optional<std::string> TerminalCommand::toXmlOrComplete(uint16_t requester) {
    std::string failure;
    try {
        return toXml();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    BRONTHEIM_LOG(m_logger, error,
                  L"[toXml] Could not build the " + DidaruzuDovodoro::OSIL::widen(getCommandName()) +
                      L" command: " + DidaruzuDovodoro::OSIL::widen(failure));
    if (m_hasCompletionEvents) {
        m_status = TRANSFER_SYSTEM_ERR;
        signalCompletion(false);
    } else
        onResult(TRANSFER_SYSTEM_ERR, requester);
    onFinished();
    return std::nullopt;
}

bool isTimeRequestCommand(const TerminalCommand* command) {
    return command && command->isTimeRequest();
}

void markResponseDelivered(TerminalCommand* command) {
    if (command)
        command->setResponseDelivered();
}

void TerminalCommand::setCompletionEvents(std::shared_ptr<DidaruzuDovodoro::OSIL::Event> successEvent,
                                          std::shared_ptr<DidaruzuDovodoro::OSIL::Event> failureEvent) {
    m_successEvent = std::move(successEvent);
    m_failureEvent = std::move(failureEvent);
    m_hasCompletionEvents = true;
}

void TerminalCommand::signalCompletion(bool succeeded) {
    const auto& event = succeeded ? m_successEvent : m_failureEvent;
    if (event)
        event->set();
}

} // namespace Vextrel
