// The supervision rules through the transaction input checks: every message
// of the policy, issuance, record and unfreeze checks with its reject
// reason from one table; a supervised issuance balancing under its own
// entropy; which spends a freeze and a pause block; and that a rotated-out
// key neither unfreezes nor freezes.
#include <test/supervision/supervision_fixture.h>

#include <gtest/gtest.h>

#include <functional>

using namespace supervision_test;

namespace {

// Default height for Check. It lies above the activation height of 1 that the fixture passes to
// env, so the supervision rules apply unless a test moves g_supervised_assets_height past it.
constexpr int SPEND_HEIGHT = 10;

// Shared setup for the tests below: two supervised assets stand in the registry, and the helpers
// put coins into an in-memory view and build transactions spending them. Check then runs the input
// checks on such a transaction at a chosen height. Coins, freezes and rotations made by one step
// stay in place for the steps after it, so the order inside a test matters.
class SupervisionRules : public ::testing::Test
{
protected:
    // Declared first, so it is constructed before the view, the keys and the supervisors and
    // destroyed after them.
    SupervisionEnv env{1};
    CCoinsView base;
    // The base view holds no coins, so an input is found only if Coin_ has inserted its outpoint
    // here.
    CCoinsViewCache view{&base};
    CAsset pegged;
    CKey owner = KeyOf(100);
    // sup_a has the pause capability and sup_b has feature bits of 0, so a pause record passes for
    // asset_a and is refused for asset_b.
    Supervisor sup_a{KeyOf(1), KeyOf(2), SUPERVISION_FEATURE_PAUSE};
    Supervisor sup_b{KeyOf(3), KeyOf(4), 0};
    CAsset asset_a, asset_b;
    uint256 entropy_a;
    // Feeds FreshOutpoint, which both the coins and the signed-but-uncreated outpoints draw from,
    // so none of them collide within a test.
    uint32_t m_next{0};

    // Puts the two assets into the registry directly instead of connecting a block. The issuance
    // transactions themselves are dropped: just their asset ids and the first one's entropy are
    // kept, and their outputs do not enter the view.
    void SetUp() override
    {
        pegged = Params().GetConsensus().pegged_asset;
        const Issuance a = MakeIssuance(FreshOutpoint(), 100, pegged, sup_a.Policy(), WitnessKeyHash(owner));
        const Issuance b = MakeIssuance(FreshOutpoint(), 100, pegged, sup_b.Policy(), WitnessKeyHash(owner));
        asset_a = a.asset;
        asset_b = b.asset;
        entropy_a = a.entropy;
        GetSupervisionRegistry().AddSupervisedAsset({asset_a, sup_a.Policy()});
        GetSupervisionRegistry().AddSupervisedAsset({asset_b, sup_b.Policy()});
    }

    // Returns a new outpoint without creating a coin there. The counter is raised first, so the
    // first result is a hash of 0x01 bytes with index 1, not a null hash. The hash repeats its low
    // byte, which wraps at 256, but the index holds the full counter and keeps the outpoints
    // distinct.
    COutPoint FreshOutpoint()
    {
        ++m_next;
        return COutPoint(uint256(std::vector<unsigned char>(32, uint8_t(m_next))), m_next);
    }
    // Adds an unspent output to the view as a non-coinbase coin from height 1 and returns where it
    // sits. A new outpoint is taken on each call, so two calls with equal arguments still give two
    // separate coins.
    COutPoint Coin_(const CAsset& asset, CAmount value, const CScript& script)
    {
        const COutPoint at = FreshOutpoint();
        view.InsertCoin(at, Coin(Out(asset, value, script), 1, false), false);
        return at;
    }
    COutPoint FeeCoin() { return Coin_(pegged, 100, WitnessKeyHash(owner)); }

    /** A spend of a 50-unit coin of asset at script, with a fee input. */
    CMutableTransaction SpendOf(const CAsset& asset, const CScript& script)
    {
        // Input 0 is the coin under test, which is why the freeze messages expected below name
        // input 0. The amounts balance per asset: 50 in and 50 out, and 100 pegged units in
        // against 99 of change plus the 1-unit fee output with its empty script. Cases that alter
        // an output rely on this order of outputs.
        CMutableTransaction mtx;
        mtx.vin.emplace_back(Coin_(asset, 50, script));
        mtx.vin.emplace_back(FeeCoin());
        mtx.vout.push_back(Out(asset, 50, WitnessKeyHash(owner)));
        mtx.vout.push_back(Out(pegged, 99, WitnessKeyHash(owner)));
        mtx.vout.push_back(Out(pegged, 1, CScript()));
        // One witness entry per input; the fee input's entry stays empty. The signature is 71
        // filler bytes, enough to give input 0 the shape of a witness key hash spend, and the
        // input checks accept it because they do not execute scripts.
        mtx.witness.vtxinwit.resize(2);
        mtx.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(71, 1), Vec(owner.GetPubKey())};
        return mtx;
    }

    CMutableTransaction Issue(const SupervisionPolicy& policy) { return MakeIssuance(FeeCoin(), 100, pegged, policy, WitnessKeyHash(owner)).mtx; }

