// The address book: entries, their notifications and records, new
// (confidential) destinations, descriptor imports, used marks on a script's
// plain form, spent-key tests and receive requests.
#include <test/wallet/book_fixture.h>

#include <key_io.h>
#include <script/destination_io.h>
#include <test/primitives/mode_guard.h>
#include <test/util/log_capture.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

using namespace wallet;
using namespace wallet_test;

namespace {

struct Notice {
    CTxDestination dest;
    std::string label;
    bool is_mine;
    std::string purpose;
    ChangeType status;
};

CPubKey BlindingKeyOf(const CTxDestination& dest)
{
    return std::visit(
        [](const auto& d) {
            if constexpr (requires { d.blinding_pubkey; }) {
                return d.blinding_pubkey;
            } else {
                return CPubKey();
            }
        },
        dest);
}

CTxDestination WithoutBlindingKey(CTxDestination dest)
{
    std::visit(
        [](auto& d) {
            if constexpr (requires { d.blinding_pubkey; }) d.blinding_pubkey = CPubKey();
        },
        dest);
    return dest;
}

class AddressBookTest : public ::testing::Test
{
protected:
    BookWallet w{/*failing=*/true, WALLET_FLAG_DESCRIPTORS};
    CWallet& wallet = *w.wallet;
    std::unique_lock<std::recursive_mutex> lock{wallet.m_wallet_mutex};
    std::vector<Notice> notices;
    boost::signals2::scoped_connection connection{wallet.NotifyAddressBookChanged.connect(
        [this](const CTxDestination& dest, const std::string& label, bool is_mine, const std::string& purpose, ChangeType status) {
            notices.push_back({dest, label, is_mine, purpose, status});
        })};
    const CTxDestination foreign = PKHash(NewKey().GetPubKey());

    Bytes Record(const std::string& type, const CTxDestination& dest) { return Lookup(Serialized(std::make_pair(type, EncodeDestination(dest)))); }
    Bytes DestData(const CTxDestination& dest, const std::string& key)
    {
        return Lookup(Serialized(std::make_pair(std::string("destdata"), std::make_pair(EncodeDestination(dest), key))));
    }
    Bytes Lookup(const Bytes& key)
    {
        const RecordMap records = w.Records();
        auto it = records.find(key);
        return it == records.end() ? Bytes() : it->second;
    }
};

TEST_F(AddressBookTest, EntriesNotifyAndWriteTheirPurposeOnlyWhenGiven)
{
    // A used mark makes an implicit change entry: not listed, no label.
    WalletBatch batch(wallet.GetDatabase());
    EXPECT_TRUE(wallet.SetAddressUsed(batch, foreign, true));
    EXPECT_FALSE(wallet.FindAddressBookEntry(foreign));
    const CAddressBookData* implicit = wallet.FindAddressBookEntry(foreign, /*allow_change=*/true);
    ASSERT_TRUE(implicit);
    EXPECT_EQ(implicit->purpose, "unknown");
    EXPECT_EQ(implicit->GetLabel(), "");
    EXPECT_TRUE(wallet.GetLabelAddresses("").empty());

    // Labelling a change-only entry is "new"; a second label "updated".
    EXPECT_TRUE(wallet.SetAddressBook(foreign, "shop", "send"));
    EXPECT_EQ(Record("purpose", foreign), Serialized(std::string("send")));
    EXPECT_EQ(Record("name", foreign), Serialized(std::string("shop")));
    const int writes = w.Plan().writes;
    EXPECT_TRUE(wallet.SetAddressBook(foreign, "shop2", ""));
    EXPECT_EQ(w.Plan().writes - writes, 1) << "the name alone";
    EXPECT_EQ(wallet.FindAddressBookEntry(foreign)->purpose, "send");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].status, CT_NEW);
    EXPECT_EQ(notices[0].purpose, "send");
    EXPECT_FALSE(notices[0].is_mine);
    EXPECT_EQ(notices[1].status, CT_UPDATED);
    EXPECT_EQ(notices[1].label, "shop2");
    EXPECT_EQ(notices[1].purpose, "");
    EXPECT_EQ(wallet.GetLabelAddresses("shop2"), std::set<CTxDestination>{foreign});

    // A refused purpose write writes no name.
    w.Plan().fail_write_at = w.Plan().writes + 1;
    EXPECT_FALSE(wallet.SetAddressBook(foreign, "shop3", "send"));
    EXPECT_EQ(Record("name", foreign), Serialized(std::string("shop2")));
}

