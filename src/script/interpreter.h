// The script machine: evaluation of one script on a stack (EvaluateScript),
// witness scripts and tapscripts (RunWitnessScript), and the verification of
// one input's spend end to end (VerifyScript).
//
// Nothing here throws on outside data: every failure is a false result with
// one ScriptError through the optional out-parameter. All working state lives
// in the call; the functions may run on any thread at once for different
// inputs, sharing only the transaction and its precomputed digest data.
#ifndef KORVANE_SCRIPT_INTERPRETER_H
#define KORVANE_SCRIPT_INTERPRETER_H

#include <script/script.h>
#include <script/script_error.h>
#include <script/signature_checker.h>
#include <script/verify_flags.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using ScriptStack = std::vector<std::vector<unsigned char>>;

static constexpr size_t TAPROOT_CONTROL_BASE_SIZE = 33;
static constexpr size_t TAPROOT_CONTROL_NODE_SIZE = 32;
static constexpr size_t TAPROOT_CONTROL_MAX_NODE_COUNT = 128;
static constexpr size_t TAPROOT_CONTROL_MAX_SIZE = TAPROOT_CONTROL_BASE_SIZE + TAPROOT_CONTROL_NODE_SIZE * TAPROOT_CONTROL_MAX_NODE_COUNT;
static constexpr uint8_t TAPROOT_LEAF_MASK = 0xfe;
static constexpr uint8_t TAPROOT_LEAF_TAPSCRIPT = 0xc4;
static constexpr uint8_t TAPROOT_LEAF_SIMPLICITY = 0xbe;
static constexpr uint8_t ANNEX_TAG = 0x50;

/** Runs script on stack (changed in place). sigversion must be BASE,
 *  WITNESS_V0 or TAPSCRIPT. On success serror is SCRIPT_ERR_NO_ERROR; on
 *  failure the stack is left as it was when the failure occurred. */
bool EvaluateScript(ScriptStack& stack, const CScript& script, uint32_t flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                    ScriptExecutionState& execdata, ScriptError* serror = nullptr);
/** The same with a fresh execution state (used by signing). */
bool EvaluateScript(ScriptStack& stack, const CScript& script, uint32_t flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                    ScriptError* serror = nullptr);

/** Runs a witness-v0 script or a tapscript on a copy of the initial items and
 *  applies the final stack rules. */
bool RunWitnessScript(const ScriptStack& items, const CScript& script, uint32_t flags, SigVersion sigversion,
                      const BaseSignatureChecker& checker, ScriptExecutionState& execdata, ScriptError* serror);

/** Whether one input (input script, witness; null witness = empty) may spend
 *  the output script. The flags must be consistent: WITNESS only with P2SH,
 *  CLEAN_STACK only with both. */
bool VerifyScript(const CScript& script_sig, const CScript& script_pubkey, const CWitnessStack* witness, uint32_t flags,
                  const BaseSignatureChecker& checker, ScriptError* serror = nullptr);

/** Signature-operation count of an input's witness. */
size_t WitnessSigOpCount(const CScript& script_sig, const CScript& script_pubkey, const CWitnessStack* witness, uint32_t flags);

/** False when every byte is zero, or all but a last 0x80 are (negative zero). */
bool StackValueIsTrue(const std::vector<unsigned char>& value);

/** Removes the top item; throws std::runtime_error "popstack(): stack empty"
 *  on an empty stack (the evaluator reports it as an unknown error). */
void popstack(ScriptStack& stack);

/** data is pushed with the shortest form for it. opcode must be a push
 *  opcode (asserted). */
bool IsMinimalPush(const std::vector<unsigned char>& data, ScriptOpcode opcode);

/** Strict DER encoding of an ECDSA signature followed by one hash-type byte. */
bool IsStrictDerSignature(const std::vector<unsigned char>& sig);

/** The encoding rules the flags ask of a non-empty ECDSA signature (strict
 *  DER, low S, defined hash type). Writes serror only on failure. */
[[nodiscard]] bool CheckSignatureForm(const std::vector<unsigned char>& sig, uint32_t flags, ScriptError* serror);

/** The key forms the flags ask for (strict encoding; compressed witness-v0
 *  keys). Writes serror only on failure. */
[[nodiscard]] bool CheckPublicKeyForm(const std::vector<unsigned char>& pubkey, uint32_t flags, SigVersion sigversion, ScriptError* serror);

/** Removes every occurrence of pattern that starts at an operation boundary;
 *  returns how many were removed (the script changes only when some were). */
int RemoveSignaturePushes(CScript& script, const CScript& pattern);

/** OP_CHECKSIG under the legacy rule sets over the script code
 *  [pbegincodehash, pend). False ends the script with serror; true continues
 *  with success telling whether the signature verified. */
[[nodiscard]] bool CheckLegacySignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey,
                                        CScript::const_iterator pbegincodehash, CScript::const_iterator pend, uint32_t flags,
                                        const BaseSignatureChecker& checker, SigVersion sigversion, ScriptError* serror, bool& success);

/** The tapscript signature check (charges the budget for a non-empty
 *  signature). False ends the script with serror; true continues with
 *  success telling whether the check counts as a valid signature. */
[[nodiscard]] bool CheckTapscriptSignature(std::span<const unsigned char> sig, std::span<const unsigned char> pubkey,
                                           ScriptExecutionState& execdata, uint32_t flags, const BaseSignatureChecker& checker,
                                           ScriptError* serror, bool& success);

/** Verifies a witness program of the given version against the witness;
 *  is_p2sh tells whether it was wrapped in pay-to-script-hash. */
bool EvaluateWitnessProgram(const CWitnessStack& witness, int witversion, const std::vector<unsigned char>& program, uint32_t flags,
                            const BaseSignatureChecker& checker, ScriptError* serror, bool is_p2sh);

#endif // KORVANE_SCRIPT_INTERPRETER_H