    /** A record transaction over a fresh fee coin, the record signed by key. */
    CMutableTransaction WithRecord(uint8_t kind, const CAsset& asset, const uint256& target, const uint256& replaced, const CKey& key)
    {
        // The funding outpoint is taken once and used twice, as the input and as part of what the
        // record signs. Calling FeeCoin separately for each would give a record whose signature
        // does not match its transaction.
        const COutPoint funding = FeeCoin();
        return MakeRecordTx(funding, 100, pegged, {SignedRecord(kind, asset, target, replaced, key, funding)}, WitnessKeyHash(owner));
    }

    /** A spend of a freeze record coin of asset_a with the given scriptSig
     *  (built once the outpoint is known). */
    CMutableTransaction SpendRecord(const SupervisionRecord& record, const std::function<CScript(const COutPoint&)>& script_sig)
    {
        CMutableTransaction mtx;
        // The coin has to exist before the scriptSig is made, since an unfreeze signature covers
        // the outpoint of the record being spent. The record coin carries zero units, so the
        // outputs need to balance just the 100 pegged units of the fee coin.
        const COutPoint at = Coin_(record.asset, 0, MakeSupervisionRecordScript(record));
        mtx.vin.emplace_back(at);
        mtx.vin[0].scriptSig = script_sig(at);
        mtx.vin.emplace_back(FeeCoin());
        mtx.vout.push_back(Out(pegged, 99, WitnessKeyHash(owner)));
        mtx.vout.push_back(Out(pegged, 1, CScript()));
        return mtx;
    }
    // Makes a signed freeze record that is not yet in any output; SpendRecord turns it into a
    // coin. The outpoint it is signed for is unrelated to the one where that coin later sits.
    SupervisionRecord FreezeOf(const CAsset& asset, const CKey& key)
    {
        return SignedRecord(SUPERVISION_FREEZE, asset, FreezeTargetHash(WitnessKeyHash(KeyOf(55))), uint256(), key, FreshOutpoint());
    }

    // Returns an empty string when the transaction is accepted, otherwise the reject reason, a
    // colon and a space, and the message. A reason without a message therefore keeps its trailing
    // colon and space, as in the case with two declarations.
    std::string Check(const CMutableTransaction& mtx, int height = SPEND_HEIGHT) { return InputCheck(CTransaction(mtx), view, height); }
};

// As a number this is 2^256 - 1, which is above the secp256k1 field prime, so it cannot be the x
// coordinate of a curve point. It serves as an invalid key in both policies and rotation records.
uint256 Invalid32() { return uint256(std::vector<unsigned char>(32, 0xff)); }

