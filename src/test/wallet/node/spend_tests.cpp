// Spends signed by the key managers are accepted by the node: keys of the
// generated regtest chain imported into a legacy manager and as pkh/wpkh
// descriptors, transactions signed whole and through partially signed
// transactions (a watch-only manager fills, a keyed one signs), submitted
// to a real pool over the connected chain.
#include <key_io.h>
#include <psbt.h>
#include <script/descriptor.h>
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>
#include <test/wallet/test_storage.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_mempool_accept.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>

#include <gtest/gtest.h>

using namespace wallet;

namespace {

// Connects a generated regtest chain, attaches a real mempool to it and gathers the unspent coins
// whose keys are known. A test takes coins from that list, gives their keys to a key manager,
// builds a spend with Unsigned, has it signed directly or through a PSBT, and passes it to Submit.
// Acceptance by the pool is what shows the signatures to be valid. Take removes each coin it
// returns, so two transactions of one test do not spend the same output.
class WalletSpendTest : public ActivationFixture
{
protected:
    std::unique_ptr<CTxMemPool> m_pool;
    // Points at the shared chain, which the fixture does not own and leaves unchanged.
    const GeneratedChain* m_gen{nullptr};
    int m_tip{0};
    /** Unspent non-coinbase coins at the tip with the key that spends each. */
    std::vector<std::pair<std::pair<COutPoint, Coin>, CKey>> m_coins;

    void SetUp() override
    {
        ActivationFixture::SetUp();
        m_gen = &SharedGeneratedChain();
        // Blocks are indexed by height with genesis at 0, so a chain of 121 blocks has its tip at
        // 120. Storing starts at 1, past genesis.
        m_tip = int(m_gen->blocks.size()) - 1;
        StoreAll(m_gen->blocks, 1, m_gen->blocks.size());
        Activate();
        // The coins are read at m_tip below, so they are unspent for the node only if its chain
        // has reached the same height.
        ASSERT_EQ(TipHeight(), m_tip);
        m_pool = std::make_unique<CTxMemPool>(nullptr, 1);
        m_chainstate->m_mempool = m_pool.get();
        // Each key is entered under its pkh and its wpkh script, so a coin of either kind leads
        // back to the key that spends it.
        std::map<CScript, CKey> by_script;
        for (const CKey& key : m_gen->keys) {
            const PKHash pkh(key.GetPubKey());
            by_script[GetScriptForDestination(pkh)] = key;
            by_script[GetScriptForDestination(WitnessV0KeyHash(pkh))] = key;
        }
        for (const auto& [outpoint, coin] : m_gen->CoinsAt(m_tip)) {
            // Coinbase coins may be too young to spend, and a blinded value has no readable amount
            // for Unsigned to add up.
            if (coin.IsCoinBase() || !coin.out.nValue.IsExplicit()) continue;
            auto it = by_script.find(coin.out.scriptPubKey);
            if (it != by_script.end()) m_coins.push_back({{outpoint, coin}, it->second});
        }
        // No test here takes more than four coins. Take still reports a failure if one script kind
        // runs out.
        ASSERT_GE(m_coins.size(), 8u);
    }
    void TearDown() override
    {
        // The chainstate holds a plain pointer to the pool, so it is cleared before the pool is
        // destroyed. The null check covers a SetUp that stopped early.
        if (m_chainstate) m_chainstate->m_mempool = nullptr;
        m_pool.reset();
        ActivationFixture::TearDown();
    }

    /** The first unused coin whose script is witness (or not). */
    std::pair<std::pair<COutPoint, Coin>, CKey> Take(bool witness)
    {
        for (auto it = m_coins.begin(); it != m_coins.end(); ++it) {
            int version;
            std::vector<unsigned char> program;
            // Version and program are required by the call but not used; only whether the script
            // is a witness program counts.
            if (it->first.second.out.scriptPubKey.IsWitnessProgram(version, program) == witness) {
                // Copied before the erase, which destroys the element the iterator points at.
                auto c = *it;
                m_coins.erase(it);
                return c;
            }
        }
        ADD_FAILURE() << "no coin left";
        return {};
    }

