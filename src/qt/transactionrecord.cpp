/*
 * Turns one wallet transaction into history lines and later works out the status of each line.
 * recordsForTransaction first scans outputs and inputs to settle, per asset, whether everything
 * visible went to the wallet and, overall, how far the wallet owns the inputs. The output pass
 * then uses those findings to choose debit, credit, issuance or staking lines, and fees and
 * replacement flags are attached last, once it is known which lines exist. A new record has no
 * computed status: refreshStatus fills it in from wallet and finality data, and statusOutdated
 * tells when that must be repeated.
 */
#include <qt/transactionrecord.h>

#include <confidential_validation.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <pos/policy_asset.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <script/destination_io.h>
#include <tinyformat.h>
#include <util/overflow.h>

#include <cassert>
#include <limits>
#include <map>
#include <set>
#include <variant>

namespace {
// Ownership classes as the wallet reports them.
constexpr unsigned int OWNED_NONE = 0;
constexpr unsigned int OWNED_SPENDABLE = 2;
// The numeric order none (0), watch-only (1), spendable (2) matters: recordsForTransaction takes
// the minimum over the inputs to find the weakest ownership.
constexpr unsigned int WATCH_ONLY_BIT = 1;
//! What the wallet reports for an amount it cannot unblind.
constexpr CAmount UNBLINDABLE = -1;

// An asset missing from the map counts as 0, so a transaction that never touched the policy asset
// still yields a net amount.
CAmount Entry(const AssetAmountMap& map, const CAsset& asset)
{
    const auto it = map.find(asset);
    return it == map.end() ? 0 : it->second;
}

std::string Note(const std::map<std::string, std::string>& notes, const std::string& key)
{
    const auto it = notes.find(key);
    return it == notes.end() ? std::string() : it->second;
}

// Reads a per-input or per-output list that may be shorter than the transaction; a missing entry
// becomes the fallback. T is deduced from both the list and the fallback, so the two types must
// match, which is why callers wrap OWNED_NONE in wallet::OwnershipClass.
template <typename T>
T At(const std::vector<T>& list, size_t i, T fallback = T())
{
    return i < list.size() ? list[i] : fallback;
}

bool IsChange(const interfaces::WalletTxSummary& wtx, size_t i) { return i < wtx.txout_is_change.size() && wtx.txout_is_change[i]; }

// Last part of the ordering key, breaking ties between lines of the same output: a debit (2) sorts
// before the credit (3) made from the same index. Block rewards and Other lines take the default
// 10.
int TypeWeight(TransactionRecord::RecordType type)
{
    switch (type) {
    case TransactionRecord::Fee: return 0;
    case TransactionRecord::Issuance: return 1;
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
    case TransactionRecord::PaymentToSelf:
    case TransactionRecord::Staking: return 2;
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::ReceivedFromOther:
    case TransactionRecord::Unstake:
    case TransactionRecord::Unbonding: return 3;
    default: return 10;
    }
}
} // namespace

bool TransactionRecord::isShown(const interfaces::WalletTxSummary&) { return true; }