// Runs a table of transactions, most of them made by taking a valid one and changing a single
// thing, so that the expected message points at that change. The valid cases placed among them
// show that the unchanged forms pass.
TEST_F(SupervisionRules, EveryMessageWithItsReason)
{
    const auto a_op = Bytes32(XOnly(sup_a.operational));
    const auto a_rec = Bytes32(XOnly(sup_a.recovery));
    const auto new_key = Bytes32(XOnly(KeyOf(9)));
    const auto target = FreezeTargetHash(WitnessKeyHash(owner));
    // This id is not put into the registry, so records naming it have no current keys to be
    // checked against.
    const CAsset unsupervised(uint256(std::vector<unsigned char>(32, 0x77)));
    const std::string declaration = "bad-txns-supervision-declaration: ";
    const std::string record = "bad-txns-supervision-record: ";
    const std::string unfreeze = "bad-txns-supervision-unfreeze: ";
    const std::string blinded = "bad-txns-supervised-blinded: ";

    const struct Case {
        const char* name;
        // A function rather than a finished transaction, so that coins are inserted and the
        // registry is changed when the case is run, not while the table is being filled.
        std::function<CMutableTransaction()> build;
        // Compared with the whole string from Check, so a case fails if another rule rejects its
        // transaction first. Empty means the transaction must be accepted.
        std::string expected;
    } cases[] = {
        // The declared policy.
        {"valid issuance", [&] { return Issue(sup_a.Policy()); }, ""},
        {"version 2", [&] { auto p = sup_a.Policy(); p.version = 2; return Issue(p); }, declaration + "unknown supervision version 2"},
        {"reserved bit", [&] { auto p = sup_a.Policy(); p.feature_bits = 0x0003; return Issue(p); },
         declaration + "supervision feature bits 0x0001 are reserved and not implemented"},
        {"no features", [&] { auto p = sup_a.Policy(); p.feature_bits = 0; return Issue(p); }, ""},
        {"operational key off the curve", [&] { auto p = sup_a.Policy(); p.operational_key = CSchnorrPubKey(Vec(Invalid32())); return Issue(p); },
         declaration + "operational key is not a valid x-only public key"},
        {"recovery key off the curve", [&] { auto p = sup_a.Policy(); p.recovery_key = CSchnorrPubKey(Vec(Invalid32())); return Issue(p); },
         declaration + "recovery key is not a valid x-only public key"},
        {"equal keys", [&] { auto p = sup_a.Policy(); p.recovery_key = p.operational_key; return Issue(p); },
         declaration + "operational and recovery keys must differ"},
        // The supervised issuance.
        {"two issuances", [&] {
             // The second input has its own coin but repeats the first input's issuance fields, so
             // the transaction holds two new issuances and one declaration.
             auto mtx = Issue(sup_a.Policy());
             CTxIn second(FeeCoin());
             second.assetIssuance = mtx.vin[0].assetIssuance;
             mtx.vin.push_back(second);
             return mtx;
         }, declaration + "supervision declaration covers more than one issuance"},
        {"reissuance of a plain asset beside it", [&] {
             // A reissuance next to the supervised issuance does not count as a second issuance.
             // The extra amounts balance by themselves: 1 token goes in and comes out again, and
             // the 7 reissued units of the plain asset have a matching output of 7.
             auto mtx = Issue(sup_a.Policy());
             const uint256 plain_entropy(std::vector<unsigned char>(32, 0x31));
             CAsset plain, token;
             CalculateAsset(plain, plain_entropy);
             CalculateReissuanceToken(token, plain_entropy, false);
             CTxIn reissue(Coin_(token, 1, WitnessKeyHash(owner)));
             // A non-null blinding nonce is what marks the input as a reissuance; with a null
             // nonce it would be read as a new issuance.
             reissue.assetIssuance.assetBlindingNonce = uint256::ONE;
             reissue.assetIssuance.assetEntropy = plain_entropy;
             reissue.assetIssuance.nAmount.SetToAmount(7);
             mtx.vin.push_back(reissue);
             mtx.vout.push_back(Out(token, 1, WitnessKeyHash(owner)));
             mtx.vout.push_back(Out(plain, 7, WitnessKeyHash(owner)));
             return mtx;
         }, ""},
        {"blinded output beside a reissuance", [&] {
             // Adds a blinded reissuance and an output whose asset is a commitment. The expected
             // message is the one about the output, so the presence of a reissuance does not
             // excuse blinded assets beside a supervised issuance.
             auto mtx = Issue(sup_a.Policy());
             CTxIn reissue(Coin_(pegged, 1, WitnessKeyHash(owner)));
             reissue.assetIssuance.assetBlindingNonce = uint256::ONE;
             reissue.assetIssuance.nAmount.vchCommitment = FakeCommitment(0x08);
             mtx.vin.push_back(reissue);
             mtx.vout.push_back(Out(pegged, 1, WitnessKeyHash(owner)));
             mtx.vout.back().nAsset.vchCommitment = FakeCommitment(0x0b);
             return mtx;
         }, declaration + "a supervised issuance may not create blinded-asset outputs"},
        {"blinded amount", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vin[0].assetIssuance.nAmount.vchCommitment = FakeCommitment(0x09); return mtx; },
         declaration + "supervised issuance amount may not be blinded"},
        {"no token amount", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vin[0].assetIssuance.nInflationKeys.SetNull(); return mtx; },
         declaration + "supervised reissuance token amount must be explicit"},
        {"blinded token amount", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vin[0].assetIssuance.nInflationKeys.vchCommitment = FakeCommitment(0x08); return mtx; },
         declaration + "supervised reissuance token amount must be explicit"},
        {"zero tokens", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vin[0].assetIssuance.nInflationKeys.SetToAmount(0); return mtx; },
         declaration + "supervised issuance must create reissuance tokens"},
        {"declaration of another asset", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vin[0].assetIssuance.assetEntropy = uint256(std::vector<unsigned char>(32, 2)); return mtx; },
         declaration + "supervision declaration names an asset the issuance does not create"},
        {"declaration without issuance", [&] {
             // With an empty record list MakeRecordTx gives a plain funded transaction. A
             // well-formed declaration of an asset that is already supervised is then added, so
             // the missing issuance is what gets it refused.
             auto mtx = MakeRecordTx(FeeCoin(), 100, pegged, {}, WitnessKeyHash(owner));
             mtx.vout.push_back(Out(asset_a, 0, MakeSupervisionPolicyScript(asset_a, sup_a.Policy())));
             return mtx;
         }, declaration + "supervision declaration without an issuance"},
        {"blinded asset output", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vout[0].nAsset.vchCommitment = FakeCommitment(0x0a); return mtx; },
         declaration + "a supervised issuance may not create blinded-asset outputs"},
        {"blinded value output", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vout[3].nValue.vchCommitment = FakeCommitment(0x08); return mtx; },
         declaration + "a supervised issuance may not create blinded-value outputs"},
        {"declaration carrying value", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vout[2].nValue.SetToAmount(1); return mtx; },
         declaration + "declaration output must carry zero of the declared asset"},
        {"declaration in another asset", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vout[2].nAsset.SetToAsset(pegged); return mtx; },
         declaration + "declaration output must carry zero of the declared asset"},
        {"two declarations", [&] { auto mtx = Issue(sup_a.Policy()); mtx.vout.push_back(mtx.vout[2]); return mtx; },
         "bad-txns-supervision-multiple-declarations: "},
        // Record outputs.
        {"valid freeze", [&] { return WithRecord(SUPERVISION_FREEZE, asset_b, target, {}, sup_b.operational); }, ""},
        {"valid pause", [&] { return WithRecord(SUPERVISION_FREEZE, asset_a, uint256(), {}, sup_a.operational); }, ""},
        {"valid rotation", [&] { return WithRecord(SUPERVISION_ROTATE_OPERATIONAL, asset_a, new_key, a_op, sup_a.recovery); }, ""},
        {"no inputs", [&] { CMutableTransaction mtx; mtx.vout.push_back(Out(pegged, 1, CScript())); return mtx; },
         record + "supervision record in a transaction with no inputs"},
        {"unsupervised asset", [&] { return WithRecord(SUPERVISION_FREEZE, unsupervised, target, {}, sup_a.operational); },
         record + "supervision record names unsupervised asset " + unsupervised.GetHex()},
        {"rotation of a key not in force", [&] { return WithRecord(SUPERVISION_ROTATE_OPERATIONAL, asset_a, new_key, a_rec, sup_a.recovery); },
         record + "rotation record does not name the key it replaces"},
        {"rotation to an invalid key", [&] { return WithRecord(SUPERVISION_ROTATE_RECOVERY, asset_a, Invalid32(), a_rec, sup_a.recovery); },
         record + "rotation record installs an invalid key"},
        {"rotation to the same key", [&] { return WithRecord(SUPERVISION_ROTATE_OPERATIONAL, asset_a, a_op, a_op, sup_a.recovery); },
         record + "rotation record installs the key it replaces"},
        {"rotation onto the other role's key", [&] { return WithRecord(SUPERVISION_ROTATE_OPERATIONAL, asset_a, a_rec, a_op, sup_a.recovery); },
         record + "rotation would make the operational and recovery keys equal"},
        {"pause without the capability", [&] { return WithRecord(SUPERVISION_FREEZE, asset_b, uint256(), {}, sup_b.operational); },
         record + "asset was not issued with the pause capability"},
        {"freeze signed by the recovery key", [&] { return WithRecord(SUPERVISION_FREEZE, asset_a, target, {}, sup_a.recovery); },
         record + "supervision record is not signed by the asset's current key"},
        {"rotation signed by the operational key", [&] { return WithRecord(SUPERVISION_ROTATE_OPERATIONAL, asset_a, new_key, a_op, sup_a.operational); },
         record + "supervision record is not signed by the asset's current key"},
        {"record moved to another first input", [&] {
             // The replacement coin has the same asset and value as the one it displaces, so the
             // amounts still balance. What breaks is the signature, which covers the first input's
             // outpoint and keeps a record from being copied into another transaction.
             auto mtx = WithRecord(SUPERVISION_FREEZE, asset_a, target, {}, sup_a.operational);
             mtx.vin[0].prevout = FeeCoin();
             return mtx;
         }, record + "supervision record is not signed by the asset's current key"},
        {"record carrying one unit", [&] { auto mtx = WithRecord(SUPERVISION_FREEZE, asset_a, target, {}, sup_a.operational); mtx.vout[0].nValue.SetToAmount(1); return mtx; },
         record + "supervision record must carry zero of the asset it governs"},
        {"record in another asset", [&] { auto mtx = WithRecord(SUPERVISION_FREEZE, asset_a, target, {}, sup_a.operational); mtx.vout[0].nAsset.SetToAsset(pegged); return mtx; },
         record + "supervision record must carry zero of the asset it governs"},
        // Spends of records.
        {"valid unfreeze", [&] {
             // The signature is made inside the callback because the outpoint it covers is not
             // known until SpendRecord has inserted the coin.
             const auto freeze = FreezeOf(asset_a, sup_a.operational);
             return SpendRecord(freeze, [&](const COutPoint& at) { return UnfreezeScriptSig(sup_a.operational, at, freeze); });
         }, ""},
        {"unfreeze pushed with PUSHDATA1", [&] {
             // The direct form is one length byte followed by the 64-byte signature. This drops
             // that byte and writes OP_PUSHDATA1 and 64 in its place, so the script grows from 65
             // to 66 bytes while the pushed data stays the same. It must pass, since the rule
             // looks at what is pushed and not at how the push is encoded.
             const auto freeze = FreezeOf(asset_a, sup_a.operational);
             return SpendRecord(freeze, [&](const COutPoint& at) {
                 const CScript direct = UnfreezeScriptSig(sup_a.operational, at, freeze);
                 std::vector<unsigned char> b{OP_PUSHDATA1, 64};
                 b.insert(b.end(), direct.begin() + 1, direct.end());
                 return CScript(std::span<const unsigned char>(b));
             });
         }, ""},
        {"spent rotation", [&] {
             // Properly signed by the recovery key, so the record itself is sound. The refusal
             // comes from its kind: a rotation stays in force and has no counterpart to an
             // unfreeze.
             const auto rotation = SignedRecord(SUPERVISION_ROTATE_RECOVERY, asset_a, new_key, a_rec, sup_a.recovery, FreshOutpoint());
             return SpendRecord(rotation, [&](const COutPoint& at) { return UnfreezeScriptSig(sup_a.operational, at, rotation); });
         }, unfreeze + "a rotation record cannot be spent"},
        {"freeze of an unsupervised asset", [&] {
             // Signed and spent with a real operational key, yet refused, because the registry
             // holds no entry for this asset to say which key is in force.
             const auto freeze = FreezeOf(unsupervised, sup_a.operational);
             return SpendRecord(freeze, [&](const COutPoint& at) { return UnfreezeScriptSig(sup_a.operational, at, freeze); });
         }, unfreeze + "freeze record names an asset that is no longer supervised"},
        {"unfreeze without a signature", [&] { return SpendRecord(FreezeOf(asset_a, sup_a.operational), [](const COutPoint&) { return CScript(); }); },
         unfreeze + "unfreeze must carry exactly one signature"},
        {"unfreeze with two pushes", [&] {
             // The signature alone would pass, as in the valid case above; the additional OP_1
             // makes two pushes.
             const auto freeze = FreezeOf(asset_a, sup_a.operational);
             return SpendRecord(freeze, [&](const COutPoint& at) { return UnfreezeScriptSig(sup_a.operational, at, freeze) << OP_1; });
         }, unfreeze + "unfreeze must carry exactly one signature"},
        {"unfreeze with a 65-byte push", [&] {
             // A single push of the wrong size gets the same message as a missing or a second
             // push, so the 64-byte length is part of what counts as one signature.
             return SpendRecord(FreezeOf(asset_a, sup_a.operational), [](const COutPoint&) { return CScript() << std::vector<unsigned char>(65, 1); });
         }, unfreeze + "unfreeze must carry exactly one signature"},
        {"unfreeze by the recovery key", [&] {
             // Unfreezing belongs to the operational key alone; the recovery key signs rotations
             // and cannot stand in for it.
             const auto freeze = FreezeOf(asset_a, sup_a.operational);
             return SpendRecord(freeze, [&](const COutPoint& at) { return UnfreezeScriptSig(sup_a.recovery, at, freeze); });
         }, unfreeze + "unfreeze is not signed by the asset's current operational key"},
        {"unfreeze signed for another outpoint", [&] {
             // The callback ignores the outpoint it is given and signs for a different one. This
             // shows that a signature made for one freeze record cannot release another record
             // with the same contents.
             const auto freeze = FreezeOf(asset_a, sup_a.operational);
             const COutPoint other = FreshOutpoint();
             return SpendRecord(freeze, [&](const COutPoint&) { return UnfreezeScriptSig(sup_a.operational, other, freeze); });
         }, unfreeze + "unfreeze is not signed by the asset's current operational key"},
        // Moving supervised assets.
        {"plain spend", [&] { return SpendOf(asset_a, WitnessKeyHash(owner)); }, ""},
        {"blinded output", [&] { auto mtx = SpendOf(asset_a, WitnessKeyHash(owner)); mtx.vout[1].nValue.vchCommitment = FakeCommitment(0x09); return mtx; },
         blinded + "a transaction moving a supervised asset must keep every output explicit"},
        {"blinded reissuance", [&] {
             // No coin of asset_a is among the inputs, so the supervised asset has to be
             // recognised from the entropy in the reissuance fields.
             CMutableTransaction mtx = SpendOf(pegged, WitnessKeyHash(owner));
             mtx.vin[0].assetIssuance.assetBlindingNonce = uint256::ONE;
             mtx.vin[0].assetIssuance.assetEntropy = entropy_a;
             mtx.vin[0].assetIssuance.nAmount.vchCommitment = FakeCommitment(0x08);
             return mtx;
         }, blinded + "a supervised asset may not be reissued into a blinded amount"},
        {"blinded output of a supervised reissuance", [&] {
             // The reissued amount is explicit here, so the rule on blinded amounts is met.
             // Reissuing still counts as moving the asset, so the blinded output is refused even
             // though the spent coins are pegged.
             CMutableTransaction mtx = SpendOf(pegged, WitnessKeyHash(owner));
             mtx.vin[0].assetIssuance.assetBlindingNonce = uint256::ONE;
             mtx.vin[0].assetIssuance.assetEntropy = entropy_a;
             mtx.vin[0].assetIssuance.nAmount.SetToAmount(5);
             mtx.vout[0].nAsset.vchCommitment = FakeCommitment(0x0a);
             return mtx;
         }, blinded + "a transaction moving a supervised asset must keep every output explicit"},
        {"frozen coin", [&] {
             // The freeze is added when the case runs and is not taken back. As this is the last
             // entry of the table, no earlier case is checked with it in force.
             GetSupervisionRegistry().AddFreeze(asset_b, FreezeTargetHash(WitnessKeyHash(KeyOf(77))));
             return SpendOf(asset_b, WitnessKeyHash(KeyOf(77)));
         }, "bad-txns-asset-frozen: input 0 spends frozen " + asset_b.GetHex()},
    };
    for (const Case& c : cases) {
        // Built and checked one after the other, so the coins and freezes a case needs are in
        // place before its transaction is looked at.
        const CMutableTransaction mtx = c.build();
        EXPECT_EQ(Check(mtx), c.expected) << c.name;
    }
}

