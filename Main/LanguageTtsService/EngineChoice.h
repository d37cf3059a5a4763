// The engine choice table: every supported language id and the adapter that serves it.
#pragma once

#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

struct EngineChoice {
    const wchar_t* languageId;
    const wchar_t* adapterName; // a name of EngineFactory.h
};

// The 95 ids in table order.
const std::vector<EngineChoice>& engineChoiceTable();

// The adapter name for the whole id, compared without case; null for an id outside the table.
const wchar_t* findAdapterForLanguage(const std::wstring& languageId);

} // namespace DidaruzuDovodoro::Language
