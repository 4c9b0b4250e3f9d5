// The contract tweak, the timelocked federation form, the deposit lookup and
// the federation peg scripts in force along a generated block tree.
#include <test/pegs/peg_fixture.h>

#include <chain.h>
#include <consensus/params.h>
#include <crypto/hmac_sha256.h>
#include <dynafed.h>
#include <secp256k1.h>

#include <memory>
#include <pak.h>

using namespace pegtest;

namespace {

std::vector<unsigned char> PubBytes(const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    return std::vector<unsigned char>(pub.begin(), pub.end());
}

/** The tweaked key computed on the secret side: (k + HMAC(P, claim))·G. */
std::vector<unsigned char> TweakedBySecret(const CKey& key, const CScript& claim)
{
    // The public key is the HMAC key and the claim script the message, so each federation key gets
    // its own tweak for the same claim.
    const std::vector<unsigned char> pub = PubBytes(key);
    unsigned char tweak[32];
    CHMAC_SHA256(pub.data(), pub.size()).Write(claim.data(), claim.size()).Finalize(tweak);
    unsigned char secret[32];
    // The tweak is added in place, so the work is done on a copy and the caller's key stays as it
    // was.
    std::copy(key.begin(), key.end(), secret);
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // The call returns 0 for a tweak outside the group order or a sum of zero; neither is expected
    // with these fixed keys.
    EXPECT_EQ(secp256k1_ec_seckey_tweak_add(ctx, secret, tweak), 1);
    secp256k1_context_destroy(ctx);
    CKey tweaked;
    // The last argument asks for a compressed public key, which keeps the result at 33 bytes like
    // the key it replaces.
    tweaked.Set(secret, secret + 32, true);
    return PubBytes(tweaked);
}

// The expected 2-of-3 script is built from the secret keys, the contract from the public ones.
// They agree because (k + t)·G equals P + t·G.
TEST(CalculateContract, TweaksEveryKeyAsTheSecretSideDoes)
{
    const CScript claim = ClaimScript();
    CScript expected;
    expected << OP_2;
    for (unsigned char b = 1; b <= 3; ++b) expected << TweakedBySecret(KeyFromByte(b), claim);
    expected << OP_3 << OP_CHECKMULTISIG;
    const std::optional<CScript> contract = CalculateContract(FederationScript(), claim);
    ASSERT_TRUE(contract);
    EXPECT_EQ(*contract, expected);
    EXPECT_EQ(*CalculateContract(FederationScript(), claim), *contract);
    const std::optional<CScript> other = CalculateContract(FederationScript(), CScript() << OP_TRUE);
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *contract);
    // Another claim changes the keys but not the layout: every 33-byte push is replaced by one of
    // the same length.
    EXPECT_EQ(other->size(), contract->size());
}

// Shows what the rewriting does to a script without any key in it: each operation is read and
// written again, so the output can differ from the input even though nothing is tweaked.
TEST(CalculateContract, ReencodesPushesAndKeepsBareOpcodes)
{
    struct Row {
        const char* script_hex;
        const char* expected_hex;
    };
    const Row rows[] = {
        // A 20-byte push written with OP_PUSHDATA1 comes back one byte shorter.
        {"4c14000102030405060708090a0b0c0d0e0f10111213", "14000102030405060708090a0b0c0d0e0f10111213"},
        // Zero-length OP_PUSHDATA1/2/4 lose their length field; OP_0 stays.
        {"4c00", "4c"},
        {"4d0000", "4d"},
        {"4e00000000", "4e"},
        {"00", "00"},
        // A one-byte push stays a push; opcodes are copied.
        {"0105", "0105"},
        {"5187", "5187"},
        // Trailing bytes that form no operation are dropped.
        {"51024c", "51"},
    };
    // In the last row 51 is copied, then 02 promises two bytes and only 4c follows. Reading stops
    // there and the result is 51, still a contract and not a failure.
    for (const Row& row : rows) {
        const std::vector<unsigned char> bytes = ParseHexBytes(row.script_hex);
        const std::optional<CScript> out = CalculateContract(CScript(bytes.begin(), bytes.end()), ClaimScript());
        ASSERT_TRUE(out) << row.script_hex;
        EXPECT_EQ(ToHexString(*out), row.expected_hex) << row.script_hex;
    }
}

