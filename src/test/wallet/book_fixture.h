// What the blinding, spends, flags and address-book tests of the wallet
// object share: a wallet over a real SQLite file in a fresh directory,
// optionally behind the failing store wrapper; wallet transactions entered
// the way the loader enters them; and outputs blinded to a chosen key.
#ifndef KORVANE_TEST_WALLET_BOOK_FIXTURE_H
#define KORVANE_TEST_WALLET_BOOK_FIXTURE_H

#include <blind.h>
#include <common/args.h>
#include <key.h>
#include <random.h>
#include <test/util/wallet/failing_batch.h>
#include <test/util/wallet/wallet_test_util.h>
#include <script/descriptor.h>
#include <util/strencodings.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace wallet_test {

/** A wallet named "book" over "wallet" in a fresh directory. With failing,
 *  its store is wrapped so that a test can refuse the nth write or erase. */
class BookWallet
{
public:
    explicit BookWallet(bool failing = false, uint64_t flags = 0)
    {
        std::unique_ptr<wallet::WalletDatabase> db = OpenStore(m_dir.path() / "wallet", wallet::DatabaseFormat::SQLITE);
        if (failing) {
            auto wrapped = std::make_unique<FailingDatabase>(std::move(db));
            m_failing = wrapped.get();
            db = std::move(wrapped);
        }
        wallet = std::make_unique<wallet::CWallet>(nullptr, "book", m_args, std::move(db));
        if (flags) {
            EXPECT_TRUE(wallet->LoadWalletFlags(flags));
        }
    }

    /** The failure plan of a failing store. */
    FailurePlan& Plan() { return m_failing->plan; }

    /** Every record of the wallet's file, read through a new batch. */
    RecordMap Records() { return ReadAllRecords(wallet->GetDatabase()); }

    /** The value of the record whose key is type alone; empty when absent. */
    Bytes Value(const std::string& type)
    {
        const RecordMap records = Records();
        auto it = records.find(Serialized(type));
        return it == records.end() ? Bytes() : it->second;
    }

    /** How many records of type the file holds. */
    size_t CountRecords(const std::string& type)
    {
        const Bytes prefix = Serialized(type);
        size_t n = 0;
        for (const auto& [key, value] : Records()) {
            if (key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin())) ++n;
        }
        return n;
    }

    /** Enters tx as the loader does, with state, order position and time
     *  received; the wallet transaction. */
    wallet::CWalletTx& Load(const CTransaction& tx, const wallet::TxState& state = wallet::TxStateInactive{}, int64_t order_pos = -1,
                            unsigned int time_received = 0)
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        const SharedTransaction ref = std::make_shared<const CTransaction>(tx);
        EXPECT_TRUE(wallet->LoadToWallet(ref->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
            wtx.SetTx(ref);
            wtx.m_state = state;
            wtx.nOrderPos = order_pos;
            wtx.nTimeReceived = time_received;
            return true;
        }));
        return wallet->mapWallet.at(ref->GetHash());
    }

    std::unique_ptr<wallet::CWallet> wallet;

private:
    TempDir m_dir;
    ArgsManager m_args;
    FailingDatabase* m_failing{nullptr};
};

/** out pays amount of asset, blinded to blinding_pub; its range proof goes
 *  into wit. */
inline void BlindOutput(CTxOut& out, COutputWitness& wit, CAmount amount, const CAsset& asset, const CPubKey& blinding_pub)
{
    const uint256 asset_blinder = GetRandHash();
    const uint256 value_blinder = GetRandHash();
    secp256k1_generator gen;
    MakeAssetCommitment(out.nAsset, gen, asset, asset_blinder);
    secp256k1_pedersen_commitment commit;
    MakeValueCommitment(out.nValue, commit, value_blinder, gen, amount);
    const uint256 nonce = MakeOutputNonce(out, blinding_pub);
    EXPECT_TRUE(MakeRangeProof(wit.vchRangeproof, value_blinder, nonce, amount, out.scriptPubKey, commit, gen, asset, asset_blinder));
}

inline CTxOut ExplicitOutput(CAmount amount, const CAsset& asset, const CScript& script)
{
    return CTxOut(CBlindableAsset(asset), CBlindableValue(amount), script);
}

inline CAsset AssetOfByte(unsigned char b)
{
    CAsset asset;
    std::fill(asset.begin(), asset.end(), b);
    return asset;
}

/** A witness v0 key-hash script over 20 bytes of b. */
inline CScript ScriptOfByte(unsigned char b) { return CScript() << OP_0 << std::vector<unsigned char>(20, b); }

inline CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

inline uint256 SecretOf(const CKey& key)
{
    uint256 secret;
    std::copy(key.begin(), key.begin() + 32, secret.begin());
    return secret;
}

/** Adds the descriptor text (public or private keys) through the wallet's
 *  descriptor import; the manager holding it, null on refusal. */
inline wallet::ScriptPubKeyMan* AddDescriptor(wallet::CWallet& w, const std::string& text, const std::string& label = "",
                                              bool internal = false)
{
    FlatSigningProvider keys;
    std::string error;
    std::shared_ptr<Descriptor> desc = ParseDescriptor(text, keys, error, /*require_checksum=*/false);
    EXPECT_TRUE(desc) << error;
    if (!desc) return nullptr;
    const bool ranged = desc->IsRange();
    wallet::WalletDescriptor wallet_desc(desc, 0, 0, ranged ? 10 : 1, 0);
    std::lock_guard lock(w.m_wallet_mutex);
    return w.AddDescriptorToWallet(wallet_desc, keys, label, internal);
}

/** A script the wallet owns: a single-key descriptor of a new key. */
inline CScript AddOwnScript(wallet::CWallet& w, const std::string& label = "")
{
    const CPubKey pub = NewKey().GetPubKey();
    wallet::ScriptPubKeyMan* spk_man = AddDescriptor(w, "wpkh(" + ToHexString(std::span<const uint8_t>(pub.begin(), pub.size())) + ")", label);
    EXPECT_TRUE(spk_man);
    return GetScriptForDestination(WitnessV0KeyHash(PKHash(pub)));
}

} // namespace wallet_test

#endif // KORVANE_TEST_WALLET_BOOK_FIXTURE_H
