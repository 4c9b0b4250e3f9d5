// The proof-of-stake block rules on the generated proof-of-stake chain:
// leader entitlement and slot times (VRF and scheduled leaders), the
// committee a challenge names, aggregate committees with the escape of a
// stalled parent chain, BLS registrations in staking outputs, the
// certificate step, certificate verdicts with the candidate order, the
// certified-block sightings, and mutated blocks from outside.
#include <anchor.h>
#include <anchor_escape.h>
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <musig.h>
#include <pos/block_challenge.h>
#include <pos/committee_certificate.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/policy_asset.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_pos.h>
#include <vrf.h>

#include <test/util/temp_dir.h>
#include <test/primitives/robustness.h>
#include <test/util/chain/generated_pos_chain.h>
#include <test/util/http/loopback_http_server.h>
#include <test/validation/pos_test_chain_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using Result = BlockValidationResult;

// One row of a rule table. The block is made by a function rather than stored, so it is built on
// the chain as it stands when the row runs. The expected result is compared only for a refused
// block, which is why accepted rows can leave it at its default.
struct RuleCase {
    std::string name;
    std::function<CBlock(PosTestChain&)> make;
    std::string reason; // empty: accepted
    Result result{Result::BLOCK_CONSENSUS};
    // Handed to RunStakeRules as its last argument; set for a block that is judged as a template,
    // before a committee has signed it.
    bool just_check{false};
};

// Runs the rows against one chain whose tip does not move, since nothing here appends a block. A
// row therefore cannot change the parent that the next one builds on.
void RunTable(PosTestChain& chain, const std::vector<RuleCase>& cases)
{
    for (const RuleCase& c : cases) {
        // Registration comes before the block is made because the makers read the live registry,
        // for example through SelectCommittee. Repeating it per row keeps a registry change in one
        // row from reaching the next.
        chain.RegisterStakers();
        const CBlock block = c.make(chain);
        const RuleOutcome out = RunStakeRules(block, chain.Tip(), c.just_check);
        if (c.reason.empty()) {
            EXPECT_TRUE(out.ok) << c.name << ": " << out;
        } else {
            EXPECT_FALSE(out.ok) << c.name;
            EXPECT_EQ(out.reason, c.reason) << c.name << ": " << out;
            EXPECT_EQ(out.result, c.result) << c.name << ": " << out;
        }
    }
}

// A repeatable key that belongs to no staker of the chain; different tags give different keys.
// With 0x5a as its first byte the secret is neither zero nor above the secp256k1 group order, so
// even tags 0 and 255 would give a valid key.
CKey StrangerKey(unsigned char tag)
{
    std::vector<unsigned char> secret(32, tag);
    secret[0] = 0x5a;
    CKey key;
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

// The parsed certificate of a block. If parsing fails, the failure is recorded and an empty
// certificate is returned, so the caller goes on without reading an empty optional.
CommitteeCertificate CertOf(const CBlock& block)
{
    const std::optional<CommitteeCertificate> cert = ParseCommitteeCertificate(block.proof.solution);
    EXPECT_TRUE(cert.has_value());
    return cert.value_or(CommitteeCertificate{});
}

// The committee positions 0 to n-1 for a signer list: Positions(4) gives 0, 1, 2, 3, one short of
// a quorum of five.
std::vector<size_t> Positions(size_t n)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
}

TEST(PosRules, GeneratedChainsPassAndOtherChainsSkip)
{
    for (const PosChainMode mode : {PosChainMode::VRF_PUBLIC_BLS, PosChainMode::SCHEDULED}) {
        PosChainOptions options;
        options.mode = mode;
        options.stakers = 5;
        options.committee_size = 5;
        PosTestChain chain(options);
        // Each block is judged against the entry one height below it, so the loop starts at 1 and
        // the genesis block is left to the null-parent check further down.
        for (int h = 1; h <= options.height; ++h) {
            EXPECT_TRUE(RunStakeRules(chain.Blocks()[size_t(h)], chain.Entry(h - 1)).ok) << "height " << h << " mode " << int(mode);
            // The leader's signature and the committee's part of the proof.
            BlockValidationState state;
            EXPECT_TRUE(CheckBlock(chain.Blocks()[size_t(h)], state, Params().GetConsensus())) << state.ToString();
        }
        // The genesis block has no parent; without -con_pos nothing is checked.
        CBlock garbage = chain.Blocks()[1];
        // The same unparsable challenge is judged three times: it passes without a parent, passes
        // with the proof-of-stake switch off, and is refused with it on. The last answer shows
        // that the first two were skips and not approvals.
        garbage.proof.challenge = CScript() << OP_TRUE;
        EXPECT_TRUE(RunStakeRules(garbage, nullptr).ok);
        g_con_pos = false;
        EXPECT_TRUE(RunStakeRules(garbage, chain.Entry(0)).ok);
        // The switch is global, so it must be on again both for the refusal checked next and for
        // the chain of the next mode.
        g_con_pos = true;
        EXPECT_EQ(RunStakeRules(garbage, chain.Entry(0)).reason, "bad-pos-challenge");
    }
}

