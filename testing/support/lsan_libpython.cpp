// LeakSanitizer in every program the tests run that starts an interpreter (link this file): CPython 3.11
// keeps allocations of imported modules past Py_FinalizeEx; only those made inside libpython are left
// out of the leak report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpython3.11\n";
}

// The list of suppressions used is not printed at exit: the programs' error output is theirs.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
