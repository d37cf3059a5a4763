// Texts as log lines may show them: values of credential names masked, client texts escaped.
#pragma once

#include <string>

namespace RpcModule {

// True when the text may name a credential ("password", "key", "secret" or "pin", any case).
bool mayNameCredential(const std::string& text);

// The request or notification text ("topic," before the JSON allowed) with the value of every
// member whose name is a credential masked, and in arrays the element after a credential name.
// Texts that name no credential come back unchanged.
std::string loggableJsonText(const std::string& text);

// A reply as a DEBUG line may show it: masked as above, and its "result" masked as well when the
// request named a credential.
std::string loggableReplyText(const std::string& reply, const std::string& request);

} // namespace RpcModule