TEST(PosRules, VrfLeaderAndCertificate)
{
    PosTestChain chain; // 7 stakers, a 7-seat public committee, quorum 5
    const CKey stranger = StrangerKey(1);
    const auto with = [](PosBlockFaults f) { return [f](PosTestChain& c) { return c.BuildBlock(f); }; };
    // Stamps the block relative to the moment the elected leader's slot opens on the current tip.
    // A delta of 0 is accepted and -1 refused, so the opening second itself belongs to the slot.
    const auto early = [](int64_t delta) {
        return [delta](PosTestChain& c) {
            PosBlockFaults f;
            f.time = uint32_t(c.SlotOpenTime(c.Tip(), c.ElectedLeader(c.Tip())) + delta);
            return c.BuildBlock(f);
        };
    };
    // A certificate rebuilt from the valid one with one field changed.
    const auto recert = [](std::function<CScript(const CommitteeCertificate&)> edit) {
        // The edit receives the parsed parts of a valid certificate and returns a complete new
        // script. The leader's signature is carried over in each use, so the refusal comes from
        // the part that was changed.
        return [edit](PosTestChain& c) {
            CBlock block = c.BuildBlock();
            block.proof.solution = edit(CertOf(block));
            return block;
        };
    };
    // Each fault set departs from a valid block in one respect. A seat count of -1 leaves the seat
    // total out, and 8 claims one seat more than the committee of 7 has.
    PosBlockFaults omit, corrupt, no_seats, range, empty, bad_agg, mismatch, four, five;
    omit.omit_vrf_proof = true;
    corrupt.corrupt_vrf_proof = true;
    no_seats.seat_count = -1;
    // The seven seats use bits 0 to 6. All of them sign here, so the quorum is met and the stray
    // bit 9 is the one thing wrong.
    range.signers = std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 9};
    // An assigned empty list means that nobody signs. It differs from leaving the field alone,
    // which gives the valid block of the first row.
    empty.signers = std::vector<size_t>{};
    bad_agg.corrupt_aggregate = true;
    mismatch.seat_count = 8;
    // Four and five signers stand on either side of the quorum of 5, so the pair pins the
    // boundary: four are refused and five pass.
    four.signers = Positions(4);
    five.signers = Positions(5);

    // Leader, slot and VRF faults keep the default consensus result, while certificate faults
    // expect a mutated one. The certificate lies outside the header hash, so another copy of the
    // same header may carry a good one and the header must not be condemned.
    const std::vector<RuleCase> cases{
        {"valid", with({}), ""},
        {"stamped exactly at the slot opening", early(0), ""},
        {"one second before the slot opening", early(-1), "bad-posvrf-early"},
        {"no VRF proof", with(omit), "bad-posvrf-missing"},
        {"VRF proof of another input", with(corrupt), "bad-posvrf-invalid"},
        {"challenge of no known form",
         [](PosTestChain& c) {
             CBlock b = c.BuildBlock();
             b.proof.challenge = CScript() << OP_TRUE;
             return b;
         },
         "bad-pos-challenge"},
        {"leader without stake",
         [&](PosTestChain& c) {
             CBlock b = c.BuildBlock();
             // The challenge keeps a form the rules can parse and changes the leader alone, so the
             // check gets past parsing and fails on the missing stake.
             b.proof.challenge = MakeBlsChallenge(stranger.GetPubKey());
             return b;
         },
         "bad-posvrf-leader-not-staker"},
        {"97-byte aggregate signature",
         recert([](const CommitteeCertificate& k) {
             // One zero byte behind a BLS signature of 96 bytes; the signature is refused for its
             // length, before anyone asks whether it verifies.
             std::vector<unsigned char> sig = k.aggregate_signature;
             sig.push_back(0);
             return MakeCommitteeCertificate(k.leader_signature, sig, k.signer_bitmap, k.seat_count);
         }),
         "bad-posbls-bitfield-malformed", Result::BLOCK_MUTATED},
        {"126-byte bitmap",
         recert([](const CommitteeCertificate& k) {
             std::vector<unsigned char> bitmap = k.signer_bitmap;
             // The added bytes are zero, so the signers stay the same and only the length is
             // wrong. 1000 seats fill 125 bytes, so a 126th byte goes past them, just as the seat
             // total of 1001 in the next row does.
             bitmap.resize(126, 0);
             return MakeCommitteeCertificate(k.leader_signature, k.aggregate_signature, bitmap, k.seat_count);
         }),
         "bad-posbls-bitfield-malformed", Result::BLOCK_MUTATED},
        {"seat total 1001",
         recert([](const CommitteeCertificate& k) {
             return MakeCommitteeCertificate(k.leader_signature, k.aggregate_signature, k.signer_bitmap, 1001);
         }),
         "bad-posbls-bitfield-malformed", Result::BLOCK_MUTATED},
        {"push after the seat total",
         recert([](const CommitteeCertificate& k) {
             // All the parts are valid here and the extra push follows them, so the certificate
             // has to end at the seat total. Without this rule one certificate could be written in
             // many forms.
             return MakeCommitteeCertificate(k.leader_signature, k.aggregate_signature, k.signer_bitmap, k.seat_count) << OP_1;
         }),
         "bad-posbls-bitfield-malformed", Result::BLOCK_MUTATED},
        {"no seat total under the seat rule", with(no_seats), "bad-posbls-seats-form", Result::BLOCK_MUTATED},
        {"bit beyond the committee", with(range), "bad-posbls-bitfield-range", Result::BLOCK_MUTATED},
        {"nobody signed", with(empty), "bad-posbls-bitfield-empty", Result::BLOCK_MUTATED},
        {"aggregate of another message", with(bad_agg), "bad-posbls-agg-invalid", Result::BLOCK_MUTATED},
        {"seat total one too high", with(mismatch), "bad-posbls-seats-mismatch", Result::BLOCK_MUTATED},
        {"four of seven seats", with(four), "bad-posbls-agg-quorum", Result::BLOCK_MUTATED},
        {"five of seven seats", with(five), ""},
        // A template is checked before it is certified.
        {"bad aggregate under just-check", with(bad_agg), "", Result::BLOCK_CONSENSUS, true},
        {"empty solution",
         [](PosTestChain& c) {
             CBlock b = c.BuildBlock();
             // A solution that is absent altogether passes even without just-check. That differs
             // from the row where nobody signed, whose certificate is present but has no signer
             // bits and is refused.
             b.proof.solution.clear();
             return b;
         },
         ""},
    };
    RunTable(chain, cases);
}

