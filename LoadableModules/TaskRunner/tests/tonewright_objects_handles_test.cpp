// The handles of Python objects: references owned and released, attributes read and written as
// engine types, callables, global words, texts and the unload prohibitor, against a bare
// interpreter.
#include "LoadableModules/TaskRunner/Tonewright/Objects/Callable.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/GlobalWord.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PyUnicode.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/UnloadProhibitor.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using Tonewright::Callable;
using Tonewright::GlobalWord;
using Tonewright::PythonBackedObject;
using Tonewright::PythonException;
using Tonewright::PyUnicode;
using Tonewright::UnloadProhibitor;
using namespace objectstest;

namespace {

// What a failing operation must leave: the PythonException's message and the pending error.
struct Failure {
    std::string message;
    // The pending error as class and text, for example "RuntimeError: no truth".
    std::string pending;
};

// Runs the operation expecting a PythonException; checks its message, that its error is the
// pending one, and clears it.
void expectPythonFailure(const std::function<void()>& operation, const Failure& expected) {
    // The handler takes a PythonException; another exception type passes through and fails the
    // test by way of the framework.
    try {
        operation();
        ADD_FAILURE() << "no exception; expected " << expected.message;
    } catch (const PythonException& e) {
        EXPECT_EQ(e.message(), expected.message);
        // Read before clear(), which removes the pending error and would leave nothing to compare.
        EXPECT_EQ(pendingError(), expected.pending);
        e.clear();
        EXPECT_FALSE(errorPending());
    }
    // Runs also when nothing was thrown, so an error left by a failing case does not reach the
    // next one.
    clearError();
}

class PythonHandles : public ::testing::Test {
protected:
    // Rebuilds thing in __main__ before each test, with attributes that sit on the edges: text
    // with a zero character and a character beyond 16 bits, integers at and one past both 32-bit
    // limits, and an object whose truth test raises.
    void SetUp() override {
        run("class Thing:\n"
            "    pass\n"
            "class Falsy:\n"
            "    def __bool__(self): raise RuntimeError('no truth')\n"
            "thing = Thing()\n"
            "thing.text = 'h\\u00e9llo \\u20ac'\n"
            "thing.zero = 'a\\x00b'\n"
            "thing.clef = '\\U0001d11e'\n"
            "thing.number = 42\n"
            "thing.minus = -1\n"
            "thing.int_max = 2**31 - 1\n"
            "thing.int_min = -2**31\n"
            "thing.above = 2**31\n"
            "thing.below = -2**31 - 1\n"
            "thing.flag = True\n"
            "thing.one = 1\n"
            "thing.nothing = 0\n"
            "thing.empty = []\n"
            "thing.falsy = Falsy()\n"
            "thing.data = bytearray(b'ab\\x00cd')\n"
            "thing.raw = b'xyz'\n"
            "thing.child = Thing()\n");
        // The handle and the name thing refer to one object, so tests can write through the handle
        // and read back through Python.
        m_thing = eval("thing");
        ASSERT_NE(m_thing.getImpl(), nullptr);
    }

