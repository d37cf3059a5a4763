// A probe module for the display's host test: listens to the host's keypad service with the keys
// enabled and reports each key event it hears ("pressed plus", ...).
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "Main/Keypad/R7KeypadServiceV1.h"
#include "testing/support/ProbeModule.h"

#include <memory>

namespace {

// Turns each key callback into one report line. It holds the report by reference, so the report
// must outlive the last callback.
class ReportingReceiver : public DidaruzuDovodoro::R7KeypadEventReceiver {
public:
    explicit ReportingReceiver(testsupport::ProbeReport& report) : m_report(report) {}
    void playPressed() override { m_report.add("pressed play"); }
    void plusPressed() override { m_report.add("pressed plus"); }
    void minusPressed() override { m_report.add("pressed minus"); }
    void operatorPressed() override { m_report.add("pressed operator"); }

private:
    testsupport::ProbeReport& m_report;
};

class KeypadProbe : public testsupport::ProbeModule {
public:
    // Undoes probe(): the receiver is unregistered while both pointers are still held, and only
    // then are they released. When the lookup failed both are null and nothing is unregistered,
    // and the same goes for a second call.
    void shutdown() override {
        if (m_keypad && m_receiver)
            m_keypad->unregisterReceiver(m_receiver);
        m_keypad.reset();
        m_receiver.reset();
    }

protected:
    void probe() override {
        using DidaruzuDovodoro::R7KeypadServiceV1;
        m_keypad = DidaruzuDovodoro::lookupService<R7KeypadServiceV1>(getServiceDirectory(),
                                                                      R7KeypadServiceV1::REGISTRATION_NAME);
        if (!m_keypad) {
            m_report.add("no keypad service");
            return;
        }
        // The receiver is registered before the keys are enabled, so it is in place for the first
        // key event. "listening" comes last: whoever reads that line knows that enableKeys() has
        // returned.
        m_receiver = std::make_shared<ReportingReceiver>(m_report);
        m_keypad->registerReceiver(m_receiver);
        m_keypad->enableKeys();
        m_report.add("listening");
    }

private:
    std::shared_ptr<DidaruzuDovodoro::R7KeypadServiceV1> m_keypad;
    std::shared_ptr<ReportingReceiver> m_receiver;
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(KeypadProbe);