TEST(CalculateContract, KeyThatIsNoPointGivesNoContract)
{
    // 33 bytes with a key prefix but an x off the curve, and a bad prefix.
    std::vector<unsigned char> off_curve(33, 0x00);
    // 02 is a valid compressed prefix, so this key fails for its x coordinate alone; the other one
    // has a good x and fails for its prefix.
    off_curve[0] = 0x02;
    off_curve[32] = 0x05;
    std::vector<unsigned char> bad_prefix = PubBytes(KeyFromByte(1));
    bad_prefix[0] = 0x05;
    for (const auto& key : {off_curve, bad_prefix}) {
        CScript fed;
        // A good key comes first in the script, so the test shows that one bad key voids the whole
        // contract and is not just passed over.
        fed << OP_1 << PubBytes(KeyFromByte(1)) << key << OP_2 << OP_CHECKMULTISIG;
        EXPECT_FALSE(CalculateContract(fed, ClaimScript()));
    }
}

// With one element on the stack the first branch applies: threshold 2, keys 1 and 2. Otherwise it
// is threshold 1 and key 3 behind a relative lock of 144. The optional OP_NOP does nothing when
// run but breaks the exact pattern the recogniser looks for.
CScript TimelockedScript(bool extra_op)
{
    CScript s;
    s << OP_DEPTH << OP_1 << OP_EQUAL << OP_IF << OP_2 << PubBytes(KeyFromByte(1)) << PubBytes(KeyFromByte(2)) << OP_ELSE
      << int64_t(144) << OP_CHECKSEQUENCEVERIFY << OP_DROP << OP_1 << PubBytes(KeyFromByte(3)) << OP_ENDIF << OP_CHECKMULTISIG;
    if (extra_op) s << OP_NOP;
    return s;
}

TEST(CalculateContract, TimelockedFormLeavesTheEmergencyKeysAlone)
{
    const CScript claim = ClaimScript();
    ASSERT_TRUE(IsTimelockedFederationScript(TimelockedScript(false)));
    EXPECT_FALSE(IsTimelockedFederationScript(TimelockedScript(true)));
    EXPECT_FALSE(IsTimelockedFederationScript(FederationScript()));

    // Gathers the 33-byte pushes in script order. Thresholds and the lock value are shorter, so
    // only keys are left.
    auto keys_of = [](const CScript& script) {
        std::vector<std::vector<unsigned char>> keys;
        CScript::const_iterator pc = script.begin();
        ScriptOpcode op;
        std::vector<unsigned char> data;
        while (script.GetOp(pc, op, data)) {
            if (data.size() == 33) keys.push_back(data);
        }
        return keys;
    };
    const auto timelocked = keys_of(*CalculateContract(TimelockedScript(false), claim));
    // Stops the test before the indexing below if a key was lost.
    ASSERT_EQ(timelocked.size(), 3u);
    EXPECT_EQ(timelocked[0], TweakedBySecret(KeyFromByte(1), claim));
    EXPECT_EQ(timelocked[1], TweakedBySecret(KeyFromByte(2), claim));
    EXPECT_EQ(timelocked[2], PubBytes(KeyFromByte(3)));
    // One operation more and the form is gone: every key is tweaked.
    const auto plain = keys_of(*CalculateContract(TimelockedScript(true), claim));
    ASSERT_EQ(plain.size(), 3u);
    // Key 3 is the one left alone in the recognised form, so its tweak here shows that the
    // exemption hangs on the form and not on the key.
    EXPECT_EQ(plain[2], TweakedBySecret(KeyFromByte(3), claim));
}

TEST(IsTimelockedFederationScript, ThresholdsMustBeSmallMinimalAndDiffer)
{
    // The thresholds are inserted as raw bytes, so each keeps the very encoding the caller chose,
    // minimal or not. The script carries no keys at all; the first check below shows that the form
    // is recognised even so.
    auto build = [](const CScript& t1, const CScript& t2) {
        CScript s;
        s << OP_DEPTH << OP_1 << OP_EQUAL << OP_IF;
        s.insert(s.end(), t1.begin(), t1.end());
        s << OP_ELSE << int64_t(10) << OP_CHECKSEQUENCEVERIFY << OP_DROP;
        s.insert(s.end(), t2.begin(), t2.end());
        s << OP_ENDIF << OP_CHECKMULTISIG;
        return s;
    };
    EXPECT_TRUE(IsTimelockedFederationScript(build(CScript() << OP_2, CScript() << OP_1)));
    // Same layout as the line above, only with equal thresholds, which is enough for a refusal.
    EXPECT_FALSE(IsTimelockedFederationScript(build(CScript() << OP_2, CScript() << OP_2)));
    // A push of 0x02 is not the minimal form of 2.
    const std::vector<unsigned char> non_minimal{0x01, 0x02};
    // The bytes 01 02 push the value 2 in two bytes where OP_2 needs one. Only the encoding
    // differs from the accepted case.
    EXPECT_FALSE(IsTimelockedFederationScript(build(CScript(non_minimal.begin(), non_minimal.end()), CScript() << OP_1)));
    // Above OP_16 is no threshold.
    EXPECT_FALSE(IsTimelockedFederationScript(build(CScript() << OP_NOP, CScript() << OP_1)));
}

