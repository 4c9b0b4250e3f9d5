// Swap records and their file (28 keys in order, lenient numbers, the cap
// that never drops an unfinished swap, a file that does not parse left
// alone, 0600), the HTLC script's known forms and its reader over random
// scripts, the maker-lock texts in order, per-swap keys, and the parent
// output reader against a loopback daemon.
#include <test/util/http/loopback_http_server.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/wallet_fixture.h>

#include <common/args.h>
#include <hash.h>
#include <random.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>
#include <wallet/rewardconv/htlc.h>
#include <wallet/rewardconv/parent_reads.h>
#include <wallet/rewardconv/swaps.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using wallet::XchainSwap;

// The fixture is built afresh for each test, so a test starts with a new directory and no saved
// swaps of its own.
class SwapFileTest : public ::testing::Test
{
protected:
    testutil::TempDir m_dir{"rewardswaps"};
    // This must stay below m_dir: members are initialised in declaration order and destroyed in
    // reverse, so the directory exists before the wallet is made and outlives it.
    std::shared_ptr<wallet::CWallet> m_wallet = wallet_test::MakeDescriptorWallet(nullptr, m_dir.path(), "w");
    fs::path Path() const { return wallet::XchainSwapsPath(*m_wallet); }
    void Write(const std::string& text) { ASSERT_TRUE(WriteWholeFile(Path(), text)); }
};

// Fills only the fields the file tests look at and leaves the rest at their defaults. The default
// state counts as unfinished, which the cap test below relies on, and the hash has its full 32
// bytes so that it survives the strict hex reading.
XchainSwap Swap(const std::string& id, int64_t time, const std::string& state = "krv_funded")
{
    XchainSwap s;
    s.state = state;
    s.time = time;
    s.offer_id = id;
    s.hash_h.assign(32, 0xab);
    s.krv_locktime = 32768;
    return s;
}

TEST_F(SwapFileTest, FormatAndKeyOrder)
{
    ASSERT_TRUE(wallet::SaveXchainSwap(*m_wallet, Swap("a", 5)));
    const std::string text = ReadWholeFile(Path()).second;
    // Five characters cover the bracket, a newline, one space, the brace and a newline, which pins
    // an indent of one space per level. The last six likewise pin a newline after the closing
    // bracket.
    EXPECT_EQ(text.substr(0, 5), "[\n {\n");
    EXPECT_EQ(text.substr(text.size() - 6), std::string("\n }\n]\n"));
    EXPECT_NE(text.find("\n  \"state\": \"krv_funded\",\n  \"time\": 5,\n"), std::string::npos);
    UniValue root;
    ASSERT_TRUE(root.read(text));
    // UniValue keeps keys in the order they were read, so comparing the vectors checks order as
    // well as presence. Swap() sets only five fields, so this also shows that unset ones are still
    // written.
    const std::vector<std::string> keys = root[0].getKeys();
    const std::vector<std::string> expected = {
        "state", "time", "offer_id", "maker_pubkey", "asset", "krv_amount", "drx_amount", "hash_h", "maker_krv_claim_pub",
        "maker_drx_refund_pub", "taker_krv_refund_pub", "taker_drx_claim_pub", "taker_krv_refund_priv", "taker_drx_claim_priv",
        "krv_locktime", "drx_locktime", "drx_leg_txid", "drx_leg_vout", "drx_leg_script", "drx_leg_amount", "drx_leg_height",
        "krv_fund_txid", "krv_fund_vout", "krv_redeem", "preimage", "drx_claim_txid", "krv_refund_txid", "error"};
    EXPECT_EQ(keys, expected);
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    // The mask strips the file type bits that stat returns along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the swaps' secrets";
}

