// startstaking: hands the wallet's staker keys to the node's block producer
// in process. The keys are looked up under cs_wallet, which is released
// before the node is told, and the keys' payout scripts are tracked only
// once the node took them; the secrets stay in locked memory and are wiped
// on every path when the key list goes.
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/walletkeys.h>
#include <wallet/rpc/wallet.h>

#include <interfaces/chain.h>
#include <key.h>
#include <node/pos_control.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <wallet/wallet.h>

#include <mutex>
#include <set>

namespace wallet {

RPCHelpMan startstaking()
{
    return RPCHelpMan{
        "startstaking",
        "\nEnable Proof-of-Stake block production for the staker keys this wallet holds, at runtime,\n"
        "with no restart. The wallet hands each key to the node's producer in-process, so nothing is\n"
        "exported; the node persists the set (settings.json in the datadir, where -posproducerkey\n"
        "lives) so production resumes automatically after a restart. Works for descriptor and legacy\n"
        "wallets alike. A key produces only once its stake is registered at or above the chain\n"
        "minimum (registerstake) and, on a public-committee chain, carries a committee BLS key.\n",
        {
            {"pubkeys", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Staker public keys to enable (hex). Default: every staker key this wallet registered a stake for (liststakeutxos).",
             {
                 {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "A staker public key this wallet holds."},
             }},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "producing", "true if the autonomous producer is now running"},
                      {RPCResult::Type::NUM, "keys", "number of distinct producer keys now loaded"},
                      {RPCResult::Type::NUM, "added", "how many of this wallet's keys were new to the producer"},
                      {RPCResult::Type::BOOL, "persisted", "true if the choice was saved for the next restart"},
                      {RPCResult::Type::BOOL, "started", "true if this call started the producer (false if it was already running)"},
                      {RPCResult::Type::ARR, "pubkeys", "the staker keys handed to the producer",
                       {{RPCResult::Type::STR_HEX, "pubkey", ""}}},
                  }},
        RPCExampleText{FormatCliExample("startstaking", "") + FormatCliExample("startstaking", "'[\"02abc...\"]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;

            // Stays empty when no keys are named, which is the sign further down to collect them
            // from the wallet's stake entries.
            std::vector<CPubKey> wanted;
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) {
                const UniValue& list = request.m_params[0].get_array();
                for (size_t i = 0; i < list.size(); ++i) {
                    const CPubKey key(ParseHexValue(list[i], "pubkey"));
                    // Checks that the bytes are a real point on the curve, not only that they have
                    // the right length, so a mistyped key is reported as invalid rather than as
                    // one the wallet lacks.
                    if (!key.IsFullyValid()) throw MakeRPCError(-5, "Invalid staker public key");
                    wanted.push_back(key);
                }
                // An empty array is an error and not the same as leaving the argument out;
                // otherwise a caller whose list came out empty would enable every staker key.
                if (wanted.empty()) throw MakeRPCError(-8, "pubkeys must name at least one staker key");
            }

            std::vector<CKey> keys;
            UniValue handed(UniValue::VARR);
            {
                std::lock_guard lock(wallet.m_wallet_mutex);
                // An encrypted wallet cannot give out private keys while locked, so this fails
                // early with the usual unlock message instead of the missing-key error below.
                EnsureWalletIsUnlocked(wallet);
                if (wanted.empty()) {
                    // One key can stand behind several stake entries. The set lets it through
                    // once, while wanted keeps the order of the entries: stakes on keys A, B and A
                    // give A, B.
                    std::set<CPubKey> seen;
                    for (const StakeEntry& entry : ListStakeEntries(wallet)) {
                        // Stake on its way out is not a reason to produce, so a key is skipped
                        // when all its entries are withdrawing and kept when at least one is not.
                        if (entry.withdrawing) continue;
                        if (seen.insert(entry.staker_key).second) wanted.push_back(entry.staker_key);
                    }
                    if (wanted.empty()) throw MakeRPCError(-4, "This wallet has no registered stake to produce with (see registerstake)");
                }
                keys.reserve(wanted.size());
                for (const CPubKey& pubkey : wanted) {
                    CKey key;
                    // All or nothing: one key the wallet cannot use ends the call before the node
                    // has been told of any, so a partial set is never started.
                    if (!IsStakerKeySpendable(wallet, pubkey) || !FindWalletPrivKey(wallet, pubkey, key)) {
                        throw MakeRPCError(-4, "This wallet does not hold the private key for staker " + PubKeyHex(pubkey));
                    }
                    // Moved rather than copied, so the list holds the one copy of the secret made
                    // here. handed grows in step with it and carries only public keys for the
                    // reply.
                    keys.push_back(std::move(key));
                    handed.push_back(PubKeyHex(pubkey));
                }
            }

            node::PosControlResult status;
            std::string error;
            // Runs after the block above has released the wallet mutex, so the node can do its
            // work, including saving the set, without holding up the wallet or waiting on a lock
            // this thread owns.
            if (!wallet.chain().setStakerKeys(keys, status, error)) throw MakeRPCError(-1, error);
            {
                // The blocks they lead pay their P2PKH scripts. Tracked only
                // once the producer took the keys: a refused call leaves the
                // wallet as it was.
                std::lock_guard lock(wallet.m_wallet_mutex);
                // Takes the mutex again, as it was given up for the node call. wanted still holds
                // exactly the keys handed over, whether they were named or collected.
                for (const CPubKey& pubkey : wanted) TrackStakerPayoutScript(wallet, pubkey);
            }
            // The counts come from the producer's status, not from this request, so they can
            // differ from the length of pubkeys: handing over two keys of which one was already
            // loaded reports 1 as added.
            UniValue out(UniValue::VOBJ);
            out.pushKV("producing", status.producing);
            out.pushKV("keys", status.keys);
            out.pushKV("added", status.added);
            out.pushKV("persisted", status.persisted);
            out.pushKV("started", status.started);
            out.pushKV("pubkeys", std::move(handed));
            return out;
        },
    };
}

} // namespace wallet
