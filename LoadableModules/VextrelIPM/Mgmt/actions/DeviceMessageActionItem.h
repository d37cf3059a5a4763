// A device message for the operator: checked, packed into a record and sent to the dialogue,
// whose result (delivered through the record's table, DeviceMessageRecord.h) ends the item.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageRecord.h"

#include <memory>
#include <string>

namespace Vextrel {

class DeviceMessageActionItem : public ActionItemContent {
public:
    // Device-message results (from the checks here or from the dialogue).
    enum Result : int32_t {
        RESULT_CONFIRMED = 0,
        RESULT_FAILED = 1,
        RESULT_WRONG_OPERATOR = 2,
        RESULT_EXPIRED = 3,
        RESULT_NO_TASK = 4,
        RESULT_WRONG_TASK_VERSION = 5,
        RESULT_MESSAGING_DISABLED = 6,
    };
    static constexpr uint16_t PMS_MSG_DEVICE_MESSAGE = 1015;

    // Reads "message", "operatorPK", "expirationDate", "expirationTime", "creationDate" and
    // "creationTime"; a later child of a name replaces an earlier one.
    explicit DeviceMessageActionItem(const tinyxml2::XMLElement& element);
    // The content table's entry for "deviceMessage".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // The first run checks and sends; later runs do nothing.
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    // Status and code from a result, stored and reported; any thread.
    void setResult(int32_t result);
    // Sends the record to "V_DIALOG"; false when the node is unknown or the send failed.
    bool sendDeviceMessage(const DeviceMessageRecord& record);
    // The record execute sends.
    DeviceMessageRecord makeRecord() const;

    std::wstring getMessage() const { return m_message; }
    std::string getOperatorPk() const { return m_operatorPk; }
    std::string getExpirationDate() const { return m_expirationDate; }
    std::string getExpirationTime() const { return m_expirationTime; }
    std::string getCreationDate() const { return m_creationDate; }
    std::string getCreationTime() const { return m_creationTime; }
    void setMessage(std::wstring message) { m_message = std::move(message); }
    void setOperatorPk(std::string text) { m_operatorPk = std::move(text); }
    void setExpirationDate(std::string text) { m_expirationDate = std::move(text); }
    void setExpirationTime(std::string text) { m_expirationTime = std::move(text); }
    void setCreationDate(std::string text) { m_creationDate = std::move(text); }
    void setCreationTime(std::string text) { m_creationTime = std::move(text); }

    // The dialogue node's id is looked up once per process; tests that make a new node reset it.
    static void resetDialogueNodeForTest();

private:
    std::wstring m_message;
    std::string m_operatorPk;
    std::string m_expirationDate;
    std::string m_expirationTime;
    std::string m_creationDate;
    std::string m_creationTime;
    bool m_executed = false; // main thread only
};

} // namespace Vextrel