// The reader is tolerant at two levels: a wrong outer shape gives an empty list, and a bad entry
// or field is skipped or defaulted without losing the rest of the record.
TEST_F(SwapFileTest, ReaderCases)
{
    struct Case {
        const char* name;
        std::string text;
        size_t count;
    };
    // A lone object is not treated as a list of one, and entries that are not objects are passed
    // over, so the mixed array yields one record out of three entries.
    const Case cases[] = {
        {"empty array", "[]", 0},
        {"bare object", "{\"state\":\"x\"}", 0},
        {"mixed entries", "[1,\"s\",{\"state\":\"x\"}]", 1},
        {"not json", "[{", 0},
    };
    for (const Case& c : cases) {
        Write(c.text);
        EXPECT_EQ(wallet::ReadXchainSwaps(*m_wallet).size(), c.count) << c.name;
    }
    // One record with a different oddity in each field. The quoted time is accepted, 4294967297 is
    // 2^32 + 1 and keeps only its low 32 bits, giving 1, "abc" has an odd number of hex digits,
    // "zz" is not hex, and a negative output index becomes 0.
    Write(R"([{"time":"123","krv_locktime":4294967297,"hash_h":"abc","drx_leg_script":"zz","drx_leg_vout":"-1","asset":"01"}])");
    const XchainSwap s = wallet::ReadXchainSwaps(*m_wallet).at(0);
    EXPECT_EQ(s.time, 123);
    EXPECT_EQ(s.krv_locktime, 1u);
    EXPECT_TRUE(s.hash_h.empty());
    EXPECT_TRUE(s.drx_leg_script.empty());
    EXPECT_EQ(s.drx_leg_vout, 0u);
    EXPECT_EQ(s.asset, CAsset(uint256S("01")));
    // Text must be a whole non-negative number that fits in 64 signed bits. "5a" does not yield 5,
    // and the twenty nines are not clamped to the maximum; both give 0, as do null and true.
    for (const char* text : {"\"-5\"", "\"5a\"", "\"\"", "\"99999999999999999999\"", "null", "true"}) {
        UniValue value;
        ASSERT_TRUE(value.read(text));
        EXPECT_EQ(wallet::JsonInt64OrZero(value), 0) << text;
    }
}

// A record is identified by offer id and time together, so taking the same offer twice gives two
// records, while a state change overwrites the one it belongs to.
TEST_F(SwapFileTest, SavesNeverLoseUnfinishedSwaps)
{
    // Same offer id: a new time appends, the same time replaces in place.
    ASSERT_TRUE(wallet::SaveXchainSwap(*m_wallet, Swap("a", 1)));
    ASSERT_TRUE(wallet::SaveXchainSwap(*m_wallet, Swap("a", 2)));
    XchainSwap claimed = Swap("a", 1, "drx_claimed");
    ASSERT_TRUE(wallet::SaveXchainSwap(*m_wallet, claimed));
    auto swaps = wallet::ReadXchainSwaps(*m_wallet);
    ASSERT_EQ(swaps.size(), 2u);
    // The updated record is still at index 0, so replacing does not move it to the end.
    EXPECT_EQ(swaps[0].state, "drx_claimed");

    // A full file drops its oldest finished record, never an unfinished one.
    std::vector<XchainSwap> full;
    // Fills the file to 100 records with times 0 to 99. Only o50 is finished, and it sits in the
    // middle so that dropping simply the first or the oldest record would be noticed.
    for (int i = 0; i < 100; ++i) full.push_back(Swap("o" + std::to_string(i), i, i == 50 ? "refunded" : "krv_funded"));
    ASSERT_TRUE(wallet::WriteXchainSwaps(*m_wallet, full));
    // This would make 101 records, so o50 goes and the count returns to 100. The time of 7 does
    // not affect placement: the new record is appended, not sorted in.
    ASSERT_TRUE(wallet::SaveXchainSwap(*m_wallet, Swap("new", 7)));
    swaps = wallet::ReadXchainSwaps(*m_wallet);
    ASSERT_EQ(swaps.size(), 100u);
    EXPECT_EQ(swaps.front().offer_id, "o0");
    EXPECT_EQ(swaps.back().offer_id, "new");
    for (const XchainSwap& s : swaps) EXPECT_NE(s.state, "refunded");
    // By now no finished record remains to be dropped, so the file grows to 101. Losing an
    // unfinished record would also lose the keys and preimage needed to claim or refund it.
    ASSERT_TRUE(wallet::SaveXchainSwap(*m_wallet, Swap("newer", 8)));
    EXPECT_EQ(wallet::ReadXchainSwaps(*m_wallet).size(), 101u) << "unfinished swaps are kept past the cap";

    // A file that does not parse, or holds a fraction, is left as it is.
    for (const std::string& text : {std::string("[{\"state\":"), std::string("[{\"drx_amount\":1.5}]"), std::string("{}")}) {
        Write(text);
        // A save may refuse by returning false or by throwing the range error, and both count
        // here. Starting from true means that a path which does neither is caught.
        bool saved = true;
        try {
            saved = wallet::SaveXchainSwap(*m_wallet, Swap("b", 3));
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "JSON integer out of range");
            saved = false;
        }
        EXPECT_FALSE(saved) << text;
        EXPECT_EQ(ReadWholeFile(Path()).second, text);
    }
}

