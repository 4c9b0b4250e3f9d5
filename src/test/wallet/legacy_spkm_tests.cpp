// The legacy manager: HD derivation, key pool top-up, reservation and use
// detection, encryption and the unlock check, loading damaged records.
#include <test/wallet/legacy_fixture.h>

#include <key_io.h>
#include <outputtype.h>
#include <script/destination_io.h>
#include <test/util/log_capture.h>
#include <tinyformat.h>
#include <wallet/derivation_ceiling.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace wallet;
using wallet_test::LegacyFixture;

namespace {
// The hardened bit of a path element: H alone is 0', and H | 4 is 4'.
constexpr uint32_t H = 0x80000000u;

// Encryption uses the default fill byte; 0x43 and 0x44 below give well-formed master keys that do
// not match it.
KeyingMaterial MasterKey(unsigned char v = 0x42) { return KeyingMaterial(32, v); }

// The result refers into a static map that the next call overwrites, so copy the record if it must
// outlive that call. A key without metadata makes at() throw.
const KeyMetadataRecord& MetaOf(const LegacyScriptPubKeyMan& spkm, const CPubKey& pubkey)
{
    static std::map<CKeyHash, KeyMetadataRecord> copy;
    copy = spkm.KeyMetadata();
    return copy.at(pubkey.GetID());
}
/** A new seed, registered as an inactive chain whose external counter is
 *  at external_counter. */
CPubKey NewInactiveChain(LegacyScriptPubKeyMan& spkm, uint32_t external_counter)
{
    // MakeNewSeed also stores the seed's private key, which the chain needs later: a chain holds
    // just the seed's id, and deriving from it means looking the key up.
    const CPubKey seed = spkm.MakeNewSeed();
    HDChainState chain;
    chain.seed_id = seed.GetID();
    chain.nExternalChainCounter = external_counter;
    spkm.RegisterInactiveChain(chain);
    return seed;
}
} // namespace

TEST_F(LegacyFixture, DerivesAlongTheHardenedPathAndSkipsHeldKeys)
{
    const CPubKey seed = m_spkm->MakeNewSeed();
    m_spkm->InstallHDSeed(seed);
    std::lock_guard lock(m_spkm->KeyStoreLock());
    // A copy of the manager's chain. GenerateNewKey advances the counter of the chain it is given,
    // which lets the test set that counter by hand further down.
    HDChainState chain = m_spkm->GetHDChain();
    WalletBatch batch(Db());
    const CPubKey first = m_spkm->GenerateNewKey(batch, chain, false);
    EXPECT_EQ(chain.nExternalChainCounter, 1u);
    const KeyMetadataRecord meta = MetaOf(*m_spkm, first);
    // The path is account, branch, index. Passing false picks the external branch 0', and the
    // counter was 0, so the first key is index 0' and the counter moves to 1.
    EXPECT_EQ(meta.hdKeypath, "m/0'/0'/0'");
    EXPECT_EQ(meta.key_origin.path, (std::vector<uint32_t>{H, H, H}));
    EXPECT_TRUE(meta.has_key_origin);
    EXPECT_EQ(meta.hd_seed_id, seed.GetID());

    // The fingerprint is the master key's, not the seed key's own id.
    CKey seed_key;
    ASSERT_TRUE(m_spkm->GetKey(seed.GetID(), seed_key));
    CExtendedKey master;
    // The seed key's 32 secret bytes are the input to the master key derivation, so master differs
    // from seed_key and has another id.
    master.SetSeed(std::as_bytes(std::span<const unsigned char>(seed_key.begin(), 32)));
    const CKeyHash master_id = master.key.GetPubKey().GetID();
    // The comparison runs over the fingerprint's length, so it matches the leading bytes of the
    // master key's id.
    EXPECT_TRUE(std::equal(meta.key_origin.fingerprint.begin(), meta.key_origin.fingerprint.end(), master_id.begin()));

    // Import the key at index 3 first: derivation from counter 3 passes it.
    CExtendedKey account, branch, child3;
    ASSERT_TRUE(master.Derive(account, H));
    ASSERT_TRUE(account.Derive(branch, H));
    ASSERT_TRUE(branch.Derive(child3, H | 3));
    ASSERT_TRUE(m_spkm->AddKeyWithBatch(batch, child3.key, child3.key.GetPubKey()));
    chain.nExternalChainCounter = 3;
    // With the counter at 3, index 3' gives a key that is already held, so derivation moves on to
    // 4' and leaves the counter at 5. Returning the held key instead would hand out a key that may
    // already be in use.
    const CPubKey next = m_spkm->GenerateNewKey(batch, chain, false);
    EXPECT_EQ(MetaOf(*m_spkm, next).hdKeypath, "m/0'/0'/4'");
    EXPECT_EQ(MetaOf(*m_spkm, next).key_origin.path, (std::vector<uint32_t>{H, H, H | 4}));
    EXPECT_EQ(chain.nExternalChainCounter, 5u);
}

