// The process-wide shutdown request and the fatal-error path.
//
// Any thread may request shutdown; long-running work polls
// ShutdownRequested (one lock-free atomic load) and stops early; the
// daemon's main thread sleeps in WaitForShutdown. AbortNode is how storage
// and validation give up on an unrecoverable error: it sets the node's
// general warning, logs, shows the user a message and requests shutdown.
// The shutdown mutex is a leaf.
#ifndef KORVANE_SHUTDOWN_H
#define KORVANE_SHUTDOWN_H

#include <util/translation.h>

#include <string>

/** Nothing to prepare with a condition variable: always true. */
bool PrepareShutdownWait();

/** Request shutdown and wake the waiter. Repeated calls change nothing. */
void StartShutdown();

/** Cancel a request (start-up only, before retrying a failed load, while
 *  nobody waits). Waits for a StartShutdown in progress to finish. */
void AbortShutdown();

/** Whether shutdown was requested. No lock. */
bool ShutdownRequested();

/** Block until shutdown is requested (at once when it already was). */
void WaitForShutdown();

/** The fatal-error path: the general warning becomes message, "*** message"
 *  is logged, user_message (or, when its untranslated text is empty, "A
 *  fatal internal error occurred, see debug.log for details") is shown as
 *  an error, and shutdown is requested. Always false, so a caller can
 *  return it as its own failure. */
bool AbortNode(const std::string& message, bilingual_str user_message = bilingual_str{});

#endif // KORVANE_SHUTDOWN_H
