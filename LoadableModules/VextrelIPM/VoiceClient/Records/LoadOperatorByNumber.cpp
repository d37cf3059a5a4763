// Matching the entered operator number against the operator list.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/LoadOperatorByNumber.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <stdexcept>

LoadOperatorByNumber::LoadOperatorByNumber() {
    reset();
}

void LoadOperatorByNumber::reset() {
    m_builder.reset();
    m_operators.reset();
    m_found = false;
}

void LoadOperatorByNumber::setOperatorList(std::shared_ptr<const OperatorList> operators) {
    if (!operators)
        throw std::invalid_argument("operator vector parameter is null");
    m_operators = std::move(operators);
    size_t longest = 0;
    for (const auto& entry : *m_operators) {
        const size_t length = DidaruzuDovodoro::OSIL::toUtf16(entry.pin).size();
        if (length > longest) {
            longest = length;
            m_builder.setMaxDigits(static_cast<int32_t>(length));
        }
    }
}

void LoadOperatorByNumber::select() {
    m_builder.select();
    if (!m_builder.isComplete() || !m_operators)
        return;
    // Each completed entry is a search of its own. No digits ("done" at once) equal an empty
    // number: the first operator without one is found.
    m_found = false;
    const std::wstring digits = m_builder.getDigits();
    for (const auto& entry : *m_operators) {
        if (entry.pin == digits) {
            m_operator.setOperatorPk(entry.key);
            m_operator.setOperName(entry.spokenName);
            m_found = true;
            return;
        }
    }
}

bool LoadOperatorByNumber::hasPinStartingWith() const {
    if (!m_operators)
        return false;
    const std::wstring digits = m_builder.getDigits();
    for (const auto& entry : *m_operators) {
        if (!entry.pin.empty() && entry.pin.compare(0, digits.size(), digits) == 0)
            return true;
    }
    return false;
}