TEST(PosRules, MinimumStakeIsInclusive)
{
    PosChainOptions options;
    options.min_stake = 1000;
    // Staker 0 holds exactly the minimum of 1000 and staker 1 holds 999, so the two rows differ by
    // one atom at the boundary.
    options.weights = {1000, 999, 1000, 1000, 1000, 1000, 1000};
    PosTestChain chain(options);
    const auto led_by = [](size_t leader) {
        return [leader](PosTestChain& c) {
            PosBlockFaults f;
            // Names the leader by staker index instead of taking the elected one, so that each
            // side of the minimum can be put in the lead.
            f.leader = leader;
            return c.BuildBlock(f);
        };
    };
    RunTable(chain, {{"leader with exactly the minimum", led_by(0), ""},
                     {"leader one atom short", led_by(1), "bad-posvrf-leader-below-min"}});
}

TEST(PosRules, ScheduledLeaderAndCommittee)
{
    PosChainOptions options;
    options.mode = PosChainMode::SCHEDULED;
    options.stakers = 5;
    options.committee_size = 5;
    PosTestChain chain(options);
    const CKey stranger = StrangerKey(2);
    // The committee is recomputed from the registry and the seed of the next height, the same
    // inputs the valid challenge must match, so the rows below alter a correct list.
    const auto committee = [](PosTestChain& c) { return SelectCommittee(GetStakeRegistry(), NextHeightSeed(c.Tip())); };
    // The leader at schedule index 2 may act once two slots of 30 seconds have passed, 60 seconds
    // after the parent. A delta of 0 stamps the block at 60 and passes; -1 stamps it at 59 and is
    // early.
    const auto slot_two = [](int64_t delta) {
        return [delta](PosTestChain& c) {
            const std::vector<CPubKey> schedule = ComputeLeaderSchedule(GetStakeRegistry(), NextHeightSeed(c.Tip()));
            PosBlockFaults f;
            f.leader = c.StakerIndex(schedule.at(2)).value();
            f.time = uint32_t(int64_t{c.Tip()->nTime} + 2 * 30 + delta);
            return c.BuildBlock(f);
        };
    };
    // Replaces the challenge of a valid block while keeping the elected leader's key at hand. The
    // maker is captured by value because the returned function outlives this call.
    const auto challenge = [&](std::function<CScript(PosTestChain&, const CPubKey& leader)> make) {
        return [make](PosTestChain& c) {
            CBlock b = c.BuildBlock();
            b.proof.challenge = make(c, ParsePosChallenge(b.proof.challenge)->leader_key);
            return b;
        };
    };
    const std::vector<RuleCase> cases{
        {"valid", [](PosTestChain& c) { return c.BuildBlock(); }, ""},
        {"third slot at its opening", slot_two(0), ""},
        {"third slot a second early", slot_two(-1), "bad-pos-early"},
        {"leader outside the schedule", challenge([&](PosTestChain& c, const CPubKey&) {
             return MakePosChallengeScript(stranger.GetPubKey(), committee(c), 0);
         }),
         "bad-pos-leader-not-staker"},
        {"committee in another order", challenge([&](PosTestChain& c, const CPubKey& leader) {
             // The same five keys in reverse are refused, so the order of the committee counts and
             // not just its membership.
             std::vector<CPubKey> keys = committee(c);
             std::reverse(keys.begin(), keys.end());
             return MakePosChallengeScript(leader, keys, 0);
         }),
         "bad-pos-committee"},
        {"committee without a member", challenge([&](PosTestChain& c, const CPubKey& leader) {
             // Four of the five members remain. A quorum of 3 is a majority of four as well as of
             // five, so the dropped member is the fault under test.
             std::vector<CPubKey> keys = committee(c);
             keys.pop_back();
             return MakePosChallengeScript(leader, keys, 3);
         }),
         "bad-pos-committee"},
        {"quorum above a majority", challenge([&](PosTestChain& c, const CPubKey& leader) {
             // A majority of five is 3. The list is the right one and the quorum asks for 4, which
             // shows that a stricter quorum than the rule gives is refused too.
             return MakePosChallengeScript(leader, committee(c), 4);
         }),
         "bad-pos-quorum"},
        {"no committee listed", challenge([](PosTestChain&, const CPubKey& leader) { return MakeP2PKScript(leader); }),
         "bad-pos-committee"},
    };
    RunTable(chain, cases);
}

TEST(PosRules, CommitteeListedWhereNoneIsElected)
{
    PosChainOptions options;
    options.mode = PosChainMode::SCHEDULED;
    options.stakers = 3;
    // With a committee size of 1 no committee is elected, so a challenge that lists members is
    // wrong whoever they are.
    options.committee_size = 1;
    PosTestChain chain(options);
    CBlock block = chain.BuildBlock();
    const CPubKey leader = ParsePosChallenge(block.proof.challenge)->leader_key;
    block.proof.challenge = MakePosChallengeScript(leader, {chain.Stakers()[1].pubkey, chain.Stakers()[2].pubkey}, 2);
    const RuleOutcome out = RunStakeRules(block, chain.Tip());
    EXPECT_EQ(out.reason, "bad-pos-committee");
    // The reject reason is shared with the rows for a wrong committee above, so the message is
    // what tells this case apart.
    EXPECT_EQ(out.message, "committee certification is not enabled for this chain");
}

