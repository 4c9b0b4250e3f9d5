// Peg-in and peg-out commands through the wallet table: the confidential
// chain without a parent peg refuses peg-outs and keeps the coins; the same
// chain started with a parent peg takes a deposit of a parent block of real
// form through createrawpegin and claimpegin; the peg-out key derivation
// against BIP32 public derivation.
#include <test/pegs/peg_fixture.h>
#include <test/primitives/robustness.h>
#include <test/util/log_capture.h>
#include <test/walletrpc/send_fixture.h>

#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <pegin_witness.h>
#include <script/descriptor_keys.h>
#include <secp256k1.h>
#include <streams.h>
#include <util/strencodings.h>
#include <wallet/rpc/pegs.h>
#include <wallet/spend.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace walletrpc_test;

namespace {

// Runs the peg commands through the wallet command table and checks their error codes, messages,
// result keys and resulting transactions. The fixtures force chain options before the base set-up
// starts the chain, and on tear-down erase those options and select the parameters again, so the
// next test starts without them. PakTest builds on PegInTest and adds its own option names to the
// shared list that the inherited tear-down erases. Tests reach the parent chain through a
// confirmation hook they install themselves, which decides whether a deposit counts as deep
// enough. The last two tests need no chain or wallet and call the descriptor and tweak functions
// directly.
std::string HexStr(std::span<const uint8_t> bytes) { return ToHexString(bytes); }
std::string HexStr(const CDataStream& stream)
{
    return ToHexString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
}
std::vector<unsigned char> ParseHex(const std::string& hex) { return ParseHexBytes(hex); }

// The balance map has no entry for an asset the wallet cannot spend, so a missing pegged asset
// reads as zero.
CAmount Pegged(CWallet& wallet)
{
    const AssetAmountMap balances = GetSpendableBalances(wallet);
    const auto it = balances.find(Params().GetConsensus().pegged_asset);
    return it == balances.end() ? 0 : it->second;
}

/** The confidential chain started without a parent chain, as the
 *  network's own chains run. */
class NoPegTest : public SendRpcTest
{
protected:
    void SetUp() override
    {
        // Both options must be forced before the base set-up, since the chain it starts takes its
        // parameters from them.
        g_args.ForceSetArg("-con_has_parent_chain", "0");
        g_args.ForceSetArg("-parentgenesisblockhash", uint256().GetHex());
        SendRpcTest::SetUp();
    }
    void TearDown() override
    {
        SendRpcTest::TearDown();
        // The base tear-down has already run here, so the options change only after the chain that
        // used them is gone. Only the two names forced by this fixture are erased, and without the
        // leading dash, which is how forced values are keyed.
        g_args.LockSettings([](util::Settings& settings) {
            settings.forced_values.erase("con_has_parent_chain");
            settings.forced_values.erase("parentgenesisblockhash");
        });
        // Selecting the parameters again must come after the erase, or they would be built from
        // the forced values once more.
        SelectParams("regtest");
    }
};

TEST_F(NoPegTest, PegOutIsRefusedBeforeAnythingIsSpent)
{
    ASSERT_FALSE(Params().GetConsensus().has_parent_chain);
    Fund(*m_wallet, 5 * COIN);
    // Taken after funding and compared after both refusals, so a command that spent first and
    // failed later would show up as a smaller balance.
    const CAmount before = Pegged(*m_wallet);
    for (const UniValue& params : {Args("mgWEy4vBJSHt3mC8C2SEWJQitifb4qeZQq", "1"), Args("", "1", false, true)}) {
        const RpcOutcome out = Call("sendtomainchain", params);
        EXPECT_EQ(out.code(), -8);
        EXPECT_EQ(out.message(), "This chain has no parent-chain peg; sendtomainchain would burn the coins.");
    }
    EXPECT_EQ(Pegged(*m_wallet), before);
}

TEST_F(NoPegTest, CreateRawPeginRefusesNonHexBeforeAnyWallet)
{
    // The cases put an odd number of digits ("0", "001") or letters outside hex ("zz") in either
    // of the first two arguments. The wallet named in the path does not exist, so getting the hex
    // message shows that this check answers before the wallet is looked up.
    for (const UniValue& params : {Args("", "00"), Args("0", "00"), Args("00", "zz"), Args("00", "001")}) {
        const RpcOutcome out = CallOn("/wallet/nosuchwallet", "createrawpegin", params);
        EXPECT_EQ(out.code(), -3);
        EXPECT_EQ(out.message(), "the first two arguments must be hex strings");
    }
}

/** The confidential chain with a parent peg: the federation, parent genesis
 *  and depth of the peg fixture. */
class PegInTest : public SendRpcTest
{
protected:
    // Names of the forced options without their dash, kept so that TearDown can erase exactly
    // these. A derived fixture must append its own names too, or its options would leak into later
    // tests.
    std::vector<std::string> m_peg_args;
    // A second wallet of the legacy type, beside the base fixture's m_wallet. getpeginaddress and
    // initpegoutwallet refuse the other type, so the peg tests name this wallet in their calls.
    std::shared_ptr<CWallet> m_legacy;

