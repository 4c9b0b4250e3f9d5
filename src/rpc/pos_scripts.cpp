// The canonical scripts of the staking outputs and records, built for a
// user to fund (getstakescript, getdelegationscript, getpayoutscript), and
// the live delegation map (getdelegationinfo). The builders are the ones
// consensus recognises; these commands only check the arguments first, so
// a script that would not count is never handed out.
#include <rpc/pos.h>

#include <chainparams_globals.h>
#include <pos/params.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/strencodings.h>

namespace {

// Checks a user's arguments and turns them into the output scripts that register stake, lend
// signing rights or announce a payout policy, and lists the delegations now in force. The three
// builder commands go the same way: refuse a chain that is not Proof-of-Stake, parse and
// range-check the arguments, call the matching Make...Script function and return its hex beside
// the values behind it. They keep nothing between calls and send no transaction, so a script has
// no effect until the user funds it. Given treats an argument left out and an explicit null alike,
// which lets a caller skip one in the middle, as getstakescript's example does.
bool Given(const UniValue& params, size_t i) { return params.size() > i && !params[i].isNull(); }

} // namespace

// Settles the unbonding delay first, as a raw csv value, then the optional BLS pair and the
// vesting lock time, and hands them all to MakeStakingScript. A delay too short to count as stake
// ends the call before the later options are looked at.
RPCHelpMan getstakescript()
{
    return RPCHelpMan{
        "getstakescript",
        "\nFor Proof-of-Stake chains: returns the canonical staking-output script for a staker public key.\n"
        "Sending an explicit Korvite (KRV) amount to this bare script registers that amount as the key's on-chain\n"
        "stake while the output remains unspent. Spending it (unbonding) requires the staker's signature and the\n"
        "relative-height maturity, enforced by the script itself.\n",
        {
            {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The staker public key"},
            {"csv_blocks", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL,
             "Height-based unbonding delay in blocks (BIP68 relative height, 1..65535); the chain's minimum unbonding "
             "depth when neither this nor csv_seconds is given"},
            {"csv_seconds", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL,
             "Time-based unbonding delay in seconds (BIP68 relative time, rounded up to units of 512 s), for locks longer "
             "than a height lock can express; not together with csv_blocks"},
            {"blspubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "KORVANE: committee BLS public key to register with this stake (as getblsregistration gives it), so the "
             "staker can join the public fixed-size committee; requires pop"},
            {"pop", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "KORVANE: the BLS proof of possession for blspubkey"},
            {"marlith_locktime", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL,
             "KORVANE vesting: an absolute lock time (BIP65) before which the stake cannot be spent, and so cannot be "
             "sold or transferred; a unix time (>= 500000000) or a block height (< 500000000). The output keeps its "
             "stake weight for the whole period"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "script", "The staking scriptPubKey"},
                      {RPCResult::Type::NUM, "csv", "The raw csv value encoded in the script"},
                      {RPCResult::Type::NUM, "marlith_locktime", /*optional=*/true, "The absolute vesting lock time encoded in the script"},
                      {RPCResult::Type::STR, "csv_type", "\"time\" or \"height\""},
                      {RPCResult::Type::NUM, "lock_seconds", "The unbonding lock the script enforces, in seconds"},
                      {RPCResult::Type::NUM, "min_unbonding_seconds", "The chain's minimum unbonding delay, in seconds"},
                  }},
        // The delay is given as seconds: a csv_blocks of 0 would fail its own
        // range check.
        RPCExampleText{FormatCliExample("getstakescript", "\"02aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899\" null 1209600")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            const UniValue& params = request.m_params;
            const CPubKey key = PubKeyFromHexArg(params[0], "pubkey");
            if (!IsFullyValidKey(key)) throw MakeRPCError(-5, "Invalid public key");

            // Stays unset here because each branch below either assigns it or throws. Bit 22
            // (0x400000) is the BIP68 type flag: set, the low 16 bits count units of 512 seconds;
            // clear, they count blocks.
            uint32_t csv;
            if (Given(params, 1) && Given(params, 2)) throw MakeRPCError(-8, "Specify at most one of csv_blocks or csv_seconds");
            if (Given(params, 2)) {
                const int64_t seconds = params[2].getInt<int64_t>();
                // 33553920 is 65535 * 512, the longest time the 16-bit count can hold. One second
                // more would round up to 65536 units and spill out of those bits.
                if (seconds < 1 || seconds > 33553920) throw MakeRPCError(-8, "csv_seconds out of range (1..33553920 seconds)");
                // Adding 511 before the division rounds up, so the lock is never shorter than
                // asked. 1209600 s is 2362.5 units and becomes 2363, a lock of 1209856 s, and the
                // csv is 4194304 + 2363 = 4196667. Rounding down would give 1209344 s, which a
                // chain with a minimum of 1209600 s would refuse although the user asked for
                // exactly that.
                csv = static_cast<uint32_t>((seconds + 511) / 512) | 0x400000u;
            } else {
                // The chain's own depth, used when neither argument is given, goes through the
                // same range check as a user's value. On a chain whose depth is above 65535 blocks
                // the default therefore fails, and the caller has to give csv_seconds.
                const int64_t blocks = Given(params, 1) ? params[1].getInt<int64_t>() : int64_t{g_pos_unbonding};
                if (blocks < 1 || blocks > 65535) {
                    throw MakeRPCError(-8, "csv_blocks must be between 1 and 65535 (use csv_seconds for longer locks)");
                }
                // The cast comes after the range check, which sees the signed 64-bit value: a -1
                // cast first would turn into 4294967295. A value of at most 65535 also leaves bit
                // 22 clear, which marks the lock as a height.
                csv = static_cast<uint32_t>(blocks);
            }
            const std::optional<int64_t> lock = DecodeRelativeLockDuration(csv);
            const int64_t minimum = MinUnbondingDelaySeconds();
            // Block and time locks are both compared as seconds, so one minimum serves the two
            // kinds. A csv for which no duration comes back is refused as well and shows as 0 s in
            // the message. Past this check lock holds a value, which the *lock in the result
            // relies on.
            if (!lock || *lock < minimum) {
                throw MakeRPCError(-8, tinyformat::format("the requested unbonding lock (%d s) is below the chain's minimum (%d s); "
                                                          "the output would not count as stake",
                                                          lock.value_or(0), minimum));
            }
            std::vector<unsigned char> bls_pubkey, pop;
            // Entered when either argument is given, so that half a pair is an error and is not
            // silently dropped. With neither, both vectors stay empty and reach the builder that
            // way. An empty string is not null and counts as given; use null to leave the pair
            // out.
            if (Given(params, 3) || Given(params, 4)) {
                if (!Given(params, 3) || !Given(params, 4)) throw MakeRPCError(-8, "blspubkey and pop must be given together");
                bls_pubkey = ParseHexValue(params[3], "blspubkey");
                pop = ParseHexValue(params[4], "pop");
                if (bls_pubkey.size() != 48 || pop.size() != 96) {
                    throw MakeRPCError(-8, "blspubkey must be 48 bytes and pop 96 bytes (see getblsregistration)");
                }
            }
            // 0 stands for no vesting lock, and the result then has no marlith_locktime field. An
            // explicit 0 from the user is refused below; null or leaving the argument out is the
            // way to ask for none.
            int64_t locktime = 0;
            if (Given(params, 5)) {
                locktime = params[5].getInt<int64_t>();
                // The upper bound is the largest 32-bit value, the width of the nLockTime field
                // that BIP65 compares against. Both readings share this one range: 499999999 is
                // still a block height, 500000000 is already a unix time.
                if (locktime < 1 || locktime > 4294967295) {
                    throw MakeRPCError(-8, "marlith_locktime must be between 1 and 4294967295 (a unix time, or a block height below 500000000)");
                }
            }
            const CScript script = MakeStakingScript(key, csv, bls_pubkey, pop, locktime);
            UniValue result(UniValue::VOBJ);
            result.pushKV("script", ScriptHex(script));
            result.pushKV("csv", uint64_t{csv});
            if (locktime > 0) result.pushKV("marlith_locktime", locktime);
            // Read back from the flag bit in csv, not from which argument was given, so the answer
            // describes the script itself and also covers the default delay.
            result.pushKV("csv_type", (csv & 0x400000u) ? "time" : "height");
            result.pushKV("lock_seconds", *lock);
            result.pushKV("min_unbonding_seconds", minimum);
            return result;
        }};
}