TEST_F(AddressBookTest, DeletingRemovesForeignEntriesWithTheirRecordsAndRefusesOwnOnes)
{
    ASSERT_TRUE(wallet.SetAddressBook(foreign, "x", "send"));
    WalletBatch batch(wallet.GetDatabase());
    ASSERT_TRUE(wallet.SetAddressReceiveRequest(batch, foreign, "1", "request"));
    ASSERT_FALSE(DestData(foreign, "rr1").empty());
    EXPECT_TRUE(wallet.DelAddressBook(foreign));
    EXPECT_FALSE(wallet.FindAddressBookEntry(foreign, true));
    EXPECT_TRUE(DestData(foreign, "rr1").empty());
    EXPECT_TRUE(Record("purpose", foreign).empty());
    EXPECT_TRUE(Record("name", foreign).empty());
    EXPECT_EQ(notices.back().status, CT_DELETED);

    const CScript own = AddOwnScript(wallet, "mine");
    CTxDestination own_dest;
    ASSERT_TRUE(ExtractDestination(own, own_dest));
    LogCapture log;
    EXPECT_FALSE(wallet.DelAddressBook(own_dest));
    EXPECT_TRUE(log.Has("[book] DelAddressBook called with IsMine address, NOT SUPPORTED. Please report this bug! "));
    ASSERT_TRUE(wallet.FindAddressBookEntry(own_dest));
    EXPECT_EQ(wallet.FindAddressBookEntry(own_dest)->GetLabel(), "mine");
}

TEST_F(AddressBookTest, ConfidentialAndPlainFormsShareOneEntryUsedMarksArePlain)
{
    wallet.blinding_derivation_key = GetRandHash();
    wallet.SetupDescriptorScriptPubKeyMans();
    bilingual_str error;
    CTxDestination conf;
    ASSERT_TRUE(wallet.GetNewDestination(OutputType::BECH32, "pay me", conf, error, /*add_blinding_key=*/true)) << error.untranslated;
    const CScript script = GetScriptForDestination(conf);
    ASSERT_TRUE(BlindingKeyOf(conf).IsValid());
    EXPECT_EQ(BlindingKeyOf(conf), wallet.GetBlindingPubKey(script));
    const CTxDestination plain = WithoutBlindingKey(conf);
    ASSERT_FALSE(BlindingKeyOf(plain).IsValid());
    // The blinding key takes no part in the book's order: both forms name
    // one entry, stored under the text the entry was made with.
    EXPECT_EQ(conf, plain);
    ASSERT_TRUE(wallet.FindAddressBookEntry(conf));
    EXPECT_EQ(wallet.FindAddressBookEntry(conf)->GetLabel(), "pay me");
    EXPECT_EQ(wallet.FindAddressBookEntry(conf)->purpose, "receive");
    ASSERT_TRUE(wallet.FindAddressBookEntry(plain));
    EXPECT_EQ(wallet.FindAddressBookEntry(plain)->GetLabel(), "pay me");
    EXPECT_EQ(Record("name", conf), Serialized(std::string("pay me")));
    EXPECT_TRUE(notices.back().is_mine);

    // The used mark belongs to the script: kept and found on the plain form.
    WalletBatch batch(wallet.GetDatabase());
    EXPECT_TRUE(wallet.SetAddressUsed(batch, conf, true));
    EXPECT_TRUE(wallet.IsAddressUsed(plain));
    EXPECT_TRUE(wallet.IsAddressUsed(conf));
    EXPECT_TRUE(wallet.FindAddressBookEntry(conf)->destdata.count("used")) << "one entry for both forms";
    EXPECT_EQ(DestData(plain, "used"), Serialized(std::string("1")));
    EXPECT_TRUE(wallet.SetAddressUsed(batch, conf, false));
    EXPECT_FALSE(wallet.IsAddressUsed(conf));
    EXPECT_TRUE(DestData(plain, "used").empty());

    CTxDestination unblinded;
    ASSERT_TRUE(wallet.GetNewDestination(OutputType::BECH32M, "", unblinded, error));
    EXPECT_FALSE(BlindingKeyOf(unblinded).IsValid());
    EXPECT_TRUE(wallet.FindAddressBookEntry(unblinded));
}

TEST(AddressBookLegacyTest, ATypeWithoutAnActiveManagerHasNoAddresses)
{
    BookWallet w;
    std::lock_guard lock(w.wallet->m_wallet_mutex);
    w.wallet->SetupLegacyScriptPubKeyMan();
    CTxDestination dest;
    bilingual_str error;
    EXPECT_FALSE(w.wallet->GetNewDestination(OutputType::BECH32M, "", dest, error));
    EXPECT_EQ(error.untranslated, "Error: No bech32m addresses available.");
    EXPECT_EQ(error.translated, "Error: No bech32m addresses available.");
}

