// Helpers shared by the tests that run one sidechain opcode at a time on a
// prepared stack: the run itself, as the evaluator's loop does it, and a
// printed form of the stack to compare against.
#ifndef KORVANE_TEST_SCRIPT_SIDECHAIN_TEST_UTIL_H
#define KORVANE_TEST_SCRIPT_SIDECHAIN_TEST_UTIL_H

#include <script/sidechain_opcodes.h>
#include <util/strencodings.h>

#include <exception>
#include <string>

namespace sidechain_test {

/** Runs one opcode as the evaluator's loop does: an exception becomes
 *  SCRIPT_ERR_UNKNOWN_ERROR; success reports SCRIPT_ERR_NO_ERROR. */
inline ScriptError RunOp(ScriptOpcode op, ScriptStack& stack, uint32_t flags, SigVersion sigversion, const BaseSignatureChecker& checker,
                         ScriptExecutionState& execdata)
{
    ScriptError err = SCRIPT_ERR_UNKNOWN_ERROR;
    try {
        if (!EvalSidechainOpcode(op, stack, flags, checker, sigversion, execdata, &err)) return err;
    } catch (const std::exception&) {
        return SCRIPT_ERR_UNKNOWN_ERROR;
    }
    return SCRIPT_ERR_NO_ERROR;
}

/** The items in hex, bottom first, "<>" for the empty item. */
inline std::string StackHex(const ScriptStack& stack)
{
    std::string out;
    for (size_t i = 0; i < stack.size(); ++i) out += (i ? " " : "") + (stack[i].empty() ? std::string("<>") : ToHexString(stack[i]));
    return out;
}

} // namespace sidechain_test

#endif // KORVANE_TEST_SCRIPT_SIDECHAIN_TEST_UTIL_H