    void SetUp() override
    {
        for (const std::string& option : pegtest::ParentChainOptions()) {
            // An option "-a=b" has its equals sign at index 2: "-a" is forced to "b", and the name
            // recorded for the erase is "a".
            const size_t eq = option.find('=');
            g_args.ForceSetArg(option.substr(0, eq), option.substr(eq + 1));
            m_peg_args.push_back(option.substr(1, eq - 1));
        }
        SendRpcTest::SetUp();
        // Stops the test here if the forced options did not give a chain with a parent peg, since
        // the later checks would then fail for the wrong reason.
        ASSERT_TRUE(Params().GetConsensus().has_parent_chain);
        m_legacy = AddLegacyWallet("legacy");
        ASSERT_TRUE(m_legacy);
        // The claim key of the fixture's deposits.
        CKey key = pegtest::KeyFromByte(9);
        ASSERT_TRUE(Call("importprivkey", Args(EncodeSecret(key), "", false), "legacy").ok());
    }
    void TearDown() override
    {
        // The hook is cleared first because tests install lambdas that capture their local
        // variables by reference. Those locals are gone by now, and a late call would read dead
        // memory.
        SetParentBlockConfirmation({});
        // Drops this fixture's share of the wallet before the base tear-down, so the wallet is not
        // kept alive past the chain it belongs to.
        m_legacy.reset();
        SendRpcTest::TearDown();
        g_args.LockSettings([&](util::Settings& settings) {
            for (const std::string& name : m_peg_args) settings.forced_values.erase(name);
        });
        SelectParams("regtest");
    }

