// registerstake: funds the canonical staking output of a staker key from
// the wallet's coins. On a public-committee chain the committee BLS key is
// derived from the staker's own private key when the wallet holds it; the
// key and the derived secret stay in locked memory and are wiped before the
// send.
#include <wallet/rpc/funding.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/walletkeys.h>
#include <wallet/rpc/wallet.h>

#include <bls/bls.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <key.h>
#include <pos/params.h>
#include <pos/staking_script.h>
#include <pos_producer_keys.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>

#include <mutex>

namespace wallet {

namespace {

// The type flag of BIP68, bit 22. When it is set, the low 16 bits count units of 512 seconds; when
// it is clear, they count blocks.
constexpr uint32_t LOCK_TYPE_FLAG = 0x400000;

} // namespace

/** The relative lock of registerstake's csv_blocks / csv_seconds pair
 *  (null is absent); default_blocks without either. -8 out of range. */
uint32_t StakeRelativeLock(const UniValue& csv_blocks, const UniValue& csv_seconds, int64_t default_blocks)
{
    // Seconds are looked at first, and blocks given beside them are an error rather than being
    // ignored, because one lock value can carry only one of the two units.
    if (!csv_seconds.isNull()) {
        if (!csv_blocks.isNull()) throw MakeRPCError(-8, "Specify at most one of csv_blocks or csv_seconds");
        const int64_t seconds = csv_seconds.getInt<int64_t>();
        // The upper bound is 65535 * 512, the longest time the 16-bit field can express. Within it
        // the rounding below cannot spill into the flag bit.
        if (seconds < 1 || seconds > 33553920) throw MakeRPCError(-8, "csv_seconds out of range");
        // Rounds up so that the lock is never shorter than asked for. 1000 seconds give 1511 / 512
        // = 2 units, which is 1024 seconds; 512 seconds give exactly 1.
        const int64_t units = (seconds + 511) / 512;
        return static_cast<uint32_t>(units) | LOCK_TYPE_FLAG;
    }
    // The default takes the same path as a given value, so a chain default outside the 16-bit
    // range is refused here too instead of being cut off by the cast.
    const int64_t blocks = csv_blocks.isNull() ? default_blocks : csv_blocks.getInt<int64_t>();
    if (blocks < 1 || blocks > 65535) throw MakeRPCError(-8, "csv_blocks must be between 1 and 65535");
    return static_cast<uint32_t>(blocks);
}

// Checks the key, lock, committee pair and vesting time first, then derives a committee key if one
// is needed, builds the script and sends. Spending is the last step that can be refused by the
// checks here, so bad arguments cost nothing. The wallet mutex is taken twice, for the key lookup
// and for the send, and is free in between.
RPCHelpMan registerstake()
{
    return RPCHelpMan{
        "registerstake",
        "\nRegister an amount of Korvite (KRV) as proof-of-stake for a staker public key, by funding the\n"
        "canonical staking output (see getstakescript) from this wallet. The amount counts as the\n"
        "key's on-chain stake while the output stays unspent; spending it (unbonding) requires the\n"
        "staker key and the script's CSV maturity. Get a staker pubkey with getnewaddress followed\n"
        "by getaddressinfo. To then produce blocks, call startstaking (this wallet hands the key to\n"
        "the node's producer, no restart, persists across restarts) \xe2\x80\x94 or start the node with\n"
        "-posproducer and -posproducerkey.\n"
        "On a chain with the public fixed-size committee (-pospubliccommittee), a staker also needs a\n"
        "committee BLS key registered in its staking output, or the committee can never certify the\n"
        "blocks it leads. When this wallet holds the staker key and no blspubkey is given, that\n"
        "registration is derived from the key and included automatically.\n",
        {
            {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The staker public key (hex)."},
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED, "Amount of Korvite (KRV) to stake (at or above the chain's minimum stake)."},
            {"csv_blocks", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED, "Height-based unbonding delay in blocks (default: the chain minimum)."},
            {"csv_seconds", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED, "Time-based unbonding delay in seconds (mutually exclusive with csv_blocks)."},
            {"blspubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "KORVANE: committee BLS public key to register with this stake (from getblsregistration), so the staker can join the public fixed-size committee. Requires pop. Omit it when this wallet holds the staker key: on a public-committee chain the registration is derived and included by itself."},
            {"pop", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "KORVANE: the BLS proof-of-possession for blspubkey (from getblsregistration)."},
            {"marlith_locktime", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED,
             "KORVANE vesting: an absolute timelock (BIP65) before which the stake cannot be spent, sold, or transferred, while still accruing stake weight throughout (a \"staking-only period\"). A unix time (>=500000000) or a block height (<500000000)."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the registration transaction id"},
                      {RPCResult::Type::STR_HEX, "script", "the staking scriptPubKey that was funded"},
                      {RPCResult::Type::NUM, "csv", "the BIP68 CSV value encoded in the script"},
                      {RPCResult::Type::NUM, "unbonding_seconds", "the unbonding lock in seconds before the stake can be withdrawn"},
                      {RPCResult::Type::NUM, "marlith_locktime", true, "the absolute vesting locktime encoded in the script, if any"},
                      {RPCResult::Type::STR_HEX, "blspubkey", true, "the committee BLS key registered in the output, given or derived"},
                      {RPCResult::Type::BOOL, "committee_ready",
                       "whether the output registers a committee BLS key (always true off the public committee, where none is needed)"},
                      {RPCResult::Type::STR, "note", true, "why no committee key could be registered, when committee_ready is false on a public-committee chain"},
                  }},
        RPCExampleText{FormatCliExample("registerstake", "\"02abc...\" 50000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            const CPubKey staker(ParseHexValue(request.m_params[0], "pubkey"));
            // Checks that the bytes are a real curve point, not just that they have the right
            // length. No private key could ever sign for a stake funded to an invalid point.
            if (!staker.IsFullyValid()) throw MakeRPCError(-5, "Invalid public key");
            const uint32_t lock = StakeRelativeLock(request.m_params[2], request.m_params[3], g_pos_unbonding);
            // Works from the encoded lock and not from the arguments, so block and time locks are
            // compared with the minimum on one scale, and the rounding up to whole units is
            // counted in.
            const std::optional<int64_t> lock_seconds = DecodeRelativeLockDuration(lock);
            const int64_t minimum = MinUnbondingDelaySeconds();
            // An undecodable lock is refused together with one that is too short; the message then
            // shows 0 s for it.
            if (!lock_seconds || *lock_seconds < minimum) {
                throw MakeRPCError(-8, "the unbonding lock (" + std::to_string(lock_seconds.value_or(0)) + " s) is below the chain's minimum (" +
                                           std::to_string(minimum) + " s); it would not count as stake");
            }
            std::vector<unsigned char> bls_pubkey, bls_pop;
            // True when exactly one of the two is missing. Both absent is fine and leaves the
            // vectors empty, which is what allows the derivation below.
            if (request.m_params[4].isNull() != request.m_params[5].isNull()) throw MakeRPCError(-8, "blspubkey and pop must be given together");
            if (!request.m_params[4].isNull()) {
                bls_pubkey = ParseHexValue(request.m_params[4], "blspubkey");
                bls_pop = ParseHexValue(request.m_params[5], "pop");
                if (bls_pubkey.size() != 48 || bls_pop.size() != 96) {
                    throw MakeRPCError(-8, "blspubkey must be 48 bytes and pop 96 bytes (see getblsregistration)");
                }
            }
            // Zero means no vesting lock, both for MakeStakingScript and for the reply. An
            // explicit 0 is therefore refused below, and the upper limit is the largest value of
            // the 32-bit locktime field.
            int64_t vesting = 0;
            if (!request.m_params[6].isNull()) {
                vesting = request.m_params[6].getInt<int64_t>();
                if (vesting < 1 || vesting > 4294967295LL) {
                    throw MakeRPCError(-8, "marlith_locktime must be between 1 and 4294967295 (a unix time, or a block height below 500000000)");
                }
            }
            std::string note;
            // Derivation runs only when the caller gave no key and the chain has a public
            // committee. A pair that was passed in is used as it stands and is not replaced by a
            // derived one.
            if (bls_pubkey.empty() && g_pos_public_committee) {
                // Stays false if the wallet cannot spend with the staker key or if no private key
                // is found for it; both end in the note instead of an error. The key is declared
                // in this block so that it is destroyed before the send.
                bool found = false;
                CKey key;
                {
                    // Held for the lookup only. The key is copied out, so the BLS work below runs
                    // without blocking the wallet.
                    std::lock_guard lock_wallet(wallet.m_wallet_mutex);
                    if (IsStakerKeySpendable(wallet, staker)) {
                        // Asked only once the key is known to be the wallet's own. Without this
                        // check a locked wallet could look like one that lacks the key, and the
                        // stake would be sent without its committee registration.
                        if (wallet.IsLocked()) {
                            throw MakeRPCError(-13, "Error: Please enter the wallet passphrase with walletpassphrase first: the committee BLS "
                                                    "registration is derived from the staker key");
                        }
                        found = FindWalletPrivKey(wallet, staker, key);
                    }
                }
                if (found) {
                    const SecureByteVector secret = DeriveCommitteeBlsSecret(key);
                    if (!secret.empty()) {
                        bls_pubkey = BlsPublicKeyFromSecret(secret);
                        bls_pop = BlsProvePossession(secret);
                    }
                    // Also catches an empty secret, because both vectors are then still empty.
                    // Failing here is deliberate strictness: the wallet holds the key, so a stake
                    // without registration would be an unexpected result.
                    if (bls_pubkey.empty() || bls_pop.empty()) throw MakeRPCError(-1, "BLS registration derivation failed");
                } else {
                    note = "this wallet does not hold the staker key, so no committee BLS key was registered; pass blspubkey and pop "
                           "(getblsregistration) or the stake can lead but never be certified";
                }
            }
            // Empty vectors and a vesting of 0 stand for parts that are absent. By now the BLS key
            // and its proof are either both filled or both empty.
            const CScript script = MakeStakingScript(staker, lock, bls_pubkey, bls_pop, vesting);
            const CAmount amount = AmountFromJson(request.m_params[1], true, 8);
            if (static_cast<uint64_t>(amount) < static_cast<uint64_t>(g_pos_min_stake)) {
                throw MakeRPCError(-8, "amount is below the chain's minimum stake of " + std::to_string(g_pos_min_stake / COIN) +
                                           " KRV; it would not count as stake");
            }

            std::lock_guard lock_wallet(wallet.m_wallet_mutex);
            // Needed even if the derivation above already found the wallet unlocked: that step may
            // have been skipped, and the mutex was released since, so the wallet may have been
            // locked again.
            EnsureWalletIsUnlocked(wallet);
            std::vector<WalletRecipient> recipients{{script, amount, Params().GetConsensus().pegged_asset, CPubKey(), false}};
            const CCoinControl control;
            const UniValue txid = SendMoney(wallet, control, recipients, {}, false, true);
            // The blocks the key leads pay its P2PKH script. Tracked only once
            // the stake is sent: a refused call leaves the wallet as it was.
            if (IsStakerKeySpendable(wallet, staker)) TrackStakerPayoutScript(wallet, staker);

            UniValue out(UniValue::VOBJ);
            out.pushKV("txid", txid);
            out.pushKV("script", ScriptHex(script));
            out.pushKV("csv", static_cast<uint64_t>(lock));
            // The duration decoded from the script's lock, so it can exceed the csv_seconds that
            // was asked for: 1000 becomes 1024.
            out.pushKV("unbonding_seconds", *lock_seconds);
            if (vesting > 0) out.pushKV("marlith_locktime", vesting);
            if (!bls_pubkey.empty()) out.pushKV("blspubkey", BytesHex(bls_pubkey));
            // True on a chain without the public committee, whatever was passed. On a
            // public-committee chain it is false only if no key was given and none could be
            // derived, which is the case that also fills note.
            out.pushKV("committee_ready", !g_pos_public_committee || !bls_pubkey.empty());
            if (!note.empty()) out.pushKV("note", note);
            return out;
        },
    };
}

} // namespace wallet
