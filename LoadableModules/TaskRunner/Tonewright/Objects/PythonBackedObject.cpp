// Tonewright::PythonBackedObject: reference ownership and typed attribute access.
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PyUnicode.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Tonewright {

namespace {

// Drops the reference at the end of the scope (the interpreter lock is held by the caller).
struct OwnedReference {
    // Keeps one counted reference to a Python object and converts its attributes to and from C++
    // types. The typed getters go through getAttr, hold the new reference in a scope object and
    // copy the value out before it is dropped; the setters build a Python value and end in the
    // setAttr that takes a raw object. Each handle also remembers the interpreter generation,
    // which is checked before a reference is released. Errors from Python become PythonException,
    // while use of an empty handle is std::invalid_argument and is detected before Python is
    // called.
    PyObject* object;
    ~OwnedReference() { Py_XDECREF(object); }
};

} // namespace

bool PythonBackedObject::mayRelease(uint64_t generation) {
    // Both tests are needed: an interpreter may be running again and yet not be the one the
    // reference came from.
    const bool interpreterAlive = Py_IsInitialized() != 0 && generation == InterpreterGeneration::current();
    OSIL_ASSERT(interpreterAlive);
    return interpreterAlive;
}

void PythonBackedObject::release(PyObject* object) const {
    // The generation is checked before the lock is taken, so an ended interpreter is not entered.
    if (object != nullptr && mayRelease(m_generation)) {
        GilStateGuard guard;
        Py_DECREF(object);
    }
}

PythonBackedObject::PythonBackedObject(PyObject* object, bool steal)
    : m_object(object), m_generation(InterpreterGeneration::current()) {
    // A stolen reference is stored without touching the count, so that path takes no lock.
    if (object != nullptr && !steal) {
        GilStateGuard guard;
        Py_INCREF(object);
    }
}

PythonBackedObject::PythonBackedObject(const PythonBackedObject& other)
    : m_object(other.m_object), m_generation(other.m_generation) {
    // A copy of a handle that outlived its interpreter shares its fate: reported, never touched.
    if (m_object != nullptr && mayRelease(m_generation)) {
        GilStateGuard guard;
        Py_INCREF(m_object);
    }
}

PythonBackedObject::~PythonBackedObject() {
    release(m_object);
}

// The new object is counted before the old one is released. Setting the object already held, with
// a count of 1, goes to 2 and back to 1; the other order would destroy it in between.
void PythonBackedObject::setImpl(PyObject* object) {
    if (object == nullptr && m_object == nullptr) {
        return;
    }
    PyObject* old = m_object;
    if (object != nullptr) {
        GilStateGuard guard;
        Py_INCREF(object);
    }
    // Must come before m_generation is overwritten, because release judges the old reference by
    // the generation it was taken in.
    release(old);
    m_object = object;
    m_generation = InterpreterGeneration::current();
}

PyObject* PythonBackedObject::getAttr(const std::string& name) const {
    if (m_object == nullptr) {
        throw std::invalid_argument(
            "Tonewright::PythonBackedObject::getAttr(): getAttr called on empty object.");
    }
    GilStateGuard guard;
    // Returns a new reference, or null with the Python error pending that the exception then
    // captures.
    PyObject* value = PyObject_GetAttrString(m_object, name.c_str());
    if (value == nullptr) {
        throw PythonException("Tonewright::PythonBackedObject::getAttr(): Attribute not found!");
    }
    return value;
}

PythonBackedObject PythonBackedObject::getAttrObject(const std::string& name) const {
    return PythonBackedObject(getAttr(name), true);
}

std::wstring PythonBackedObject::getWStringAttr(const std::string& name) const {
    // Declared before the owned reference and so destroyed after it: the reference is dropped
    // while the lock is still held. The other getters rely on the same order.
    GilStateGuard guard;
    OwnedReference value{getAttr(name)};
    if (!PyUnicode_Check(value.object)) {
        throw PythonException(PyExc_TypeError, "attribute is not Unicode value.");
    }
    Py_ssize_t size = 0;
    wchar_t* characters = PyUnicode_AsWideCharString(value.object, &size);
    if (characters == nullptr) {
        throw PythonException(
            "Tonewright::PythonBackedObject::getWStringAttr(): Attribute is not a Unicode value!");
    }
    // The full size is used, so embedded zeros are kept here, unlike in getStringAttr and
    // PyUnicode::toWString.
    std::wstring result(characters, static_cast<size_t>(size));
    PyMem_Free(characters);
    return result;
}

std::string PythonBackedObject::getStringAttr(const std::string& name) const {
    GilStateGuard guard;
    OwnedReference value{getAttr(name)};
    const char* bytes = nullptr;
    Py_ssize_t size = 0;
    // Takes bytearray and bytes; Python text is refused with TypeError, as it has no bytes without
    // choosing an encoding.
    if (PyByteArray_Check(value.object)) {
        bytes = PyByteArray_AsString(value.object);
        size = PyByteArray_Size(value.object);
    } else if (PyBytes_Check(value.object)) {
        bytes = PyBytes_AsString(value.object);
        size = PyBytes_Size(value.object);
    } else {
        // Raised here so that the failure is the Python error its text names rather than an
        // exception without one.
        throw PythonException(
            PyExc_TypeError,
            "Tonewright::PythonBackedObject::getStringAttr(): Attribute is not a string value!");
    }
    // Stops at the first zero byte, so b"ab\0cd" gives "ab"; without one the whole size is copied.
    const void* zero = std::memchr(bytes, '\0', static_cast<size_t>(size));
    return std::string(bytes, zero != nullptr ? static_cast<const char*>(zero) : bytes + size);
}

int32_t PythonBackedObject::getLongAttr(const std::string& name) const {
    GilStateGuard guard;
    OwnedReference value{getAttr(name)};
    const long result = PyLong_AsLong(value.object);
    // -1 is also a valid value, so only a pending error makes it a failure.
    if (result == -1 && PyErr_Occurred() != nullptr) {
        throw PythonException(
            "Tonewright::PythonBackedObject::getLongAttr(): Attribute is not a long value!");
    }
    // The value is a 32-bit integer: what a 32-bit long could not hold overflows as it would there.
    if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max()) {
        // Reached where long is wider than 32 bits: 2147483648 fits there but not in int32_t. The
        // error is set by hand because the conversion itself succeeded and left none pending.
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
        throw PythonException(
            "Tonewright::PythonBackedObject::getLongAttr(): Attribute is not a long value!");
    }
    return static_cast<int32_t>(result);
}