TEST(AddressBookLegacyTest, ImportedScriptsAreLabelledAsReceivingOnlyInLegacyWallets)
{
    BookWallet descriptors(false, WALLET_FLAG_DESCRIPTORS);
    EXPECT_FALSE(descriptors.wallet->ImportScriptsWithLabel("x", {ScriptOfByte(1)}, false, true, 0)) << "no legacy manager";

    BookWallet w;
    CWallet& wallet = *w.wallet;
    std::lock_guard lock(wallet.m_wallet_mutex);
    wallet.SetupLegacyScriptPubKeyMan();
    const CScript labelled = ScriptOfByte(2);
    const CScript unlabelled = ScriptOfByte(3);
    const CScript no_address = CScript() << OP_RETURN;
    ASSERT_TRUE(wallet.ImportScriptsWithLabel("watched", {labelled, no_address}, false, /*apply_label=*/true, 0));
    ASSERT_TRUE(wallet.ImportScriptsWithLabel("none", {unlabelled}, false, /*apply_label=*/false, 0));
    EXPECT_EQ(wallet.IsMine(labelled), ISMINE_WATCH_ONLY);
    EXPECT_EQ(wallet.IsMine(unlabelled), ISMINE_WATCH_ONLY);
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(labelled, dest));
    ASSERT_TRUE(wallet.FindAddressBookEntry(dest));
    EXPECT_EQ(wallet.FindAddressBookEntry(dest)->GetLabel(), "watched");
    EXPECT_EQ(wallet.FindAddressBookEntry(dest)->purpose, "receive");
    EXPECT_EQ(wallet.m_address_book.size(), 1u);
}

TEST_F(AddressBookTest, DescriptorsAreAddedOnceAndLabelOnlyTheirOneExternalScript)
{
    const CKey key = NewKey();
    const CPubKey pub = key.GetPubKey();
    const std::string pub_hex = ToHexString(std::span<const uint8_t>(pub.begin(), pub.size()));
    LogCapture log;
    ScriptPubKeyMan* first = AddDescriptor(wallet, "pkh(" + pub_hex + ")", "one");
    ASSERT_TRUE(first);
    ScriptPubKeyMan* again = AddDescriptor(wallet, "pkh(" + pub_hex + ")", "two");
    EXPECT_EQ(again, first);
    EXPECT_EQ(wallet.m_managers_by_id.size(), 1u);
    const std::string text = static_cast<DescriptorScriptPubKeyMan*>(first)->GetWalletDescriptor().descriptor->ToString();
    EXPECT_TRUE(log.Has("[book] Update existing descriptor: " + text));
    EXPECT_EQ(wallet.FindAddressBookEntry(PKHash(pub))->GetLabel(), "two");
    EXPECT_EQ(w.CountRecords("walletdescriptor"), 1u);

    // Internal and ranged descriptors label nothing; private keys are taken.
    const CKey other = NewKey();
    const CPubKey other_pub = other.GetPubKey();
    ScriptPubKeyMan* internal = AddDescriptor(wallet, "wpkh(" + EncodeSecret(other) + ")", "change", /*internal=*/true);
    ASSERT_TRUE(internal);
    EXPECT_TRUE(internal->HavePrivateKeys());
    EXPECT_FALSE(wallet.FindAddressBookEntry(WitnessV0KeyHash(PKHash(other_pub)), true));
    const size_t entries = wallet.m_address_book.size();
    CExtendedKey master;
    const std::vector<std::byte> seed(32, std::byte{7});
    master.SetSeed(seed);
    ASSERT_TRUE(AddDescriptor(wallet, "wpkh(" + EncodeExtPubKey(master.Neuter()) + "/*)", "ranged"));
    EXPECT_EQ(wallet.m_address_book.size(), entries);

    // Not a descriptor wallet: refused.
    BookWallet legacy;
    LogCapture legacy_log;
    EXPECT_FALSE(AddDescriptor(*legacy.wallet, "pkh(" + pub_hex + ")"));
    EXPECT_TRUE(legacy_log.Has("[book] Cannot add WalletDescriptor to a non-descriptor wallet"));
}

