/*
 * Turns options into a running log and brings up the process-wide cryptographic state. The logging
 * functions hand nothing to each other directly: they work on the logger from GetLogger(), so
 * StartLogging acts on the outputs and path that SetLoggingOptions stored there earlier. Trouble
 * is reported in two forms: a warning lets start-up go on, while an error makes the function
 * return false. The cryptographic half shares g_verify_handle, which SetGlobals fills and
 * UnsetGlobals empties.
 */
#include <common/init.h>

#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <crypto/sha256.h>
#include <key.h>
#include <logging.h>
#include <pubkey.h>
#include <random.h>
#include <tinyformat.h>
#include <util/string.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace {

//! Keeps the shared verification context alive from SetGlobals to
//! UnsetGlobals (or to process exit).
std::unique_ptr<ECCVerifyHandle> g_verify_handle;

} // namespace

void AddLoggingArgs(ArgsManager& args)
{
    constexpr unsigned A = ArgsManager::ANY_VALUE;
    constexpr unsigned D = ArgsManager::DEBUG_ONLY;
    using C = ArgCategory;

    // The names come from the logger itself, so the -debug help text below follows its category
    // list without a second list to maintain.
    std::vector<std::string> categories;
    for (const auto& entry : GetLogger().CategoryList()) categories.push_back(entry.category);

    args.AddArg("-debuglogfile=<file>", tinyformat::format("Specify location of debug log file. Relative paths will be prefixed by a net-specific datadir location. (-nodebuglogfile to disable; default: %s)", DEFAULT_DEBUGLOGFILE), A, C::OPTIONS);
    args.AddArg("-debug=<category>", "Output debugging information (default: -nodebug, supplying <category> is optional). "
                 "If <category> is not supplied or if <category> = 1, output all debugging information. <category> can be: " +
                 Join(categories, ", ") + ". This option can be specified multiple times to output multiple categories.", A, C::DEBUG_TEST);
    args.AddArg("-debugexclude=<category>", "Exclude debugging information for a category. Can be used in conjunction with -debug=1 to output debug logs for all categories except the specified category. This option can be specified multiple times to exclude multiple categories.", A, C::DEBUG_TEST);
    // The defaults shown in these help texts are only text; the ones that take effect are the
    // fallbacks in SetLoggingOptions, so change both together, for example 0u here and false there
    // for -logips.
    args.AddArg("-logips", tinyformat::format("Include IP addresses in debug output (default: %u)", 0u), A, C::DEBUG_TEST);
    args.AddArg("-logtimestamps", tinyformat::format("Prepend debug output with timestamp (default: %u)", 1u), A, C::DEBUG_TEST);
    args.AddHiddenArgs({"-logthreadnames"});
    args.AddArg("-logsourcelocations", tinyformat::format("Prepend debug output with name of the originating source location (source file, line number and function name) (default: %u)", 0u), A, C::DEBUG_TEST);
    args.AddArg("-logtimemicros", tinyformat::format("Add microsecond precision to debug timestamps (default: %u)", 0u), A | D, C::DEBUG_TEST);
    args.AddArg("-printtoconsole", "Send trace/debug info to console (default: 1 when no -daemon. To disable logging to file, set -nodebuglogfile)", A, C::DEBUG_TEST);
    args.AddArg("-shrinkdebugfile", "Shrink debug.log file on client startup (default: 1 when no -debug)", A, C::DEBUG_TEST);
    args.AddArg("-ratelimitlogging", tinyformat::format("Rate limit unconditional logging to disk (default: %u)", 1u), A, C::OPTIONS);
}

void SetLoggingOptions(const ArgsManager& args)
{
    Logger& logger = GetLogger();
    logger.m_print_to_file = !args.IsArgNegated("-debuglogfile");
    logger.m_file_path = AbsPathForConfigVal(args, PathFromUtf8String(args.GetArg("-debuglogfile", DEFAULT_DEBUGLOGFILE)));
    // An explicit -printtoconsole wins; otherwise the default is the opposite of -daemon, so a
    // plain start prints to the console and -daemon alone does not.
    logger.m_print_to_console = args.GetBoolArg("-printtoconsole", !args.GetBoolArg("-daemon", false));
    logger.m_log_timestamps = args.GetBoolArg("-logtimestamps", true);
    logger.m_log_time_micros = args.GetBoolArg("-logtimemicros", false);
    logger.m_log_sourcelocations = args.GetBoolArg("-logsourcelocations", false);
    logger.m_ratelimit = args.GetBoolArg("-ratelimitlogging", true);
    log_ips = args.GetBoolArg("-logips", false);
}