// Mutates a valid two-record file and requires that whatever still parses as JSON is either read
// or refused with the one known error. The generator has a fixed seed, so a failing round can be
// repeated.
TEST_F(SwapFileTest, RandomFilesReadOrThrowTheRangeError)
{
    XchainSwap s = Swap("r", 9);
    s.preimage.assign(32, 1);
    const std::string sample = wallet::XchainSwapsToJson({s, s}).write(1);
    FastRandomContext rng(uint256::ONE);
    for (int i = 0; i < 3000; ++i) {
        std::string text = sample;
        // The bound is drawn again on each pass, but it is at least 1 and at most 3, so each round
        // makes one to three edits.
        for (int e = 0; e < 1 + int(rng.randrange(3)); ++e) {
            const size_t at = rng.randrange(text.size());
            if (rng.randbits(1)) {
                // The 21 characters are those with meaning in JSON numbers and structure, plus one
                // stray letter, which keeps many results close to valid. The index runs from 0 to
                // 20 and so does not reach the string's terminator.
                text[at] = "0123456789.e-\":,[]{}a"[rng.randrange(21)];
            } else {
                text.erase(at, 1);
            }
        }
        // The drawn length is below the current size, so every seventh round loses at least one
        // character from the end.
        if (i % 7 == 0) text.resize(rng.randrange(text.size()));
        UniValue root;
        // The parser takes an already decoded value, so text that is not JSON has nothing to test
        // here.
        if (!root.read(text)) continue;
        try {
            (void)wallet::ParseXchainSwaps(root);
        } catch (const std::runtime_error& e) {
            // Only this exception type is caught; any other would leave the loop and fail the
            // test.
            EXPECT_STREQ(e.what(), "JSON integer out of range");
        }
    }
}

// Makes a fresh key pair and returns the public half. Without an argument the private half is
// dropped, which is enough for scripts that are only built and parsed.
std::vector<unsigned char> Key(std::vector<unsigned char>* secret = nullptr)
{
    std::vector<unsigned char> priv, pub;
    wallet::MakeSwapKey(priv, pub);
    if (secret) *secret = priv;
    return pub;
}

