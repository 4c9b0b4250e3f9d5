// The frame of korvane-tx: options and help, where the transaction comes
// from, the loop over the command words, and the one output at the end.
// Nothing reaches standard output before every command has succeeded.
#include <tx_edit.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <core_io.h>
#include <primitives/transaction.h>
#include <util/strencodings.h>
#include <util/string.h>
#include <util/system.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

bool g_create_new_tx = false;

namespace {

constexpr size_t STDIN_BLOCK_SIZE{4096};

void RegisterEditorOptions(ArgsManager& args)
{
    constexpr unsigned A = ArgsManager::ANY_VALUE;
    AddHelpOptions(args);
    args.AddArg("-version", "Print version and exit", A, ArgCategory::OPTIONS);
    args.AddArg("-create", "Create new, empty TX.", A, ArgCategory::OPTIONS);
    args.AddArg("-json", "Select JSON output", A, ArgCategory::OPTIONS);
    args.AddArg("-txid", "Output only the hex-encoded transaction id of the resultant transaction.", A, ArgCategory::OPTIONS);
    SetupChainParamsBaseOptions(args);

    const ArgCategory C = ArgCategory::COMMANDS;
    args.AddArg("delin=N", "Delete input N from TX", A, C);
    args.AddArg("delout=N", "Delete output N from TX", A, C);
    args.AddArg("in=TXID:VOUT(:SEQUENCE_NUMBER)", "Add input to TX", A, C);
    args.AddArg("locktime=N", "Set TX lock time to N", A, C);
    args.AddArg("nversion=N", "Set TX version to N", A, C);
    args.AddArg("outaddr=VALUE:ADDRESS(:ASSET)", "Add address-based output to TX", A, C);
    args.AddArg("outdata=[VALUE:]DATA", "Add data-based output to TX", A, C);
    args.AddArg("outmultisig=VALUE:REQUIRED:PUBKEYS:PUBKEY1:PUBKEY2:....[:FLAGS]",
                "Add Pay To n-of-m Multi-sig output to TX. n = REQUIRED, m = PUBKEYS. Optionally add the \"W\" flag to produce a "
                "pay-to-witness-script-hash output. Optionally add the \"S\" flag to wrap the output in a pay-to-script-hash.",
                A, C);
    args.AddArg("outpubkey=VALUE:PUBKEY[:FLAGS]",
                "Add pay-to-pubkey output to TX. Optionally add the \"W\" flag to produce a pay-to-witness-pubkey-hash output. "
                "Optionally add the \"S\" flag to wrap the output in a pay-to-script-hash.",
                A, C);
    args.AddArg("outscript=VALUE:SCRIPT[:FLAGS]",
                "Add raw script output to TX. Optionally add the \"W\" flag to produce a pay-to-witness-script-hash output. "
                "Optionally add the \"S\" flag to wrap the output in a pay-to-script-hash.",
                A, C);
    args.AddArg("replaceable(=N)",
                "Set RBF opt-in sequence number for input N (if not provided, opt-in all available inputs)", A, C);
    args.AddArg("sign=SIGHASH-FLAGS",
                "Add zero or more signatures to transaction. This command requires JSON registers:prevtxs=JSON object, "
                "privatekeys=JSON object. See signrawtransactionwithkey docs for format of sighash flags, JSON objects.",
                A, C);

    const ArgCategory R = ArgCategory::REGISTER_COMMANDS;
    args.AddArg("load=NAME:FILENAME", "Load JSON file FILENAME into register NAME", A, R);
    args.AddArg("set=NAME:JSON-STRING", "Set register NAME to given JSON-STRING", A, R);
    args.AddArg("-serialization=TYPE", "Sets the serialization of transactions. QUILLON or RUDEZU are the two valid options.", A, R);
}

bool IsSwitch(const char* arg) { return (arg[0] == '-' || arg[0] == '/') && arg[1] != '\0'; }

} // namespace

int AppInitRawTx(int argc, char* argv[])
{
    ArgsManager& args = g_args;
    RegisterEditorOptions(args);
    std::string error;
    if (!args.ParseCommandLine(argc, argv, error)) {
        std::fprintf(stderr, "Error parsing command line arguments: %s\n", error.c_str());
        return 1;
    }
    try {
        SelectParams(args.GetChainName());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    g_create_new_tx = args.GetBoolArg("-create", false);

    if (argc < 2 || HelpRequested(args) || args.IsArgSet("-version")) {
        std::string text = "Korvane Raze korvane-tx utility version " + FormatFullVersion() + "\n";
        if (args.IsArgSet("-version")) {
            text += FormatParagraph(FormatAboutText(), 79, 0);
        } else {
            text += "\nUsage:  korvane-tx [options] <hex-tx> [commands]  Update hex-encoded Quillon transaction\n"
                    "or:     korvane-tx [options] -create [commands]   Create hex-encoded Quillon transaction\n\n";
            text += args.GetHelpText();
        }
        std::printf("%s", text.c_str());
        if (argc < 2) {
            std::fprintf(stderr, "Error: too few parameters\n");
            return 1;
        }
        return 0;
    }
    return -1;
}

std::string ReadAllStandardInput()
{
    std::string input;
    char buffer[STDIN_BLOCK_SIZE];
    while (!std::feof(stdin)) {
        const size_t got = std::fread(buffer, 1, sizeof(buffer), stdin);
        input.append(buffer, got);
        if (got < sizeof(buffer)) break;
    }
    if (std::ferror(stdin)) throw std::runtime_error("error reading stdin");
    return TrimWhitespace(input);
}

void PrintEditedTransaction(const CTransaction& tx)
{
    if (g_args.GetBoolArg("-json", false)) {
        UniValue entry(UniValue::VOBJ);
        TransactionToJson(tx, uint256(), entry, /*include_hex=*/true);
        std::printf("%s\n", entry.write(4).c_str());
    } else if (g_args.GetBoolArg("-txid", false)) {
        std::printf("%s\n", tx.GetHash().GetHex().c_str());
    } else {
        std::printf("%s\n", TransactionToHex(tx).c_str());
    }
}

int CommandLineRawTx(int argc, char* argv[])
{
    // The options were read by AppInitRawTx; drop them.
    while (argc > 1 && IsSwitch(argv[1])) {
        --argc;
        ++argv;
    }
    try {
        CMutableTransaction tx;
        int first_command = 1;
        if (!g_create_new_tx) {
            if (argc < 2) throw std::runtime_error("too few parameters");
            std::string text = argv[1];
            if (text == "-") text = ReadAllStandardInput();
            if (!DecodeHexTransaction(tx, text, /*try_no_witness=*/true, /*try_witness=*/true)) {
                throw std::runtime_error("invalid transaction encoding");
            }
            first_command = 2;
        }
        for (int i = first_command; i < argc; ++i) {
            const std::string arg = argv[i];
            const size_t eq = arg.find('=');
            const std::string word = arg.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string{} : arg.substr(eq + 1);
            ApplyEditCommand(tx, word, value);
        }
        PrintEditedTransaction(CTransaction(tx));
    } catch (const EditRunAborted&) {
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    } catch (...) {
        PrintExceptionContinue(nullptr, "CommandLineRawTx()");
        throw;
    }
    return 0;
}
