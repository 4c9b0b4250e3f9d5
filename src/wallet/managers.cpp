// The wallet's key managers: lookups by type, id and descriptor, the
// aggregates over the active ones, signing through them, the key pool, the
// peg-out records, the set-up and activation of managers, change
// destinations with their blinding keys, blinding keys imported for single
// scripts and the birth times of legacy keys.
#include <wallet/wallet.h>

#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <univalue.h>
#include <util/check.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/external_signer_spkm.h>
#include <wallet/legacy_spkm.h>
#include <wallet/load_bound.h>

#include <limits>
#include <stdexcept>

namespace wallet {

using interfaces::FoundBlock;

// ---------------------------------------------------------------- lookups

std::set<ScriptPubKeyMan*> CWallet::GetActiveScriptPubKeyMans() const
{
    // Collects into a set because one manager can fill several slots. A legacy wallet's manager
    // sits under every legacy type on both sides and still comes out once, so callers that sum or
    // loop over the result meet it a single time.
    std::set<ScriptPubKeyMan*> result;
    for (const bool internal : {false, true}) {
        const auto& side = internal ? m_internal_spk_managers : m_external_spk_managers;
        for (const OutputType type : OUTPUT_TYPES) {
            const auto it = side.find(type);
            if (it != side.end() && it->second) result.insert(it->second);
        }
    }
    return result;
}

// Active or not, every manager is returned. The set is ordered by pointer value, not by id, so
// callers must not rely on the order. The pointers are borrowed: m_managers_by_id owns the
// managers.
std::set<ScriptPubKeyMan*> CWallet::GetAllScriptPubKeyMans() const
{
    std::set<ScriptPubKeyMan*> result;
    for (const auto& [id, spk_man] : m_managers_by_id) result.insert(spk_man.get());
    return result;
}

// Answers from the active maps only. Null means no manager is active for that type and side, even
// if the wallet holds an inactive one that could serve it.
ScriptPubKeyMan* CWallet::GetScriptPubKeyMan(const OutputType& type, bool internal) const
{
    const auto& side = internal ? m_internal_spk_managers : m_external_spk_managers;
    const auto it = side.find(type);
    return it == side.end() ? nullptr : it->second;
}

// Looks among all managers, active or not, and lends the pointer; null for an unknown id.
ScriptPubKeyMan* CWallet::GetScriptPubKeyMan(const uint256& id) const
{
    const auto it = m_managers_by_id.find(id);
    return it == m_managers_by_id.end() ? nullptr : it->second.get();
}

bool CWallet::ScriptIndexCoversManagers() const
{
    // Every descriptor manager built on this wallet is attached to the
    // index and lives in m_managers_by_id; any other manager makes the
    // counts differ.
    return m_script_owners.ManagerCount() == m_managers_by_id.size();
}

std::set<ScriptPubKeyMan*> CWallet::GetScriptPubKeyMans(const CScript& script) const
{
    std::set<ScriptPubKeyMan*> result;
    // The index can answer only when every manager of the wallet is attached to it. With a legacy
    // manager present the counts differ, and each manager has to be asked in turn below.
    if (ScriptIndexCoversManagers()) {
        for (DescriptorScriptPubKeyMan* spk_man : m_script_owners.Holders(script)) result.insert(spk_man);
        return result;
    }
    SignatureData sigdata;
    for (const auto& [id, spk_man] : m_managers_by_id) {
        if (spk_man->CanProvide(script, sigdata)) result.insert(spk_man.get());
    }
    return result;
}

LegacyScriptPubKeyMan* CWallet::GetLegacyScriptPubKeyMan() const
{
    // Null also comes back from a wallet without descriptors whose manager has not been set up
    // yet: the lookup then gives null, and a dynamic_cast of null is null.
    if (IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) return nullptr;
    // A legacy wallet's one manager serves every legacy type on both sides.
    return dynamic_cast<LegacyScriptPubKeyMan*>(GetScriptPubKeyMan(OutputType::LEGACY, /*internal=*/true));
}

bool CWallet::IsLegacy() const
{
    // Tests for the manager itself, not for the wallet flag, so a wallet without descriptors
    // counts as legacy only once SetupLegacyScriptPubKeyMan has made its manager.
    return dynamic_cast<LegacyScriptPubKeyMan*>(GetScriptPubKeyMan(OutputType::LEGACY, /*internal=*/true)) != nullptr;
}

// Compares desc with each descriptor manager in turn, inactive ones included, so the cost grows
// with the number of managers. Null means no manager has the same descriptor.
DescriptorScriptPubKeyMan* CWallet::GetDescriptorScriptPubKeyMan(const WalletDescriptor& desc) const
{
    for (const auto& [id, spk_man] : m_managers_by_id) {
        // External-signer managers are descriptor managers too.
        auto* desc_man = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man.get());
        if (desc_man && desc_man->HasSameDescriptor(desc)) return desc_man;
    }
    return nullptr;
}

