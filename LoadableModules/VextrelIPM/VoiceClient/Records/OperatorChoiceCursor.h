// A cyclic cursor over candidate operators (key and spoken name, UTF-8), stepped forwards and
// backwards until the operator confirms one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class OperatorChoiceCursor {
public:
    // Operator key first, spoken name second.
    using Entry = std::pair<std::string, std::string>;
    using EntryList = std::vector<Entry>;

    // Keeps the list (the previous one is released); its first entry becomes current.
    void setList(std::shared_ptr<const EntryList> entries);
    bool isEmpty() const { return !m_entries || m_entries->empty(); }
    // One entry on or back, wrapping; nothing when empty.
    void next();
    void previous();
    // The current entry's texts; empty when the cursor is empty.
    std::string currentKey() const;
    std::string currentSpokenName() const;
    static Entry makeEntry(const std::string& key, const std::string& spokenName) {
        return {key, spokenName};
    }

private:
    std::shared_ptr<const EntryList> m_entries;
    std::size_t m_position = 0;
};
