// Entry point of korvane-wallet, the offline wallet tool. It registers the
// options that exist so far and answers -help and -version; the wallet
// commands join when the wallet layers land.
#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    ArgsManager& args = g_args;
    AddHelpOptions(args);
    args.AddArg("-version", "Print version and exit", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    SetupChainParamsBaseOptions(args);

    std::string error;
    if (!args.ParseCommandLine(argc, argv, error)) {
        std::fprintf(stderr, "Error parsing command line arguments: %s\n", error.c_str());
        return 1;
    }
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
        // Initialisation ends here without a command: the tool's status is 1.
        return 1;
    }
    std::fprintf(stderr, "Error: the wallet commands are not built into this program yet\n");
    return 1;
}