std::vector<TransactionRecord> TransactionRecord::recordsForTransaction(const interfaces::WalletTxSummary& wtx)
{
    std::vector<TransactionRecord> parts;
    // A summary without a transaction gives no lines; updateWallet in the table model relies on an
    // empty result being harmless.
    if (!wtx.tx) return parts;
    const CTransaction& tx = *wtx.tx;
    const uint256 hash = tx.GetHash();
    // The notes are read from a private copy.
    const std::map<std::string, std::string> notes = wtx.value_map;
    const auto make = [&](RecordType type, CAmount amount, const CAsset& asset, int index) {
        TransactionRecord rec;
        rec.hash = hash;
        rec.time = wtx.time;
        rec.type = type;
        rec.amount = amount;
        rec.asset = asset;
        rec.index = index;
        return rec;
    };

    // Policy asset only, and used just for the single Other line of a transaction with mixed
    // inputs.
    const CAmount net = SaturatingSub(Entry(wtx.credit, g_policy_asset), Entry(wtx.debit, g_policy_asset));
    std::map<CAsset, CAmount> received_only_by_me;
    std::set<CAsset> issued_to_me_only;
    unsigned int all_from_me = OWNED_NONE;
    bool watch = false;
    bool mixed_inputs = false;

    if (!wtx.is_coinbase) {
        for (size_t i = 0; i < tx.vout.size(); ++i) {
            if (tx.vout[i].IsFee()) continue;
            const CAmount amount = At(wtx.txout_amounts, i, UNBLINDABLE);
            // An amount the wallet cannot open says nothing about who it
            // pays; it must not read as "goes to others".
            if (amount == UNBLINDABLE) continue;
            const CAsset asset = At(wtx.txout_assets, i);
            const auto it = received_only_by_me.find(asset);
            // Minus one marks an asset of which some visible output went elsewhere, and it is
            // final. Outputs of 5 to the wallet, 3 to a stranger and 2 to the wallet give 5, then
            // -1, and the last output is skipped here instead of raising the mark to 1.
            if (it != received_only_by_me.end() && it->second < 0) continue;
            if (At(wtx.txout_address_is_mine, i, wallet::OwnershipClass(OWNED_NONE)) != OWNED_NONE) {
                CAmount& entry = received_only_by_me[asset];
                entry = SaturatingAdd(entry, amount);
            } else {
                received_only_by_me[asset] = -1;
            }
        }

        // Starts at the strongest class and is lowered by each input: classes 2 and 1 end at 1
        // (all ours, partly watch-only), classes 2 and 0 end at 0 (not all ours). A coinbase skips
        // this block and keeps OWNED_NONE, so its outputs are treated as plain credits.
        all_from_me = OWNED_SPENDABLE;
        bool any_from_me = false;
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            const unsigned int mine = At(wtx.txin_is_mine, i, wallet::OwnershipClass(OWNED_NONE));
            all_from_me = std::min(all_from_me, mine);
            if (mine & WATCH_ONLY_BIT) {
                watch = true;
                any_from_me = true;
            } else if (mine != OWNED_NONE) {
                any_from_me = true;
            }
            // An input can issue an asset and its token together. Inputs that issue nothing leave
            // null assets as keys, which the loop drops.
            std::map<CAsset, CAmount> issuance;
            issuance[At(wtx.txin_issuance_assets, i)] = At(wtx.txin_issuance_amounts, i);
            issuance[At(wtx.txin_tokens, i)] = At(wtx.txin_token_amounts, i);
            for (const auto& [asset, amount] : issuance) {
                if (asset.IsNull()) continue;
                // A blinded issuance amount is not known: no line for it.
                if (amount < 0) continue;
                const auto it = received_only_by_me.find(asset);
                if (it == received_only_by_me.end()) continue;
                // If the issued amount equals what the wallet received, the output pass labels the
                // credits as Issuance and no extra line is needed. Issuing 100 and keeping 100
                // takes this branch; issuing 100 and sending 40 away finds -1 and gets its own
                // Issuance line of 100, next to the lines for the outputs.
                if (amount == it->second) {
                    issued_to_me_only.insert(asset);
                } else {
                    TransactionRecord rec = make(Issuance, amount, asset, 0);
                    rec.watchOnly = watch;
                    parts.push_back(std::move(rec));
                }
            }
        }
        // Some inputs are ours and some are not, so no output can be attributed to the wallet. One
        // Other line with the net policy asset change stands for the whole transaction, and
        // mixed_inputs turns off the output and fee passes below.
        if (any_from_me && all_from_me == OWNED_NONE) {
            TransactionRecord rec = make(Other, net, CAsset(), 0);
            rec.watchOnly = watch;
            parts.push_back(std::move(rec));
            mixed_inputs = true;
        }
    }

    for (size_t i = 0; !mixed_inputs && i < tx.vout.size(); ++i) {
        const CTxOut& out = tx.vout[i];
        if (out.IsFee()) continue;
        const CAmount amount = At(wtx.txout_amounts, i, UNBLINDABLE);
        if (amount == UNBLINDABLE) continue;
        const CAsset asset = At(wtx.txout_assets, i);
        const int index = static_cast<int>(i);
        const bool is_stake = g_con_pos && MatchStakingScript(out.scriptPubKey).has_value();
        const bool is_unbond = g_con_pos && MatchMarkedPubKeyScript(out.scriptPubKey).has_value();
        const unsigned int out_mine = At(wtx.txout_is_mine, i, wallet::OwnershipClass(OWNED_NONE));
        const CTxDestination dest = At(wtx.txout_address, i);

        // The amount stays 0 because unbonding coins are not yet a receipt; the sum is kept in
        // unbondingAmount, which the table shows in its label text.
        const auto unbonding = [&] {
            TransactionRecord rec = make(Unbonding, 0, asset, index);
            rec.unbondingAmount = amount;
            rec.watchOnly = watch;
            parts.push_back(std::move(rec));
        };
        // Adds a receipt if the output belongs to the wallet. The later assignments override the
        // earlier ones: a block reward replaces the received type, and an asset issued wholly to
        // the wallet replaces both.
        const auto credit = [&] {
            if (out_mine == OWNED_NONE) return;
            TransactionRecord rec = make(ReceivedWithAddress, amount, asset, index);
            rec.watchOnly = (out_mine & WATCH_ONLY_BIT) != 0;
            if (At(wtx.txout_address_is_mine, i, wallet::OwnershipClass(OWNED_NONE)) != OWNED_NONE) {
                rec.type = wtx.spends_stake_output ? Unstake : ReceivedWithAddress;
                rec.address = EncodeDestination(dest);
            } else {
                rec.type = ReceivedFromOther;
                rec.address = Note(notes, "from");
            }
            if (wtx.is_coinbase) rec.type = BlockReward;
            if (issued_to_me_only.count(asset)) rec.type = Issuance;
            parts.push_back(std::move(rec));
        };

        // Not funded by the wallet, so there is no debit side and no fee to show.
        if (all_from_me == OWNED_NONE) {
            if (is_unbond) {
                unbonding();
            } else {
                credit();
            }
            continue;
        }
        // Wholly funded by the wallet. A payment to an own address that is not change gets two
        // lines, for example -5 sent and +5 received, while change gets neither. An asset issued
        // wholly to the wallet skips the debit, and the change test with it, because nothing was
        // spent to obtain it.
        if (!issued_to_me_only.count(asset)) {
            if (IsChange(wtx, i)) continue;
            TransactionRecord rec = make(SentToOther, SaturatingSub(CAmount{0}, amount), asset, index);
            rec.watchOnly = watch;
            if (is_stake) {
                rec.type = Staking;
                parts.push_back(std::move(rec));
                continue;
            }
            if (!std::holds_alternative<CNoDestination>(dest)) {
                rec.type = SentToAddress;
                rec.address = EncodeDestination(dest);
            } else {
                rec.address = Note(notes, "to");
            }
            parts.push_back(std::move(rec));
        }
        // Reached with a staking output only when its asset was issued wholly to the wallet; other
        // stakes have already left the loop with their Staking line.
        if (is_stake) continue;
        if (is_unbond) {
            unbonding();
        } else {
            credit();
        }
    }

    if (!mixed_inputs && all_from_me != OWNED_NONE) {
        // Fees hang under the first debit or issuance line, else under the first line of whatever
        // kind. The pointer refers into parts, so parts must not grow while it is in use; the
        // branch that appends to parts runs only when it is null.
        TransactionRecord* parent = nullptr;
        for (TransactionRecord& rec : parts) {
            if (rec.type == SentToAddress || rec.type == SentToOther || rec.type == PaymentToSelf || rec.type == Issuance || rec.type == Staking) {
                parent = &rec;
                break;
            }
        }
        if (!parent && !parts.empty()) parent = &parts.front();
        std::vector<TransactionRecord> fees;
        for (const auto& [asset, total] : GetFeeMap(tx)) {
            if (total == 0) continue;
            TransactionRecord rec = make(Fee, SaturatingSub(CAmount{0}, total), asset, 0);
            rec.watchOnly = watch;
            fees.push_back(std::move(rec));
        }
        if (parent) {
            for (TransactionRecord& fee : fees) parent->feeLines.push_back(std::move(fee));
        } else {
            for (TransactionRecord& fee : fees) parts.push_back(std::move(fee));
        }
    }

    const bool replaces = notes.count("replaces_txid") > 0;
    const bool replaced = notes.count("replaced_by_txid") > 0;
    // Fee lines already moved under a parent are not reached here and keep both flags false.
    for (TransactionRecord& rec : parts) {
        rec.replacesTx = replaces;
        rec.replacedByTx = replaced;
    }
    return parts;
}

