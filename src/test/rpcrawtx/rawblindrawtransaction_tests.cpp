// rawblindrawtransaction through the command table on a confidential chain:
// the decision between returning, dropping a lone key and blinding; real
// blinding checked by the amount rules and by the recipients' rewinds; the
// error table; peg-in inputs proven by a parent block; no blinder in any log
// line; random and truncated arguments.
#include <test/pegs/peg_fixture.h>
#include <test/primitives/robustness.h>
#include <test/rpcrawtx/rawtx_command_fixture.h>
#include <test/util/log_capture.h>

#include <blind.h>
#include <confidential_validation.h>
#include <core_io.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

/** An output an input spends, and what its owner knows of it. */
struct SpentCoin {
    // The output as the chain would hold it: explicit fields or commitments, depending on how
    // MakeCoin was called.
    CTxOut out;
    // Null when the value is explicit. This is the number by which the command decides whether an
    // input counts as blinded.
    uint256 value_blinder;
    // Null when the asset is explicit. It can be set while value_blinder is null, and such a coin
    // does not count as a blinded input.
    uint256 asset_blinder;
    CAsset asset;
    // Kept beside the output because a commitment does not reveal it, and the command has to be
    // told.
    CAmount amount{0};
};

/** A coin of amount in asset: explicit, or committed under fresh factors
 *  (value_blinded false with asset_blinded true commits the asset only). */
SpentCoin MakeCoin(CAmount amount, const CAsset& asset, bool value_blinded, bool asset_blinded)
{
    SpentCoin coin;
    coin.amount = amount;
    coin.asset = asset;
    coin.out.scriptPubKey = CScript() << OP_TRUE;
    // Chosen before the generator is made, since the generator is built from the asset and this
    // blinder.
    if (asset_blinded) coin.asset_blinder = GetRandHash();
    secp256k1_generator gen;
    // Runs for explicit assets too, because a value commitment needs the generator. With a null
    // blinder that is the asset's unblinded generator, and the next line replaces the commitment
    // with the plain asset id.
    MakeAssetCommitment(coin.out.nAsset, gen, asset, coin.asset_blinder);
    if (!asset_blinded) coin.out.nAsset.SetToAsset(asset);
    if (value_blinded) {
        coin.value_blinder = GetRandHash();
        secp256k1_pedersen_commitment commit;
        // The value is committed over gen, so this must follow the asset step. A commitment made
        // over another generator would not match the coin's asset, and the amounts could not
        // balance.
        MakeValueCommitment(coin.out.nValue, commit, coin.value_blinder, gen, amount);
    } else {
        coin.out.nValue.SetToAmount(amount);
    }
    return coin;
}

/** An output to a confidential address: its blinding key sits in the nonce. */
struct Recipient {
    // The private half stays with the test, so that ExpectBlinded can later open the output as its
    // owner would.
    CKey blinding;
    CTxOut out;
};

// Builds an unblinded output that asks to be blinded: amount and asset are explicit and the nonce
// holds the blinding public key.
Recipient MakeRecipient(CAmount amount, const CAsset& asset)
{
    Recipient r;
    r.blinding.MakeNewKey(true);
    CKey key;
    // The spending key is dropped on return. The output needs a well-formed script but is not
    // spent by these tests.
    key.MakeNewKey(true);
    r.out.nAsset.SetToAsset(asset);
    r.out.nValue.SetToAmount(amount);
    r.out.scriptPubKey = GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
    const CPubKey pub = r.blinding.GetPubKey();
    // Before blinding, the nonce field carries the recipient's 33-byte compressed key. Clearing it
    // is what turns a keyed output into a plain one, as the KEY_DROPPED rows expect.
    r.out.nNonce.vchCommitment.assign(pub.begin(), pub.end());
    return r;
}

// The nonce stays null, so the command must treat this output as unkeyed and leave it explicit.
CTxOut PlainOutput(CAmount amount, const CAsset& asset)
{
    CTxOut out;
    out.nAsset.SetToAsset(asset);
    out.nValue.SetToAmount(amount);
    out.scriptPubKey = CScript() << OP_TRUE;
    return out;
}

// An empty script is what marks an output as the fee, so this is a plain output with its script
// removed.
CTxOut FeeOutput(CAmount amount, const CAsset& asset)
{
    CTxOut out = PlainOutput(amount, asset);
    out.scriptPubKey.clear();
    return out;
}

// Results are compared as hex text, which covers every serialized field at once, witnesses
// included.
std::string Hex(const CMutableTransaction& mtx) { return TransactionToHex(CTransaction(mtx)); }

/** array with entry k replaced by value (nulls fill up to k). */
UniValue Replaced(const UniValue& array, size_t k, const UniValue& value)
{
    // Works on a copy, so one good argument list can serve many rows. Replacing index 6 of five
    // arguments loops to max(5, 7) = 7 entries: 0 to 4 are copied, 5 becomes null and 6 gets the
    // value.
    UniValue out(UniValue::VARR);
    for (size_t i = 0; i < std::max(array.size(), k + 1); ++i) out.push_back(i == k ? value : i < array.size() ? array[i] : UniValue());
    return out;
}

// Uses EXPECT because it returns a value, so after a failed decode the caller goes on with what
// was read. The message shows the first 80 digits only, since proofs make the full text very long.
CMutableTransaction FromHex(const std::string& hex)
{
    CMutableTransaction mtx;
    EXPECT_TRUE(DecodeHexTransaction(mtx, hex, false, true)) << hex.substr(0, 80);
    return mtx;
}

// The coins are not put into the chain state. The command learns about them through its arguments,
// so MakeCoin, Spending and Args must be given the same coins in the same order.
class RawBlindTest : public RawTxCommandFixture
{
protected:
    // Set here so that it is in place before the base SetUp runs.
    RawBlindTest() { m_confidential = true; }