TEST_F(LegacyFixture, TopUpFillsBothBranchesInIndexOrder)
{
    // Must exist before SetupHD, whose top-up writes the message checked below.
    LogCapture log;
    SetupHD();
    // One index sequence serves both pools: the external branch is filled first with 1 to 3, then
    // the internal one with 4 to 6. An index therefore names one entry across the pools.
    EXPECT_EQ(m_spkm->ExternalPool(), (std::set<int64_t>{1, 2, 3}));
    EXPECT_EQ(m_spkm->InternalPool(), (std::set<int64_t>{4, 5, 6}));
    EXPECT_TRUE(log.Has("legacytest keypool added 6 keys (3 internal), size=6 (3 internal)"));
    EXPECT_EQ(m_spkm->GetHDChain().nExternalChainCounter, 3u);
    EXPECT_EQ(m_spkm->GetHDChain().nInternalChainCounter, 3u);

    // A target at or below the pool's size adds nothing; an explicit size wins.
    ASSERT_TRUE(m_spkm->TopUp());
    EXPECT_EQ(m_spkm->GetKeyPoolSize(), 6u);
    // The size counts for each branch: with 3 and 3 present, a target of 5 adds two to each, which
    // makes 10.
    ASSERT_TRUE(m_spkm->TopUp(5));
    EXPECT_EQ(m_spkm->GetKeyPoolSize(), 10u);

    // Zero and negative settings are raised to one key for each branch, so the pool holds 1 + 1 =
    // 2 and the wallet can still hand out an address.
    for (const char* value : {"0", "-4"}) {
        g_args.ForceSetArg("-keypool", value);
        Reset();
        SetupHD();
        EXPECT_EQ(m_spkm->GetKeyPoolSize(), 2u) << value;
    }
}

TEST_F(LegacyFixture, InactiveChainKeepsItsLookAheadOutsideThePool)
{
    g_args.ForceSetArg("-keypool", "1000");
    Reset(FEATURE_HD); // no change chain: external keys only
    m_spkm->InstallHDSeed(m_spkm->MakeNewSeed());
    const CPubKey old_seed = NewInactiveChain(*m_spkm, 5);
    LogCapture log;
    ASSERT_TRUE(m_spkm->ExtendInactiveChain(old_seed.GetID(), 9, false));
    const auto inactive = m_spkm->GetInactiveHDChains().at(old_seed.GetID());
    // Index 9 was used, so the next unused one is 10, and a look-ahead of 1000 takes the counter
    // to 1010. It stood at 5, hence the 1005 keys in the log.
    EXPECT_EQ(inactive.next_external_index, 10);
    EXPECT_EQ(inactive.chain.nExternalChainCounter, 1010u);
    // The derived keys are stored so that payments to them are recognised, but they do not enter
    // the pool: new addresses must come from the active seed.
    EXPECT_EQ(m_spkm->GetKeyPoolSize(), 0u);
    EXPECT_TRUE(log.Has("inactive seed with id " + ToHexString(std::span<const uint8_t>(old_seed.GetID().begin(), 20)) +
                        " added 1005 external keys, 0 internal keys"));
    EXPECT_FALSE(m_spkm->ExtendInactiveChain(CKeyHash(), 1, false));
}

