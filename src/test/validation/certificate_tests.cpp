// The committee certificate of a public committee: the seat weight it
// proves, the key each signer is checked under (on-chain registration
// before the configured key, while the registry's own lookup prefers the
// configured one), and certificates from outside that must end with one of
// the seven reasons.
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <pos/block_challenge.h>
#include <pos/committee_certificate.h>
#include <pos/configured.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/policy_asset.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <util/strencodings.h>
#include <validation_certificate.h>
#include <validation_chainstate.h>

#include <test/primitives/robustness.h>
#include <test/util/chain/generated_pos_chain.h>
#include <test/validation/pos_test_chain_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each test generates a short chain, lets it build a signed block with chosen faults, and reads
// the verdict on the block's committee certificate. Check runs the certificate check alone and
// returns its weight or reason, while RunStakeRules also applies the quorum and the staking
// outputs. Both depend on the global stake registry, so a registry change takes effect between
// building a block and checking it, and the order of those steps is part of each case.
struct CertOutcome {
    int32_t weight;
    std::string reason;
};

CertOutcome Check(const CBlock& block, const CBlockIndex* parent)
{
    ChainLock lock(g_chain_lock);
    std::string reason;
    const int32_t weight = CheckBlsBitfieldCertificate(block, parent, GetStakeRegistry(), reason);
    // A negative weight marks failure. On success the reason is blanked, so a comparison with a
    // reason text cannot match by accident.
    return {weight, weight < 0 ? reason : std::string()};
}

std::vector<size_t> Positions(size_t n)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
}

TEST(CommitteeCertificate, SeatWeightOfTheSigners)
{
    PosChainOptions options;
    options.stakers = 11;
    options.committee_size = 11; // 11 seats, quorum 7
    options.height = 1;
    PosTestChain chain(options);
    // The counts sit around the quorum of 7: one signer, one short of it, exactly on it, and the
    // full committee.
    for (const size_t signers : {size_t{1}, size_t{6}, size_t{7}, size_t{11}}) {
        PosBlockFaults faults;
        faults.signers = Positions(signers);
        const CBlock block = chain.BuildBlock(faults);
        const CertOutcome out = Check(block, chain.Tip());
        EXPECT_EQ(out.weight, int32_t(signers)) << out.reason;
        // The weight is reported; the quorum is the stake rules' call.
        const RuleOutcome rules = RunStakeRules(block, chain.Tip());
        // With 6 signers the certificate itself is sound and weighs 6, yet the stake rules refuse
        // the block; with 7 they accept it.
        EXPECT_EQ(rules.ok, signers >= 7) << rules;
        if (!rules.ok) {
            EXPECT_EQ(rules.reason, "bad-posbls-agg-quorum");
        }
    }
}

TEST(CommitteeCertificate, BitBeyondATenMemberCommittee)
{
    PosChainOptions options;
    options.stakers = 10;
    options.committee_size = 10;
    options.height = 1;
    PosTestChain chain(options);
    PosBlockFaults faults;
    // Positions 0 to 9 are the ten members and 12 names nobody. All ten real members sign too, so
    // the refusal comes from the stray bit and not from a lack of seats.
    faults.signers = std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
    EXPECT_EQ(Check(chain.BuildBlock(faults), chain.Tip()).reason, "bad-posbls-bitfield-range");
}

TEST(CommitteeCertificate, SeatTotalFollowsTheSeatRuleHeight)
{
    PosChainOptions options;
    options.hardening_height = 100; // no seat rule at these heights
    options.height = 1;
    PosTestChain chain(options);
    EXPECT_EQ(Check(chain.BuildBlock(), chain.Tip()).weight, 7);
    PosBlockFaults with_total;
    // The stated total equals the real weight of 7, so it is the presence of the field at this
    // height that is refused, not its value.
    with_total.seat_count = 7;
    EXPECT_EQ(Check(chain.BuildBlock(with_total), chain.Tip()).reason, "bad-posbls-seats-form");
}

TEST(CommitteeCertificate, SignerWithAnEmptyKeyIsUnregistered)
{
    PosChainOptions options;
    options.height = 1;
    PosTestChain chain(options);
    const CommitteeSeats committee = ComputeCommitteeSeats(GetStakeRegistry(), NextHeightSeed(chain.Tip()), chain.Tip()->nHeight + 1);
    const CBlock block = chain.BuildBlock();
    // The key is emptied only after the block is built, so the certificate carries the member's
    // signer bit while the registry no longer has a key to check it under.
    GetStakeRegistry().SetConfiguredBls(committee.members.at(3), {});
    EXPECT_EQ(Check(block, chain.Tip()).reason, "bad-posbls-member-unregistered");
}

