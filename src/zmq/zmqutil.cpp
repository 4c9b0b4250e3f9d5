#include <zmq/zmqutil.h>

#include <logging.h>

#include <zmq.h>

#include <cerrno>

void zmqError(const std::string& message)
{
    const int err = errno;
    LogPrint(BCLog::ZMQ, "zmq: Error: %s, msg: %s\n", message, zmq_strerror(err));
}
