// Choosing the operator by number: the digits entered by voice matched against the operator list
// of the management server.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/OperatorNumberBuilder.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LoadOperatorByNumber {
public:
    // Key, spoken name and number of each operator, as the operator list delivers them.
    using OperatorList = std::vector<VoiceClientMgmtServiceCallbackV1::ResponseData>;

    LoadOperatorByNumber();
    virtual ~LoadOperatorByNumber() = default;

    // The builder reset, the list released, not found; the operator keeps its fields.
    void reset();
    // Keeps the list; the builder's maximum becomes its longest number (unchanged when all are
    // empty). Throws std::invalid_argument for no list.
    void setOperatorList(std::shared_ptr<const OperatorList> operators);

    std::wstring getCurrentWord() const { return m_builder.getCurrentWord(); }
    void next() { m_builder.next(); }
    void previous() { m_builder.previous(); }
    bool isDonePosition() const { return m_builder.isDonePosition(); }
    void restartSelection() { m_builder.restartSelection(); }
    void removeLastDigit() { m_builder.removeLastDigit(); }
    bool isComplete() const { return m_builder.isComplete(); }
    int32_t getMaxDigits() const { return m_builder.getMaxDigits(); }
    std::wstring getEnteredNumber() const { return m_builder.getDigits(); }

    // The builder's select; once entry is complete, the first operator whose number equals the
    // digits becomes the found operator (with no digits, the first without a number), and none
    // is found when no operator has that number.
    void select();
    // Some non-empty number of the list begins with the digits entered so far.
    bool hasPinStartingWith() const;
    bool isFound() const { return m_found; }
    Operator& getOperator() { return m_operator; }

private:
    bool m_found = false;
    OperatorNumberBuilder m_builder;
    std::shared_ptr<const OperatorList> m_operators;
    Operator m_operator;
};
