// A wallet transaction (`CWalletTx`): the transaction with where it stands
// relative to the wallet's chain (`TxState`), its free-form value map, order
// form, times and order position, the memory-only amount caches and the
// node's refusal of it. It is the value of the "tx" record: `Serialize` and
// `Unserialize` are the one definition of that layout, whose state is folded
// into a block hash and an index (heights are never stored).
//
// The value map's "blindingdata" entry caches the opened confidential data
// of the outputs and issuances (138 bytes per slot); it is reached only
// through the blinding accessors, which take the wallet for its keys and
// may fill the cache from const callers (the map is mutable state).
//
// A CWalletTx lives in its wallet's `mapWallet` and is changed only under the
// wallet lock.
#ifndef KORVANE_WALLET_TRANSACTION_H
#define KORVANE_WALLET_TRANSACTION_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <serialize.h>
#include <uint256.h>
#include <util/strencodings.h>
#include <tinyformat.h>
#include <wallet/output_owner.h>
#include <wallet/scriptpubkeyman.h>

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace wallet {

class CWallet;

/** Ownership filters: bit sets over the ownership classes. An output
 *  matches a filter when its class and the filter share a bit. */
using isminefilter = std::underlying_type_t<OwnershipClass>;
inline constexpr isminefilter ISMINE_ALL = ISMINE_WATCH_ONLY | ISMINE_SPENDABLE;
/** Filter bit only: include outputs whose address was used before. */
inline constexpr isminefilter ISMINE_USED = 4;

/** Included in a block of the wallet's chain. */
struct TxStateConfirmed {
    uint256 confirmed_block_hash;
    int confirmed_block_height;
    int position_in_block;
    TxStateConfirmed(const uint256& block_hash, int height, int index)
        : confirmed_block_hash(block_hash), confirmed_block_height(height), position_in_block(index) {}
};
/** In the node's mempool, not yet in a block. */
struct TxStateInMempool {
};
/** A transaction of the named block spends one of its inputs. */
struct TxStateConflicted {
    uint256 conflicting_block_hash;
    int conflicting_block_height;
    TxStateConflicted(const uint256& block_hash, int height) : conflicting_block_hash(block_hash), conflicting_block_height(height) {}
};
/** Neither in a block nor in the mempool; abandoned when the user gave it up. */
struct TxStateInactive {
    bool abandoned;
    explicit TxStateInactive(bool abandoned_in = false) : abandoned(abandoned_in) {}
};
/** A stored block hash and index that no other kind describes; kept so
 *  that it is written back unchanged. */
struct TxStateUnrecognized {
    uint256 block_hash;
    int index;
    TxStateUnrecognized(const uint256& hash, int index_in) : block_hash(hash), index(index_in) {}
};

/** The state kinds, in their fixed index order (0 to 4). */
using TxState = std::variant<TxStateConfirmed, TxStateInMempool, TxStateConflicted, TxStateInactive, TxStateUnrecognized>;

/** The block hash a state is stored under: the block for confirmed and
 *  conflicted, the value 1 for abandoned, the stored one for unrecognized,
 *  zero otherwise. */
uint256 TxStateSerializedBlockHash(const TxState& state);
/** The index a state is stored under: the position when confirmed, -1 when
 *  conflicted or abandoned, the stored one for unrecognized, 0 otherwise. */
int TxStateSerializedIndex(const TxState& state);
/** The state a stored (hash, index) pair stands for; heights read back -1. */
TxState TxStateInterpretSerialized(const uint256& block_hash, int index);

/** Why the node refuses the transaction; memory only (after loading every
 *  transaction starts without one). */
struct TxRefusal {
    std::string reject_reason;
    /** The refusal is a consensus failure: the spent outputs count as
     *  unspent again. */
    bool inputs_released{false};
};

/** One cached amount: a per-asset map per ownership filter (filters are
 *  below 8), with a flag per filter telling which entries are filled. */
struct CachableAmount {
    std::bitset<8> m_cached;
    AssetAmountMap m_value[8];
    void Reset() { m_cached.reset(); }
    void Set(isminefilter filter, const AssetAmountMap& value)
    {
        m_cached.set(filter);
        m_value[filter] = value;
    }
};

/** The opened data of one confidential slot. The unopened result: amount
 *  -1, invalid public key, the asset and both blinders zero. */
struct BlindingDataResult {
    CAmount amount{-1};
    CPubKey blinding_pubkey;
    uint256 value_blinder;
    CAsset asset;
    uint256 asset_blinder;
};

class CWalletTx
{
public:
    using mapValue_t = std::map<std::string, std::string>;
    using OrderForm = std::vector<std::pair<std::string, std::string>>;

    /** Size of one "blindingdata" slot. */
    static constexpr size_t BLINDING_DATA_ENTRY_SIZE = 138;

    SharedTransaction tx;
    TxState m_state;
    /** Free-form entries, kept in key order. Mutable: the blinding accessors
     *  fill its "blindingdata" cache from const callers. */
    mutable mapValue_t mapValue;
    OrderForm vOrderForm;
    /** 1 for a transaction the wallet committed itself; 31404 to 31703 mark
     *  a record of a very old writer. */
    unsigned int fTimeReceivedIsTxTime{0};
    /** Seconds; when the wallet first saw the transaction. */
    unsigned int nTimeReceived{0};
    /** Display time; 0 when not computed. */
    unsigned int nTimeSmart{0};
    bool fFromMe{false};
    /** Position in the wallet's transaction order; -1 when not set. */
    int64_t nOrderPos{-1};
    /** This transaction's entry in the wallet's order index (valid once
     *  the wallet has indexed it). */
    std::multimap<int64_t, CWalletTx*>::const_iterator m_it_wtxOrdered;

    // Memory-only caches, reset by MarkDirty.
    enum AmountType { DEBIT, CREDIT, IMMATURE_CREDIT, AVAILABLE_CREDIT, AMOUNTTYPE_ENUM_ELEMENTS };
    mutable CachableAmount m_amounts[AMOUNTTYPE_ENUM_ELEMENTS];
    /** False as soon as any amount has been cached. */
    mutable bool m_is_cache_empty{true};
    mutable bool m_change_is_cached{false};
    mutable AssetAmountMap m_change_amount;
    /** Per output, what the coin listing keeps of its owner (stamped, so
     *  never reset here). */
    mutable std::vector<OutputOwnerEntry> m_output_owners;

    /** The node's refusal, when it refuses the transaction. */
    std::optional<TxRefusal> m_refusal;

    CWalletTx(SharedTransaction arg, const TxState& state) : tx(std::move(arg)), m_state(state) {}
    // Entries of the order index point at the object: never copied or moved.
    CWalletTx(const CWalletTx&) = delete;
    CWalletTx& operator=(const CWalletTx&) = delete;

    /** Writes the "tx" record value. The object itself is not changed. */
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        mapValue_t map_copy = mapValue;
        map_copy["fromaccount"] = "";
        if (nOrderPos != -1) map_copy["n"] = ToString(nOrderPos);
        if (nTimeSmart != 0) map_copy["timesmart"] = tinyformat::format("%u", nTimeSmart);

        const std::vector<uint256> legacy_branch;
        const std::vector<char> legacy_prev_txs; // always empty
        const bool legacy_spent = false;
        s << tx << TxStateSerializedBlockHash(m_state) << legacy_branch << int32_t(TxStateSerializedIndex(m_state));
        WriteCompactSize(s, legacy_prev_txs.size());
        s << map_copy << vOrderForm << fTimeReceivedIsTxTime << nTimeReceived << fFromMe << legacy_spent;
    }

    /** Resets the stored fields and reads them from a "tx" record value;
     *  raises the stream's error on short or oversized input. */
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        Init();
        uint256 block_hash;
        int32_t index;
        bool legacy_spent;
        s >> tx >> block_hash;
        SkipHashList(s);
        s >> index;
        // Old writers stored the transactions the wallet depended on; read
        // entry by entry (a huge count ends at the end of the data) and drop.
        const uint64_t prev_count = ReadCompactSize(s);
        for (uint64_t i = 0; i < prev_count; ++i) {
            SharedTransaction prev;
            uint256 prev_block;
            int32_t prev_index;
            s >> prev >> prev_block;
            SkipHashList(s);
            s >> prev_index;
        }
        ReadValueMap(s);
        s >> vOrderForm >> fTimeReceivedIsTxTime >> nTimeReceived >> fFromMe >> legacy_spent;

        m_state = TxStateInterpretSerialized(block_hash, index);
        const auto n_it = mapValue.find("n");
        nOrderPos = n_it != mapValue.end() ? LenientToInteger<int64_t>(n_it->second) : -1;
        const auto smart_it = mapValue.find("timesmart");
        nTimeSmart = smart_it != mapValue.end() ? static_cast<unsigned int>(LenientToInteger<int64_t>(smart_it->second)) : 0;
        mapValue.erase("fromaccount");
        mapValue.erase("spent");
        mapValue.erase("n");
        mapValue.erase("timesmart");
    }

    /** Replaces the transaction (same id), keeping everything else. */
    void SetTx(SharedTransaction arg) { tx = std::move(arg); }

    /** Clears the cached amounts and change and forgets the cached
     *  blinding data of slots that failed to open, so that a key learned
     *  later takes effect. */
    void MarkDirty(const CWallet& wallet);

    // ---- state and timing ----
    const uint256& GetHash() const { return tx->GetHash(); }
    const uint256& GetWitnessHash() const { return tx->GetFullHash(); }
    bool IsCoinBase() const { return tx->IsCoinBase(); }
    template <typename T>
    const T* state() const { return std::get_if<T>(&m_state); }
    template <typename T>
    T* state() { return std::get_if<T>(&m_state); }
    bool InMempool() const { return state<TxStateInMempool>() != nullptr; }
    bool isAbandoned() const { return state<TxStateInactive>() && state<TxStateInactive>()->abandoned; }
    bool isConflicted() const { return state<TxStateConflicted>() != nullptr; }
    bool isInactive() const { return state<TxStateInactive>() != nullptr; }
    bool isUnconfirmed() const { return !isAbandoned() && !isConflicted() && !isConfirmed(); }
    bool isConfirmed() const { return state<TxStateConfirmed>() != nullptr; }
    /** nTimeSmart when set, else nTimeReceived. */
    int64_t GetTxTime() const;
    /** The same transaction up to unlocking scripts and witness data. */
    bool IsEquivalentTo(const CWalletTx& other) const;

    // ---- issuances ----
    /** Position of an input's issuance slot (amount, or token when token is
     *  set) among the present issuance slots of the transaction. The slot
     *  must be present. */
    unsigned int GetPseudoInputOffset(unsigned int input_index, bool token) const;
    /** The asset and reissuance token an input issues; the zero asset for a
     *  part the input does not issue (a reissuance issues no token). */
    void GetIssuanceAssets(unsigned int vin_index, CAsset* asset_out, CAsset* token_out) const;

    // ---- confidential data ("blindingdata" cache) ----
    /** Opens (or reads from the cache) slot map_index; null out-pointers are
     *  skipped. */
    void GetBlindingData(const CWallet& wallet, unsigned int map_index, const std::vector<unsigned char>& rangeproof,
                         const CBlindableValue& conf_value, const CBlindableAsset& conf_asset, const CConfidentialNonce& nonce,
                         const CScript& script, CPubKey* blinding_pubkey_out, CAmount* value_out, uint256* value_factor_out,
                         CAsset* asset_out, uint256* asset_factor_out) const;
    void GetOutputBlindingData(const CWallet& wallet, unsigned int output_index, CPubKey* blinding_pubkey_out, CAmount* value_out,
                               uint256* value_factor_out, CAsset* asset_out, uint256* asset_factor_out) const;
    /** -1 when not opened. */
    CAmount GetOutputValueOut(const CWallet& wallet, unsigned int output_index) const;
    uint256 GetOutputAmountBlindingFactor(const CWallet& wallet, unsigned int output_index) const;
    uint256 GetOutputAssetBlindingFactor(const CWallet& wallet, unsigned int output_index) const;
    CAsset GetOutputAsset(const CWallet& wallet, unsigned int output_index) const;
    CPubKey GetOutputBlindingPubKey(const CWallet& wallet, unsigned int output_index) const;
    /** -1 when not opened or absent. */
    CAmount GetIssuanceAmount(const CWallet& wallet, unsigned int input_index, bool reissuance_token) const;
    uint256 GetIssuanceBlindingFactor(const CWallet& wallet, unsigned int input_index, bool reissuance_token) const;
    void SetBlindingData(unsigned int map_index, const CPubKey& blinding_pubkey, CAmount value, const uint256& value_factor,
                         const CAsset& asset, const uint256& asset_factor) const;
    /** Marks every slot that failed to open for another attempt. */
    void ResetUnopenedBlindingData(const CWallet& wallet) const;

private:
    /** The stored fields to their values before a read. */
    void Init()
    {
        mapValue.clear();
        vOrderForm.clear();
        fTimeReceivedIsTxTime = 0;
        nTimeReceived = 0;
        nTimeSmart = 0;
        fFromMe = false;
        nOrderPos = -1;
    }

    template <typename Stream>
    static void SkipHashList(Stream& s)
    {
        const uint64_t count = ReadCompactSize(s);
        for (uint64_t i = 0; i < count; ++i) {
            uint256 hash;
            s >> hash;
        }
    }

    /** Reads the map; a key read twice keeps its first value. */
    template <typename Stream>
    void ReadValueMap(Stream& s)
    {
        const uint64_t count = ReadCompactSize(s);
        for (uint64_t i = 0; i < count; ++i) {
            std::string key;
            std::string value;
            s >> key >> value;
            mapValue.emplace(std::move(key), std::move(value));
        }
    }
};

} // namespace wallet

#endif // KORVANE_WALLET_TRANSACTION_H
