// What the wallet's staking commands share: the wallet's staking outputs,
// delegation records and unbonding outputs as listings, the fee asset a
// staking spend pays in and the coins that pay it, the time and maturity
// texts, and the steps every staking-record spend takes (fee, signature with
// the staker's or controller's key, script check, broadcast).
//
// Free functions on the command's thread. The wallet-reading ones expect the
// caller to hold cs_wallet on a wallet attached to the chain; the stake
// registry's mutex is taken inside, after it, only for short copies. Every
// failure is an RPC error object (MakeRPCError) with the texts the commands
// report.
#ifndef KORVANE_WALLET_RPC_STAKING_H
#define KORVANE_WALLET_RPC_STAKING_H

#include <consensus/amount.h>
#include <policy/feerate.h>
#include <pos/stake_registry.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/standard.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UniValue;
class CKey;
class JSONRPCRequest;

namespace interfaces {
class Chain;
}

namespace wallet {

class CWallet;

/** What every staking command starts with: RequirePosChain's refusal on a
 *  chain without staking, then the request's wallet
 *  (GetWalletForJSONRPCRequest's errors), synced with the chain. The
 *  caller holds no wallet lock. */
std::shared_ptr<CWallet> GetSyncedStakingWallet(const JSONRPCRequest& request);

/** An optional public key argument in hex: absent for null; -8 for bad hex
 *  (naming name), -5 with invalid_text when the bytes are no valid key. */
std::optional<CPubKey> ReadOptionalKeyArg(const UniValue& value, const std::string& name, const std::string& invalid_text);

/** One staking output of the wallet with its withdrawal state. */
struct StakeEntry {
    COutPoint outpoint;
    CTxOut txout;
    CPubKey staker_key;
    /** BIP 68 form: bit 22 time-based, low 16 bits the count. */
    uint32_t unbonding_lock{0};
    std::vector<unsigned char> bls_pubkey;
    std::vector<unsigned char> bls_pop;
    /** 0 none; a height below 500000000, else a time. */
    int64_t vesting_lock{0};
    CAmount amount{0};
    int32_t funded_height{-1};
    bool unconfirmed{false};
    bool withdrawing{false};
    bool unbonded{false};
    bool vesting_satisfied{false};
    int32_t spendable_height{-1};
    int64_t spendable_time{0};
};

/** One delegation-record output of the wallet. */
struct DelegationEntry {
    COutPoint outpoint;
    CTxOut txout;
    CPubKey controller_key;
    CPubKey signer_key;
    /** 0 when the value is confidential. */
    CAmount amount{0};
    bool unconfirmed{false};
    bool changing{false};
};

/** The asset a staking spend pays its fee in; named when the caller's
 *  fee_asset chose it (then other transparent coins pay). */
struct FeeAssetChoice {
    CAsset asset;
    bool named{false};
};

/** A coin that pays, or is offered to pay, a fee. */
struct FeeCoin {
    COutPoint outpoint;
    CTxOut txout;
};

/** One unspent unbonding output of the wallet. */
struct UnbondingOutput {
    COutPoint outpoint;
    CTxOut txout;
    CPubKey staker_key;
    int32_t confirmations{0};
    /** In GetUnbondReferenceHeight's unit; -1 when unknown yet. */
    int32_t unlock_at{-1};
    /** Its wait is over and its value explicit: claimunbonded spends it. */
    bool claimable{false};
};

// ---- listings ----------------------------------------------------------

/** The wallet's staking outputs: confirmed ones with their lock states,
 *  mempool ones unconfirmed, ones a pending wallet spend withdraws marked
 *  withdrawing; spent ones left out. */
std::vector<StakeEntry> ListStakeEntries(const CWallet& wallet, const std::optional<CPubKey>& staker_filter = std::nullopt);
/** The distinct staker keys of the entries not being withdrawn, key order. */
std::vector<CPubKey> ListLiveStakerKeys(const CWallet& wallet);
/** The wallet's delegation records whose controller key it can spend for. */
std::vector<DelegationEntry> ListDelegationEntries(const CWallet& wallet, const std::optional<CPubKey>& controller_filter = std::nullopt);
/** The wallet's unspent unbonding outputs of keys it can spend for,
 *  confirmed or in the mempool. */
std::vector<UnbondingOutput> ListUnbondingOutputs(const CWallet& wallet);

// ---- status helpers ----------------------------------------------------

/** Seconds per block: -posblockspacing, else -posslotinterval, else 30. */
int64_t ExpectedBlockInterval();
/** Appends "activation", "mode", then "payout_script" (direct) or
 *  "commission_bp" (the other modes). */
void WritePayoutPolicyJson(const PayoutPolicy& policy, UniValue& out);
/** What a staking output that is not withdrawable now still waits for. */
std::string StakeMaturityText(const StakeEntry& entry, int tip_height, int64_t tip_time);
/** The block's anchor height (anchored chains) or height; -1 unknown. */
int GetBlockAnchorHeight(const CWallet& wallet, const uint256& block_hash);
/** The point unbonding outputs are judged against now. */
int GetUnbondReferenceHeight(const CWallet& wallet);
/** The wallet can spend the key's witness or legacy key-hash form
 *  (watch-only does not count). */
bool IsStakerKeySpendable(const CWallet& wallet, const CPubKey& key);
/** A block's payout to a staker key (a solo block, or a lottery draw) pays
 *  the key's P2PKH script. A descriptor wallet owns only the script forms
 *  its descriptors name, so for a key it made for another form it would
 *  never see those payouts: this adds pkh(key), with the key's private key,
 *  unless the wallet already owns that script (legacy wallets own every
 *  form of their keys; a wallet without private keys is left as it is).
 *  Needs an unlocked wallet; false when the descriptor could not be added. */
bool TrackStakerPayoutScript(CWallet& wallet, const CPubKey& key);
/** The registry's weights of the staker keys the wallet can spend for. */
uint64_t WalletStakeWeight(const CWallet& wallet);
/** The label of the asset, else its 64-digit id. */
std::string AssetDisplayName(const CAsset& asset);

// ---- the fee of a staking spend ------------------------------------------

/** -4 for an unknown label or id; -8 for a non-policy asset without the
 *  open fee market; the pegged asset (not named) when absent. */
FeeAssetChoice ParseFeeAssetChoice(const UniValue& fee_asset);
/** -8 when the open fee market is on and the node has no rate for it. */
void RequireFeeAssetAccepted(const FeeAssetChoice& choice);
/** The signed virtual size: 73 bytes of signature per staking input (the
 *  first n_stake), dummy signatures for the fee-coin inputs; -4 when a fee
 *  coin cannot be sized. */
int64_t EstimateStakingSpendVsize(const CWallet& wallet, const CMutableTransaction& spend, size_t n_stake,
                                  const std::vector<CTxOut>& fee_outputs);
/** Signs the fee-coin inputs with the wallet; errors on staking inputs are
 *  passed over, the first fee-coin error is -4. */
void SignFeeCoins(const CWallet& wallet, CMutableTransaction& spend, size_t n_stake, const std::vector<CTxOut>& stake_outputs,
                  const std::vector<FeeCoin>& fee_coins);

/** The least fee a spend of a virtual size must pay. */
using MinFeeFn = std::function<CAmount(int64_t vsize)>;
/** Adds preferred coins, then the wallet's transparent coins of the asset
 *  (largest first), a transparent change output (dropped when zero or dust)
 *  and the explicit fee output as the last one; returns the fee. -12 no
 *  change address, -6 not enough coins. */
CAmount PayFeeFromTransparentCoins(CWallet& wallet, CMutableTransaction& spend, size_t n_stake, const CAsset& fee_asset,
                                   const CFeeRate& fee_rate, const MinFeeFn& min_fee, const std::vector<FeeCoin>& preferred,
                                   std::vector<FeeCoin>& used);

/** The network fee of a staking spend that moves pegged coins out in its
 *  first output, at the wallet's minimum fee rate; returns it. With a named
 *  fee asset it is paid from the wallet's transparent coins of that asset
 *  (PayFeeFromTransparentCoins, no least fee, the coins in used). Otherwise
 *  it comes out of the first output into a fee output appended last: -8
 *  with uncovered_text(the first output's value, fee) when the fee is not
 *  below that value, then whatever check_fee (when set) throws. */
CAmount PayStakingSpendFee(CWallet& wallet, CMutableTransaction& spend, size_t n_stake, const FeeAssetChoice& choice,
                           std::vector<FeeCoin>& used, const std::function<std::string(CAmount value, CAmount fee)>& uncovered_text,
                           const std::function<void(CAmount fee)>& check_fee = {});

/** The least fee a replacement of size vbytes must pay: above the old fee
 *  value (policy-asset value) scaled to the new size from old_size (unscaled
 *  when old_size is 0), and at least that value plus the incremental fee for
 *  size; converted into convert_to when given. Sums saturate at the money
 *  type's maximum instead of wrapping. */
CAmount ReplacementMinimumFee(int64_t size, CAmount old_value, const CFeeRate& incremental, int64_t old_size,
                              const std::optional<CAsset>& convert_to);

// ---- signing, checking, sending a staking-record spend ---------------------

/** Second-generation stake records are in force for the block after the
 *  chain's tip (signature digest and verify flags follow). */
bool StakeRecordsV2ForNextBlock(interfaces::Chain& chain);

/** The texts one command reports for the shared steps. */
struct StakingSpendTexts {
    /** "%s": the key in hex. */
    std::string missing_key;
    std::string sign_failed;
    /** "%s": the script error. */
    std::string invalid_spend;
    /** "%s": the node's error. */
    std::string broadcast_failed;
};

/** Signs staking input i spending spent with the key of pubkey: one push of
 *  the signature (legacy or amount-committing digest by the records
 *  generation). The secret stays in locked memory and is wiped. */
void SignStakingInput(const CWallet& wallet, CMutableTransaction& spend, size_t i, const CTxOut& spent, const CPubKey& pubkey,
                      bool records_v2, const StakingSpendTexts& texts);
/** Verifies every staking input against its spent output. */
void CheckStakingInputs(const CMutableTransaction& spend, const std::vector<CTxOut>& stake_outputs, bool records_v2,
                        const StakingSpendTexts& texts);
/** Broadcasts with the wallet's fee cap; -4 with the node's error. */
SharedTransaction BroadcastStakingSpend(CWallet& wallet, const CMutableTransaction& spend, const StakingSpendTexts& texts);
/** Adds a broadcast staking spend to the wallet (staking scripts are not the
 *  wallet's own scripts, so the mempool notice alone would not tell it);
 *  replaces_txid for a replacement. */
void CommitStakingSpend(CWallet& wallet, const SharedTransaction& tx, const std::optional<uint256>& replaces = std::nullopt);

/** Spends the records in one transaction: into one new delegation record
 *  (new_record_script) or to reclaim_script, the fee out of the records.
 *  Stored in the wallet, then broadcast; a refused spend is abandoned
 *  again. The out-values are written only on success. */
SharedTransaction SpendDelegationRecords(CWallet& wallet, const std::vector<DelegationEntry>& records, const CScript& reclaim_script,
                                         const std::optional<CScript>& new_record_script, CAmount* record_amount_out,
                                         CAmount& fee_paid_out, CAmount* returned_out);

class CCoinControl;
/** From the hardening height on, commits a payment of twice the dust floor
 *  to key's witness key-hash output and selects it in control (other
 *  inputs allowed); its txid, else the null id with control untouched. */
uint256 FundRecordAuthorisation(CWallet& wallet, const CPubKey& key, CCoinControl& control);

/** The private key of a staker or controller public key, in locked memory. */
/** Where a staking spend pays: the given address (-5 "Invalid address"
 *  when it does not decode), else a fresh one of the wallet's default type
 *  (-12 with the key pool's error); plain either way, as staking outputs
 *  are explicit. */
CTxDestination StakingPayoutDestination(CWallet& wallet, const UniValue& address);
bool GetStakingPrivKey(const CWallet& wallet, const CPubKey& pubkey, CKey& key);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_STAKING_H