TEST(HtlcScriptTest, BuildParseAndOutputs)
{
    const std::vector<unsigned char> hash(32, 0x11);
    const std::vector<unsigned char> claim = Key(), refund = Key();
    const auto script = wallet::BuildHtlcScript(hash, claim, refund, 32768);
    ASSERT_TRUE(script);
    // The size depends on the lock time. 32768 is 0x8000, whose top bit would read as a sign, so
    // it needs a third byte and takes 4 bytes with its length. The hash push takes 33, the two key
    // pushes 34 each, the size push 2 and the eleven plain opcodes 11, which makes 118.
    EXPECT_EQ(script->size(), 118u);
    const auto terms = wallet::ParseHtlcScript(*script);
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->hash, hash);
    EXPECT_EQ(terms->claim_pubkey, claim);
    EXPECT_EQ(terms->refund_pubkey, refund);
    EXPECT_EQ(terms->locktime, 32768);
    const CScript p2sh = wallet::HtlcScriptHashOutput(*script);
    // A script-hash output is OP_HASH160, a length byte, 20 hash bytes and OP_EQUAL, 23 in all, so
    // the last opcode is at index 22. The witness form below is OP_0, a length byte and 32 hash
    // bytes, 34 in all.
    EXPECT_TRUE(p2sh.size() == 23 && p2sh[0] == OP_HASH160 && p2sh[22] == OP_EQUAL);
    const CScript p2wsh = wallet::HtlcWitnessOutput(*script);
    EXPECT_TRUE(p2wsh.size() == 34 && p2wsh[0] == OP_0);

    // 16 is the largest number that script can push with a single opcode, so it sits on the edge
    // between two encodings and has to read back unchanged.
    const auto sixteen = wallet::BuildHtlcScript(hash, claim, refund, 16);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(wallet::ParseHtlcScript(*sixteen)->locktime, 16);
    // The builder accepts a lock time of zero but the reader does not, so a script that was built
    // is not sure to parse.
    EXPECT_FALSE(wallet::ParseHtlcScript(*wallet::BuildHtlcScript(hash, claim, refund, 0))) << "an empty lock-time push";
    // The builder takes the full unsigned range, while the reader caps at 2^31 - 1 instead of
    // failing. Above that cap the parsed lock time no longer equals the one put in.
    EXPECT_EQ(wallet::ParseHtlcScript(*wallet::BuildHtlcScript(hash, claim, refund, 0xffffffff))->locktime, 2147483647);

    // Each refused call has a single bad argument: a 65-byte key, a 33-byte key whose prefix is
    // not a compressed one, then a 31-byte hash.
    std::vector<unsigned char> uncompressed(65, 4);
    std::vector<unsigned char> bad_prefix = claim;
    bad_prefix[0] = 0x04;
    EXPECT_FALSE(wallet::BuildHtlcScript(hash, uncompressed, refund, 500));
    EXPECT_FALSE(wallet::BuildHtlcScript(hash, bad_prefix, refund, 500));
    EXPECT_FALSE(wallet::BuildHtlcScript(std::vector<unsigned char>(31, 1), claim, refund, 500));

    // Hand-made variants of the 16 operations.
    const auto build = [&](const std::vector<unsigned char>& size_push, const std::vector<unsigned char>& lock_push, size_t hash_len) {
        CScript s;
        s << OP_IF << OP_SIZE;
        s.insert(s.end(), size_push.begin(), size_push.end());
        s << OP_EQUALVERIFY << OP_SHA256 << std::vector<unsigned char>(hash_len, 0x11) << OP_EQUALVERIFY << claim << OP_CHECKSIG << OP_ELSE;
        s.insert(s.end(), lock_push.begin(), lock_push.end());
        s << OP_CHECKLOCKTIMEVERIFY << OP_DROP << refund << OP_CHECKSIG << OP_ENDIF;
        return s;
    };
    // The baseline pushes 32 as the size and 16 as the lock time, each in one data byte. It must
    // parse, or the refusals below would prove nothing.
    EXPECT_TRUE(wallet::ParseHtlcScript(build({0x01, 0x20}, {0x01, 0x10}, 32)));
    // The bytes 10 00 still mean 16, but with a needless zero byte. The reader refuses a second
    // encoding of the same number.
    EXPECT_FALSE(wallet::ParseHtlcScript(build({0x01, 0x20}, {0x02, 0x10, 0x00}, 32))) << "non-minimal lock time";
    EXPECT_FALSE(wallet::ParseHtlcScript(build({0x01, 0x20}, {0x06, 1, 2, 3, 4, 5, 6}, 32))) << "six-byte lock time";
    // The size push must also be exact: 20 00 is again 32 with padding.
    EXPECT_FALSE(wallet::ParseHtlcScript(build({0x02, 0x20, 0x00}, {0x01, 0x10}, 32)));
    EXPECT_FALSE(wallet::ParseHtlcScript(build({0x01, 0x20}, {0x01, 0x10}, 33)));
    // The reader has to reach the end of the script: one harmless extra operation after a complete
    // HTLC is enough to refuse it.
    CScript longer = *script;
    longer << OP_NOP;
    EXPECT_FALSE(wallet::ParseHtlcScript(longer));
    // Removing three bytes takes OP_ENDIF, OP_CHECKSIG and the last byte of the refund key, so the
    // key's push claims 33 bytes where only 32 remain.
    CScript cut(script->begin(), script->end() - 3);
    EXPECT_FALSE(wallet::ParseHtlcScript(cut));
}

// The results are not checked, because an edit inside a key or the hash can leave a script that
// still parses. What matters is that reading damaged bytes ends normally.
TEST(HtlcScriptTest, RandomScriptsNeverCrash)
{
    const auto script = *wallet::BuildHtlcScript(std::vector<unsigned char>(32, 7), Key(), Key(), 500000);
    FastRandomContext rng(uint256::ONE);
    for (int i = 0; i < 5000; ++i) {
        std::vector<unsigned char> bytes(script.begin(), script.end());
        const int edits = 1 + rng.randrange(3);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng.randrange(bytes.size());
            if (rng.randbits(1)) {
                bytes[at] = static_cast<unsigned char>(rng.randbits(8));
            } else {
                bytes.erase(bytes.begin() + at);
            }
        }
        // Every fifth script is also cut to a random shorter length, which can be zero, so the
        // empty script may be covered too.
        if (i % 5 == 0) bytes.resize(rng.randrange(bytes.size()));
        (void)wallet::ParseHtlcScript(CScript(bytes.begin(), bytes.end()));
    }
}

