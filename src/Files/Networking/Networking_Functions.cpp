// The network_* built-ins over the socket table. Each sets its result, then
// checks its arguments strictly (count and whole kind words); socket-level
// failures are negative results and console lines, never run-time errors.
#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"

#include <algorithm>

namespace {

const char *const kBluetooth = "Error: Bluetooth not yet implemented\n";
const char *const kIllegalBuffer = "Illegal Buffer ID\n";

// Reads the argument without looking at its count or kind, so it may only be used after
// Builtin_CheckArgKinds has passed.
int Int(const ScriptValue *args, int n) { return RealToInt(args[n].real); }
// A null string is read as an empty one, so the socket calls get a real pointer.
const char *Text(const ScriptValue *args, int n) { return args[n].str != nullptr ? args[n].str : ""; }

// The bytes a send takes: `size` from the start of the buffer, never more
// than the buffer holds; false (nothing to send) for a negative size.
bool SendLength(const IBuffer *buffer, const ScriptValue &size, int *length) {
  // A size of 500 over a 100-byte buffer sends 100, and a size of 0 is accepted. On false, length
  // is left unset, so callers must test the result before using it.
  int n = RealToInt(size.real);
  if (n < 0) return false;
  *length = std::min(n, buffer->Size());
  return true;
}

// Returns the slot index, which is the id scripts use, or -1. With bound set, the descriptor is
// made and bound to port at once, and a failure of either gives up the slot.
int CreateSocket(int type, bool bound, int port) {
  if (type == SOCKET_TYPE_BLUETOOTH) DebugConsole.Output("%s", kBluetooth);
  int slot = Network_AllocSlot();
  if (slot < 0) {
    DebugConsole.Output("Cannot allocate any more sockets\n");
    return -1;
  }
  auto *socket = new znSocket(type);
  socket->AllocReceiveBuffer(SOCKET_BUFFER_BUILTIN);
  socket->socketId = slot;
  // Stored before the descriptor and bind calls, so a failure below can be undone through the
  // slot.
  g_NetworkSlots[slot].socket = socket;
  if (bound) {
    if (socket->CreateDescriptor() != 0 || socket->Bind(port) != 0) {
      Network_DestroySlot(slot);
      return -1;
    }
  } else if (type == SOCKET_TYPE_UDP) {
    socket->CreateDescriptor();
  }
  return slot;
}

// The arguments are checked before a slot is claimed, so a refusal there leaves nothing to undo.
// raw is handed on to the server object.
int CreateServer(const ScriptValue *args, bool raw) {
  const int maximum = Int(args, 2);
  // The limit itself is still accepted.
  if (maximum > SERVER_MAX_CLIENTS) {
    DebugConsole.Output("Maximum number of clients for server must be less than %d on this platform\n",
                        SERVER_MAX_CLIENTS);
    return -1;
  }
  if (maximum < 1) {
    DebugConsole.Output("Maximum number of clients for server cannot be less than 1\n");
    return -1;
  }
  const int type = Int(args, 0);
  if (type == SOCKET_TYPE_BLUETOOTH) {
    DebugConsole.Output("%s", kBluetooth);
    return -1;
  }
  int slot = Network_AllocSlot();
  if (slot < 0) {
    DebugConsole.Output("Cannot allocate anymore sockets\n");
    return -1;
  }
  auto *server = new znServer(raw);
  if (server->Create(type, Int(args, 1), maximum, nullptr) != 0) {
    // The server is not in the table yet, so it is deleted directly and the claimed entry emptied
    // by hand. Without that the slot would keep what Network_AllocSlot put there.
    delete server;
    g_NetworkSlots[slot] = {false, false, nullptr, nullptr};
    return -1;
  }
  server->SetSocketId(slot);
  g_NetworkSlots[slot].server = server;
  return slot;
}

void F_NetworkCreateSocket(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "R")) return;
  Network_Start();
  // The port is not used for an unbound socket, so 0 is only a filler.
  SetReal(result, CreateSocket(Int(args, 0), false, 0));
}