void TransactionRecord::refreshStatus(const interfaces::WalletTxStatus& status, const uint256& block_hash, const interfaces::FinalityInfo& finality)
{
    // Zero padding makes text comparison follow numeric order. Height 120, no coinbase, time
    // 1700000000, index 1 and a sent line give "0000000120-0-1700000000-001-2".
    orderKey = tinyformat::format("%010d-%01d-%010u-%03d-%d", status.block_height, status.is_coinbase ? 1 : 0, status.time_received, index,
                         TypeWeight(type));
    balanceCounted = status.is_trusted && status.blocks_to_maturity <= 0;
    rejectReason = QString::fromStdString(status.refusal_reason);
    inputsReleased = status.inputs_released;
    chainDepth = status.depth_in_main_chain;
    statusTipHash = block_hash;
    blockHeight = status.block_height;
    if (finality.pos_enabled) {
        // With a finalized height of 100, a block at 100 is final and one at 101 is not; a
        // negative finalized height makes nothing final.
        isFinal = finality.finalized_height >= 0 && blockHeight > 0 && blockHeight <= finality.finalized_height;
    } else if (finality.signed_blocks) {
        isFinal = chainDepth > 0;
    } else {
        isFinal = false;
    }

    // Block rewards are judged by maturity before depth is looked at, so they never show as
    // Conflicted or Unconfirmed. blocksUntilMature is written only for Immature and may be stale
    // under another status.
    if (type == BlockReward) {
        if (status.blocks_to_maturity > 0) {
            if (status.is_in_main_chain) {
                displayStatus = Immature;
                blocksUntilMature = status.blocks_to_maturity;
            } else {
                displayStatus = NotAccepted;
            }
        } else {
            displayStatus = Confirmed;
        }
    } else if (chainDepth < 0) {
        displayStatus = Conflicted;
    } else if (chainDepth == 0) {
        if (status.is_abandoned) {
            displayStatus = Abandoned;
        } else if (!rejectReason.isEmpty()) {
            displayStatus = Rejected;
        } else {
            displayStatus = Unconfirmed;
        }
    } else if (finality.pos_enabled) {
        displayStatus = isFinal ? Confirmed : Confirming;
    } else if (finality.signed_blocks) {
        displayStatus = Confirmed;
    } else {
        displayStatus = chainDepth < RecommendedConfirmations ? Confirming : Confirmed;
    }
    refreshPending = false;
}

bool TransactionRecord::statusOutdated(const uint256& block_hash) const
{
    // A new record has a null statusTipHash, so it counts as outdated for every real tip. A null
    // tip would compare equal and hide that.
    assert(!block_hash.IsNull());
    return block_hash != statusTipHash || refreshPending;
}

QString TransactionRecord::txidText() const { return QString::fromStdString(hash.GetHex()); }