TEST_F(AddressBookTest, SpentKeysAreMarkedForOwnDestinationsOnly)
{
    ModeGuard confidential{true};
    const CScript own = AddOwnScript(wallet);
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(GetRandHash(), 0);
    mtx.vout = {ExplicitOutput(5, AssetOfByte(1), own), ExplicitOutput(6, AssetOfByte(1), GetScriptForDestination(foreign))};
    const CTransaction tx(mtx);
    w.Load(tx);

    WalletBatch batch(wallet.GetDatabase());
    std::set<CTxDestination> destinations;
    wallet.SetSpentKeyState(batch, tx.GetHash(), 1, true, destinations);
    wallet.SetSpentKeyState(batch, tx.GetHash(), 7, true, destinations);
    wallet.SetSpentKeyState(batch, GetRandHash(), 0, true, destinations);
    EXPECT_TRUE(destinations.empty());
    EXPECT_FALSE(wallet.FindAddressBookEntry(foreign, true)) << "a foreign output changes nothing";
    EXPECT_FALSE(wallet.IsSpentKey(tx.GetHash(), 0));

    wallet.SetSpentKeyState(batch, tx.GetHash(), 0, true, destinations);
    CTxDestination own_dest;
    ASSERT_TRUE(ExtractDestination(own, own_dest));
    EXPECT_EQ(destinations, std::set<CTxDestination>{own_dest});
    EXPECT_TRUE(wallet.IsSpentKey(tx.GetHash(), 0));
    destinations.clear();
    wallet.SetSpentKeyState(batch, tx.GetHash(), 0, true, destinations);
    EXPECT_TRUE(destinations.empty()) << "already used";
    EXPECT_FALSE(wallet.IsSpentKey(GetRandHash(), 0));
}

TEST(AddressBookLegacyTest, ALegacyKeyIsSpentWhenAnyOfItsAddressFormsWasUsed)
{
    ModeGuard confidential{true};
    BookWallet w;
    CWallet& wallet = *w.wallet;
    std::lock_guard lock(wallet.m_wallet_mutex);
    wallet.SetupLegacyScriptPubKeyMan();
    const CKey key = NewKey();
    const CKeyHash id = key.GetPubKey().GetID();
    ASSERT_TRUE(wallet.ImportPrivKeys({{id, key}}, 0));
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(GetRandHash(), 0);
    mtx.vout = {ExplicitOutput(5, AssetOfByte(1), GetScriptForDestination(PKHash(id)))};
    const CTransaction tx(mtx);
    w.Load(tx);
    EXPECT_FALSE(wallet.IsSpentKey(tx.GetHash(), 0));

    // The P2SH-wrapped witness form of the same key was used.
    const CScript witness_script = GetScriptForDestination(WitnessV0KeyHash(PKHash(id)));
    WalletBatch batch(wallet.GetDatabase());
    ASSERT_TRUE(wallet.SetAddressUsed(batch, ScriptHash(witness_script), true));
    EXPECT_TRUE(wallet.IsSpentKey(tx.GetHash(), 0));
}

TEST_F(AddressBookTest, ReceiveRequestsNeedAnEntryAndChangeMemoryOnlyAfterTheRecord)
{
    WalletBatch batch(wallet.GetDatabase());
    try {
        wallet.SetAddressReceiveRequest(batch, foreign, "7", "r");
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at");
    }
    ASSERT_TRUE(wallet.SetAddressBook(foreign, "", "send"));
    EXPECT_TRUE(wallet.SetAddressReceiveRequest(batch, foreign, "7", "r"));
    EXPECT_EQ(wallet.FindAddressBookEntry(foreign)->destdata.at("rr7"), "r");
    EXPECT_EQ(wallet.GetAddressReceiveRequests(), std::vector<std::string>{"r"});

    w.Plan().fail_write_at = w.Plan().writes + 1;
    EXPECT_FALSE(wallet.SetAddressReceiveRequest(batch, foreign, "7", "s"));
    EXPECT_EQ(wallet.FindAddressBookEntry(foreign)->destdata.at("rr7"), "r");
    w.Plan().fail_erase_at = w.Plan().erases + 1;
    EXPECT_FALSE(wallet.SetAddressReceiveRequest(batch, foreign, "7", ""));
    EXPECT_EQ(wallet.FindAddressBookEntry(foreign)->destdata.count("rr7"), 1u);
    // Removing one that does not exist erases its record and changes nothing.
    const int erases = w.Plan().erases;
    EXPECT_TRUE(wallet.SetAddressReceiveRequest(batch, foreign, "8", ""));
    EXPECT_EQ(w.Plan().erases, erases + 1);
    EXPECT_TRUE(wallet.SetAddressReceiveRequest(batch, foreign, "7", ""));
    EXPECT_TRUE(wallet.FindAddressBookEntry(foreign)->destdata.empty());

    // A destination-data record loaded twice keeps its first value.
    wallet.LoadDestData(foreign, "rr9", "first");
    wallet.LoadDestData(foreign, "rr9", "second");
    EXPECT_EQ(wallet.FindAddressBookEntry(foreign)->destdata.at("rr9"), "first");
}

} // namespace