void SetLoggingCategories(const ArgsManager& args)
{
    if (args.IsArgSet("-debug")) {
        const std::vector<std::string> categories = args.GetArgs("-debug");
        // A single 0 or none cancels the whole list wherever it stands: with -debug=net
        // -debug=none the second value sets the flag, and net is not enabled either. The scan is a
        // separate pass because no category may be enabled before the full list has been seen.
        bool none = false;
        for (const auto& cat : categories) {
            if (cat == "0" || cat == "none") none = true;
        }
        if (!none) {
            for (const auto& cat : categories) {
                if (!GetLogger().EnableCategory(cat)) {
                    ShowInitWarning(tinyformat::format(Translate("Unsupported logging category %s=%s."), "-debug", cat));
                }
            }
        }
    }
    // Exclusions run after the enabling loop so that they win: with -debug=1 and one exclusion,
    // everything is switched on first and that category is then taken out.
    for (const auto& cat : args.GetArgs("-debugexclude")) {
        if (!GetLogger().DisableCategory(cat)) {
            ShowInitWarning(tinyformat::format(Translate("Unsupported logging category %s=%s."), "-debugexclude", cat));
        }
    }
}

bool StartLogging(const ArgsManager& args)
{
    Logger& logger = GetLogger();
    if (logger.m_print_to_file && args.GetBoolArg("-shrinkdebugfile", logger.DefaultShrinkDebugFile())) {
        // Do this first, before anything else writes to the file.
        logger.ShrinkDebugFile();
    }
    if (!logger.Start()) {
        return ShowInitError(Untranslated(
            tinyformat::format("Could not open debug log file %s", PathToUtf8String(logger.m_file_path))));
    }
    // Without timestamps the log lines carry no time of their own, so this one records when the
    // run began.
    if (!logger.m_log_timestamps) LogPrintf("Startup time: %s\n", FormatISO8601DateTime(GetTimeSeconds()));
    LogPrintf("Default data directory %s\n", PathToUtf8String(DefaultDataDir()));
    LogPrintf("Using data directory %s\n", PathToUtf8String(args.GetDataDir(/*net_specific=*/true)));

    const fs::path config_file = GetConfigFile(args, args.GetArg("-conf", "quillon.conf"));
    // With an error code passed, exists() reports a failure instead of throwing; a path that
    // cannot be examined counts as absent and goes to one of the two later branches, neither of
    // which stops start-up.
    std::error_code ec;
    if (fs::exists(config_file, ec)) {
        LogPrintf("Config file: %s\n", PathToUtf8String(config_file));
    } else if (args.IsArgSet("-conf")) {
        ShowInitWarning(tinyformat::format(Translate("The specified config file %s does not exist"),
                                              PathToUtf8String(config_file)));
    } else {
        LogPrintf("Config file: %s (not found, skipping)\n", PathToUtf8String(config_file));
    }
    args.LogArgs();
    return true;
}

void LogPackageVersion()
{
    LogPrintf("Korvane Raze version %s\n", FormatFullVersion() + " (release build)");
}

void SetGlobals()
{
    // The call in the argument does the selecting as well as the naming, so dropping this log line
    // would also drop the choice of implementation.
    LogPrintf("Using the '%s' SHA256 implementation\n", SHA256DetectImplementation());
    RandomInit();
    ECC_Start();
    g_verify_handle.reset(new ECCVerifyHandle());
}

void UnsetGlobals()
{
    // Teardown mirrors SetGlobals: the verification context was taken last and goes first.
    g_verify_handle.reset();
    ECC_Stop();
}

bool SanityChecks()
{
    // The first failure returns at once, so the user sees one error and the later checks do not
    // run.
    if (!ECC_InitSanityCheck()) {
        return ShowInitError(Untranslated("Elliptic curve cryptography sanity check failure. Aborting."));
    }
    if (!RandomSanityCheck()) {
        return ShowInitError(Untranslated("OS cryptographic RNG sanity check failure. Aborting."));
    }
    if (!CheckClockEpoch()) {
        return ShowInitError(Untranslated("Clock epoch mismatch. Aborting."));
    }
    return true;
}
