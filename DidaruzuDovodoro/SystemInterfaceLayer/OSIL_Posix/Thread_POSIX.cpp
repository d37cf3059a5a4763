// Threads over pthreads: a start gate stands for "created suspended", an eventfd event marks the
// end, and fault signals inside a thread body are caught on an alternate stack and logged.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StructuredException.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cxxabi.h>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace DidaruzuDovodoro::OSIL {

// Shared by the thread object and its OS thread, so the thread's own bookkeeping stays valid
// when a thread that outlived its join window finishes after its object is gone.
struct ThreadImpl {
    enum class Gate { Held, Go, Cancel };

    std::mutex mutex;
    std::condition_variable gateChanged;
    Gate gate = Gate::Held;
    bool idKnown = false; // under mutex; set by the new thread before it waits at its gate

    std::atomic<uint32_t> threadId{0};
    pthread_t pthread{};
    std::shared_ptr<EventObject> end; // manual reset; set when the body is over
    std::atomic<bool> isStarted{false};
    std::atomic<uint32_t> exitCode{0};
    std::atomic<int> priority{Thread::NORMAL};
    std::string name;
    std::shared_ptr<Logger> logger; // under mutex
    Thread* owner = nullptr;
    uint32_t (*body)(Thread*) = nullptr; // the final run(), fixed by resume
    std::function<uint32_t()> function;  // replaces body when set (setBody)

    std::shared_ptr<Logger> getLogger() {
        std::lock_guard<std::mutex> lock(mutex);
        return logger;
    }

    std::shared_ptr<Logger> getEnabledLogger() {
        auto log = getLogger();
        return isLoggingOn(log) ? log : nullptr;
    }

    std::wstring wideName() const { return widen(name); }
    std::wstring handleText() const { return fmt::format(L"{:08X}", reinterpret_cast<uintptr_t>(end.get())); }
};

namespace {

std::atomic<uint32_t> g_destructorJoinTimeout{5000};

std::wstring idText(uint32_t id) {
    return fmt::format(L"0x{:x}", id);
}

// Thread names are limited to 15 bytes; cut at a UTF-8 character boundary.
std::string osThreadName(const std::string& name) {
    if (name.size() <= 15)
        return name;
    size_t length = 15;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    return name.substr(0, length);
}

// Windows priorities are relative to the process class: offsets from the process nice value.
int niceOffset(int priority) {
    static constexpr int offsets[] = {10, 5, 0, -5, -10, -20};
    return offsets[priority];
}

int processNice() {
    static const int base = [] {
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, 0);
        return errno != 0 ? 0 : value;
    }();
    return base;
}

// --- fault capture -------------------------------------------------------------------------

constexpr uint32_t CODE_ACCESS_VIOLATION = EXCEPTION_ACCESS_VIOLATION_CODE;
constexpr uint32_t CODE_INT_DIVIDE_BY_ZERO = EXCEPTION_INT_DIVIDE_BY_ZERO_CODE;
constexpr uint32_t CODE_ILLEGAL_INSTRUCTION = EXCEPTION_ILLEGAL_INSTRUCTION_CODE;

struct FaultState {
    sigjmp_buf jump;
    volatile sig_atomic_t armed = 0;
    int signo = 0;
    void* address = nullptr;
    uintptr_t programCounter = 0;
    bool write = false;
};

thread_local FaultState* t_fault = nullptr;

constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previousActions[sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]];

void faultHandler(int signo, siginfo_t* info, void* context) {
    FaultState* state = t_fault;
    if (state != nullptr && state->armed) {
        state->armed = 0;
        state->signo = signo;
        state->address = info->si_addr;
        state->write = false;
        state->programCounter = 0;
#if defined(__x86_64__)
        // Bit 1 of the page-fault error code: the access was a write.
        if (signo == SIGSEGV && context != nullptr)
            state->write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
        if (context != nullptr)
            state->programCounter =
                static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
        (void)context;
#endif
        siglongjmp(state->jump, 1);
    }
    // Not inside a thread body: put back what was there and let it act.
    for (size_t i = 0; i < sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]; ++i) {
        if (FAULT_SIGNALS[i] == signo)
            sigaction(signo, &g_previousActions[i], nullptr);
    }
    if (info->si_code <= 0)
        raise(signo); // sent, not a fault: delivered again once this handler returns
    // A real fault repeats when the instruction is retried under the restored action.
}

void installFaultHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &faultHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]; ++i)
            sigaction(FAULT_SIGNALS[i], &action, &g_previousActions[i]);
    });
}

uint32_t codeForSignal(int signo) {
    switch (signo) {
    case SIGFPE:
        return CODE_INT_DIVIDE_BY_ZERO;
    case SIGILL:
        return CODE_ILLEGAL_INSTRUCTION;
    default:
        return CODE_ACCESS_VIOLATION;
    }
}

// The handler needs a stack of its own to report a stack overflow.
class AlternateSignalStack {
public:
    AlternateSignalStack() {
        const long minimum = sysconf(_SC_SIGSTKSZ);
        m_size = std::max<size_t>(64 * 1024, minimum > 0 ? static_cast<size_t>(minimum) : 0);
        m_memory.reset(new char[m_size]);
        stack_t stack{};
        stack.ss_sp = m_memory.get();
        stack.ss_size = m_size;
        m_installed = sigaltstack(&stack, nullptr) == 0;
    }
    ~AlternateSignalStack() {
        if (m_installed) {
            stack_t disable{};
            disable.ss_flags = SS_DISABLE;
            sigaltstack(&disable, nullptr);
        }
    }
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    std::unique_ptr<char[]> m_memory;
    size_t m_size = 0;
    bool m_installed = false;
};

void logAsyncException(ThreadImpl& impl, const FaultState& fault) {
    auto log = impl.getLogger();
    if (!log)
        return;
    const uint32_t code = codeForSignal(fault.signo);
    std::wstring text = fmt::format(
        L"Error: unhandled async exception raised by thread: {}  Thread ID: 0x{:08X}  Code: 0x{:08X}",
        impl.wideName(), impl.threadId, code);
    text.resize(std::min<size_t>(text.size(), 255));
    log->fatal(text);
    if (code == CODE_ACCESS_VIOLATION) {
        text = fmt::format(L"Access violation; attempted to {} location 0x{:x}",
                           fault.write ? L"write" : L"read", reinterpret_cast<uintptr_t>(fault.address));
        text.resize(std::min<size_t>(text.size(), 255));
        log->fatal(text);
    }
}

// The forced-unwind handler binds a reference to an exception object the runtime reports as
// null, which UBSan's null check flags although nothing is read through it. Not inlined, so the
// exemption is not lost in the callers' code.
template <class Body>
__attribute__((noinline, no_sanitize("null"))) void runLogged(ThreadImpl& impl, Body&& body) {
    const std::wstring prefix = L"Thread: <" + impl.wideName() + L"> handle: <" + impl.handleText() +
                                L"> ID: <" + idText(impl.threadId) + L"> ";
    try {
        BRONTHEIM_LOG(impl.getLogger(), info, prefix + L"started");
        impl.exitCode = body();
        BRONTHEIM_LOG(impl.getLogger(), info, prefix + L"finished");
    } catch (abi::__forced_unwind&) {
        throw; // exitCurrentThread: let the thread end
    } catch (const std::exception& e) {
        if (auto log = impl.getEnabledLogger()) {
            log->error(L"ERROR: unhandled exception raised by thread: " + impl.wideName());
            log->error(L"  Thread ID: " + idText(impl.threadId));
            log->error(L"  Description: " + widen(e.what()));
        }
    } catch (...) {
        if (auto log = impl.getEnabledLogger()) {
            log->error(L"ERROR:  unknown unhandled exception thrown by thread: " + impl.wideName());
            log->error(L"\t Thread ID: " + idText(impl.threadId));
        }
    }
}

// Runs the body with fault capture armed; a fault jumps back here and is logged.
template <class Body> void runProtected(ThreadImpl& impl, Body&& body) {
    FaultState fault;
    t_fault = &fault;
    if (sigsetjmp(fault.jump, 1) == 0) {
        fault.armed = 1;
        runLogged(impl, body);
        fault.armed = 0;
    } else {
        logAsyncException(impl, fault);
    }
    t_fault = nullptr;
}

} // namespace