TEST(FindPeginOutputIndex, SkipsPairsWithoutAContract)
{
    namespace R = Sidechain::Rudezu;
    std::vector<unsigned char> off_curve(33, 0x00);
    off_curve[0] = 0x02;
    off_curve[32] = 0x05;
    // A one-key federation script whose key is no curve point, so no contract can be computed from
    // it.
    const CScript broken = CScript() << OP_1 << off_curve << OP_1 << OP_CHECKMULTISIG;
    const CScript v0_program = WitnessV0ScriptHashScript(FederationScript());
    // Outputs paying what an untweaked or empty script would give.
    R::CMutableTransaction mtx;
    // Outputs 0 and 1 are decoys, paying the hash of an empty script and of the broken script as
    // it stands. Output 2 is the real deposit.
    mtx.vout = {R::CTxOut(1, WitnessV0ScriptHashScript(CScript())), R::CTxOut(2, WitnessV0ScriptHashScript(broken)), R::CTxOut(3, DepositScript(false))};
    // 3 is the number of outputs and means nothing was found. A lookup that fell back to an empty
    // or untweaked script would return 0 or 1 here.
    EXPECT_EQ(FindPeginOutputIndex(mtx, ClaimScript(), {{v0_program, broken}}), 3u);
    // A pair without a contract does not end the search: the second pair is still tried and
    // matches output 2.
    EXPECT_EQ(FindPeginOutputIndex(mtx, ClaimScript(), {{v0_program, broken}, {v0_program, FederationScript()}}), 2u);
    // A version-1 program recognises nothing.
    const CScript v1_program = CScript() << OP_1 << std::vector<unsigned char>(32, 0x11);
    // Script, claim and transaction are those of the match above. Only the program's version
    // differs, so that alone makes the lookup fail.
    EXPECT_EQ(FindPeginOutputIndex(mtx, ClaimScript(), {{v1_program, FederationScript()}}), 3u);
}

// Parameters that can be told apart by their tag, which goes into both the program and the script.
// The proposed half stays empty.
DynamicFederationParams entry_with(unsigned char tag)
{
    ConsensusParamEntry current;
    current.m_signblockscript = CScript() << OP_TRUE;
    current.m_fedpeg_program = CScript() << OP_0 << std::vector<unsigned char>(32, tag);
    current.m_fedpegscript = CScript() << OP_TRUE << tag;
    return DynamicFederationParams(current, ConsensusParamEntry());
}

class ValidFedpegScriptsTest : public PegChainTest
{
protected:
    // Owns the block index entries. Each one points to its predecessor and into hashes, so both
    // vectors have to live as long as the entries are used.
    std::vector<std::unique_ptr<CBlockIndex>> entries;
    std::vector<uint256> hashes;

    /** A chain of n entries; entry h carries params_at(h). */
    void BuildChain(int n, const std::function<DynamicFederationParams(int)>& params_at)
    {
        // Sized once, before any address is taken: growing it inside the loop could move the
        // hashes and leave phashBlock dangling.
        hashes.resize(size_t(n));
        for (int h = 0; h < n; ++h) {
            auto entry = std::make_unique<CBlockIndex>();
            // The hash repeats the byte h + 1, which is distinct and never zero for heights below
            // 255. The longest chain here has 35 entries.
            hashes[size_t(h)] = uint256(std::vector<unsigned char>(32, uint8_t(h + 1)));
            entry->phashBlock = &hashes[size_t(h)];
            entry->nHeight = h;
            entry->pprev = h ? entries.back().get() : nullptr;
            entry->m_dynafed_params = params_at(h);
            entry->proof = CProof(CScript() << OP_TRUE, CScript());
            // Works from the height and the predecessor, so it comes after both are set, and after
            // the predecessor has its own skip pointer.
            entry->BuildSkip();
            entries.push_back(std::move(entry));
        }
    }
};

