// Test support for the Python-backed objects: the engine's interpreter started once per process
// (the main thread leaves it unlocked, as the engine does), and small ways to run script text.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <string>

namespace objectstest {

// Runs the statements in __main__; the test fails (and the error is cleared) when they raise.
void run(const std::string& statements);
// Runs the statements in __main__, which must raise; their error is left pending.
void runRaising(const std::string& statements);
// The value of the expression in __main__ as a handle; empty (error cleared) when it raises.
Tonewright::PythonBackedObject eval(const std::string& expression);
// repr() of the expression's value in __main__, as UTF-8.
std::string reprOf(const std::string& expression);
// The pending error's class name and str() of its value ("" when none is pending); leaves it.
std::string pendingError();
// Whether an error is pending; the pending error, cleared.
bool errorPending();
void clearError();
// The reference count of the handle's object.
long referenceCount(const Tonewright::PythonBackedObject& handle);

} // namespace objectstest
