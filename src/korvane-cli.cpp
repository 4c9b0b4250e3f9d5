// Entry point of korvane-cli, the JSON-RPC client. It registers the options
// that exist so far and answers -help and -version; the RPC client joins
// when the HTTP and RPC layers land.
#include <common/console_entry.h>

int main(int argc, char* argv[])
{
    ConsoleTool tool;
    tool.title = "Korvane Raze RPC client version";
    tool.usage = "\n"
                 "Usage:  korvane-cli [options] <command> [params]  Send command to Korvane Raze\n"
                 "or:     korvane-cli [options] -named <command> [name=value]...  Send command to Korvane Raze (with named arguments)\n"
                 "or:     korvane-cli [options] help                List commands\n"
                 "or:     korvane-cli [options] help <command>      Get help for a command\n"
                 "\n";
    tool.not_built = "Error: the RPC client is not built into this program yet";
    return RunConsoleTool(argc, argv, tool);
}
