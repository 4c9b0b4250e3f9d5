// issueasset, reissueasset and destroyamount through the wallet table on the
// confidential chain: what lands in the wallet and the chain, the ids the
// results name, and each command's refusals in their order.
#include <test/util/http/loopback_http_server.h>
#include <test/walletrpc/send_fixture.h>

#include <assets/contract.h>
#include <chainparams_globals.h>
#include <crypto/sha256.h>
#include <issuance.h>
#include <random.h>
#include <util/strencodings.h>
#include <wallet/receive.h>
#include <wallet/spend.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace walletrpc_test;

namespace {

// Runs the asset commands against a funded wallet on a test node and checks the outcome from
// several sides: the command's result, the transaction kept by the wallet, the wallet's balance
// and, for registration, the request a local server received. A test usually issues through Issue,
// which also mines a block, then reads the transaction with Sent and the amounts with Held.
// Expected ids are computed again from the sent transaction, not copied from the result. The fee
// market flag and the argument store are process-wide, so what a test changes there has to be put
// back.
class AssetsTest : public SendRpcTest
{
protected:
    bool m_saved_any_asset_fees{false};

    void SetUp() override
    {
        // The base set-up comes first because Fund below needs the wallet it prepares.
        SendRpcTest::SetUp();
        // The policy asset pays unless a test opens the fee market.
        m_saved_any_asset_fees = g_con_any_asset_fees;
        g_con_any_asset_fees = false;
        Fund(*m_wallet, 20 * COIN);
    }
    // The flag goes back only after the base has been torn down, so the base part still runs under
    // the test's own setting.
    void TearDown() override
    {
        SendRpcTest::TearDown();
        g_con_any_asset_fees = m_saved_any_asset_fees;
    }

    // Returns the trusted balance of one asset in its smallest unit, so callers compare with
    // multiples of COIN. An asset that is not in the map counts as 0, not as a failure.
    CAmount Held(const CAsset& asset)
    {
        const Balance balance = GetBalance(*m_wallet, 0, true);
        const auto it = balance.m_mine_trusted.find(asset);
        return it == balance.m_mine_trusted.end() ? 0 : it->second;
    }
    // Looks the transaction up under the wallet lock, which it takes itself, and hands out a
    // shared pointer that stays usable after the lock is gone. It is null, with a failure
    // recorded, when the wallet does not know the id; most callers assert on it before reading.
    SharedTransaction Sent(const std::string& txid)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CWalletTx* wtx = m_wallet->GetWalletTx(uint256S(txid));
        EXPECT_NE(wtx, nullptr);
        return wtx ? wtx->tx : nullptr;
    }
    // Mines a block after a successful issuance, so that the new outputs are confirmed before the
    // test goes on. A refused call mines nothing, and the caller has to check the outcome itself.
    RpcOutcome Issue(const UniValue& params)
    {
        RpcOutcome out = Call("issueasset", params);
        if (out.ok()) m_node->Mine(wallet_test::ForeignScript());
        return out;
    }
};