void F_NetworkCreateSocketExt(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "RR")) return;
  Network_Start();
  // The second argument is the local port to bind to.
  SetReal(result, CreateSocket(Int(args, 0), true, Int(args, 1)));
}

void F_NetworkCreateServer(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "RRR")) return;
  SetReal(result, CreateServer(args, false));
}

void F_NetworkCreateServerRaw(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "RRR")) return;
  SetReal(result, CreateServer(args, true));
}

// Shared by both connect built-ins; handshake selects which connect call is made on the socket.
// The result is that call's own return value, or -1 when the arguments or the id are refused.
void Connect(ScriptValue &result, int argc, ScriptValue *args, bool handshake) {
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "RTR")) return;
  Network_Start();
  const int id = Int(args, 0);
  // The range is tested before the table is indexed. A slot that holds a server has no client
  // socket and is refused here too.
  if (id < 0 || id >= NETWORK_SLOTS || g_NetworkSlots[id].socket == nullptr) {
    DebugConsole.Output("Illegal socket index\n");
    return;
  }
  znSocket *socket = g_NetworkSlots[id].socket;
  // A blocking handshake keeps the servers polled; their events may destroy it.
  SocketHold hold(socket);
  const int r = handshake ? socket->ConnectWithHandshake(Text(args, 1), Int(args, 2))
                          : socket->Connect(Text(args, 1), Int(args, 2));
  SetReal(result, r);
}

void F_NetworkConnect(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  Connect(result, argc, args, true);
}

void F_NetworkConnectRaw(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  Connect(result, argc, args, false);
}

// Shared by the packet and raw sends: framed goes through SendPacket, otherwise the bytes go to
// Send. A bad socket, buffer or size leaves -1 without a console line.
void SendStream(ScriptValue &result, int argc, ScriptValue *args, bool framed) {
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "RRR")) return;
  znSocket *socket = Network_SlotSocket(Int(args, 0));
  IBuffer *buffer = GetBuffer(Int(args, 1));
  int length;
  // The buffer's null test must come before SendLength, which reads the buffer's size.
  if (socket == nullptr || buffer == nullptr || !SendLength(buffer, args[2], &length)) return;
  SetReal(result, framed ? socket->SendPacket(buffer->Data(), length) : socket->Send(buffer->Data(), length));
}

void F_NetworkSendPacket(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SendStream(result, argc, args, true);
}

void F_NetworkSendRaw(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SendStream(result, argc, args, false);
}

// Unlike the other sends, this one reports a bad buffer id on the console, and does so before
// looking at the socket.
void F_NetworkSendBroadcast(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "RRRR")) return;
  IBuffer *buffer = GetBuffer(Int(args, 2));
  if (buffer == nullptr) {
    DebugConsole.Output("%s", kIllegalBuffer);
    return;
  }
  znSocket *socket = Network_SlotSocket(Int(args, 0));
  int length;
  if (socket == nullptr || !SendLength(buffer, args[3], &length)) return;
  const int r = socket->Broadcast(Int(args, 1), buffer->Data(), length);
  // On success the script gets the number of bytes asked for after clamping, not Broadcast's own
  // value; a negative value is passed on unchanged.
  SetReal(result, r < 0 ? r : length);
}