// Pins which text is given when several checks would fail. The script described by the maker is
// compared with the agreed terms first, and only then is the output on the parent chain
// considered.
TEST(HtlcScriptTest, MakerLockTextsInOrder)
{
    XchainSwap s;
    s.hash_h.assign(32, 0x33);
    s.taker_drx_claim_pub = Key();
    s.drx_locktime = 700;
    s.drx_amount = 5000;
    const std::vector<unsigned char> maker_refund = Key();
    const CScript good = *wallet::BuildHtlcScript(s.hash_h, s.taker_drx_claim_pub, maker_refund, 700);
    // Copies the agreed swap and changes only the script the maker described, so the cases do not
    // affect one another.
    const auto with = [&](const CScript& script) {
        XchainSwap t = s;
        t.drx_leg_script.assign(script.begin(), script.end());
        return t;
    };
    wallet::ParentOutput out;
    out.found = true;
    // The output pays the good script. In the cases with another hash, claim key or lock time it
    // therefore mismatches as well, yet the more specific text has to win.
    out.script = wallet::HtlcWitnessOutput(good);
    out.value = 5000;
    struct Case {
        const char* name;
        XchainSwap swap;
        wallet::ParentOutput output;
        std::string text;
    };
    wallet::ParentOutput missing;
    wallet::ParentOutput p2sh = out;
    p2sh.script = wallet::HtlcScriptHashOutput(good);
    wallet::ParentOutput short_by_one = out;
    short_by_one.value = 4999;
    wallet::ParentOutput over = out;
    over.value = 5001;
    // An empty text means the lock is accepted. Value is a lower bound: 4999 against the agreed
    // 5000 is refused, while 5000 and 5001 both pass.
    const Case cases[] = {
        {"not an htlc", with(CScript() << OP_TRUE), out, "the maker's Rudezu lock is not an HTLC"},
        {"other hash", with(*wallet::BuildHtlcScript(std::vector<unsigned char>(32, 1), s.taker_drx_claim_pub, maker_refund, 700)), out,
         "the maker's Rudezu lock uses a different hash"},
        {"other claim key", with(*wallet::BuildHtlcScript(s.hash_h, Key(), maker_refund, 700)), out,
         "the maker's Rudezu lock cannot be claimed by this wallet"},
        {"other lock time", with(*wallet::BuildHtlcScript(s.hash_h, s.taker_drx_claim_pub, maker_refund, 701)), out,
         "the maker's Rudezu lock has a different timelock"},
        {"not read", with(good), missing, "could not read the maker's Rudezu lock from the parent chain"},
        {"p2sh form", with(good), p2sh, "the output the maker pointed at does not pay the script it described"},
        {"one unit short", with(good), short_by_one, "the maker locked 4999 vennits, not the 5000 agreed"},
        {"exact", with(good), out, ""},
        {"one unit over", with(good), over, ""},
        {"other refund key", with(*wallet::BuildHtlcScript(s.hash_h, s.taker_drx_claim_pub, Key(), 700)),
         [&] {
             // The refund key is not compared with the swap record. A different one shows up only
             // because the output pays a script built with the original key, so the two hashes
             // differ.
             wallet::ParentOutput o = out;
             o.script = wallet::HtlcWitnessOutput(*wallet::BuildHtlcScript(s.hash_h, s.taker_drx_claim_pub, maker_refund, 700));
             return o;
         }(),
         "the output the maker pointed at does not pay the script it described"},
    };
    for (const Case& c : cases) EXPECT_EQ(wallet::CheckMakerLock(c.swap, c.output), c.text) << c.name;
}