// Follows one issuance through the entropy functions and then through the amount check. The
// supervised entropy depends on the policy as well as on the outpoint and the issuance's own
// entropy field, so the asset id differs from that of a plain issuance with the same input.
TEST_F(SupervisionRules, SupervisedIssuanceBalancesUnderItsOwnAsset)
{
    const COutPoint funding = FeeCoin();
    const Issuance is = MakeIssuance(funding, 100, pegged, sup_a.Policy(), WitnessKeyHash(owner), 5000, uint256(std::vector<unsigned char>(32, 0x3c)));
    const CTransaction tx(is.mtx);
    uint256 entropy;
    std::string error;
    // On success the check also hands back the entropy, which the lines below compare with a
    // direct computation and with the lookup by input index. It is an assertion because those
    // comparisons mean nothing if it fails.
    ASSERT_TRUE(CheckSupervisedIssuance(tx, *FindSupervisionDeclaration(tx).first, entropy, error)) << error;
    EXPECT_EQ(entropy, ComputeSupervisedAssetEntropy(funding, is.mtx.vin[0].assetIssuance.assetEntropy, sup_a.Policy()));
    EXPECT_EQ(entropy, GetSupervisedIssuanceEntropy(tx, 0));
    uint256 plain;
    // Same outpoint and same entropy field, but without the policy. This is the entropy the
    // issuance would have if it carried no matching declaration.
    GenerateAssetEntropy(plain, funding, is.mtx.vin[0].assetIssuance.assetEntropy);
    EXPECT_NE(entropy, plain);
    // A declaration naming another asset leaves the plain entropy; an input
    // index beyond the inputs has none.
    CMutableTransaction other = is.mtx;
    // Output 2 is where MakeIssuance places the declaration. Only the asset named there changes;
    // the issuance on input 0 stays as it was.
    other.vout[2].scriptPubKey = MakeSupervisionPolicyScript(asset_b, sup_a.Policy());
    EXPECT_EQ(GetSupervisedIssuanceEntropy(CTransaction(other), 0), plain);
    // The size of vin is the first index past the end, and the answer there is a null entropy.
    EXPECT_TRUE(GetSupervisedIssuanceEntropy(tx, tx.vin.size()).IsNull());
    CAsset asset;
    CalculateAsset(asset, entropy);
    EXPECT_EQ(asset, is.asset);
    // The amounts balance only with the supervised entropy: the issued asset
    // is the declared one, not the plain issuance's.
    EXPECT_EQ(Check(is.mtx), "");

    // Below the activation height the declaration is inert data: the plain
    // asset is issued, so outputs of the declared asset do not balance.
    g_supervised_assets_height = SPEND_HEIGHT + 1;
    EXPECT_EQ(Check(is.mtx), "bad-txns-in-ne-out: value in != value out");
    // Zero does not mean active from the first block. The transaction still fails to balance, so
    // zero switches the rules off altogether.
    g_supervised_assets_height = 0;
    EXPECT_EQ(Check(is.mtx), "bad-txns-in-ne-out: value in != value out");
}