    // Serialises the parent transaction in network form, which is the first argument of
    // createrawpegin and claimpegin.
    static std::string Hex(const pegtest::ParentDeposit& deposit)
    {
        CDataStream tx(SER_NETWORK, NET_PROTOCOL_VERSION);
        tx << *deposit.tx;
        return HexStr(tx);
    }
    // Serialises the parent block header and its Merkle proof, the second argument of the two
    // claim commands.
    static std::string ProofHex(const pegtest::ParentDeposit& deposit)
    {
        CDataStream proof(SER_NETWORK, NET_PROTOCOL_VERSION);
        proof << deposit.proof;
        return HexStr(proof);
    }
    // The script is held in a local because the span only points into it; the text is built before
    // the local goes away.
    static std::string ClaimHex() { const CScript c = pegtest::ClaimScript(); return HexStr(std::span<const uint8_t>(c.data(), c.size())); }
};

TEST_F(PegInTest, GetPeginAddressNeedsALegacyWalletAndCommitsToItsClaimScript)
{
    // The default wallet is not a legacy one, so the call without a wallet name is refused.
    EXPECT_EQ(Call("getpeginaddress", UniValue(UniValue::VARR)).message(), "This type of wallet does not support this command");
    const RpcOutcome out = Call("getpeginaddress", UniValue(UniValue::VARR), "legacy");
    ASSERT_TRUE(out.ok()) << out.message();
    ASSERT_EQ(out.result.getKeys(), (std::vector<std::string>{"mainchain_address", "claim_script"}));
    const std::vector<unsigned char> claim = ParseHex(out.result["claim_script"].get_str());
    const CScript claim_script(claim.begin(), claim.end());
    std::string error;
    // The address is read back with the parent chain's encoding and compared with a deposit script
    // built from the returned claim script. A match proves that coins sent to this address are
    // bound to that script.
    const CTxDestination deposit = DecodeParentDestination(out.result["mainchain_address"].get_str(), error);
    ASSERT_TRUE(IsValidDestination(deposit)) << error;
    // Before the dynamic federation the deposit is wrapped in script hash.
    EXPECT_EQ(GetScriptForDestination(deposit), pegtest::DepositScript(/*wrapped=*/true, claim_script));
    std::lock_guard lock(m_legacy->m_wallet_mutex);
    EXPECT_TRUE(m_legacy->IsMine(claim_script));
}

TEST_F(PegInTest, CreateRawPeginClaimsTheDepositLessTheFeeAndAsksTheParentDepth)
{
    // One entry for each question put to the parent: block hash, required depth and the count
    // passed with them.
    std::vector<std::tuple<uint256, int, uint32_t>> asked;
    SetParentBlockConfirmation([&](const uint256& hash, int depth, uint32_t count) {
        asked.emplace_back(hash, depth, count);
        return true;
    });
    struct Case {
        uint32_t pos;
        int depth;
    };
    // Position 0 in a block is the coinbase, and a deposit there is asked for depth 102, where one
    // at position 2 needs only 8.
    for (const Case c : {Case{2, 8}, Case{0, 102}}) {
        // Cleared in each round, so the size check below counts the questions of this call alone.
        asked.clear();
        const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(c.pos, /*wrapped=*/true);
        const RpcOutcome out = Call("createrawpegin", Args(Hex(deposit), ProofHex(deposit), ClaimHex()), "legacy");
        ASSERT_TRUE(out.ok()) << out.message();
        ASSERT_EQ(out.result.getKeys(), (std::vector<std::string>{"hex", "mature"}));
        EXPECT_TRUE(out.result["mature"].get_bool());
        ASSERT_EQ(asked.size(), 1u);
        // The question must name the block the proof was made for, not some other hash.
        EXPECT_EQ(std::get<0>(asked[0]), deposit.proof.header.GetHash());
        EXPECT_EQ(std::get<1>(asked[0]), c.depth);
        EXPECT_EQ(std::get<2>(asked[0]), 4u);

        CMutableTransaction mtx;
        ASSERT_TRUE(DecodeHexTransaction(mtx, out.result["hex"].get_str(), false, true));
        ASSERT_EQ(mtx.vin.size(), 1u);
        EXPECT_TRUE(mtx.vin[0].m_is_pegin);
        // Output 0 pays the claim and output 1 is the fee, which on this chain is an output of its
        // own with an empty script. The two therefore add up to the whole deposit, with nothing
        // left implicit.
        ASSERT_EQ(mtx.vout.size(), 2u);
        const CAmount fee = mtx.vout[1].nValue.GetAmount();
        EXPECT_GT(fee, 0);
        EXPECT_TRUE(mtx.vout[1].scriptPubKey.empty());
        EXPECT_EQ(mtx.vout[0].nValue.GetAmount() + fee, deposit.value);
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        // The claim output must belong to the wallet that made the claim, which holds the key
        // imported in SetUp.
        EXPECT_TRUE(m_legacy->IsMine(mtx.vout[0].scriptPubKey));
    }
}

TEST_F(PegInTest, CreateRawPeginRefusalsAndTheOrderOfTheirChecks)
{
    // Counts the questions to the parent. It is read once after the first two refusals, so zero
    // there covers both the dust deposit and the weak header.
    int asked = 0;
    SetParentBlockConfirmation([&](const uint256&, int, uint32_t) {
        ++asked;
        return true;
    });
    // A deposit no larger than the fee.
    const pegtest::ParentDeposit dust = pegtest::MakeParentDeposit(1, true, 4, /*value=*/50);
    RpcOutcome out = Call("createrawpegin", Args(Hex(dust), ProofHex(dust), ClaimHex()), "legacy");
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Peg-in amount is not above the fee");

    // A header that does not meet its target: refused, the parent never asked.
    pegtest::ParentDeposit weak = pegtest::MakeParentDeposit(1, true);
    // This compact value is the target 0xffff times 2 to the 208, so a hash needs 32 leading zero
    // bits to meet it. A header that was not mined for it passes about once in four thousand
    // million tries.
    weak.proof.header.nBits = 0x1d00ffff;
    out = Call("createrawpegin", Args(Hex(weak), ProofHex(weak), ClaimHex()), "legacy");
    EXPECT_EQ(out.code(), -8);
    EXPECT_NE(out.message().find("proof of work"), std::string::npos) << out.message();
    EXPECT_EQ(asked, 0);

    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(1, true);
    // The transaction and proof are good from here on, so only the third argument can cause the
    // error: first a digit outside hex, then a number where a string is required.
    out = Call("createrawpegin", Args(Hex(deposit), ProofHex(deposit), "0g"), "legacy");
    EXPECT_EQ(out.message(), "Given claim_script is not hex.");
    out = Call("createrawpegin", Args(Hex(deposit), ProofHex(deposit), 5), "legacy");
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "JSON value is not a string as expected");
}

