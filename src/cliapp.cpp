#include <cliapp.h>

#include <cli_views.h>

#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <compat/stdin.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/system.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace {

constexpr const char* DEFAULT_RPCCONNECT = "127.0.0.1";
constexpr int DEFAULT_HTTP_CLIENT_TIMEOUT = 900;
constexpr int DEFAULT_WAIT_CLIENT_TIMEOUT = 0;
constexpr bool DEFAULT_NAMED = false;
constexpr const char* DEFAULT_COLOR_SETTING = "auto";
constexpr int DEFAULT_NBLOCKS = 1;
constexpr int DEFAULT_MAX_TRIES = 1000000;

/** A terminal gets the prompt and, after the typed line, a newline. */
std::string ReadSecretLine(std::istream& in, bool in_terminal, const char* prompt, const char* failure)
{
    NoStdinEcho no_echo;
    if (in_terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error(failure);
    if (in_terminal) std::fputs("\n", stdout);
    return line;
}

bool IsSwitch(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

} // namespace

void RegisterClientOptions(ArgsManager& args)
{
    AddHelpOptions(args);
    const auto default_base = CreateBaseChainParams(CBaseChainParams::DEFAULT);
    const auto test_base = CreateBaseChainParams(CBaseChainParams::TESTNET);
    const auto signet_base = CreateBaseChainParams(CBaseChainParams::SIGNET);
    const auto regtest_base = CreateBaseChainParams(CBaseChainParams::REGTEST);
    const auto main_base = CreateBaseChainParams(CBaseChainParams::MAIN);
    constexpr unsigned A = ArgsManager::ANY_VALUE;
    constexpr ArgCategory O = ArgCategory::OPTIONS;

    args.AddArg("-version", "Print version and exit", A, O);
    args.AddArg("-conf=<file>", tinyformat::format("Specify configuration file. Relative paths will be prefixed by datadir location. (default: %s)", "quillon.conf"), A, O);
    args.AddArg("-datadir=<dir>", "Specify data directory", A, O);
    args.AddArg("-generate",
                tinyformat::format("Generate blocks, equivalent to RPC getnewaddress followed by RPC generatetoaddress. Optional positional integer "
                            "arguments are number of blocks to generate (default: %s) and maximum iterations to try (default: %s), equivalent to "
                            "RPC generatetoaddress nblocks and maxtries arguments. Example: rudezu-cli -generate 4 1000",
                            DEFAULT_NBLOCKS, DEFAULT_MAX_TRIES),
                A, O);
    args.AddArg("-addrinfo", "Get the number of addresses known to the node, per network and total, after filtering for quality and recency. The total number of addresses known to the node may be higher.", A, O);
    args.AddArg("-getinfo", "Get general information from the remote server. Note that unlike server-side RPC calls, the results of -getinfo is the result of multiple non-atomic requests. Some entries in the result may represent results from different states (e.g. wallet balance may be as of a different block from the chain state reported)", A, O);
    args.AddArg("-netinfo", "Get network peer connection information from the remote server. An optional integer argument from 0 to 4 can be passed for different peers listings (default: 0). Pass \"help\" for detailed help documentation.", A, O);

    SetupChainParamsBaseOptions(args);
    args.AddArg("-color=<when>", tinyformat::format("Color setting for CLI output (default: %s). Valid values: always, auto (add color codes when standard output is connected to a terminal and OS is not WIN32), never.", DEFAULT_COLOR_SETTING),
                A | ArgsManager::NO_NEGATION, O);
    args.AddArg("-named", tinyformat::format("Pass named instead of positional arguments (default: %s)", DEFAULT_NAMED ? "true" : "false"), A, O);
    args.AddArg("-rpcclienttimeout=<n>", tinyformat::format("Timeout in seconds during HTTP requests, or 0 for no timeout. (default: %d)", DEFAULT_HTTP_CLIENT_TIMEOUT), A, O);
    args.AddArg("-rpcconnect=<ip>", tinyformat::format("Send commands to node running on <ip> (default: %s)", DEFAULT_RPCCONNECT), A, O);
    args.AddArg("-rpccookiefile=<loc>", "Location of the auth cookie. Relative paths will be prefixed by a net-specific datadir location. (default: data dir)", A, O);
    args.AddArg("-rpcpassword=<pw>", "Password for JSON-RPC connections", A | ArgsManager::SENSITIVE, O);
    args.AddArg("-rpcport=<port>", tinyformat::format("Connect to JSON-RPC on <port> (default: %u, testnet: %u, signet: %u, regtest: %u)",
                                               default_base->RPCPort(), test_base->RPCPort(), signet_base->RPCPort(), regtest_base->RPCPort()),
                A | ArgsManager::NETWORK_ONLY, O);
    args.AddArg("-rpcuser=<user>", "Username for JSON-RPC connections", A, O);
    args.AddArg("-rpcwait", "Wait for RPC server to start", A, O);
    args.AddArg("-rpcwaittimeout=<n>", tinyformat::format("Timeout in seconds to wait for the RPC server to start, or 0 for no timeout. (default: %d)", DEFAULT_WAIT_CLIENT_TIMEOUT),
                A | ArgsManager::NO_NEGATION, O);
    args.AddArg("-rpcwallet=<walletname>",
                tinyformat::format("Send RPC for non-default wallet on RPC server (needs to exactly match corresponding -wallet option passed to korvaned). "
                            "This changes the RPC endpoint used, e.g. http://127.0.0.1:%u/wallet/<walletname>",
                            main_base->RPCPort()),
                A, O);
    args.AddArg("-stdin", "Read extra arguments from standard input, one per line until EOF/Ctrl-D (recommended for sensitive information such as passphrases). When combined with -stdinrpcpass, the first line from standard input is used for the RPC password.", A, O);
    args.AddArg("-stdinrpcpass", "Read RPC password from standard input as a single line. When combined with -stdin, the first line from standard input is used for the RPC password. When combined with -stdinwalletpassphrase, -stdinrpcpass consumes the first line, and -stdinwalletpassphrase consumes the second.", A, O);
    args.AddArg("-stdinwalletpassphrase", "Read wallet passphrase from standard input as a single line. When combined with -stdin, the first line from standard input is used for the wallet passphrase.", A, O);
}

int AppInitRPC(int argc, char* argv[])
{
    RegisterClientOptions(g_args);
    std::string error;
    if (!g_args.ParseCommandLine(argc, argv, error)) {
        std::fprintf(stderr, "Error parsing command line arguments: %s\n", error.c_str());
        return 1;
    }
    if (argc < 2 || HelpRequested(g_args) || g_args.IsArgSet("-version")) {
        std::string text = "Korvane Raze RPC client version " + FormatFullVersion() + "\n";
        if (g_args.IsArgSet("-version")) {
            text += FormatParagraph(FormatAboutText(), 79, 0);
        } else {
            text += "\n"
                    "Usage:  korvane-cli [options] <command> [params]  Send command to Korvane Raze\n"
                    "or:     korvane-cli [options] -named <command> [name=value]...  Send command to Korvane Raze (with named arguments)\n"
                    "or:     korvane-cli [options] help                List commands\n"
                    "or:     korvane-cli [options] help <command>      Get help for a command\n"
                    "\n";
            text += g_args.GetHelpText();
        }
        std::printf("%s", text.c_str());
        if (argc < 2) {
            std::fprintf(stderr, "Error: too few parameters\n");
            return 1;
        }
        return 0;
    }
    if (!DataDirOptionValid(g_args)) {
        std::fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n", g_args.GetArg("-datadir", "").c_str());
        return 1;
    }
    if (!g_args.ReadConfigFiles(error, true)) {
        std::fprintf(stderr, "Error reading configuration file: %s\n", error.c_str());
        return 1;
    }
    try {
        SelectBaseParams(g_args.GetChainName());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    return -1;
}

std::unique_ptr<BaseRequestHandler> ChooseRequestHandler(std::vector<std::string>& args, std::string& method)
{
    // -getinfo is chosen by presence, even with a false value; the other
    // views by value. The first match wins.
    if (g_args.IsArgSet("-getinfo")) return std::make_unique<GetinfoRequestHandler>();
    if (g_args.GetBoolArg("-netinfo", false)) return std::make_unique<NetinfoRequestHandler>();
    if (g_args.GetBoolArg("-generate", false)) return std::make_unique<GenerateToAddressRequestHandler>();
    if (g_args.GetBoolArg("-addrinfo", false)) return std::make_unique<AddrinfoRequestHandler>();
    if (args.empty()) throw std::runtime_error("too few parameters (need at least command)");
    method = args[0];
    args.erase(args.begin());
    return std::make_unique<DefaultRequestHandler>();
}

namespace {

/** -generate's preparation: a new address from the wallet, inserted as the
 *  second argument after nblocks (default 1). False, with outcome set,
 *  when the wallet refused the address. */
bool PrepareGenerateArgs(std::vector<std::string>& args, const std::optional<std::string>& wallet, CliOutcome& outcome)
{
    DefaultRequestHandler address_handler;
    const UniValue reply = PerformRpcCall(address_handler, "getnewaddress", {}, wallet);
    if (!reply["error"].isNull()) {
        ReportRPCError(reply["error"], outcome.text, outcome.code);
        return false;
    }
    const std::string address = reply["result"].get_str();
    if (args.size() > 2) throw std::runtime_error("too many arguments (maximum 2 for nblocks and maxtries)");
    if (args.empty()) args.push_back("1");
    if (args[0] == "0") {
        throw std::runtime_error("the first argument (number of blocks to generate, default: 1) must be an integer value greater than zero");
    }
    args.insert(args.begin() + 1, address);
    return true;
}

/** With two or more wallets loaded (and no -rpcwallet), each wallet's
 *  trusted balance under "balances"; a failed balance call gives null. */
void AddWalletBalances(UniValue& result)
{
    DefaultRequestHandler list_handler;
    const UniValue wallets = PerformRpcCall(list_handler, "listwallets", {}, std::nullopt);
    if (!wallets["error"].isNull() || !wallets["result"].isArray() || wallets["result"].size() < 2) return;
    UniValue balances(UniValue::VOBJ);
    for (const UniValue& name : wallets["result"].getValues()) {
        DefaultRequestHandler balance_handler;
        const UniValue reply = PerformRpcCall(balance_handler, "getbalances", {}, name.get_str());
        balances.pushKV(name.get_str(), reply["result"]["mine"]["trusted"]);
    }
    result.pushKV("balances", std::move(balances));
}

} // namespace

CliOutcome RunCommandLine(std::vector<std::string> words, std::istream& in, bool in_terminal)
{
    CliOutcome outcome;
    try {
        if (g_args.GetBoolArg("-stdinrpcpass", false)) {
            g_args.ForceSetArg("-rpcpassword", ReadSecretLine(in, in_terminal, "RPC password> ",
                                                              "-stdinrpcpass specified but failed to read from standard input"));
        }
        std::vector<std::string> args = std::move(words);
        if (g_args.GetBoolArg("-stdinwalletpassphrase", false)) {
            NoStdinEcho no_echo;
            if (args.empty() || args[0].compare(0, 16, "walletpassphrase") != 0) {
                throw std::runtime_error("-stdinwalletpassphrase is only applicable for walletpassphrase(change)");
            }
            args.insert(args.begin() + 1, ReadSecretLine(in, in_terminal, "Wallet passphrase> ",
                                                         "-stdinwalletpassphrase specified but failed to read from standard input"));
        }
        if (g_args.GetBoolArg("-stdin", false)) {
            std::string line;
            while (std::getline(in, line)) args.push_back(line);
            if (in_terminal) std::fputs("\n", stdout);
        }
        std::optional<std::string> wallet;
        if (g_args.IsArgSet("-rpcwallet")) wallet = g_args.GetArg("-rpcwallet", "");
        std::string method;
        std::unique_ptr<BaseRequestHandler> handler = ChooseRequestHandler(args, method);
        if (auto* netinfo = dynamic_cast<NetinfoRequestHandler*>(handler.get()); netinfo && !args.empty() && args[0] == "help") {
            outcome.text = netinfo->m_help_doc;
            return outcome;
        }
        if (dynamic_cast<GenerateToAddressRequestHandler*>(handler.get()) && !PrepareGenerateArgs(args, wallet, outcome)) {
            return outcome;
        }

        const UniValue reply = PerformRpcCall(*handler, method, args, wallet);
        UniValue result = reply["result"];
        const UniValue& error = reply["error"];
        if (error.isNull() && g_args.GetBoolArg("-getinfo", false)) {
            if (!g_args.IsArgSet("-rpcwallet")) AddWalletBalances(result);
            FormatGetinfoText(result);
        }
        if (error.isNull()) {
            if (result.isNull()) {
                outcome.text.clear();
            } else if (result.isStr()) {
                outcome.text = result.get_str();
            } else {
                outcome.text = result.write(2);
            }
        } else {
            ReportRPCError(error, outcome.text, outcome.code);
        }
    } catch (const std::exception& e) {
        outcome.text = std::string("error: ") + e.what();
        outcome.code = 1;
    }
    return outcome;
}

int CommandLineRPC(int argc, char* argv[])
{
    while (argc > 1 && IsSwitch(argv[1])) {
        --argc;
        ++argv;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    CliOutcome outcome;
    try {
        outcome = RunCommandLine(std::move(words), std::cin, StdinIsTerminal());
    } catch (...) {
        PrintExceptionContinue(nullptr, "CommandLineRPC()");
        throw;
    }
    if (!outcome.text.empty()) std::fprintf(outcome.code == 0 ? stdout : stderr, "%s\n", outcome.text.c_str());
    return outcome.code;
}
