// Entry point of korvaned, the headless node daemon. It registers the
// options that exist so far, parses the command line and answers -help and
// -version; the node start-up joins when its services land.
#include <chainparamsbase.h>
#include <clientversion.h>
#include <common/args.h>
#include <common/init.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    // Until the node's console interface lands, start-up messages go
    // straight to standard error.
    ThreadSafeMessageBoxSignal().connect([](const bilingual_str& message, const std::string&, unsigned int style) {
        const std::string& text = message.translated;
        std::fprintf(stderr, "%s%s%s", style == MSG_STYLE_WARNING ? "Warning: " : "Error: ", text.c_str(),
                     !text.empty() && text.back() == '\n' ? "" : "\n");
        return false;
    });
    ArgsManager& args = g_args;
    AddHelpOptions(args);
    args.AddArg("-version", "Print version and exit", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    AddLoggingArgs(args);
    SetupChainParamsBaseOptions(args);

    std::string error;
    if (!args.ParseCommandLine(argc, argv, error)) {
        ShowInitError(Untranslated(tinyformat::format("Error parsing command line arguments: %s\n", error)));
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
    ShowInitError(Untranslated("The node cannot start yet: its services are not built into this program.\n"));
    return 1;
}