bool runWithFaultCapture(const std::function<void()>& body, StructuredException& fault) {
    installFaultHandlers();
    FaultState* const outer = t_fault;
    FaultState state;
    t_fault = &state;
    bool completed = true;
    if (sigsetjmp(state.jump, 1) == 0) {
        state.armed = 1;
        try {
            body();
        } catch (...) {
            state.armed = 0;
            t_fault = outer;
            throw;
        }
        state.armed = 0;
    } else {
        completed = false;
        fault.code = codeForSignal(state.signo);
        fault.programCounter = state.programCounter;
        fault.address = reinterpret_cast<uintptr_t>(state.address);
        fault.write = state.write;
    }
    t_fault = outer;
    return completed;
}

namespace {

// Marks the end on every way out of the thread, including exitCurrentThread's unwinding.
class EndSignal {
public:
    explicit EndSignal(ThreadImpl& impl) : m_impl(impl) {}
    ~EndSignal() {
        t_fault = nullptr;
        m_impl.end->set();
    }
    EndSignal(const EndSignal&) = delete;
    EndSignal& operator=(const EndSignal&) = delete;

private:
    ThreadImpl& m_impl;
};

} // namespace

Thread::Thread(std::shared_ptr<Logger> logger, const std::string& name, int priority)
    : m_impl(std::make_shared<ThreadImpl>()) {
    m_impl->name = name;
    m_impl->logger = std::move(logger);
    m_impl->owner = this;
    createOsThread(priority);
}

Thread::Thread(std::shared_ptr<Logger> logger, const std::wstring& name, int priority)
    : Thread(std::move(logger), narrow(name), priority) {}

void Thread::createOsThread(int priority) {
    m_impl->end = createEventObject(true, false);
    if (!m_impl->end)
        throw std::runtime_error("Thread::start() failed to create thread.");
    installFaultHandlers();

    if (isValidPriority(priority))
        m_impl->priority = priority;
    else
        logInvalidPriority(priority);

    // Nothing here waits for the new thread to be scheduled: it takes its priority and makes
    // its id known before it waits at its gate (getId waits for that, when asked). The name is
    // given at once, so the thread is listed under it as soon as this returns.
    auto* arg = new std::shared_ptr<ThreadImpl>(m_impl);
    if (pthread_create(&m_impl->pthread, nullptr, &Thread::threadEntry, arg) != 0) {
        delete arg;
        throw std::runtime_error("Thread::start() failed to create thread.");
    }
    pthread_setname_np(m_impl->pthread, osThreadName(m_impl->name).c_str());
}

void* Thread::threadEntry(void* arg) {
    std::shared_ptr<ThreadImpl> impl = std::move(*static_cast<std::shared_ptr<ThreadImpl>*>(arg));
    delete static_cast<std::shared_ptr<ThreadImpl>*>(arg);
    applyNice(0, impl->priority); // 0: the calling thread
    {
        std::unique_lock<std::mutex> lock(impl->mutex);
        impl->threadId = OSIL::getCurrentThreadId();
        impl->idKnown = true;
        impl->gateChanged.notify_all();
        impl->gateChanged.wait(lock, [&] { return impl->gate != ThreadImpl::Gate::Held; });
        if (impl->gate == ThreadImpl::Gate::Cancel) {
            lock.unlock();
            impl->end->set();
            return nullptr;
        }
    }

    EndSignal endSignal(*impl);
    AlternateSignalStack signalStack;
    if (impl->threadId != OSIL::getCurrentThreadId())
        OSIL_Assert("getId() == Thread::getCurrentThreadId()", __FILE__, __LINE__);
    if (impl->function) {
        runProtected(*impl, impl->function);
    } else {
        Thread* owner = impl->owner;
        auto* body = impl->body;
        runProtected(*impl, [owner, body] { return body(owner); });
    }
    return nullptr;
}

Thread::~Thread() {
    if (!m_impl->isStarted) {
        // Never resumed: let the waiting OS thread go without running the body.
        {
            std::lock_guard<std::mutex> lock(m_impl->mutex);
            m_impl->gate = ThreadImpl::Gate::Cancel;
        }
        m_impl->gateChanged.notify_all();
        pthread_join(m_impl->pthread, nullptr);
        return;
    }
    if (join(g_destructorJoinTimeout.load())) {
        pthread_join(m_impl->pthread, nullptr);
        return;
    }
    BRONTHEIM_LOG(m_impl->getLogger(), error,
                  L"ERROR:  OSIL::Thread::~Thread terminating thread " + idText(m_impl->threadId.load()));
    // Threads are never killed: the body finishes on its own; its bookkeeping stays alive.
    pthread_detach(m_impl->pthread);
}

