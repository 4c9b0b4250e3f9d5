// Entry point of korvane-tx, the raw transaction editor. It registers the
// options that exist so far and answers -help and -version; the editor's
// commands join when the transaction layers land.
#include <common/console_entry.h>

int main(int argc, char* argv[])
{
    ConsoleTool tool;
    tool.title = "Korvane Raze korvane-tx utility version";
    tool.usage = "\nUsage:  korvane-tx [options] <hex-tx> [commands]  Update hex-encoded Quillon transaction\n"
                 "or:     korvane-tx [options] -create [commands]   Create hex-encoded Quillon transaction\n\n";
    tool.not_built = "Error: the transaction commands are not built into this program yet";
    return RunConsoleTool(argc, argv, tool);
}