    /** One spend of two coins (one of each script kind) to a fresh key. */
    CMutableTransaction Unsigned(const std::vector<std::pair<COutPoint, Coin>>& ins, std::map<COutPoint, Coin>& coins)
    {
        CMutableTransaction mtx;
        CAmount total = 0;
        for (const auto& [op, coin] : ins) {
            mtx.vin.emplace_back(op, CScript(), 0xfffffffd);
            // The caller's map receives each spent coin, because signing needs its script and, for
            // a witness input, its amount.
            coins.emplace(op, coin);
            // Reads the amount directly, which works because SetUp kept only coins with explicit
            // values.
            total += coin.out.nValue.GetAmount();
        }
        CKey dest;
        dest.MakeNewKey(true);
        // The 10'000 held back is the fee: inputs of 60'000 and 40'000 give one output of 90'000.
        // The asset is that of the first input, so ins must not be empty and its coins must share
        // one asset.
        mtx.vout.emplace_back(ins[0].second.out.nAsset, CBlindableValue(total - 10'000),
                              GetScriptForDestination(WitnessV0KeyHash(PKHash(dest.GetPubKey()))));
        return mtx;
    }

    /** The chain transaction with this id. */
    SharedTransaction PrevTx(const uint256& txid) const
    {
        // Searches the blocks from the start and returns null when no transaction has the id.
        for (const CBlock& block : m_gen->blocks) {
            for (const auto& tx : block.vtx) {
                if (tx->GetHash() == txid) return tx;
            }
        }
        return nullptr;
    }

    /** The spent outputs: the full previous transaction for a non-witness
     *  spend, the spent output for a witness one. */
    void AddUtxos(PartiallySignedTx& psbt, const CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins) const
    {
        for (size_t i = 0; i < psbt.inputs.size(); ++i) {
            // Inputs are matched by position, so psbt must have been made from tx. A coin lacking
            // from the map makes at() throw.
            const Coin& coin = coins.at(tx.vin[i].prevout);
            int version;
            std::vector<unsigned char> program;
            if (coin.out.scriptPubKey.IsWitnessProgram(version, program)) {
                psbt.inputs[i].witness_utxo = coin.out;
            } else {
                // A legacy signature does not commit to the amount spent, so the signer gets the
                // whole transaction, whose hash can be checked against the outpoint. A witness
                // signature commits to the amount, and the output is enough.
                psbt.inputs[i].non_witness_utxo = PrevTx(tx.vin[i].prevout.hash);
            }
        }
    }

    MempoolAcceptResult Submit(const CMutableTransaction& mtx)
    {
        // The chain lock is held through acceptance, so the tip and the coins cannot change under
        // the checks.
        ChainLock lock(g_chain_lock);
        return AcceptToMemoryPool(*m_chainstate, MakeTransactionRef(CTransaction(mtx)), GetTimeSecondsMockable(), false, false);
    }
};

} // namespace

TEST_F(WalletSpendTest, LegacyManagerSpendsAreAccepted)
{
    wallet_test::TestWalletStorage storage(MakeInMemoryStore(), "legacy");
    LegacyScriptPubKeyMan spkm(storage);
    // One coin of each kind puts a scriptSig signature and a witness signature into the same
    // transaction.
    auto a = Take(false);
    auto b = Take(true);
    {
        std::lock_guard lock(spkm.KeyStoreLock());
        ASSERT_TRUE(spkm.ImportPrivateKeys({{a.second.GetPubKey().GetID(), a.second}, {b.second.GetPubKey().GetID(), b.second}}, 1));
    }
    // Only keys were imported, no scripts, so the manager has to recognise both the pkh and the
    // wpkh form from the key alone.
    EXPECT_EQ(spkm.IsMine(a.first.second.out.scriptPubKey), ISMINE_SPENDABLE);
    EXPECT_EQ(spkm.IsMine(b.first.second.out.scriptPubKey), ISMINE_SPENDABLE);

    std::map<COutPoint, Coin> coins;
    CMutableTransaction mtx = Unsigned({a.first, b.first}, coins);
    std::map<int, bilingual_str> errors;
    ASSERT_TRUE(spkm.SignTransaction(mtx, coins, 1 /* ALL */, errors));
    EXPECT_TRUE(errors.empty());
    const MempoolAcceptResult result = Submit(mtx);
    EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();

    // Two steps through a partially signed transaction: a watch-only view
    // fills what it knows, the keyed manager signs and finalises.
    auto c = Take(false);
    auto d = Take(true);
    {
        std::lock_guard lock(spkm.KeyStoreLock());
        ASSERT_TRUE(spkm.ImportPrivateKeys({{c.second.GetPubKey().GetID(), c.second}, {d.second.GetPubKey().GetID(), d.second}}, 1));
    }
    std::map<COutPoint, Coin> coins2;
    CMutableTransaction unsigned_tx = Unsigned({c.first, d.first}, coins2);
    PartiallySignedTx psbt(unsigned_tx, 0);
    AddUtxos(psbt, unsigned_tx, coins2);
    // Computed after AddUtxos, since the data for signing draws on the spent outputs recorded in
    // the PSBT.
    const PrecomputedSighashData txdata = PrecomputePsbtSighashData(psbt);
    int n = -1;
    // The same manager plays both parts: with sign=false it adds what it knows without signing. n
    // is already 2 here, so it counts the inputs the manager can deal with, not signatures made.
    ASSERT_EQ(spkm.FillPSBT(psbt, txdata, 1, /*sign=*/false, /*bip32derivs=*/true, &n), TransactionError::OK);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(spkm.FillPSBT(psbt, txdata, 1, /*sign=*/true, false, &n), TransactionError::OK);
    EXPECT_EQ(n, 2);
    CMutableTransaction final_tx;
    ASSERT_TRUE(psbt.ExtractFinalTx(final_tx));
    const MempoolAcceptResult second = Submit(final_tx);
    EXPECT_EQ(second.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << second.m_state.ToString();
}

TEST_F(WalletSpendTest, DescriptorManagerSpendsAreAccepted)
{
    wallet_test::TestWalletStorage storage(MakeInMemoryStore(), "desc");
    storage.SetFlags(WALLET_FLAG_DESCRIPTORS);
    auto a = Take(false);
    auto b = Take(true);
    std::vector<std::unique_ptr<DescriptorScriptPubKeyMan>> spkms;
    // The order fixes the indexes used below: spkms[0] holds the pkh descriptor of coin a,
    // spkms[1] the wpkh descriptor of coin b.
    for (const auto& [text, key] : {std::make_pair(std::string("pkh("), a.second), std::make_pair(std::string("wpkh("), b.second)}) {
        FlatSigningProvider keys;
        std::string error;
        // The private key is written into the text, but parsing puts it into keys, while the
        // descriptor keeps the public part. It therefore has to be given to the manager
        // separately.
        std::unique_ptr<Descriptor> desc = ParseDescriptor(text + EncodeSecret(key) + ")", keys, error);
        ASSERT_TRUE(desc) << error;
        auto spkm = std::make_unique<DescriptorScriptPubKeyMan>(storage, WalletDescriptor(std::move(desc), 0, 0, 0, 0));
        for (const auto& [id, k] : keys.keys) spkm->AddDescriptorKey(k, k.GetPubKey());
        // Derives the descriptor's script. Until this is done the manager does not recognise the
        // coin as its own.
        ASSERT_TRUE(spkm->TopUp());
        spkms.push_back(std::move(spkm));
    }
    EXPECT_EQ(spkms[0]->IsMine(a.first.second.out.scriptPubKey), ISMINE_SPENDABLE);
    EXPECT_EQ(spkms[1]->IsMine(b.first.second.out.scriptPubKey), ISMINE_SPENDABLE);

    std::map<COutPoint, Coin> coins;
    CMutableTransaction mtx = Unsigned({a.first, b.first}, coins);
    std::map<int, bilingual_str> errors;
    EXPECT_FALSE(spkms[0]->SignTransaction(mtx, coins, 1, errors)); // one input is the other manager's
    // The first manager's signature stays in mtx although its call returned false, so signing the
    // remaining input completes the transaction.
    ASSERT_TRUE(spkms[1]->SignTransaction(mtx, coins, 1, errors));
    const MempoolAcceptResult result = Submit(mtx);
    EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();

    // Watch-only twin fills, keyed managers sign.
    auto c = Take(true);
    FlatSigningProvider keys;
    std::string error;
    std::unique_ptr<Descriptor> watch_desc = ParseDescriptor("wpkh(" + EncodeSecret(c.second) + ")", keys, error);
    ASSERT_TRUE(watch_desc);
    // Shared so that both managers stand on the same descriptor and differ only in whether they
    // were given the private key.
    std::shared_ptr<Descriptor> shared(std::move(watch_desc));
    DescriptorScriptPubKeyMan watch(storage, WalletDescriptor(shared, 0, 0, 0, 0));
    ASSERT_TRUE(watch.TopUp());
    DescriptorScriptPubKeyMan keyed(storage, WalletDescriptor(shared, 0, 0, 0, 0));
    keyed.AddDescriptorKey(c.second, c.second.GetPubKey());
    ASSERT_TRUE(keyed.TopUp());
    std::map<COutPoint, Coin> coins2;
    CMutableTransaction unsigned_tx = Unsigned({c.first}, coins2);
    PartiallySignedTx psbt(unsigned_tx, 0);
    // A witness coin, so the spent output alone is enough and no previous transaction is looked
    // up.
    psbt.inputs[0].witness_utxo = c.first.second.out;
    const PrecomputedSighashData txdata = PrecomputePsbtSighashData(psbt);
    int n = -1;
    ASSERT_EQ(watch.FillPSBT(psbt, txdata, 1, false, true, &n), TransactionError::OK);
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(psbt.inputs[0].IsFinal());
    // Asking a manager without the key to sign is not an error: it answers OK and leaves the input
    // unfinished for the keyed one.
    EXPECT_EQ(watch.FillPSBT(psbt, txdata, 1, true, false, &n), TransactionError::OK);
    EXPECT_FALSE(psbt.inputs[0].IsFinal()); // no key
    // Works on the same psbt, adding the signature to what the watch-only manager filled in, which
    // makes the input final and the transaction ready to extract.
    ASSERT_EQ(keyed.FillPSBT(psbt, txdata, 1, true, false, &n), TransactionError::OK);
    EXPECT_TRUE(psbt.inputs[0].IsFinal());
    CMutableTransaction final_tx;
    ASSERT_TRUE(psbt.ExtractFinalTx(final_tx));
    const MempoolAcceptResult second = Submit(final_tx);
    EXPECT_EQ(second.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << second.m_state.ToString();
}