    PythonBackedObject m_thing;
};

TEST_F(PythonHandles, ReadsAttributesOfEachKind) {
    EXPECT_EQ(m_thing.getWStringAttr("text"), L"h\u00e9llo \u20ac");
    // The length is given because a plain literal would end at the zero character, and the reader
    // must return all three.
    EXPECT_EQ(m_thing.getWStringAttr("zero"), std::wstring(L"a\0b", 3));
    // One wchar_t holds U+1D11E, so the expected value relies on a 32-bit wchar_t, as on Linux.
    EXPECT_EQ(m_thing.getWStringAttr("clef"), std::wstring(1, static_cast<wchar_t>(0x1D11E)));

    struct LongCase {
        const char* name;
        int32_t value;
    };
    // A read of -1 must not be taken for a failure: Python's C conversion returns -1 for errors
    // too, and the error indicator tells the two apart. The flag gives 1 because bool is a
    // subclass of int.
    for (const LongCase& c : {LongCase{"number", 42}, LongCase{"minus", -1}, LongCase{"int_max", INT32_MAX},
                              LongCase{"int_min", INT32_MIN}, LongCase{"flag", 1}}) {
        EXPECT_EQ(m_thing.getLongAttr(c.name), c.value) << c.name;
        EXPECT_FALSE(errorPending()) << c.name;
    }

    struct BoolCase {
        const char* name;
        bool value;
    };
    // Truth is Python's: a non-empty text is true and an empty list is false, with no bool
    // required.
    for (const BoolCase& c : {BoolCase{"flag", true}, BoolCase{"one", true}, BoolCase{"text", true},
                              BoolCase{"nothing", false}, BoolCase{"empty", false}}) {
        EXPECT_EQ(m_thing.getBoolAttr(c.name), c.value) << c.name;
    }

    // Byte text ends at its first zero byte, so the five bytes of data give "ab", unlike the wide
    // text above, which keeps its zero. Both bytearray and bytes are accepted.
    EXPECT_EQ(m_thing.getStringAttr("data"), "ab");
    EXPECT_EQ(m_thing.getStringAttr("raw"), "xyz");

    const PythonBackedObject child = m_thing.getAttrObject("child");
    EXPECT_EQ(child, eval("thing.child"));
    EXPECT_NE(child, m_thing);
    EXPECT_TRUE(eval("None").isNone());
    EXPECT_FALSE(child.isNone());
}

TEST_F(PythonHandles, ReadFailuresThrowWithTheirPythonErrorPending) {
    const std::string notFound = "Tonewright::PythonBackedObject::getAttr(): Attribute not found!";
    const std::string missingPending = "AttributeError: 'Thing' object has no attribute 'missing'";
    const std::string notLong =
        "Tonewright::PythonBackedObject::getLongAttr(): Attribute is not a long value!";
    // The text names a C long, but the limit is 32 bits: 2**31 = 2147483648 would fit a 64-bit
    // long and is still refused.
    const std::string overflow = "OverflowError: Python int too large to convert to C long";
    struct Case {
        const char* label;
        std::function<void()> read;
        Failure expected;
    };
    // A missing attribute fails in the shared lookup, so the message is the same for each reader
    // here; a wrong type fails in the reader itself. Where Python raised an error, that one stays
    // pending ("long of a text" keeps Python's TypeError); where it raised none, the message
    // itself becomes a TypeError ("bytes of a text").
    const Case cases[] = {
        {"wide text of a missing attribute",
         [&] { m_thing.getWStringAttr("missing"); },
         {notFound, missingPending}},
        {"wide text of an integer",
         [&] { m_thing.getWStringAttr("number"); },
         {"attribute is not Unicode value.", "TypeError: attribute is not Unicode value."}},
        {"long of a text",
         [&] { m_thing.getLongAttr("text"); },
         {notLong, "TypeError: 'str' object cannot be interpreted as an integer"}},
        {"long above 32 bits", [&] { m_thing.getLongAttr("above"); }, {notLong, overflow}},
        {"long below 32 bits", [&] { m_thing.getLongAttr("below"); }, {notLong, overflow}},
        {"long of a missing attribute", [&] { m_thing.getLongAttr("missing"); }, {notFound, missingPending}},
        {"bool without a truth value",
         [&] { m_thing.getBoolAttr("falsy"); },
         {"Tonewright::PythonBackedObject::getBoolAttr(): attribute has no truth value!",
          "RuntimeError: no truth"}},
        {"bool of a missing attribute", [&] { m_thing.getBoolAttr("missing"); }, {notFound, missingPending}},
        {"bytes of a text",
         [&] { m_thing.getStringAttr("text"); },
         {"Tonewright::PythonBackedObject::getStringAttr(): Attribute is not a string value!",
          "TypeError: Tonewright::PythonBackedObject::getStringAttr(): Attribute is not a string value!"}},
        {"object of a missing attribute",
         [&] { m_thing.getAttrObject("missing"); },
         {notFound, missingPending}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectPythonFailure(c.read, c.expected);
    }
}

TEST_F(PythonHandles, WritesAttributesOfEachKind) {
    m_thing.setAttr("w", std::wstring(L"x\0\u00e9", 3));
    EXPECT_EQ(reprOf("thing.w"), "'x\\x00é'");
    // A wide literal needs its own path to text: C++ prefers converting a pointer to bool over
    // building a std::wstring, and the attribute would become True.
    m_thing.setAttr("literal", L"prompt");
    EXPECT_EQ(reprOf("thing.literal"), "'prompt'");
    m_thing.setAttr("n", int32_t{-5});
    EXPECT_EQ(reprOf("thing.n"), "-5");
    m_thing.setAttr("n", INT32_MIN);
    EXPECT_EQ(reprOf("thing.n"), "-2147483648");
    m_thing.setAttr("yes", true);
    m_thing.setAttr("no", false);
    // Compared with "is", so that an integer 1 or 0 stored in place of a bool would fail.
    EXPECT_EQ(reprOf("(thing.yes is True, thing.no is False)"), "(True, True)");
    m_thing.setAttr("same", m_thing.getAttrObject("child"));
    EXPECT_EQ(reprOf("thing.same is thing.child"), "True");
    // The temporary handle lives until the call returns; the read on the next line shows that the
    // attribute keeps the tuple with a reference of its own.
    m_thing.setAttr("raw_object", eval("(1, 2)").getImpl());
    EXPECT_EQ(reprOf("thing.raw_object"), "(1, 2)");
    EXPECT_FALSE(errorPending());
}

TEST_F(PythonHandles, WriteFailures) {
    const PythonBackedObject frozen = eval("(1, 2)");
    const std::string cannot = "Tonewright::PythonBackedObject::setAttr(): cannot set attribute";
    expectPythonFailure([&] { frozen.setAttr("x", true); },
                        {cannot, "AttributeError: 'tuple' object has no attribute 'x'"});
    expectPythonFailure([&] { frozen.setAttr("x", L"text"); },
                        {cannot, "AttributeError: 'tuple' object has no attribute 'x'"});

    // An empty handle has no Python object to fail on, so the write throws std::invalid_argument
    // and sets no Python error.
    const PythonBackedObject empty;
    const std::string emptyText =
        "Tonewright::PythonBackedObject::setAttr(): getAttr called on empty object.";
    for (const auto& write : std::initializer_list<std::function<void()>>{
             [&] { empty.setAttr("x", int32_t{1}); }, [&] { empty.setAttr("x", true); },
             [&] { empty.setAttr("x", std::wstring(L"t")); }, [&] { empty.setAttr("x", m_thing); }}) {
        try {
            write();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), emptyText);
        }
        EXPECT_FALSE(errorPending());
    }
    // Reads of an empty handle leave the interpreter's error state as it was.
    runRaising("raise KeyError('kept')");
    try {
        empty.getLongAttr("x");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Tonewright::PythonBackedObject::getAttr(): getAttr called on empty object.");
    }
    EXPECT_EQ(pendingError(), "KeyError: 'kept'");
    clearError();
}

