/*
 * Keeps the part of the fake registry that runs a method: invoke() looks it up by name, calls it
 * with a request that holds no parameters and a response that keeps everything as text, then
 * returns that text or throws. The registry's mutex guards the lookup only, not the call.
 */
#include "testing/dialogue/FakeServices.h"

namespace dialoguetest {

namespace {

// Reports a count of 0, and the getters throw std::out_of_range. A method that reads a parameter
// without checking the count therefore fails out of invoke(), unless it catches the exception
// itself.
class NoParameters : public DidaruzuDovodoro::Scripting::Request {
public:
    int getParamCount() const override { return 0; }
    double getNumberParam(int) const override { throw std::out_of_range("no parameters"); }
    int getIntParam(int) const override { throw std::out_of_range("no parameters"); }
    std::string getStringParam(int) const override { throw std::out_of_range("no parameters"); }
};

class TextResponse : public DidaruzuDovodoro::Scripting::Response {
public:
    void setResult(std::string value) override { result = std::move(value); }
    // std::to_string writes six decimals, so 2.5 becomes "2.500000", while the int overload turns
    // 2 into "2".
    void setResult(double value) override { result = std::to_string(value); }
    void setResult(int value) override { result = std::to_string(value); }
    void setNullResult() override { result = "null"; }
    void setError(std::string message) override { error = std::move(message); }

    std::string result;
    // Kept apart from result, so that an error with an empty message still counts as one.
    std::optional<std::string> error;
};

} // namespace

std::string FakeMethodRegistry::invoke(const std::string& name) {
    std::shared_ptr<DidaruzuDovodoro::Scripting::Method> method;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_methods.find(name);
        if (it == m_methods.end())
            throw std::runtime_error("no method " + name);
        // The shared_ptr copy keeps the method alive once the lock is gone. Calling it outside the
        // lock lets the method register or deregister methods, itself included, without deadlock.
        method = it->second;
    }
    NoParameters request;
    TextResponse response;
    method->invoke(request, response);
    // An error wins over a result set in the same call. A method that sets neither gives an empty
    // string.
    if (response.error)
        throw std::runtime_error(*response.error);
    return response.result;
}

} // namespace dialoguetest
