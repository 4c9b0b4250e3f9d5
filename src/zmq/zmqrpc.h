// The ZeroMQ status command, "getzmqnotifications" (category "zmq"): the
// running notifiers' type, address and high-water mark. Registered
// whether or not ZeroMQ is configured, so it always answers ([] without
// notifiers).
#ifndef KORVANE_ZMQ_ZMQRPC_H
#define KORVANE_ZMQ_ZMQRPC_H

class RPCCommandTable;
class RPCHelpMan;

/** The command's description and handler. */
RPCHelpMan getzmqnotifications();

/** Appends the status command to the table (before the server starts). */
void RegisterZmqStatusCommand(RPCCommandTable& table);

#endif // KORVANE_ZMQ_ZMQRPC_H
