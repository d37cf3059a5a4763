# Tests of the scripting JSON values and the method registry.
