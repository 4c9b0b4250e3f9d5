// announcepayout: commits the wallet's signer to a payout policy by funding
// a payout record, after the notice-period, mode and duplicate checks, with
// the authorising payment the chain asks for from its hardening height.
#include <wallet/rpc/funding.h>
#include <wallet/rpc/parent_destination.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <interfaces/chain.h>
#include <policy/policy.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/check.h>
#include <util/moneystr.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>

#include <mutex>

namespace wallet {

// Builds the RPC handler that turns a mode and its options into a PayoutPolicy, encodes it
// together with the signer into one script, and pays that script from the wallet. Control runs
// straight down: settle the signer, place the activation against the tip, fill in the fields the
// mode uses, look the signer and height up in the shared stake registry, then spend. The handler's
// own refusals all come before FundRecordAuthorisation, because that call can commit a payment.
// The coin control it fills in must then reach SendMoney, so that the record's transaction spends
// that payment.
RPCHelpMan announcepayout()
{
    // The order of the arguments declared here fixes the indexes the handler reads: 0 mode, 1
    // signer, 2 activation, 3 address, 4 commission_bp, 5 amount, 6 payout_script. A new argument
    // belongs at the end, since inserting one earlier would shift the indexes below and the
    // meaning of existing positional calls.
    return RPCHelpMan{
        "announcepayout",
        "\nKORVANE staking pools, operator side: commit on-chain to how the blocks this wallet's signer\n"
        "produces will pay out. This funds a payout record (see getpayoutscript) that binds the signer\n"
        "from `activation` onward, and which anyone can read with listpools or getpayoutinfo.\n\n"
        "MODES:\n"
        "  direct  - every block's coinbase must pay a committed script: an address, or raw bytes via\n"
        "            `payout_script` when the arrangement is something an address cannot express. This stops the operator\n"
        "            redirecting the reward silently; it does NOT make the chain check that the address\n"
        "            shares anything with delegators. Trust-minimised, not trustless.\n"
        "  split   - every block's coinbase pays the pool's POT, and anyone may broadcast a CLAIM that\n"
        "            distributes the pot to every delegator in exact proportion to the weight each had\n"
        "            lent when the reward was earned (see claimpoolrewards). Shares too small to pay roll\n"
        "            into the next claim instead of being rounded away. Commission is a bp/10000 chance,\n"
        "            drawn from Rudezu's proof of work, that a block pays the operator instead: exact in\n"
        "            expectation. The proportional payout most delegators expect.\n"
        "  lottery - every block's coinbase must pay ONE delegator, drawn by stake weight from a seed\n"
        "            derived from Rudezu's proof of work, so the draw cannot be biased. Each delegator\n"
        "            earns its exact proportional share over time with no accounting at all -- but in\n"
        "            rare lumps, not smoothed: 1% of a pool is 100% of one block in a hundred.\n"
        "            `commission_bp` is the share of blocks the operator keeps, in basis points.\n\n"
        "A policy cannot bind before the chain's notice period has passed since the block that ANNOUNCES\n"
        "it, which is what gives delegators time to audit the change and leave. Announcing does not cancel\n"
        "an earlier policy: the one in force at a height is the announced policy with the greatest\n"
        "activation at or below it, so a pending change and the current rule coexist until the switch.\n\n"
        "The record is spendable by the signer, so this wallet must hold the signer's key -- otherwise the\n"
        "announcement could never be withdrawn.\n",
        {
            {"mode", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "\"direct\", \"lottery\" or \"split\"."},
            {"signer", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "The block-producing public key this binds (hex). Defaults to this wallet's staker key when it has exactly one."},
            {"activation", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Block height from which the policy binds (default: comfortably past the notice period)."},
            {"address", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
             "direct mode: the address every coinbase must pay (default: a fresh address of this wallet)."},
            {"commission_bp", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED,
             "lottery or split mode: basis points of blocks the operator keeps (0..10000, default 0). At 0 the operator still earns on its own stake, as one participant among the rest."},
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL_UNMARKED,
             "KRV to put in the payout record (default: just over the dust floor). Recoverable by spending the record with the signer key, before the policy binds or once a later one has replaced it; the policy in force cannot be removed without notice."},
            {"payout_script", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "direct mode: the exact scriptPubKey every coinbase must pay (hex, 1..110 bytes), instead of `address`. For committing to something an address cannot express -- a multisig, a covenant, a contract that splits the reward. The chain compares the coinbase output against these bytes and nothing else, so it is on you that they are spendable by whoever should receive them."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the announcement transaction id"},
                      {RPCResult::Type::STR_HEX, "authorization_txid", true,
                       "a small payment to the signer key's P2WPKH that the announcement spends, proving the signer authorised it (required by consensus from the audit hardening height)"},
                      {RPCResult::Type::STR_HEX, "signer", "the signer the policy binds"},
                      {RPCResult::Type::STR, "mode", "\"direct\", \"lottery\" or \"split\""},
                      {RPCResult::Type::NUM, "activation", "height from which it binds"},
                      {RPCResult::Type::NUM, "notice_blocks", "the chain's minimum notice period, in blocks"},
                      {RPCResult::Type::NUM, "earliest_activation", "the lowest activation this announcement could have used, if it confirms in the next block"},
                      {RPCResult::Type::STR, "address", true, "direct: the committed payee, when the script corresponds to an address"},
                      {RPCResult::Type::STR_HEX, "payout_script", true, "direct: the exact bytes every coinbase must pay"},
                      {RPCResult::Type::NUM, "commission_bp", true, "lottery: the operator's basis points"},
                      {RPCResult::Type::STR_HEX, "script", "the payout-record scriptPubKey that was funded"},
                      {RPCResult::Type::STR, "note", "what delegators will see, and when"},
                  }},
        RPCExampleText{FormatCliExample("announcepayout", "\"lottery\"") + FormatCliExample("announcepayout", "\"lottery\" \"02bb...\" null null 500")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            const std::string mode_text = request.m_params[0].get_str();
            // Zero means that no name matched. The comparisons are exact, so "Direct" or an empty
            // string leaves it at zero and is refused. The numbers go into the policy and so into
            // the funded script, and the later branches test them directly.
            uint8_t mode = 0;
            if (mode_text == "direct") mode = 1;
            if (mode_text == "lottery") mode = 2;
            if (mode_text == "split") mode = 3;
            if (mode == 0) throw MakeRPCError(-8, "mode must be \"direct\", \"lottery\" or \"split\"");
            // Held until the reply is built, so the key checks, the tip height and both sends work
            // on one state of the wallet. FundRecordAuthorisation and SendMoney therefore run with
            // this mutex already taken.
            std::lock_guard lock(wallet.m_wallet_mutex);
            EnsureWalletIsUnlocked(wallet);
            CPubKey signer;
            if (!request.m_params[1].isNull()) {
                signer = CPubKey(ParseHexValue(request.m_params[1], "signer"));
                // IsFullyValid tests that the bytes are a point on the curve, not just that the
                // length and prefix look right, so well-formed hex that is no usable key stops
                // here.
                if (!signer.IsFullyValid()) throw MakeRPCError(-5, "Invalid signer public key");
            } else {
                // With no signer given, the choice is made only when it is unambiguous: no key and
                // several keys are both errors, and the second error lists the candidates so the
                // caller can pick one.
                const std::vector<CPubKey> keys = ListLiveStakerKeys(wallet);
                if (keys.empty()) throw MakeRPCError(-4, "this wallet has no staking outputs, so it has no signer key to announce for; pass `signer`");
                if (keys.size() > 1) {
                    std::string list;
                    for (const CPubKey& key : keys) list += (list.empty() ? "" : ", ") + PubKeyHex(key);
                    throw MakeRPCError(-8, "this wallet stakes with more than one key, so `signer` is required. Its staker keys are: " + list);
                }
                signer = keys.front();
            }
            // Applies to a signer passed in and to one found by default alike. It comes before any
            // spending, because coins paid into a record whose key is elsewhere would be out of
            // this wallet's reach.
            if (!IsStakerKeySpendable(wallet, signer)) {
                throw MakeRPCError(-4, "this wallet does not hold the private key for signer " + PubKeyHex(signer) +
                                           "; only that key can ever spend the payout record, so the announcement could never be withdrawn");
            }
            const int tip = wallet.GetLastBlockHeight();
            CHECK_NONFATAL(tip >= 0);
            const int64_t notice = g_pos_payout_notice;
            // The announcement can confirm in block tip + 1 at the soonest, and the notice is
            // counted from that block. With a tip of 1000 and a notice of 100, the earliest
            // activation is 1101. The widening to 64 bits keeps the sum from overflowing an int.
            const int64_t earliest = int64_t{tip} + notice + 1;
            // The ten extra blocks leave room for slow confirmation. In the same example the
            // default is 1111, which still gives the full notice if the announcement confirms as
            // late as block 1011.
            int64_t activation = earliest + 10;
            if (!request.m_params[2].isNull()) {
                activation = request.m_params[2].getInt<int64_t>();
                // The upper bound is the largest unsigned 32-bit value. This range test runs
                // before the notice test, so zero or a negative height is reported as out of range
                // and not as short notice.
                if (activation < 1 || activation > 4294967295LL) throw MakeRPCError(-8, "activation must be between 1 and 4294967295");
                if (activation < earliest) {
                    throw MakeRPCError(-8, "activation " + std::to_string(activation) +
                                               " is inside the notice period: this chain requires " + std::to_string(notice) +
                                               " blocks between the block that announces a policy and the block it binds at, so the earliest "
                                               "this announcement could use is " + std::to_string(earliest) +
                                               ". The notice is what gives delegators time to audit the change and leave.");
                }
            }
            PayoutPolicy policy;
            policy.mode = mode;
            policy.activation_height = activation;
            // Stays empty when a raw script matches no address form, and the reply then leaves out
            // its address field.
            std::string address_text;
            if (mode == 1) {
                if (!request.m_params[6].isNull()) {
                    // The test is for presence, not content: an empty payout_script next to an
                    // address is still refused as a conflict.
                    if (!request.m_params[3].isNull()) throw MakeRPCError(-8, "give either address or payout_script, not both: they would commit to different bytes");
                    // An empty text is an empty script, not bad hex.
                    const bool empty = request.m_params[6].isStr() && request.m_params[6].get_str().empty();
                    const std::vector<unsigned char> bytes = empty ? std::vector<unsigned char>() : ParseHexValue(request.m_params[6], "payout_script");
                    // The limit counts decoded bytes, so 220 hex digits is the longest input
                    // accepted. The message spells out 110 itself, so it has to be changed along
                    // with MAX_PAYOUT_SCRIPT_SIZE.
                    if (bytes.empty() || bytes.size() > MAX_PAYOUT_SCRIPT_SIZE) throw MakeRPCError(-8, "payout_script must be 1..110 bytes");
                    policy.payout_script = CScript(bytes.begin(), bytes.end());
                    // Failure to extract a destination is not an error here, since raw scripts
                    // exist for the cases an address cannot express. The address is only for
                    // display; the policy keeps the bytes as given.
                    if (CTxDestination dest; ExtractDestination(policy.payout_script, dest)) address_text = EncodeDestination(dest);
                } else {
                    // The argument may be null, in which case the helper supplies the payee. The
                    // address is kept as text here so the caller can see which one was committed.
                    const CTxDestination dest = StakingPayoutDestination(wallet, request.m_params[3]);
                    policy.payout_script = GetScriptForDestination(dest);
                    address_text = EncodeDestination(dest);
                    if (policy.payout_script.empty() || policy.payout_script.size() > MAX_PAYOUT_SCRIPT_SIZE) {
                        throw MakeRPCError(-8, "the committed script must be 1..110 bytes");
                    }
                }
                // Even an explicit 0 is refused in direct mode, because only null counts as not
                // given.
                if (!request.m_params[4].isNull()) throw MakeRPCError(-8, "commission_bp applies to lottery mode only");
            } else {
                if (!request.m_params[6].isNull()) throw MakeRPCError(-8, "payout_script applies to direct mode only; a lottery pays whichever delegator the draw picks");
                if (!request.m_params[3].isNull()) throw MakeRPCError(-8, "address applies to direct mode only; a lottery pays whichever delegator the draw picks");
                // Compared with tip + 1, the next block's height. If the split height is 500, a
                // tip of 498 is refused and a tip of 499 is accepted. A height of zero or below
                // switches this test off.
                if (mode == 3 && g_split_payout_height > 0 && g_split_payout_height > tip + 1) {
                    throw MakeRPCError(-8, "the split payout mode activates at height " + std::to_string(g_split_payout_height) +
                                               " on this chain (the tip is " + std::to_string(tip) +
                                               "); announce it after that, or use lottery until then");
                }
                if (!request.m_params[4].isNull()) {
                    const int64_t bp = request.m_params[4].getInt<int64_t>();
                    // The cast makes one comparison cover both ends: -1 becomes
                    // 18446744073709551615 and fails like 10001 does. What passes fits easily in
                    // the 32-bit field, and 500 means 5 percent of blocks.
                    if (static_cast<uint64_t>(bp) > 10000) throw MakeRPCError(-8, "commission_bp must be between 0 and 10000");
                    policy.commission = static_cast<uint32_t>(bp);
                }
            }
            StakeRegistry& registry = GetStakeRegistry();
            bool duplicate = false;
            {
                // A copy of the announcements, taken under the registry's lock.
                const StakeRegistry::PolicyMap policies = registry.GetChainState().payout_policies;
                // Policies are keyed by signer and then by activation height, so one signer may
                // have several pending at different heights, and two signers may share a height.
                // Only the same pair counts as a duplicate, whatever its mode.
                const auto it = policies.find(signer);
                duplicate = it != policies.end() && it->second.count(activation) > 0;
            }
            // Thrown outside the block above, after the copied map has been released.
            if (duplicate) {
                throw MakeRPCError(-8, "signer " + PubKeyHex(signer) + " has already announced a policy activating at height " +
                                           std::to_string(activation) + "; pick another activation");
            }
            // The policy must be complete by now: the script encodes it with the signer, and later
            // changes to the policy would not reach the record.
            const CScript script = MakePayoutScript(signer, policy);
            const CAsset pegged = Params().GetConsensus().pegged_asset;
            // The floor is worked out for an output carrying this very script, so it can differ
            // between policies. The value of 1 only fills the output so that it can be measured.
            const CAmount floor = GetDustThreshold(CTxOut(CBlindableAsset(pegged), CBlindableValue(1), script), wallet.chain().relayDustFee());
            // The default is double the floor, so a floor of 300 units would fund the record with
            // 600. An amount given by the caller may go down to the floor itself.
            CAmount amount = 2 * floor;
            if (!request.m_params[5].isNull()) {
                amount = AmountFromJson(request.m_params[5], true, 8);
                // Separate from the floor test, so a zero amount is refused whatever the relay fee
                // makes the floor.
                if (amount < 1) throw MakeRPCError(-8, "amount must be positive");
                if (amount < floor) {
                    throw MakeRPCError(-8, "amount is below the " + FormatMoney(floor) + " KRV dust floor for a payout record; the network would not relay it");
                }
            }
            std::vector<WalletRecipient> recipients{{script, amount, pegged, CPubKey(), false}};
            CCoinControl control;
            // Returns a null hash and leaves the control untouched below the hardening height.
            // From that height on it commits a payment to the signer's key and selects that output
            // in the control, while still allowing other inputs to cover the record's amount and
            // fee.
            const uint256 authorisation = FundRecordAuthorisation(wallet, signer, control);
            const UniValue txid = SendMoney(wallet, control, recipients, {}, false, true);

            UniValue out(UniValue::VOBJ);
            out.pushKV("txid", txid);
            // Left out when no authorising payment was made, so its presence tells the caller that
            // two transactions were created.
            if (!authorisation.IsNull()) out.pushKV("authorization_txid", authorisation.GetHex());
            out.pushKV("signer", PubKeyHex(signer));
            out.pushKV("mode", mode_text);
            out.pushKV("activation", activation);
            out.pushKV("notice_blocks", notice);
            out.pushKV("earliest_activation", earliest);
            if (mode == 1) {
                out.pushKV("payout_script", ScriptHex(policy.payout_script));
                if (!address_text.empty()) out.pushKV("address", address_text);
            } else {
                // Reported for split as well as lottery, since both take the commission.
                out.pushKV("commission_bp", static_cast<uint64_t>(policy.commission));
            }
            out.pushKV("script", ScriptHex(script));
            out.pushKV("note", "delegators see this as a pending policy from the moment it confirms until it binds at height " +
                                   std::to_string(activation) +
                                   ", and can leave at any time until then (and after). It does not replace the current policy before that height.");
            return out;
        },
    };
}

} // namespace wallet
