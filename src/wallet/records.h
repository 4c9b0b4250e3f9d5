// The persisted wallet structures and the record-type strings. A record's
// key is its type string followed by its key fields, its value the value
// fields, both serialized in the disk context with the client version
// (wallet/db.h); nothing else is added. The layouts here are what the
// wallet files hold: changing one changes the file format.
#ifndef KORVANE_WALLET_RECORDS_H
#define KORVANE_WALLET_RECORDS_H

#include <pubkey.h>
#include <script/descriptor.h>
#include <script/keyorigin.h>
#include <serialize.h>
#include <uint256.h>
#include <util/time.h>

#include <cstdint>
#include <ios>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wallet {

/** The record-type strings (case-sensitive, compared whole). */
namespace DBKeys {
inline const std::string ACENTRY{"acentry"};
inline const std::string ACTIVEEXTERNALSPK{"activeexternalspk"};
inline const std::string ACTIVEINTERNALSPK{"activeinternalspk"};
inline const std::string BESTBLOCK{"bestblock"};
inline const std::string BESTBLOCK_NOMERKLE{"bestblock_nomerkle"};
inline const std::string BLINDINGDERIVATIONKEY{"blindingderivationkey"};
inline const std::string CRYPTED_KEY{"ckey"};
inline const std::string CSCRIPT{"cscript"};
inline const std::string DEFAULTKEY{"defaultkey"};
inline const std::string DESTDATA{"destdata"};
/** Written in the transaction that encrypts the keys, erased once the file
 *  is rewritten: its presence means the rewrite is still owed. */
inline const std::string ENCRYPTION_REWRITE_OWED{"encryptionrewriteowed"};
inline const std::string FLAGS{"flags"};
inline const std::string HDCHAIN{"hdchain"};
inline const std::string KEY{"key"};
inline const std::string KEYMETA{"keymeta"};
inline const std::string LOCKED_UTXO{"lockedutxo"};
inline const std::string MASTER_KEY{"mkey"};
inline const std::string MINVERSION{"minversion"};
inline const std::string NAME{"name"};
inline const std::string OFFLINECOUNTER{"offlinecounter"};
inline const std::string OFFLINEDESC{"offlinedesc"};
inline const std::string OFFLINEXPUB{"offlinexpub"};
inline const std::string OLD_KEY{"wkey"};
inline const std::string ONLINEKEY{"onlinekey"};
inline const std::string ORDERPOSNEXT{"orderposnext"};
inline const std::string POOL{"pool"};
inline const std::string PURPOSE{"purpose"};
inline const std::string SETTINGS{"settings"};
inline const std::string SPECIFICBLINDINGKEY{"specificblindingkey"};
inline const std::string TX{"tx"};
inline const std::string VERSION{"version"};
inline const std::string WALLETDESCRIPTOR{"walletdescriptor"};
inline const std::string WALLETDESCRIPTORCACHE{"walletdescriptorcache"};
inline const std::string WALLETDESCRIPTORLHCACHE{"walletdescriptorlhcache"};
inline const std::string WALLETDESCRIPTORCKEY{"walletdescriptorckey"};
inline const std::string WALLETDESCRIPTORKEY{"walletdescriptorkey"};
inline const std::string WATCHMETA{"watchmeta"};
inline const std::string WATCHS{"watchs"};
} // namespace DBKeys

/** The named wallet flag bits of the "flags" record. */
enum WalletFlags : uint64_t {
    WALLET_FLAG_AVOID_REUSE = (1ULL << 0),
    WALLET_FLAG_KEY_ORIGIN_METADATA = (1ULL << 1),
    WALLET_FLAG_LAST_HARDENED_XPUB_CACHED = (1ULL << 2),
    WALLET_FLAG_DISABLE_PRIVATE_KEYS = (1ULL << 32),
    WALLET_FLAG_BLANK_WALLET = (1ULL << 33),
    WALLET_FLAG_DESCRIPTORS = (1ULL << 34),
    WALLET_FLAG_EXTERNAL_SIGNER = (1ULL << 35),
};