TEST(HtlcScriptTest, SwapKeys)
{
    std::vector<unsigned char> secret;
    const std::vector<unsigned char> pub = Key(&secret);
    ASSERT_EQ(secret.size(), 32u);
    ASSERT_EQ(pub.size(), 33u);
    const CKey key = wallet::SwapKeyFromBytes(secret);
    ASSERT_TRUE(key.IsValid());
    const CPubKey derived = key.GetPubKey();
    // The record stores the private bytes while the script carries the public key, so the key
    // restored from those bytes must give exactly the same 33 bytes, or the lock could not be
    // spent.
    EXPECT_EQ(std::vector<unsigned char>(derived.begin(), derived.end()), pub);
    EXPECT_FALSE(wallet::SwapKeyFromBytes(std::vector<unsigned char>(31, 1)).IsValid());
    EXPECT_FALSE(wallet::SwapKeyFromBytes(std::vector<unsigned char>(32, 0)).IsValid());
    // 32 bytes of 0xff are more than the order of the secp256k1 group, so they have the right
    // length but are not a usable private key.
    EXPECT_FALSE(wallet::SwapKeyFromBytes(std::vector<unsigned char>(32, 0xff)).IsValid());
}

TEST(ParentOutputTest, ReadsAndFailsQuietly)
{
    LoopbackHttpServer daemon;
    // g_args is shared by the whole process, so these settings outlast the test. Each test that
    // talks to a daemon sets them again with its own server's port.
    g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    g_args.ForceSetArg("-mainchainrpcuser", "u");
    g_args.ForceSetArg("-mainchainrpcpassword", "p");
    std::string reply = R"({"vout":[{"value":0.5,"scriptPubKey":{"hex":"0014aa"}}],"confirmations":3,"blockhash":"bb"})";
    // The handler holds the string by reference, so assigning to reply later changes what the
    // daemon answers without registering it again.
    daemon.SetMethod("getrawtransaction", [&reply](const UniValue&) {
        UniValue value;
        if (!value.read(reply)) throw UniValue("unreadable");
        return value;
    });
    daemon.SetMethod("getblockheader", [](const UniValue&) {
        UniValue header(UniValue::VOBJ);
        header.pushKV("height", 812);
        return header;
    });
    const wallet::ParentOutput read = wallet::ReadParentOutput("aa", 0);
    ASSERT_TRUE(read.found);
    // The daemon reports whole coins and the reader returns the smallest units, at 100,000,000 to
    // the coin, so 0.5 becomes 50,000,000. The height is not in this reply; it comes from the
    // block header call.
    EXPECT_EQ(read.value, 50'000'000);
    EXPECT_EQ(read.height, 812);
    EXPECT_EQ(read.confirmations, 3);
    EXPECT_EQ(read.script.size(), 3u);
    EXPECT_FALSE(wallet::ReadParentOutput("aa", 1).found) << "past the outputs";
    // Without confirmations and a block hash the output still counts as found, with height 0.
    // Callers that need a confirmed output have to look beyond the found flag.
    reply = R"({"vout":[{"value":0.5,"scriptPubKey":{"hex":"00"}}]})";
    const wallet::ParentOutput unconfirmed = wallet::ReadParentOutput("aa", 0);
    EXPECT_TRUE(unconfirmed.found);
    EXPECT_EQ(unconfirmed.height, 0);
    // A confirmation count that is not an integer discards the whole answer, even though the value
    // and script are readable.
    reply = R"({"vout":[{"value":0.5,"scriptPubKey":{"hex":"00"}}],"confirmations":1.5})";
    EXPECT_FALSE(wallet::ReadParentOutput("aa", 0).found);

    // Random replies: found or not, never a crash or an escape.
    const std::string sample = R"({"vout":[{"value":"0.5","scriptPubKey":{"hex":"0014aa"}}],"confirmations":3,"blockhash":"bb"})";
    FastRandomContext rng(uint256::ONE);
    for (int i = 0; i < 200; ++i) {
        reply = sample;
        const size_t at = rng.randrange(reply.size());
        reply[at] = "0123456789.e-\":,[]{}a"[rng.randrange(21)];
        try {
            (void)wallet::ReadParentOutput("aa", 0);
        } catch (const UniValue&) {
            // The amount reader's own error passes, as it does for every caller.
        }
    }
    g_args.ForceSetArg("-mainchainrpcport", "1");
    EXPECT_FALSE(wallet::ReadParentOutput("aa", 0).found) << "a closed port";
}

} // namespace

#include <wallet/rewardconv/conversions.h>

