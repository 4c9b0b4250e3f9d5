// Entry point of korvaned, the headless node daemon: options, help and
// version, configuration and chain selection, the ordered node start-up,
// then the wait for a shutdown request and the shutdown. The JSON-RPC server
// is on unless the user switches it off. Start-up messages reach the console
// and the log through the headless UI handlers.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <compat/memory.h>
#include <init.h>
#include <init/node_interface.h>
#include <interfaces/chain.h>
#include <interfaces/echo.h>
#include <interfaces/init.h>
#include <node/context.h>
#include <node/interfaces.h>
#include <noui.h>
#include <shutdown.h>
#include <tinyformat.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <util/system.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <wallet/rpc/wallet.h>

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

//! The daemon's init object: makes the node, chain and echo interfaces over
//! the run's node context, and the wallet loader over the chain interface.
class DaemonInit : public interfaces::Init
{
public:
    explicit DaemonInit(node::NodeContext& node) : m_node(node)
    {
        m_node.init_interface = this;
        m_node.args = &g_args;
    }
    std::unique_ptr<interfaces::Node> makeNode() override { return MakeNodeInterface(m_node); }
    std::unique_ptr<interfaces::Chain> makeChain() override { return node::CreateChainInterface(m_node); }
    std::unique_ptr<interfaces::WalletLoader> makeWalletLoader(interfaces::Chain& chain) override
    {
        return interfaces::MakeWalletLoader(chain, *m_node.args, wallet::GetWalletCommandTable());
    }
    std::unique_ptr<interfaces::Echo> makeEcho() override { return interfaces::MakeEcho(); }

private:
    node::NodeContext& m_node;
};

bool InitError(const std::string& text) { return ShowInitError(Untranslated(text)); }

//! Everything the daemon settles before it starts a service: checks the data
//! directory, reads the configuration and settings files, selects the chain,
//! refuses stray command-line words, sets up logging and checks the options,
//! then takes the data-directory lock and writes the settings back. Returns
//! false, with the error shown, when the run must end; nothing has been
//! started by then.
bool InitBeforeLock(ArgsManager& args, int argc, char* argv[])
{
    if (!DataDirOptionValid(args)) {
        return InitError(tinyformat::format("Specified data directory \"%s\" does not exist.\n", args.GetArg("-datadir", "")));
    }
    std::string error;
    if (!args.ReadConfigFiles(error, /*ignore_invalid_keys=*/true)) {
        return InitError(tinyformat::format("Error reading configuration file: %s\n", error));
    }
    try {
        SelectParams(args.GetChainName());
    } catch (const std::exception& e) {
        return InitError(tinyformat::format("%s\n", e.what()));
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' && argv[i][0] != '/') {
            return InitError(tinyformat::format(
                "Command line contains unexpected token '%s', see korvaned -h for a list of options.\n", argv[i]));
        }
    }
    // The settings file is read now and written back only once this process
    // holds the data-directory lock: a second node must never rewrite the
    // running node's file.
    if (args.GetSettingsPath()) {
        std::vector<std::string> errors;
        if (!args.ReadSettingsFile(&errors)) {
            return InitError(tinyformat::format("Failed loading settings file:\n%s\n", BulletList(errors)));
        }
    }
    args.SoftSetBoolArg("-server", true);
    InitNodeLogging(args);
    InitParameterInteraction(args);
    if (!InitBasicPlatformSetup(args) || !AppInitParameterInteraction(args) || !InitSanityChecks()) return false;
    if (args.GetBoolArg("-daemon", false) || args.GetBoolArg("-daemonwait", false)) {
        return InitError("-daemon is not supported on this operating system\n");
    }
    if (!LockDataDirectoryForInit()) return false;
    if (args.GetSettingsPath()) {
        std::vector<std::string> errors;
        if (!args.WriteSettingsFile(&errors)) {
            return InitError(tinyformat::format("Failed saving settings file:\n%s\n", BulletList(errors)));
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Every file this process creates is the owner's alone, from the first.
    ::umask(077);
    node::NodeContext node;
    auto init = std::make_unique<DaemonInit>(node);
    CHECK_NONFATAL(node.args);
    compat::FitAllocatorToAddressLimit();
    SetupEnvironment();
    noui_Connect();

    ArgsManager& args = *node.args;
    RegisterServerOptions(args);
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

    bool ok = false;
    bool started = false;
    try {
        if (!InitBeforeLock(args, argc, argv)) return 1;
        started = true;
        ok = InitNodeInterfaces(node) && AppInitMain(node);
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "AppInit()");
        started = true;
    } catch (...) {
        PrintExceptionContinue(nullptr, "AppInit()");
        started = true;
    }
    if (started) {
        if (ok) WaitForShutdown();
        Interrupt(node);
        if (node.args) Shutdown(node);
    }
    init.reset();
    return ok ? 0 : 1;
}
