// The cyclic cursor over candidate operators.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/OperatorChoiceCursor.h"

void OperatorChoiceCursor::setList(std::shared_ptr<const EntryList> entries) {
    m_entries = std::move(entries);
    m_position = 0;
}

void OperatorChoiceCursor::next() {
    if (isEmpty())
        return;
    m_position = m_position + 1 == m_entries->size() ? 0 : m_position + 1;
}

void OperatorChoiceCursor::previous() {
    if (isEmpty())
        return;
    m_position = m_position == 0 ? m_entries->size() - 1 : m_position - 1;
}

std::string OperatorChoiceCursor::currentKey() const {
    return isEmpty() ? std::string() : (*m_entries)[m_position].first;
}

std::string OperatorChoiceCursor::currentSpokenName() const {
    return isEmpty() ? std::string() : (*m_entries)[m_position].second;
}
