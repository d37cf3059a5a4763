// getModule and freeModule of NUVOM_WebServer.
#include "Platform/WebServer/WebServerModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(DidaruzuDovodoro::Platform::WebServer::WebServerModule);
