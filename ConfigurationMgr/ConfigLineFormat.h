// Parameter lines of Configuration.txt and imported files: splitting, quoting for export, and
// masking of credential values in log texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro::ConfigLineFormat {

// Splits a line into name and value at the first equals sign outside quotes. A double quote or
// an apostrophe toggles quoting (either closes a quote opened by either) and is removed; inside
// quotes a quote character written twice stands for itself. No field for an empty line, one for
// a line without an unquoted equals sign, otherwise two (the value may hold further "=").
std::vector<std::wstring> splitParamLine(std::wstring_view line);

// The text as a field of a parameter line that splitParamLine reads back unchanged: as it is
// when it holds no quote or equals sign (and, for names, does not start with "["), else in
// double quotes with every quote character doubled.
std::wstring quoteField(std::wstring_view text, bool isName);

// name=value for Configuration.txt.
std::wstring formatParamLine(std::wstring_view name, std::wstring_view value);

// The one rule of which parameter names hold credentials (values masked in logs, never read or
// changed over RPC): in any case, "password", "passwd" or "secret" anywhere in the name, or "key"
// or "pin" as a word of it (camel-case words and words split by anything but a letter) or at its
// end. "Bt_SecurityPIN", "DravoBluetoothPin", "ApiKey", "RemoteControlSecret" are credentials;
// "KeyboardOnly", "UsePingForHostReachable", "SiteSurvey_Ping_HostID", "Shipping" are not.
bool isCredentialName(std::wstring_view name);

// True when the text holds any of the words of that rule anywhere, in any case: a quick test
// before a longer text (a request) is searched for credential names one by one.
bool mayHoldCredentialName(std::wstring_view text);

// The value as it may appear in a log: masked for credential names.
std::wstring loggableValue(std::wstring_view name, std::wstring_view value);

// A whole parameter line as it may appear in a log: the part after the first "=" masked when
// the part before it names a credential.
std::wstring loggableLine(std::wstring_view line);

// True when the text holds a CR or LF, which would end its line in Configuration.txt.
bool holdsLineBreak(std::wstring_view text);

// C library _wtol: leading white space, optional sign, decimal digits up to the first
// non-digit; no digits gives 0; out of range gives the 32-bit limits.
long parseLongLikeWtol(std::wstring_view text);

} // namespace DidaruzuDovodoro::ConfigLineFormat
