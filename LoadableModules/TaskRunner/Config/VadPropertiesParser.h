// The event-driven reader of a "vad-descriptor" document (config.xml) over expat: fed in chunks,
// it collects the four collections of VadProperties.h.
#pragma once

#include "LoadableModules/TaskRunner/Config/VadProperties.h"

#include <deque>
#include <exception>
#include <map>
#include <string>

struct XML_ParserStruct;

namespace Tonewright {

class VadPropertiesParser {
public:
    VadPropertiesParser();
    ~VadPropertiesParser();
    VadPropertiesParser(const VadPropertiesParser&) = delete;
    VadPropertiesParser& operator=(const VadPropertiesParser&) = delete;

    // Feeds one chunk; the last one with final set. Every failure is std::invalid_argument whose
    // text ends with expat's byte offset; after one, the parser refuses further chunks with it.
    void parse(const char* bytes, int length, bool final);

    const EmbeddedTrainingPhrases& getEmbeddedTrainingPhrases() const { return m_phrases; }
    const PhoneticEntries& getPhoneticEntries() const { return m_phoneticEntries; }
    const PropertyMap& getProperties() const { return m_properties; }
    const PropertyMap& getDeviceSettings() const { return m_deviceSettings; }

    // Called from expat's handlers.
    // attributes: names and values alternating; an odd count is a name without a value.
    void onStartElement(const std::wstring& name, const std::wstring* attributes, size_t count);
    void onEndElement(const std::wstring& name);
    // The text collected since the last start tag; character data is appended to it.
    std::wstring& characterDataBuffer() { return m_characterData; }
    void stopWith(std::exception_ptr failure);

private:
    const std::wstring& requiredAttribute(const wchar_t* name) const;
    std::string byteOffset() const;

    std::map<std::wstring, std::wstring> m_attributes;
    EmbeddedTrainingPhrases m_phrases;
    PhoneticEntries m_phoneticEntries;
    PropertyMap m_properties;
    PropertyMap m_deviceSettings;
    EmbeddedTrainingPhrase m_currentPhrase;
    std::wstring m_currentGroup;
    std::wstring m_currentEntryName;
    std::wstring m_currentLocale;
    XML_ParserStruct* m_parser;
    std::deque<std::wstring> m_elements;
    std::wstring m_characterData;
    std::exception_ptr m_failure;
};

} // namespace Tonewright
