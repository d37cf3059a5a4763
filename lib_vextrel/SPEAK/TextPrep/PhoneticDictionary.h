// Phonetic substitution dictionary: per-locale entries from two sources, longest-match
// substitution of words and phrases, dictionary files "key|first|second".
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PhoneticSubstitutionDictionary {
public:
    // Where the operations log (info and error lines while the logger is enabled); none: no lines.
    using LoggerSource = std::function<std::shared_ptr<DidaruzuDovodoro::Logger>()>;
    explicit PhoneticSubstitutionDictionary(LoggerSource logger = {});

    void insert(const std::wstring& locale, int source, const std::wstring& key, const std::wstring& first,
                const std::wstring& second);
    // Lines in code page 1252 or 65001 (UTF-8); always erases source 0 first.
    void loadFromFile(FILE* stream, unsigned codePage, int source);
    // Throws std::ios_base::failure("Error saving PhoneticSubstitutionDictionary to file").
    void saveToFile(FILE* stream, int source);
    void eraseSource(int source);
    void clear();
    void setLocale(const std::wstring& locale);
    std::wstring getLocale() const;
    std::wstring getDashWord() const;

    std::shared_ptr<std::wstring> substitute(const std::wstring& text, int mode) const;
    std::shared_ptr<std::wstring> substituteFrom(const std::wstring& text, int mode,
                                                 const std::wstring& key) const;

    // Entries of a locale (tests).
    size_t size(const std::wstring& locale) const;

    struct Slot {
        bool present = false;
        std::wstring first;
        std::wstring second;
    };
    struct Entry {
        std::wstring key;
        Slot slots[2];
    };

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> logger() const;
    void insertLocked(const std::wstring& locale, int source, const std::wstring& key,
                      const std::wstring& first, const std::wstring& second);
    void eraseSourceLocked(int source);
    void refreshDashWordLocked();
    std::wstring substituteLocked(const std::wstring& text, int mode, const std::wstring* fromKey) const;

    // One lock around every operation keeps changes apart from substitutions.
    LoggerSource m_logger;
    mutable std::recursive_mutex m_lock;
    std::map<std::wstring, std::vector<Entry>> m_entries;
    std::wstring m_dashWord;
    std::wstring m_locale;
};

// The module's dictionary, logging through the module logger.
PhoneticSubstitutionDictionary& PHONDICT_instance();

void PHONDICT_insert(const std::wstring& locale, int source, const std::wstring& key,
                     const std::wstring& first, const std::wstring& second);
void PHONDICT_loadFile(FILE* stream, unsigned codePage, int source);
void PHONDICT_saveFile(FILE* stream, int source);
void PHONDICT_eraseSource(int source);
void PHONDICT_clear();
void PHONDICT_setLocale(const std::wstring& locale);
std::wstring PHONDICT_getLocale();
