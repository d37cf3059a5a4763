# The RPC server, data streams and scripting interface in the real host.
