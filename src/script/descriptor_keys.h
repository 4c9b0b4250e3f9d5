// Descriptor key expressions: a fixed public key (hex, or x-only hex inside
// tr), a WIF private key, or an extended key with a derivation path and an
// optional range, each optionally behind an origin "[fingerprint/path]".
// Parsing fills the private keys it meets into a flat provider; a parsed
// expression produces its public key and origin at a position, through a
// descriptor cache when one is given, and prints itself in three forms
// (public, private, re-rooted at its last hardened step).
//
// Parse errors are texts; lookups that fail are false results. Expressions
// are immutable once parsed and may be used from several threads.
#ifndef KORVANE_SCRIPT_DESCRIPTOR_KEYS_H
#define KORVANE_SCRIPT_DESCRIPTOR_KEYS_H

#include <key.h>
#include <pubkey.h>
#include <script/descriptor_cache.h>
#include <script/keyorigin.h>
#include <script/signingprovider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/** Where an expression stands: the whole descriptor, inside sh, the key of
 *  wpkh, inside wsh, the internal key or a leaf of tr. */
enum class ParseContext { TOP, P2SH, P2WPKH, P2WSH, P2TR };

enum class DeriveType { NON_RANGED, UNHARDENED, HARDENED };

/** What a read through a descriptor cache does for a key at a position,
 *  from the cheapest to the one that fails: HELD reads a stored key,
 *  FROM_PARENT derives it publicly from the cached parent, MISSING cannot
 *  produce it. */
enum class CachedKey { HELD, FROM_PARENT, MISSING };

class PubkeyProvider
{
public:
    /** The expression's index among all key expressions of its descriptor. */
    const uint32_t m_key_index;

    explicit PubkeyProvider(uint32_t key_index) : m_key_index(key_index) {}
    virtual ~PubkeyProvider() = default;

    /** The key at `position` and its origin. Needs the private key for a
     *  hardened step without a read cache; with a read cache only cached
     *  keys are used, and a write cache given as well receives the key of
     *  an unhardened position derived from the cached parent (as a derived
     *  entry), so that a later read finds it without deriving. */
    virtual bool GetPubKey(uint32_t position, const SigningProvider& provider, CPubKey& key, KeyOrigin& origin,
                           const DescriptorCache* read_cache = nullptr, DescriptorCache* write_cache = nullptr) const = 0;
    /** How a read through the cache gets this expression's key at
     *  `position`: from an entry of its own (a fixed key needs none, an
     *  unranged extended key its parent entry, a ranged one the derived
     *  entry of the position), derived from the cached parent (an
     *  unhardened position without a derived entry), or not at all. */
    virtual CachedKey CachedAt(const DescriptorCache& cache, uint32_t position) const = 0;
    virtual bool IsRange() const = 0;
    /** 33 or 65. */
    virtual size_t GetSize() const = 0;
    virtual std::string ToString() const = 0;
    virtual bool ToPrivateString(const SigningProvider& provider, std::string& out) const = 0;
    virtual bool ToNormalizedString(const SigningProvider& provider, std::string& out, const DescriptorCache* cache = nullptr) const = 0;
    virtual bool GetPrivKey(uint32_t position, const SigningProvider& provider, CKey& key) const = 0;
};

/** Decimal 32-bit number of the whole text: optional leading "+", digits. */
[[nodiscard]] bool ParseUInt32(std::string_view text, uint32_t& out);

/** Steps of the pieces after the first, with "'" or "h" marking hardened. */
[[nodiscard]] bool ParseKeyPathSteps(const std::vector<std::string_view>& pieces, std::vector<uint32_t>& path, std::string& error);

/** A key expression without an origin. */
std::unique_ptr<PubkeyProvider> ParseBareKey(uint32_t key_index, std::string_view text, ParseContext ctx, FlatSigningProvider& out,
                                             std::string& error);

/** A key expression with an optional origin. */
std::unique_ptr<PubkeyProvider> ParseKeyExpression(uint32_t key_index, std::string_view text, ParseContext ctx, FlatSigningProvider& out,
                                                   std::string& error);

/** A fixed key with index 0, behind the origin the provider knows for it. */
std::unique_ptr<PubkeyProvider> InferKeyProvider(const CPubKey& key, const SigningProvider& provider);

/** A fixed x-only key (read as its 0x02 form) with index 0, behind the origin
 *  the provider knows for its 0x02 or, failing that, its 0x03 form. */
std::unique_ptr<PubkeyProvider> InferXOnlyKeyProvider(const CSchnorrPubKey& key, const SigningProvider& provider);

#endif // KORVANE_SCRIPT_DESCRIPTOR_KEYS_H
