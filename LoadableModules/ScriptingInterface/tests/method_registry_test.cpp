// The method registry: requests run from text to response text, what becomes of unreadable
// requests and of errors in methods, and registration while requests run.
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"

#include "LoadableModules/ScriptingInterface/json/JsonParseException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using DidaruzuDovodoro::Scripting::Method;
using DidaruzuDovodoro::Scripting::Request;
using DidaruzuDovodoro::Scripting::Response;
using ScriptingInterface::MethodRegistry;

namespace {

class FunctionMethod : public Method {
public:
    using Body = std::function<void(Request&, Response&)>;
    FunctionMethod(std::string name, Body body) : Method(std::move(name)), m_body(std::move(body)) {}
    void invoke(Request& request, Response& response) override { m_body(request, response); }

private:
    Body m_body;
};

std::shared_ptr<Method> method(const std::string& name, FunctionMethod::Body body) {
    return std::make_shared<FunctionMethod>(name, std::move(body));
}

class MethodRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        registry.registerMethod(method("addNumbers", [](Request& request, Response& response) {
            response.setResult(request.getIntParam(0) + request.getIntParam(1));
        }));
        registry.registerMethod(method(
            "int", [](Request& request, Response& response) { response.setResult(request.getIntParam(0)); }));
        registry.registerMethod(method("number", [](Request& request, Response& response) {
            response.setResult(request.getNumberParam(0));
        }));
        registry.registerMethod(method("string", [](Request& request, Response& response) {
            response.setResult(request.getStringParam(0));
        }));
        registry.registerMethod(method("count", [](Request& request, Response& response) {
            response.setResult(request.getParamCount());
        }));
        registry.registerMethod(method("param", [](Request& request, Response& response) {
            response.setResult(request.getStringParam(request.getIntParam(0)));
        }));
        registry.registerMethod(method("both", [](Request&, Response& response) {
            response.setResult(std::string("partial"));
            response.setError("also failed");
        }));
        registry.registerMethod(method("resetResult", [](Request&, Response& response) {
            response.setResult(1);
            response.setNullResult();
        }));
        registry.registerMethod(method("throwsAfterResult", [](Request&, Response& response) {
            response.setResult(42);
            throw std::runtime_error("it broke");
        }));
        registry.registerMethod(method("throwsInt", [](Request&, Response& response) {
            response.setResult(42);
            throw 3;
        }));
        registry.registerMethod(method(
            "throwsParse", [](Request&, Response&) { throw ScriptingInterface::JsonParseException(); }));
    }

    // The response text, or none when invoke refused the request (and left the text alone).
    std::optional<std::string> run(const std::string& request) {
        std::string response = "untouched";
        if (!registry.invoke(request, response)) {
            EXPECT_EQ("untouched", response);
            return std::nullopt;
        }
        return response;
    }

    MethodRegistry registry;
};

std::string call(const std::string& name, const std::string& params, const std::string& id = "1") {
    return "{\"method\":\"" + name + "\",\"id\":" + id + ",\"params\":" + params + "}";
}

std::string reply(const std::string& error, const std::string& result, const std::string& id = "1") {
    return "{\"error\":" + error + ",\"id\":" + id + ",\"result\":" + result + "}";
}

} // namespace

