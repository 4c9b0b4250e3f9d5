// The shared entry of the console tools (korvane-cli, korvane-tx,
// korvane-wallet) while their own commands are not built: register the
// help, version and chain-selection options, parse the command line, and
// answer -help and -version with the tool's title and usage text.
#ifndef KORVANE_COMMON_CONSOLE_ENTRY_H
#define KORVANE_COMMON_CONSOLE_ENTRY_H

#include <string>

struct ConsoleTool {
    /** First line of -help and -version, before the version number. */
    std::string title;
    /** Usage paragraph printed by -help before the option list. */
    std::string usage;
    /** Exit status after -help or -version: 0, or 1 for a tool whose
     *  initialisation ends without a command. */
    int status_after_help{0};
    /** A call without arguments prints the help; when this is set it then
     *  fails with "Error: too few parameters". */
    bool too_few_is_error{true};
    /** What is printed to stderr when a command is given. */
    std::string not_built;
};

/** Runs the tool's entry on argv; returns the process exit status. */
int RunConsoleTool(int argc, char* argv[], const ConsoleTool& tool);

#endif // KORVANE_COMMON_CONSOLE_ENTRY_H