TEST_F(PegInTest, CreateRawPeginReadersSurviveCutAndRandomBytes)
{
    // The parent agrees to everything, so altered input is stopped only by the command's own
    // reading and checks.
    SetParentBlockConfirmation([](const uint256&, int, uint32_t) { return true; });
    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(1, true);
    const std::vector<unsigned char> tx = ParseHex(Hex(deposit));
    const std::vector<unsigned char> proof = ParseHex(ProofHex(deposit));
    // A fixed seed makes each run use the same bytes, so a failure can be repeated.
    FastRandomContext rng(/*fDeterministic=*/true);
    const auto run = [&](const std::vector<unsigned char>& t, const std::vector<unsigned char>& p) {
        // Cuts and random lengths both start at 1, so this guard matters only if a caller is added
        // that passes an empty buffer.
        if (t.empty() || p.empty()) return;
        const RpcOutcome out = Call("createrawpegin", Args(HexStr(t), HexStr(p), ClaimHex()), "legacy");
        // Some altered inputs may still be accepted, so either a result or an error with a code
        // will do. What is tested is that the command returns at all.
        EXPECT_TRUE(out.ok() || out.code() != 0);
    };
    // Prefixes of 1, 8, 15 and so on bytes, always shorter than the whole, end the data inside
    // different fields. The proof is cut in steps of 3 in the same way, and the other argument
    // stays whole.
    for (size_t cut = 1; cut < tx.size(); cut += 7) run({tx.begin(), tx.begin() + long(cut)}, proof);
    for (size_t cut = 1; cut < proof.size(); cut += 3) run(tx, {proof.begin(), proof.begin() + long(cut)});
    for (int i = 0; i < 60; ++i) {
        std::vector<unsigned char> t = tx, p = proof;
        // The mask runs from 1 to 255 and is never zero, so the chosen byte always changes.
        p[rng.randrange(p.size())] ^= uint8_t(1 + rng.randrange(255));
        t[rng.randrange(t.size())] ^= uint8_t(1 + rng.randrange(255));
        // Each damaged half is paired with the intact other half, so an early error in one reader
        // does not hide the other from the test.
        run(t, proof);
        run(tx, p);
        run(rng.randbytes(1 + rng.randrange(400)), rng.randbytes(1 + rng.randrange(200)));
    }
    // A proof announcing a huge transaction count allocates nothing ahead of its bytes.
    std::vector<unsigned char> huge = proof;
    // The block header takes 80 bytes, so bytes 80 to 83 are the little-endian transaction count,
    // set here to 0x7fffffff, or 2147483647.
    huge[80] = 0xff;
    huge[81] = 0xff;
    huge[82] = 0xff;
    huge[83] = 0x7f;
    run(tx, huge);
}

TEST_F(PegInTest, ClaimPeginRefusesAShallowDepositAndCommitsADeepOne)
{
    // The hook captures this by reference, so setting it to true later changes the parent's answer
    // without installing a new hook.
    bool deep = false;
    SetParentBlockConfirmation([&](const uint256&, int, uint32_t) { return deep; });
    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(1, true);
    const UniValue params = Args(Hex(deposit), ProofHex(deposit), ClaimHex());
    RpcOutcome out = Call("claimpegin", params, "legacy");
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Peg-in Rudezu transaction needs more confirmations to be sent.");

    deep = true;
    // The very same arguments now succeed, which shows that the refused attempt left nothing
    // behind that blocks a later claim.
    out = Call("claimpegin", params, "legacy");
    ASSERT_TRUE(out.ok()) << out.message();
    const uint256 txid = uint256S(out.result.get_str());
    {
        // The inner scope releases the wallet lock before the next command runs.
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        ASSERT_NE(m_legacy->GetWalletTx(txid), nullptr);
    }
    // The same deposit again: the mempool already holds its claim.
    out = Call("claimpegin", params, "legacy");
    EXPECT_EQ(out.code(), -4);
    // Only the fixed start of the message is compared; the reason that follows it is left open.
    EXPECT_NE(out.message().find("Error: The transaction was rejected! Reason given: "), std::string::npos);
}

TEST_F(PegInTest, PlainPegoutPaysTheParentDestinationInADataOutput)
{
    Fund(*m_wallet, 5 * COIN);
    const CPubKey key = pegtest::KeyFromByte(4).GetPubKey();
    const std::string parent_address = EncodeParentDestination(PKHash(key));
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // A zero amount and a null in place of a boolean are refused with different codes: the first
    // is a bad amount, the second a wrong JSON type.
    for (const Case& c : {Case{Args(parent_address, 0), -3, "Invalid amount for send"},
                          Case{Args(parent_address, "1", UniValue()), -1, "JSON value is not a boolean as expected"}}) {
        const RpcOutcome out = Call("sendtomainchain", c.params);
        EXPECT_EQ(out.code(), c.code);
        EXPECT_EQ(out.message(), c.message);
    }
    EXPECT_EQ(Call("sendtomainchain", Args("notanaddress", 1)).code(), -5);

    // The fourth argument turns on the verbose result, which is why fee_reason appears beside
    // txid.
    const RpcOutcome out = Call("sendtomainchain", Args(parent_address, "1.5", false, true));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"txid", "fee_reason"}));
    // Copying the shared pointer under the lock keeps the transaction alive, so its outputs can be
    // read after the lock is released.
    SharedTransaction tx;
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CWalletTx* wtx = m_wallet->GetWalletTx(uint256S(out.result["txid"].get_str()));
        ASSERT_NE(wtx, nullptr);
        tx = wtx->tx;
    }
    size_t pegouts = 0;
    for (const CTxOut& txout : tx->vout) {
        uint256 genesis;
        CScript destination;
        // Change and fee outputs do not parse as peg-outs and are skipped, so genesis,
        // destination, amount and asset are checked only on the peg-out itself.
        if (!txout.scriptPubKey.IsPegoutScript(genesis, destination)) continue;
        ++pegouts;
        EXPECT_EQ(genesis, Params().ParentGenesisBlockHash());
        EXPECT_EQ(destination, GetScriptForDestination(PKHash(key)));
        // 1.5 coins in integer form: multiplying before dividing keeps the value exact, 150000000
        // units at 100000000 to the coin.
        EXPECT_EQ(txout.nValue.GetAmount(), COIN * 3 / 2);
        EXPECT_EQ(txout.nAsset.GetAsset(), Params().GetConsensus().pegged_asset);
    }
    // Without this count the loop would also pass on a transaction that has no peg-out at all.
    EXPECT_EQ(pegouts, 1u);
}