namespace {

// Checks the refusals that come before the maker is contacted, and their order: direction of the
// offer, size, claim cost, then the maker's key. In each case nothing may be committed.
TEST_F(SwapFileTest, RunRefusesBeforeTheMaker)
{
    LoopbackHttpServer daemon;
    g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    g_args.ForceSetArg("-mainchainrpcuser", "u");
    g_args.ForceSetArg("-mainchainrpcpassword", "p");
    daemon.SetMethod("estimatesmartfee", [](const UniValue&) {
        UniValue reply(UniValue::VOBJ);
        // The rate is per 1000 virtual bytes: 0.0001 coin is 10,000 units, or 10 per byte. The
        // claim cost of 1750 in the text below therefore corresponds to 175 bytes.
        reply.pushKV("feerate", UniValue(UniValue::VNUM, "0.00010000")); // 10 ven/vB
        return reply;
    });
    krvdex::DexOffer offer;
    offer.offer_id = "o";
    offer.offer_is_parent = true;
    offer.want_asset = CAsset(uint256S("77"));
    struct Case {
        const char* name;
        bool pays_parent;
        CAmount give, want, available;
        std::string error;
    };
    // For the rounding case, 50 available at 10 given per 1000 wanted is 0.5, which becomes 0. The
    // gate is strict at twice the cost: 2 x 1750 = 3500 is refused, while 3501 goes on and stops
    // only because this offer was given no maker key.
    const Case cases[] = {
        {"wants the parent coin", false, 100, 100, 100, "that offer does not pay Rudezu"},
        {"rounds to nothing", true, 10, 1000, 50, "that size does not fit this offer"},
        {"twice the claim cost", true, 3500, 3500, 5000,
         "this would fetch 3500 vennits, which does not cover the 1750 it costs to claim them. These rewards wait until there are more of them."},
        {"one more passes the gate", true, 3501, 3501, 3501, "the offer carries no usable maker key"},
    };
    for (const Case& c : cases) {
        offer.offer_is_parent = c.pays_parent;
        offer.want_is_parent = !c.pays_parent;
        offer.offer_amount = c.give;
        offer.want_amount = c.want;
        const wallet::XchainRunResult run = wallet::RunXchainConversion(*m_wallet, offer, c.available);
        EXPECT_FALSE(run.ok) << c.name;
        EXPECT_FALSE(run.committed) << c.name;
        EXPECT_EQ(run.error, c.error) << c.name;
    }
    EXPECT_TRUE(wallet::ReadXchainSwaps(*m_wallet).empty()) << "no record before the maker's lock is verified";
}

} // namespace

#include <primitives/rudezu/transaction.h>
#include <streams.h>
#include <util/time.h>
#include <wallet/rpc/parent_sighash.h>

namespace {

// The clock is frozen so that the age limit can be tested to the second.
TEST_F(SwapFileTest, ResumeRetiresOnlyStaleUncommittedSwaps)
{
    const int64_t now = 1'800'000'000;
    SetMockTime(now);
    // The limit is 14400 seconds, or four hours, and a swap must be older than that to be retired,
    // so 14401 fails and 14400 does not. A time of 0 counts as unknown rather than very old, and a
    // finished swap keeps its state at any age.
    std::vector<XchainSwap> swaps = {Swap("zero", 0, "drx_locked"), Swap("exact", now - 14400, "drx_locked"),
                                     Swap("stale", now - 14401, "drx_locked"), Swap("done", now - 99999, "refunded")};
    ASSERT_TRUE(wallet::WriteXchainSwaps(*m_wallet, swaps));
    wallet::ResumeXchainSwaps(*m_wallet);
    const auto read = wallet::ReadXchainSwaps(*m_wallet);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].state, "drx_locked");
    EXPECT_EQ(read[1].state, "drx_locked");
    EXPECT_EQ(read[2].state, "failed");
    EXPECT_EQ(read[2].error, "this swap was interrupted before anything of yours was committed, and too long ago to still be in progress; "
                             "nothing was spent");
    EXPECT_EQ(read[3].state, "refunded");
    // The mock clock is also process-wide, so it is returned to real time for the tests that
    // follow.
    SetMockTime(0);
}