// For callers that have no signature data of their own: an empty one is passed on and dropped
// afterwards.
std::unique_ptr<SigningProvider> CWallet::GetSolvingProvider(const CScript& script) const
{
    SignatureData sigdata;
    return GetSolvingProvider(script, sigdata);
}

std::unique_ptr<SigningProvider> CWallet::GetSolvingProvider(const CScript& script, SignatureData& sigdata) const
{
    // On this path sigdata is neither read nor filled; only the loop below hands it to the
    // managers. A caller must not count on finding anything in it.
    if (ScriptIndexCoversManagers()) {
        // The first holder in id order, as the loop below would find it.
        DescriptorScriptPubKeyMan* spk_man = m_script_owners.First(script);
        return spk_man ? spk_man->GetSolvingProvider(script) : nullptr;
    }
    for (const auto& [id, spk_man] : m_managers_by_id) {
        if (spk_man->CanProvide(script, sigdata)) return spk_man->GetSolvingProvider(script);
    }
    return nullptr;
}

// ---------------------------------------------------------------- aggregates

bool CWallet::IsHDEnabled() const
{
    const std::set<ScriptPubKeyMan*> active = GetActiveScriptPubKeyMans();
    // Without this test a wallet with no active manager would fall through the loop and be
    // reported as HD.
    if (active.empty()) return false;
    for (ScriptPubKeyMan* spk_man : active) {
        if (!spk_man->IsHDEnabled()) return false;
    }
    return true;
}

// Sums over the set of active managers, not over the two maps, so the legacy manager's pool is
// added once and not once for each slot it fills.
unsigned int CWallet::GetKeyPoolSize() const
{
    unsigned int count = 0;
    for (ScriptPubKeyMan* spk_man : GetActiveScriptPubKeyMans()) count += spk_man->GetKeyPoolSize();
    return count;
}

size_t CWallet::KeypoolCountExternalKeys() const
{
    // The legacy manager has to be answered for here: it keeps external and internal keys in one
    // object, and it stands in the external map once per legacy type, so the loop below would add
    // its whole pool several times.
    if (LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan()) return legacy->ExternalPoolCount();
    unsigned int count = 0;
    for (const auto& [type, spk_man] : m_external_spk_managers) {
        if (spk_man) count += spk_man->GetKeyPoolSize();
    }
    return count;
}

bool CWallet::GetKeyFromLegacyPool(CPubKey& pubkey, std::string& error)
{
    LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    // A wallet without a legacy manager returns false and leaves error as the caller passed it.
    if (!legacy) return false;
    return legacy->GetOnlineKeyFromPool(pubkey, error);
}

// Picks the change type in falling order of preference: the caller's explicit choice, legacy if
// that is the wallet's default, a type that matches a recipient, the newest segwit type with a
// change manager, and last the default type.
OutputType CWallet::TransactionChangeType(const std::optional<OutputType>& change_type, const std::vector<CRecipient>& vecSend) const
{
    if (change_type) return *change_type;
    if (m_default_address_type == OutputType::LEGACY) return OutputType::LEGACY;

    bool any_tr = false, any_wpkh = false, any_sh = false, any_pkh = false;
    for (const CRecipient& recipient : vecSend) {
        std::vector<std::vector<unsigned char>> solutions;
        // Only these four script kinds steer the choice. Any other output, such as a witness
        // script hash, sets no flag and leaves the decision to the remaining recipients or the
        // fallbacks.
        switch (Solver(recipient.scriptPubKey, solutions)) {
        case TxoutType::WITNESS_V1_TAPROOT: any_tr = true; break;
        case TxoutType::WITNESS_V0_KEYHASH: any_wpkh = true; break;
        case TxoutType::SCRIPTHASH: any_sh = true; break;
        case TxoutType::PUBKEYHASH: any_pkh = true; break;
        default: break;
        }
    }
    const auto has_change = [&](OutputType type) { return GetScriptPubKeyMan(type, /*internal=*/true) != nullptr; };
    // The order of the tests settles mixed payments. With change managers for all types, paying
    // one WITNESS_V0_KEYHASH and one PUBKEYHASH output gives BECH32, as its test comes before that
    // of LEGACY. A match counts only if the wallet has an internal manager of that type.
    if (has_change(OutputType::BECH32M) && any_tr) return OutputType::BECH32M;
    if (has_change(OutputType::BECH32) && any_wpkh) return OutputType::BECH32;
    if (has_change(OutputType::P2SH_SEGWIT) && any_sh) return OutputType::P2SH_SEGWIT;
    if (has_change(OutputType::LEGACY) && any_pkh) return OutputType::LEGACY;
    if (has_change(OutputType::BECH32M)) return OutputType::BECH32M;
    if (has_change(OutputType::BECH32)) return OutputType::BECH32;
    // Reached when neither segwit type has a change manager. Nothing checks here that the default
    // type has one; GetReservedDestination reports an error if it does not.
    return m_default_address_type;
}

