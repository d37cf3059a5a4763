// ZeroMQ sockets over libzmq.
#include "Platform/Zmq/ZmqBaseSocket.h"