// Checks one unchanged transaction twice; moving the activation height is the sole difference
// between refusal and acceptance.
TEST_F(SupervisionRules, BelowActivationNothingIsFrozen)
{
    // A null target pauses the whole asset, so the spend is refused although no freeze names the
    // owner's script.
    GetSupervisionRegistry().AddFreeze(asset_a, uint256());
    const CMutableTransaction spend = SpendOf(asset_a, WitnessKeyHash(owner));
    EXPECT_EQ(Check(spend), "bad-txns-asset-frozen: input 0 spends frozen " + asset_a.GetHex());
    g_supervised_assets_height = SPEND_HEIGHT + 1;
    EXPECT_EQ(Check(spend), "");
}

/** How a coin is spent: the spent script and the input's scriptSig and witness. */
struct SpendShape {
    const char* name;
    // The script of the coin itself, which is also what a freeze target is hashed from. For
    // wrapped forms this is the outer script hash, not the script inside.
    CScript script;
    CScript script_sig;
    std::vector<std::vector<unsigned char>> witness;
    // Expected result of IsSingleKeySpend, and at the same time whether a freeze or pause must
    // stop the spend.
    bool single_key;
};

// Takes each way of spending through four states: nothing frozen, its script frozen, its asset
// paused, and the same script frozen for another asset. Freezes and pauses stop spends authorised
// by one key, while multisig, taproot script path and keyless spends go through.
TEST_F(SupervisionRules, FreezeAndPauseBindOnlySingleKeySpends)
{
    const CKey k1 = KeyOf(201), k2 = KeyOf(202), k3 = KeyOf(203);
    // Filler bytes with the usual signature sizes. The classification goes by the form of the
    // spend, so no real signature is needed.
    const std::vector<unsigned char> sig(71, 0x30), schnorr(64, 0x51), pub = Vec(k1.GetPubKey());
    const CScript multisig = TwoOfThree(k1, k2, k3);
    const CScript leaf = CScript() << Vec(XOnly(k2)) << OP_CHECKSIG;
    // 33 bytes is the shortest taproot control block, one with no merkle path. The annex is
    // recognised by its first byte, 0x50.
    const std::vector<unsigned char> control(33, 0xc0), annex{0x50, 0x01};
    const CScript wrapped = WrappedKeyHashRedeem(k1);
    // The annex must be set aside before the witness items are counted. A signature plus annex is
    // two items but leaves one, a key path spend; leaf, control block and annex are three items
    // and leave two, a script path spend. Counting the annex would make the first look like a
    // script path and let it slip past a freeze.
    const SpendShape shapes[] = {
        {"key hash", KeyHash(k1), CScript() << sig << pub, {}, true},
        {"bare key", BareKey(k1), CScript() << sig, {}, true},
        {"witness key hash", WitnessKeyHash(k1), CScript(), {sig, pub}, true},
        {"taproot key path", Taproot(k1), CScript(), {schnorr}, true},
        {"taproot key path with annex", Taproot(k1), CScript(), {schnorr, annex}, true},
        {"taproot script path", Taproot(k1), CScript(), {schnorr, Vec(leaf), control}, false},
        {"taproot script path with annex", Taproot(k1), CScript(), {Vec(leaf), control, annex}, false},
        {"wrapped witness key hash", ScriptHashOf(wrapped), CScript() << Vec(wrapped), {sig, pub}, true},
        {"2-of-3 bare", multisig, CScript() << OP_0 << sig << sig, {}, false},
        {"2-of-3 script hash", ScriptHashOf(multisig), CScript() << OP_0 << sig << sig << Vec(multisig), {}, false},
        {"2-of-3 witness script hash", WitnessScriptHashOf(multisig), CScript(), {{}, sig, sig, Vec(multisig)}, false},
        {"wrapped 2-of-3 witness script hash", ScriptHashOf(WitnessScriptHashOf(multisig)), CScript() << Vec(WitnessScriptHashOf(multisig)),
         {{}, sig, sig, Vec(multisig)}, false},
        {"anyone can spend", CScript() << OP_TRUE, CScript(), {}, false},
    };
    // Starts from an ordinary asset_a spend and replaces the unlocking data of input 0. The fee
    // input is left alone, so results differ only through the shape under test.
    const auto spend_of = [&](const SpendShape& s) {
        CMutableTransaction mtx = SpendOf(asset_a, s.script);
        mtx.vin[0].scriptSig = s.script_sig;
        mtx.witness.vtxinwit[0].scriptWitness.stack = s.witness;
        return mtx;
    };
    const std::string frozen = "bad-txns-asset-frozen: input 0 spends frozen " + asset_a.GetHex();
    for (const SpendShape& s : shapes) {
        const CMutableTransaction mtx = spend_of(s);
        // The baseline: the transaction passes with no freeze, so a refusal further down can only
        // come from the freeze or pause just added.
        EXPECT_EQ(IsSingleKeySpend(CTransaction(mtx), 0, s.script), s.single_key) << s.name;
        EXPECT_EQ(Check(mtx), "") << s.name << ": nothing frozen";

        // The freeze stays in force through the pegged check below and is then removed, so that
        // the pause is tested by itself and the next shape starts with a clear registry.
        GetSupervisionRegistry().AddFreeze(asset_a, FreezeTargetHash(s.script));
        EXPECT_EQ(Check(mtx), s.single_key ? frozen : "") << s.name << ": script frozen";
        // This separate test must agree with the input checks about which spends the freeze stops.
        EXPECT_EQ(IsInvalidatedBySupervision(CTransaction(mtx), view, GetSupervisionRegistry()), s.single_key) << s.name;
        // The same script holding an asset nobody supervises moves freely.
        CMutableTransaction plain = spend_of(s);
        // Input and output 0 both change to the pegged asset, which keeps the sums equal: 50 + 100
        // in, 50 + 99 + 1 out.
        plain.vin[0].prevout = Coin_(pegged, 50, s.script);
        plain.vout[0].nAsset.SetToAsset(pegged);
        EXPECT_EQ(Check(plain), "") << s.name << ": pegged coin";
        GetSupervisionRegistry().RemoveFreeze(asset_a, FreezeTargetHash(s.script));

        // The null target again stands for a pause, which reaches coins at all scripts but is
        // still limited to single-key spends.
        GetSupervisionRegistry().AddFreeze(asset_a, uint256());
        EXPECT_EQ(Check(mtx), s.single_key ? frozen : "") << s.name << ": asset paused";
        GetSupervisionRegistry().RemoveFreeze(asset_a, uint256());
        // A freeze of another asset's holdings binds nothing here.
        GetSupervisionRegistry().AddFreeze(asset_b, FreezeTargetHash(s.script));
        EXPECT_EQ(Check(mtx), "") << s.name << ": other asset frozen";
        GetSupervisionRegistry().RemoveFreeze(asset_b, FreezeTargetHash(s.script));
    }

    // Without a witness entry only the two legacy key forms count; an index
    // beyond the inputs never does.
    CMutableTransaction bare = spend_of(shapes[2]);
    bare.witness.vtxinwit.clear();
    EXPECT_FALSE(IsSingleKeySpend(CTransaction(bare), 0, WitnessKeyHash(k1)));
    EXPECT_TRUE(IsSingleKeySpend(CTransaction(bare), 0, KeyHash(k1)));
    EXPECT_FALSE(IsSingleKeySpend(CTransaction(bare), 2, KeyHash(k1)));
}