bool CWallet::SetMasterBlindingKey(const uint256& key)
{
    bool written;
    {
        // The inner scope ends the batch before the member is set. The key in memory changes only
        // after the record was written, so a failed write leaves the old key in use.
        WalletBatch batch(GetDatabase());
        written = batch.WriteBlindingDerivationKey(key);
    }
    if (written) blinding_derivation_key = key;
    return written;
}

// ---------------------------------------------------------------- signing

SigningOutcome CWallet::SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const
{
    const CScript script = GetScriptForDestination(pkhash);
    SignatureData sigdata;
    for (const auto& [id, spk_man] : m_managers_by_id) {
        // The first manager that can provide for the script decides the outcome. If it fails to
        // sign, its result is returned and no later manager is tried.
        if (spk_man->CanProvide(script, sigdata)) return spk_man->SignMessage(message, pkhash, str_sig);
    }
    return SigningOutcome::SIGNING_NO_PRIVATE_KEY;
}

bool CWallet::SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                              std::map<int, bilingual_str>& input_errors) const
{
    // One input witness per input: managers index them by input.
    tx.witness.vtxinwit.resize(tx.vin.size());
    // The managers work on the same tx one after another, so each meets what the earlier ones left
    // in it, and input_errors is shared in the same way. The loop stops at the first manager that
    // returns true; false means that none did, though tx may have been changed by then.
    for (ScriptPubKeyMan* spk_man : GetAllScriptPubKeyMans()) {
        if (spk_man->SignTransaction(tx, coins, sighash, input_errors)) return true;
    }
    return false;
}

bool CWallet::DisplayAddress(const CTxDestination& dest)
{
    const CScript script = GetScriptForDestination(dest);
    for (ScriptPubKeyMan* spk_man : GetScriptPubKeyMans(script)) {
        auto* signer_man = dynamic_cast<ExternalSignerScriptPubKeyMan*>(spk_man);
        // Managers that hold the script but have no signing device are passed over. The first
        // external-signer manager gives the answer, and further ones are not asked.
        if (!signer_man) continue;
        const ExternalSigner signer = ExternalSignerScriptPubKeyMan::GetExternalSigner();
        return signer_man->DisplayAddress(script, signer);
    }
    return false;
}

std::optional<bool> CWallet::IsInternalScriptPubKeyMan(ScriptPubKeyMan* spk_man) const
{
    // A legacy manager serves both sides at once, so the question has no answer for it.
    if (IsLegacy()) return std::nullopt;
    const std::set<ScriptPubKeyMan*> active = GetActiveScriptPubKeyMans();
    // An inactive manager belongs to neither side; nullopt says so, while false would mean
    // external.
    if (active.count(spk_man) == 0) return std::nullopt;
    auto* desc_man = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man);
    if (!desc_man) throw std::runtime_error(std::string(__func__) + ": unexpected ScriptPubKeyMan type.");
    const std::optional<OutputType> type = desc_man->DescriptorOutputType();
    CHECK_NONFATAL(type.has_value());
    // The manager is known to be active by now, so if it does not hold the internal slot of its
    // own output type it is taken to be external.
    return GetScriptPubKeyMan(*type, /*internal=*/true) == spk_man;
}

// ---------------------------------------------------------------- key pool

void CWallet::CheckKeyPoolTopUp(unsigned int size) const
{
    // TopUpKeyPool calls this while it already holds the same mutex, so m_wallet_mutex has to be
    // of a kind one thread can lock again.
    std::lock_guard lock(m_wallet_mutex);
    // What the active descriptors add, and every record of the wallet as a
    // load of it then counts them.
    const std::set<ScriptPubKeyMan*> active = GetActiveScriptPubKeyMans();
    TopUpCount total;
    for (ScriptPubKeyMan* spk_man : GetAllScriptPubKeyMans()) {
        // Inactive descriptor managers are counted too, with the flag telling CountTopUp which
        // case it has. Managers of other kinds add nothing to the total.
        if (auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man)) total += desc->CountTopUp(size, active.count(spk_man) != 0);
    }
    // Throws LoadBoundError when the sum does not fit. As this method changes nothing, the caller
    // can give up at that point with every manager as it was.
    CheckTopUpFits(total);
}