// Returns a value, so it can only use EXPECT: gtest's ASSERT macros need a void function. Text
// that does not parse is reported and the test runs on.
UniValue Json(const std::string& text)
{
    UniValue v;
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

TEST_F(AssetsTest, IssueRefusalsInTheirOrder)
{
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // Holds the place of arguments that are left out. As the rows show, the order is asset amount,
    // token amount, blind, contract_hash, fee_asset, denomination, contract, supervision keys; a
    // place too few would test another argument.
    const UniValue null;
    const std::string hash(64, '1');
    // An empty message marks the row whose long registry text is checked by its beginning only.
    // The denominations 19 and -1 lie just outside 0 to 18. The contract in the mismatch row names
    // no precision, so the 8 in the message is the default that the given 2 is compared with.
    const std::vector<Case> cases{
        {Args(0, 0), -3, "Issuance must have one non-zero component"},
        {Args(-1, 1), -3, "Amount out of range"},
        {Args(1, 0, false, hash, null, null, Json(R"j({"name":"A","ticker":"A","domain":"a.example"})j")), -8,
         "Pass either contract or contract_hash, not both: contract_hash is what issueasset derives from contract."},
        {Args(1, 0, false, null, null, null, Json(R"j({"name":"A","ticker":"A","domain":"a.example","website":"x"})j")), -3,
         "Unexpected key website"},
        {Args(1, 0, false, null, null, null, Json(R"j({"name":"A","domain":"a.example"})j")), -8, "contract.ticker is required"},
        {Args(1, 0, false, null, null, null, Json(R"j({"name":"","ticker":"A","domain":"a.example"})j")), -8, ""},
        {Args(1, 0, false, null, null, 19), -8, "denomination must be between 0 and 18"},
        {Args(1, 0, false, null, null, -1), -8, "denomination must be between 0 and 18"},
        {Args(1, 0, false, null, null, 2, Json(R"j({"name":"A","ticker":"A","domain":"a.example"})j")), -8,
         "denomination (2) and contract precision (8) must match; they are the same thing"},
        {Args(1, 1, false, null, null, null, null, Json(R"j({"operationalkey":"00","recoverykey":"00"})j")), -8,
         "supervision keys must be 32-byte x-only public keys in hex"},
        {Args(1, 1, false, null, null, null, null, Json(R"j({"recoverykey":"00"})j")), -3, "Missing operationalkey"},
    };
    for (const Case& c : cases) {
        // The supervision rows expect complaints about the keys, which presupposes a chain where
        // supervised assets have a height set.
        ASSERT_GT(g_supervised_assets_height, 0);
        const RpcOutcome out = Call("issueasset", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write() << " " << out.message();
        if (!c.message.empty()) {
            EXPECT_EQ(out.message(), c.message) << c.params.write();
        } else {
            EXPECT_EQ(out.message().rfind("This contract would be rejected by the asset registry", 0), 0u) << out.message();
        }
    }
}

TEST_F(AssetsTest, OpenFeeMarketNeedsTheFeeAssetNamed)
{
    // Switched on after SetUp has funded the wallet; TearDown restores the earlier value.
    g_con_any_asset_fees = true;
    const RpcOutcome out = Call("issueasset", Args(1, 0));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message().rfind("Nothing in this transaction determines the fee asset, so it must be named: pass fee_asset.", 0), 0u);
    // The same call with only the fee asset added succeeds, so the missing name was the sole
    // reason for the refusal.
    const RpcOutcome named = Call("issueasset", Args(1, 0, false, UniValue(), m_pegged.GetHex()));
    EXPECT_TRUE(named.ok()) << named.message();
}

TEST_F(AssetsTest, IssueWithAContractCommitsItsCanonicalTextAndHash)
{
    const UniValue null;
    // The domain is given in mixed case on purpose: the contract, proof address and proof line
    // must all show it in lower case.
    const RpcOutcome out =
        Issue(Args(100, 1, false, null, null, null, Json(R"j({"name":"Gold (troy ounce)","ticker":"GOLD","domain":"Gold.Example.COM"})j")));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"txid", "vin", "entropy", "asset", "token", "contract", "contract_hash",
                                                              "proof_url", "proof_line"}));
    const std::string asset_hex = out.result["asset"].get_str();
    EXPECT_EQ(out.result["contract"]["entity"]["domain"].get_str(), "gold.example.com");
    // No precision was passed, so this is the default filled in by the command.
    EXPECT_EQ(out.result["contract"]["precision"].getInt<int>(), 8);
    EXPECT_EQ(out.result["proof_url"].get_str(), "https://gold.example.com/.well-known/korvane-asset-proof-" + asset_hex);
    EXPECT_EQ(out.result["proof_line"].get_str(),
              "Authorize linking the domain name gold.example.com to the Korvane asset " + asset_hex);

    const SharedTransaction tx = Sent(out.result["txid"].get_str());
    ASSERT_TRUE(tx);
    std::string stored;
    {
        // The contract's text is kept with the wallet's transaction. It is copied out under the
        // lock and examined afterwards.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        stored = m_wallet->GetWalletTx(tx->GetHash())->mapValue.at("assetcontract");
    }
    unsigned char digest[32];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(stored.data()), stored.size()).Finalize(digest);
    // The hash is taken over the stored bytes, so one different space or key order would change
    // it. The digest is written in byte order, unlike uint256's GetHex, which prints the bytes
    // reversed.
    EXPECT_EQ(ToHexString(std::span<const uint8_t>(digest, 32)), out.result["contract_hash"].get_str());
    EXPECT_EQ(stored, CanonicalJSON(out.result["contract"]));

    // The ids follow from input 0 and the contract hash.
    uint256 entropy;
    // The entropy comes from the output spent by input 0 and the contract hash, and the asset id
    // from the entropy alone. Changing either the input or the contract therefore gives another
    // asset.
    GenerateAssetEntropy(entropy, tx->vin[0].prevout, GetContractHash(out.result["contract"]));
    EXPECT_EQ(out.result["entropy"].get_str(), entropy.GetHex());
    CAsset asset;
    CalculateAsset(asset, entropy);
    EXPECT_EQ(asset_hex, asset.GetHex());
    // Amounts are passed in whole units: 100 in the call is 100 * COIN in the balance.
    EXPECT_EQ(Held(asset), 100 * COIN);
    EXPECT_EQ(Held(CAsset(uint256S(out.result["token"].get_str()))), 1 * COIN);
}