/** The flag names, in byte order of the names (matched byte for byte). */
inline const std::map<std::string, WalletFlags> WALLET_FLAG_NAMES{
    {"avoid_reuse", WALLET_FLAG_AVOID_REUSE},
    {"blank", WALLET_FLAG_BLANK_WALLET},
    {"descriptor_wallet", WALLET_FLAG_DESCRIPTORS},
    {"disable_private_keys", WALLET_FLAG_DISABLE_PRIVATE_KEYS},
    {"external_signer", WALLET_FLAG_EXTERNAL_SIGNER},
    {"key_origin_metadata", WALLET_FLAG_KEY_ORIGIN_METADATA},
    {"last_hardened_xpub_cached", WALLET_FLAG_LAST_HARDENED_XPUB_CACHED},
};
inline const std::map<std::string, WalletFlags>& WalletFlagNames() { return WALLET_FLAG_NAMES; }

/** What setting a flag leaves to the user, by flag value (wallet/flags.cpp). */
extern const std::map<uint64_t, std::string> WALLET_FLAG_CAVEAT_TEXTS;

/** An extended public key as a byte vector holding its 74-byte encoding,
 *  for writing. */
struct ExtPubKeyOut {
    const CExtendedPubKey& xpub;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        unsigned char code[BIP32_EXTKEY_SIZE];
        xpub.Encode(code);
        WriteCompactSize(s, BIP32_EXTKEY_SIZE);
        s.write(std::as_bytes(std::span<const unsigned char>(code, BIP32_EXTKEY_SIZE)));
    }
};

/** The same for reading: a stored vector of any other length than 74
 *  fails the read. Without check_curve the key is decoded unverified (see
 *  CExtendedPubKey::DecodeUnverified): the reader owes its curve test. */
struct ExtPubKeyIn {
    CExtendedPubKey& xpub;
    bool check_curve{true};

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        const uint64_t len = ReadCompactSize(s, true);
        if (len != BIP32_EXTKEY_SIZE) throw std::ios_base::failure("Invalid extended key size");
        unsigned char code[BIP32_EXTKEY_SIZE];
        s.read(std::as_writable_bytes(std::span<unsigned char>(code, BIP32_EXTKEY_SIZE)));
        if (check_curve) {
            xpub.Decode(code);
        } else {
            xpub.DecodeUnverified(code);
        }
    }
};

/** Metadata of a key or watched script ("keymeta", "watchmeta"). */
class KeyMetadataRecord
{
public:
    static constexpr int VERSION_BASIC = 1;
    static constexpr int VERSION_WITH_HDDATA = 10;
    static constexpr int VERSION_WITH_KEY_ORIGIN = 12;
    static constexpr int CURRENT_VERSION = VERSION_WITH_KEY_ORIGIN;

    int32_t nVersion{CURRENT_VERSION};
    int64_t nCreateTime{0}; // 0 means unknown
    std::string hdKeypath;  // empty when the key is not HD-derived
    CKeyHash hd_seed_id;    // id of the HD seed the key was derived from
    KeyOrigin key_origin;
    bool has_key_origin{false};

    KeyMetadataRecord() = default;
    explicit KeyMetadataRecord(int64_t create_time) : nCreateTime(create_time) {}

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, nVersion);
        ::Serialize(s, nCreateTime);
        if (nVersion >= VERSION_WITH_HDDATA) {
            ::Serialize(s, hdKeypath);
            ::Serialize(s, hd_seed_id);
        }
        if (nVersion >= VERSION_WITH_KEY_ORIGIN) {
            s.write(std::as_bytes(std::span<const unsigned char>(key_origin.fingerprint)));
            ::Serialize(s, key_origin.path);
            ::Serialize(s, has_key_origin);
        }
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        ::Unserialize(s, nVersion);
        ::Unserialize(s, nCreateTime);
        if (nVersion >= VERSION_WITH_HDDATA) {
            ::Unserialize(s, hdKeypath);
            ::Unserialize(s, hd_seed_id);
        }
        if (nVersion >= VERSION_WITH_KEY_ORIGIN) {
            s.read(std::as_writable_bytes(std::span<unsigned char>(key_origin.fingerprint)));
            ::Unserialize(s, key_origin.path);
            ::Unserialize(s, has_key_origin);
        }
    }
};

/** The legacy HD chain ("hdchain"): counters of the external and internal
 *  chains and the seed's key id. */
class HDChainState
{
public:
    static constexpr int VERSION_HD_BASE = 1;
    static constexpr int VERSION_HD_CHAIN_SPLIT = 2;
    static constexpr int CURRENT_VERSION = VERSION_HD_CHAIN_SPLIT;