std::string KeyHex(const CPubKey& key) { return ToHexString(std::span<const uint8_t>(key.data(), key.size())); }

/** The negation of key, compressed: the offline key a PAK entry lists. */
std::string NegatedHex(const CPubKey& key)
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    secp256k1_pubkey point;
    EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &point, key.data(), key.size()), 1);
    // Negation keeps the x coordinate and flips y, so in compressed form only the first byte
    // changes, from 02 to 03 or back.
    EXPECT_EQ(secp256k1_ec_pubkey_negate(ctx, &point), 1);
    unsigned char out[33];
    // Passed in as the size of the buffer and set by the library to the bytes written, 33 for a
    // compressed key.
    size_t len = sizeof(out);
    EXPECT_EQ(secp256k1_ec_pubkey_serialize(ctx, out, &len, &point, SECP256K1_EC_COMPRESSED), 1);
    secp256k1_context_destroy(ctx);
    return ToHexString(std::span<const uint8_t>(out, len));
}

// Built from a fixed seed, so each call gives the same master key and the expected values can be
// derived again at will.
CExtendedKey OfflineMaster()
{
    const CKey seed = pegtest::KeyFromByte(3);
    CExtendedKey master;
    master.SetSeed(std::span<const std::byte>(reinterpret_cast<const std::byte*>(seed.begin()), 32));
    return master;
}

/** A parent-pegged chain enforcing peg-out authorisation keys, whose one
 *  PAK entry pairs the negated offline master key with the legacy wallet's
 *  online key. */
class PakTest : public PegInTest
{
protected:
    // The online half of the PAK entry; its secret is imported into the legacy wallet in SetUp.
    CKey m_online = pegtest::KeyFromByte(11);
    // The public half of the offline master, which is all that initpegoutwallet is given.
    CExtendedPubKey m_xpub = OfflineMaster().Neuter();

    void SetUp() override
    {
        g_args.ForceSetArg("-enforce_pak", "1");
        // The option takes the two compressed keys joined without a separator, 66 + 66 = 132 hex
        // digits, while the pakentry that initpegoutwallet returns puts a colon between them.
        g_args.ForceSetArg("-pak", NegatedHex(m_xpub.pubkey) + KeyHex(m_online.GetPubKey()));
        m_peg_args.push_back("enforce_pak");
        m_peg_args.push_back("pak");
        // Comes after the options are forced and their names recorded, because this call starts
        // the chain and the inherited TearDown erases by name.
        PegInTest::SetUp();
        ASSERT_TRUE(Params().GetEnforcePak());
        ASSERT_TRUE(Call("importprivkey", Args(EncodeSecret(m_online), "", false), "legacy").ok());
    }
    std::string OnlineHex() const { return KeyHex(m_online.GetPubKey()); }
    // Reads the next peg-out index, which is -1 until initpegoutwallet has succeeded. It takes the
    // wallet mutex itself, so call it where that lock is not held.
    int32_t Counter()
    {
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        return m_legacy->m_offline_counter;
    }
};

