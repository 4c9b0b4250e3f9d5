// Entry point of korvane-cli, the JSON-RPC client: one command per run,
// sent to korvaned (or korvane-qt) over HTTP; the result or the error is
// printed and the exit code tells which.
#include <cliapp.h>
#include <clirpc.h>
#include <util/system.h>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    SetupEnvironment();
    if (!SetupNetworking()) {
        std::fprintf(stderr, "Error: Initializing networking failed\n");
        return 1;
    }
    InstallLibeventLogHandler();

    try {
        const int ret = AppInitRPC(argc, argv);
        if (ret != -1) return ret;
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "AppInitRPC()");
        return 1;
    } catch (...) {
        PrintExceptionContinue(nullptr, "AppInitRPC()");
        return 1;
    }

    try {
        return CommandLineRPC(argc, argv);
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "CommandLineRPC()");
    } catch (...) {
        PrintExceptionContinue(nullptr, "CommandLineRPC()");
    }
    return 1;
}
