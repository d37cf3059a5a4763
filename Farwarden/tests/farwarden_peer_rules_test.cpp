// The rules of the tool's connections, without a network: the first request of a peer that owes
// the credential is read and answered as the JSON-RPC scripts answered it, and a transfer's data
// connection is held to the peer that asked for it.
#include "Farwarden/AuthRequest.h"
#include "Farwarden/PeerIdentity.h"

#include <gtest/gtest.h>

#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

struct AuthCase {
    const char* request;
    bool granted; // it presents the credential "s3cret"
    const char* answer;
};

// The answers are those that JSONRPC.lua's parseAuthRequest and authResponse gave, on the Lua
// worker, before the connection's thread answered in their place.
const AuthCase AUTH_CASES[] = {
    {R"({"id":1,"method":"authenticate","params":["s3cret"]})", true,
     R"({"id":1,"result":true,"error":null})"},
    {R"({"id":1,"method":"authenticate","params":["wrong"]})", false,
     R"({"id":1,"result":null,"error":"Authentication required."})"},
    // Ids written as JSON.lua writes values: its escapes, well-formed UTF-8, Lua's numbers.
    {R"({"id":"a/b\"\\\u00e9\u0001\u007f\t","method":"authenticate","params":["x"]})", false,
     "{\"id\":\"a\\/b\\\"\\\\\xc3\xa9\\u0001\\u007f\\t\",\"result\":null,\"error\":\"Authentication "
     "required.\"}"},
    {"{\"id\":\"\xff\xfe \xc3\xa9 \xe2\x82\",\"method\":\"authenticate\",\"params\":[\"x\"]}", false,
     "{\"id\":\"\xef\xbf\xbd\xef\xbf\xbd \xc3\xa9 \xef\xbf\xbd\",\"result\":null,\"error\":\"Authentication "
     "required.\"}"},
    {R"({"id":"\ud83d\ude00","method":"authenticate","params":["s3cret"]})", true,
     "{\"id\":\"\xf0\x9f\x98\x80\",\"result\":true,\"error\":null}"},
    {R"({"id":1.0,"method":"authenticate","params":["x"]})", false,
     R"({"id":1,"result":null,"error":"Authentication required."})"},
    {R"({"id":-0,"method":"authenticate","params":["x"]})", false,
     R"({"id":-0,"result":null,"error":"Authentication required."})"},
    {R"({"id":12345678901234567,"method":"authenticate","params":["x"]})", false,
     R"({"id":1.2345678901235e+16,"result":null,"error":"Authentication required."})"},
    {R"({"id":-1.5e-7,"method":"authenticate","params":["x"]})", false,
     R"({"id":-1.5e-07,"result":null,"error":"Authentication required."})"},
    {R"({"id":1e-400,"method":"authenticate","params":["x"]})", false,
     R"({"id":0,"result":null,"error":"Authentication required."})"},
    {R"({"id":+5,"method":"authenticate","params":["x"]})", false,
     R"({"id":5,"result":null,"error":"Authentication required."})"},
    {R"({"id":true,"method":"authenticate","params":["s3cret"]})", true,
     R"({"id":true,"result":true,"error":null})"},
    {R"({"id":[1,null,"x",[]],"method":"authenticate","params":["x"]})", false,
     R"({"id":[1,null,"x",[]],"result":null,"error":"Authentication required."})"},
    // A Lua table keeps no null member, and one without members is an empty array.
    {R"({"id":[{"k":"v","n":null}],"method":"authenticate","params":["x"]})", false,
     R"({"id":[{"k":"v"}],"result":null,"error":"Authentication required."})"},
    {R"({"id":{},"method":"authenticate","params":["x"]})", false,
     R"({"id":[],"result":null,"error":"Authentication required."})"},
    {R"({"id":{"k":null},"method":"authenticate","params":["x"]})", false,
     R"({"id":[],"result":null,"error":"Authentication required."})"},
    // Without an id there is no answer, granted or not.
    {R"({"id":null,"method":"authenticate","params":["s3cret"]})", true, ""},
    {R"({"method":"authenticate","params":["x"]})", false, ""},
    // Comments are skipped, and what follows the first value is ignored.
    {" /* c */ {\"id\":5, // line\n\"method\":\"authenticate\",\"params\":[\"s3\\u0063ret\"]} {\"id\":6}",
     true, R"({"id":5,"result":true,"error":null})"},
    // The credential is the first parameter of the method authenticate, a string.
    {R"({"id":5,"method":"authenticate","params":{"1":"s3cret"}})", false,
     R"({"id":5,"result":null,"error":"Authentication required."})"},
    {R"({"id":5,"method":"authenticate","params":"s3cret"})", false,
     R"({"id":5,"result":null,"error":"Authentication required."})"},
    {R"({"id":5,"method":"authenticate"})", false,
     R"({"id":5,"result":null,"error":"Authentication required."})"},
    {R"({"id":5,"method":"authenticate","params":[5]})", false,
     R"({"id":5,"result":null,"error":"Authentication required."})"},
    {R"({"id":5,"method":"authenticate","params":[null,"s3cret"]})", false,
     R"({"id":5,"result":null,"error":"Authentication required."})"},
    {R"({"id":5,"method":"farwarden.getVersion","params":["s3cret"]})", false,
     R"({"id":5,"result":null,"error":"Authentication required."})"},
    {R"({"id":5,"method":5,"params":["s3cret"]})", false,
     R"({"id":5,"result":null,"error":"Authentication required."})"},
    // What JSON.lua cannot read, or what is no object, gets no answer.
    {R"({"id":5 "method":"authenticate","params":["s3cret"]})", false, ""},
    {R"({"id":5,"method":"authenticate","params":["s3cret"],})", false, ""},
    {R"({"id":5,"method":"authenticate","params":["s3cret",]})", false, ""},
    {R"({"id":.5,"method":"authenticate","params":["s3cret"]})", false, ""},
    {R"({"id":NaN,"method":"authenticate","params":["s3cret"]})", false, ""},
    {R"({"id":'a',"method":"authenticate","params":["s3cret"]})", false, ""},
    {"\xef\xbb\xbf{\"id\":5,\"method\":\"authenticate\",\"params\":[\"s3cret\"]}", false, ""},
    {R"([{"id":5,"method":"authenticate","params":["s3cret"]}])", false, ""},
    {R"("{}")", false, ""},
};

