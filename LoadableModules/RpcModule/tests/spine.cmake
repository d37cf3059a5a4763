# Tests of the RPC transport, command processor and module.
