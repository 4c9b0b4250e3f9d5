// Entry point of korvane-wallet, the offline wallet tool: one command per
// run on wallet files that no node holds, without a chain, a configuration
// file or a settings file. The commands are in wallet/wallettool.h.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <compat/memory.h>
#include <interfaces/init.h>
#include <key.h>
#include <logging.h>
#include <pubkey.h>
#include <random.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/system.h>
#include <wallet/load_bound.h>
#include <wallet/wallettool.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

// The base class is used as it stands, without a subclass overriding its factory methods as the
// daemon has; main keeps the object until it returns.
std::unique_ptr<interfaces::Init> CreateToolInit() { return std::make_unique<interfaces::Init>(); }

// Must run before ParseCommandLine, which judges the command line by what is registered here; the
// usage text from GetHelpText is built from the same entries.
void RegisterToolOptions(ArgsManager& args)
{
    AddHelpOptions(args);
    SetupChainParamsBaseOptions(args);
    const unsigned any = ArgsManager::ANY_VALUE;
    args.AddArg("-version", "Print version and exit", any, ArgCategory::OPTIONS);
    args.AddArg("-datadir=<dir>", "Specify data directory", any, ArgCategory::OPTIONS);
    args.AddArg("-wallet=<wallet-name>", "Specify wallet name", any | ArgsManager::NETWORK_ONLY, ArgCategory::OPTIONS);
    args.AddArg("-dumpfile=<file name>",
                "When used with 'dump', writes out the records to this file. When used with 'createfromdump', loads the records into a new wallet.",
                any | ArgsManager::NO_NEGATION, ArgCategory::OPTIONS);
    args.AddArg("-debug=<category>", "Output debugging information (default: 0).", any, ArgCategory::DEBUG_TEST);
    args.AddArg("-descriptors", "Create descriptors wallet. Only for 'create'", any, ArgCategory::OPTIONS);
    args.AddArg("-legacy", "Create legacy wallet. Only for 'create'", any, ArgCategory::OPTIONS);
    args.AddArg("-format=<format>",
                "The format of the wallet file to create. Either \"bdb\" or \"sqlite\". Only used with 'createfromdump'", any,
                ArgCategory::OPTIONS);
    args.AddArg(wallet::LOADED_KEYS_ARG, wallet::LoadedKeysHelp(), any, ArgCategory::OPTIONS);
    args.AddArg("-printtoconsole", "Send trace/debug info to console (default: 1 when no -debug is true, 0 otherwise).", any,
                ArgCategory::DEBUG_TEST);
    // These are registered as commands, not dash options, so that main can fetch the chosen word
    // with GetCommand and hand its name to RunWalletToolCommand.
    args.AddCommand("info", "Get wallet info");
    args.AddCommand("create", "Create new wallet file");
    args.AddCommand("salvage", "Attempt to recover private keys from a corrupt wallet. Warning: 'salvage' is experimental.");
    args.AddCommand("dump", "Print out all of the wallet key-value records");
    args.AddCommand("createfromdump", "Create new wallet file from dumped records");
}

/** Logging of the wallet layer: with -printtoconsole (default: -debug)
 *  lines go to the console, with the categories -debug names; no log
 *  file is ever written. */
void SetupToolLogging(ArgsManager& args)
{
    Logger& logger = GetLogger();
    // An explicit -printtoconsole wins. Without it, -debug read as a boolean decides: -debug=1
    // turns the console on, and giving neither option leaves it off.
    logger.m_print_to_console = args.GetBoolArg("-printtoconsole", args.GetBoolArg("-debug", false));
    logger.m_print_to_file = false;
    // Leaving here skips Start, so the logger stays in its buffering state and later lines only go
    // to its bounded memory buffer.
    if (!logger.m_print_to_console) return;
    // An empty value or "1" resolves to all categories. The result is dropped, so an unknown name
    // enables nothing and does not stop the tool.
    for (const std::string& category : args.GetArgs("-debug")) (void)logger.EnableCategory(category);
    (void)logger.Start();
}