TEST_F(PythonHandles, OwnsOneReferenceThroughCopiesAndAssignment) {
    const PythonBackedObject object = eval("object()");
    // Counts are compared with this base and not with fixed numbers, since the interpreter may
    // hold references besides the handle's.
    const long base = referenceCount(object);
    {
        PythonBackedObject copy(object);
        EXPECT_EQ(referenceCount(object), base + 1);
        // Self-assignment must neither add nor drop a reference; releasing the old object before
        // taking the new one could free it in between.
        copy = copy;
        EXPECT_EQ(referenceCount(object), base + 1);
        copy.setImpl(copy.getImpl());
        EXPECT_EQ(referenceCount(object), base + 1);
        EXPECT_EQ(copy, object);

        const PythonBackedObject previous = eval("object()");
        PythonBackedObject other(previous);
        // Taken while both previous and other hold the object, so the assignment must lower it by
        // exactly one.
        const long previousCount = referenceCount(previous);
        other = copy;
        EXPECT_EQ(referenceCount(object), base + 2);
        EXPECT_EQ(referenceCount(previous), previousCount - 1);
        copy.setImpl(nullptr);
        EXPECT_EQ(referenceCount(object), base + 1);
        EXPECT_EQ(copy.getImpl(), nullptr);
    }
    EXPECT_EQ(referenceCount(object), base);

    // A borrowing handle takes a reference of its own, a stealing one takes over the caller's.
    {
        const PythonBackedObject borrowing(object.getImpl(), false);
        EXPECT_EQ(referenceCount(object), base + 1);
    }
    {
        Tonewright::GilStateGuard guard;
        // This reference is meant for the stealing handle, which releases it at the end of the
        // block; the count is base + 1 and not base + 2 because the handle adds none.
        Py_INCREF(object.getImpl());
        const PythonBackedObject stealing(object.getImpl(), true);
        EXPECT_EQ(referenceCount(object), base + 1);
    }
    EXPECT_EQ(referenceCount(object), base);
}