bool CWallet::TopUpKeyPool(unsigned int size)
{
    std::lock_guard lock(m_wallet_mutex);
    // All the descriptors' top-ups fit together, or none is made.
    try {
        CheckKeyPoolTopUp(size);
    } catch (const LoadBoundError& e) {
        WalletLogPrintf("%s\n", e.what());
        // No TopUp has been called yet, so a refusal leaves every descriptor's pool at its earlier
        // size.
        return false;
    }
    // Has to live until the loop is done. While it does, the check inside a single manager's
    // top-up lets it by on this thread; without it, a later manager could be refused after earlier
    // ones had already grown.
    TopUpsChecked checked;
    bool all_ok = true;
    for (ScriptPubKeyMan* spk_man : GetActiveScriptPubKeyMans()) {
        // A failure does not spare the others their top-up.
        if (!spk_man->TopUp(size)) all_ok = false;
    }
    return all_ok;
}

std::optional<int64_t> CWallet::GetOldestKeyPoolTime() const
{
    std::lock_guard lock(m_wallet_mutex);
    if (m_managers_by_id.empty()) return std::nullopt;
    // Starts at the largest value so that the first real time replaces it. It holds a value
    // throughout the loop, which makes the dereference in std::min valid.
    std::optional<int64_t> oldest = std::numeric_limits<int64_t>::max();
    for (const auto& [id, spk_man] : m_managers_by_id) {
        const std::optional<int64_t> time = spk_man->GetOldestKeyPoolTime();
        // One manager without a time makes the whole answer unknown: times of 500 and 300 give
        // 300, but 500 and none give nullopt.
        if (!time) return std::nullopt;
        oldest = std::min(*oldest, *time);
    }
    return oldest;
}

bool CWallet::CanGetAddresses(bool internal) const
{
    std::lock_guard lock(m_wallet_mutex);
    if (m_managers_by_id.empty()) return false;
    // One active manager able to give addresses on the asked side is enough, whatever its type.
    for (const OutputType type : OUTPUT_TYPES) {
        ScriptPubKeyMan* spk_man = GetScriptPubKeyMan(type, internal);
        if (spk_man && spk_man->CanGetAddresses(internal)) return true;
    }
    return false;
}

bool CWallet::ImportScripts(const std::set<CScript>& scripts, int64_t timestamp)
{
    LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    if (!legacy) return false;
    // The key store stays locked for the whole import, so other users of that lock see either none
    // or all of its changes. The two imports below follow the same pattern, and all three return
    // false for a wallet without a legacy manager.
    std::lock_guard lock(legacy->KeyStoreLock());
    return legacy->ImportRedeemScripts(scripts, timestamp);
}

bool CWallet::ImportPrivKeys(const std::map<CKeyHash, CKey>& privkey_map, int64_t timestamp)
{
    LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    if (!legacy) return false;
    std::lock_guard lock(legacy->KeyStoreLock());
    return legacy->ImportPrivateKeys(privkey_map, timestamp);
}

bool CWallet::ImportPubKeys(const std::vector<CKeyHash>& ordered_pubkeys, const std::map<CKeyHash, CPubKey>& pubkey_map,
                            const std::map<CKeyHash, std::pair<CPubKey, KeyOrigin>>& key_origins, bool add_keypool, bool internal,
                            int64_t timestamp)
{
    LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    if (!legacy) return false;
    std::lock_guard lock(legacy->KeyStoreLock());
    return legacy->ImportPublicKeys(ordered_pubkeys, pubkey_map, key_origins, add_keypool, internal, timestamp);
}

// ---------------------------------------------------------------- records

void CWallet::ListLockedCoins(std::vector<COutPoint>& outputs) const
{
    // Appends to what the caller passed in and does not clear it first.
    outputs.insert(outputs.end(), m_locked_coins.begin(), m_locked_coins.end());
}

bool CWallet::UnlockCoin(const COutPoint& output, WalletBatch* batch)
{
    const bool was_locked = m_locked_coins.erase(output) > 0;
    // The stored record is erased only if a batch was given and the coin was in the locked set.
    // Unlocking a coin that was not locked counts as success and leaves the database alone.
    if (batch && was_locked) return batch->EraseLockedUTXO(output);
    return true;
}