// Returns true only when a command may run. False makes main exit with 1, and that covers the help
// and version texts as well as real errors. The order matters: logging, the data directory check
// and the chain choice all read options that ParseCommandLine must have filled in first.
bool WalletAppInit(ArgsManager& args, int argc, char* argv[])
{
    RegisterToolOptions(args);
    std::string error;
    if (!args.ParseCommandLine(argc, argv, error)) {
        std::fprintf(stderr, "Error parsing command line arguments: %s\n", error.c_str());
        return false;
    }
    // A run with no arguments at all counts as a request for help. If both help and version are
    // asked for, the version branch below wins and the option list is not printed.
    if (argc < 2 || HelpRequested(args) || args.IsArgSet("-version")) {
        std::string usage = tinyformat::format("%s korvane-wallet version", "Korvane Raze") + " " + FormatFullVersion() + "\n";
        if (args.IsArgSet("-version")) {
            usage += FormatParagraph(FormatAboutText(), 79, 0);
        } else {
            usage += "\n"
                     "korvane-wallet is an offline tool for creating and interacting with Korvane Raze wallet files.\n"
                     "By default korvane-wallet will act on wallets in the default mainnet wallet directory in the datadir.\n"
                     "To change the target wallet, use the -datadir, -wallet and -regtest/-signet/-testnet arguments.\n"
                     "\n"
                     "Usage:\n"
                     "  korvane-wallet [options] <command>\n"
                     "\n";
            usage += args.GetHelpText();
        }
        std::printf("%s", usage.c_str());
        return false;
    }
    SetupToolLogging(args);
    // Checked before any wallet path is used, so a mistyped directory ends the run here with a
    // message naming it.
    if (!DataDirOptionValid(args)) {
        std::fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n", args.GetArg("-datadir", "").c_str());
        return false;
    }
    // The chain must be selected before wallet code asks for its parameters. An exception from
    // either call is caught in main, which prints it and returns 1.
    SelectParams(args.GetChainName());
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    std::unique_ptr<interfaces::Init> init = CreateToolInit();
    compat::FitAllocatorToAddressLimit();
    SetupEnvironment();
    // Done ahead of option handling and of every wallet command, since creating a wallet draws
    // random numbers for its keys.
    RandomInit();
    ArgsManager& args = g_args;
    try {
        if (!WalletAppInit(args, argc, argv)) return 1;
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "WalletAppInit()");
        return 1;
    } catch (...) {
        PrintExceptionContinue(nullptr, "WalletAppInit()");
        return 1;
    }

    // Looked up only after WalletAppInit has parsed the command line; an empty optional means that
    // options were given but no command word.
    const std::optional<ArgsManager::CommandInvocation> command = args.GetCommand();
    if (!command) {
        std::fprintf(stderr, "No method provided. Run `korvane-wallet -help` for valid methods.\n");
        return 1;
    }
    if (!command->args.empty()) {
        std::string joined;
        // Joins the surplus words for the message, with the separator only between them: the words
        // a and b give "a, b".
        for (const std::string& word : command->args) joined += (joined.empty() ? "" : ", ") + word;
        std::fprintf(stderr, "Error: Additional arguments provided (%s). Methods do not take arguments. Please refer to `-help`.\n", joined.c_str());
        return 1;
    }

    // Key work needs both contexts before the command runs: the handle covers public key checks
    // and signature verification, ECC_Start covers private key operations. The handle is tied to
    // this scope, so it outlives the command and is released when main returns.
    ECCVerifyHandle verify_handle;
    ECC_Start();
    // An exception of the wallet layer (a store that cannot be opened, say)
    // ends the command as a failure, with its text.
    bool ok = false;
    try {
        ok = wallet::RunWalletToolCommand(args, command->command);
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "RunWalletToolCommand()");
    } catch (...) {
        PrintExceptionContinue(nullptr, "RunWalletToolCommand()");
    }
    // A false result and a caught exception end alike, because ok keeps its initial false when the
    // command throws.
    if (!ok) return 1;
    ECC_Stop();
    return 0;
}
