// The data-directory lock, the sanity checks and the bad-port warning.
#include <init.h>

#include <clientversion.h>
#include <common/args.h>
#include <common/init.h>
#include <tinyformat.h>
#include <util/fs_helpers.h>
#include <util/translation.h>
#include <util/ui_signals.h>

bool LockChainDataDirectory(bool probe_only)
{
    const fs::path& dir = g_args.GetDataDir(/*net_specific=*/true);
    if (!DirIsWritable(dir)) {
        return ShowInitError(tinyformat::format(Translate("Cannot write to data directory '%s'; check permissions."), PathToUtf8String(dir)));
    }
    if (!LockDirectory(dir, ".lock", probe_only)) {
        return ShowInitError(tinyformat::format(Translate("Cannot obtain a lock on data directory %s. %s is probably already running."),
                                                PathToUtf8String(dir), CLIENT_DISPLAY_NAME));
    }
    return true;
}

bool LockDataDirectoryForInit() { return LockChainDataDirectory(/*probe_only=*/false); }

bool InitSanityChecks()
{
    SetGlobals();
    if (!SanityChecks()) {
        return ShowInitError(tinyformat::format(Translate("Initialization sanity check failed. %s is shutting down."), CLIENT_DISPLAY_NAME));
    }
    // Probe the lock now: a second node on this directory stops here, before
    // anything of it is started.
    return LockChainDataDirectory(/*probe_only=*/true);
}

bilingual_str BadListenPortWarning(const std::string& option, uint16_t port)
{
    return tinyformat::format(Translate("%s request to listen on port %u. This port is considered \"bad\" and thus it is unlikely that any Rudezu Raze peers connect to it. See doc/p2p-bad-ports.md for details and a full list."),
                              option, port);
}
