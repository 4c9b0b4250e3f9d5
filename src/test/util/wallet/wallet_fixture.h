// Wallets for the wallet core tests: a descriptor wallet (eight managers
// from one seed and a master blinding key) over a real SQLite store in a
// directory the test owns, held through a shared reference released by
// ReleaseWallet, optionally on a chain (an InProcessNode's); transactions
// entering it as the loader hands them in (LoadToWallet), and outputs paying
// it, explicit or blinded to any key.
#ifndef KORVANE_TEST_UTIL_WALLET_WALLET_FIXTURE_H
#define KORVANE_TEST_UTIL_WALLET_WALLET_FIXTURE_H

#include <blind.h>
#include <chainparams.h>
#include <common/args.h>
#include <key.h>
#include <outputtype.h>
#include <primitives/transaction.h>
#include <random.h>
#include <script/standard.h>
#include <test/util/wallet/failing_batch.h>
#include <wallet/db.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wallet_test {

/** A new descriptor wallet over SQLite at dir / name (created), on chain
 *  when given (the last processed block then is the chain's tip). With
 *  failing, the store is wrapped in a FailingDatabase whose plan the test
 *  sets (static_cast of GetDatabase()). */
inline std::shared_ptr<wallet::CWallet> MakeDescriptorWallet(interfaces::Chain* chain, const fs::path& dir, const std::string& name = "w",
                                                             bool failing = false)
{
    wallet::DatabaseOptions options;
    options.required_format = wallet::DatabaseFormat::SQLITE;
    options.must_create = true;
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeDatabase(dir / name, options, status, error);
    if (!db) {
        ADD_FAILURE() << error.untranslated;
        return nullptr;
    }
    if (failing) db = std::make_unique<FailingDatabase>(std::move(db));
    std::shared_ptr<wallet::CWallet> wallet(new wallet::CWallet(chain, name, g_args, std::move(db)), wallet::ReleaseWallet);
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        EXPECT_TRUE(wallet->AddWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS));
        wallet->SetupDescriptorScriptPubKeyMans();
        EXPECT_TRUE(wallet->SetMasterBlindingKey(GetRandHash()));
        if (chain) {
            const int height = chain->getHeight().value_or(-1);
            if (height >= 0) wallet->SetLastBlockProcessed(height, chain->getBlockHash(height));
        }
    }
    return wallet;
}

/** A new receiving script of the wallet (bech32 unless type says). */
inline CScript NewScript(wallet::CWallet& wallet, OutputType type = OutputType::BECH32)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    wallet::ScriptPubKeyMan* spkm = wallet.GetScriptPubKeyMan(type, false);
    CTxDestination dest;
    bilingual_str error;
    if (!spkm || !spkm->GetNewDestination(type, dest, error)) {
        ADD_FAILURE() << "no destination: " << error.untranslated;
        return CScript();
    }
    return GetScriptForDestination(dest);
}

/** The wallet's blinding public key of script. */
inline CPubKey BlindingKeyOf(const wallet::CWallet& wallet, const CScript& script)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    return wallet.GetBlindingPubKey(script);
}

/** A script paying a key no wallet has. */
inline CScript ForeignScript()
{
    CKey key;
    key.MakeNewKey(true);
    return GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
}

/** One output of a transaction that funds nothing real: explicit, or
 *  blinded to blinding_key when it is valid. */
struct TestOutput {
    CScript script;
    CAmount amount;
    CAsset asset;
    CPubKey blinding_key{};
};

/** A transaction spending `inputs` (explicit pegged-asset values given by
 *  input_amounts, never validated) into outputs, with the rest as an
 *  explicit fee; blinded outputs get proofs as a sender would make them.
 *  The fee output is left out when fee is 0. */
inline CTransaction MakeTx(const std::vector<COutPoint>& inputs, const std::vector<TestOutput>& outputs, CAmount fee = 0,
                           std::vector<CAmount> input_amounts = {}, std::vector<CAsset> input_assets = {})
{
    CMutableTransaction mtx;
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    for (const COutPoint& in : inputs) mtx.vin.emplace_back(in);
    std::vector<CPubKey> keys;
    bool blind = false;
    for (const TestOutput& out : outputs) {
        mtx.vout.emplace_back(CBlindableAsset(out.asset), CBlindableValue(out.amount), out.script);
        keys.push_back(out.blinding_key);
        if (out.blinding_key.IsFullyValid()) {
            mtx.vout.back().nNonce.vchCommitment.assign(out.blinding_key.begin(), out.blinding_key.end());
            blind = true;
        }
    }
    if (fee > 0) {
        mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(fee), CScript());
        keys.emplace_back();
    }
    if (blind) {
        input_amounts.resize(inputs.size(), 0);
        input_assets.resize(inputs.size(), pegged);
        std::vector<uint256> value_factors(mtx.vout.size()), asset_factors(mtx.vout.size());
        const std::vector<uint256> zero(inputs.size());
        const int blinded = BlindTransaction(zero, zero, input_assets, input_amounts, value_factors, asset_factors, keys, {}, {}, mtx);
        EXPECT_GT(blinded, 0) << "blinding failed";
    }
    return CTransaction(mtx);
}

/** An outpoint of no transaction the tests make. */
inline COutPoint OutsideOutpoint()
{
    return COutPoint(GetRandHash(), 0);
}

/** Hands tx to the wallet as the loader does (order position from the
 *  wallet's counter, the given state and receive time); the record. */
inline const wallet::CWalletTx& LoadTx(wallet::CWallet& wallet, const CTransaction& tx, const wallet::TxState& state,
                                       unsigned int time_received = 0)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    const SharedTransaction ref = MakeTransactionRef(tx);
    const bool loaded = wallet.LoadToWallet(ref->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
        wtx.tx = ref;
        wtx.m_state = state;
        wtx.nTimeReceived = time_received;
        wtx.nOrderPos = wallet.IncOrderPosNext();
        return true;
    });
    EXPECT_TRUE(loaded);
    return wallet.mapWallet.at(ref->GetHash());
}

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_WALLET_FIXTURE_H