TEST_F(LegacyFixture, AnInactiveChainDerivesAtMostTheCeilingForAStoredIndex)
{
    // A used key's stored path names the index: a damaged one far past the
    // chain's counter derives nothing, while one within the ceiling of it
    // extends the chain as usual. Target 10, counter 5, ceiling 100: index
    // 94 derives exactly 100 keys, index 95 would derive 101.
    g_args.ForceSetArg("-keypool", "10");
    Reset(FEATURE_HD);
    m_spkm->InstallHDSeed(m_spkm->MakeNewSeed());
    // The ceiling is set by a free function and not on the manager, so it must not be left at 100
    // for tests that run later; hence the second call at the end.
    SetLoadDerivationCeilingForTesting(100);
    struct Case {
        int64_t index;
        bool extends;
    };
    for (const Case c : {Case{95, false}, Case{94, true}, Case{int64_t(0x7fffffff), false}}) {
        // Every case gets its own chain at counter 5, so the result of one index cannot shift the
        // count for the next.
        const CPubKey old_seed = NewInactiveChain(*m_spkm, 5);
        LogCapture log;
        EXPECT_EQ(m_spkm->ExtendInactiveChain(old_seed.GetID(), c.index, false), c.extends) << c.index;
        const auto inactive = m_spkm->GetInactiveHDChains().at(old_seed.GetID());
        // For index 94 the next index is 95 and the target of 10 brings the counter to 105, which
        // is 94 + 11 and exactly 100 past 5. A refused extension leaves both the counter and the
        // next index untouched; nothing is derived part of the way.
        EXPECT_EQ(inactive.chain.nExternalChainCounter, c.extends ? uint32_t(c.index + 11) : 5u) << c.index;
        EXPECT_EQ(inactive.next_external_index, c.extends ? c.index + 1 : 0) << c.index;
        EXPECT_EQ(log.Has("more than 100 to derive"), !c.extends) << c.index;
    }
    SetLoadDerivationCeilingForTesting(0);
}

TEST_F(LegacyFixture, ReservationsComeInIndexOrderAndReturnToTheirPool)
{
    SetupHD();
    std::vector<int64_t> reserved;
    for (int i = 0; i < 3; ++i) {
        int64_t index;
        KeyPoolEntry entry;
        ASSERT_TRUE(m_spkm->ReserveKeyFromKeyPool(index, entry, false));
        reserved.push_back(index);
    }
    EXPECT_EQ(reserved, (std::vector<int64_t>{1, 2, 3}));
    int64_t index;
    KeyPoolEntry entry;
    // An empty external pool is a plain failure: reserving neither tops the pool up nor borrows
    // from the internal entries, which are still 4, 5 and 6 below.
    EXPECT_FALSE(m_spkm->ReserveKeyFromKeyPool(index, entry, false));

    m_spkm->ReturnDestination(2, false, CNoDestination());
    EXPECT_EQ(m_spkm->ExternalPool(), (std::set<int64_t>{2}));
    m_spkm->KeepDestination(1, OutputType::BECH32);
    // Of the three reservations, 2 went back to the pool and 1 was kept for good, so 3 is the one
    // still open.
    EXPECT_EQ(m_spkm->ReservedKeys().size(), 1u);

    // Returning or keeping an index that is not reserved changes nothing.
    m_spkm->ReturnDestination(1, false, CNoDestination());
    m_spkm->ReturnDestination(5, true, CNoDestination());
    // Index 2 is back in the pool and no longer reserved. If keeping it took effect, its record
    // would be erased while the pool still listed it, so the record is read below.
    m_spkm->KeepDestination(2, OutputType::LEGACY);
    EXPECT_EQ(m_spkm->ExternalPool(), (std::set<int64_t>{2}));
    EXPECT_EQ(m_spkm->InternalPool(), (std::set<int64_t>{4, 5, 6}));
    KeyPoolEntry still;
    WalletBatch batch(Db());
    EXPECT_TRUE(batch.ReadPool(2, still));
    // Keeping an index erases its record, so a key that was given out cannot return to the pool
    // after a reload.
    EXPECT_FALSE(batch.ReadPool(1, still));

    bilingual_str error;
    CTxDestination dest;
    EXPECT_FALSE(m_spkm->GetNewDestination(OutputType::BECH32M, dest, error));
    EXPECT_EQ(error.untranslated, "Error: Legacy wallets only support the \"legacy\", \"p2sh-segwit\", and \"bech32\" address types");
    ASSERT_TRUE(m_spkm->GetNewDestination(OutputType::BECH32, dest, error));
    ASSERT_TRUE(std::holds_alternative<WitnessV0KeyHash>(dest));
    EXPECT_EQ(m_spkm->IsMine(GetScriptForDestination(dest)), ISMINE_SPENDABLE);
}