TEST_F(AssetsTest, SupervisedIssuancePaysExplicitOutputsWhereAddressesAreBlinded)
{
    // The wallet's new addresses carry blinding keys on this chain; a
    // supervised asset must still land in explicit outputs.
    ASSERT_GT(g_supervised_assets_height, 0);
    std::vector<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        const RpcOutcome address = Call("getnewaddress", Args());
        ASSERT_TRUE(address.ok()) << address.message();
        const RpcOutcome info = Call("getaddressinfo", Args(address.result.get_str()));
        ASSERT_TRUE(info.ok()) << info.message();
        // A compressed key is 66 hex digits; dropping the first two, its parity byte, leaves the
        // 64 digits of the 32-byte x-only key that supervision asks for.
        keys.push_back(info.result["pubkey"].get_str().substr(2));
    }
    // Both keys have to be given: a missing operational key is refused in the table above.
    UniValue supervision(UniValue::VOBJ);
    supervision.pushKV("operationalkey", keys[0]);
    supervision.pushKV("recoverykey", keys[1]);
    const UniValue null;
    const RpcOutcome out = Issue(Args(100, 1, false, null, null, null, null, supervision));
    ASSERT_TRUE(out.ok()) << out.message();
    const CAsset asset(uint256S(out.result["asset"].get_str()));
    const CAsset token(uint256S(out.result["token"].get_str()));
    const SharedTransaction tx = Sent(out.result["txid"].get_str());
    ASSERT_TRUE(tx);
    // The asset and the token each in one explicit, non-zero output; no
    // output of the transaction carries a commitment.
    int paid = 0;
    for (const CTxOut& txout : tx->vout) {
        EXPECT_TRUE(txout.nAsset.IsExplicit() && txout.nValue.IsExplicit()) << CTransaction(*tx).ToString();
        // The expectation above has already recorded the failure; this skip is needed because
        // GetAsset and GetAmount below are meant for explicit fields only.
        if (!txout.nAsset.IsExplicit() || !txout.nValue.IsExplicit()) continue;
        const CAsset held = txout.nAsset.GetAsset();
        // Outputs of other assets, such as the fee or change, are passed over. The count of 2 is
        // one output for the asset and one for the token.
        if ((held == asset || held == token) && txout.nValue.GetAmount() > 0) ++paid;
    }
    EXPECT_EQ(paid, 2);
}

