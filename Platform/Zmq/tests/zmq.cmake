# Tests of the ZeroMQ socket layer.