bool PythonBackedObject::getBoolAttr(const std::string& name) const {
    GilStateGuard guard;
    OwnedReference value{getAttr(name)};
    // Uses Python's truth rules rather than requiring a bool: 0, None and an empty text are false,
    // the text "0" is true. A negative result means that the object's own truth test raised.
    const int truth = PyObject_IsTrue(value.object);
    if (truth < 0) {
        throw PythonException("Tonewright::PythonBackedObject::getBoolAttr(): attribute has no truth value!");
    }
    return truth == 1;
}

PythonBackedObject& PythonBackedObject::operator=(const PythonBackedObject& other) {
    if (this != &other) {
        // Held across setImpl, whose own guards nest inside it.
        GilStateGuard guard;
        setImpl(other.m_object);
    }
    return *this;
}

bool PythonBackedObject::operator==(const PythonBackedObject& other) const {
    // Compares addresses and not values: two separate but equal Python texts differ, and two empty
    // handles are equal.
    return m_object == other.m_object;
}

bool PythonBackedObject::operator!=(const PythonBackedObject& other) const {
    return m_object != other.m_object;
}

bool PythonBackedObject::isNone() const noexcept {
    // An empty handle holds null and not Py_None, so it is not None.
    return m_object == Py_None;
}

void PythonBackedObject::setAttr(const std::string& name, PyObject* value) const {
    if (m_object == nullptr) {
        throw std::invalid_argument(
            "Tonewright::PythonBackedObject::setAttr(): getAttr called on empty object.");
    }
    GilStateGuard guard;
    // Python counts its own reference to the value, so the caller keeps its one. A null value
    // makes this call delete the attribute.
    if (PyObject_SetAttrString(m_object, name.c_str(), value) == -1) {
        throw PythonException("Tonewright::PythonBackedObject::setAttr(): cannot set attribute");
    }
}

void PythonBackedObject::setAttr(const std::string& name, const PythonBackedObject& value) const {
    // An empty value handle passes null on, which removes the attribute.
    setAttr(name, value.getImpl());
}

void PythonBackedObject::setAttr(const std::string& name, const std::wstring& value) const {
    if (m_object == nullptr) {
        throw std::invalid_argument(
            "Tonewright::PythonBackedObject::setAttr(): getAttr called on empty object.");
    }
    // The temporary handle lives until the attribute is set and then drops its reference, leaving
    // the object's own.
    const PyUnicode text(value);
    setAttr(name, text.getImpl());
}

void PythonBackedObject::setAttr(const std::string& name, const wchar_t* value) const {
    // Null is stored as an empty text.
    setAttr(name, value != nullptr ? std::wstring(value) : std::wstring());
}

void PythonBackedObject::setAttr(const std::string& name, int32_t value) const {
    if (m_object == nullptr) {
        throw std::invalid_argument(
            "Tonewright::PythonBackedObject::setAttr(): getAttr called on empty object.");
    }
    GilStateGuard guard;
    // Takes over the new reference and, being declared after the guard, drops it under the lock.
    const PythonBackedObject number(PyLong_FromLong(value), true);
    // Without this check a failed creation would pass null on and delete the attribute instead of
    // reporting the error.
    if (number.getImpl() == nullptr) {
        throw PythonException("Tonewright::PythonBackedObject::setAttr(): cannot set attribute");
    }
    setAttr(name, number.getImpl());
}

void PythonBackedObject::setAttr(const std::string& name, bool value) const {
    if (m_object == nullptr) {
        throw std::invalid_argument(
            "Tonewright::PythonBackedObject::setAttr(): getAttr called on empty object.");
    }
    GilStateGuard guard;
    // PyBool_FromLong returns a new reference even for the shared True and False objects, so it is
    // taken over here.
    const PythonBackedObject flag(PyBool_FromLong(value ? 1 : 0), true);
    setAttr(name, flag.getImpl());
}

} // namespace Tonewright