// Runs the claim from a saved record through to the broadcast, then decodes what was sent. The
// chain holds 5001 where the record says 5000, so using the wrong one shows up in both the output
// value and the signature.
TEST_F(SwapFileTest, ClaimSignsTheValueTheParentChainHolds)
{
    LoopbackHttpServer daemon;
    g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    g_args.ForceSetArg("-mainchainrpcuser", "u");
    g_args.ForceSetArg("-mainchainrpcpassword", "p");
    XchainSwap swap = Swap("claim", 5);
    std::vector<unsigned char> claim_pub, maker_refund_priv, maker_refund_pub;
    // Only the private claim key goes into the record. The public half stays in a local for
    // building the lock and checking the signature, so the claim has to work without
    // taker_drx_claim_pub.
    wallet::MakeSwapKey(swap.taker_drx_claim_priv, claim_pub);
    wallet::MakeSwapKey(maker_refund_priv, maker_refund_pub);
    swap.preimage.assign(32, 0x5a);
    unsigned char digest[32];
    CSHA256().Write(swap.preimage.data(), 32).Finalize(digest);
    // The lock is opened by a value whose single SHA-256 equals hash_h, matching the OP_SHA256 in
    // the script. An arbitrary hash would make the preimage useless.
    swap.hash_h.assign(digest, digest + 32);
    swap.drx_locktime = 900;
    const CScript lock = *wallet::BuildHtlcScript(swap.hash_h, claim_pub, maker_refund_pub, 900);
    swap.drx_leg_script.assign(lock.begin(), lock.end());
    swap.drx_leg_txid = std::string(64, 'd');
    swap.drx_leg_amount = 5000;
    ASSERT_TRUE(wallet::WriteXchainSwaps(*m_wallet, {swap}));

    // The maker locked one unit more than agreed.
    daemon.SetMethod("getrawtransaction", [&](const UniValue&) {
        UniValue reply;
        EXPECT_TRUE(reply.read(R"({"vout":[{"value":0.00005001,"scriptPubKey":{"hex":")" + ToHexString(wallet::HtlcWitnessOutput(lock)) + "\"}}]}"));
        return reply;
    });
    daemon.SetMethod("estimatesmartfee", [](const UniValue&) {
        UniValue reply(UniValue::VOBJ);
        reply.pushKV("feerate", UniValue(UniValue::VNUM, "0.00020000")); // 20 ven/vB: fee 3500
        return reply;
    });
    std::string sent;
    // Keeps the raw transaction for decoding below and answers with a fixed id, so the recorded
    // claim id can be seen to come from the daemon's reply.
    daemon.SetMethod("sendrawtransaction", [&](const UniValue& params) {
        sent = params[0].get_str();
        return UniValue("ee" + std::string(62, 'e'));
    });
    wallet::ResumeXchainSwaps(*m_wallet);
    const XchainSwap claimed = wallet::ReadXchainSwaps(*m_wallet).at(0);
    EXPECT_EQ(claimed.state, "drx_claimed") << claimed.error;
    EXPECT_EQ(claimed.drx_claim_txid, "ee" + std::string(62, 'e'));
    ASSERT_FALSE(sent.empty());
    const std::vector<unsigned char> raw = ParseHexBytes(sent);
    CDataStream stream(raw, SER_NETWORK, NET_PROTOCOL_VERSION);
    wallet::ParentMutableTransaction tx;
    stream >> tx;
    ASSERT_EQ(tx.vout.size(), 1u);
    // At 20 per byte the same 175 bytes cost 3500, and 5001 - 3500 = 1501. Starting from the
    // recorded 5000 would leave 1500 and give the extra unit to the fee.
    EXPECT_EQ(tx.vout[0].nValue, 1501) << "5001 held, 3500 fee";
    ASSERT_EQ(tx.vin.size(), 1u);
    const auto& stack = tx.vin[0].scriptWitness.stack;
    // The items are the signature, the preimage, the 0x01 that selects the OP_IF branch, and the
    // script itself, which a pay-to-witness-script-hash spend must put last.
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(stack[1], swap.preimage);
    EXPECT_EQ(stack[2], std::vector<unsigned char>{0x01});
    // The signature verifies over the value the parent chain holds.
    const CPubKey pub(claim_pub.begin(), claim_pub.end());
    // The last byte is the signature hash type, which is not part of the encoded signature that
    // Verify expects.
    std::vector<unsigned char> sig(stack[0].begin(), stack[0].end() - 1);
    EXPECT_TRUE(pub.Verify(wallet::ParentSegwitV0SignatureHash(tx, 0, lock, 5001), sig));
    // A version 0 segwit signature commits to the amount being spent, so being off by a single
    // unit has to make it invalid.
    EXPECT_FALSE(pub.Verify(wallet::ParentSegwitV0SignatureHash(tx, 0, lock, 5000), sig));
    // No secret in the file's error or the log path's texts.
    EXPECT_EQ(claimed.error, "");
}

} // namespace