TEST(CommitteeCertificate, OnChainKeyBeforeConfiguredKey)
{
    // A staker configured with key A that also registered key B on chain.
    PosChainOptions options;
    options.height = 1;
    PosTestChain chain(options);
    StakeRegistry& registry = GetStakeRegistry();
    const PosStaker& staker = chain.Stakers()[2];
    const std::vector<unsigned char> material_b(32, 0x42);
    const std::vector<unsigned char> key_b = BlsPublicKeyFromSecret(material_b);
    registry.AddStake(staker.pubkey, 1, key_b, 0);
    // Both keys must now be on record with the lookup still returning A; otherwise the checks
    // below could not tell which key was used.
    ASSERT_EQ(registry.GetBlsPubKey(staker.pubkey), staker.bls_pubkey) << "the registry's lookup prefers the configured key";

    // Computed after AddStake, because the committee is drawn from the registry as it stands and
    // the added stake belongs to its input.
    const CommitteeSeats committee = ComputeCommitteeSeats(registry, NextHeightSeed(chain.Tip()), chain.Tip()->nHeight + 1);
    // The committee size serves as "not found": the assertion after the loop stops the test if the
    // staker holds no position.
    size_t position = committee.members.size();
    for (size_t i = 0; i < committee.members.size(); ++i) {
        if (committee.members[i] == staker.pubkey) position = i;
    }
    ASSERT_LT(position, committee.members.size());

    // The certificate counts the on-chain key B ...
    PosBlockFaults signed_b;
    // Signing material is indexed by committee position, not by the staker's index in Stakers(),
    // hence the search above.
    signed_b.signing_material[position] = material_b;
    EXPECT_GT(Check(chain.BuildBlock(signed_b), chain.Tip()).weight, 0);
    EXPECT_TRUE(RunStakeRules(chain.BuildBlock(signed_b), chain.Tip()).ok);
    // ... and not the configured key A.
    EXPECT_EQ(Check(chain.BuildBlock(), chain.Tip()).reason, "bad-posbls-agg-invalid");

    // A staking output registering a key is compared with the registry's
    // lookup, the configured key A.
    const CAsset saved_policy_asset = g_policy_asset;
    g_policy_asset = Params().GetConsensus().pegged_asset;
    // The certificate is signed with B in both calls so that it passes; only the key in the
    // staking output varies. Its proof of possession comes from the same material, which leaves
    // the key comparison as the reason for a refusal.
    const auto registering = [&](const std::vector<unsigned char>& material) {
        PosBlockFaults faults;
        faults.signing_material[position] = material_b;
        faults.extra_coinbase_outputs.emplace_back(CBlindableAsset(g_policy_asset), CBlindableValue(5000),
                                                   MakeStakingScript(staker.pubkey, 20, BlsPublicKeyFromSecret(material),
                                                                     BlsProvePossession(material)));
        return chain.BuildBlock(faults);
    };
    EXPECT_TRUE(RunStakeRules(registering(staker.bls_material), chain.Tip()).ok);
    // B is refused here although the certificate in the same block is counted under B.
    EXPECT_EQ(RunStakeRules(registering(material_b), chain.Tip()).reason, "bad-stake-bls-conflict");
    g_policy_asset = saved_policy_asset;
}

TEST(CommitteeCertificate, KeysWithoutProofOfPossessionNeverSign)
{
    // A -staker spec whose proof of possession is of another key is refused
    // when the option is read: its key never joins the committee, so it
    // cannot bend an aggregate.
    PosChainOptions options;
    options.height = 1;
    PosTestChain chain(options);
    const std::vector<unsigned char> rogue(32, 0x66), other(32, 0x67);
    CKey key;
    const std::vector<unsigned char> secret(32, 0x71);
    key.Set(secret.begin(), secret.end(), true);
    const std::string spec = ToHexString(std::span<const uint8_t>(key.GetPubKey().begin(), 33)) + ":5000:" +
                             ToHexString(BlsPublicKeyFromSecret(rogue)) + ":" + ToHexString(BlsProvePossession(other));
    std::string error;
    EXPECT_FALSE(AddConfiguredStaker(GetStakeRegistry(), spec, error));
    // A refused spec must leave nothing behind in the registry, not even the key.
    EXPECT_FALSE(GetStakeRegistry().HasBlsPubKey(key.GetPubKey()));
    const std::vector<CPubKey> members = CommitteeMembers(GetStakeRegistry(), NextHeightSeed(chain.Tip()), chain.Tip()->nHeight + 1);
    EXPECT_EQ(std::count(members.begin(), members.end(), key.GetPubKey()), 0);
}

