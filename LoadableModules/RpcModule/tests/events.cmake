# Tests of the RPC namespaces.