std::vector<std::string> CWallet::GetAddressReceiveRequests() const
{
    std::vector<std::string> values;
    for (const auto& [dest, entry] : m_address_book) {
        for (const auto& [key, value] : entry.destdata) {
            // Matches by prefix: a key of "rr" or "rr7" is taken, one of "r" or "xrr" is not. Only
            // the value is returned, so the caller cannot tell which address it belongs to.
            if (key.size() >= 2 && key.compare(0, 2, "rr") == 0) values.push_back(value);
        }
    }
    return values;
}

bool CWallet::HasOwnMarkedKeyRecord(const CTransaction& tx) const
{
    if (!g_con_pos) return false;
    for (const CTxOut& txout : tx.vout) {
        const std::optional<CPubKey> pubkey = MatchMarkedPubKeyScript(txout.scriptPubKey);
        if (!pubkey) continue;
        const CKeyHash key_id = pubkey->GetID();
        // The script names a bare key, while the wallet may know that key under its witness
        // address or its key-hash address, so both forms are asked. The mask keeps out matches
        // without the spendable bit, such as watch-only ones.
        for (const CTxDestination& dest : {CTxDestination(WitnessV0KeyHash(key_id)), CTxDestination(PKHash(key_id))}) {
            if (IsMine(dest) & ISMINE_SPENDABLE) return true;
        }
    }
    return false;
}

bool CWallet::SetOfflineXPub(const CExtendedPubKey& xpub)
{
    std::lock_guard lock(m_wallet_mutex);
    WalletBatch batch(GetDatabase());
    // The record goes first and the member follows only on success, so memory does not run ahead
    // of the file. The three setters below keep the same order, and their callers can take false
    // to mean that the old value still stands.
    if (!batch.WriteOfflineXPub(xpub)) return false;
    m_offline_xpub = xpub;
    return true;
}

bool CWallet::SetOnlineKey(const CPubKey& online_key)
{
    std::lock_guard lock(m_wallet_mutex);
    WalletBatch batch(GetDatabase());
    if (!batch.WriteOnlineKey(online_key)) return false;
    m_online_key = online_key;
    return true;
}

bool CWallet::SetOfflineCounter(int counter)
{
    std::lock_guard lock(m_wallet_mutex);
    WalletBatch batch(GetDatabase());
    if (!batch.WriteOfflineCounter(counter)) return false;
    m_offline_counter = counter;
    return true;
}

bool CWallet::SetOfflineDescriptor(const std::string& desc)
{
    std::lock_guard lock(m_wallet_mutex);
    WalletBatch batch(GetDatabase());
    if (!batch.WriteOfflineDescriptor(desc)) return false;
    m_offline_desc = desc;
    return true;
}

// ---------------------------------------------------------------- set-up and activation

void CWallet::SetupLegacyScriptPubKeyMan()
{
    // Any manager already present, or the descriptor flag, makes this a no-op. That is what lets
    // GetOrCreateLegacyScriptPubKeyMan call it every time without replacing an existing manager.
    if (!m_internal_spk_managers.empty() || !m_external_spk_managers.empty() || !m_managers_by_id.empty() ||
        IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        return;
    }
    auto spk_manager = std::make_unique<LegacyScriptPubKeyMan>(*this);
    for (const OutputType type : LegacyOutputTypes()) {
        // The maps keep plain pointers, taken while spk_manager still owns the object. Moving the
        // unique_ptr into m_managers_by_id below does not move the manager itself, so they stay
        // valid as long as that entry does.
        m_internal_spk_managers[type] = spk_manager.get();
        m_external_spk_managers[type] = spk_manager.get();
    }
    const uint256 id = spk_manager->GetID();
    m_managers_by_id[id] = std::move(spk_manager);
}

// Still returns null for a descriptor wallet, as the set-up does nothing there.
LegacyScriptPubKeyMan* CWallet::GetOrCreateLegacyScriptPubKeyMan()
{
    SetupLegacyScriptPubKeyMan();
    return GetLegacyScriptPubKeyMan();
}

void CWallet::LoadDescriptorScriptPubKeyMan(const uint256& id, WalletDescriptor& desc)
{
    std::unique_ptr<ScriptPubKeyMan> spk_manager;
    if (IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER)) {
        spk_manager = std::make_unique<ExternalSignerScriptPubKeyMan>(*this, desc);
    } else {
        spk_manager = std::make_unique<DescriptorScriptPubKeyMan>(*this, desc);
    }
    // Puts the manager in the id map only; it becomes active through LoadActiveScriptPubKeyMan. An
    // entry already under this id is replaced and its manager destroyed, so no pointer to the
    // earlier one may be kept.
    m_managers_by_id[id] = std::move(spk_manager);
}