TEST_F(PakTest, InitialisedWalletPegsOutAtConsecutiveCounters)
{
    const std::string xpub = EncodeExtPubKey(m_xpub);
    RpcOutcome init = Call("initpegoutwallet", Args(xpub, 0, OnlineHex()), "legacy");
    ASSERT_TRUE(init.ok()) << init.message();
    EXPECT_EQ(init.result.getKeys(), (std::vector<std::string>{"pakentry", "marlith_pak", "marlith_pak_address", "address_lookahead"}));
    EXPECT_EQ(init.result["pakentry"].get_str(), "pak=" + NegatedHex(m_xpub.pubkey) + ":" + OnlineHex());
    {
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        EXPECT_EQ(m_legacy->m_offline_desc, "pkh(" + xpub + "/0/*)");
    }
    // The lookahead is the parent key-hash addresses of K/0/0, K/0/1, K/0/2.
    CExtendedPubKey chain0;
    // Public derivation in two steps, first K/0 and then K/0/i, reaches the expected addresses
    // without any use of the offline secret.
    ASSERT_TRUE(m_xpub.Derive(chain0, 0));
    for (uint32_t i = 0; i < 3; ++i) {
        CExtendedPubKey child;
        ASSERT_TRUE(chain0.Derive(child, i));
        EXPECT_EQ(init.result["address_lookahead"][i].get_str(), EncodeParentDestination(PKHash(child.pubkey)));
    }

    Fund(*m_legacy, 5 * COIN);
    // 0.00099999 is one smallest unit under the limit; the loop below sends 0.001 itself and
    // succeeds.
    RpcOutcome out = Call("sendtomainchain", Args("", "0.00099999"), "legacy");
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Invalid amount for send, must send more than 0.00100000 DRX");
    EXPECT_EQ(Call("sendtomainchain", Args("x", "1"), "legacy").message(),
              "`address` argument must be \"\" for PAK-enabled networks as the address is generated automatically.");

    // The loop value is both the index the send must use and the position of its address in the
    // lookahead. After the send the stored counter is one higher, so the rounds leave it at 1 and
    // then 2.
    for (int expected = 0; expected < 2; ++expected) {
        out = Call("sendtomainchain", Args("", expected == 0 ? "0.001" : "0.5"), "legacy");
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"txid", "rudezu_address", "bip32_counter", "rudezu_descriptor"}));
        EXPECT_EQ(out.result["bip32_counter"].get_str(), std::to_string(expected));
        EXPECT_EQ(out.result["rudezu_address"].get_str(), init.result["address_lookahead"][expected].get_str());
        EXPECT_EQ(Counter(), expected + 1);
    }

    // A send that fails gives its index back: the next peg-out uses it.
    out = Call("sendtomainchain", Args("", "1000"), "legacy");
    EXPECT_EQ(out.code(), -6) << out.message();
    EXPECT_EQ(Counter(), 2);
    out = Call("sendtomainchain", Args("", "0.1", false, true), "legacy");
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.getKeys(),
              (std::vector<std::string>{"txid", "fee_reason", "rudezu_address", "bip32_counter", "rudezu_descriptor"}));
    EXPECT_EQ(out.result["bip32_counter"].get_str(), "2");
}

TEST_F(PakTest, InitPegoutWalletRefusals)
{
    const std::string xpub = EncodeExtPubKey(m_xpub);
    struct Case {
        UniValue params;
        std::string wallet;
        int code;
        std::string message;
    };
    // The rows vary the wallet type, online key, counter and descriptor. Key 77 is a valid key
    // that was never imported, 1000000001 and -1 lie just outside the counter's range, and the
    // step *h is hardened, which cannot be derived from a public key.
    const std::vector<Case> cases{
        {Args(xpub), "w", -4, "This type of wallet does not support this command"},
        {Args(xpub, 0, "02"), "legacy", -4, "Error: Given marlith_pak is not valid."},
        {Args(xpub, 0, KeyHex(pegtest::KeyFromByte(77).GetPubKey())), "legacy", -4, "Error: marlith_pak could not be found in wallet"},
        {Args(xpub, 1000000001, OnlineHex()), "legacy", -8, "bip32_counter must be between 0 and 1,000,000,000, inclusive."},
        {Args(xpub, -1, OnlineHex()), "legacy", -8, "bip32_counter must be between 0 and 1,000,000,000, inclusive."},
        {Args("pkh(" + xpub + "/0)", 0, OnlineHex()), "legacy", -8, "rudezu_descriptor must be a ranged descriptor."},
        {Args("pkh(" + xpub + "/0/*h)", 0, OnlineHex()), "legacy", -4,
         "Could not generate lookahead addresses with descriptor. Are there hardened derivations after the xpub?"},
        {Args("wsh(pk(" + xpub + "/0/*))", 0, OnlineHex()), "legacy", -8,
         "rudezu_descriptor is not of any type supported: pkh(<xpub>), sh(wpkh(<xpub>)), wpkh(<xpub>), or <xpub>."},
        {Args("nonsense", 0, OnlineHex()), "legacy", -8, ""},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("initpegoutwallet", c.params, c.wallet);
        EXPECT_EQ(out.code(), c.code) << c.params.write() << " " << out.message();
        // An empty expected message means that only the code is compared, as for the descriptor
        // that does not parse.
        if (!c.message.empty()) {
            EXPECT_EQ(out.message(), c.message) << c.params.write();
        }
    }
    // Still the value of a wallet that was never initialised, so none of the refused calls stored
    // a counter. The send that follows is refused for the same reason.
    EXPECT_EQ(Counter(), -1);
    EXPECT_EQ(Call("sendtomainchain", Args("", "1"), "legacy").message(),
              "Pegout authorization for this wallet has not been set. Please call `initpegoutwallet` with the appropriate arguments "
              "first.");
    // Accepted: the bound itself, and a checksum that is not stored.
    ASSERT_TRUE(Call("initpegoutwallet", Args(xpub, 1000000000, OnlineHex()), "legacy").ok());
}

