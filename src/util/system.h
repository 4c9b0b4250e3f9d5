// Process set-up and small operating-system services.
//
// Every program calls SetupEnvironment and SetupNetworking from its entry
// code; the rest serve the node's threads: the core counts, the start-up
// time, the file-descriptor limit, batch scheduling for the import thread,
// running the notification commands, and the report of an exception that
// ends a thread. Stateless apart from the start-up time; any thread.
#ifndef KORVANE_UTIL_SYSTEM_H
#define KORVANE_UTIL_SYSTEM_H

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

/** Make the C and C++ locales usable: an environment naming a locale the
 *  system lacks falls back to "C.UTF-8" instead of failing later. */
void SetupEnvironment();

/** Networking needs no start-up on this platform: true. */
bool SetupNetworking();

/** Number of hardware threads the system reports (0 when unknown). */
int GetNumCores();

/** Number of processors this process may run on (its affinity mask, as
 *  taskset or a container's CPU set leaves it); GetNumCores() where the
 *  system does not say, and at least 1. For sizing work shared among
 *  threads, which gain nothing from more threads than processors. */
int GetUsableCores();

/** Seconds since the epoch when the process's static data was set up. */
int64_t GetStartupTime();

/** Raise the soft limit of open files to at least min_fd where the hard
 *  limit allows; returns the limit now in force. */
int RaiseFileDescriptorLimit(int min_fd);

/** Lower the calling thread's scheduling priority for batch work
 *  (SCHED_BATCH); a refusal is ignored. */
void ScheduleBatchPriority();

/** Run str_command through /bin/sh -c and wait for it. An empty command
 *  does nothing; a non-zero exit is logged as
 *  "runCommand error: system(%s) returned %d". Blocks the calling thread;
 *  safe to call from several threads. */
void runCommand(const std::string& str_command);

/** The report PrintExceptionContinue writes (without the asterisk frame). */
std::string FormatException(const std::exception* pex, std::string_view thread_name);

/** Log and print to standard error the report of an exception (or of an
 *  unknown one when pex is null) that reached thread_name. Does not end the
 *  process and does not throw. */
void PrintExceptionContinue(const std::exception* pex, std::string_view thread_name);

#endif // KORVANE_UTIL_SYSTEM_H