// Uses one freeze record before and after a rotation of the operational key. Authority follows the
// key in force at the time of the check, not the key that signed the freeze.
TEST_F(SupervisionRules, RotatedOutKeyNeitherUnfreezesNorFreezes)
{
    const auto freeze = FreezeOf(asset_a, sup_a.operational);
    // Each call inserts a new coin holding the same freeze record and signs for that coin's
    // outpoint, so the two keys can be tried independently.
    const auto unfreeze_by = [&](const CKey& key) {
        return SpendRecord(freeze, [&](const COutPoint& at) { return UnfreezeScriptSig(key, at, freeze); });
    };
    EXPECT_EQ(Check(unfreeze_by(sup_a.operational)), "");

    const CKey next = KeyOf(300);
    // Applied straight to the registry and without a signature: this step is about the state after
    // a rotation, while the signature rules are covered by the record cases in the table above.
    SupervisionRecord rotation;
    rotation.kind = SUPERVISION_ROTATE_OPERATIONAL;
    rotation.asset = asset_a;
    rotation.replaced_key = Bytes32(XOnly(sup_a.operational));
    rotation.target = Bytes32(XOnly(next));
    GetSupervisionRegistry().ApplyRotation(rotation);
    // The first of the pair is the operational key. The expectations below depend on the change
    // having taken effect, hence the assertion.
    ASSERT_EQ(GetSupervisionRegistry().GetCurrentKeys(asset_a)->first, XOnly(next));

    EXPECT_EQ(Check(unfreeze_by(sup_a.operational)), "bad-txns-supervision-unfreeze: unfreeze is not signed by the asset's current operational key");
    // The new key releases a freeze signed by the old one, so freezes made before a rotation do
    // not become stuck.
    EXPECT_EQ(Check(unfreeze_by(next)), "");
    // The target is an arbitrary non-null value; a null one would turn the record into a pause.
    EXPECT_EQ(Check(WithRecord(SUPERVISION_FREEZE, asset_a, uint256::ONE, {}, sup_a.operational)),
              "bad-txns-supervision-record: supervision record is not signed by the asset's current key");
    EXPECT_EQ(Check(WithRecord(SUPERVISION_FREEZE, asset_a, uint256::ONE, {}, next)), "");
    // Rotating back to the first key must name the key now in force.
    EXPECT_EQ(Check(WithRecord(SUPERVISION_ROTATE_OPERATIONAL, asset_a, Bytes32(XOnly(sup_a.operational)), Bytes32(XOnly(sup_a.operational)),
                               sup_a.recovery)),
              "bad-txns-supervision-record: rotation record does not name the key it replaces");
}

