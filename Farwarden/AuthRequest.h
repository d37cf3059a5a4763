// The first request of a peer that owes the credential, read on its connection's thread (never on
// the Lua worker), and its answer written as the JSON-RPC scripts write their answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct AuthRequest {
    // A JSON object; anything else is closed without an answer.
    bool readable = false;
    // Its method is "authenticate".
    bool authenticate = false;
    // The first parameter, when params is an array that starts with a string.
    std::optional<std::string> secret;
    // The id as the scripts write it (JSON.lua); empty when the request has none or null, and
    // then it gets no answer.
    std::string id;
};

// Reads the first JSON value of message; what follows it is ignored, as the scripts ignore it.
AuthRequest readAuthRequest(std::string_view message);

// {"id":<id>,"result":true,"error":null} when granted, else
// {"id":<id>,"result":null,"error":"Authentication required."}; empty without an id.
std::string authAnswer(const AuthRequest& request, bool granted);
