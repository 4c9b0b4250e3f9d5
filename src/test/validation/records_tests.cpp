// The stake and supervision record rules for one transaction within a
// context: each rule broken once, the context seen across transactions of
// one template (and forgotten between mempool transactions), the gates of
// hardening, notice and split payouts, and a context left unchanged by a
// refused transaction.
#include <bls/bls.h>
#include <consensus/params.h>
#include <pos/payout.h>
#include <pos/pot_claims.h>
#include <pos/stake_records.h>
#include <pos/staking_script.h>
#include <supervision.h>
#include <undo.h>
#include <validation_records.h>

#include <test/validation/pos_settings.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace validation_pos;

namespace {

// Every rule check in these tests is given this height. A gate set to HEIGHT is therefore already
// open, and one set to HEIGHT + 1 is still closed.
constexpr int HEIGHT = 100;

/** One transaction with the coins it spends. */
struct Step {
    CMutableTransaction tx;
    // One coin for each input, in input order; Make keeps the two lists the same length.
    std::vector<Coin> spent;
    /** The reason expected; empty: passes. */
    std::string reason;
};

class RecordRulesTest : public ::testing::Test
{
protected:
    // Each test gets a new fixture, so the guard's constructor runs before SetUp and every test
    // starts with an empty registry. Flags a test flips, such as g_con_pos, are put back when the
    // fixture is destroyed.
    PosSettingsGuard m_settings;
    const CPubKey m_controller = KeyOf(51);
    const CPubKey m_signer = KeyOf(52);
    const CPubKey m_other = KeyOf(53);
    Consensus::Params m_params;
    // Index of the next made-up outpoint. It keeps growing within a test, so no two inputs built
    // by Make share an outpoint.
    uint32_t m_next{0};

    void SetUp() override
    {
        // Zero leaves the hardened rules off: RulesBeforeHardening runs with this value and
        // expects a delegation to pass without a coin of its controller. Tests that want the
        // hardened rules set the height to HEIGHT.
        m_params.pos_hardening_height = 0;
        // Zero works the other way here: split payouts count from the start, so the pot claim test
        // sees its claim judged without touching this field.
        m_params.split_payout_height = 0;
        // The literal heights below rest on this value: at height 100 the earliest activation
        // allowed is 100 + 2880 = 2980.
        g_pos_payout_notice = 2880;
    }

    /** A coin locked to key (pay to its key hash). */
    static Coin CoinOf(const CPubKey& key, CAmount value = 5000) { return Coin(ExplicitOut(MakeP2PKHScript(key), value), 10, false); }
    // Turns a record output into a spendable coin. The script stays identical, which is what lets
    // a spend be matched to the record in the registry or to one made earlier in the context.
    static Coin CoinOf(const CTxOut& out) { return Coin(out, 10, false); }
    CTxOut Delegation(const CPubKey& controller, const CPubKey& signer) const { return ExplicitOut(MakeDelegationScript(controller, signer), 1); }
    // The activation is an absolute height, not a distance from HEIGHT. Mode 3 is the split
    // record, which is judged only once split payouts are active.
    static CTxOut Payout(const CPubKey& signer, int64_t activation, uint8_t mode = 2)
    {
        // A policy registered directly must repeat these same fields if its record is to be spent
        // through Payout, since the script is built from them.
        PayoutPolicy policy{mode, activation, CScript(), 100};
        return ExplicitOut(MakePayoutScript(signer, policy), 1);
    }

    Step Make(std::vector<Coin> spent, std::vector<CTxOut> outputs, std::string reason = "")
    {
        Step step;
        // The inputs are made before spent is moved from, because the loop reads its size.
        for (size_t i = 0; i < spent.size(); ++i) step.tx.vin.emplace_back(COutPoint(uint256S("e1"), m_next++));
        step.spent = std::move(spent);
        step.tx.vout = std::move(outputs);
        step.reason = std::move(reason);
        return step;
    }