TEST_F(PythonHandles, TheLastHandleReleasesTheObject) {
    // The watch is kept in a global because a weak reference that dies before its object never
    // runs its callback. Once make returns, the handle has the one strong reference.
    run("import weakref\n"
        "released = []\n"
        "def make():\n"
        "    o = Thing()\n"
        "    global watch\n"
        "    watch = weakref.ref(o, lambda r: released.append(True))\n"
        "    return o\n");
    {
        PythonBackedObject first = eval("make()");
        PythonBackedObject second(first);
        first.setImpl(nullptr);
        EXPECT_EQ(reprOf("released"), "[]");
    }
    EXPECT_EQ(reprOf("released"), "[True]");
}

TEST(PythonCallable, FromNamesInMain) {
    run("import types\n"
        "def answer(): return 42\n"
        "space = types.SimpleNamespace(hello=lambda: 'hi')\n"
        "value = 5\n"
        "def fails(): return 1 / 0\n" +
        std::string(250, 'a') + " = 7\n");
    const Callable answer("answer");
    const PythonBackedObject result = answer.call();
    EXPECT_EQ(result, eval("42"));
    // The name may be an expression with dots; it is evaluated with the names of __main__ and the
    // builtins, as len shows.
    EXPECT_EQ(Callable("space.hello").call(), eval("'hi'"));
    EXPECT_EQ(Callable("len").getImpl(), eval("len").getImpl());

    struct Case {
        std::string name;
        Failure expected;
    };
    // A name that evaluates to something not callable gets a ValueError that quotes at most 200
    // characters of it, here 200 of 250. A name that cannot be evaluated keeps the error Python
    // raised, a NameError or a SyntaxError.
    const Case cases[] = {
        {"value", {"not callable", "ValueError: name 'value' is not callable"}},
        {std::string(250, 'a'),
         {"not callable", "ValueError: name '" + std::string(200, 'a') + "' is not callable"}},
        {"no_such_name", {"callable name not found", "NameError: name 'no_such_name' is not defined"}},
        {"answer(", {"callable name not found", "SyntaxError: '(' was never closed (<string>, line 1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        expectPythonFailure([&] { Callable callable(c.name); }, c.expected);
    }
    expectPythonFailure([&] { Callable("fails").call(); },
                        {"failed to call callable", "ZeroDivisionError: division by zero"});
}

TEST(PythonCallable, FromObjectsThatMustBeCallable) {
    const PythonBackedObject function = eval("len");
    const Callable fromObject(function.getImpl(), false);
    EXPECT_EQ(fromObject, function);

    // Larger than the small integers CPython shares (-5 to 256), so other uses of the number do
    // not disturb its count.
    const PythonBackedObject number = eval("12345678");
    const long base = referenceCount(number);
    const Failure notCallable{"Callable object must be a Python callable",
                              "TypeError: Callable object must be a Python callable"};
    expectPythonFailure([&] { Callable callable(number.getImpl(), false); }, notCallable);
    EXPECT_EQ(referenceCount(number), base); // the refused object's reference is given back
    // Null is refused with the same error and not kept as an empty handle, although a
    // PythonBackedObject may be empty.
    expectPythonFailure([&] { Callable callable(nullptr, false); }, notCallable);
}

TEST(PythonGlobalWord, ReadsItsAttributes) {
    // The three words differ in what they lack: word_ok has a callable target, word_plain has None
    // there and truth values that are not bools, and word_bare has neither target nor flags, with
    // an integer as its word.
    run("import types\n"
        "def go(): pass\n"
        "word_ok = types.SimpleNamespace(word='ready', target=go, echo=True, enabled=0)\n"
        "word_plain = types.SimpleNamespace(word='stop', target=None, echo=[], enabled='yes')\n"
        "word_bare = types.SimpleNamespace(word=3)\n");
    const GlobalWord ok(eval("word_ok").getImpl(), false);
    EXPECT_EQ(ok.word(), L"ready");
    EXPECT_TRUE(ok.hasCallableTarget());
    EXPECT_EQ(ok.target(), eval("go"));
    EXPECT_TRUE(ok.echo());
    EXPECT_FALSE(ok.enabled());

    const GlobalWord plain(eval("word_plain"));
    EXPECT_FALSE(plain.hasCallableTarget());
    EXPECT_FALSE(plain.echo());
    EXPECT_TRUE(plain.enabled());
    expectPythonFailure([&] { plain.target(); }, {"Callable object must be a Python callable",
                                                  "TypeError: Callable object must be a Python callable"});

    const GlobalWord bare(eval("word_bare").getImpl(), false);
    expectPythonFailure([&] { bare.word(); },
                        {"attribute is not Unicode value.", "TypeError: attribute is not Unicode value."});
    const Failure noTarget{"Tonewright::PythonBackedObject::getAttr(): Attribute not found!",
                           "AttributeError: 'types.SimpleNamespace' object has no attribute 'target'"};
    // A missing target is an error and not a plain false, in contrast to a target of None.
    expectPythonFailure([&] { bare.hasCallableTarget(); }, noTarget);
    expectPythonFailure([&] { bare.target(); }, noTarget);
}

TEST(PythonText, ConvertsWideText) {
    // Nine characters: four of the first word, the zero, four of "tail". The length argument keeps
    // what follows the zero.
    const std::wstring text(L"caf\u00e9\0tail", 9);
    const PyUnicode unicode(text);
    {
        Tonewright::GilStateGuard guard;
        ASSERT_TRUE(PyUnicode_Check(unicode.getImpl()));
        EXPECT_EQ(PyUnicode_GetLength(unicode.getImpl()), 9);
    }
    // The way back gives less than was stored, unlike getWStringAttr, which returns the zero and
    // what follows it.
    EXPECT_EQ(unicode.toWString(), L"caf\u00e9"); // up to the first zero character
    EXPECT_EQ(PyUnicode(std::wstring()).toWString(), L"");

    const PyUnicode fromObject(eval("'\\U0001d11e x'").getImpl(), false);
    EXPECT_EQ(fromObject.toWString(), std::wstring(1, static_cast<wchar_t>(0x1D11E)) + L" x");
    const PyUnicode fromHandle(eval("'from a handle'"));
    EXPECT_EQ(fromHandle.toWString(), L"from a handle");

    const Failure refused{"PyUnicode initialized on non-PyUnicode object.",
                          "ValueError: PyUnicode initialized on non-PyUnicode object."};
    expectPythonFailure([&] { PyUnicode u(eval("b'bytes'").getImpl(), false); }, refused);
    expectPythonFailure([&] { PyUnicode u(nullptr, false); }, refused);
    expectPythonFailure([&] { PyUnicode u(eval("3")); }, refused);
}

class PythonUnloadProhibitor : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers a small module under the name voice in sys.modules, where imports look first,
        // so the prohibitor under test finds these recording methods. The two notification methods
        // log whether they were given voice.notify_task_can_be_unloaded itself, by identity.
        run("import sys, types\n"
            "real_voice = sys.modules.get('voice')\n"
            "voice = types.ModuleType('voice')\n"
            "calls = []\n"
            "class Prohibitor:\n"
            "    answer = True\n"
            "    def is_allowed(self): calls.append('is_allowed'); return self.answer\n"
            "    def _thaw(self): calls.append('_thaw')\n"
            "    def _freeze(self): calls.append('_freeze')\n"
            "    def prohibit(self): calls.append('prohibit')\n"
            "    def allow(self): calls.append('allow')\n"
            "    def _notify_when_allowed(self, f):\n"
            "        calls.append(('_notify_when_allowed', f is voice.notify_task_can_be_unloaded))\n"
            "    def _remove_notification(self, f):\n"
            "        calls.append(('_remove_notification', f is voice.notify_task_can_be_unloaded))\n"
            "def notify_task_can_be_unloaded(): pass\n"
            "voice.task_unload_prohibitor = Prohibitor()\n"
            "voice.notify_task_can_be_unloaded = notify_task_can_be_unloaded\n"
            "sys.modules['voice'] = voice\n");
    }
    void TearDown() override { run("sys.modules['voice'] = real_voice\n"); }
};