// Covers transactions that were acceptable when built and stop being so after the registry
// changes, with the spend and the record affected by different changes.
TEST_F(SupervisionRules, InvalidatedTransactions)
{
    const CMutableTransaction spend = SpendOf(asset_a, WitnessKeyHash(owner));
    const CMutableTransaction record = WithRecord(SUPERVISION_FREEZE, asset_a, uint256::ONE, {}, sup_a.operational);
    auto& registry = GetSupervisionRegistry();
    // Both must hold before the registry changes; otherwise the positive results below would prove
    // nothing.
    EXPECT_FALSE(IsInvalidatedBySupervision(CTransaction(spend), view, registry));
    EXPECT_FALSE(IsInvalidatedBySupervision(CTransaction(record), view, registry));

    // A rotation makes the record's signer stale; a freeze binds the spend.
    SupervisionRecord rotation;
    rotation.kind = SUPERVISION_ROTATE_OPERATIONAL;
    rotation.asset = asset_a;
    rotation.replaced_key = Bytes32(XOnly(sup_a.operational));
    rotation.target = Bytes32(XOnly(KeyOf(301)));
    registry.ApplyRotation(rotation);
    EXPECT_TRUE(IsInvalidatedBySupervision(CTransaction(record), view, registry));
    // The rotation did not concern the spend, which is signed by the owner and not by a
    // supervisor. Freezing the owner's script does.
    registry.AddFreeze(asset_a, FreezeTargetHash(WitnessKeyHash(owner)));
    EXPECT_TRUE(IsInvalidatedBySupervision(CTransaction(spend), view, registry));

    // Nothing supervised: nothing is looked at.
    SupervisionRegistry empty;
    // The record was reported as invalidated above, and nothing about it has changed. Against a
    // registry without assets the answer is still no.
    EXPECT_FALSE(IsInvalidatedBySupervision(CTransaction(record), view, empty));
}

} // namespace