TEST_F(LegacyFixture, UseOfAPooledKeyConsumesOlderEntries)
{
    // An HD wallet without the change chain: external keys only.
    Reset(FEATURE_HD);
    g_args.ForceSetArg("-keypool", "15");
    SetupHD();
    ASSERT_EQ(m_spkm->ExternalPool().size(), 15u);
    for (int i = 0; i < 9; ++i) {
        CPubKey pk;
        ASSERT_TRUE(m_spkm->TakeKeyFromPool(pk, OutputType::LEGACY, false));
    }
    ASSERT_EQ(*m_spkm->ExternalPool().begin(), 10);
    KeyPoolEntry entry12;
    {
        WalletBatch batch(Db());
        // Read while the entry is still pooled, because detecting its use removes it.
        ASSERT_TRUE(batch.ReadPool(12, entry12));
    }
    LogCapture log;
    const auto used = m_spkm->MarkUnusedAddresses(GetScriptForDestination(PKHash(entry12.vchPubKey)));
    // Entries 10, 11 and 12 are consumed, and each key answers for three address types (legacy,
    // p2sh-segwit and bech32): 3 x 3 = 9.
    EXPECT_EQ(used.size(), 9u);
    for (int i : {10, 11, 12}) EXPECT_TRUE(log.Has(tinyformat::format("keypool index %d removed", i))) << i;
    EXPECT_FALSE(log.Has("keypool index 13 removed"));
    EXPECT_EQ(*m_spkm->ExternalPool().begin(), 13);
    EXPECT_EQ(m_spkm->ExternalPool().size(), 15u); // topped up again

    EXPECT_TRUE(m_spkm->MarkUnusedAddresses(CScript() << OP_RETURN).empty());
}

TEST_F(LegacyFixture, UsedExternalKeyLeavesNoPreSplitOrExternalEntryBelowIt)
{
    // Old HD wallet: its external keys become pre-split on the upgrade.
    Reset(FEATURE_HD);
    SetupHD();
    bilingual_str error;
    // Upgrade moves the old external entries to the pre-split pool. They come from a wallet
    // without a change chain, so they are kept apart from the external keys that the next top-up
    // derives.
    ASSERT_TRUE(m_spkm->Upgrade(FEATURE_HD, FEATURE_NEWEST, error));
    m_storage->SetVersion(FEATURE_NEWEST);
    EXPECT_EQ(m_spkm->PreSplitPool(), (std::set<int64_t>{1, 2, 3}));
    ASSERT_TRUE(m_spkm->TopUp());
    EXPECT_EQ(m_spkm->ExternalPool(), (std::set<int64_t>{4, 5, 6}));

    KeyPoolEntry entry5;
    {
        WalletBatch batch(Db());
        ASSERT_TRUE(batch.ReadPool(5, entry5));
    }
    // Age is judged by index across pools: use of external entry 5 also retires pre-split entries
    // 1 to 3, which a check of the external pool alone would leave behind.
    m_spkm->MarkUnusedAddresses(GetScriptForDestination(PKHash(entry5.vchPubKey)));
    // The used key at 5 and everything older is gone, records included:
    // the key is never handed out again.
    for (int64_t i : m_spkm->ExternalPool()) EXPECT_GT(i, 5);
    EXPECT_TRUE(m_spkm->PreSplitPool().empty());
    WalletBatch batch(Db());
    KeyPoolEntry gone;
    for (int64_t i : {1, 2, 3, 4, 5}) EXPECT_FALSE(batch.ReadPool(i, gone)) << i;
    // Twenty takes go far beyond the three pooled keys, so keys obtained after the original
    // entries run out are compared as well.
    for (int i = 0; i < 20; ++i) {
        CPubKey pk;
        ASSERT_TRUE(m_spkm->TakeKeyFromPool(pk, OutputType::LEGACY, false));
        EXPECT_NE(pk, entry5.vchPubKey);
    }
}

