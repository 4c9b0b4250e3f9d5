// Relay policy on top of consensus: which transactions, output scripts,
// inputs and witnesses count as standard, when an output is dust (priced in
// the asset of the transaction's fee output), and how big a transaction or
// an input is in virtual bytes: the weight (the size without witness data
// counted four times, witness bytes once) or the signature-operation cost
// priced in bytes, whichever is larger, in virtual bytes rounded up.
//
// Pure functions of their arguments, the chain mode flags and the policy
// settings below (set once at start-up); any thread, no locks.
#ifndef KORVANE_POLICY_POLICY_H
#define KORVANE_POLICY_POLICY_H

#include <consensus/amount.h>
#include <policy/feerate.h>
#include <script/standard.h>

#include <cstdint>
#include <string>

class CAsset;
class CCoinsViewCache;
class CScript;
class CTransaction;
class CTxOut;

/** Largest weight of a standard transaction. */
static constexpr int64_t MAX_STANDARD_TX_WEIGHT = 400000;
/** Smallest size without witness data of a relayed transaction. */
static constexpr unsigned int MIN_STANDARD_TX_NONWITNESS_SIZE = 82;
/** Largest standard scriptSig. */
static constexpr unsigned int MAX_STANDARD_SCRIPTSIG_SIZE = 1650;
/** Most signature operations in a standard pay-to-script-hash redeem script. */
static constexpr unsigned int MAX_P2SH_SIGOPS = 15;
/** Most signature-operation cost of a standard transaction. */
static constexpr int64_t MAX_STANDARD_TX_SIGOPS_COST = 16000;
/** Witness v0 script-hash spends: the witness script, the other items. */
static constexpr unsigned int MAX_STANDARD_P2WSH_SCRIPT_SIZE = 3600;
static constexpr unsigned int MAX_STANDARD_P2WSH_STACK_ITEMS = 100;
static constexpr unsigned int MAX_STANDARD_P2WSH_STACK_ITEM_SIZE = 80;
/** Items of a tapscript spend besides the script and the control block. */
static constexpr unsigned int MAX_STANDARD_TAPSCRIPT_STACK_ITEM_SIZE = 80;
/** Largest annex, allowed only on a Simplicity leaf's script-path spend. */
static constexpr size_t MAX_STANDARD_ANNEX_SIZE = 100000;
/** Default -dustrelayfee, per 1000 virtual bytes. */
static constexpr CAmount DUST_RELAY_TX_FEE = 100;
/** Default -minrelaytxfee, per 1000 virtual bytes. */
static constexpr CAmount DEFAULT_MIN_RELAY_TX_FEE = 1000;
/** Default -permitbaremultisig, -datacarrier and -datacarriersize. */
static constexpr bool DEFAULT_PERMIT_BAREMULTISIG = true;
static constexpr bool DEFAULT_ACCEPT_DATACARRIER = true;
static constexpr unsigned int MAX_OP_RETURN_RELAY = 83;
/** Input sizes assumed when pricing an output's later spend. */
static constexpr int64_t DUST_SPEND_SIZE_WITNESS = 67;
static constexpr int64_t DUST_SPEND_SIZE_LEGACY = 148;

/** Policy settings, set by start-up from the options before any thread
 *  reads them. */
inline bool g_accept_datacarrier = DEFAULT_ACCEPT_DATACARRIER;
inline unsigned int g_max_datacarrier_bytes = MAX_OP_RETURN_RELAY;
inline bool g_permit_bare_multisig = DEFAULT_PERMIT_BAREMULTISIG;
inline CFeeRate g_dust_relay_fee{DUST_RELAY_TX_FEE};
inline CFeeRate g_min_relay_fee{DEFAULT_MIN_RELAY_TX_FEE};

/** What the layers above lend standardness: the asset services'
 *  recognition of supervision declaration and record scripts, and the
 *  pricing of a fee rate in the asset that pays it through the exchange
 *  rates. Installed once, before any transaction is judged; unset, no
 *  script is a supervision script and fees price in the reference atom. */
struct PolicyHooks {
    bool (*is_supervision_declaration_or_record)(const CScript& script){nullptr};
    bool (*is_supervision_record)(const CScript& script){nullptr};
    CAmount (*fee_in_asset)(const CFeeRate& rate, uint32_t size, const CAsset& asset){nullptr};
};
inline PolicyHooks g_policy_hooks;

/** Size without witness data times 3 plus the full size. */
[[nodiscard]] int64_t GetTransactionWeight(const CTransaction& tx);

/** (max(weight, sigop_cost * bytes_per_sigop) + 3) / 4. */
[[nodiscard]] int64_t GetVirtualTransactionSize(int64_t weight, int64_t sigop_cost, unsigned int bytes_per_sigop);
[[nodiscard]] int64_t GetVirtualTransactionSize(const CTransaction& tx, int64_t sigop_cost, unsigned int bytes_per_sigop);
/** One input's virtual bytes: its size without witness times 3, plus that
 *  size again, plus its script-witness stack serialized. */
[[nodiscard]] int64_t GetVirtualInputSize(const CTransaction& tx, size_t input, int64_t sigop_cost, unsigned int bytes_per_sigop);

/** Classifies script into type; true when relayed. */
[[nodiscard]] bool IsStandardOutputScript(const CScript& script, TxoutType& type);

/** The least value an output must carry at the rate, in the output's
 *  (explicit) asset: 0 for unspendable scripts and fee outputs. */
[[nodiscard]] CAmount GetDustThreshold(const CTxOut& txout, const CFeeRate& dust_relay_fee);
/** An explicit output worth less than its dust threshold. */
[[nodiscard]] bool IsDust(const CTxOut& txout, const CFeeRate& dust_relay_fee);

/** Version, weight, scriptSigs, output scripts, dust in the fee output's
 *  asset, data outputs; reason names the first failing rule. */
[[nodiscard]] bool IsStandardTx(const CTransaction& tx, bool permit_bare_multisig, const CFeeRate& dust_relay_fee,
                                std::string& reason);

/** No explicit issuance or token amount outside [0, MAX_MONEY]. */
[[nodiscard]] bool IssuanceAmountsInMoneyRange(const CTransaction& tx);

/** The spent scripts are standard to spend (every non-peg-in input's coin
 *  must be in view). */
[[nodiscard]] bool AreInputsStandard(const CTransaction& tx, const CCoinsViewCache& view);
/** The witness stacks are within the standard sizes for what they spend. */
[[nodiscard]] bool IsWitnessStandard(const CTransaction& tx, const CCoinsViewCache& view);
/** Some input spends a witness program, directly or wrapped in P2SH. */
[[nodiscard]] bool SpendsWitnessProgram(const CTransaction& tx, const CCoinsViewCache& view);

#endif // KORVANE_POLICY_POLICY_H