TEST_F(AssetsTest, ReportedTokenIsTheOneTheWalletHolds)
{
    // The token's kind follows whether the sent issuance's amount is a
    // commitment, not the blind argument: with and without an asset amount
    // the reported token is the one the wallet receives.
    for (const CAmount asset_amount : {CAmount(0), CAmount(5)}) {
        // The loop's 0 and 5 are whole units as well. Blinding is asked for both times, but with 0
        // there is no asset amount to turn into a commitment.
        const RpcOutcome out = Issue(Args(asset_amount, 2, true));
        ASSERT_TRUE(out.ok()) << out.message();
        const CAsset token(uint256S(out.result["token"].get_str()));
        EXPECT_EQ(Held(token), 2 * COIN) << asset_amount;
        const SharedTransaction tx = Sent(out.result["txid"].get_str());
        uint256 entropy;
        // No contract was passed, so a default uint256 goes in where the contract hash would.
        GenerateAssetEntropy(entropy, tx->vin[0].prevout, uint256());
        const bool committed = tx->vin[0].assetIssuance.nAmount.IsCommitment();
        CAsset expected;
        // One entropy has two possible token ids, and the flag picks between them. It is read from
        // the sent input, so the expected id follows the real transaction; a wrong choice in the
        // result would name a token nobody holds.
        CalculateReissuanceToken(expected, entropy, committed);
        EXPECT_EQ(token, expected);
    }
}

TEST_F(AssetsTest, ReissueGrowsTheAssetAndKeepsTheTokens)
{
    const RpcOutcome issued = Issue(Args(10, 3));
    ASSERT_TRUE(issued.ok()) << issued.message();
    const CAsset asset(uint256S(issued.result["asset"].get_str()));
    const CAsset token(uint256S(issued.result["token"].get_str()));

    // Reissuing spends a token output as proof of the right to do so and pays it back to the
    // wallet. The asset therefore grows from 10 to 10 + 4 = 14, while the tokens stay at 3.
    RpcOutcome out = Call("reissueasset", Args(asset.GetHex(), 4));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"txid", "vin"}));
    m_node->Mine(wallet_test::ForeignScript());
    EXPECT_EQ(Held(asset), 14 * COIN);
    EXPECT_EQ(Held(token), 3 * COIN);

    // An amount of zero, a token in place of its asset, an unknown label and a value that is no
    // string are each refused for their own reason. The first two name things the wallet really
    // holds.
    EXPECT_EQ(Call("reissueasset", Args(asset.GetHex(), 0)).message(), "Reissuance must create a non-zero amount.");
    EXPECT_EQ(Call("reissueasset", Args(token.GetHex(), 1)).message(), "Asset given is a reissuance token type and can not be reissued.");
    out = Call("reissueasset", Args("nosuchlabel", 1));
    EXPECT_EQ(out.code(), -4);
    EXPECT_EQ(out.message(), "Asset reissuance token definition could not be found in wallet.");
    EXPECT_EQ(Call("reissueasset", Args(5, 1)).message(), "JSON value is not a string as expected");
}

