// Transaction rules over the coins a transaction spends: the input checks
// (coins present, coinbase maturity, peg-in claims used once, supervised
// assets, balance, fees) and the signature-operation counts that read the
// spent scripts. Callers hold the chain-state lock for the view they pass.
// Rule failures are recorded in the validation state, never thrown.
#ifndef KORVANE_CONSENSUS_TX_INPUTS_H
#define KORVANE_CONSENSUS_TX_INPUTS_H

#include <confidential_validation.h>
#include <consensus/validation.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CCoinsViewCache;
class Coin;

/** Blocks a coinbase output waits before it may be spent, unless the chain
 *  sets its own maturity. */
static constexpr int COINBASE_MATURITY = 100;

/** Peg-in key: the parent chain's genesis hash and the claimed parent-chain
 *  outpoint, ordered by the hash bytes, then the outpoint. */
using PeginKey = std::pair<uint256, COutPoint>;

/** The asset services' parts of the input checks. With none installed the
 *  supervision registry counts as empty and no output declares. */
class SupervisionInputRules
{
public:
    virtual ~SupervisionInputRules() = default;
    virtual bool RegistryEmpty() const = 0;
    virtual bool IsSupervised(const CAsset& asset) const = 0;
    /** Whether any supervised asset has a non-empty freeze set. */
    virtual bool AnyFreeze() const = 0;
    /** Whether asset's freeze set holds the all-zero target or the freeze
     *  target of spent_script. */
    virtual bool IsFrozen(const CAsset& asset, const CScript& spent_script) const = 0;
    virtual bool CheckUnfreeze(const CTxIn& in, const Coin& coin, std::string& error) const = 0;
    virtual bool IsSingleOwnerSpend(const CTransaction& tx, size_t input, const CScript& spent_script) const = 0;
    /** The declared policy (null: none) and whether several outputs declare. */
    virtual const SupervisionPolicy* FindDeclaration(const CTransaction& tx, bool& several) const = 0;
    virtual bool CheckDeclaration(const CTransaction& tx, const SupervisionPolicy& policy, std::string& error) const = 0;
    virtual bool CheckRecords(const CTransaction& tx, std::string& error) const = 0;
};
/** Installed once at start-up by the asset services; null until then. */
extern const SupervisionInputRules* g_supervision_input_rules;

namespace Consensus {
/** The checks of a non-coinbase transaction against the coins it spends.
 *  Adds its fees to fee_map and its peg-ins to pegins_spent (a peg-in as soon
 *  as its witness passed, even when a later step fails). With script_checks
 *  false the amounts are not verified; their proof checks go to queue when
 *  one is given. False after recording the rejection in state. */
[[nodiscard]] bool CheckTxInputs(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& inputs, int spend_height,
                                 AssetAmountMap& fee_map, std::set<PeginKey>& pegins_spent, CCheckList* queue, bool cache_result,
                                 bool script_checks, const std::vector<std::pair<CScript, CScript>>& fedpeg_scripts);
} // namespace Consensus

/** Accurate signature operations of the redeem scripts of inputs spending
 *  pay-to-script-hash coins; 0 for a coinbase. Asserts every non-peg-in
 *  input's coin is unspent in inputs. */
[[nodiscard]] unsigned int GetP2SHSigOpCount(const CTransaction& tx, const CCoinsViewCache& inputs);

/** Legacy count times 4, plus (flags bit 0) the P2SH count times 4, plus
 *  every input's witness operations; peg-ins count against their claim
 *  script. */
[[nodiscard]] int64_t GetTransactionSigOpCost(const CTransaction& tx, const CCoinsViewCache& inputs, uint32_t flags);

#endif // KORVANE_CONSENSUS_TX_INPUTS_H
