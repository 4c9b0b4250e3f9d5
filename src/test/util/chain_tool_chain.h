// korvane-chaintool's block and payment commands (templateblock, payto);
// chain_tool_chain.cpp describes them.
#ifndef KORVANE_TEST_UTIL_CHAIN_TOOL_CHAIN_H
#define KORVANE_TEST_UTIL_CHAIN_TOOL_CHAIN_H

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace chaintool {

/** The -name=value words after the command. */
using Words = std::map<std::string, std::string>;
/** Selects the chain the -conf file of words names (the tool's own reader). */
using SelectChain = std::function<void(const Words&)>;

/** Runs command when it is one of these; nullopt for any other command.
 *  Errors are thrown as std::runtime_error. */
std::optional<int> RunChainCommand(const std::string& command, const Words& words, const SelectChain& select_chain);

} // namespace chaintool

#endif // KORVANE_TEST_UTIL_CHAIN_TOOL_CHAIN_H
