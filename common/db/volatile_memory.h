// The controller's volatile record (run states, requests between the daemons), for
// code that may run before or without the database.
#pragma once

struct CommonVolatileMemory;

// The record, null while its segment is not attached.
CommonVolatileMemory* Cvm();
