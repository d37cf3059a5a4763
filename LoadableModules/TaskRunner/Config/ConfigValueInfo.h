// The description of one typed task configuration value: type, default, per-level values and
// access rights, range or enumeration; its typed reads and validated writes, and its texts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Tonewright {

struct ConfigValueInfo {
    // Value types; any other number reads as "string" and takes every write.
    static constexpr int32_t TYPE_STRING = 0;
    static constexpr int32_t TYPE_INT = 1;
    static constexpr int32_t TYPE_FLOAT = 2;
    static constexpr int32_t TYPE_BOOL = 3;
    // Access rights of a level; a level without an entry has none.
    static constexpr int32_t ACCESS_FULL = 0;
    static constexpr int32_t ACCESS_READONLY = 1;
    static constexpr int32_t ACCESS_NONE = 2;

    std::wstring description;
    int32_t type = TYPE_STRING;
    std::wstring defaultValue;
    std::map<int32_t, int32_t> access;
    std::map<int32_t, std::wstring> values;
    // Bounds of the number (int, float) or of the length (string); empty: none.
    std::wstring minimum;
    std::wstring maximum;
    // The only texts allowed (string and int values); empty: any.
    std::set<std::wstring> enumeration;

    bool canRead(int32_t level) const;
    bool canWrite(int32_t level) const;

    // The value of the highest level that set one, else the default; the level decides only
    // whether it may be read (ConfigAccessViolation "read access not allowed").
    std::wstring getValue(int32_t level) const;
    // "true" in any letter case.
    bool getBool(int32_t level) const;
    // The leading decimal integer, saturated to 32 bits; 0 without one.
    int32_t getInt(int32_t level) const;
    // The leading decimal floating-point number; 0.0 without one.
    double getFloat(int32_t level) const;

    // Stores the text at the level after the access test (ConfigAccessViolation "write access
    // not allowed") and the type's validation (ConfigInvalid); a refusal changes nothing.
    void setValue(int32_t level, const std::wstring& text);
    void setBool(int32_t level, bool flag);
    void setInt(int32_t level, int32_t number);
    // As a wide stream writes a double by default (six significant digits).
    void setFloat(int32_t level, double number);
    void clearLevel(int32_t level);

    std::wstring typeText() const;
    std::wstring accessText(int32_t level) const;
    // The value set at exactly that level; empty when none.
    std::wstring valueText(int32_t level) const;
    std::wstring rangeText() const;
    // The seven texts that describe the value to a script: description, type, range, default,
    // the values of levels 0 and 1, the access of level 1.
    std::vector<std::wstring> descriptionTexts() const;
};

} // namespace Tonewright