TEST_F(AssetsTest, ListIssuancesShowsIssuesAndReissuesWithTheirContract)
{
    // The wallet is funded already, so this shows that ordinary receipts are not listed as
    // issuances.
    EXPECT_EQ(Call("listissuances", UniValue(UniValue::VARR)).result.size(), 0u);
    const UniValue null;
    const RpcOutcome named = Issue(Args(10, 1, false, null, null, null, Json(R"j({"name":"Tin","ticker":"TIN","domain":"tin.example"})j")));
    ASSERT_TRUE(named.ok()) << named.message();
    // Has no contract and no token and asks for blinding, to contrast with the first issue.
    const RpcOutcome plain = Issue(Args(3, 0, true));
    ASSERT_TRUE(plain.ok()) << plain.message();
    const std::string asset = named.result["asset"].get_str();
    // No block is mined after this, so the entry must show up while the reissuance is still
    // unconfirmed.
    ASSERT_TRUE(Call("reissueasset", Args(asset, 2)).ok());

    const RpcOutcome all = Call("listissuances", UniValue(UniValue::VARR));
    ASSERT_TRUE(all.ok()) << all.message();
    // Two issues and one reissue.
    EXPECT_EQ(all.result.size(), 3u);
    // A filter that names no known asset is ignored: the full list comes back, not an empty one or
    // an error.
    EXPECT_EQ(Call("listissuances", Args("nosuchlabel")).result.size(), 3u);

    const RpcOutcome one = Call("listissuances", Args(asset));
    ASSERT_EQ(one.result.size(), 2u);
    // The entries are told apart by their flag, so no order between them is assumed. Both carry
    // the entropy of the first issue, since a reissuance makes more of the same asset.
    for (const UniValue& item : one.result.getValues()) {
        EXPECT_EQ(item["asset"].get_str(), asset);
        EXPECT_EQ(item["entropy"].get_str(), named.result["entropy"].get_str());
        if (item["isreissuance"].get_bool()) {
            // A reissuance entry has no token and no contract fields at all. The amount is the 2
            // added here, not the new total of 12.
            EXPECT_EQ(item.getKeys(), (std::vector<std::string>{"isreissuance", "entropy", "txid", "vin", "asset", "assetamount",
                                                                "denomination", "assetblinds"}));
            EXPECT_EQ(item["assetamount"].getValStr(), "2.00000000");
        } else {
            EXPECT_EQ(item.getKeys(), (std::vector<std::string>{"isreissuance", "token", "tokenamount", "tokenblinds", "entropy",
                                                                "txid", "vin", "asset", "contract", "assetamount", "denomination",
                                                                "assetblinds"}));
            EXPECT_EQ(item["token"].get_str(), named.result["token"].get_str());
            EXPECT_EQ(item["contract"].write(), named.result["contract"].write());
            EXPECT_EQ(item["assetamount"].getValStr(), "10.00000000");
        }
    }
    // Blinding was asked for, yet the wallet lists the real amount of its own issuance.
    const RpcOutcome blinded = Call("listissuances", Args(plain.result["asset"].get_str()));
    ASSERT_EQ(blinded.result.size(), 1u);
    EXPECT_EQ(blinded.result[0]["assetamount"].getValStr(), "3.00000000");
    EXPECT_EQ(Call("listissuances", Args(5)).code(), -1);
}

TEST_F(AssetsTest, DestroyBurnsAnExplicitAmountWithItsComment)
{
    const RpcOutcome issued = Issue(Args(10, 0));
    ASSERT_TRUE(issued.ok()) << issued.message();
    const CAsset asset(uint256S(issued.result["asset"].get_str()));

    // The final true asks for the detailed result, an object with the fee reason. The later call
    // leaves it out and gets the bare transaction id as a string.
    RpcOutcome out = Call("destroyamount", Args(asset.GetHex(), 3, "burn it", true));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"txid", "fee_reason"}));
    const SharedTransaction tx = Sent(out.result["txid"].get_str());
    ASSERT_TRUE(tx);
    size_t burns = 0;
    for (const CTxOut& txout : tx->vout) {
        // The burn output is matched on its whole script, a lone OP_RETURN, so an output carrying
        // data after it would not count. Amount and asset have to be explicit for the reads below.
        if (txout.scriptPubKey == CScript() << OP_RETURN) {
            ++burns;
            EXPECT_TRUE(txout.nValue.IsExplicit());
            EXPECT_EQ(txout.nValue.GetAmount(), 3 * COIN);
            EXPECT_EQ(txout.nAsset.GetAsset(), asset);
        }
    }
    EXPECT_EQ(burns, 1u);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The comment is kept in the wallet's own record of the transaction; the matched burn
        // script has no room for it.
        EXPECT_EQ(m_wallet->GetWalletTx(tx->GetHash())->mapValue.at("comment"), "burn it");
    }
    m_node->Mine(wallet_test::ForeignScript());
    // 10 issued less 3 destroyed.
    EXPECT_EQ(Held(asset), 7 * COIN);

    out = Call("destroyamount", Args(asset.GetHex(), 1, ""));
    ASSERT_TRUE(out.ok()) << out.message();
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // An empty comment leaves no entry at all, not an empty one.
        EXPECT_EQ(m_wallet->GetWalletTx(uint256S(out.result.get_str()))->mapValue.count("comment"), 0u);
    }
    EXPECT_EQ(Call("destroyamount", Args(asset.GetHex(), 0)).message(), "Invalid amount to destroy");
    out = Call("destroyamount", Args("nosuchlabel", 1));
    EXPECT_EQ(out.code(), -6);
}

