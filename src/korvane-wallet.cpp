// Entry point of korvane-wallet, the offline wallet tool. It registers the
// options that exist so far and answers -help and -version; the wallet
// commands join when the wallet layers land.
#include <common/console_entry.h>

int main(int argc, char* argv[])
{
    ConsoleTool tool;
    tool.title = "Korvane Raze korvane-wallet version";
    tool.usage = "\n"
                 "korvane-wallet is an offline tool for creating and interacting with Korvane Raze wallet files.\n"
                 "By default korvane-wallet will act on wallets in the default mainnet wallet directory in the datadir.\n"
                 "To change the target wallet, use the -datadir, -wallet and -regtest/-signet/-testnet arguments.\n"
                 "\n"
                 "Usage:\n"
                 "  korvane-wallet [options] <command>\n"
                 "\n";
    // Initialisation ends here without a command: the tool's status is 1.
    tool.status_after_help = 1;
    tool.too_few_is_error = false;
    tool.not_built = "Error: the wallet commands are not built into this program yet";
    return RunConsoleTool(argc, argv, tool);
}