TEST_F(ValidFedpegScriptsTest, LegacyChainGetsTheGenesisPairPerEpoch)
{
    SelectChainWith("pegtest", ParentChainOptions({"-dynamic_epoch_length=10", "-total_valid_epochs=3"}));
    BuildChain(35, [](int) { return DynamicFederationParams(); });
    const Consensus::Params& consensus = Params().GetConsensus();
    const CScript fed = FederationScript();
    // In a chain without dynamic parameters the program is the federation script's witness program
    // wrapped in P2SH, paired with the script itself.
    const std::pair<CScript, CScript> genesis_pair{ScriptHashScript(WitnessV0ScriptHashScript(fed)), fed};
    // Epochs are 10 blocks long. Height 5 is in the first, which gives one pair, and height 15 in
    // the second, which gives two. Height 34 is in the fourth, but only three epochs stay valid,
    // so three pairs.
    EXPECT_EQ(GetValidFedpegScripts(entries[5].get(), consensus, false), FedpegScriptList{genesis_pair});
    EXPECT_EQ(GetValidFedpegScripts(entries[15].get(), consensus, false), FedpegScriptList(2, genesis_pair));
    EXPECT_EQ(GetValidFedpegScripts(entries[34].get(), consensus, false), FedpegScriptList(3, genesis_pair));
}

TEST_F(ValidFedpegScriptsTest, NextBlockOpeningAnEpochLeadsAndTheOldestIsDropped)
{
    SelectChainWith("pegtest", ParentChainOptions({"-dynamic_epoch_length=10", "-total_valid_epochs=2"}));
    // Only heights 0, 10 and 20 carry parameters, tagged 0, 1 and 2. The blocks between them hold
    // none and depend on the start of their epoch.
    BuildChain(30, [&](int h) { return h % 10 == 0 ? entry_with(uint8_t(h / 10)) : DynamicFederationParams(); });
    const Consensus::Params& consensus = Params().GetConsensus();
    // Height 30 would open the next epoch but is not in the chain, so its parameters are computed
    // from its predecessor.
    const ConsensusParamEntry next = ComputeNextBlockFullCurrentParameters(entries[29].get(), consensus);
    const FedpegScriptList list = GetValidFedpegScripts(entries[29].get(), consensus, true);
    // The new epoch takes one of the two valid places and the epoch from height 20 the other, so
    // tag 1 falls out.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], std::make_pair(next.m_fedpeg_program, next.m_fedpegscript));
    EXPECT_EQ(list[1].second, entry_with(2).m_current.m_fedpegscript);
    // Not at an epoch's last block: the same list as for the block itself.
    EXPECT_EQ(GetValidFedpegScripts(entries[28].get(), consensus, true), GetValidFedpegScripts(entries[28].get(), consensus, false));
}

TEST_F(ValidFedpegScriptsTest, NewestEpochFirst)
{
    SelectChainWith("pegtest", ParentChainOptions({"-dynamic_epoch_length=10", "-total_valid_epochs=2"}));
    BuildChain(30, [&](int h) { return h % 10 == 0 ? entry_with(uint8_t(h / 10)) : DynamicFederationParams(); });
    const Consensus::Params& consensus = Params().GetConsensus();
    const FedpegScriptList at_25 = GetValidFedpegScripts(entries[25].get(), consensus, false);
    // Height 25 lies in the epoch begun at 20, so tag 2 leads and tag 1 follows. Tag 0 is a third
    // epoch back and beyond the limit of two.
    ASSERT_EQ(at_25.size(), 2u);
    EXPECT_EQ(at_25[0].second, entry_with(2).m_current.m_fedpegscript);
    EXPECT_EQ(at_25[1].second, entry_with(1).m_current.m_fedpegscript);
}

} // namespace

namespace {

TEST_F(ValidFedpegScriptsTest, ActivePAKListFollowsTheEpochInForce)
{
    std::vector<unsigned char> entry = PubBytes(KeyFromByte(1));
    const std::vector<unsigned char> online = PubBytes(KeyFromByte(2));
    // One entry is two public keys back to back, 33 + 33 = 66 bytes. The same bytes serve as hex
    // for -pak and raw in the extension space.
    entry.insert(entry.end(), online.begin(), online.end());
    SelectChainWith("pegtest", ParentChainOptions({"-dynamic_epoch_length=10", "-pak=" + ToHexString(entry)}));
    DynamicFederationParams with_space = entry_with(1);
    // The entry is listed twice so that the size of the list tells its source: 2 from these
    // parameters, 1 from -pak.
    with_space.m_current.m_extension_space = {entry, entry};
    // Only height 10 carries parameters. Height 15 shares its epoch and has to look back to it,
    // while height 3 lies in the epoch before.
    BuildChain(20, [&](int h) { return h == 10 ? with_space : DynamicFederationParams(); });
    const Consensus::Params& consensus = Params().GetConsensus();
    // Before the first transition: the initial extension space from -pak.
    EXPECT_EQ(GetActivePAKList(entries[3].get(), consensus).size(), 1u);
    // In the epoch whose start carries parameters: their extension space.
    EXPECT_EQ(GetActivePAKList(entries[15].get(), consensus).size(), 2u);
}

} // namespace