    int32_t nVersion{CURRENT_VERSION};
    uint32_t nExternalChainCounter{0};
    CKeyHash seed_id;
    uint32_t nInternalChainCounter{0};

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, nVersion);
        ::Serialize(s, nExternalChainCounter);
        ::Serialize(s, seed_id);
        if (nVersion >= VERSION_HD_CHAIN_SPLIT) ::Serialize(s, nInternalChainCounter);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        ::Unserialize(s, nVersion);
        ::Unserialize(s, nExternalChainCounter);
        ::Unserialize(s, seed_id);
        if (nVersion >= VERSION_HD_CHAIN_SPLIT) ::Unserialize(s, nInternalChainCounter);
    }
};

/** A legacy key-pool entry ("pool"). */
class KeyPoolEntry
{
public:
    int64_t nTime{0};
    CPubKey vchPubKey;
    bool fInternal{false};
    bool m_pre_split{false};

    /** A new entry is made now: the current (mockable) time, no key. */
    KeyPoolEntry() : nTime(GetTimeSeconds()) {}
    KeyPoolEntry(const CPubKey& pubkey, bool internal) : nTime(GetTimeSeconds()), vchPubKey(pubkey), fInternal(internal) {}

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, int32_t(s.GetVersion()));
        ::Serialize(s, nTime);
        ::Serialize(s, vchPubKey);
        ::Serialize(s, fInternal);
        ::Serialize(s, m_pre_split);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t writer_version;
        ::Unserialize(s, writer_version);
        ::Unserialize(s, nTime);
        ::Unserialize(s, vchPubKey);
        // Entries of older writers end before either flag.
        fInternal = false;
        m_pre_split = false;
        if (s.empty()) return;
        ::Unserialize(s, fInternal);
        if (s.empty()) return;
        ::Unserialize(s, m_pre_split);
    }
};

/** A master key encrypted under a passphrase-derived key ("mkey"). */
class CMasterKey
{
public:
    std::vector<unsigned char> vchCryptedKey;
    std::vector<unsigned char> vchSalt;
    //! 0 = EVP_sha512()
    uint32_t nDerivationMethod{0};
    uint32_t nDeriveIterations{25000};
    //! Parameters of other derivation methods (unused).
    std::vector<unsigned char> vchOtherDerivationParameters;

    SERIALIZE_METHODS(CMasterKey, obj)
    {
        READWRITE(obj.vchCryptedKey, obj.vchSalt, obj.nDerivationMethod, obj.nDeriveIterations, obj.vchOtherDerivationParameters);
    }
};

/** A descriptor with its range and cache ("walletdescriptor"). The record
 *  holds the descriptor's public text with checksum, the creation time,
 *  the next index and the range; the cache is stored in its own records. */
class WalletDescriptor
{
public:
    std::shared_ptr<Descriptor> descriptor;
    uint64_t creation_time{0};
    int32_t range_start{0}; // first index of the range
    int32_t range_end{0};   // one past the last index of the range
    int32_t next_index{0};  // first index not yet handed out
    DescriptorCache cache;

    WalletDescriptor() = default;
    WalletDescriptor(std::shared_ptr<Descriptor> desc, uint64_t time, int32_t start, int32_t end, int32_t next)
        : descriptor(std::move(desc)), creation_time(time), range_start(start), range_end(end), next_index(next) {}

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, descriptor->ToString());
        ::Serialize(s, creation_time);
        ::Serialize(s, next_index);
        ::Serialize(s, range_start);
        ::Serialize(s, range_end);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        std::string text;
        ::Unserialize(s, text);
        ::Unserialize(s, creation_time);
        ::Unserialize(s, next_index);
        ::Unserialize(s, range_start);
        ::Unserialize(s, range_end);
        ParseDescriptorText(text);
    }

    /** Parses text (its checksum required) into descriptor; keys it holds
     *  are dropped. Raises a stream failure "Invalid descriptor: <reason>". */
    void ParseDescriptorText(const std::string& text)
    {
        FlatSigningProvider keys;
        std::string error;
        std::unique_ptr<Descriptor> parsed = ParseDescriptor(text, keys, error, /*require_checksum=*/true);
        if (!parsed) throw std::ios_base::failure("Invalid descriptor: " + error);
        descriptor = std::move(parsed);
    }
};

} // namespace wallet

#endif // KORVANE_WALLET_RECORDS_H
