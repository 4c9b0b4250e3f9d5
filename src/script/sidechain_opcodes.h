// The opcodes this chain adds or re-enables, run from the evaluator's loop:
// byte strings (CAT, SUBSTR, LEFT, RIGHT, SUBSTR_LAZY), bitwise and shifts
// (INVERT, AND, OR, XOR, LSHIFT, RSHIFT), DETERMINISTICRANDOM, signatures
// over stack data (CHECKSIGFROMSTACK(VERIFY)), and the tapscript-only range
// 0xc4-0xe4: streaming SHA-256, introspection, 64-bit arithmetic, number
// conversions and the elliptic-curve checks.
#ifndef KORVANE_SCRIPT_SIDECHAIN_OPCODES_H
#define KORVANE_SCRIPT_SIDECHAIN_OPCODES_H

#include <script/interpreter.h>

/** True for the opcodes EvalSidechainOpcode runs: 0x7e-0x81, 0x83-0x86,
 *  0x98, 0x99 and 0xc0-0xe4. */
bool IsSidechainOpcode(ScriptOpcode opcode);

/** Runs one executed sidechain opcode on the stack. Under the legacy rule
 *  sets the tapscript-only opcodes (0xc4-0xe4) fail with
 *  SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD. A failed number read or an access past
 *  the stack throws; the evaluator reports it as SCRIPT_ERR_UNKNOWN_ERROR.
 *  Returns false with serror set on any other failure. */
bool EvalSidechainOpcode(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                         ScriptExecutionState& execdata, ScriptError* serror);

#endif // KORVANE_SCRIPT_SIDECHAIN_OPCODES_H
