// Entry point of korvane-tx, the raw transaction editor. It registers the
// options that exist so far and answers -help and -version; the editor's
// commands join when the transaction layers land.
#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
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
        std::string usage = "Korvane Raze korvane-tx utility version " + FormatFullVersion() + "\n";
        if (args.IsArgSet("-version")) {
            usage += FormatParagraph(FormatAboutText(), 79, 0);
        } else {
            usage += "\nUsage:  korvane-tx [options] <hex-tx> [commands]  Update hex-encoded Quillon transaction\n"
                     "or:     korvane-tx [options] -create [commands]   Create hex-encoded Quillon transaction\n\n";
            usage += args.GetHelpText();
        }
        std::printf("%s", usage.c_str());
        if (argc < 2) {
            std::fprintf(stderr, "Error: too few parameters\n");
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "Error: the transaction commands are not built into this program yet\n");
    return 1;
}
