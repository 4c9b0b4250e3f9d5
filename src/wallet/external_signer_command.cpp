/*
 * Passes each signer command to one process-wide runner, created on first use and replaceable
 * through the setter; while it is empty, running a command throws.
 */
#include <wallet/external_signer_command.h>

#include <stdexcept>
#include <utility>

namespace {
SignerCommandRunner& TestRunner()
{
    static SignerCommandRunner runner;
    return runner;
}
} // namespace

UniValue RunCommandReadJson(const std::string& command, const std::string& stdin_text)
{
    if (TestRunner()) return TestRunner()(command, stdin_text);
    throw std::runtime_error("Compiled without external signing support (required for external signing).");
}

void SetSignerCommandForTesting(SignerCommandRunner runner) { TestRunner() = std::move(runner); }
