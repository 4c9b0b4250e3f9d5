// The address book: labels, purposes and destination data per destination,
// used marks for avoiding address reuse, new receiving destinations and
// adding descriptors to a descriptor wallet.
//
// A destination's confidential form (with a blinding key) and its plain form
// are different address-book entries, as they are different address texts.
// Used marks belong to the output script: they are kept on the plain form.
#include <wallet/wallet.h>

#include <script/destination_io.h>
#include <script/standard.h>
#include <util/check.h>
#include <util/crash_points.h>
#include <util/translation.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>
#include <wallet/walletdb.h>

#include <optional>
#include <variant>

namespace wallet {
namespace {

// The presence of this key in an entry's destdata is the mark. The value "1" stored with it is not
// looked at here.
const std::string USED_KEY{"used"};

/** The destination without its blinding key. */
CTxDestination PlainDestination(CTxDestination dest)
{
    // The requires test is made at compile time for each kind of destination, so kinds without a
    // blinding key pass through unchanged. dest is a copy, and the caller's destination keeps its
    // key.
    std::visit(
        [](auto& d) {
            if constexpr (requires { d.blinding_pubkey; }) d.blinding_pubkey = CPubKey();
        },
        dest);
    return dest;
}

/** Gives dest the blinding key (every kind that carries one). */
void SetBlindingKey(CTxDestination& dest, const CPubKey& blinding)
{
    std::visit(
        [&](auto& d) {
            if constexpr (requires { d.blinding_pubkey; }) d.blinding_pubkey = blinding;
        },
        dest);
}

} // namespace

bool CWallet::SetAddressBookEntryWithBatch(WalletBatch& batch, const CTxDestination& address, const std::string& label,
                                           const std::string& purpose)
{
    bool updated;
    bool is_mine;
    {
        std::lock_guard lock(m_wallet_mutex);
        auto it = m_address_book.find(address);
        // This must be read before operator[] below, which creates a missing entry. An entry that
        // exists but still counts as change is reported as new, because it is only now becoming a
        // labelled address.
        updated = it != m_address_book.end() && !it->second.IsChange();
        CAddressBookData& entry = m_address_book[address];
        entry.SetLabel(label);
        // An empty purpose means "leave it": neither the entry nor the purpose record in the file
        // is touched.
        if (!purpose.empty()) entry.purpose = purpose;
        is_mine = IsMine(address) != ISMINE_NO;
    }
    // Listeners are told after this function's own lock is released and before the file is
    // written. The return value therefore speaks of the file records, not of the change in memory.
    NotifyAddressBookChanged(address, label, is_mine, purpose, updated ? CT_UPDATED : CT_NEW);
    const std::string text = EncodeDestination(address);
    if (!purpose.empty() && !batch.WritePurpose(text, purpose)) return false;
    return batch.WriteName(text, label);
}

bool CWallet::SetAddressBook(const CTxDestination& address, const std::string& label, const std::string& purpose)
{
    WalletBatch batch(GetDatabase());
    return SetAddressBookEntryWithBatch(batch, address, label, purpose);
}

bool CWallet::DelAddressBook(const CTxDestination& address)
{
    bool is_mine;
    WalletBatch batch(GetDatabase());
    const std::string text = EncodeDestination(address);
    {
        std::lock_guard lock(m_wallet_mutex);
        // The wallet's own destinations are refused, because removing an entry also drops its
        // destdata, the used mark included.
        if (IsMine(address)) {
            WalletLogPrintf("%s called with IsMine address, NOT SUPPORTED. Please report this bug! %s\n", __func__, BugReportAddress());
            return false;
        }
        auto it = m_address_book.find(address);
        if (it != m_address_book.end()) {
            // Each destdata item has a record of its own in the file, and the entry holds the list
            // of their keys. The records must be erased before the entry goes.
            for (const auto& [key, value] : it->second.destdata) batch.EraseDestData(text, key);
            m_address_book.erase(it);
        }
        is_mine = IsMine(address) != ISMINE_NO;
    }
    NotifyAddressBookChanged(address, "", is_mine, "", CT_DELETED);
    batch.ErasePurpose(text);
    return batch.EraseName(text);
}

bool CWallet::ImportScriptsWithLabel(const std::string& label, const std::set<CScript>& scripts, bool have_solving_data, bool apply_label,
                                     int64_t timestamp)
{
    LegacyScriptPubKeyMan* spk_man = GetLegacyScriptPubKeyMan();
    if (!spk_man) return false;
    {
        // The key store is locked for the import alone and released before the labels, whose
        // setter takes the wallet mutex.
        std::lock_guard key_store_lock(spk_man->KeyStoreLock());
        if (!spk_man->ImportOutputScripts(scripts, have_solving_data, timestamp)) return false;
    }
    if (apply_label) {
        WalletBatch batch(GetDatabase());
        for (const CScript& script : scripts) {
            CTxDestination dest;
            // Scripts that have no address form are imported but get no label. The labels share
            // one batch.
            if (ExtractDestination(script, dest) && IsValidDestination(dest)) SetAddressBookEntryWithBatch(batch, dest, label, "receive");
        }
    }
    return true;
}

bool CWallet::GetNewDestination(OutputType type, const std::string& label, CTxDestination& dest, bilingual_str& error, bool add_blinding_key)
{
    // The mutex is held from choosing the destination to labelling it. SetAddressBook locks it
    // again on this thread, so it has to be a recursive one.
    std::lock_guard lock(m_wallet_mutex);
    error.clear();
    ScriptPubKeyMan* spk_man = GetScriptPubKeyMan(type, /*internal=*/false);
    if (!spk_man) {
        error = tinyformat::format(Translate("Error: No %s addresses available."), FormatOutputType(type));
        return false;
    }
    // A failed top-up is not an error by itself, as destinations may remain from before. The next
    // call decides and fills in error.
    spk_man->TopUp();
    const bool result = spk_man->GetNewDestination(type, dest, error);
    // The blinding key is found from the destination's script, so this must follow the choice of
    // dest. It must also come before the address-book call, or the label would go to the plain
    // form.
    if (add_blinding_key) SetBlindingKey(dest, GetBlindingPubKey(GetScriptForDestination(dest)));
    if (result) SetAddressBook(dest, label, "receive");
    return result;
}

ScriptPubKeyMan* CWallet::AddDescriptorToWallet(WalletDescriptor& desc, const FlatSigningProvider& signing_provider,
                                                const std::string& label, bool internal)
{
    std::lock_guard lock(m_wallet_mutex);
    if (!IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        WalletLogPrintf("Cannot add WalletDescriptor to a non-descriptor wallet\n");
        return nullptr;
    }
    // Keys, look-ahead cache, label and descriptor record go into the file
    // in one transaction: the batches the steps below open on this thread
    // join it. A stop anywhere before the commit leaves none of them, so no
    // key record ever names a descriptor the file does not hold. A caller
    // that has a transaction open already keeps it (the begin joins it).
    WalletBatch batch(GetDatabase());
    // This is false when a transaction of this thread is already open. The steps then belong to
    // that transaction, and this function neither commits nor aborts it.
    const bool in_txn = batch.TxnBegin();
    DescriptorScriptPubKeyMan* spk_man = GetDescriptorScriptPubKeyMan(desc);
    std::optional<uint256> added_id;
    if (spk_man) {
        WalletLogPrintf("Update existing descriptor: %s\n", desc.descriptor->ToString());
        spk_man->UpdateWalletDescriptor(desc);
    } else {
        auto new_spk_man = std::make_unique<DescriptorScriptPubKeyMan>(*this, desc);
        spk_man = new_spk_man.get();
        // The id is kept because the owning pointer moves into the map on the next line. It also
        // marks the manager as new, so that fail() erases it and leaves one that was there before.
        added_id = new_spk_man->GetID();
        m_managers_by_id[*added_id] = std::move(new_spk_man);
    }
    // A refused step rolls the transaction back: a new manager leaves memory
    // too, so that memory and file agree on what the wallet holds.
    const auto fail = [&]() -> ScriptPubKeyMan* {
        if (in_txn) (void)batch.TxnAbort();
        if (added_id) m_managers_by_id.erase(*added_id);
        return nullptr;
    };
    try {
        // The private keys go in before the top-up, since hardened derivation steps cannot be
        // expanded without them.
        for (const auto& [key_id, key] : signing_provider.keys) spk_man->AddDescriptorKey(key, key.GetPubKey());
        util::ReachCrashPoint(WALLET_POINT_IMPORT_KEYS_WRITTEN);
        if (!spk_man->TopUp()) {
            WalletLogPrintf("Could not top up scriptPubKeys\n");
            return fail();
        }
        util::ReachCrashPoint(WALLET_POINT_IMPORT_TOPPED_UP);
        // Only a descriptor without a range stands for a fixed address that can take the label. A
        // ranged one yields a series of scripts. Internal ones are left without a label, so their
        // addresses do not show up as receiving ones.
        if (!desc.descriptor->IsRange()) {
            const std::vector<CScript> scripts = spk_man->AllScripts();
            if (scripts.empty()) {
                WalletLogPrintf("Could not generate scriptPubKeys (cache is empty)\n");
                return fail();
            }
            CTxDestination dest;
            if (!internal && ExtractDestination(scripts.front(), dest)) SetAddressBook(dest, label, "receive");
        }
        spk_man->WriteDescriptor();
    } catch (...) {
        fail();
        throw;
    }
    if (in_txn && !batch.TxnCommit()) {
        WalletLogPrintf("Could not write the descriptor's records\n");
        return fail();
    }
    return spk_man;
}

// ---- destination data and used marks ----

const CAddressBookData* CWallet::FindAddressBookEntry(const CTxDestination& dest, bool allow_change) const
{
    // No lock is taken here, and the pointer leads into the book itself. The caller has to hold
    // the wallet mutex for as long as it uses the result.
    auto it = m_address_book.find(dest);
    if (it == m_address_book.end() || (!allow_change && it->second.IsChange())) return nullptr;
    return &it->second;
}

bool CWallet::IsAddressUsed(const CTxDestination& dest) const
{
    auto it = m_address_book.find(PlainDestination(dest));
    return it != m_address_book.end() && it->second.destdata.count(USED_KEY);
}

bool CWallet::SetAddressUsed(WalletBatch& batch, const CTxDestination& dest, bool used)
{
    if (std::holds_alternative<CNoDestination>(dest)) return false;
    const CTxDestination plain = PlainDestination(dest);
    const std::string text = EncodeDestination(plain);
    if (used) {
        // Marking creates an entry when the book has none. emplace leaves an existing mark as it
        // is, so marking twice is harmless.
        m_address_book[plain].destdata.emplace(USED_KEY, "1");
        return batch.WriteDestData(text, USED_KEY, "1");
    }
    auto it = m_address_book.find(plain);
    // Only the mark goes: the entry stays, with any label and other data it has.
    if (it != m_address_book.end()) it->second.destdata.erase(USED_KEY);
    return batch.EraseDestData(text, USED_KEY);
}

void CWallet::SetSpentKeyState(WalletBatch& batch, const uint256& hash, unsigned int n, bool used, std::set<CTxDestination>& tx_destinations)
{
    const CWalletTx* srctx = GetWalletTx(hash);
    // An unknown transaction or an output index past its end is passed over silently. IsSpentKey,
    // in contrast, treats such an index as an internal error.
    if (!srctx || n >= srctx->tx->vout.size()) return;
    CTxDestination dest;
    if (!ExtractDestination(srctx->tx->vout[n].scriptPubKey, dest)) return;
    // Nothing is written unless the mark really changes. tx_destinations therefore collects just
    // the destinations this call turned from unused to used, not those marked earlier.
    if (IsMine(dest) != ISMINE_NO && used != IsAddressUsed(dest)) {
        if (used) tx_destinations.insert(dest);
        SetAddressUsed(batch, dest, used);
    }
}

bool CWallet::IsSpentKey(const uint256& hash, unsigned int n) const
{
    const CWalletTx* srctx = GetWalletTx(hash);
    if (!srctx) return false;
    CHECK_NONFATAL(srctx->tx->vout.size() > n);
    const CScript& script = srctx->tx->vout[n].scriptPubKey;
    CTxDestination dest;
    if (!ExtractDestination(script, dest)) return false;
    if (IsAddressUsed(dest)) return true;
    if (IsLegacy()) {
        const LegacyScriptPubKeyMan* spk_man = GetLegacyScriptPubKeyMan();
        CHECK_NONFATAL(spk_man != nullptr);
        // One key can be paid through several address forms, and spending from one reveals the key
        // for all. An output to the PKHash of key K thus counts as spent when only K's
        // WitnessV0KeyHash or its ScriptHash wrapping carries the mark.
        for (const CKeyHash& key_id : KeysOfScript(script, *spk_man)) {
            const WitnessV0KeyHash wpkh_dest(key_id);
            if (IsAddressUsed(wpkh_dest)) return true;
            const ScriptHash sh_wpkh_dest(GetScriptForDestination(wpkh_dest));
            if (IsAddressUsed(sh_wpkh_dest)) return true;
            const PKHash pkh_dest(key_id);
            if (IsAddressUsed(pkh_dest)) return true;
        }
    }
    return false;
}

std::set<CTxDestination> CWallet::GetLabelAddresses(const std::string& label) const
{
    std::set<CTxDestination> result;
    for (const auto& [dest, entry] : m_address_book) {
        if (!entry.IsChange() && entry.GetLabel() == label) result.insert(dest);
    }
    return result;
}

void CWallet::LoadDestData(const CTxDestination& dest, const std::string& key, const std::string& value)
{
    // This fills memory only and writes nothing back. If the key is already present, the first
    // value stays.
    m_address_book[dest].destdata.emplace(key, value);
}

bool CWallet::SetAddressReceiveRequest(WalletBatch& batch, const CTxDestination& dest, const std::string& id, const std::string& value)
{
    const std::string key{"rr" + id};
    // at() throws std::out_of_range for a destination that is not in the book, so a request cannot
    // create an entry. With id "5" the data key is "rr5".
    CAddressBookData& entry = m_address_book.at(dest);
    const std::string text = EncodeDestination(dest);
    if (value.empty()) {
        if (!batch.EraseDestData(text, key)) return false;
        entry.destdata.erase(key);
    } else {
        // The file is written first, so a failed write leaves the old value in memory as well. The
        // erase branch keeps the same order.
        if (!batch.WriteDestData(text, key, value)) return false;
        entry.destdata[key] = value;
    }
    return true;
}

} // namespace wallet
