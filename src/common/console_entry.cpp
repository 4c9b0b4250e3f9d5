#include <common/console_entry.h>

#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <util/strencodings.h>

#include <cstdio>

int RunConsoleTool(int argc, char* argv[], const ConsoleTool& tool)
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
    const bool no_arguments = argc < 2;
    if (no_arguments || HelpRequested(args) || args.IsArgSet("-version")) {
        std::string usage = tool.title + " " + FormatFullVersion() + "\n";
        if (args.IsArgSet("-version")) {
            usage += FormatParagraph(FormatAboutText(), 79, 0);
        } else {
            usage += tool.usage;
            usage += args.GetHelpText();
        }
        std::printf("%s", usage.c_str());
        if (no_arguments && tool.too_few_is_error) {
            std::fprintf(stderr, "Error: too few parameters\n");
            return 1;
        }
        return tool.status_after_help;
    }
    std::fprintf(stderr, "%s\n", tool.not_built.c_str());
    return 1;
}