TEST_F(AssetsTest, RegisterAssetSubmitsOutsideTheWalletLockAndReadsTheVerdict)
{
    const UniValue null;
    // The contract given here is the one registerasset must later find in the wallet, as the calls
    // below pass only the asset id.
    const RpcOutcome issued = Issue(Args(10, 0, false, null, null, null, Json(R"j({"name":"Lead","ticker":"LEAD","domain":"lead.example"})j")));
    ASSERT_TRUE(issued.ok()) << issued.message();
    const std::string asset = issued.result["asset"].get_str();

    LoopbackHttpServer registry;
    // The configured address ends in a file name, while base below ends at the slash. The results
    // are compared with base, so the file name must have been dropped.
    g_args.ForceSetArg("-assetregistryurl", "http://127.0.0.1:" + std::to_string(registry.Port()) + "/index.json");
    struct Reply {
        int status;
        std::string body;
    };
    // Shared with the responder by reference, so setting it before a call decides what the server
    // answers to that call.
    Reply reply{200, ""};
    bool lock_free_during_post = false;
    registry.SetResponder([&](const LoopbackHttpServer::Request&) {
        // Another thread can take the wallet lock while the registry answers.
        std::unique_lock lock(m_wallet->m_wallet_mutex, std::try_to_lock);
        lock_free_during_post = lock.owns_lock();
        return LoopbackHttpServer::Response{reply.status, reply.body};
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(registry.Port()) + "/";

    reply = {200, R"j({"verified":true,"proof_url":"https://lead.example/p"})j"};
    RpcOutcome out = Call("registerasset", Args(asset));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_TRUE(lock_free_during_post);
    EXPECT_EQ(out.result.write(), R"j({"verified":true,"registry":")j" + base + R"j(","proof_url":"https://lead.example/p"})j");
    // Exactly one request was made, and its body carries the asset id and the same contract that
    // issueasset returned.
    ASSERT_EQ(registry.Requests().size(), 1u);
    UniValue sent;
    ASSERT_TRUE(sent.read(registry.Requests()[0].body));
    EXPECT_EQ(sent["asset_id"].get_str(), asset);
    EXPECT_EQ(sent["contract"].write(), issued.result["contract"].write());

    struct Case {
        Reply reply;
        std::string result;
        std::string error;
    };
    // Only a JSON true counts as verified, so the string "true" does not. A reply that is an
    // object gets the explaining detail, while the plain text "fine" gets none. On an error status
    // the message is the reply's error field, else the body cut to 500 characters (2000 become
    // 500), else the status for an empty body.
    const std::vector<Case> cases{
        {{200, "{}"}, R"j({"verified":false,"registry":")j" + base +
                          R"j(","detail":"The registry accepted the submission but does not vouch for the asset yet."})j", ""},
        {{200, "fine"}, R"j({"verified":false,"registry":")j" + base + R"j("})j", ""},
        {{200, R"j({"verified":"true"})j"}, R"j({"verified":false,"registry":")j" + base +
                          R"j(","detail":"The registry accepted the submission but does not vouch for the asset yet."})j", ""},
        {{400, R"j({"error":"ticker taken"})j"}, "", "The registry at " + base + " refused this asset: ticker taken"},
        {{500, ""}, "", "The registry at " + base + " refused this asset: HTTP 500"},
        {{403, std::string(2000, 'x')}, "", "The registry at " + base + " refused this asset: " + std::string(500, 'x')},
    };
    for (const Case& c : cases) {
        reply = c.reply;
        out = Call("registerasset", Args(asset));
        // An empty error marks a row that must succeed. A 200 without a vouching reply is still a
        // success, with verified false.
        if (c.error.empty()) {
            ASSERT_TRUE(out.ok()) << out.message();
            EXPECT_EQ(out.result.write(), c.result);
        } else {
            EXPECT_EQ(out.code(), -1);
            EXPECT_EQ(out.message(), c.error);
        }
    }

    // Random, cut and mistyped replies are read without a crash.
    FastRandomContext rng(/*fDeterministic=*/true);
    // These have wrong types for known fields, an array in place of an object, cut-off text and
    // very deep nesting.
    const std::vector<std::string> bodies{R"j({"verified":1,"proof_url":5,"error":[1]})j", R"j({"error":true})j", R"j({"error":null})j",
                                          R"j([1,2])j", R"j({"verified":tr)j", std::string(100000, '{')};
    for (int i = 0; i < 30; ++i) {
        const std::vector<unsigned char> random = rng.randbytes(rng.randrange(64));
        // The first six turns use the bodies above, the other 24 random bytes of length 0 to 63.
        // Every third turn answers 200 and the rest 400 + i: turn 1 gives 401, turn 3 gives 200
        // again.
        reply = {int(i % 3 == 0 ? 200 : 400 + i), i < int(bodies.size()) ? bodies[size_t(i)] : std::string(random.begin(), random.end())};
        out = Call("registerasset", Args(asset));
        // Either outcome will do, as long as a failure comes as the ordinary error -1.
        EXPECT_TRUE(out.ok() || out.code() == -1) << out.message();
    }

    // Cutting one character leaves 63, which is refused on length before anything else matters.
    EXPECT_EQ(Call("registerasset", Args(asset.substr(1))).message(), "asset must be a 64-character hex asset id");
    // Issued without a contract, so the wallet has none to submit and says so.
    const RpcOutcome anonymous = Issue(Args(1, 0));
    EXPECT_EQ(Call("registerasset", Args(anonymous.result["asset"].get_str())).message().rfind("This wallet has no contract for that asset.", 0), 0u);
    // A contract passed explicitly takes the place of the stored one and is checked first; plain
    // text does not qualify.
    EXPECT_EQ(Call("registerasset", Args(asset, "text")).message().rfind("That contract would be refused: ", 0), 0u);

    // No registry at all: said so, with no empty place spliced in.
    g_args.LockSettings([](util::Settings& settings) { settings.forced_values.erase("assetregistryurl"); });
    out = Call("registerasset", Args(asset));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "Could not reach the asset registry: no asset registry is configured; set -assetregistryurl to the registry you want to use");

    // Nothing listens on this port, so the connection itself fails. Only the start of the message
    // is compared, because the port and the cause after it can vary.
    g_args.ForceSetArg("-assetregistryurl", "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort()) + "/");
    out = Call("registerasset", Args(asset));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message().rfind("Could not reach the asset registry at ", 0), 0u) << out.message();
    // Clears the address again, since g_args outlives this test.
    g_args.LockSettings([](util::Settings& settings) { settings.forced_values.erase("assetregistryurl"); });
}

} // namespace
