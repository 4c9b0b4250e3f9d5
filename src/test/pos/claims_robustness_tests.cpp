// Random transactions against the unbonding and claim rules: outputs and
// spent coins drawn from pot, round, staking, unbonding and payout scripts
// (valid, truncated and byte-mutated), random scripts, blinded and extreme
// values. Every call ends in a verdict; a refusal always carries a message
// and a pass never does. Bounded, for the sanitizer build.
#include <consensus/amount.h>
#include <pos/pot_claims.h>
#include <pos/round_claims.h>
#include <pos/stake_records.h>
#include <pos/staking_script.h>
#include <pos/unbonding.h>

#include <test/pos/pos_test_util.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace pos_test;

namespace {

// Draws scripts, rounds and outputs from one generator with a fixed seed. The helpers share its
// state, so a draw added to or moved in one of them changes the data of the calls after it.
class ClaimsRobustnessTest : public PosTest
{
protected:
    robustness::Rng m_rng{0x52454344ULL};
    std::vector<CPubKey> m_keys{TestKey(71), TestKey(72), TestKey(73)};

    // Picks one of four outcomes with equal odds: cut short, one bit flipped, a push opcode
    // inserted, or left as it was. The bound of size + 1 lets the cut keep the full length and the
    // insertion land at the very end, and it stays above zero for an empty script.
    CScript Mutate(CScript script)
    {
        std::vector<unsigned char> bytes(script.begin(), script.end());
        switch (m_rng.Below(4)) {
        case 0: bytes.resize(size_t(m_rng.Below(bytes.size() + 1))); break;
        case 1:
            if (!bytes.empty()) bytes[m_rng.Below(bytes.size())] ^= uint8_t(1u << m_rng.Below(8));
            break;
        // 0x4e is OP_PUSHDATA4 and the next four bytes are its length, here 4294967295, so the
        // script announces a push far longer than the bytes behind it.
        case 2: bytes.insert(bytes.begin() + long(m_rng.Below(bytes.size() + 1)), {0x4e, 0xff, 0xff, 0xff, 0xff}); break;
        default: break;
        }
        return CScript(bytes.begin(), bytes.end());
    }

