// Spending from a wallet: the anti-fee-sniping lock time, the listing of
// spendable coins and balances, one selection attempt over the listed coins,
// the ladder of selection passes, and transaction creation with its front
// ends (CWallet::FundTransaction is declared with the wallet).
//
// Every amount is per asset (AssetAmountMap); sums over coins and recipients
// saturate at the amount range and never wrap. Failures are false plus one
// message; broken internal invariants stop the process. The functions that
// do not take the wallet lock themselves expect the caller to hold it; the
// coin records point into the wallet's transactions and are valid only
// while it is held.
#ifndef KORVANE_WALLET_SPEND_H
#define KORVANE_WALLET_SPEND_H

#include <consensus/amount.h>
#include <policy/fees.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <script/standard.h>
#include <uint256.h>
#include <util/translation.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/coinselection.h>
#include <wallet/coutput.h>
#include <wallet/spend_request.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace interfaces {
class Chain;
}

namespace wallet {

class CWallet;

/** A block older than this (seconds) makes the tip not current. */
inline constexpr int64_t MAX_ANTI_FEE_SNIPING_TIP_AGE{8 * 60 * 60};
/** The heaviest transaction the wallet creates. */
inline constexpr int64_t MAX_CREATED_TX_WEIGHT{400000};

/** Whether the chain is out of initial download and block_hash (which must
 *  be known: NonFatalCheckError otherwise) is at most 8 hours old. */
bool IsCurrentForAntiFeeSniping(interfaces::Chain& chain, const uint256& block_hash);
/** The lock time of a new transaction: 0 in Quillon mode or when the tip is
 *  not current, else block_height, one time in ten lowered by a random
 *  0..99 (never below 0). */
uint32_t ChooseAntiFeeSnipingLockTime(interfaces::Chain& chain, const uint256& block_hash, int block_height);
/** The same with the back-off draws given (draw < 10; back_off < 100). */
uint32_t AntiFeeSnipingLockTime(int block_height, int draw, int back_off);

/** The wallet's spendable-coin records under the coin control's filters
 *  (see the rules in wallet/spend.cpp); coins is cleared first. The listing
 *  stops once the values reach minimum_sum (unless it is the money cap) or
 *  maximum_count records are listed (unless 0). With with_facts each
 *  spendable record also gets its selection facts, as PrepareSelectionFacts
 *  gives them, read once per transaction while it is at hand. */
void AvailableCoins(const CWallet& wallet, std::vector<COutput>& coins, const CCoinControl* coin_control = nullptr,
                    const CAmount& minimum_amount = 1, const CAmount& maximum_amount = MAX_MONEY,
                    const CAmount& minimum_sum = MAX_MONEY, uint64_t maximum_count = 0, const CAsset* asset_filter = nullptr,
                    bool with_facts = false);
/** Spendable listed values per asset (takes the wallet lock). */
AssetAmountMap GetSpendableBalances(const CWallet& wallet, const CCoinControl* coin_control = nullptr);
/** Spendable (or, without private keys, solvable) coins and the locked
 *  coins by the destination their change chain came from. */
std::map<CTxDestination, std::vector<COutput>> ListCoinsByDestination(const CWallet& wallet);

/** Sets m_change_fee and m_cost_of_change from the sizes and rates. */
void ComputeChangeCosts(CoinSelectionParams& params);
/** One selection attempt: branch and bound and a random draw for a single
 *  target asset, knapsack always; the least-waste result. */
std::optional<SelectionResult> RunSelectionAlgorithms(const CWallet& wallet, const AssetAmountMap& targets,
                                                      const CoinEligibilityFilter& filter, const std::vector<COutput>& coins,
                                                      const CoinSelectionParams& params);
/** The inputs of a spend: the coin control's pre-selected outpoints, then
 *  passes of looser eligibility until the targets are met. */
std::optional<SelectionResult> SelectInputs(const CWallet& wallet, const std::vector<COutput>& coins, AssetAmountMap targets,
                                            const CCoinControl& coin_control, CoinSelectionParams& params);

/** What transaction creation hands to the selection that may re-run for
 *  blinded change. */
struct CreationSelectionState {
    const CWallet& wallet;
    const std::vector<COutput>& coins;
    AssetAmountMap& targets;
    const CCoinControl& coin_control;
    CoinSelectionParams& params;
    CAmount fee_asset_floor;
    const BlindDetails* blinding;
    bool& change_blinded_planned;
    int64_t blinded_change_size;
    int64_t extra_change_count;
    bool dummy_budgeted;
    int64_t dummy_size;
    bool issuance_change_forced;
};
/** SelectInputs, run once more when a confidential input forces blinded
 *  change that the budget did not plan, or with a little less fee when a
 *  forced issuance change made the first run fail. */
std::optional<SelectionResult> SelectInputsAdjustingForBlinding(CreationSelectionState& state);

/** One transaction paying recipients from the wallet's coins (caller holds
 *  the wallet lock). fee_asset_floor: the least of the fee asset to select;
 *  needed: on some shortfalls, what a further attempt should select;
 *  available_coins: the wallet's coins under coin_control's filters, listed
 *  once for several attempts (null: listed here). */
bool CreateTransactionInternal(CWallet& wallet, const std::vector<WalletRecipient>& recipients, SharedTransaction& tx, CAmount& fee,
                               int& change_position, bilingual_str& error, const CCoinControl& coin_control, SmartFeeDetail& fee_info,
                               bool sign, BlindDetails* blinding, const IssuanceRequest* issuance, CAmount fee_asset_floor,
                               CAmount* needed, const std::vector<COutput>* available_coins = nullptr);
/** The checked, retried front end (takes the wallet lock); tx must be
 *  empty on entry. With -maxapsfee >= 0 a build grouping coins by script is
 *  tried too and kept when its fee is within the allowance. */
bool CreateTransaction(CWallet& wallet, const std::vector<WalletRecipient>& recipients, SharedTransaction& tx, CAmount& fee,
                       int& change_position, bilingual_str& error, const CCoinControl& coin_control, SmartFeeDetail& fee_info,
                       bool sign = true, BlindDetails* blinding = nullptr, const IssuanceRequest* issuance = nullptr);

/** The "Fee Calculation: ..." log line of a created transaction. */
std::string FeeCalculationLine(CAmount fee, unsigned int bytes, const SmartFeeDetail& info);

} // namespace wallet

#endif // KORVANE_WALLET_SPEND_H
