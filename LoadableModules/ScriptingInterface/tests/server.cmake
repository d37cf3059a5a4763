# Tests of the scripting server, its built-in methods and the module.