    // The fields agree with one another: the total weight is at least 1 and the own weight does
    // not exceed it. Damage comes later, when Mutate works on the finished script.
    RoundData RandomRound()
    {
        RoundData data;
        data.round = uint32_t(m_rng.Below(5));
        data.total_weight = 1 + m_rng.Below(10'000);
        data.own_weight = m_rng.Below(data.total_weight + 1);
        data.amount = CAmount(1 + m_rng.Below(1'000'000));
        data.buckets = uint16_t(1u << m_rng.Below(4));
        data.salt = uint256S(m_rng.Below(2) ? "01" : "02");
        // One bit per bucket, with the unused bits of the byte kept zero: 4 buckets give (4 + 7) /
        // 8 = 1 byte and the mask 0x0f, 8 buckets give 1 byte and the mask 0xff.
        data.paid.assign((data.buckets + 7) / 8, uint8_t(m_rng.Next()) & uint8_t((1u << std::min<int>(8, data.buckets)) - 1));
        return data;
    }

    // Raw random bytes return early and skip Mutate. The other kinds, the empty script included,
    // pass through it one time in three.
    CScript RandomScript()
    {
        const CPubKey& key = m_keys[m_rng.Below(m_keys.size())];
        CScript script;
        switch (m_rng.Below(8)) {
        case 0: script = MakePotScript(key); break;
        case 1: script = MakeRoundScript(key, RandomRound()); break;
        case 2: script = MakeStakingScript(key, 10); break;
        case 3: script = MakeUnbondingScript(key); break;
        case 4: script = DelegatorPayoutScript(key); break;
        case 5: script = MakePayoutScript(key, PayoutPolicy{3, 5000, CScript(), 100}); break;
        case 6: break; // empty: a fee output
        default:
            for (int i = int(m_rng.Below(40)); i > 0; --i) script.push_back(uint8_t(m_rng.Next()));
            return script;
        }
        return m_rng.Below(3) == 0 ? Mutate(script) : script;
    }

    CTxOut RandomOut()
    {
        static const CAmount extremes[] = {0, 1, 999, 1000, MAX_MONEY, MAX_MONEY + 1, -1, std::numeric_limits<CAmount>::max(),
                                           std::numeric_limits<CAmount>::min()};
        const CAmount value = m_rng.Below(4) == 0 ? extremes[m_rng.Below(std::size(extremes))] : CAmount(m_rng.Below(200'000));
        CTxOut out = ExplicitOut(RandomScript(), value, m_rng.Below(4) == 0 ? CAsset(uint256S("03")) : TestPolicyAsset());
        // The two blinding draws are independent, so an output can hide its value, its asset, both
        // or neither.
        if (m_rng.Below(10) == 0) out.nValue.vchCommitment.assign(33, 0x08);
        if (m_rng.Below(12) == 0) out.nAsset.vchCommitment.assign(33, 0x0a);
        return out;
    }
};

TEST_F(ClaimsRobustnessTest, RandomClaimsEndInAVerdict)
{
    // Weight behind two of the pools, so that shares exist.
    GetStakeRegistry().AddStake(m_keys[2], 4000, {}, 0);
    GetStakeRegistry().SetDelegation(m_keys[2], m_keys[0], 0);
    GetStakeRegistry().AddStake(m_keys[1], 3000, {}, 0);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        g_pos_records_v2_height = int(m_rng.Below(3));
        CMutableTransaction tx;
        std::vector<Coin> spent;
        const size_t inputs = size_t(m_rng.Below(5));
        for (size_t i = 0; i < inputs; ++i) {
            // The inputs share one txid and take their index from 0 to 3, so a transaction can
            // spend the same outpoint twice.
            tx.vin.emplace_back(COutPoint(uint256S("f0"), uint32_t(m_rng.Below(4))));
            const uint32_t height = m_rng.Below(8) == 0 ? MEMPOOL_HEIGHT_MARKER : uint32_t(m_rng.Below(30));
            spent.emplace_back(m_rng.Below(10) == 0 ? CTxOut() : RandomOut(), int(height), false);
        }
        // Sometimes fewer or more coins than inputs.
        if (m_rng.Below(10) == 0 && !spent.empty()) spent.pop_back();
        // Drawn apart from the removal above, so both can happen: the count then matches the
        // inputs again, but the last coin is a new one.
        if (m_rng.Below(10) == 0) spent.emplace_back(RandomOut(), 3, false);
        for (size_t o = size_t(m_rng.Below(6)); o > 0; --o) tx.vout.push_back(RandomOut());
        const CTransaction ctx(tx);

        std::string message;
        if (CheckPotClaim(ctx, spent, int(m_rng.Below(40)), message)) {
            EXPECT_TRUE(message.empty()) << message;
        } else {
            EXPECT_FALSE(message.empty());
        }
        // Without this, text left by a refused pot claim would satisfy the check on the round
        // claim's message.
        message.clear();
        if (!CheckRoundClaim(ctx, spent, message)) {
            EXPECT_FALSE(message.empty());
        }

        std::string reason;
        // Finds the coin by the outpoint's index, not by the input's position; an index past the
        // end yields an empty coin.
        const auto lookup = [&](const COutPoint& o) { return o.n < spent.size() ? spent[o.n] : Coin(); };
        const auto point = [](int64_t h) -> int64_t { return h > 100 ? -1 : h; };
        if (!CheckPosUnbonding(ctx, lookup, uint32_t(m_rng.Next()), point, uint32_t(m_rng.Below(3000)), reason)) {
            // An empty reason or a third one fails here, so a new refusal code has to be added to
            // this line.
            EXPECT_TRUE(reason == "bad-unbond-premature" || reason == "bad-unbond-required") << reason;
        }
    }
}

} // namespace