void CWallet::SetupDescriptorScriptPubKeyMans()
{
    if (IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER)) {
        // Fails in this build (no signer can be run); passed on unchanged.
        ExternalSigner signer = ExternalSignerScriptPubKeyMan::GetExternalSigner();
        const UniValue descriptors = signer.GetDescriptors(/*account=*/0);
        if (!descriptors.isObject()) throw std::runtime_error(std::string(__func__) + ": Unexpected result");
        for (const bool internal : {false, true}) {
            const UniValue& list = find_value(descriptors, internal ? "internal" : "receive");
            if (!list.isArray()) throw std::runtime_error(std::string(__func__) + ": Unexpected result");
            for (const UniValue& item : list.getValues()) {
                FlatSigningProvider keys;
                std::string error;
                std::unique_ptr<Descriptor> desc = ParseDescriptor(item.get_str(), keys, error, /*require_checksum=*/false);
                if (!desc) throw std::runtime_error(std::string(__func__) + ": Invalid descriptor: " + error);
                const std::optional<OutputType> type = desc->GetOutputType();
                // A descriptor with no single output type has no slot in the active maps, so it is
                // skipped and not stored either.
                if (!type) continue;
                auto spk_manager = std::make_unique<ExternalSignerScriptPubKeyMan>(*this);
                spk_manager->SetupDescriptor(std::move(desc));
                const uint256 id = spk_manager->GetID();
                m_managers_by_id[id] = std::move(spk_manager);
                // The manager must be in m_managers_by_id before this call, which looks it up by
                // id. If the list names two descriptors of one type, both stay in the id map and
                // the later one ends up active.
                AddActiveScriptPubKeyMan(id, *type, internal);
            }
        }
        // A signer wallet stops here: no seed is made for it, as the descriptors come from the
        // device.
        return;
    }

    // One fresh random key seeds the master key, and every manager made below derives from that
    // same master key, kept apart by type and side.
    CKey seed_key;
    seed_key.MakeNewKey(/*fCompressed=*/true);
    const CPubKey seed = seed_key.GetPubKey();
    CHECK_NONFATAL(seed_key.VerifyPubKey(seed));
    CExtendedKey master_key;
    master_key.SetSeed(std::as_bytes(std::span<const unsigned char>(seed_key.begin(), seed_key.size())));

    for (const bool internal : {false, true}) {
        for (const OutputType type : OUTPUT_TYPES) {
            auto spk_manager = std::make_unique<DescriptorScriptPubKeyMan>(*this);
            if (HasEncryptionKeys()) {
                // Encrypting the new manager needs m_master_key, which a locked wallet does not
                // have at hand.
                if (IsLocked()) throw std::runtime_error(std::string(__func__) + ": Wallet is locked, cannot setup new descriptors");
                // This comes before SetupDescriptorGeneration, so the manager of an encrypted
                // wallet already has its encryption key when it is given private key material.
                if (!spk_manager->CheckDecryptionKey(m_master_key) && !spk_manager->Encrypt(m_master_key, nullptr)) {
                    throw std::runtime_error(std::string(__func__) + ": Could not encrypt new descriptors");
                }
            }
            spk_manager->SetupDescriptorGeneration(master_key, type, internal);
            const uint256 id = spk_manager->GetID();
            m_managers_by_id[id] = std::move(spk_manager);
            AddActiveScriptPubKeyMan(id, type, internal);
        }
    }
}

void CWallet::LoadActiveScriptPubKeyMan(const uint256& id, OutputType type, bool internal)
{
    // Only descriptor wallets have active-manager records; a file that
    // carries them anyway is refused here and left as it is.
    if (!IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        WalletLogPrintf("Ignoring active spkMan %s of a wallet without descriptors\n", id.ToString());
        return;
    }
    WalletLogPrintf("Setting spkMan to active: id = %s, type = %d, internal = %d\n", id.ToString(), static_cast<int>(type),
                    static_cast<int>(internal));
    auto& side = internal ? m_internal_spk_managers : m_external_spk_managers;
    auto& other = internal ? m_external_spk_managers : m_internal_spk_managers;
    // at() throws std::out_of_range for an unknown id, so a wallet's managers have to be loaded
    // before its active-manager records are applied.
    ScriptPubKeyMan* spk_man = m_managers_by_id.at(id).get();
    side[type] = spk_man;
    const auto it = other.find(type);
    // A manager may not be active on both sides of a type. If it was external and is now made
    // internal, it leaves the external slot; a different manager in that slot stays.
    if (it != other.end() && it->second == spk_man) other.erase(it);
    NotifyCanGetAddressesChanged();
}

