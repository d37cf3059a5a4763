// Tonewright::PythonBackedObject: a handle owning one reference to a Python object, reading and
// writing its attributes as engine types.
#pragma once

#include <cstdint>
#include <string>

typedef struct _object PyObject;

namespace Tonewright {

// Every operation that touches the object, reference counts included, takes the interpreter lock
// itself, so a handle may be used, copied and destroyed on any thread while the interpreter runs;
// all handles must be gone before it is finalized. A handle is not locked itself: one handle must
// not be changed by two threads at once.
class PythonBackedObject {
public:
    // Takes a reference of its own to the object (null: an empty handle); with steal the caller's
    // reference is handed over instead.
    explicit PythonBackedObject(PyObject* object = nullptr, bool steal = false);
    PythonBackedObject(const PythonBackedObject& other);
    virtual ~PythonBackedObject();

    // Holds the object (a reference of its own; null empties the handle); self-assignment is safe.
    virtual void setImpl(PyObject* object);
    // Attribute values; a missing attribute or a value of another kind throws PythonException, an
    // empty handle std::invalid_argument.
    virtual std::wstring getWStringAttr(const std::string& name) const;
    virtual std::string getStringAttr(const std::string& name) const;
    virtual int32_t getLongAttr(const std::string& name) const;
    virtual bool getBoolAttr(const std::string& name) const;
    // A new reference the caller owns.
    virtual PyObject* getAttr(const std::string& name) const;
    virtual PythonBackedObject getAttrObject(const std::string& name) const;
    virtual PythonBackedObject& operator=(const PythonBackedObject& other);
    // Identity of the held objects; takes no lock.
    virtual bool operator==(const PythonBackedObject& other) const;
    virtual bool operator!=(const PythonBackedObject& other) const;

    // The held object, borrowed; takes no lock.
    PyObject* getImpl() const noexcept { return m_object; }
    bool isNone() const noexcept;

    void setAttr(const std::string& name, PyObject* value) const;
    void setAttr(const std::string& name, const PythonBackedObject& value) const;
    void setAttr(const std::string& name, const std::wstring& value) const;
    // Keeps a wide literal from converting to bool.
    void setAttr(const std::string& name, const wchar_t* value) const;
    void setAttr(const std::string& name, int32_t value) const;
    void setAttr(const std::string& name, bool value) const;

    // Whether references taken while the interpreter generation was current may still be
    // released: the interpreter runs and has not begun to end since. Where not, the release is
    // reported (assertion) and left out, as the objects are gone with their interpreter.
    static bool mayRelease(uint64_t generation);

private:
    void release(PyObject* object) const;

    PyObject* m_object = nullptr;
    uint64_t m_generation = 0; // of the interpreter the reference was taken in
};

} // namespace Tonewright
