// Entry point of korvaned, the headless node daemon. It registers the
// options that exist so far, answers -help and -version, then checks the
// data directory, reads the configuration file, selects the chain and loads
// the dynamic settings file. The node's own start-up joins when its services
// land; until then the daemon stops there.
#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <common/init.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/system.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

//! The options of the start-up steps below. The node's full option table
//! replaces this when its registration lands.
void RegisterStartupOptions(ArgsManager& args)
{
    constexpr unsigned A = ArgsManager::ANY_VALUE;
    AddHelpOptions(args);
    args.AddArg("-version", "Print version and exit", A, ArgCategory::OPTIONS);
    args.AddArg("-help-debug", "Print help message with debugging options and exit", A, ArgCategory::DEBUG_TEST);
    args.AddArg("-conf=<file>", tinyformat::format("Specify path to read-only configuration file. Relative paths will be prefixed by datadir location. (default: %s)", "quillon.conf"), A, ArgCategory::OPTIONS);
    args.AddArg("-datadir=<dir>", "Specify data directory", A, ArgCategory::OPTIONS);
    args.AddArg("-includeconf=<file>", "Specify additional configuration file, relative to the -datadir path (only useable from configuration file, not command line)", A, ArgCategory::OPTIONS);
    args.AddArg("-settings=<file>", tinyformat::format("Specify path to dynamic settings data file. Can be disabled with -nosettings. File is written at runtime and not meant to be edited by users (use %s instead for custom settings). Relative paths will be prefixed by datadir location. (default: %s)", "quillon.conf", "settings.json"), A, ArgCategory::OPTIONS);
    AddLoggingArgs(args);
    SetupChainParamsBaseOptions(args);
}

bool InitError(const std::string& text) { return ShowInitError(Untranslated(text)); }

//! Data directory, configuration file, chain and settings file; false
//! after reporting.
bool ReadConfiguration(ArgsManager& args, int argc, char* argv[])
{
    if (!DataDirOptionValid(args)) {
        return InitError(tinyformat::format("Specified data directory \"%s\" does not exist.\n", args.GetArg("-datadir", "")));
    }
    std::string error;
    if (!args.ReadConfigFiles(error, /*ignore_invalid_keys=*/true)) {
        return InitError(tinyformat::format("Error reading configuration file: %s\n", error));
    }
    try {
        SelectBaseParams(args.GetChainName());
    } catch (const std::exception& e) {
        return InitError(tinyformat::format("%s\n", e.what()));
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' && argv[i][0] != '/') {
            return InitError(tinyformat::format(
                "Command line contains unexpected token '%s', see korvaned -h for a list of options.\n", argv[i]));
        }
    }
    if (!args.InitSettingsFile(error)) return InitError(error);
    return true;
}

//! Writes a start-up error or warning to standard error.
bool PrintStartupMessage(const bilingual_str& message, const std::string&, unsigned int style)
{
    const std::string& text = message.translated;
    std::fprintf(stderr, "%s%s%s", style == STYLE_WARNING ? "Warning: " : "Error: ", text.c_str(),
                 !text.empty() && text.back() == '\n' ? "" : "\n");
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    SetupEnvironment();
    // Until the node's console interface lands, start-up messages go
    // straight to standard error.
    g_ui_signals.ConnectThreadSafeMessageBox(&PrintStartupMessage);

    ArgsManager& args = g_args;
    RegisterStartupOptions(args);

    std::string error;
    if (!args.ParseCommandLine(argc, argv, error)) {
        InitError(tinyformat::format("Error parsing command line arguments: %s\n", error));
        return 1;
    }
    if (HelpRequested(args) || args.IsArgSet("-version")) {
        std::string usage = "Korvane Raze version " + FormatFullVersion() + "\n";
        if (args.IsArgSet("-version")) {
            usage += FormatParagraph(FormatAboutText(), 79, 0);
        } else {
            usage += "\nUsage:  korvaned [options]                     Start Korvane Raze\n\n";
            usage += args.GetHelpText();
        }
        std::printf("%s", usage.c_str());
        return 0;
    }

    try {
        if (!ReadConfiguration(args, argc, argv)) return 1;
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "AppInit()");
        return 1;
    } catch (...) {
        PrintExceptionContinue(nullptr, "AppInit()");
        return 1;
    }
    InitError(tinyformat::format("Chain %s selected; the node's services are not built into this program yet.\n",
                                 args.GetChainName()));
    return 1;
}
