// Common start-up of the node programs: the logging options and their
// application to the logger, the opening of the log with its fixed first
// lines, and the process-wide cryptographic set-up with its sanity checks.
//
// Call order (start-up thread, before other threads exist): AddLoggingArgs
// while registering options; SetLoggingOptions then LogPackageVersion;
// SetLoggingCategories; SetGlobals then SanityChecks; StartLogging. Lines
// logged before StartLogging wait in the logger's buffer.
//
// Errors and warnings for the user are raised on the message-box signal
// (ShowInitError; warnings with the warning style), which the node's user
// interface connects.
#ifndef KORVANE_COMMON_INIT_H
#define KORVANE_COMMON_INIT_H

#include <string>

class ArgsManager;

//! File name of the debug log in the chain's data directory.
inline constexpr const char* DEFAULT_DEBUGLOGFILE = "debug.log";

//! Registers the logging options (and the hidden -logthreadnames).
void AddLoggingArgs(ArgsManager& args);
//! Sets the logger's outputs, file path and line format from the options.
void SetLoggingOptions(const ArgsManager& args);
//! Applies -debug and -debugexclude; unknown names are warnings.
void SetLoggingCategories(const ArgsManager& args);
//! Opens the log (shrinking it first when asked) and writes the start-up
//! lines and the argument log. False, after reporting, when the log file
//! cannot be opened.
[[nodiscard]] bool StartLogging(const ArgsManager& args);
//! Logs "Korvane Raze version v… (release build)".
void LogPackageVersion();

//! Selects and logs the SHA-256 implementation, seeds the random
//! generator, starts the signing context and takes the shared verification
//! context. Once per process, before other threads exist.
void SetGlobals();
//! Releases the verification context and stops the signing context.
void UnsetGlobals();
//! Checks signing, the random source and the clock epoch; false after
//! reporting.
[[nodiscard]] bool SanityChecks();

#endif // KORVANE_COMMON_INIT_H
