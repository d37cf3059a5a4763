// A device message for the operator: checked, packed into a record and sent to the dialogue,
// whose result (delivered through the record's table, DeviceMessageRecord.h) ends the item.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageRecord.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"

#include <memory>
#include <string>

namespace Vextrel {

class DeviceMessageActionItem : public ActionItemContent {
public:
    // Device-message results (from the checks here or from the dialogue).
    enum Result : int32_t {
        RESULT_CONFIRMED = DIALOG_DEVICE_MESSAGE_CONFIRMED,
        RESULT_FAILED = DIALOG_DEVICE_MESSAGE_FAILED,
        RESULT_WRONG_OPERATOR = DIALOG_DEVICE_MESSAGE_WRONG_OPERATOR,
        RESULT_EXPIRED = DIALOG_DEVICE_MESSAGE_EXPIRED,
        RESULT_NO_TASK = DIALOG_DEVICE_MESSAGE_NO_TASK,
        RESULT_WRONG_TASK_VERSION = DIALOG_DEVICE_MESSAGE_WRONG_TASK_VERSION,
        RESULT_MESSAGING_DISABLED = DIALOG_DEVICE_MESSAGE_MESSAGING_DISABLED,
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