void CWallet::AddActiveScriptPubKeyMan(const uint256& id, OutputType type, bool internal)
{
    {
        WalletBatch batch(GetDatabase());
        // The record is written and the batch closed before the maps change, so a throw here
        // leaves the active managers as they were.
        if (!batch.WriteActiveScriptPubKeyMan(static_cast<uint8_t>(type), id, internal)) {
            throw std::runtime_error(std::string(__func__) + ": writing active ScriptPubKeyMan id failed");
        }
    }
    LoadActiveScriptPubKeyMan(id, type, internal);
}

void CWallet::DeactivateScriptPubKeyMan(const uint256& id, OutputType type, bool internal)
{
    auto& side = internal ? m_internal_spk_managers : m_external_spk_managers;
    const auto it = side.find(type);
    // Acts only if this very manager holds the slot. Another id there is left alone, so a stale
    // request cannot switch off the manager that has since taken over.
    if (it != side.end() && it->second && it->second->GetID() == id) {
        WalletLogPrintf("Deactivate spkMan: id = %s, type = %d, internal = %d\n", id.ToString(), static_cast<int>(type),
                        static_cast<int>(internal));
        WalletBatch batch(GetDatabase());
        if (!batch.EraseActiveScriptPubKeyMan(static_cast<uint8_t>(type), internal)) {
            throw std::runtime_error(std::string(__func__) + ": erasing active ScriptPubKeyMan id failed");
        }
        // Only the active slot goes. The manager stays in m_managers_by_id, so lookups by script
        // and signing still reach it.
        side.erase(it);
    }
    NotifyCanGetAddressesChanged();
}

void CWallet::ConnectScriptPubKeyManNotifiers()
{
    // Connects the managers active at this moment, each once even if it fills several slots. One
    // that becomes active later is not connected by this call.
    for (ScriptPubKeyMan* spk_man : GetActiveScriptPubKeyMans()) {
        spk_man->NotifyWatchonlyChanged.connect([this](bool have_watch_only) { NotifyWatchonlyChanged(have_watch_only); });
        spk_man->NotifyCanGetAddressesChanged.connect([this] { NotifyCanGetAddressesChanged(); });
    }
}

// ---------------------------------------------------------------- reservations and change

ReserveDestination::~ReserveDestination() { ReturnDestination(); }

bool ReserveDestination::GetReservedDestination(CTxDestination& dest, bool internal, bilingual_str& error)
{
    m_spk_man = pwallet->GetScriptPubKeyMan(type, internal);
    if (!m_spk_man) {
        error = tinyformat::format(Translate("Error: No %s addresses available."), FormatOutputType(type));
        return false;
    }
    // An index of -1 means nothing is reserved. A second call on the same object skips this block
    // and hands out the same address again, taking no further key.
    if (nIndex == -1) {
        // The result is ignored on purpose of flow: a top-up that fails may still leave keys in
        // the pool, and the reservation below tells whether there is one. If that fails, nIndex
        // stays -1 and the destructor has nothing to return.
        m_spk_man->TopUp();
        KeyPoolEntry keypool;
        int64_t index = -1;
        CTxDestination reserved;
        if (!m_spk_man->GetReservedDestination(type, internal, reserved, index, keypool, error)) return false;
        address = reserved;
        nIndex = index;
        fInternal = keypool.fInternal;
    }
    dest = address;
    return true;
}

void ReserveDestination::SetBlindingPubKey(const CPubKey& blinding_pubkey, CTxDestination& dest)
{
    std::visit(
        [&](auto& d) {
            // Destination types without a blinding_pubkey member, such as CNoDestination, compile
            // to nothing here and stay unchanged. Call this before KeepDestination or
            // ReturnDestination, as both reset address.
            if constexpr (requires { d.blinding_pubkey; }) d.blinding_pubkey = blinding_pubkey;
        },
        address);
    dest = address;
}

void ReserveDestination::KeepDestination()
{
    if (nIndex != -1) m_spk_man->KeepDestination(nIndex, type);
    // Resetting the index marks the reservation as settled, so the ReturnDestination run by the
    // destructor does not give a kept key back.
    nIndex = -1;
    address = CNoDestination();
}

void ReserveDestination::ReturnDestination()
{
    // Safe to reach twice, by hand and then from the destructor: after the first time nIndex is -1
    // and the manager is not called.
    if (nIndex != -1) m_spk_man->ReturnDestination(nIndex, fInternal, address);
    nIndex = -1;
    address = CNoDestination();
}

