# The scripting socket server, its built-in methods and the module.
# (brontheim_add_module(NUVOM_ScriptingInterface ...) goes here.)
