// Bulk imports into a legacy manager: scripts, private keys, public keys
// with origins and key-pool entries, output scripts; what is present is
// skipped with its log line, times and origins are recorded, and a refused
// write stops the import.
#include <test/wallet/legacy_fixture.h>

#include <test/util/log_capture.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

using namespace wallet;
using wallet_test::LegacyFixture;

namespace {
CKey NewKey()
{
    CKey k;
    k.MakeNewKey(true);
    return k;
}
std::string Hex(std::span<const unsigned char> b) { return ToHexString(std::span<const uint8_t>(b.data(), b.size())); }
} // namespace

TEST_F(LegacyFixture, ImportsSkipWhatIsPresentAndRecordTimesAndOrigins)
{
    std::lock_guard lock(m_spkm->KeyStoreLock());
    LogCapture log;
    const CKey key = NewKey();
    const CScript script = GetScriptForMultisig(1, {key.GetPubKey(), NewKey().GetPubKey()});
    ASSERT_TRUE(m_spkm->ImportRedeemScripts({script}, 0));
    EXPECT_EQ(m_spkm->GetTimeFirstKey(), 0); // timestamp 0 records no time
    ASSERT_TRUE(m_spkm->ImportRedeemScripts({script}, 5));
    EXPECT_TRUE(log.Has("Already have script " + Hex(std::span<const unsigned char>(script.data(), script.size())) + ", skipping"));

    EXPECT_EQ(m_spkm->GetTimeFirstKey(), 5); // the time of the import, even when all was present
    ASSERT_TRUE(m_spkm->ImportPrivateKeys({{key.GetPubKey().GetID(), key}}, 1000));
    EXPECT_EQ(m_spkm->GetTimeFirstKey(), 5); // only ever goes down
    ASSERT_TRUE(m_spkm->ImportPrivateKeys({{key.GetPubKey().GetID(), key}}, 10));
    const CPubKey pub = key.GetPubKey();
    EXPECT_TRUE(log.Has("Already have key with pubkey " + Hex(std::span<const unsigned char>(pub.data(), pub.size())) + ", skipping"));
    EXPECT_EQ(m_spkm->KeyMetadata().at(pub.GetID()).nCreateTime, 1000);

    // Public keys: one already known (as a private key), one ignored (not in
    // the map), one new with an origin and into the pool.
    const CKey watched = NewKey();
    const CPubKey wpub = watched.GetPubKey();
    KeyOrigin origin;
    origin.fingerprint = {1, 2, 3, 4};
    origin.path = {0x80000000u, 1};
    int notified = 0;
    m_spkm->NotifyCanGetAddressesChanged.connect([&] { ++notified; });
    ASSERT_TRUE(m_spkm->ImportPublicKeys({pub.GetID(), CKeyHash(), wpub.GetID()}, {{pub.GetID(), pub}, {wpub.GetID(), wpub}},
                                         {{wpub.GetID(), {wpub, origin}}}, /*add_keypool=*/true, /*internal=*/false, 2000));
    EXPECT_TRUE(log.Has("Already have pubkey " + Hex(std::span<const unsigned char>(pub.data(), pub.size())) + ", skipping"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(m_spkm->ExternalPool().size(), 1u);
    EXPECT_EQ(m_spkm->IsMine(GetScriptForRawPubKey(wpub)), ISMINE_WATCH_ONLY);
    const KeyMetadataRecord meta = m_spkm->KeyMetadata().at(wpub.GetID());
    EXPECT_EQ(meta.hdKeypath, "m/0'/1");
    EXPECT_TRUE(meta.has_key_origin);
    CPubKey found;
    EXPECT_TRUE(m_spkm->GetPubKey(wpub.GetID(), found));
    EXPECT_FALSE(m_spkm->HaveKey(wpub.GetID()));

    // Output scripts: one the manager already spends is skipped with
    // solving data; without it every script is (re)added.
    const CScript spendable = GetScriptForDestination(PKHash(pub));
    const CScript foreign = GetScriptForDestination(PKHash(NewKey().GetPubKey()));
    ASSERT_TRUE(m_spkm->ImportOutputScripts({spendable, foreign}, true, 3000));
    EXPECT_FALSE(m_spkm->HaveWatchOnly(spendable));
    EXPECT_TRUE(m_spkm->HaveWatchOnly(foreign));
    EXPECT_EQ(m_spkm->IsMine(foreign), ISMINE_WATCH_ONLY);

    // A refused watch-only write ends the import with false.
    m_failing->plan.fail_write_at = m_failing->plan.writes + 1;
    EXPECT_FALSE(m_spkm->ImportOutputScripts({GetScriptForDestination(PKHash(NewKey().GetPubKey()))}, false, 4000));
    m_failing->plan.fail_write_at = 0;
}