TEST_F(MethodRegistryTest, RequestsAreAnsweredWithErrorIdAndResult) {
    struct Case {
        std::string request;
        std::string response;
    };
    const std::vector<Case> cases = {
        {call("addNumbers", "[2,3]", "7"), reply("null", "5", "7")},
        {call("addnumbers", "[2,3]", "7"), reply("\"method name not found\"", "null", "7")},
        {call("", "[]"), reply("\"method name not found\"", "null")},
        // Member order and other members of the request do not matter.
        {"{\"params\":[1,2],\"extra\":{},\"id\":2,\"method\":\"addNumbers\"}", reply("null", "3", "2")},
        {" {\"method\":\"count\",\"id\":3,\"params\":[1,[],{}]} trailing", reply("null", "3", "3")},
        // Ids of any kind but null are written back as the registry's writer writes them.
        {call("count", "[]", "0"), reply("null", "0", "0")},
        {call("count", "[]", "\"\""), reply("null", "0", "\"\"")},
        {call("count", "[]", "{}"), reply("null", "0", "{}")},
        {call("count", "[]", "1.0"), reply("null", "0", "1.0")},
        {call("count", "[]", "1e1"), reply("null", "0", "10")},
        {call("count", "[]", "-0"), reply("null", "0", "-0")},
        {call("count", "[]", "{\"b\":1,\"a\":[1.50,\"x/y\"]}"),
         reply("null", "0", "{\"a\":[1.50,\"x\\/y\"],\"b\":1}")},
        {call("count", "[]", "false"), reply("null", "0", "false")},
        // Parameters.
        {call("int", "[2.9]"), reply("null", "2")},
        {call("int", "[-2.9]"), reply("null", "-2")},
        {call("int", "[1e10]"), reply("null", "2147483647")},
        {call("int", "[-1e10]"), reply("null", "-2147483648")},
        {call("number", "[2.75]"), reply("null", "3")},
        {call("number", "[0.4]"), reply("null", "0")},
        {call("string", "[\"a\\u0041\\tb\\\"\"]"), reply("null", "\"a\\tb\\\"\"")},
        {call("param", "[1,\"a\",\"b\"]"), reply("null", "\"a\"")},
        {call("addNumbers", "[]"), reply("\"requested method parameter position was too large\"", "null")},
        {call("addNumbers", "[1]"), reply("\"requested method parameter position was too large\"", "null")},
        {call("param", "[-1]"), reply("\"requested method parameter position was too large\"", "null")},
        {call("param", "[3,\"a\",\"b\"]"),
         reply("\"requested method parameter position was too large\"", "null")},
        {call("int", "[\"2\"]"), reply("\"requested parameter could not be converted to a number\"", "null")},
        {call("number", "[null]"),
         reply("\"requested parameter could not be converted to a number\"", "null")},
        {call("string", "[2]"), reply("\"requested parameter could not be converted to a string\"", "null")},
        {call("string", "[[\"a\"]]"),
         reply("\"requested parameter could not be converted to a string\"", "null")},
        // What a method leaves, and what an exception from it replaces.
        {call("both", "[]"), reply("\"also failed\"", "\"partial\"")},
        {call("resetResult", "[]"), reply("null", "null")},
        {call("throwsAfterResult", "[]"), reply("\"it broke\"", "null")},
        {call("throwsInt", "[]"), reply("\"an unexpected exception was encountered\"", "null")},
        {call("throwsParse", "[]"), reply("\"an unexpected exception was encountered\"", "null")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(c.response, run(c.request).value_or("(no response)"));
    }
}

TEST_F(MethodRegistryTest, UnreadableRequestsGetNoResponse) {
    const std::vector<std::string> requests = {
        "",
        "not json",
        "{\"method\":\"count\",\"id\":1,\"params\":[}",
        "[{\"method\":\"count\",\"id\":1,\"params\":[]}]",
        "\"count\"",
        "{\"id\":1,\"params\":[]}",
        "{\"method\":1,\"id\":1,\"params\":[]}",
        "{\"method\":null,\"id\":1,\"params\":[]}",
        "{\"method\":\"count\",\"params\":[]}",
        call("count", "[]", "null"),
        "{\"method\":\"count\",\"id\":1}",
        call("count", "{}"),
        call("count", "\"[]\""),
        call("count", "null"),
        // Unreadable before any method runs.
        call("addNumbers", "[2,3" + std::string(70, '[') + std::string(70, ']') + "]"),
        call("addNumbers", "[1e999]"),
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request);
        EXPECT_FALSE(run(request).has_value());
    }
    // The registry stays usable.
    EXPECT_EQ(reply("null", "5"), run(call("addNumbers", "[2,3]")));
}

TEST_F(MethodRegistryTest, ANameIsRegisteredOnceAndTheFirstMethodStays) {
    auto second = method("addNumbers", [](Request&, Response& response) { response.setResult(-1); });
    EXPECT_FALSE(registry.registerMethod(second));
    EXPECT_EQ(reply("null", "5"), run(call("addNumbers", "[2,3]")));
    EXPECT_NE(second, registry.find("addNumbers"));
    EXPECT_FALSE(registry.registerMethod(nullptr));

    EXPECT_FALSE(registry.deregisterMethod("getTickCount"));
    EXPECT_FALSE(registry.deregisterMethod("addnumbers"));
    EXPECT_TRUE(registry.deregisterMethod("addNumbers"));
    EXPECT_EQ(nullptr, registry.find("addNumbers"));
    EXPECT_FALSE(registry.deregisterMethod("addNumbers"));
    EXPECT_EQ(reply("\"method name not found\"", "null"), run(call("addNumbers", "[2,3]")));

    EXPECT_TRUE(registry.registerMethod(second));
    EXPECT_EQ(reply("null", "-1"), run(call("addNumbers", "[2,3]")));

    registry.clear();
    EXPECT_EQ(nullptr, registry.find("count"));
    EXPECT_EQ(reply("\"method name not found\"", "null"), run(call("count", "[]")));
}

TEST_F(MethodRegistryTest, AMethodMayChangeTheRegistryAndOutlivesItsOwnDeregistration) {
    std::weak_ptr<Method> watched;
    {
        auto selfRemoving = method("once", [this](Request&, Response& response) {
            // The registry's lock is not held while a method runs.
            EXPECT_TRUE(registry.deregisterMethod("once"));
            EXPECT_TRUE(
                registry.registerMethod(method("later", [](Request&, Response& r) { r.setResult(9); })));
            response.setResult(std::string("done"));
        });
        watched = selfRemoving;
        ASSERT_TRUE(registry.registerMethod(selfRemoving));
    }
    EXPECT_EQ(reply("null", "\"done\""), run(call("once", "[]")));
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(reply("\"method name not found\"", "null"), run(call("once", "[]")));
    EXPECT_EQ(reply("null", "9"), run(call("later", "[]")));
}

TEST_F(MethodRegistryTest, RegistrationsFromOtherThreadsMeetRequestsSafely) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> registrars;
    for (int t = 0; t < 4; ++t) {
        registrars.emplace_back([this, t, &stop] {
            const std::string name = "m" + std::to_string(t);
            while (!stop.load()) {
                registry.registerMethod(
                    method(name, [t](Request&, Response& response) { response.setResult(t); }));
                registry.deregisterMethod(name);
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "m" + std::to_string(i % 4);
        const auto response = run(call(name, "[]"));
        ASSERT_TRUE(response.has_value());
        if (*response != reply("null", std::to_string(i % 4))) {
            ASSERT_EQ(reply("\"method name not found\"", "null"), *response);
        }
    }
    stop = true;
    for (auto& registrar : registrars)
        registrar.join();
    EXPECT_EQ(reply("null", "5"), run(call("addNumbers", "[2,3]")));
}