/** A block led as the fixture elects, turned into an aggregate-committee
 *  block naming members by coinbase commitments. */
CBlock AggregateBlock(PosTestChain& chain, uint32_t anchor_gain, const std::vector<std::pair<CKey, bool>>& members,
                      std::optional<std::vector<unsigned char>> aggregate = std::nullopt)
{
    PosBlockFaults faults;
    faults.anchor_gain = anchor_gain;
    CBlock block = chain.BuildBlock(faults);
    // The members' VRF proofs are made over this seed, the one for the height after the tip. A
    // proof over other bytes does not show that its member was drawn for this block.
    const uint256 seed = NextHeightSeed(chain.Tip());
    CMutableTransaction coinbase(*block.vtx[0]);
    std::vector<CPubKey> keys;
    for (const auto& [key, valid_proof] : members) {
        std::vector<unsigned char> alpha(seed.begin(), seed.end());
        // Flipping one bit of the input yields a well-formed proof for another input, so the
        // failure comes from verifying it and not from its form.
        if (!valid_proof) alpha[0] ^= 1;
        coinbase.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(0),
                                   MakeCommitmentScript(key.GetPubKey(), VrfProve(key, alpha)));
        keys.push_back(key.GetPubKey());
    }
    // The aggregate is taken over sorted, distinct keys, so the order of the members does not
    // matter. A member named twice enters the key once while both commitments stay in the
    // coinbase, which lets the duplicate rule fire instead of the aggregate key rule.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The merkle root and the leader's signature are not redone after this change. The block is
    // meant for RunStakeRules, which accepts the quorum rows regardless.
    block.vtx[0] = MakeTransactionRef(std::move(coinbase));
    const CPubKey leader = ParsePosChallenge(block.proof.challenge)->leader_key;
    // A given aggregate wins over the computed one, so a test can name a foreign set. With no
    // members there is nothing to aggregate, and 32 filler bytes keep the challenge well formed so
    // that the quorum rule is reached.
    const std::vector<unsigned char> agg = aggregate.value_or(keys.empty() ? std::vector<unsigned char>(32, 1) : MusigAggregatePubKey(keys));
    block.proof.challenge = MakeMusigChallenge(leader, agg);
    return block;
}

TEST(PosRules, AggregateCommitteeAndEscape)
{
    PosChainOptions options;
    options.anchors = true; // quorum CommitteeQuorum(7) = 4
    PosTestChain chain(options);
    std::vector<std::pair<CKey, bool>> stakers;
    for (const PosStaker& s : chain.Stakers()) stakers.emplace_back(s.key, true);
    const auto first = [&](size_t n) { return std::vector<std::pair<CKey, bool>>(stakers.begin(), stakers.begin() + long(n)); };
    // The members are captured by value, so each row owns its list and builds the block when the
    // table runs.
    const auto agg = [](uint32_t gain, std::vector<std::pair<CKey, bool>> members) {
        return [gain, members](PosTestChain& c) { return AggregateBlock(c, gain, members); };
    };
    // Five commitments from four distinct members. The quorum of four is met without the repeat,
    // so the refusal is due to the repeat alone.
    std::vector<std::pair<CKey, bool>> duplicate = first(4);
    duplicate.push_back(duplicate.front());
    std::vector<std::pair<CKey, bool>> many;
    // The tags run from 10 to 110, giving 101 distinct keys. None of them has stake, yet the row
    // expects the count to be reported, so the count is judged before the members are.
    for (int i = 0; i < 101; ++i) many.emplace_back(StrangerKey(static_cast<unsigned char>(10 + i)), true);
    // Four good members already make the quorum; the fifth, without stake, still spoils the block.
    // Extra members are not ignored.
    std::vector<std::pair<CKey, bool>> with_stranger = first(4);
    with_stranger.emplace_back(StrangerKey(3), true);
    std::vector<std::pair<CKey, bool>> bad_proof = first(4);
    bad_proof[2].second = false;

    // With a quorum of 4, three members pass when the anchor advances by 3 and fail when it
    // advances by 2. An empty committee fails even with a gain of 3, so the escape lowers the
    // quorum but does not remove the committee.
    const std::vector<RuleCase> cases{
        {"quorum of four", agg(1, first(4)), ""},
        {"three members escaping with an anchor gain of 3", agg(3, first(3)), ""},
        {"three members with an anchor gain of 2", agg(2, first(3)), "bad-posvrf-agg-quorum"},
        {"nobody escaping", agg(3, {}), "bad-posvrf-agg-quorum"},
        {"one member named twice", agg(1, duplicate), "bad-posvrf-member-duplicate"},
        {"101 members", agg(1, many), "bad-posvrf-member-count"},
        {"a member without stake", agg(1, with_stranger), "bad-posvrf-member-not-selected"},
        {"a member's proof of another input", agg(1, bad_proof), "bad-posvrf-member-invalid"},
        {"aggregate key of another set",
         [&](PosTestChain& c) {
             // The coinbase names stakers 0 to 3 while the aggregate belongs to stakers 5 and 6,
             // so each commitment holds and only the key in the challenge disagrees.
             std::vector<CPubKey> others{stakers[5].first.GetPubKey(), stakers[6].first.GetPubKey()};
             std::sort(others.begin(), others.end());
             return AggregateBlock(c, 1, first(4), MusigAggregatePubKey(others));
         },
         "bad-posvrf-agg-key"},
    };
    RunTable(chain, cases);

    // A node that validates anchors but cannot reach the parent daemon can
    // judge neither way: the block waits.
    g_args.ForceSetArg("-validateanchor", "1");
    g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
    g_args.ForceSetArg("-mainchainrpcport", "1");
    // The same kind of block passed in the table, where anchors were not validated. Now the stall
    // has to be confirmed by the parent daemon, and the try-later result keeps an unreachable
    // daemon from condemning the block.
    const RuleOutcome out = RunStakeRules(AggregateBlock(chain, 3, first(3)), chain.Tip());
    EXPECT_EQ(out.reason, "pos-escape-stall-unverifiable") << out;
    EXPECT_EQ(out.result, Result::BLOCK_TRY_LATER);
    // With quorum no parent-chain question is asked.
    EXPECT_TRUE(RunStakeRules(AggregateBlock(chain, 3, first(4)), chain.Tip()).ok);
    g_args.ForceSetArg("-validateanchor", "0");
    // The arguments are global and outlive the test, so the forced host and port are erased or
    // later tests would ask this dead endpoint. The stored names carry no leading dash.
    g_args.LockSettings([](util::Settings& settings) {
        settings.forced_values.erase("mainchainrpchost");
        settings.forced_values.erase("mainchainrpcport");
    });
}