TEST_F(PythonUnloadProhibitor, CallsOneMethodPerOperation) {
    const UnloadProhibitor prohibitor;
    prohibitor.enable();
    prohibitor.disable();
    prohibitor.prohibit();
    prohibitor.allow();
    prohibitor.enableNotification();
    prohibitor.disableNotification();
    // The full list is compared, so it also shows that constructing the prohibitor calls none of
    // these methods and that each operation calls one. Mind the pairing: enable thaws and disable
    // freezes.
    EXPECT_EQ(reprOf("calls"), "['_thaw', '_freeze', 'prohibit', 'allow', ('_notify_when_allowed', True), "
                               "('_remove_notification', True)]");

    struct Case {
        const char* answer;
        bool allowed;
    };
    // Of these answers just True itself allows the unload: 1 and 'yes' would pass a Python if
    // statement but are answered with false.
    for (const Case& c : {Case{"True", true}, Case{"1", false}, Case{"'yes'", false}, Case{"False", false}}) {
        run(std::string("Prohibitor.answer = ") + c.answer);
        EXPECT_EQ(UnloadProhibitor().isAllowed(), c.allowed) << c.answer;
    }
}

TEST_F(PythonUnloadProhibitor, FailuresCarryTheOperationsText) {
    // The *args lets one function replace methods with and without a callback argument. Replacing
    // them on the class reaches the object that already exists.
    run("def broken(self, *args): raise RuntimeError('broken')\n"
        "for name in ('is_allowed', '_thaw', '_freeze', 'prohibit', 'allow', '_notify_when_allowed',\n"
        "             '_remove_notification'):\n"
        "    setattr(Prohibitor, name, broken)\n");
    // Constructed without error, because the constructor looks the object up and calls none of the
    // broken methods.
    const UnloadProhibitor prohibitor;
    const std::string head = "Tonewright::UnloadProhibitor::";
    struct Case {
        std::function<void()> operation;
        std::string text;
    };
    const Case cases[] = {
        {[&] { prohibitor.isAllowed(); },
         "isAllowed: unable to call voice.task_unload_prohibitor.is_allowed"},
        {[&] { prohibitor.enable(); }, "enable: unable to call voice.task_unload_prohibitor._thaw"},
        {[&] { prohibitor.disable(); }, "disable: unable to call voice.task_unload_prohibitor._freeze"},
        {[&] { prohibitor.prohibit(); }, "prohibit: unable to call voice.task_unload_prohibitor.prohibit"},
        {[&] { prohibitor.allow(); }, "allow: unable to call voice.task_unload_prohibitor.allow"},
        {[&] { prohibitor.enableNotification(); },
         "enableNotification: unable to call voice._notify_when_allowed"},
        {[&] { prohibitor.disableNotification(); },
         "disableNotification: unable to call voice._remove_notification"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectPythonFailure(c.operation, {head + c.text, "RuntimeError: broken"});
    }

    // The function is looked up when enableNotification runs, so removing it after construction is
    // noticed; the failure then has the attribute lookup's general text and not the one of
    // enableNotification.
    run("del voice.notify_task_can_be_unloaded");
    expectPythonFailure([&] { prohibitor.enableNotification(); },
                        {"Tonewright::PythonBackedObject::getAttr(): Attribute not found!",
                         "AttributeError: module 'voice' has no attribute 'notify_task_can_be_unloaded'"});
}

TEST_F(PythonUnloadProhibitor, WithoutTheVoicePackageTheLookupFails) {
    // The expected error is an AttributeError and no import error: the lookup gets a module named
    // voice without the attribute, and does not load the package from the search path.
    run("del sys.modules['voice']");
    expectPythonFailure([] { UnloadProhibitor prohibitor; },
                        {"Tonewright::UnloadProhibitor::UnloadProhibitor: unable to look up "
                         "voice.task_unload_prohibitor",
                         "AttributeError: module 'voice' has no attribute 'task_unload_prohibitor'"});
}

// The prohibitor of the voice package beside the module, as the task drives it.
TEST(PythonUnloadProhibitorOfTheVoicePackage, AnswersAndNotifiesAsTheTaskAsks) {
    // Replaced before enableNotification, which hands over the function found in voice at that
    // moment; a later replacement would leave the list untouched.
    run("import voice\n"
        "notified = []\n"
        "real_notify = voice.notify_task_can_be_unloaded\n"
        "voice.notify_task_can_be_unloaded = lambda: notified.append(True)\n");
    const UnloadProhibitor prohibitor;
    EXPECT_TRUE(prohibitor.isAllowed());
    prohibitor.enableNotification();
    prohibitor.prohibit();
    EXPECT_FALSE(prohibitor.isAllowed());

    prohibitor.disable(); // the answer stays as it is until enable()
    // Allowed while disabled: the change is held back, so there is neither a new answer nor a
    // notification yet.
    prohibitor.allow();
    EXPECT_FALSE(prohibitor.isAllowed());
    EXPECT_EQ(reprOf("notified"), "[]");
    // Enabling applies the held change: the answer becomes true and the one notification is sent.
    prohibitor.enable();
    EXPECT_TRUE(prohibitor.isAllowed());
    EXPECT_EQ(reprOf("notified"), "[True]");

    prohibitor.disableNotification();
    prohibitor.prohibit();
    prohibitor.allow();
    EXPECT_EQ(reprOf("notified"), "[True]");
    run("voice.notify_task_can_be_unloaded = real_notify\n");
}

} // namespace
