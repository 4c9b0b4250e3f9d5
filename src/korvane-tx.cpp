// Entry point of korvane-tx, the offline raw transaction editor.
#include <tx_edit.h>

#include <util/system.h>

#include <exception>

int main(int argc, char* argv[])
{
    SetupEnvironment();
    int status = 1;
    try {
        // A result of -1 means go on to the command; every other value, zero included, ends the
        // run as its exit code.
        status = AppInitRawTx(argc, argv);
        if (status != -1) return status;
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "AppInitRawTx()");
        return 1;
    } catch (...) {
        PrintExceptionContinue(nullptr, "AppInitRawTx()");
        return 1;
    }
    try {
        return CommandLineRawTx(argc, argv);
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "CommandLineRawTx()");
    } catch (...) {
        PrintExceptionContinue(nullptr, "CommandLineRawTx()");
    }
    // Reached only after a caught exception, since a normal result of CommandLineRawTx has already
    // been returned.
    return 1;
}