TEST(PosRules, SubQuorumCertificateNeedsTheParentChainStall)
{
    // The parent daemon's median times at the two anchors decide whether a
    // certificate short of the quorum may escape a stalled committee.
    LoopbackHttpServer daemon;
    PosChainOptions options;
    options.anchors = true; // a committee of 7, quorum 5
    PosTestChain chain(options);
    g_args.ForceSetArg("-validateanchor", "1");
    g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    g_args.ForceSetArg("-mainchainrpcuser", "alice");
    g_args.ForceSetArg("-mainchainrpcpassword", "s3cret");
    std::map<std::string, int64_t> median_times;
    std::mutex median_mutex;
    daemon.SetMethod("getblockheader", [&](const UniValue& params) {
        std::lock_guard<std::mutex> lock(median_mutex);
        UniValue header(UniValue::VOBJ);
        header.pushKV("mediantime", median_times.at(params[0].get_str()));
        return header;
    });
    // Rows with the same anchor gain can name the same anchor and yet need different times. A time
    // cached by the first row could let the second, one second short of the gap, pass as well.
    const auto forget_median_times = [] {
        std::lock_guard<std::mutex> lock(g_anchor_state_mutex);
        g_mtp_cache.clear();
    };

    struct Case {
        std::string name;
        size_t signers;
        uint32_t anchor_gain;
        int64_t gap;
        std::string reason;
        Result result;
    };
    // Read from the live setting instead of written out, so the rows stay on the boundary if the
    // gap changes: a gap equal to it escapes, one second less does not.
    const int64_t threshold = g_pos_escape_stall_mtp_gap;
    // The gap matters only below the quorum and with enough anchor gain. Four signers with a gain
    // of 2 fail on the quorum although the gap is long enough, and five signers pass with a gap of
    // 0.
    const std::vector<Case> cases{
        {"four of seven escaping after the stall gap", 4, 3, threshold, "", Result::BLOCK_CONSENSUS},
        {"four of seven escaping a second too soon", 4, 3, threshold - 1, "bad-pos-escape-stall-too-soon", Result::BLOCK_MUTATED},
        {"four of seven with an anchor gain of 2", 4, 2, threshold, "bad-posbls-agg-quorum", Result::BLOCK_MUTATED},
        {"five of seven never ask", 5, 3, 0, "", Result::BLOCK_CONSENSUS},
    };
    for (const Case& c : cases) {
        forget_median_times();
        PosBlockFaults faults;
        faults.signers = Positions(c.signers);
        faults.anchor_gain = c.anchor_gain;
        // The block is built before the times are entered because its anchor hash is the key of
        // the second one. The tip's anchor gets 1,700,000,000 and the block's anchor that plus the
        // gap.
        const CBlock block = chain.BuildBlock(faults);
        {
            std::lock_guard<std::mutex> lock(median_mutex);
            median_times[chain.Tip()->m_anchor_hash.GetHex()] = 1'700'000'000;
            median_times[block.hashAnchorBlock.GetHex()] = 1'700'000'000 + c.gap;
        }
        const RuleOutcome out = RunStakeRules(block, chain.Tip());
        EXPECT_EQ(out.ok, c.reason.empty()) << c.name << ": " << out;
        if (!c.reason.empty()) {
            EXPECT_EQ(out.reason, c.reason) << c.name;
            EXPECT_EQ(out.result, c.result) << c.name;
        }
    }

    // The aggregate committee's sub-quorum escape is refused as the block's
    // own fault.
    forget_median_times();
    // Three members against the aggregate quorum of 4, again one second short of the gap. The
    // reason matches the certificate row, but the result differs: these members are named in the
    // coinbase and the challenge, not in a replaceable certificate.
    std::vector<std::pair<CKey, bool>> three;
    for (size_t i = 0; i < 3; ++i) three.emplace_back(chain.Stakers()[i].key, true);
    const CBlock aggregate = AggregateBlock(chain, 3, three);
    median_times[chain.Tip()->m_anchor_hash.GetHex()] = 1'700'000'000;
    median_times[aggregate.hashAnchorBlock.GetHex()] = 1'700'000'000 + threshold - 1;
    const RuleOutcome out = RunStakeRules(aggregate, chain.Tip());
    EXPECT_EQ(out.reason, "bad-pos-escape-stall-too-soon") << out;
    EXPECT_EQ(out.result, Result::BLOCK_CONSENSUS);

    forget_median_times();
    g_args.ForceSetArg("-validateanchor", "0");
    g_args.LockSettings([](util::Settings& settings) {
        for (const char* name : {"mainchainrpchost", "mainchainrpcport", "mainchainrpcuser", "mainchainrpcpassword"}) {
            settings.forced_values.erase(name);
        }
    });
}

