// Create and destroy functions of the built-in plug-ins.
#pragma once
#include "Farwarden/Quib.h"

extern "C" {
QUIB::IConfigurable* quib_jsonrpc_createObj();
void quib_jsonrpc_destroyObj(QUIB::IConfigurable* object);
QUIB::IConfigurable* quib_xyserver_createObj();
void quib_xyserver_destroyObj(QUIB::IConfigurable* object);
QUIB::IConfigurable* quib_tcpserver_createObj();
void quib_tcpserver_destroyObj(QUIB::IConfigurable* object);
QUIB::IConfigurable* quib_phonehome_createObj();
void quib_phonehome_destroyObj(QUIB::IConfigurable* object);
}