TEST(AuthRequestTest, AnAuthenticationIsAnsweredAsTheScriptsAnsweredIt) {
    for (const AuthCase& c : AUTH_CASES) {
        SCOPED_TRACE(c.request);
        const AuthRequest request = readAuthRequest(c.request);
        const bool granted = request.authenticate && request.secret == "s3cret";
        EXPECT_EQ(granted, c.granted);
        // What is no object is closed without an answer.
        EXPECT_EQ(request.readable ? authAnswer(request, granted) : std::string(), c.answer);
    }
}

struct SamePeerCase {
    const char* name;
    OSIL::Peer requester;
    OSIL::Peer candidate;
    bool same;
};

const OSIL::Peer OWN{OSIL::PeerStanding::OwnUser, 0, "127.0.0.1"};
const OSIL::Peer OTHER{OSIL::PeerStanding::OtherLocalUser, 65534, "127.0.0.1"};
const OSIL::Peer ANOTHER{OSIL::PeerStanding::OtherLocalUser, 65533, "127.0.0.2"};
const OSIL::Peer OTHER_UNKNOWN{OSIL::PeerStanding::OtherLocalUser, std::nullopt, "127.0.0.1"};
const OSIL::Peer FAR{OSIL::PeerStanding::OffMachine, std::nullopt, "192.0.2.7"};
const OSIL::Peer FARTHER{OSIL::PeerStanding::OffMachine, std::nullopt, "192.0.2.8"};
const OSIL::Peer SERIAL{}; // no address

TEST(SamePeerTest, ADataConnectionIsHeldToTheRequester) {
    const SamePeerCase cases[] = {
        {"a local requester: the same user", OTHER, OTHER, true},
        {"a local requester: another user", OTHER, ANOTHER, false},
        {"a local requester: this user", OTHER, OWN, false},
        {"a local requester: a local peer of no known user", OTHER, OTHER_UNKNOWN, false},
        {"a local requester: off this machine", OTHER, FAR, false},
        {"a local requester of no known user: this user", OTHER_UNKNOWN, OWN, true},
        {"a local requester of no known user: another", OTHER_UNKNOWN, OTHER, false},
        {"this user's requester: this user", OWN, OWN, true},
        {"this user's requester: another", OWN, OTHER, false},
        {"a requester off this machine: the same address", FAR, FAR, true},
        {"a requester off this machine: another address", FAR, FARTHER, false},
        {"a requester off this machine: a local peer", FAR, OWN, false},
        {"a serial line: this user", SERIAL, OWN, true},
        {"a serial line: another user", SERIAL, OTHER, false},
        {"a serial line: off this machine", SERIAL, FAR, false},
        {"a serial line: an unknown peer", SERIAL, SERIAL, false},
    };
    for (const SamePeerCase& c : cases)
        EXPECT_EQ(isSamePeer(c.requester, c.candidate), c.same) << c.name;
}

} // namespace