TEST_F(PakTest, PegoutKeysSumTheSecretsAndProveTheSubKey)
{
    const CKey offline = pegtest::KeyFromByte(12);
    const CKey parent = pegtest::KeyFromByte(13);
    ASSERT_TRUE(Call("importprivkey", Args(EncodeSecret(offline), "", false), "legacy").ok());
    const std::string parent_wif = EncodeSecret(parent);
    // Capture starts after the offline key was imported, so it covers the getpegoutkeys and
    // generatepegoutproof calls that follow.
    LogCapture log;

    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // The rows move from form to content: 64 digits are two short of 66, an x coordinate of all f
    // digits is above the field prime and so no point, and key 78 is valid but not in the wallet.
    // Dropping the first character of the private key text breaks its encoding.
    const std::vector<Case> cases{
        {Args(parent_wif), -3, "offlinepubkey must be hex string of size 66"},
        {Args(parent_wif, std::string(64, 'a')), -3, "offlinepubkey must be hex string of size 66"},
        {Args(parent_wif, "02" + std::string(64, 'f')), -3, "offlinepubkey is not a valid pubkey"},
        {Args(parent_wif, KeyHex(pegtest::KeyFromByte(78).GetPubKey())), -4, "Offline key can not be found in wallet"},
        {Args(parent_wif.substr(1), KeyHex(offline.GetPubKey())), -5, "Private key outside allowed range"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("getpegoutkeys", c.params, "legacy");
        EXPECT_EQ(out.code(), c.code) << out.message();
        EXPECT_EQ(out.message(), c.message);
    }
    const RpcOutcome keys = Call("getpegoutkeys", Args(parent_wif, KeyHex(offline.GetPubKey())), "legacy");
    ASSERT_TRUE(keys.ok()) << keys.message();
    EXPECT_EQ(keys.result.getKeys(), (std::vector<std::string>{"sumkey", "drxpubkey", "drxaddress"}));
    EXPECT_EQ(keys.result["drxpubkey"].get_str(), KeyHex(parent.GetPubKey()));
    EXPECT_EQ(keys.result["drxaddress"].get_str(), EncodeParentDestination(PKHash(parent.GetPubKey())));
    // The sum comes back as an encoded private key and must itself be a valid one before its
    // public key is compared.
    const CKey sum = DecodeSecret(keys.result["sumkey"].get_str());
    ASSERT_TRUE(sum.IsValid());
    // (a + b) G = A + B.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    secp256k1_pubkey a, b;
    const CPubKey a_key = offline.GetPubKey(), b_key = parent.GetPubKey();
    ASSERT_EQ(secp256k1_ec_pubkey_parse(ctx, &a, a_key.data(), a_key.size()), 1);
    ASSERT_EQ(secp256k1_ec_pubkey_parse(ctx, &b, b_key.data(), b_key.size()), 1);
    // The curve library adds the two public points on its own, so the expected key does not depend
    // on the wallet's adding of secrets.
    const secp256k1_pubkey* both[2] = {&a, &b};
    secp256k1_pubkey combined;
    ASSERT_EQ(secp256k1_ec_pubkey_combine(ctx, &combined, both, 2), 1);
    unsigned char out[33];
    size_t len = sizeof(out);
    ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, out, &len, &combined, SECP256K1_EC_COMPRESSED), 1);
    secp256k1_context_destroy(ctx);
    EXPECT_EQ(ToHexString(std::span<const uint8_t>(out, len)), KeyHex(sum.GetPubKey()));

    // The proof for a one-entry list: 1 + 32 * 2 bytes. Its secrets sign for
    // sub key + offline key i, so the list's offline key must be -A here:
    // the PAK entry of this chain pairs -master with the online key, so the
    // proof of this manual pair is refused by its own verification.
    const RpcOutcome proof = Call("generatepegoutproof", Args(keys.result["sumkey"], KeyHex(parent.GetPubKey()), OnlineHex()), "legacy");
    EXPECT_EQ(proof.code(), -4);
    // Each call spoils a different argument and must get its own message. The offline key is a
    // well-formed public key, yet it is refused as the online key because the list does not hold
    // it there.
    EXPECT_EQ(Call("generatepegoutproof", Args(keys.result["sumkey"], "zz", OnlineHex()), "legacy").message(), "drxpubkey must be hex string");
    EXPECT_EQ(Call("generatepegoutproof", Args(keys.result["sumkey"], KeyHex(parent.GetPubKey()), KeyHex(a_key)), "legacy").message(),
              "Given online key is not in Pegout Authorization Key List");
    EXPECT_EQ(Call("generatepegoutproof", Args("nope", KeyHex(parent.GetPubKey()), OnlineHex()), "legacy").message(),
              "Invalid summed private key encoding");

    // The secrets reach no log line and no error text.
    const std::string sum_text = keys.result["sumkey"].get_str();
    // Both secrets are searched for in the captured lines: the parent key passed in and the sum
    // handed back.
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find(parent_wif), std::string::npos) << line;
        EXPECT_EQ(line.find(sum_text), std::string::npos) << line;
    }
}

