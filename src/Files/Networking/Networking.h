// The public header of Networking/, the one header other folders include: sockets,
// servers and the network manager, and the debugger's wire.
#pragma once

#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"