// Three threads act on one manager: one reserves, one keeps or returns what was reserved, one
// reports scripts as used. How they interleave is left open, so the checks are on rules that hold
// for any order and not on exact indices.
TEST_F(LegacyFixture, KeepReserveAndUseDetectionOnThreeThreadsPlaceEachIndexOnce)
{
    g_args.ForceSetArg("-keypool", "40");
    Reset(FEATURE_HD);
    SetupHD();
    std::vector<CScript> scripts;
    {
        WalletBatch batch(Db());
        for (int64_t i : m_spkm->ExternalPool()) {
            KeyPoolEntry e;
            ASSERT_TRUE(batch.ReadPool(i, e));
            scripts.push_back(GetScriptForDestination(PKHash(e.vchPubKey)));
        }
    }
    std::atomic<bool> stop{false};
    std::mutex kept_mutex;
    std::vector<int64_t> kept;
    std::vector<int64_t> to_keep;
    std::thread reserver([&] {
        for (int i = 0; i < 30; ++i) {
            int64_t index;
            KeyPoolEntry entry;
            // The pool may be empty for a moment, which is no error here; the attempt is simply
            // given up. The list's mutex is taken after this call, so it does not serialise access
            // to the manager.
            if (!m_spkm->ReserveKeyFromKeyPool(index, entry, false)) continue;
            std::lock_guard l(kept_mutex);
            to_keep.push_back(index);
        }
    });
    std::thread keeper([&] {
        while (!stop) {
            int64_t index = -1;
            {
                std::lock_guard l(kept_mutex);
                if (!to_keep.empty()) {
                    index = to_keep.back();
                    to_keep.pop_back();
                }
            }
            if (index < 0) continue;
            // Odd indices are kept for good and even ones go back to the pool, so an even index
            // may be reserved more than once during the run.
            if (index % 2) {
                m_spkm->KeepDestination(index, OutputType::LEGACY);
            } else {
                m_spkm->ReturnDestination(index, false, CNoDestination());
            }
        }
    });
    std::thread marker([&] {
        for (size_t i = 0; i < scripts.size(); i += 7) m_spkm->MarkUnusedAddresses(scripts[i]);
    });
    reserver.join();
    marker.join();
    // The keeper has to run until the list is empty, so stop is set after this wait. An index it
    // has already popped is still finished, because the flag is read only at the top of its loop.
    while (true) {
        std::lock_guard l(kept_mutex);
        if (to_keep.empty()) break;
    }
    stop = true;
    keeper.join();

    const auto pool = m_spkm->ExternalPool();
    const auto reserved = m_spkm->ReservedKeys();
    std::set<int64_t> seen;
    for (int64_t i : pool) EXPECT_TRUE(seen.insert(i).second) << i;
    // seen already holds the pooled indices, so an insert that fails here means an index is pooled
    // and reserved at once and could be handed out twice.
    for (const auto& [i, id] : reserved) EXPECT_TRUE(seen.insert(i).second) << i;
    // Every pooled index has its record.
    WalletBatch batch(Db());
    for (int64_t i : pool) {
        KeyPoolEntry e;
        EXPECT_TRUE(batch.ReadPool(i, e)) << i;
    }
}