    /** The asset the coins and outputs are in: the chain's pegged asset,
     *  or a made-up one on a chain without one. */
    CAsset m_asset;
    CAsset Asset() const { return m_asset; }

    void SetUp() override
    {
        RawTxCommandFixture::SetUp();
        // Comes after the base SetUp, because it reads the parameters of the chain that is
        // selected at that moment.
        UseChainAsset();
    }
    // m_asset is a copy and does not follow a later change of chain. Whoever selects another chain
    // has to call this again, as the peg-in fixture does.
    void UseChainAsset()
    {
        m_asset = Params().GetConsensus().pegged_asset;
        if (m_asset.IsNull()) m_asset = CAsset(uint256S(std::string(64, '5')));
    }

    /** A transaction spending coins (made-up outpoints) into outputs. */
    static CMutableTransaction Spending(const std::vector<SpentCoin>& coins, const std::vector<CTxOut>& outputs)
    {
        CMutableTransaction mtx;
        // A random txid for each input keeps the outpoints distinct without any funding
        // transaction.
        for (size_t i = 0; i < coins.size(); ++i) mtx.vin.emplace_back(COutPoint(GetRandHash(), uint32_t(i)));
        mtx.vout = outputs;
        return mtx;
    }

    /** The five arguments for mtx from what the coins' owner knows, then
     *  ignoreblindfail when given. */
    static UniValue Args(const std::string& hex, const std::vector<SpentCoin>& coins, std::optional<bool> ignore = std::nullopt)
    {
        // The order is fixed by the command: hex, value blinders, amounts, assets, asset blinders.
        // The four arrays run parallel to the inputs.
        UniValue params(UniValue::VARR);
        params.push_back(hex);
        UniValue vbf(UniValue::VARR), amounts(UniValue::VARR), assets(UniValue::VARR), abf(UniValue::VARR);
        for (const SpentCoin& coin : coins) {
            // A null blinder is written as 64 zeros, not as an empty string, so an explicit coin
            // still fills its slot and the counts match.
            vbf.push_back(coin.value_blinder.GetHex());
            // The command takes amounts in whole coins, so 50'000 base units are passed as 0.0005.
            amounts.push_back(AmountToJson(coin.amount));
            assets.push_back(coin.asset.GetHex());
            abf.push_back(coin.asset_blinder.GetHex());
        }
        params.push_back(vbf);
        params.push_back(amounts);
        params.push_back(assets);
        params.push_back(abf);
        if (ignore) {
            // ignoreblindfail is the seventh argument, so the unused sixth must be filled with
            // null to keep the position right.
            params.push_back(UniValue());
            params.push_back(*ignore);
        }
        return params;
    }

    RpcOutcome Blind(const CMutableTransaction& mtx, const std::vector<SpentCoin>& coins, std::optional<bool> ignore = std::nullopt)
    {
        return Call("rawblindrawtransaction", Args(Hex(mtx), coins, ignore));
    }

    /** Every recipient's output carries commitments and proofs and rewinds
     *  to what was asked under its blinding key; the amounts balance. */
    static void ExpectBlinded(const CMutableTransaction& blinded, const std::vector<CTxOut>& spent,
                              const std::vector<std::optional<Recipient>>& recipients)
    {
        // recipients has one entry per output, the fee included, with nullopt for those without a
        // key. Equal sizes also show that blinding added no output of its own.
        ASSERT_EQ(blinded.vout.size(), recipients.size());
        for (size_t j = 0; j < recipients.size(); ++j) {
            if (!recipients[j]) continue;
            const CTxOut& out = blinded.vout[j];
            // The output witness list may be shorter than the outputs, so the index is checked
            // before the proofs are read.
            ASSERT_LT(j, blinded.witness.vtxoutwit.size());
            const COutputWitness& proofs = blinded.witness.vtxoutwit[j];
            EXPECT_TRUE(out.nValue.IsCommitment()) << j;
            EXPECT_TRUE(out.nAsset.IsCommitment()) << j;
            EXPECT_FALSE(proofs.vchRangeproof.empty()) << j;
            EXPECT_FALSE(proofs.vchSurjectionproof.empty()) << j;
            CAmount amount = 0;
            uint256 vbf, abf;
            CAsset asset;
            // The rewind takes the recipient's private key, the nonce and the range proof, and
            // gives back the amount, the asset and both blinders. The ASSERT leaves this helper
            // alone, not the calling test.
            ASSERT_EQ(UnblindConfidentialPair(recipients[j]->blinding, out.nValue, out.nAsset, out.nNonce, out.scriptPubKey,
                                              proofs.vchRangeproof, amount, vbf, asset, abf),
                      1)
                << j;
            // The recipient still holds the output as it was before blinding, so its explicit
            // amount is what the rewind must find.
            EXPECT_EQ(amount, recipients[j]->out.nValue.GetAmount()) << j;
            EXPECT_EQ(asset, recipients[j]->out.nAsset.GetAsset()) << j;
        }
        // Rewinding proves each keyed output by itself. This check covers the transaction as a
        // whole, plain outputs and fee included, and needs spent in the order of the inputs.
        EXPECT_TRUE(VerifyAmounts(spent, CTransaction(blinded), false, nullptr, nullptr, false));
    }

    // Keeps the order of coins, which Spending also used for the inputs.
    static std::vector<CTxOut> SpentOutputs(const std::vector<SpentCoin>& coins)
    {
        std::vector<CTxOut> out;
        for (const SpentCoin& coin : coins) out.push_back(coin.out);
        return out;
    }
};

// The blinders of inputs and outputs must cancel out. A blinded input with no keyed output leaves
// nothing to absorb its blinder, and a single keyed output with no blinded input would be forced
// to a blinder that hides nothing.
const std::string kAddAnother = "Unable to blind transaction: Add another output to blind in order to complete the blinding.";
// Also the answer when there are more keyed outputs than one call can blind, so the text alone
// does not tell the two causes apart.
const std::string kAssetMissing =
    "Unable to blind transaction: Are you sure each asset type to blind is represented in the inputs?";

} // namespace