TEST(PosRules, BlsRegistrationsInStakingOutputs)
{
    PosTestChain chain;
    const CAsset saved_policy_asset = g_policy_asset;
    // Must be set before the table is built, because the outputs are created with this asset as
    // the rows are written down. It is global, so the old value is put back at the end.
    g_policy_asset = Params().GetConsensus().pegged_asset;
    const CKey newcomer = StrangerKey(4);
    const std::vector<unsigned char> m1(32, 0x31), m2(32, 0x32);
    // The key comes from the material while the proof of possession is passed separately, so a row
    // can pair a key with the proof of another.
    const auto stake_out = [](const CPubKey& staker, const std::vector<unsigned char>& material, const std::vector<unsigned char>& pop) {
        return CTxOut(CBlindableAsset(g_policy_asset), CBlindableValue(5000),
                      MakeStakingScript(staker, 20, BlsPublicKeyFromSecret(material), pop));
    };
    const auto block_with = [](std::vector<CTxOut> outs) {
        return [outs](PosTestChain& c) {
            PosBlockFaults f;
            f.extra_coinbase_outputs = outs;
            return c.BuildBlock(f);
        };
    };
    const PosStaker& member = chain.Stakers()[0];
    // A conflict is found both between two outputs of one block and against the registry.
    // Repeating the same key is harmless in either place, so a staker may stake again without
    // changing its registration.
    const std::vector<RuleCase> cases{
        {"a new staker's key with its proof", block_with({stake_out(newcomer.GetPubKey(), m1, BlsProvePossession(m1))}), ""},
        {"the same key twice", block_with({stake_out(newcomer.GetPubKey(), m1, BlsProvePossession(m1)),
                                           stake_out(newcomer.GetPubKey(), m1, BlsProvePossession(m1))}),
         ""},
        {"a proof of another key", block_with({stake_out(newcomer.GetPubKey(), m1, BlsProvePossession(m2))}), "bad-stake-bls-pop"},
        {"two keys for one staker", block_with({stake_out(newcomer.GetPubKey(), m1, BlsProvePossession(m1)),
                                                stake_out(newcomer.GetPubKey(), m2, BlsProvePossession(m2))}),
         "bad-stake-bls-conflict"},
        {"a key other than the registered one", block_with({stake_out(member.pubkey, m1, BlsProvePossession(m1))}), "bad-stake-bls-conflict"},
        {"the registered key again", block_with({stake_out(member.pubkey, member.bls_material, member.bls_pop)}), ""},
    };
    RunTable(chain, cases);
    g_policy_asset = saved_policy_asset;
}

/** Entries of a small tree for the verdict tests: a parent and children. */
struct VerdictTree {
    // Entries point at their hash, and tests hold pointers to entries. Each object has its own
    // allocation, so growth of the vectors moves the owners and not what is pointed at.
    std::vector<std::unique_ptr<uint256>> hashes;
    std::vector<std::unique_ptr<CBlockIndex>> entries;
    CBlockIndex* Add(CBlockIndex* parent, uint16_t countersigs, uint32_t anchor_height = 0)
    {
        // The hash is the running number as one byte, starting at 1, so the first 255 entries have
        // distinct hashes.
        hashes.push_back(std::make_unique<uint256>(uint256(static_cast<uint8_t>(hashes.size() + 1))));
        auto e = std::make_unique<CBlockIndex>();
        e->phashBlock = hashes.back().get();
        e->pprev = parent;
        e->nHeight = parent == nullptr ? 0 : parent->nHeight + 1;
        e->m_pos_countersigs = countersigs;
        e->m_anchor_height = anchor_height;
        // Work depends on the height alone: siblings have equal work, which leaves the verdict to
        // decide their order among the candidates.
        e->nChainWork = arith_uint256(uint64_t(e->nHeight + 1));
        entries.push_back(std::move(e));
        return entries.back().get();
    }
};