TEST(PegoutKeyPath, PathOfTheStoredDescriptor)
{
    struct Case {
        std::string descriptor;
        bool ok;
        std::vector<uint32_t> path;
    };
    const std::vector<Case> cases{
        {"pkh(K/0/*)", true, {0}},
        {"pkh(K/1/2h/*)", true, {1, 2 | 0x80000000u}},
        {"pkh(K/+7/*)", true, {7}},
        {"pkh(K/*)", true, {}},
        {"pkh([d34db33f/0]K/0/*)", false, {}},
        {"pkh(K//*)", false, {}},
        {"pkh(K/2147483648/*)", false, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> path;
        EXPECT_EQ(PegoutPathFromDescriptor(c.descriptor, path), c.ok) << c.descriptor;
        // After a refusal the content of path is not checked, so callers should not rely on it.
        if (c.ok) {
            EXPECT_EQ(path, c.path) << c.descriptor;
        }
    }
    FastRandomContext rng(/*fDeterministic=*/true);
    // Strings of 0 to 39 random bytes; the answer is ignored, as the parser only has to return.
    for (int i = 0; i < 500; ++i) {
        const std::vector<unsigned char> bytes = rng.randbytes(rng.randrange(40));
        std::vector<uint32_t> path;
        (void)PegoutPathFromDescriptor(std::string(bytes.begin(), bytes.end()), path);
    }
}

TEST(PegoutKeyPath, TweakSumIsThePublicDerivationAlongThePath)
{
    CKey seed_key = pegtest::KeyFromByte(3);
    CExtendedKey master;
    master.SetSeed(std::span<const std::byte>(reinterpret_cast<const std::byte*>(seed_key.begin()), 32));
    const CExtendedPubKey xpub = master.Neuter();

    std::vector<unsigned char> tweak;
    // With no steps there is nothing to add, so the tweak is 32 zero bytes and the key stays as it
    // is.
    ASSERT_TRUE(DerivePubTweak({}, xpub.pubkey, xpub.chaincode, tweak));
    EXPECT_EQ(tweak, std::vector<unsigned char>(32, 0));
    // An index with the top bit set is hardened and needs the private key, so it must be refused
    // both as the first step and after a plain one.
    EXPECT_FALSE(DerivePubTweak({0x80000000u}, xpub.pubkey, xpub.chaincode, tweak));
    EXPECT_FALSE(DerivePubTweak({0, 0x80000005u}, xpub.pubkey, xpub.chaincode, tweak));

    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    for (const uint32_t k : {0u, 1u, 7u, 1000u}) {
        // Each public step adds a multiple of the generator: K/0 is K + t0 G, and K/0/7 is K + (t0
        // + t7) G. The single tweak for {0, 7} must therefore carry K straight to the key that two
        // Derive calls reach.
        ASSERT_TRUE(DerivePubTweak({0, k}, xpub.pubkey, xpub.chaincode, tweak));
        CExtendedPubKey step0, stepk;
        ASSERT_TRUE(xpub.Derive(step0, 0));
        ASSERT_TRUE(step0.Derive(stepk, k));
        secp256k1_pubkey point;
        // The tweak is added to the point in place, so the master key is parsed afresh in each
        // round; otherwise the tweaks would pile up.
        ASSERT_EQ(secp256k1_ec_pubkey_parse(ctx, &point, xpub.pubkey.data(), xpub.pubkey.size()), 1);
        ASSERT_EQ(secp256k1_ec_pubkey_tweak_add(ctx, &point, tweak.data()), 1);
        unsigned char out[33];
        size_t len = sizeof(out);
        ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, out, &len, &point, SECP256K1_EC_COMPRESSED), 1);
        EXPECT_EQ(std::vector<unsigned char>(out, out + len), std::vector<unsigned char>(stepk.pubkey.begin(), stepk.pubkey.end()));
    }
    secp256k1_context_destroy(ctx);
}

} // namespace