// Shared by both UDP sends. With maybeReliable set, a socket switched to reliable by
// network_set_config sends through RUDP_SendReliable; the raw built-in never takes that way,
// whatever the socket's setting.
void SendUdp(ScriptValue &result, int argc, ScriptValue *args, bool maybeReliable) {
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "RTRRR")) return;
  const int id = Int(args, 0);
  znSocket *socket = Network_SlotSocket(id);
  const int bufferId = Int(args, 3);
  IBuffer *buffer = GetBuffer(bufferId);
  int length;
  if (socket == nullptr || buffer == nullptr || !SendLength(buffer, args[4], &length)) return;
  const char *host = Text(args, 1);
  const int port = Int(args, 2);
  // The reliable call takes the slot id and buffer id, the plain one works on the socket and the
  // buffer's bytes; both get the same clamped length.
  if (maybeReliable && socket->reliable)
    SetReal(result, RUDP_SendReliable(id, host, port, bufferId, length));
  else
    SetReal(result, socket->SendDatagram(host, port, buffer->Data(), length, maybeReliable));
}

void F_NetworkSendUdp(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SendUdp(result, argc, args, true);
}

void F_NetworkSendUdpRaw(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SendUdp(result, argc, args, false);
}

void F_NetworkResolve(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetString(result, "");
  if (!Builtin_CheckArgKinds(argc, args, "T")) return;
  Network_Start();
  // A null answer leaves the empty string set above. Otherwise the text is handed over to the
  // result and must not be freed here.
  if (char *text = Socket_ResolveToText(Text(args, 0))) SetStringOwned(result, text);
}

// The result is 0 in every case. The buffer id is the only argument whose value is looked at, and
// a bad one gives just a console line.
void F_NetworkReceivePacket(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!Builtin_CheckArgKinds(argc, args, "RRR")) return;
  // Received data arrives only through data events.
  if (GetBuffer(Int(args, 1)) == nullptr) DebugConsole.Output("%s", kIllegalBuffer);
}

void F_NetworkDestroy(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // Nothing below changes this, so scripts get -1 whether or not the slot held anything.
  SetReal(result, -1);
  if (!Builtin_CheckArgKinds(argc, args, "R")) return;
  Network_DestroySlot(Int(args, 0));
}

// Returns 0 when the id has no socket, otherwise whatever ApplyTimeouts returns.
void F_NetworkSetTimeout(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!Builtin_CheckArgKinds(argc, args, "RRR")) return;
  znSocket *socket = Network_SlotSocket(Int(args, 0));
  if (socket == nullptr) return;
  // Both values are stored before ApplyTimeouts runs, since it takes no arguments of its own.
  socket->readTimeout = Int(args, 1);
  socket->writeTimeout = Int(args, 2);
  SetReal(result, socket->ApplyTimeouts());
}

// The first argument picks the setting: 0 and 1 change network-wide settings, while 2 and 3 take a
// socket id and switch that socket's reliable flag on or off.
void F_NetworkSetConfig(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!Builtin_CheckArgKinds(argc, args, "RR")) return;
  switch (Int(args, 0)) {
  case 0: g_NetworkSettings.connectTimeoutMs = Int(args, 1); break;
  // The value is a real, so anything above 0.5 counts as true.
  case 1: g_NetworkSettings.nonBlockingConnect = args[1].real > 0.5; break;
  case 2:
  case 3: {
    const int id = ArgAsInt32(args, 1);
    // An id out of range or without a socket is skipped quietly and the result stays 0; only an
    // unknown setting gives -1.
    if (id >= 0 && id < NETWORK_SLOTS && g_NetworkSlots[id].socket != nullptr)
      g_NetworkSlots[id].socket->reliable = Int(args, 0) == 2;
    break;
  }
  default: DebugConsole.Output("network_set_config : unknown parameter\n"); SetReal(result, -1);
  }
}

// Script names, their functions and argument counts. Each count must agree with the kind string
// the function checks: network_send_udp has 5, for "RTRRR".
const BuiltinRegistration kNetworkFunctions[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnect, 3},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_receive_packet", F_NetworkReceivePacket, 3},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, 2},
};

} // namespace

// Clears the slot table before registering the functions, so it belongs before any script creates
// a socket or server.
void InitNetworkFunctions() {
  Network_ClearTable();
  RegisterBuiltins(kNetworkFunctions);
}
