// korvane-cli's two start stages: the option table and the start-up checks
// (AppInitRPC), then one command with its output text and exit code
// (CommandLineRPC). Both run on the program's one thread and read g_args.
//
// Exit codes: 0 on success, the absolute value of the error code of a
// reply that carries a JSON-RPC error, 1 for every other failure.
#ifndef KORVANE_CLIAPP_H
#define KORVANE_CLIAPP_H

#include <clirpc.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class ArgsManager;

/** Registers korvane-cli's options, the help options first. */
void RegisterClientOptions(ArgsManager& args);

/** Parses the command line, answers help and version, checks -datadir,
 *  reads the configuration and selects the chain. An exit code, or -1 when
 *  the run goes on to CommandLineRPC. */
int AppInitRPC(int argc, char* argv[]);

/** What one command run prints, and its exit code: the text goes to
 *  standard output when the code is 0, else to standard error. */
struct CliOutcome {
    std::string text;
    int code{0};
};

/** The handler of a run, chosen by the view options; the ordinary handler
 *  takes the first word as the method (removed from args). The summary
 *  views plug in here. */
std::unique_ptr<BaseRequestHandler> ChooseRequestHandler(std::vector<std::string>& args, std::string& method);

/** One command: words are the arguments after the leading switches; the
 *  standard-input options read from in, prompting on standard error only
 *  when in_terminal. Standard exceptions become "error: ..." with exit
 *  code 1; other exceptions escape. */
CliOutcome RunCommandLine(std::vector<std::string> words, std::istream& in, bool in_terminal);

/** Drops the leading switches of argv, runs the command and prints its
 *  text. Returns the exit code. */
int CommandLineRPC(int argc, char* argv[]);

#endif // KORVANE_CLIAPP_H