bool CWallet::GetNewChangeDestination(OutputType type, CTxDestination& dest, bilingual_str& error, bool add_blinding_key)
{
    std::lock_guard lock(m_wallet_mutex);
    error = bilingual_str();
    ReserveDestination reservedest(this, type);
    // Every exit before KeepDestination lets the destructor of reservedest give back whatever was
    // reserved.
    if (!reservedest.GetReservedDestination(dest, /*internal=*/true, error)) return false;
    if (add_blinding_key) {
        // The blinding key is looked up by the script of the address, so the address has to be
        // reserved first. If no valid key comes back, an empty public key is set.
        const CScript script = GetScriptForDestination(dest);
        const CKey blinding_key = GetBlindingKey(&script);
        reservedest.SetBlindingPubKey(blinding_key.IsValid() ? blinding_key.GetPubKey() : CPubKey(), dest);
    }
    // Without this call the key would go back to the pool at the end of the scope, and the address
    // just returned could be handed out again.
    reservedest.KeepDestination();
    return true;
}

// ---------------------------------------------------------------- blinding keys of single scripts

bool CWallet::AddSpecificBlindingKey(const CScriptID& scriptid, const uint256& key)
{
    // An earlier key for the same script is replaced, both here and for later lookups in this map.
    m_specific_blinding_keys[scriptid] = key;
    WalletBatch batch(GetDatabase());
    return batch.WriteSpecificBlindingKey(scriptid, key);
}

// Used for a key that is stored already: it fills the map only and writes no record.
bool CWallet::LoadSpecificBlindingKey(const CScriptID& scriptid, const uint256& key)
{
    m_specific_blinding_keys[scriptid] = key;
    return true;
}

// ---------------------------------------------------------------- key birth times

void CWallet::GetKeyBirthTimes(std::map<CKeyHash, int64_t>& map_key_birth) const
{
    map_key_birth.clear();
    // Keys without a time count as confirmed no later than 144 blocks
    // below the last processed block.
    const int tip_height = GetLastBlockHeight();
    // The result is a ceiling for keys without a time. A tip at height 1000 gives 856; a tip at
    // 100 gives 0, since the subtraction would go below the first block.
    TxStateConfirmed max_confirm{uint256(), tip_height >= 144 ? tip_height - 144 : 0, /*index=*/0};
    CHECK_NONFATAL(chain().findAncestorByHeight(GetLastBlockHash(), max_confirm.confirmed_block_height,
                                                FoundBlock().hash(max_confirm.confirmed_block_hash)));

    // The pointers lead to max_confirm above or into the states of mapWallet entries, so they hold
    // only within this call and while mapWallet is unchanged.
    std::map<CKeyHash, const TxStateConfirmed*> map_key_first_block;
    {
        LegacyScriptPubKeyMan* spk_man = GetLegacyScriptPubKeyMan();
        // Only a legacy wallet may ask; for one without a legacy manager this check throws.
        CHECK_NONFATAL(spk_man != nullptr);
        std::lock_guard lock(spk_man->KeyStoreLock());
        for (const auto& [key_id, meta] : spk_man->KeyMetadata()) {
            // A creation time of zero stands for unknown. Such keys get no entry here and are
            // estimated from the chain below.
            if (meta.nCreateTime) map_key_birth[key_id] = meta.nCreateTime;
        }
        for (const CKeyHash& key_id : spk_man->GetKeys()) {
            if (map_key_birth.count(key_id) == 0) map_key_first_block[key_id] = &max_confirm;
        }
        if (map_key_first_block.empty()) return;

        const LegacySigningProvider provider(*spk_man);
        for (const auto& [txid, wtx] : mapWallet) {
            const auto* conf = wtx.state<TxStateConfirmed>();
            if (!conf) continue;
            for (const CTxOut& txout : wtx.tx->vout) {
                for (const CKeyHash& key_id : KeysOfScript(txout.scriptPubKey, provider)) {
                    const auto it = map_key_first_block.find(key_id);
                    // Keeps the lowest confirmed height seen for each key, never above the
                    // ceiling. With a ceiling of 856, a first use at 900 changes nothing, one at
                    // 500 replaces it, and a later find at 600 is ignored.
                    if (it != map_key_first_block.end() && conf->confirmed_block_height < it->second->confirmed_block_height) {
                        it->second = conf;
                    }
                }
            }
        }
    }

    // Runs after the key store lock is released, as only the collected pointers are needed now. A
    // block time of 1,000,000 gives a birth time of 992,800.
    for (const auto& entry : map_key_first_block) {
        int64_t block_time;
        CHECK_NONFATAL(chain().findBlock(entry.second->confirmed_block_hash, FoundBlock().time(block_time)));
        // Two hours of slack for a key made shortly before its first block.
        map_key_birth[entry.first] = block_time - 7200;
    }
}

} // namespace wallet