TEST(CommitteeCertificate, RogueStakerOptionIsRefusedAtStartUp)
{
    // The -staker option itself: a BLS key with a proof of possession of
    // another key stops chain construction.
    const std::vector<unsigned char> rogue(32, 0x66), other(32, 0x67);
    CKey key;
    const std::vector<unsigned char> secret(32, 0x72);
    key.Set(secret.begin(), secret.end(), true);
    const std::string key_hex = ToHexString(std::span<const uint8_t>(key.GetPubKey().begin(), 33));
    // Only the proof's material varies between calls; the BLS key is the rogue one each time. The
    // options go into a local ArgsManager, so the global arguments stay as they were.
    const auto build = [&](const std::vector<unsigned char>& pop_material) {
        ArgsManager args;
        args.ForceSetArg("-con_pos", "1");
        args.ForceSetArg("-staker", key_hex + ":5000:" + ToHexString(BlsPublicKeyFromSecret(rogue)) + ":" +
                                        ToHexString(BlsProvePossession(pop_material)));
        return CreateChainParameters(args, "korvaneroguestaker");
    };
    try {
        (void)build(other);
        ADD_FAILURE() << "a rogue -staker key was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid -staker: staker BLS proof of possession for '" + key_hex + "' does not verify");
    }
    EXPECT_FALSE(GetStakeRegistry().HasBlsPubKey(key.GetPubKey()));
    // The same option with a matching proof is accepted, which shows that the earlier refusal was
    // due to the proof and not to the format.
    EXPECT_NO_THROW((void)build(rogue)) << "its own proof of possession is accepted";
    EXPECT_TRUE(GetStakeRegistry().HasBlsPubKey(key.GetPubKey()));
    SelectParams("regtest");
    // The accepted build put its staker into the global registry, where later tests would find it.
    GetStakeRegistry().Clear();
}

TEST(CommitteeCertificate, CertificatesFromOutsideEndWithAReason)
{
    PosChainOptions options;
    options.height = 1;
    PosTestChain chain(options);
    const CBlock valid = chain.BuildBlock();
    // The unchanged block must pass with all 7 seats, or the altered copies below would be failing
    // for some other reason.
    ASSERT_EQ(Check(valid, chain.Tip()).weight, 7);
    const std::set<std::string> reasons{"bad-posbls-bitfield-malformed", "bad-posbls-seats-form", "bad-posbls-member-unregistered",
                                        "bad-posbls-bitfield-range", "bad-posbls-bitfield-empty", "bad-posbls-agg-invalid",
                                        "bad-posbls-seats-mismatch"};
    const std::vector<unsigned char> sample(valid.proof.solution.begin(), valid.proof.solution.end());
    // A fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    robustness::Rng rng(0x6365727473ULL);
    const auto run = [&](const std::vector<unsigned char>& bytes) {
        CBlock block = valid;
        block.proof.solution = CScript(bytes.begin(), bytes.end());
        const CertOutcome out = Check(block, chain.Tip());
        if (out.weight < 0) {
            EXPECT_EQ(reasons.count(out.reason), 1u) << out.reason;
        } else {
            // An altered certificate may still pass, for example when case 1 below writes the
            // value a byte already had, but it can never prove more than the 7 seats that exist.
            EXPECT_LE(out.weight, 7);
        }
    };
    // Truncated copies of 0, 3, 6 and so on bytes, each shorter than the sample; the first is an
    // empty script.
    for (size_t len = 0; len < sample.size(); len += 3) run(std::vector<unsigned char>(sample.begin(), sample.begin() + long(len)));
    for (int i = 0; i < 600; ++i) {
        std::vector<unsigned char> bytes = sample;
        const size_t pos = size_t(rng.Below(bytes.size()));
        // One bit flipped, one byte overwritten, or one byte inserted before an existing one,
        // which shifts the rest of the script.
        switch (rng.Below(3)) {
        case 0: bytes[pos] ^= uint8_t(1u << rng.Below(8)); break;
        case 1: bytes[pos] = uint8_t(rng.Next()); break;
        default: bytes.insert(bytes.begin() + long(pos), uint8_t(rng.Next())); break;
        }
        run(bytes);
    }
    // Pure noise of 0 to 299 bytes, not derived from a valid certificate.
    for (int i = 0; i < 200; ++i) {
        std::vector<unsigned char> bytes(size_t(rng.Below(300)));
        for (auto& b : bytes) b = uint8_t(rng.Next());
        run(bytes);
    }
}

} // namespace