TEST(PosRules, CertificateVerdicts)
{
    PosTestChain chain; // VRF, BLS, public committee of 7
    VerdictTree tree;
    CBlockIndex* root = tree.Add(nullptr, 5);
    CBlockIndex* plain = tree.Add(root, 5);
    CBlockIndex* unsigned_entry = tree.Add(root, 0);
    struct Case {
        std::string name;
        const CBlockIndex* entry;
        int32_t quorum;
        bool public_committee, vrf_bls, anchors;
        // Empty means undecided, which is different from false: the quorum is not known and the
        // entry can be neither certified nor refused.
        std::optional<bool> verdict;
        bool from_certificate;
    };
    // Three countersignatures and an anchor height of 3 over the root's 0, which is the anchor
    // gain of an escape block.
    CBlockIndex* escape = tree.Add(root, 3, 3);
    const std::vector<Case> cases{
        {"no parent", root, 1, true, true, false, false, false},
        {"no countersignatures", unsigned_entry, 1, true, true, false, false, false},
        {"plain committee at quorum", plain, 5, false, true, false, true, false},
        {"plain committee below quorum", plain, 6, false, true, false, false, false},
        {"VRF BLS committee certifies what it lets through", plain, 99, true, true, false, true, false},
        {"escape block against its certificate", escape, 3, true, true, true, true, true},
        {"escape block below the quorum", escape, 4, true, true, true, false, true},
        {"escape block, quorum unknown", escape, -1, true, true, true, std::nullopt, true},
        {"without VRF the certificate decides", plain, 5, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        g_pos_public_committee = c.public_committee;
        g_pos_vrf = c.vrf_bls;
        g_pos_bls = c.vrf_bls;
        g_con_rudezu_anchor = c.anchors;
        // Starts as the opposite of the expected value, so the check below fails if
        // CertificateVerdict leaves the flag unset.
        bool from_certificate = !c.from_certificate;
        EXPECT_EQ(CertificateVerdict(*c.entry, c.quorum, from_certificate), c.verdict) << c.name;
        EXPECT_EQ(from_certificate, c.from_certificate) << c.name;
    }
    g_pos_public_committee = g_pos_vrf = g_pos_bls = true;
    g_con_rudezu_anchor = false;
}

TEST(PosRules, VerdictChangesKeepTheCandidateOrder)
{
    PosTestChain chain;
    const std::filesystem::path dir = testutil::MakeTempDir("korvane_posverdict");
    {
        ChainstateManager chainman(fs::path(dir / "blocks"));
        ChainLock lock(g_chain_lock);
        CChainState& chainstate = chainman.InitializeChainstate(nullptr);
        VerdictTree tree;
        CBlockIndex* root = tree.Add(nullptr, 0);
        CBlockIndex* a = tree.Add(root, 7);
        CBlockIndex* b = tree.Add(root, 7);
        // The candidate set sorts by this flag, so it is set before the entries go in. Once they
        // are inside, it is changed through SetCertificateVerdict, which has to keep the set in
        // order.
        a->m_pos_certified = b->m_pos_certified = false;
        chainstate.setBlockIndexCandidates.insert(a);
        chainstate.setBlockIndexCandidates.insert(b);
        chainstate.m_chain.SetTip(a);
        // Equal work: the certified one sorts last (best).
        const uint64_t generation = CertificationGeneration();
        // Certifying b lifts it above its equal-work sibling. The generation stays put because it
        // counts changes on the active chain, whose tip is a.
        chainman.SetCertificateVerdict(b, true);
        EXPECT_EQ(*chainstate.setBlockIndexCandidates.rbegin(), b);
        EXPECT_EQ(CertificationGeneration(), generation) << "b is not on the active chain";
        // b loses its verdict again before a gains one, so at the next check just one of the two
        // is certified and the order has a single cause.
        chainman.SetCertificateVerdict(b, false);
        chainman.SetCertificateVerdict(a, true);
        EXPECT_EQ(*chainstate.setBlockIndexCandidates.rbegin(), a);
        EXPECT_EQ(CertificationGeneration(), generation + 1) << "a is the active tip";
        // Each entry is still found exactly once, so moving it to its new place neither lost nor
        // doubled it.
        EXPECT_EQ(chainstate.setBlockIndexCandidates.count(a), 1u);
        EXPECT_EQ(chainstate.setBlockIndexCandidates.count(b), 1u);
        // Undecided sorts as certified but is not an effective verdict.
        chainman.SetCertificateVerdict(a, std::nullopt);
        EXPECT_TRUE(a->m_pos_certified);
        EXPECT_FALSE(a->m_pos_certified_known);
        EXPECT_EQ(CertificationGeneration(), generation + 2);

        // Recorded verdicts: the certificate-based ones go into the status
        // bits, and only a change is reported.
        g_con_rudezu_anchor = true;
        CBlockIndex* escape = tree.Add(root, 3, 3);
        // Three countersignatures meet a quorum of 3, so both bits are set and a change is
        // reported; asking again reports none. A quorum of 4 then clears the certified bit and
        // keeps the known bit.
        EXPECT_TRUE(chainman.RecordCertificateVerdict(escape, 3));
        EXPECT_EQ(escape->nStatus & (BLOCK_CERT_KNOWN | BLOCK_CERTIFIED), uint32_t(BLOCK_CERT_KNOWN | BLOCK_CERTIFIED));
        EXPECT_FALSE(chainman.RecordCertificateVerdict(escape, 3));
        EXPECT_TRUE(chainman.RecordCertificateVerdict(escape, 4));
        EXPECT_EQ(escape->nStatus & (BLOCK_CERT_KNOWN | BLOCK_CERTIFIED), uint32_t(BLOCK_CERT_KNOWN));
        EXPECT_FALSE(chainman.RecordCertificateVerdict(escape, -1)) << "an undecided verdict leaves the bits";
        EXPECT_FALSE(chainman.RecordCertificateVerdict(a, 1)) << "a VRF committee verdict is not stored";
        g_con_rudezu_anchor = false;
        // The tree is declared after the manager and so destroyed first. The tip and the
        // candidates must let go of its entries here, or the manager would be torn down holding
        // dangling pointers.
        chainstate.m_chain.SetTip(nullptr);
        chainstate.setBlockIndexCandidates.clear();
    }
    std::filesystem::remove_all(dir);
}

TEST(PosRules, CertifiedSightingsKeepTwoHundredHeights)
{
    // The sightings are shared by the whole process, so the test clears them at both ends; a
    // leftover height would disturb the counts.
    ClearCertifiedSightings();
    const uint256 one = uint256(uint8_t(1)), two = uint256(uint8_t(2));
    EXPECT_TRUE(NoteCertifiedBlock(one, 1000));
    EXPECT_FALSE(NoteCertifiedBlock(one, 1000));
    EXPECT_TRUE(NoteCertifiedBlock(two, 1000)) << "a rival at the same height";
    EXPECT_TRUE(NoteCertifiedBlock(one, 1001)) << "the same hash at another height";
    EXPECT_EQ(GetCertifiedSightingsAt(1000).size(), 2u);
    // A flood of heights: only the highest 200 stay.
    for (int h = 1002; h < 1300; ++h) EXPECT_TRUE(NoteCertifiedBlock(one, h));
    const CertifiedSightings seen = GetCertifiedSightings();
    // Heights 1000 to 1299 were noted, 300 in all. Keeping the highest 200 leaves 1100 to 1299, so
    // 1000 is gone while 1150 still counts as seen.
    EXPECT_EQ(seen.size(), MAX_CERTIFIED_SIGHTING_HEIGHTS);
    EXPECT_EQ(seen.begin()->first, 1100);
    EXPECT_EQ(seen.rbegin()->first, 1299);
    EXPECT_TRUE(GetCertifiedSightingsAt(1000).empty());
    EXPECT_FALSE(NoteCertifiedBlock(one, 1150));
    // The forgotten height answers true again, and is dropped again at once.
    EXPECT_TRUE(NoteCertifiedBlock(two, 1000));
    EXPECT_TRUE(GetCertifiedSightingsAt(1000).empty());
    ClearCertifiedSightings();
}

TEST(PosRules, MutatedBlocksEndWithAVerdict)
{
    // Random edits of the challenge, the solution, the coinbase outputs and
    // the header's time and anchor of a valid block, and a block without
    // transactions, under both leader modes: each run ends with an answer,
    // never a crash.
    robustness::Rng rng(0x706f7372756c6573ULL);
    // Applies one to three edits to a copy. An empty buffer can only grow, since there is no
    // position to pick in it, and truncation may well empty it between two edits.
    const auto mutate = [&](std::vector<unsigned char> bytes) {
        const int changes = 1 + int(rng.Below(3));
        for (int c = 0; c < changes; ++c) {
            if (bytes.empty() || rng.Below(8) == 0) {
                bytes.push_back(uint8_t(rng.Next()));
                continue;
            }
            const size_t pos = size_t(rng.Below(bytes.size()));
            switch (rng.Below(4)) {
            case 0: bytes[pos] ^= uint8_t(1u << rng.Below(8)); break;
            case 1: bytes[pos] = uint8_t(rng.Next()); break;
            case 2: bytes.erase(bytes.begin() + long(pos)); break;
            default: bytes.resize(pos); break;
            }
        }
        return bytes;
    };
    const auto script = [&](const CScript& in) {
        const auto bytes = mutate(std::vector<unsigned char>(in.begin(), in.end()));
        return CScript(bytes.begin(), bytes.end());
    };
    for (const PosChainMode mode : {PosChainMode::VRF_PUBLIC_BLS, PosChainMode::SCHEDULED}) {
        PosChainOptions options;
        options.mode = mode;
        options.stakers = 5;
        options.committee_size = 5;
        options.anchors = true;
        PosTestChain chain(options);
        const CBlock valid = chain.BuildBlock();
        // The unedited block has to pass first; otherwise the refusals counted below would say
        // nothing about the edits.
        ASSERT_TRUE(RunStakeRules(valid, chain.Tip()).ok);
        CBlock bare = valid;
        bare.vtx.clear();
        // Without a coinbase there is no VRF proof; scheduled leaders need none.
        EXPECT_EQ(RunStakeRules(bare, chain.Tip()).reason, mode == PosChainMode::VRF_PUBLIC_BLS ? "bad-posvrf-missing" : "");
        int refused = 0;
        for (int i = 0; i < 300; ++i) {
            CBlock block = valid;
            // Each run edits a fresh copy of the valid block, so faults do not pile up. The
            // solution takes two of the five branches and is therefore edited about twice as often
            // as each other part.
            switch (rng.Below(5)) {
            case 0: block.proof.challenge = script(block.proof.challenge); break;
            case 1:
            case 2: block.proof.solution = script(block.proof.solution); break;
            case 3: {
                CMutableTransaction coinbase(*block.vtx[0]);
                CTxOut& out = coinbase.vout[rng.Below(coinbase.vout.size())];
                out.scriptPubKey = script(out.scriptPubKey);
                block.vtx[0] = MakeTransactionRef(std::move(coinbase));
                break;
            }
            default:
                block.nTime = uint32_t(rng.Next());
                block.nAnchorHeight = uint32_t(rng.Next());
                break;
            }
            const RuleOutcome out = RunStakeRules(block, chain.Tip());
            if (!out.ok) {
                ++refused;
                EXPECT_FALSE(out.reason.empty());
                // Try-later is not among the allowed answers: whatever the edits do, the block
                // itself must be blamed, either for good or as a mutated copy.
                EXPECT_TRUE(out.result == Result::BLOCK_CONSENSUS || out.result == Result::BLOCK_MUTATED) << out;
            }
        }
        // Some edits change nothing that matters, such as a byte replaced by itself, so not all
        // 300 runs are refused. More than 50 must be, or the edits would be missing the rules.
        EXPECT_GT(refused, 50) << "mode " << int(mode) << ": the edits must reach the rules";
    }
}

} // namespace