// The decision by blinded inputs (non-zero value blinder) and keyed outputs.
TEST_F(RawBlindTest, DecisionTable)
{
    // KEY_DROPPED means that the transaction comes back explicit with the lone key's nonce
    // cleared. UNCHANGED means the very same hex.
    enum class Outcome { UNCHANGED, KEY_DROPPED, BLINDED, ERROR };
    struct Row {
        const char* name;
        std::vector<std::pair<bool, bool>> inputs; //!< (value blinded, asset blinded) per input
        std::vector<bool> keyed;                   //!< per output before the fee
        std::optional<bool> ignore;
        Outcome outcome;
    };
    // ignoreblindfail decides the outcome for a lone keyed output without a blinded input: absent
    // or true drops the key, false is an error. A blinded input without a keyed output fails when
    // the flag is absent just as when it is false.
    const std::vector<Row> rows = {
        {"nothing to do", {{false, false}}, {false}, std::nullopt, Outcome::UNCHANGED},
        {"nothing to do, ignoreblindfail false", {{false, false}, {false, false}}, {false, false}, false, Outcome::UNCHANGED},
        {"blinded input, no keyed output", {{true, true}}, {false}, std::nullopt, Outcome::ERROR},
        {"blinded input, no keyed output, ignoreblindfail false", {{true, true}}, {false}, false, Outcome::ERROR},
        {"lone keyed output", {{false, false}}, {true, false}, std::nullopt, Outcome::KEY_DROPPED},
        {"lone keyed output, ignoreblindfail true", {{false, false}}, {false, true}, true, Outcome::KEY_DROPPED},
        {"lone keyed output, ignoreblindfail false", {{false, false}}, {true}, false, Outcome::ERROR},
        // Only the value blinder makes an input count as blinded.
        {"asset-only blinded input, lone keyed output", {{false, true}}, {true}, std::nullopt, Outcome::KEY_DROPPED},
        {"two keyed outputs, no blinded input", {{false, false}}, {true, true}, false, Outcome::BLINDED},
        {"blinded input, one keyed output", {{true, true}}, {true, false}, false, Outcome::BLINDED},
        {"two blinded inputs, two keyed outputs", {{true, true}, {true, true}}, {true, true}, std::nullopt, Outcome::BLINDED},
        {"mixed inputs, three keyed outputs", {{true, true}, {false, false}, {false, true}}, {true, false, true, true}, true,
         Outcome::BLINDED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<SpentCoin> coins;
        for (const auto& [value_blinded, asset_blinded] : row.inputs) coins.push_back(MakeCoin(50'000, Asset(), value_blinded, asset_blinded));
        // Inputs are worth 50'000 each. For the mixed row that gives 150'000 in, 1'000 fee and
        // 149'000 / 4 = 37'250 for each of the four outputs.
        const CAmount total = CAmount(50'000 * coins.size());
        const CAmount fee = 1'000;
        const CAmount each = (total - fee) / CAmount(row.keyed.size());
        std::vector<CTxOut> outputs;
        std::vector<std::optional<Recipient>> recipients;
        for (size_t j = 0; j < row.keyed.size(); ++j) {
            // The last output takes what the others leave, so inputs and outputs balance even if
            // the division has a remainder. In the mixed row it gets 149'000 - 3 * 37'250 =
            // 37'250.
            const CAmount amount = j + 1 == row.keyed.size() ? total - fee - each * CAmount(j) : each;
            if (row.keyed[j]) {
                recipients.push_back(MakeRecipient(amount, Asset()));
                outputs.push_back(recipients.back()->out);
            } else {
                // An empty entry keeps recipients in step with outputs, which ExpectBlinded relies
                // on when it pairs them by index.
                recipients.emplace_back();
                outputs.push_back(PlainOutput(amount, Asset()));
            }
        }
        // The fee comes last and gets its own empty recipient. Row.keyed does not include it, so
        // the loops over row.keyed stop before it.
        outputs.push_back(FeeOutput(fee, Asset()));
        recipients.emplace_back();
        const CMutableTransaction mtx = Spending(coins, outputs);

        const RpcOutcome out = Blind(mtx, coins, row.ignore);
        if (row.outcome == Outcome::ERROR) {
            EXPECT_EQ(out.code(), -8);
            EXPECT_EQ(out.message(), kAddAnother);
            // A refused call has no result to look at, so the row ends here.
            continue;
        }
        ASSERT_TRUE(out.ok()) << out.error.write();
        CMutableTransaction expected = mtx;
        if (row.outcome == Outcome::UNCHANGED) {
            EXPECT_EQ(out.result.get_str(), Hex(mtx));
        } else if (row.outcome == Outcome::KEY_DROPPED) {
            for (size_t j = 0; j < row.keyed.size(); ++j) {
                // The nonce is the sole field that may differ. Amount, asset and script must come
                // back exactly as they were sent.
                if (row.keyed[j]) expected.vout[j].nNonce.SetNull();
            }
            EXPECT_EQ(out.result.get_str(), Hex(expected));
        } else {
            const CMutableTransaction blinded = FromHex(out.result.get_str());
            EXPECT_EQ(blinded.vin.size(), mtx.vin.size());
            ExpectBlinded(blinded, SpentOutputs(coins), recipients);
            // Outputs without a key stay as they were.
            for (size_t j = 0; j < recipients.size(); ++j) {
                if (!recipients[j]) {
                    // Compares the whole output, so a changed nonce or script on an unkeyed output
                    // would fail too.
                    EXPECT_EQ(blinded.vout[j], mtx.vout[j]) << j;
                }
            }
        }
    }
}

TEST_F(RawBlindTest, AnswerIsTheTransactionAloneAndTwoCallsDiffer)
{
    // 70'000 covers 30'000 and 39'000 for the recipients and 1'000 for the fee.
    const std::vector<SpentCoin> coins{MakeCoin(70'000, Asset(), true, true)};
    const Recipient a = MakeRecipient(30'000, Asset());
    const Recipient b = MakeRecipient(39'000, Asset());
    const CMutableTransaction mtx = Spending(coins, {a.out, b.out, FeeOutput(1'000, Asset())});

    // Bytes after the transaction are not read.
    const CMutableTransaction plain = Spending({MakeCoin(5, Asset(), false, false)}, {PlainOutput(5, Asset())});
    // The coin made for the arguments is not the object used in the transaction, but an explicit
    // coin of 5 has the same null blinders, amount and asset, so the two agree. There is nothing
    // to blind, and the answer must be the plain hex without the four extra bytes.
    const RpcOutcome padded = Call("rawblindrawtransaction", Args(Hex(plain) + "deadbeef", {MakeCoin(5, Asset(), false, false)}));
    ASSERT_TRUE(padded.ok()) << padded.error.write();
    EXPECT_EQ(padded.result.get_str(), Hex(plain));

    const RpcOutcome first = Blind(mtx, coins);
    const RpcOutcome second = Blind(mtx, coins);
    ASSERT_TRUE(first.ok()) << first.error.write();
    ASSERT_TRUE(second.ok()) << second.error.write();
    // Blinding draws fresh random factors, so equal input gives different text. Both answers must
    // still open to the same amounts, which the loop below checks.
    EXPECT_NE(first.result.get_str(), second.result.get_str());
    for (const RpcOutcome* out : {&first, &second}) ExpectBlinded(FromHex(out->result.get_str()), SpentOutputs(coins), {a, b, std::nullopt});
}

TEST_F(RawBlindTest, CommittedOutputIsNotKeyedAndUpperCaseHexReads)
{
    // An output whose value is already a commitment keeps its nonce and is
    // not counted: with one blinded input and no other key, nothing to do.
    const std::vector<SpentCoin> coins{MakeCoin(10'000, Asset(), true, true)};
    Recipient committed = MakeRecipient(9'000, Asset());
    // An unrelated coin of the same amount lends its commitments, while committed keeps its own
    // key in the nonce. That gives an output with a key whose value is no longer explicit.
    const SpentCoin commitment = MakeCoin(9'000, Asset(), true, true);
    committed.out.nValue = commitment.out.nValue;
    committed.out.nAsset = commitment.out.nAsset;
    const CMutableTransaction mtx = Spending(coins, {committed.out, FeeOutput(1'000, Asset())});
    const RpcOutcome out = Blind(mtx, coins);
    // The same answer as the blinded input without a keyed output in DecisionTable, which shows
    // that the committed output was not counted.
    EXPECT_EQ(out.message(), kAddAnother);

    const std::vector<SpentCoin> two{MakeCoin(10'000, Asset(), true, true)};
    const Recipient a = MakeRecipient(4'000, Asset());
    const Recipient b = MakeRecipient(5'000, Asset());
    const CMutableTransaction keyed = Spending(two, {a.out, b.out, FeeOutput(1'000, Asset())});
    UniValue params = Args(Hex(keyed), two);
    // Goes through the four per-input arrays and skips index 2, the amounts, which are not hex.
    // The first entry of each other array is put back in upper case.
    for (size_t k = 1; k <= 4; ++k) {
        if (k == 2) continue;
        params = Replaced(params, k, Replaced(params[k], 0, AsciiToUpper(params[k][0].get_str())));
    }
    // The total blinder is never read, whatever it holds.
    params.push_back(UniValue(UniValue::VOBJ));
    const RpcOutcome blinded = Call("rawblindrawtransaction", params);
    ASSERT_TRUE(blinded.ok()) << blinded.error.write();
    ExpectBlinded(FromHex(blinded.result.get_str()), SpentOutputs(two), {a, b, std::nullopt});
}

TEST_F(RawBlindTest, OutputInAnAssetNoInputCarries)
{
    const CAsset other(uint256S(std::string(64, '7')));
    // The numbers add up, 5'000 + 4'000 + 1'000 = 10'000, but 4'000 of them are in an asset the
    // input does not have. A surjection proof has to link an output's asset to one of the inputs,
    // and here there is none to link to.
    const std::vector<SpentCoin> coins{MakeCoin(10'000, Asset(), true, true)};
    const Recipient a = MakeRecipient(5'000, Asset());
    const Recipient b = MakeRecipient(4'000, other);
    const RpcOutcome out = Blind(Spending(coins, {a.out, b.out, FeeOutput(1'000, Asset())}), coins);
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), kAssetMissing);
}

TEST_F(RawBlindTest, MoreKeyedOutputsThanOneCallBlindsIsAnError)
{
    const std::vector<SpentCoin> coins{MakeCoin(20'000'000, Asset(), true, true)};
    const Recipient r = MakeRecipient(1'000, Asset());
    // Copies of one recipient are enough, since the limit is on the number of keyed outputs and
    // not on distinct keys.
    std::vector<CTxOut> outputs(MAX_BLINDED_VALUES + 1, r.out);
    // The fee takes the remainder, so the amounts balance and the number of keyed outputs is the
    // one thing wrong.
    outputs.push_back(FeeOutput(20'000'000 - 1'000 * CAmount(MAX_BLINDED_VALUES + 1), Asset()));
    const RpcOutcome out = Blind(Spending(coins, outputs), coins);
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), kAssetMissing);
}

TEST_F(RawBlindTest, ErrorTable)
{
    // Two inputs, so that an array cut to one entry has the wrong length. The 15'000 covers 7'000
    // twice and the 1'000 fee.
    const std::vector<SpentCoin> coins{MakeCoin(10'000, Asset(), true, true), MakeCoin(5'000, Asset(), false, false)};
    const Recipient a = MakeRecipient(7'000, Asset());
    const Recipient b = MakeRecipient(7'000, Asset());
    const std::string hex = Hex(Spending(coins, {a.out, b.out, FeeOutput(1'000, Asset())}));
    const UniValue good = Args(hex, coins);
    // The unchanged arguments must succeed first. Otherwise a row below could fail for a reason
    // other than its one change.
    ASSERT_TRUE(Call("rawblindrawtransaction", good).ok());

    /** good with argument k replaced by value (entry of array k when entry >= 0). */
    auto with = [&](size_t k, const UniValue& value, int entry = -1) {
        // Without entry the whole argument is replaced, with it just one element of that array:
        // with(1, d63, 0) spoils the first value blinder and keeps the second. Index 6 lies past
        // the end, so Replaced puts a null at 5.
        return Replaced(good, k, entry < 0 ? value : Replaced(good[k], size_t(entry), value));
    };
    // Keeps the first entry alone, which leaves an array of one for two inputs.
    auto dropped = [&](size_t k) {
        UniValue shorter(UniValue::VARR);
        shorter.push_back(good[k][0]);
        return Replaced(good, k, shorter);
    };
    // A 32-byte value has 64 hex digits, so these are one digit too short and one too long.
    const std::string d63(63, 'a'), d65(65, 'a');
    struct Row {
        const char* name;
        UniValue params;
        int code;
        std::string message;
    };
    // with counts arguments from 0 while the messages count from 1, so index 0 shows up as
    // "argument 1". A non-string there is reported with empty quotes, not with its value.
    const std::vector<Row> rows = {
        {"hex not hex", with(0, "zz"), -8, "argument 1 must be hexadecimal string (not 'zz')"},
        {"hex odd", with(0, "abc"), -8, "argument 1 must be hexadecimal string (not 'abc')"},
        {"hex not a string", with(0, 5), -8, "argument 1 must be hexadecimal string (not '')"},
        {"no transaction", with(0, "00"), -22, "TX decode failed"},
        {"blinders not an array", with(1, "x"), -1, "JSON value is not an array as expected"},
        {"amounts not an array", with(2, 1), -1, "JSON value is not an array as expected"},
        {"assets not an array", with(3, UniValue(UniValue::VOBJ)), -1, "JSON value is not an array as expected"},
        {"asset blinders not an array", with(4, true), -1, "JSON value is not an array as expected"},
        {"ignoreblindfail not a boolean", with(6, "yes"), -1, "JSON value is not a boolean as expected"},
        {"blinder count", dropped(1), -8, "Invalid parameter: one (potentially empty) input blind for each input must be provided"},
        {"amount count", dropped(2), -8, "Invalid parameter: one (potentially empty) input amount for each input must be provided"},
        {"asset count", dropped(3), -8, "Invalid parameter: one (potentially empty) input asset id for each input must be provided"},
        {"asset blinder count", dropped(4), -8,
         "Invalid parameter: one (potentially empty) input asset blind for each input must be provided"},
        {"blinder not a string", with(1, 3, 1), -8, "input blinds must be an array of hex strings"},
        {"asset blinder not a string", with(4, UniValue(), 0), -8, "input asset blinds must be an array of hex strings"},
        {"asset not a string", with(3, UniValue(UniValue::VARR), 1), -8, "input asset ids must be an array of hex strings"},
        {"blinder of 63 digits", with(1, d63, 0), -8, "input blinds must be an array of 32-byte hex-encoded strings"},
        {"blinder of 65 digits", with(1, d65, 1), -8, "input blinds must be an array of 32-byte hex-encoded strings"},
        {"asset blinder not hex", with(4, std::string(63, 'a') + "g", 0), -8,
         "input asset blinds must be an array of 32-byte hex-encoded strings"},
        {"asset of 65 digits", with(3, d65, 0), -8, "input asset ids must be an array of 32-byte hex-encoded strings"},
        {"amount not a number", with(2, true, 0), -3, "Amount is not a number or string"},
        {"amount not an amount", with(2, "1.2.3", 1), -3, "Invalid amount"},
        {"amount negative", with(2, -1, 0), -3, "Amount out of range"},
        {"amount above the money maximum", with(2, 1'000'000'000, 0), -3, "Amount out of range"},
    };
    for (const Row& row : rows) {
        const RpcOutcome out = Call("rawblindrawtransaction", row.params);
        EXPECT_EQ(out.code(), row.code) << row.name << ": " << out.error.write();
        EXPECT_EQ(out.message(), row.message) << row.name;
    }

    // Fewer than five or more than seven arguments: the help text.
    UniValue four(UniValue::VARR);
    // Leaves out the asset blinders, the last required argument.
    for (size_t k = 0; k < 4; ++k) four.push_back(good[k]);
    // rfind with position 0 can match at the start only, so this tests that the message begins
    // with the usage line.
    EXPECT_EQ(Call("rawblindrawtransaction", four).message().rfind("rawblindrawtransaction \"hexstring\"", 0), 0u);
    // with(6, true) has seven entries, the most that is accepted, so the one pushed next is the
    // eighth.
    UniValue eight = with(6, true);
    eight.push_back(1);
    EXPECT_EQ(Call("rawblindrawtransaction", eight).message().rfind("rawblindrawtransaction \"hexstring\"", 0), 0u);

    // The arguments are the good ones, so the refusal is about the context. A null context and a
    // node context without a chainstate manager are told apart by their messages.
    EXPECT_EQ(CallWith("rawblindrawtransaction", good, nullptr).message(), "Node context not found");
    node::NodeContext empty;
    EXPECT_EQ(CallWith("rawblindrawtransaction", good, &empty).message(), "Node chainman not found");
}

TEST_F(RawBlindTest, NoLogLineCarriesABlinder)
{
    const std::vector<SpentCoin> coins{MakeCoin(10'000, Asset(), true, true), MakeCoin(6'000, Asset(), false, true)};
    const Recipient a = MakeRecipient(7'000, Asset());
    const Recipient b = MakeRecipient(8'000, Asset());
    const CMutableTransaction two = Spending(coins, {a.out, b.out, FeeOutput(1'000, Asset())});
    // The value is explicit and the asset blinded, so the lone key is dropped although the call
    // still carries an asset blinder that must not be logged.
    const std::vector<SpentCoin> plain{MakeCoin(10'000, Asset(), false, true)};
    const CMutableTransaction lone = Spending(plain, {PlainOutput(2'000, Asset()), a.out, FeeOutput(8'000, Asset())});
    const CAsset other(uint256S(std::string(64, '7')));
    // One recipient asks for an asset that no input has, which makes the third call a refusal
    // after its blinders were handed in.
    const CMutableTransaction missing = Spending(coins, {a.out, MakeRecipient(8'000, other).out, FeeOutput(1'000, Asset())});

    // The logger is shared by the whole process, so the earlier state of the category is
    // remembered and put back after the calls.
    const bool was_logging = GetLogger().WillLogCategory(BCLog::RPC);
    GetLogger().EnableCategory(BCLog::RPC);
    LogCapture capture;
    std::vector<std::string> answers;
    // Through request parsing (which logs the method) and the table: a
    // blinding, a dropped lone key, a refusal.
    const std::vector<UniValue> calls{Args(Hex(two), coins), Args(Hex(lone), plain), Args(Hex(missing), coins)};
    for (const UniValue& params : calls) {
        UniValue body(UniValue::VOBJ);
        body.pushKV("method", "rawblindrawtransaction");
        body.pushKV("params", params);
        body.pushKV("id", 1);
        JSONRPCRequest request;
        request.parse(body);
        request.m_context = &m_node;
        // The table reports errors by throwing a UniValue. Keeping it as an answer means that
        // error texts are searched for blinders too.
        try {
            answers.push_back(m_table.execute(request).write());
        } catch (const UniValue& error) {
            answers.push_back(error.write());
        }
    }
    // Put back before the ASSERT below, which could leave the test early and keep the category
    // switched on for later tests.
    if (!was_logging) GetLogger().DisableCategory(BCLog::RPC);
    ASSERT_EQ(answers.size(), 3u);
    // Shows that RPC logging really was captured. Without this the searches below would pass on an
    // empty log.
    EXPECT_TRUE(capture.Has("method=rawblindrawtransaction")) << capture.Tail(5);
    // The lone key left its output explicit, and the log says which one.
    EXPECT_EQ(capture.Count("rawblindrawtransaction: output 1 left explicit"), 1u) << capture.Tail(5);
    const std::string text = capture.Text();
    for (const std::vector<SpentCoin>* list : {&coins, &plain}) {
        for (const SpentCoin& coin : *list) {
            for (const uint256& secret : {coin.value_blinder, coin.asset_blinder}) {
                // A null blinder is just 64 zeros and hides nothing, and zeros may turn up in the
                // text for other reasons.
                if (secret.IsNull()) continue;
                // GetHex prints the bytes in reverse, the second form in storage order. A leak
                // could have either shape, so both are searched.
                for (const std::string& form : {secret.GetHex(), ToHexString(std::vector<unsigned char>(secret.begin(), secret.end()))}) {
                    EXPECT_EQ(text.find(form), std::string::npos);
                    // The first 16 digits are searched as well, so a shortened blinder in the log
                    // is caught.
                    EXPECT_EQ(text.find(form.substr(0, 16)), std::string::npos);
                    for (const std::string& answer : answers) EXPECT_EQ(answer.find(form), std::string::npos);
                }
            }
        }
    }
}

TEST_F(RawBlindTest, HelpText)
{
    const std::string help = Help("rawblindrawtransaction");
    // The whole text is compared, column spacing included. A change to an argument name, its type
    // or its description in the command has to be repeated here.
    const std::string expected =
        "rawblindrawtransaction \"hexstring\" [\"inputamountblinder\",...] [inputamount,...] [\"inputasset\",...] "
        "[\"inputassetblinder\",...] ( \"totalblinder\" ignoreblindfail )\n"
        "\n"
        "Convert one or more outputs of a raw transaction into confidential ones.\n"
        "Returns the hex-encoded raw transaction.\n"
        "The input raw transaction cannot have already-blinded outputs.\n"
        "The output keys used can be specified by using a confidential address in createrawtransaction.\n"
        "If an additional blinded output is required to make a balanced blinding, a 0-value unspendable output will be added. "
        "Since there is no access to the wallet the blinding pubkey from the last output with blinding key will be repeated.\n"
        "You can not blind issuances with this call.\n"
        "\n"
        "Arguments:\n"
        "1. hexstring                    (string, required) A hex-encoded raw transaction.\n"
        "2. inputamountblinders          (json array, required) An array with one entry per transaction input.\n"
        "     [\n"
        "       \"inputamountblinder\",    (string, required) A hex-encoded blinding factor, one for each input.                           "
        "Blinding factors can be found in the \"blinder\" output of listunspent.\n"
        "       ...\n"
        "     ]\n"
        "3. inputamounts                 (json array, required) An array with one entry per transaction input.\n"
        "     [\n"
        "       inputamount,             (numeric or string, required) An amount for each input.\n"
        "       ...\n"
        "     ]\n"
        "4. inputassets                  (json array, required) An array with one entry per transaction input.\n"
        "     [\n"
        "       \"inputasset\",            (string, required) A hex-encoded asset id, one for each input.\n"
        "       ...\n"
        "     ]\n"
        "5. inputassetblinders           (json array, required) An array with one entry per transaction input.\n"
        "     [\n"
        "       \"inputassetblinder\",     (string, required) A hex-encoded asset blinding factor, one for each input.\n"
        "       ...\n"
        "     ]\n"
        "6. totalblinder                 (string, optional) Ignored for now.\n"
        "7. ignoreblindfail              (boolean, optional, default=true) Return a transaction even when a blinding attempt "
        "fails due to number of blinded inputs/outputs.\n"
        "\n"
        "Result:\n"
        "\"str\"    (string) hex string of the transaction\n";
    EXPECT_EQ(help, expected);
}

TEST_F(RawBlindTest, RandomAndTruncatedArguments)
{
    const std::vector<SpentCoin> coins{MakeCoin(10'000, Asset(), true, true), MakeCoin(5'000, Asset(), false, false)};
    const Recipient a = MakeRecipient(7'000, Asset());
    const Recipient b = MakeRecipient(7'000, Asset());
    CMutableTransaction mtx = Spending(coins, {a.out, b.out, FeeOutput(1'000, Asset())});
    // Input 1 becomes a peg-in with a made-up witness, so that altered bytes can also reach the
    // code that reads peg-in data. Input 0 stays an ordinary blinded coin.
    mtx.vin[1].m_is_pegin = true;
    mtx.witness.vtxinwit.resize(2);
    mtx.witness.vtxinwit[1].m_pegin_witness.stack = {{1, 2, 3}, std::vector<unsigned char>(32, 4), {}, {0x51}};
    const UniValue good = Args(Hex(mtx), coins);
    // The bytes are the same transaction that good carries as hex. They are varied in binary and
    // turned back into hex for each call.
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << mtx;
    const std::vector<unsigned char> sample(reinterpret_cast<const unsigned char*>(stream.data()),
                                            reinterpret_cast<const unsigned char*>(stream.data()) + stream.size());
    // The first argument alone is altered and the other four stay good. A changed transaction may
    // still be accepted, so success is allowed, and a refusal must be an error object with a text
    // message.
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        const UniValue params = Replaced(good, 0, ToHexString(bytes));
        const RpcOutcome out = Call("rawblindrawtransaction", params);
        if (!out.ok()) {
            EXPECT_TRUE(out.error["message"].isStr());
        }
    }, 200);

    // Argument arrays of random JSON values and random texts.
    robustness::Rng rng(0x626c696e64ULL);
    // Wrong types are mixed with well-formed values that are bad for another reason: 64 f digits
    // are valid hex but lie above the secp256k1 group order, and 64 zeros turn a blinded input
    // into an unblinded one.
    const std::vector<UniValue> pool{UniValue(), UniValue(true), UniValue(-1), UniValue(1e300), UniValue("0.5"), UniValue(""),
                                     UniValue(std::string(64, 'f')), UniValue(std::string(64, '0')), UniValue(UniValue::VARR),
                                     UniValue(UniValue::VOBJ), UniValue(GetRandHash().GetHex())};
    const CMutableTransaction plain = Spending(coins, {a.out, b.out, FeeOutput(1'000, Asset())});
    for (int round = 0; round < 300; ++round) {
        // Odd rounds use the ordinary transaction and even rounds the one with the peg-in input,
        // so both paths see the altered arrays.
        UniValue params = Args(Hex(round % 2 ? plain : mtx), coins);
        // One to four changes, which may hit the same argument more than once.
        const size_t changes = 1 + rng.Below(4);
        for (size_t c = 0; c < changes; ++c) {
            // Picks index 1 to 4, the per-input arrays. The hex at index 0 was varied above and
            // stays good here.
            const size_t k = 1 + rng.Below(4);
            const UniValue& value = pool[rng.Below(pool.size())];
            // About one change in three replaces a whole argument, the others a single element of
            // it.
            if (rng.Below(3) == 0) {
                params = Replaced(params, k, value);
            } else if (params[k].isArray() && !params[k].empty()) {
                params = Replaced(params, k, Replaced(params[k], rng.Below(params[k].size()), value));
            }
        }
        // About one round in four also fills the sixth and seventh arguments, the ignored blinder
        // and ignoreblindfail.
        if (rng.Below(4) == 0) {
            params.push_back(pool[rng.Below(pool.size())]);
            params.push_back(pool[rng.Below(pool.size())]);
        }
        const RpcOutcome out = Call("rawblindrawtransaction", params);
        if (!out.ok()) {
            EXPECT_TRUE(out.error["message"].isStr());
        }
    }
}

namespace {

/** The same chain state under a chain with a proof-of-work parent and a
 *  test federation: peg-in witnesses prove deposits in a mined parent
 *  block. */
class RawBlindPeginTest : public RawBlindTest
{
protected:
    void SetUp() override
    {
        RawBlindTest::SetUp();
        // Selected after the base set-up, which prepares the chain state under its own chain. From
        // here on the parameters are those with a parent chain.
        pegtest::SelectChainWith("pegtest", pegtest::ParentChainOptions());
        // Set again after the switch, so the tests run in this mode whatever selecting a chain
        // does to the flag.
        g_con_quillonmode = true;
        // The asset read in the base SetUp belongs to the chain selected before, so it is read
        // again for this one.
        UseChainAsset();
    }
    void TearDown() override
    {
        // Undoes the set-up before the base tears down: the parent block confirmation is reset and
        // the regtest parameters are back when RawTxCommandFixture cleans up.
        SetParentBlockConfirmation({});
        pegtest::SelectChainWith("regtest", {});
        RawBlindTest::TearDown();
    }

    /** A peg-in of the deposit as input 0 of a transaction paying outputs. */
    static CMutableTransaction PeginSpending(const pegtest::ParentDeposit& deposit, const CWitnessStack& witness,
                                             const std::vector<CTxOut>& outputs)
    {
        CMutableTransaction mtx;
        // The outpoint is the deposit's own on the parent chain, not a random one as in Spending,
        // because the witness proves that very output.
        mtx.vin.emplace_back(pegtest::PrevoutFor(deposit));
        // The flag and the witness go together. InvalidPeginInputs shows the refusal when the flag
        // is set and the witness is gone.
        mtx.vin[0].m_is_pegin = true;
        mtx.witness.vtxinwit.resize(1);
        mtx.witness.vtxinwit[0].m_pegin_witness = witness;
        mtx.vout = outputs;
        return mtx;
    }

    /** Entries the command must not read at a peg-in's position. */
    static UniValue Junk(const std::string& hex)
    {
        UniValue params(UniValue::VARR);
        params.push_back(hex);
        // One list of one entry for each of the four arrays, so the counts fit a single input. The
        // values are of kinds that ErrorTable shows refused for ordinary inputs, so a successful
        // call proves that they were not read.
        for (const UniValue& entry : {UniValue(), UniValue(true), UniValue(UniValue::VOBJ), UniValue("x")}) {
            UniValue list(UniValue::VARR);
            list.push_back(entry);
            params.push_back(list);
        }
        return params;
    }
};

} // namespace

TEST_F(RawBlindPeginTest, PeginInputBringsItsOwnAmountAndAsset)
{
    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(2, /*wrapped=*/true);
    const CWitnessStack witness = pegtest::WitnessFor(deposit);
    const CAmount value = deposit.value;
    const Recipient a = MakeRecipient(value / 2, Asset());
    // Takes the rest after a's half and the fee, so the three outputs sum to the deposit even when
    // its value is odd.
    const Recipient b = MakeRecipient(value - value / 2 - 1'000, Asset());
    const CMutableTransaction mtx = PeginSpending(deposit, witness, {a.out, b.out, FeeOutput(1'000, Asset())});

    const RpcOutcome out = Call("rawblindrawtransaction", Junk(Hex(mtx)));
    ASSERT_TRUE(out.ok()) << out.error.write();
    const CMutableTransaction blinded = FromHex(out.result.get_str());
    ASSERT_TRUE(blinded.vin[0].m_is_pegin);
    // The peg-in proof must pass through blinding untouched, or the answer could no longer claim
    // the deposit.
    EXPECT_EQ(blinded.witness.vtxinwit[0].m_pegin_witness.stack, witness.stack);
    // No coin exists for a peg-in, so the spent output for the balance check is derived from the
    // witness, the same source the command has to use here.
    ExpectBlinded(blinded, {ClaimedOutputFromPeginWitness(witness)}, {a, b, std::nullopt});

    // A peg-in is never a blinded input: alone with one key, the key goes.
    const CMutableTransaction lone = PeginSpending(deposit, witness, {a.out, FeeOutput(value - a.out.nValue.GetAmount(), Asset())});
    // The junk entries are passed again, so the decision to drop the key also has to be made
    // without reading them.
    const RpcOutcome dropped = Call("rawblindrawtransaction", Junk(Hex(lone)));
    ASSERT_TRUE(dropped.ok()) << dropped.error.write();
    CMutableTransaction expected = lone;
    expected.vout[0].nNonce.SetNull();
    EXPECT_EQ(dropped.result.get_str(), Hex(expected));
}

TEST_F(RawBlindPeginTest, InvalidPeginInputs)
{
    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(1, /*wrapped=*/true);
    const CWitnessStack witness = pegtest::WitnessFor(deposit);
    // The outputs sum to 100'000'000: 40'000'000 and 59'999'000 for the recipients and 1'000 for
    // the fee.
    const std::vector<CTxOut> outputs{MakeRecipient(40'000'000, Asset()).out, MakeRecipient(59'999'000, Asset()).out,
                                      FeeOutput(1'000, Asset())};

    CWitnessStack wrong_genesis = witness;
    // Item 2 of the stack is the parent chain's genesis hash, so changing it alone gives the
    // mismatch error.
    wrong_genesis.stack[2] = std::vector<unsigned char>(32, 0x42);
    CWitnessStack short_stack = witness;
    // Cuts the stack to its first three items, which is refused for its length.
    short_stack.stack.resize(3);
    CMutableTransaction no_witness = PeginSpending(deposit, witness, outputs);
    // The input keeps its peg-in flag while the list of input witnesses is emptied. The message
    // then ends after the colon, with no reason given.
    no_witness.witness.vtxinwit.clear();
    // Another claim script than the deposit pays to.
    const CWitnessStack other_claim = pegtest::WitnessFor(deposit, CScript() << OP_0 << std::vector<unsigned char>(20, 3));

    struct Row {
        const char* name;
        CMutableTransaction mtx;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"no input witnesses", no_witness, "Transaction contains invalid peg-in input: "},
        {"genesis mismatch", PeginSpending(deposit, wrong_genesis, outputs),
         "Transaction contains invalid peg-in input: Parent genesis block mismatch."},
        {"too few items", PeginSpending(deposit, short_stack, outputs), "Transaction contains invalid peg-in input: Not enough stack items."},
    };
    for (const Row& row : rows) {
        // Junk still supplies one entry per input, so the count checks pass and the refusal comes
        // from the peg-in itself.
        const RpcOutcome out = Call("rawblindrawtransaction", Junk(Hex(row.mtx)));
        EXPECT_EQ(out.code(), -8) << row.name;
        EXPECT_EQ(out.message(), row.message) << row.name;
    }
    const RpcOutcome claim = Call("rawblindrawtransaction", Junk(Hex(PeginSpending(deposit, other_claim, outputs))));
    EXPECT_EQ(claim.code(), -8);
    // Just the fixed start of the message is checked, and the full text is printed on failure. The
    // reason that follows is left open here, unlike in the rows above.
    EXPECT_EQ(claim.message().rfind("Transaction contains invalid peg-in input: ", 0), 0u) << claim.message();
}