// Needs nothing from the chain beyond its being Proof-of-Stake: two keys are parsed and checked,
// then joined in one script. Whether the controller has any stake is not looked up, so the record
// can be prepared before the stake exists.
RPCHelpMan getdelegationscript()
{
    return RPCHelpMan{
        "getdelegationscript",
        "\nKORVANE: returns the canonical delegation-record script, which lends a staker's block-signing\n"
        "rights to a signer (a staking-pool operator, or the staker's own online key) WITHOUT moving the\n"
        "stake.\n"
        "Fund this bare script with a small amount to activate it. While the output is unspent, all of the\n"
        "controller's stake weight counts for the signer, which must produce and sign blocks and which the coinbase\n"
        "pays. The signer can never spend the staked coins; only the controller can. Spending the record (controller\n"
        "only) reclaims the rights, and spending it while creating another in the same transaction rotates to a new\n"
        "signer. The record is a separate output, so this works even while the staking output is frozen by a vesting\n"
        "lock (see getstakescript).\n",
        {
            {"controller", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The staker public key that owns the stake (hex). It alone may spend this record."},
            {"signer", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The public key that will produce blocks with the controller's weight (hex)."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "script", "The delegation-record scriptPubKey"},
                      {RPCResult::Type::STR_HEX, "controller", "The controller public key"},
                      {RPCResult::Type::STR_HEX, "signer", "The signer public key"},
                  }},
        RPCExampleText{FormatCliExample("getdelegationscript", "\"02aa...\" \"02bb...\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            const CPubKey controller = PubKeyFromHexArg(request.m_params[0], "controller");
            const CPubKey signer = PubKeyFromHexArg(request.m_params[1], "signer");
            if (!IsFullyValidKey(controller)) throw MakeRPCError(-5, "Invalid controller public key");
            if (!IsFullyValidKey(signer)) throw MakeRPCError(-5, "Invalid signer public key");
            UniValue result(UniValue::VOBJ);
            // The order of the two keys matters. The first is the controller, which alone may
            // spend the record, and the second is the signer; swapped, the script would lend the
            // signer's weight to the controller and leave the controller unable to reclaim
            // anything. Both keys are returned so that the user can compare them before funding.
            result.pushKV("script", ScriptHex(MakeDelegationScript(controller, signer)));
            result.pushKV("controller", PubKeyHex(controller));
            result.pushKV("signer", PubKeyHex(signer));
            return result;
        }};
}

// Fills a PayoutPolicy from the arguments that belong to the chosen mode and has MakePayoutScript
// encode it for the signer. Arguments of another mode are not read: commission_bp has no effect in
// direct mode, nor payout_script in the other two.
RPCHelpMan getpayoutscript()
{
    return RPCHelpMan{
        "getpayoutscript",
        "\nKORVANE: returns the canonical payout-record script, by which a block producer commits to how\n"
        "the fees it earns will be paid.\n"
        "Fund this bare script with a small amount to announce the policy.\n"
        "\nMODES:\n"
        "  direct  - the coinbase must pay payout_script. The operator cannot silently redirect the reward, but the\n"
        "            chain does not check that the destination shares anything with delegators.\n"
        "  lottery - the coinbase must pay one participant drawn from everyone who delegated to this signer, weighted\n"
        "            by stake, from a seed derived from Rudezu's proof of work: each delegator earns its exact share\n"
        "            over time, in rare lumps. commission_bp is the share of blocks the operator keeps, in basis\n"
        "            points (10000 = 100%).\n"
        "A policy may not take effect until activation, which must be at least the chain's notice period\n"
        "(-pospayoutnotice) beyond the block that announces it, so delegators can audit a pool and leave before a\n"
        "hostile change binds. Announcing does not cancel an earlier policy: the one in force at a height is the\n"
        "announced policy with the greatest activation at or below it. Inspect policies with getpayoutinfo before\n"
        "delegating.\n",
        {
            {"signer", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The block-producing public key this policy binds (hex). It alone may spend this record."},
            {"activation", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Block height from which the policy binds."},
            {"mode", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "\"direct\", \"lottery\" or \"split\"."},
            {"payout_script", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "direct mode: the scriptPubKey the coinbase must pay (hex, at most 110 bytes)."},
            {"commission_bp", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL,
             "lottery or split mode: basis points of blocks the operator keeps (0..10000, default 0)."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "script", "The payout-record scriptPubKey"},
                      {RPCResult::Type::STR, "mode", "The mode"},
                      {RPCResult::Type::NUM, "activation", "The activation height"},
                      {RPCResult::Type::NUM, "notice_blocks", "The chain's payout-policy notice period in blocks"},
                  }},
        RPCExampleText{FormatCliExample("getpayoutscript", "\"02bb...\" 5000 \"lottery\" null 500")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            const UniValue& params = request.m_params;
            const CPubKey signer = PubKeyFromHexArg(params[0], "signer");
            if (!IsFullyValidKey(signer)) throw MakeRPCError(-5, "Invalid signer public key");
            const int64_t activation = params[1].getInt<int64_t>();
            // One unsigned comparison covers both ends of the range. 0 wraps to the largest 64-bit
            // value and negative numbers also land far above the limit, so they are refused; 1
            // gives 0 and 4294967295 gives 4294967294, which pass; 4294967296 gives 4294967295 and
            // fails.
            if (static_cast<uint64_t>(activation) - 1 > 4294967294u) {
                throw MakeRPCError(-8, "activation must be between 1 and 4294967295");
            }
            const std::string& mode = params[2].get_str();
            PayoutPolicy policy;
            policy.activation_height = activation;
            if (mode == "direct") {
                policy.mode = 1;
                if (!Given(params, 3)) throw MakeRPCError(-8, "direct mode requires payout_script");
                const std::vector<unsigned char> payee = ParseHexValue(params[3], "payout_script");
                // The empty test is needed beside the one for a missing argument: an empty string
                // is not null, so it gets past Given and must be stopped here.
                if (payee.empty() || payee.size() > 110) throw MakeRPCError(-8, "payout_script must be 1..110 bytes");
                policy.payout_script = CScript(payee.begin(), payee.end());
            } else if (mode == "lottery" || mode == "split") {
                // The record carries the mode as a number: 1 for direct above, 2 for lottery, 3
                // for split. The last two share this branch because both take only a commission,
                // which keeps the policy's initial value when the argument is absent.
                policy.mode = mode == "lottery" ? 2 : 3;
                if (Given(params, 4)) {
                    const int64_t bp = params[4].getInt<int64_t>();
                    // The cast folds the lower bound into the upper one: -1 becomes a huge
                    // unsigned number and is refused with the values above 10000. The narrowing to
                    // 32 bits below relies on this check.
                    if (static_cast<uint64_t>(bp) > 10000) throw MakeRPCError(-8, "commission_bp must be 0..10000");
                    policy.commission = static_cast<uint32_t>(bp);
                }
            } else {
                throw MakeRPCError(-8, "mode must be \"direct\", \"lottery\" or \"split\"");
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("script", ScriptHex(MakePayoutScript(signer, policy)));
            result.pushKV("mode", mode);
            result.pushKV("activation", activation);
            // Returned for the caller to apply: the block that will announce the policy is not
            // known yet, so activation cannot be measured against the notice here. With a notice
            // of 100 blocks, a record mined at height 4900 can bind from 5000 at the earliest.
            result.pushKV("notice_blocks", g_pos_payout_notice);
            return result;
        }};
}

RPCHelpMan getdelegationinfo()
{
    return RPCHelpMan{
        "getdelegationinfo",
        "\nKORVANE: the live delegation map, derived from unspent delegation records in the UTXO set.\n"
        "Each entry maps a controller (the key that owns the stake) to the signer currently producing blocks with\n"
        "that stake's weight. Stakers absent from the map sign for themselves.\n",
        {},
        RPCResult{RPCResult::Type::OBJ_USER_KEYS, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "controller", "the signer public key that this controller's weight counts for"},
                  }},
        RPCExampleText{FormatCliExample("getdelegationinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            RequirePosChain();
            UniValue result(UniValue::VOBJ);
            // Each entry becomes one field, with the controller as its name and the signer as its
            // value. Several controllers may therefore show the same signer, and with no live
            // delegation the result is an empty object.
            for (const auto& [controller, signer] : GetStakeRegistry().GetChainState().delegation) {
                result.pushKV(PubKeyHex(controller), PubKeyHex(signer));
            }
            return result;
        }};
}
