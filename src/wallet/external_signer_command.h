// The run-command service of the external signer. This program starts no
// signer process: every call throws "Compiled without external signing
// support (required for external signing).". Tests may install a canned
// answer for the signer's command lines (SetSignerCommandForTesting) to
// exercise the parsing of signer replies; nothing outside tests sets it.
#ifndef KORVANE_WALLET_EXTERNAL_SIGNER_COMMAND_H
#define KORVANE_WALLET_EXTERNAL_SIGNER_COMMAND_H

#include <univalue.h>

#include <functional>
#include <string>

/** Runs command with stdin_text on its standard input and returns its
 *  standard output as JSON; every failure is thrown. */
UniValue RunCommandReadJson(const std::string& command, const std::string& stdin_text);

using SignerCommandRunner = std::function<UniValue(const std::string& command, const std::string& stdin_text)>;

/** Test seam: replaces the failing runner (an empty function restores
 *  it). Not thread-safe against concurrent calls. */
void SetSignerCommandForTesting(SignerCommandRunner runner);

#endif // KORVANE_WALLET_EXTERNAL_SIGNER_COMMAND_H
