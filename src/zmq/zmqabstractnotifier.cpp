/*
 * Enforces that a notifier's socket is released before the notifier is destroyed.
 */
#include <zmq/zmqabstractnotifier.h>

#include <cassert>

CZMQAbstractNotifier::~CZMQAbstractNotifier() { assert(!psocket); }