TEST_F(LegacyFixture, EncryptAndTheUnlockCheck)
{
    SetupHD();
    CKey imported;
    imported.MakeNewKey(true);
    ASSERT_TRUE(m_spkm->AddKeyPubKey(imported, imported.GetPubKey()));
    const size_t n_keys = m_spkm->GetKeys().size();
    // Six pool keys, the seed key and the imported key make at least 8.
    ASSERT_GE(n_keys, 8u);
    {
        WalletBatch batch(Db());
        // One transaction covers the change of every key record, so a failure part of the way
        // cannot leave a file with some keys plain and others encrypted.
        ASSERT_TRUE(batch.TxnBegin());
        ASSERT_TRUE(m_spkm->Encrypt(MasterKey(), &batch));
        ASSERT_TRUE(batch.TxnCommit());
    }
    m_storage->SetMasterKey(MasterKey());
    EXPECT_EQ(m_spkm->CryptedKeys().size(), n_keys);
    EXPECT_FALSE(m_spkm->Encrypt(MasterKey(), nullptr)); // already encrypted
    CKey back;
    ASSERT_TRUE(m_spkm->GetKey(imported.GetPubKey().GetID(), back));
    EXPECT_TRUE(back == imported);
    m_storage->Lock();
    EXPECT_FALSE(m_spkm->GetKey(imported.GetPubKey().GetID(), back));
    // A locked wallet still knows which keys it has, so ownership answers do not depend on the
    // unlock; only reading the private key does.
    EXPECT_TRUE(m_spkm->HaveKey(imported.GetPubKey().GetID()));

    // No plain "key" record is left in the file.
    for (const auto& [k, v] : wallet_test::ReadAllRecords(Db())) {
        // A record's key starts with a length byte followed by the type name, so the name is cut
        // out by that length, limited to the bytes present. An encrypted key's record has a
        // different name and passes.
        EXPECT_NE(std::string(k.begin() + 1, k.begin() + 1 + std::min<size_t>(k[0], k.size() - 1)), "key");
    }

    // A reloaded manager walks every key once, then only the first.
    LegacyScriptPubKeyMan loaded(*m_storage);
    // The last argument says that the stored checksum was not confirmed. That leaves KeysVerified
    // false, so the first unlock has to try every key.
    for (const auto& [id, entry] : m_spkm->CryptedKeys()) ASSERT_TRUE(loaded.LoadCryptedKey(entry.first, entry.second, false));
    EXPECT_FALSE(loaded.KeysVerified());
    // A wrong master key opens none of the keys, which is an ordinary false. The exception is kept
    // for a store where some open and others do not.
    EXPECT_FALSE(loaded.CheckDecryptionKey(MasterKey(0x43)));
    EXPECT_TRUE(loaded.CheckDecryptionKey(MasterKey()));
    EXPECT_TRUE(loaded.KeysVerified());

    // A store whose second key is under another master key: the first
    // decrypts, the next does not.
    LegacyScriptPubKeyMan mixed(*m_storage);
    auto crypted = m_spkm->CryptedKeys();
    auto it = crypted.begin();
    ASSERT_TRUE(mixed.LoadCryptedKey(it->second.first, it->second.second, false));
    // A foreign key whose id sorts after the first one.
    CKey k2;
    // Keys are walked in id order, so new ones are drawn until the id sorts after the first; the
    // walk then meets a good key before the foreign one.
    do {
        k2.MakeNewKey(true);
    } while (!(it->first < k2.GetPubKey().GetID()));
    std::vector<unsigned char> other;
    ASSERT_TRUE(EncryptKey(MasterKey(0x44), k2, k2.GetPubKey(), other));
    ASSERT_TRUE(mixed.LoadCryptedKey(k2.GetPubKey(), other, false));
    LogCapture log;
    EXPECT_THROW(
        {
            try {
                mixed.CheckDecryptionKey(MasterKey());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Error unlocking wallet: some keys decrypt but not all. Your wallet file may be corrupt.");
                // Rethrown so that EXPECT_THROW still sees the exception after its text has been
                // compared.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(log.Has("The wallet is probably corrupted: Some keys decrypt but not all."));
}

TEST_F(LegacyFixture, PlainKeysThenEncryptedKeysAreRefused)
{
    CKey plain;
    plain.MakeNewKey(true);
    ASSERT_TRUE(m_spkm->LoadKey(plain, plain.GetPubKey()));
    CKey other;
    other.MakeNewKey(true);
    std::vector<unsigned char> crypted;
    ASSERT_TRUE(EncryptKey(MasterKey(), other, other.GetPubKey(), crypted));
    // The checksum flag is true and the record itself is well formed, so the refusal is due to the
    // plain key already loaded: a manager holds either plain or encrypted keys, not both.
    EXPECT_FALSE(m_spkm->LoadCryptedKey(other.GetPubKey(), crypted, true));
    // The master key is the right one for the refused record, but with no encrypted key in the
    // store there is nothing to confirm it, and the answer is false.
    EXPECT_FALSE(m_spkm->CheckDecryptionKey(MasterKey()));
    EXPECT_TRUE(m_spkm->CryptedKeys().empty());
}

TEST_F(LegacyFixture, StoredRecordsThatAreBrokenGiveErrorsNotCrashes)
{
    SetupHD();
    // A "pool" record with an invalid key.
    KeyPoolEntry bad;
    bad.nTime = 5;
    {
        WalletBatch batch(Db());
        // Overwrites the stored record while the manager still lists index 1 in memory. As the
        // lowest index it is the entry that both calls below read first.
        ASSERT_TRUE(batch.WritePool(1, bad));
    }
    EXPECT_THROW(m_spkm->GetOldestKeyPoolTime(), std::runtime_error);
    int64_t index;
    KeyPoolEntry entry;
    EXPECT_THROW(m_spkm->ReserveKeyFromKeyPool(index, entry, false), std::runtime_error);

    // A redeem script too long to spend loads with a warning and is not kept.
    LogCapture log;
    CScript too_long;
    // OP_1 takes one byte, so the loop count is the script's size. A redeem script is pushed as a
    // single stack element, which may have at most 520 bytes, so 521 could not be spent.
    for (int i = 0; i < 521; ++i) too_long << OP_1;
    EXPECT_TRUE(m_spkm->LoadCScript(too_long));
    EXPECT_FALSE(m_spkm->HaveCScript(CScriptID(too_long)));
    EXPECT_TRUE(log.Has("LoadCScript: Warning: This wallet contains a redeemScript of size 521 which exceeds maximum size 520"));
    CScript fits;
    for (int i = 0; i < 520; ++i) fits << OP_1;
    EXPECT_TRUE(m_spkm->LoadCScript(fits));
    EXPECT_TRUE(m_spkm->HaveCScript(CScriptID(fits)));

    // Metadata of a key whose seed the store lacks: skipped and logged.
    KeyMetadataRecord orphan(100);
    orphan.hdKeypath = "m/0'/0'/7'";
    // The key's origin needs the master fingerprint, which is derived from the seed. No key with
    // this id is in the store, so the record is passed over instead of ending the whole update.
    orphan.hd_seed_id = CKeyHash(Blob160(std::vector<unsigned char>(20, 7)));
    orphan.nVersion = KeyMetadataRecord::VERSION_WITH_HDDATA;
    m_spkm->LoadKeyMetadata(CKeyHash(Blob160(std::vector<unsigned char>(20, 8))), orphan);
    EXPECT_NO_THROW(m_spkm->AddKeyOriginsToMetadata());
    EXPECT_TRUE(log.Has("seed of key"));
}

TEST_F(LegacyFixture, NewKeyPoolOfALockedWalletEmptiesThePool)
{
    SetupHD();
    {
        WalletBatch batch(Db());
        ASSERT_TRUE(m_spkm->Encrypt(MasterKey(), &batch));
    }
    m_storage->SetMasterKey(MasterKey());
    m_storage->Lock();
    // The old entries are erased before new keys are derived, and a locked wallet cannot derive,
    // so a false result still leaves the pool empty.
    EXPECT_FALSE(m_spkm->NewKeyPool());
    EXPECT_EQ(m_spkm->GetKeyPoolSize(), 0u);
    CPubKey pk;
    EXPECT_FALSE(m_spkm->TakeKeyFromPool(pk, OutputType::LEGACY, false));
    m_storage->SetMasterKey(MasterKey());
    EXPECT_TRUE(m_spkm->NewKeyPool());
    // Numbering goes on after the erased entries 1 to 6, so an old index is not given to a new
    // key.
    EXPECT_EQ(m_spkm->ExternalPool().begin().operator*(), 7);
}
