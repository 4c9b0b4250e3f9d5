// The ZeroMQ error logger: one debug line of the zmq category with the
// library's text for the current error number.
#ifndef KORVANE_ZMQ_ZMQUTIL_H
#define KORVANE_ZMQ_ZMQUTIL_H

#include <string>

/** Logs "zmq: Error: <message>, msg: <library text>" when the zmq
 *  category is on; nothing otherwise. */
void zmqError(const std::string& message);

#endif // KORVANE_ZMQ_ZMQUTIL_H