    /** Runs steps in one context; each must give its reason. */
    void Run(const std::string& name, const std::vector<Step>& steps)
    {
        // One context for all steps of a call, so a later step is judged against the records of
        // earlier ones. A new call to Run starts with nothing remembered except what the registry
        // holds.
        RecordCheckContext context;
        for (size_t i = 0; i < steps.size(); ++i) {
            // Copied before the call, because the check is handed the context itself and may
            // change it.
            const RecordCheckContext before = context;
            std::string reason, text;
            const bool ok = CheckPosRecordRules(CTransaction(steps[i].tx), steps[i].spent, HEIGHT, m_params, context, reason, text);
            EXPECT_EQ(ok, steps[i].reason.empty()) << name << " step " << i;
            // On success the reason must also be empty, so a check that passes but leaves a reason
            // behind fails here.
            EXPECT_EQ(reason, steps[i].reason) << name << " step " << i;
            // A refused transaction must leave no trace. Otherwise later steps would be judged
            // against records that were never accepted.
            if (!ok) {
                EXPECT_EQ(context.new_controllers, before.new_controllers) << name;
                EXPECT_EQ(context.new_record_scripts, before.new_record_scripts) << name;
                EXPECT_EQ(context.spent_record_scripts, before.spent_record_scripts) << name;
            }
        }
    }
};

TEST_F(RecordRulesTest, RulesBeforeHardening)
{
    // Registry state that the "already" cases run into: m_other delegates to m_signer, and
    // m_signer has announced a policy for height 3100.
    GetStakeRegistry().SetDelegation(m_other, m_signer, 5);
    GetStakeRegistry().AddPayoutPolicy(m_signer, PayoutPolicy{2, HEIGHT + 3000, CScript(), 100});
    const CTxOut existing = Delegation(m_other, m_signer);

    // Nothing is spent, yet the delegation passes, as the hardening height is still 0.
    Run("no coin of the controller needed", {Make({}, {Delegation(m_controller, m_signer)})});
    Run("two delegations of one controller in a template",
        {Make({}, {Delegation(m_controller, m_signer)}), Make({}, {Delegation(m_controller, m_other)}, "bad-delegation-conflict")});
    // The mempool judges each transaction with a fresh context.
    Run("mempool, first", {Make({}, {Delegation(m_controller, m_signer)})});
    // The same two delegations that conflicted in one template above. Each now has its own Run and
    // so its own context, and neither is refused.
    Run("mempool, second", {Make({}, {Delegation(m_controller, m_other)})});
    // The conflict is with the registry, not the context: this is the first step, and the new
    // record names a different signer from the registered one.
    Run("controller already delegating", {Make({}, {Delegation(m_other, m_controller)}, "bad-delegation-exists")});
    // Spending the registered record frees its controller, and the spend counts for outputs of the
    // same transaction.
    Run("its record spent in the same transaction", {Make({CoinOf(existing)}, {Delegation(m_other, m_controller)})});
    Run("its record spent earlier in the template",
        {Make({CoinOf(existing)}, {}), Make({}, {Delegation(m_other, m_controller)})});
    // Activation 2979 is 2879 blocks after height 100, one fewer than the notice asks; the next
    // case, at 2980, passes.
    Run("notice one block short", {Make({}, {Payout(m_signer, HEIGHT + 2879)}, "bad-payout-notice")});
    Run("notice exactly", {Make({}, {Payout(m_signer, HEIGHT + 2880)})});
    // Both outputs sit in one transaction, so the duplicate has to be found within it and not just
    // against earlier steps.
    Run("one signer, one height, twice", {Make({}, {Payout(m_signer, HEIGHT + 2880), Payout(m_signer, HEIGHT + 2880)}, "bad-payout-conflict")});
    // Several announcements of one signer are distinct pairs.
    Run("one signer, three heights",
        {Make({}, {Payout(m_signer, HEIGHT + 2880), Payout(m_signer, HEIGHT + 2990)}), Make({}, {Payout(m_signer, HEIGHT + 2881)}),
         Make({}, {Payout(m_signer, HEIGHT + 2880)}, "bad-payout-conflict")});
    // Height 3100 leaves enough notice, so the refusal can come only from the policy registered at
    // the top of the test.
    Run("announced already", {Make({}, {Payout(m_signer, HEIGHT + 3000)}, "bad-payout-exists")});
    // Payout builds the same script as the registered policy, so the record is spent and made
    // again unchanged. That is allowed here, while HardenedRules refuses the same pattern for a
    // delegation.
    Run("announcement spent and renewed", {Make({CoinOf(Payout(m_signer, HEIGHT + 3000))}, {Payout(m_signer, HEIGHT + 3000)})});
}

TEST_F(RecordRulesTest, SplitPayoutRecordsCountOnlyOnceSplitPayoutsDo)
{
    // Split payouts begin at 101, so at height 100 a mode 3 record is not looked at, even with one
    // block of notice.
    m_params.split_payout_height = HEIGHT + 1;
    Run("split record ignored", {Make({}, {Payout(m_signer, HEIGHT + 1, 3)})});
    Run("other modes still judged", {Make({}, {Payout(m_signer, HEIGHT + 1, 2)}, "bad-payout-notice")});
    // The starting height itself counts as active: the same record is now judged and fails on
    // notice.
    m_params.split_payout_height = HEIGHT;
    Run("split record judged", {Make({}, {Payout(m_signer, HEIGHT + 1, 3)}, "bad-payout-notice")});
    // A chain that takes over the height with another genesis honours split
    // payouts at every height.
    m_params.split_payout_height = HEIGHT + 1;
    // The genesis hash in m_params has not been set to this value, so the two differ and the
    // height gate of 101 is bypassed, even at height 0.
    m_params.split_payout_genesis = uint256S("0abc");
    EXPECT_TRUE(IsSplitPayoutActive(m_params, 0));
    // With both hashes equal the height decides again: 100 is too early and 101 is active.
    m_params.hashGenesisBlock = uint256S("0abc");
    EXPECT_FALSE(IsSplitPayoutActive(m_params, HEIGHT));
    EXPECT_TRUE(IsSplitPayoutActive(m_params, HEIGHT + 1));
}

TEST_F(RecordRulesTest, HardenedRules)
{
    m_params.pos_hardening_height = HEIGHT;
    // Activation 50 lies below HEIGHT, so this policy already binds at height 100.
    const PayoutPolicy in_force{2, 50, CScript(), 100};
    GetStakeRegistry().AddPayoutPolicy(m_signer, in_force);
    // Built from the same policy object as the registry entry, so spending it is recognised as
    // spending the record in force.
    const CTxOut in_force_record = ExplicitOut(MakePayoutScript(m_signer, in_force), 1);
    const CTxOut delegation = Delegation(m_controller, m_signer);
    const CPubKey uncompressed = KeyOf(54, false);

    // The coin pays to the controller's key hash, and spending it is what authorises the record.
    // The cases below spend this coin too wherever another rule is meant to be the one that fails.
    Run("controller's coin spent", {Make({CoinOf(m_controller)}, {delegation})});
    Run("no coin of the controller", {Make({CoinOf(m_other)}, {delegation}, "bad-delegation-unauthorized")});
    Run("self delegation", {Make({CoinOf(m_controller)}, {Delegation(m_controller, m_controller)}, "bad-delegation-self")});
    // The notice is exactly long enough, so the missing coin of the signer is the one thing wrong.
    Run("no coin of the signer", {Make({CoinOf(m_other)}, {Payout(m_signer, HEIGHT + 2880)}, "bad-payout-unauthorized")});
    // The same reason covers both orders: a record made and then spent, and one spent and then
    // made again.
    Run("created, then spent in the template",
        {Make({CoinOf(m_controller)}, {delegation}), Make({CoinOf(delegation)}, {}, "bad-record-recreated")});
    Run("spent and re-created identically",
        {Make({CoinOf(delegation), CoinOf(m_controller)}, {delegation}, "bad-record-recreated")});
    Run("the policy in force spent", {Make({CoinOf(in_force_record)}, {}, "bad-payout-in-force")});
    Run("stake bound to an uncompressed key", {Make({}, {ExplicitOut(MakeStakingScript(uncompressed, 10), 1000)}, "bad-stake-uncompressed-key")});
    Run("delegation to an uncompressed signer",
        {Make({CoinOf(m_controller)}, {Delegation(m_controller, uncompressed)}, "bad-stake-uncompressed-key")});

    // Below the hardening height none of these apply.
    m_params.pos_hardening_height = HEIGHT + 1;
    // Breaks three hardened rules at once: it spends the policy in force, lacks the controller's
    // coin and delegates to itself. With hardening at 101 it passes at height 100.
    Run("unhardened", {Make({CoinOf(in_force_record), CoinOf(m_other)}, {Delegation(m_controller, m_controller)})});
}

TEST_F(RecordRulesTest, BlsRegistrations)
{
    std::vector<unsigned char> material(32, 0x11), second(32, 0x22);
    // The proof is made with the secret behind the key, so swapping in the proof of the second
    // secret must be refused.
    const std::vector<unsigned char> key = BlsPublicKeyFromSecret(material), pop = BlsProvePossession(material);
    const std::vector<unsigned char> key2 = BlsPublicKeyFromSecret(second), pop2 = BlsProvePossession(second);
    const auto staking = [&](const std::vector<unsigned char>& k, const std::vector<unsigned char>& p) {
        return ExplicitOut(MakeStakingScript(m_signer, 10, k, p), 5000);
    };
    Run("valid registration", {Make({}, {staking(key, pop)})});
    Run("proof of another key", {Make({}, {staking(key, pop2)}, "bad-stake-bls-pop")});
    // Each registration is valid alone. They conflict because both bind m_signer, to different
    // keys.
    Run("two keys in one template", {Make({}, {staking(key, pop)}), Make({}, {staking(key2, pop2)}, "bad-stake-bls-conflict")});
    // From here on the registry holds the first key for m_signer, so repeating it passes and the
    // second key conflicts without any earlier step.
    GetStakeRegistry().AddStake(m_signer, 5000, key, 5);
    Run("the registered key again", {Make({}, {staking(key, pop)})});
    Run("another key than registered", {Make({}, {staking(key2, pop2)}, "bad-stake-bls-conflict")});
    // With the public committee off neither BLS rule applies: the next registration has a
    // mismatched proof and a key other than the registered one, and still passes.
    g_pos_public_committee = false;
    Run("no public committee", {Make({}, {staking(key2, pop)})});
}

TEST_F(RecordRulesTest, SupervisionRecords)
{
    m_params.pos_hardening_height = HEIGHT;
    // Target, replaced key and signature are filler. The cases that pass show that these rules
    // look at the kind and the asset and do not verify the signature.
    const auto rotation = [](uint8_t kind, uint256 asset) {
        SupervisionRecord record;
        record.kind = kind;
        record.asset = CAsset(asset);
        record.target = uint256S("07");
        record.replaced_key = uint256S("08");
        record.signature.assign(64, 0x33);
        return ExplicitOut(MakeSupervisionRecordScript(record), 1);
    };
    const uint256 asset = uint256S("a5");
    // Both keys of one asset may rotate together; one key twice may not.
    Run("both roles", {Make({}, {rotation(2, asset)}), Make({}, {rotation(3, asset)})});
    // The first step rotates both roles and is accepted; the second repeats role 2 for the same
    // asset and conflicts through the shared context.
    Run("one role twice", {Make({}, {rotation(2, asset), rotation(3, asset)}), Make({}, {rotation(2, asset)}, "bad-supervision-rotation-conflict")});
    Run("other assets", {Make({}, {rotation(2, asset), rotation(2, uint256S("a6"))})});

    Step issuance = Make({CoinOf(rotation(1, asset))}, {}, "bad-issuance-on-supervision-record");
    // Make builds plain inputs, so the issuance is added afterwards, on the input that spends the
    // record.
    issuance.tx.vin[0].assetIssuance.nAmount = CBlindableValue(5);
    Run("issuance on a record", {issuance});
}

TEST_F(RecordRulesTest, PotClaimsAreJudgedOnceSplitPayoutsAreActive)
{
    g_pos_records_v2_height = 0;
    // The signer's pot is owed to this delegator, who has stake and delegates to m_signer. Without
    // these entries the claim would have no delegator to shortchange.
    GetStakeRegistry().AddStake(m_controller, 1000, {}, 5);
    GetStakeRegistry().SetDelegation(m_controller, m_signer, 5);
    const CTxOut pot = ExplicitOut(MakePotScript(m_signer), 10'000);
    // The whole pot goes to an unrelated script, so the delegator gets 0 of the 9900 owed from the
    // 10'000.
    Step claim = Make({Coin(pot, 10, false)}, {ExplicitOut(CScript() << OP_TRUE, 10'000)}, "bad-pot-claim");
    // The check is called directly because Run does not compare the explanatory text.
    RecordCheckContext context;
    std::string reason, text;
    EXPECT_FALSE(CheckPosRecordRules(CTransaction(claim.tx), claim.spent, HEIGHT, m_params, context, reason, text));
    EXPECT_EQ(reason, "bad-pot-claim");
    EXPECT_EQ(text, "claim pays a delegator 0 of the 9900 it is owed");
    m_params.split_payout_height = HEIGHT + 1;
    claim.reason = "";
    Run("before split payouts", {claim});
    g_con_pos = false;
    // Split payouts are made active again, so that the switched-off proof of stake is the one gate
    // that lets the claim through.
    m_params.split_payout_height = 0;
    Run("without proof of stake", {claim});
}

} // namespace

namespace {

/** Random record outputs and spent coins: every call ends in a verdict, a
 *  refusal names one of the rule reasons and leaves the context as it was. */
TEST_F(RecordRulesTest, RandomRecordsEndInAVerdict)
{
    m_params.pos_hardening_height = HEIGHT;
    const std::vector<CPubKey> keys{m_controller, m_signer, m_other, KeyOf(55, false)};
    // A fixed seed lets a failure be reproduced. It must not be zero, as the shifts and xors below
    // would then yield zero for ever.
    uint64_t state = 0x7265636f726473ULL;
    // An xorshift generator with a final multiplication, reduced to the range 0 to n - 1. n must
    // not be zero, because it is the divisor.
    const auto next = [&state](uint64_t n) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (state * 0x2545F4914F6CDD1DULL) % n;
    };
    const auto random_out = [&]() {
        const CPubKey& a = keys[next(keys.size())];
        const CPubKey& b = keys[next(keys.size())];
        CScript script;
        // Draws 0 to 6, so two draws in seven reach the default branch and give up to 29 random
        // bytes.
        switch (next(7)) {
        case 0: script = MakeDelegationScript(a, b); break;
        // Activations run from 2970 to 2989, on both sides of the earliest one allowed, 2980.
        case 1: script = MakePayoutScript(a, PayoutPolicy{uint8_t(1 + next(3)), int64_t(HEIGHT + 2870 + next(20)), CScript() << OP_TRUE, 5}); break;
        case 2: script = MakeStakingScript(a, 10, std::vector<unsigned char>(48, uint8_t(next(256))), std::vector<unsigned char>(96, 7)); break;
        case 3: script = MakeP2PKHScript(a); break;
        case 4: script = MakePotScript(a); break;
        default:
            for (int i = int(next(30)); i > 0; --i) script.push_back(uint8_t(next(256)));
        }
        // A quarter of the scripts are cut to a strictly shorter length, possibly zero, to give
        // truncated records. The check for an empty script keeps next from dividing by zero.
        if (next(4) == 0 && !script.empty()) {
            std::vector<unsigned char> bytes(script.begin(), script.end());
            bytes.resize(next(bytes.size()));
            script = CScript(bytes.begin(), bytes.end());
        }
        return ExplicitOut(script, CAmount(next(3'000'000)));
    };
    // A refusal with a reason outside this set fails the test, so a new record rule needs its
    // reason added here.
    const std::set<std::string> reasons{"bad-record-recreated", "bad-payout-in-force", "bad-stake-uncompressed-key", "bad-delegation-self",
                                        "bad-delegation-unauthorized", "bad-delegation-conflict", "bad-delegation-exists",
                                        "bad-payout-unauthorized", "bad-payout-notice", "bad-payout-conflict", "bad-payout-exists",
                                        "bad-stake-bls-conflict", "bad-stake-bls-pop", "bad-issuance-on-supervision-record",
                                        "bad-supervision-rotation-conflict", "bad-pot-claim"};
    RecordCheckContext context;
    for (int i = 0; i < 2000; ++i) {
        // The context is kept for about fifty transactions on average, long enough for conflicts
        // between them to build up, and then starts empty.
        if (next(50) == 0) context = RecordCheckContext{};
        CMutableTransaction tx;
        std::vector<Coin> spent;
        for (int n = int(next(4)); n > 0; --n) {
            // n is at most 3, so i * 4 + n never repeats an index across the 2000 rounds.
            tx.vin.emplace_back(COutPoint(uint256S("e2"), uint32_t(i * 4 + n)));
            // About one coin in eight has an empty output, so the rules also meet coins without a
            // script or value.
            spent.emplace_back(next(8) == 0 ? CTxOut() : random_out(), int(next(HEIGHT)), false);
        }
        for (int n = int(next(4)); n > 0; --n) tx.vout.push_back(random_out());
        const RecordCheckContext before = context;
        std::string reason, text;
        if (!CheckPosRecordRules(CTransaction(tx), spent, HEIGHT, m_params, context, reason, text)) {
            EXPECT_TRUE(reasons.count(reason)) << reason;
            EXPECT_EQ(context.new_record_scripts, before.new_record_scripts);
            // Run does not compare this set, so a payout pair left behind by a refusal would show
            // up here.
            EXPECT_EQ(context.new_payout_keys, before.new_payout_keys);
        }
    }
}

} // namespace

namespace {

/** A block of transactions (the first is the coinbase) and its undo data. */
struct BlockCase {
    const char* name;
    std::vector<std::pair<std::vector<Coin>, std::vector<CTxOut>>> txs; // spent coins, outputs; [0] is the coinbase
    std::string reason;
    // Compared with the debug message word for word, so rewording a rule's message means changing
    // this table as well.
    std::string sentence;
};

TEST_F(RecordRulesTest, BlockWideRecordRules)
{
    m_params.pos_hardening_height = HEIGHT;
    GetStakeRegistry().SetDelegation(m_other, m_signer, 5);
    GetStakeRegistry().AddPayoutPolicy(m_signer, PayoutPolicy{2, HEIGHT + 3000, CScript(), 100});
    const PayoutPolicy in_force{2, 50, CScript(), 100};
    // The signer now has two policies: the one in force since 50, and the one from above,
    // announced for 3100.
    GetStakeRegistry().AddPayoutPolicy(m_signer, in_force);
    const CTxOut existing = Delegation(m_other, m_signer);
    const CTxOut delegation = Delegation(m_controller, m_signer);
    const Coin controller_coin = CoinOf(m_controller), signer_coin = CoinOf(m_signer), other_coin = CoinOf(m_other);
    const std::string recreated = "a stake record spent and re-created identically in one block";
    const std::string unauthorized = "stake record created without spending a coin of the key it binds";

    // Each refused case is built to break one rule and spends the coins the other rules ask for.
    // An empty reason marks a valid block.
    const std::vector<BlockCase> cases{
        {"valid", {{{}, {}}, {{controller_coin}, {delegation}}, {{signer_coin}, {Payout(m_signer, HEIGHT + 2880)}}}, "", ""},
        {"two delegations of one controller", {{{}, {}}, {{controller_coin}, {delegation}}, {{controller_coin}, {Delegation(m_controller, m_other)}}},
         "bad-delegation-conflict", "two delegation records for one controller in a block"},
        {"controller already delegating", {{{}, {}}, {{other_coin}, {Delegation(m_other, m_controller)}}},
         "bad-delegation-exists", "delegation record for a controller that already has one unspent"},
        {"its record spent by another transaction", {{{}, {}}, {{CoinOf(existing)}, {}}, {{other_coin}, {Delegation(m_other, m_controller)}}}, "", ""},
        {"notice short", {{{}, {}}, {{signer_coin}, {Payout(m_signer, HEIGHT + 2879)}}},
         "bad-payout-notice", "payout policy would bind before its notice period elapses"},
        {"one pair in two transactions", {{{}, {}}, {{signer_coin}, {Payout(m_signer, HEIGHT + 2880)}}, {{signer_coin}, {Payout(m_signer, HEIGHT + 2880)}}},
         "bad-payout-conflict", "two payout records for one signer at one activation height"},
        {"announced already", {{{}, {}}, {{signer_coin}, {Payout(m_signer, HEIGHT + 3000)}}},
         "bad-payout-exists", "payout record duplicates an unspent record's activation height"},
        {"the policy in force spent", {{{}, {}}, {{CoinOf(ExplicitOut(MakePayoutScript(m_signer, in_force), 1))}, {}}},
         "bad-payout-in-force", "spends the payout record in force, ending its policy without notice"},
        {"uncompressed stake in the coinbase", {{{}, {ExplicitOut(MakeStakingScript(KeyOf(56, false), 10), 1000)}}},
         "bad-stake-uncompressed-key", "stake weight bound to an uncompressed key, which can never prove a VRF output"},
        {"spent and re-created across transactions", {{{}, {}}, {{CoinOf(delegation)}, {}}, {{controller_coin}, {delegation}}},
         "bad-record-recreated", recreated},
        {"self delegation", {{{}, {}}, {{controller_coin}, {Delegation(m_controller, m_controller)}}},
         "bad-delegation-self", "delegation record naming its controller as signer"},
        // The controller's coin is spent by another transaction of the block.
        {"authorised only by another transaction", {{{}, {}}, {{controller_coin}, {}}, {{other_coin}, {delegation}}},
         "bad-delegation-unauthorized", unauthorized},
        {"payout without the signer's coin", {{{}, {}}, {{other_coin}, {Payout(m_signer, HEIGHT + 2880)}}}, "bad-payout-unauthorized", unauthorized},
    };
    const auto run = [&](const BlockCase& c) {
        CBlock block;
        CBlockUndo undo;
        for (size_t i = 0; i < c.txs.size(); ++i) {
            CMutableTransaction tx;
            if (i == 0) {
                // A null outpoint marks the coinbase. It gets no undo entry, so the entry for
                // block.vtx[i] is undo.vtxundo[i - 1].
                tx.vin.emplace_back(COutPoint());
            } else {
                // i * 10 + j stays unique as long as no transaction in the table spends more than
                // ten coins.
                for (size_t j = 0; j < c.txs[i].first.size(); ++j) tx.vin.emplace_back(COutPoint(uint256S("e3"), uint32_t(i * 10 + j)));
                undo.vtxundo.emplace_back();
                undo.vtxundo.back().vprevout = c.txs[i].first;
            }
            tx.vout = c.txs[i].second;
            block.vtx.push_back(MakeTransactionRef(std::move(tx)));
        }
        BlockValidationState state;
        const bool ok = CheckBlockRecordRules(block, undo, HEIGHT, m_params, state);
        return std::make_pair(ok, state);
    };
    for (const BlockCase& c : cases) {
        const auto [ok, state] = run(c);
        EXPECT_EQ(ok, c.reason.empty()) << c.name;
        EXPECT_EQ(state.GetRejectReason(), c.reason) << c.name;
        EXPECT_EQ(state.GetDebugMessage(), c.sentence) << c.name;
        if (!ok) {
            EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS) << c.name;
        }
    }
    // Below the hardening height only the first five rules hold.
    m_params.pos_hardening_height = HEIGHT + 1;
    // The same blocks run again with hardening one block away: the hardened rules must let theirs
    // through, while the others still refuse.
    for (const BlockCase& c : cases) {
        // A new case that breaks a hardened rule with a reason not listed here would be expected
        // to fail in this second pass too.
        const bool hardened_only = c.reason == "bad-payout-in-force" || c.reason == "bad-stake-uncompressed-key" ||
                                   c.reason == "bad-record-recreated" || c.reason == "bad-delegation-self" ||
                                   c.reason == "bad-delegation-unauthorized" || c.reason == "bad-payout-unauthorized";
        EXPECT_EQ(run(c).first, c.reason.empty() || hardened_only) << "unhardened " << c.name;
    }
}

TEST_F(RecordRulesTest, BlockWideSupervisionRules)
{
    const auto record = [](uint8_t kind, const char* asset) {
        SupervisionRecord r;
        r.kind = kind;
        r.asset = CAsset(uint256S(asset));
        r.target = uint256S("07");
        r.replaced_key = uint256S("08");
        r.signature.assign(64, 0x33);
        return ExplicitOut(MakeSupervisionRecordScript(r), 1);
    };
    // The outer list has one entry per transaction, the coinbase first. The spent coins and the
    // issuance flag apply to the first transaction after it, which has a single input.
    const auto block_of = [](std::vector<std::vector<CTxOut>> outputs, std::vector<Coin> spent = {}, bool issuance = false) {
        CBlock block;
        CBlockUndo undo;
        for (size_t i = 0; i < outputs.size(); ++i) {
            CMutableTransaction tx;
            tx.vin.emplace_back(i == 0 ? COutPoint() : COutPoint(uint256S("e4"), uint32_t(i)));
            if (i > 0) {
                undo.vtxundo.emplace_back();
                if (i == 1) undo.vtxundo.back().vprevout = spent;
                if (i == 1 && issuance) tx.vin[0].assetIssuance.nAmount = CBlindableValue(1);
            }
            tx.vout = outputs[i];
            block.vtx.push_back(MakeTransactionRef(std::move(tx)));
        }
        return std::make_pair(block, undo);
    };
    struct Case {
        const char* name;
        std::pair<CBlock, CBlockUndo> block;
        std::string reason;
    };
    // Two kinds of output are refused in a coinbase: a supervision record and a policy
    // declaration. The last case shows that an issuance is fine when the coin spent is not a
    // record.
    const std::vector<Case> cases{
        {"both roles of one asset", block_of({{}, {record(2, "a1")}, {record(3, "a1")}}), ""},
        {"one role twice", block_of({{}, {record(2, "a1")}, {record(2, "a1")}}), "bad-supervision-rotation-conflict"},
        {"record in the coinbase", block_of({{record(1, "a1")}, {}}), "bad-cb-supervision"},
        {"declaration in the coinbase",
         block_of({{ExplicitOut(MakeSupervisionPolicyScript(CAsset(uint256S("a2")), SupervisionPolicy{}), 0)}, {}}), "bad-cb-supervision"},
        {"issuance on a record", block_of({{}, {}}, {CoinOf(record(1, "a1"))}, true), "bad-issuance-on-supervision-record"},
        {"issuance on another coin", block_of({{}, {}}, {CoinOf(m_other)}, true), ""},
    };
    for (const Case& c : cases) {
        BlockValidationState state;
        // This check takes neither a height nor the parameters, so unlike the other block test
        // this one sets no hardening height.
        EXPECT_EQ(CheckBlockSupervisionRules(c.block.first, c.block.second, state), c.reason.empty()) << c.name;
        EXPECT_EQ(state.GetRejectReason(), c.reason) << c.name;
    }
}

} // namespace