void Thread::resume() {
    if (m_impl->isStarted) {
        OSIL_Assert("!m_impl->m_isStarted", __FILE__, __LINE__);
        return;
    }
    m_impl->isStarted = true;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        // Resolve run() now, while the object is whole: an owner that destroys the thread
        // object before the new thread gets going must not leave it calling a pure virtual.
#if defined(__clang__)
        // clang cannot bind a member function: the fuzz builds call through the object.
        m_impl->body = [](Thread* self) { return self->run(); };
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
        m_impl->body = reinterpret_cast<uint32_t (*)(Thread*)>(this->*(&Thread::run));
#pragma GCC diagnostic pop
#endif
        m_impl->gate = ThreadImpl::Gate::Go;
    }
    m_impl->gateChanged.notify_all();
    BRONTHEIM_LOG(m_impl->getLogger(), info,
                  L"Thread: <" + m_impl->wideName() + L"> handle: <" + m_impl->handleText() +
                      L"> Caller's ID: <" + idText(OSIL::getCurrentThreadId()) + L"> ResumeThread");
}

void Thread::setBody(std::function<uint32_t()> body) {
    if (m_impl->isStarted) {
        OSIL_Assert("!m_impl->m_isStarted", __FILE__, __LINE__);
        return;
    }
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->function = std::move(body);
}

bool Thread::join(uint32_t timeoutMs) {
    if (getId() == getCurrentThreadId()) {
        OSIL_Assert("getId() != Thread::getCurrentThreadId()", __FILE__, __LINE__);
        return false; // a thread cannot see its own end
    }
    if (!m_impl->isStarted)
        return true;
    return m_impl->end->waitFor(timeoutMs);
}

bool Thread::isRunning() const {
    if (!m_impl->isStarted)
        return false;
    return !m_impl->end->tryAcquire();
}

uint32_t Thread::getExitCode() {
    if (getId() != getCurrentThreadId())
        join(INFINITE_WAIT);
    return m_impl->exitCode;
}

uint32_t Thread::getId() const {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    m_impl->gateChanged.wait(lock, [this] { return m_impl->idKnown; });
    return m_impl->threadId;
}

Thread::Priority Thread::getPriority() const {
    return static_cast<Priority>(m_impl->priority.load());
}

bool Thread::isValidPriority(int priority) {
    return priority >= LOWEST && priority <= TIME_CRITICAL;
}

void Thread::logInvalidPriority(int priority) {
    BRONTHEIM_LOG(
        m_impl->getLogger(), error,
        fmt::format(L"DidaruzuDovodoro::OSIL::Thread::setPriorityInvalid thread priority: {}", priority));
}

void Thread::applyNice(uint32_t threadId, int priority) {
    // Best effort: raising a priority is refused to unprivileged processes.
    const int nice = std::clamp(processNice() + niceOffset(priority), -20, 19);
    setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice);
}

void Thread::setPriority(int priority) {
    if (!isValidPriority(priority)) {
        logInvalidPriority(priority);
        return;
    }
    applyNice(getId(), priority);
    m_impl->priority = priority;
}

void Thread::setLogger(std::shared_ptr<Logger> logger) {
    if (!logger)
        return;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->logger = std::move(logger);
}

std::string Thread::getName() const {
    return m_impl->name;
}

OSHandle Thread::getHandle() const {
    return m_impl->end;
}

pthread_t Thread::getNativeHandle() const {
    return m_impl->pthread;
}

uint32_t Thread::getCurrentThreadId() {
    return OSIL::getCurrentThreadId();
}

void Thread::exitCurrentThread() {
    pthread_exit(nullptr);
}

void Thread::setDestructorJoinTimeout(uint32_t timeoutMs) {
    g_destructorJoinTimeout = timeoutMs;
}

uint32_t Thread::getDestructorJoinTimeout() {
    return g_destructorJoinTimeout;
}

} // namespace DidaruzuDovodoro::OSIL
