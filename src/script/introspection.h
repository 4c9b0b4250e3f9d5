// The tapscript opcodes that read the spending transaction (0xc7-0xd6):
// inputs and the outputs they spend, outputs, the input being verified, and
// the transaction's version, lock time, counts and weight. All data comes
// from the signature checker and its precomputed digest data; a checker
// without them makes the opcode fail with SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING
// instead of guessing. Confidential fields are pushed as stored.
#ifndef KORVANE_SCRIPT_INTROSPECTION_H
#define KORVANE_SCRIPT_INTROSPECTION_H

#include <script/interpreter.h>

/** True for OP_INSPECTINPUTOUTPOINT (0xc7) to OP_TXWEIGHT (0xd6). */
bool IsIntrospectionOpcode(ScriptOpcode opcode);

/** Runs one executed introspection opcode in tapscript. A failed number read
 *  throws scriptnum_error (reported by the evaluator as
 *  SCRIPT_ERR_UNKNOWN_ERROR); every other failure returns false with serror
 *  set. */
bool EvalIntrospectionOpcode(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, const BaseSignatureChecker& checker,
                             ScriptError* serror);

#endif // KORVANE_SCRIPT_INTROSPECTION_H
