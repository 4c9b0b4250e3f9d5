/*
 * Turns the text of one key expression into an object that yields public and private keys at a
 * position. ParseKeyExpression peels off a bracketed origin and passes the rest to ParseBareKey,
 * which builds a fixed key or an extended key with a path; an origin then wraps that object.
 * Private keys met in parsing go to the caller's provider while the objects keep public data, so
 * later private work must be given a provider holding those keys. The key index ties an extended
 * key to its cache entries. The Infer functions build fixed keys, with an origin where one is
 * known.
 */
#include <script/descriptor_keys.h>

#include <crypto/check.h>
#include <key_io.h>
#include <tinyformat.h>
#include <util/bip32.h>
#include <util/strencodings.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t HARDENED_BIT = 0x80000000u;

// Returns at least one piece, so callers may read pieces[0] unchecked. Adjacent, leading and
// trailing separators give empty pieces: "a//b" split at '/' yields "a", "" and "b". The pieces
// are views into text and must not outlive its buffer.
std::vector<std::string_view> SplitAt(std::string_view text, char sep)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The first 4 bytes of the key's hash, the short form BIP32 uses for a key. Different keys can
// share one, so it is a hint and not an identity.
std::array<unsigned char, 4> Fingerprint(const CPubKey& key)
{
    const CKeyHash id = key.GetID();
    std::array<unsigned char, 4> fpr;
    std::memcpy(fpr.data(), id.begin(), 4);
    return fpr;
}

std::string FingerprintHex(const std::array<unsigned char, 4>& fpr) { return ToHexString(std::span<const unsigned char>(fpr)); }

// One fixed key, the same at each position, so the position and cache arguments go unused. An
// x-only key is held as a full 33-byte key too; m_xonly affects how it prints and how
// ToPrivateString searches for its private key.
class ConstPubkeyProvider final : public PubkeyProvider
{
    CPubKey m_pubkey;
    bool m_xonly;

public:
    ConstPubkeyProvider(uint32_t key_index, const CPubKey& pubkey, bool xonly) : PubkeyProvider(key_index), m_pubkey(pubkey), m_xonly(xonly) {}

    bool GetPubKey(uint32_t, const SigningProvider&, CPubKey& key, KeyOrigin& origin, const DescriptorCache*, DescriptorCache*) const override
    {
        key = m_pubkey;
        // Without a path the key is its own origin; OriginPubkeyProvider overwrites this
        // fingerprint when the text supplied one.
        origin.fingerprint = Fingerprint(m_pubkey);
        origin.path.clear();
        return true;
    }
    CachedKey CachedAt(const DescriptorCache&, uint32_t) const override { return CachedKey::HELD; }
    bool IsRange() const override { return false; }
    size_t GetSize() const override { return m_pubkey.size(); }
    std::string ToString() const override
    {
        const std::string hex = ToHexString(std::span<const unsigned char>(m_pubkey.begin(), m_pubkey.size()));
        // Dropping two hex digits removes the prefix byte: the 66 digits of a compressed key
        // become the 64 of an x-only key.
        return m_xonly ? hex.substr(2) : hex;
    }
    bool ToPrivateString(const SigningProvider& provider, std::string& out) const override
    {
        CKey key;
        // An x-only key does not tell the parity of the full key, so the private key may be filed
        // under the hash of either form. The candidates are tried in turn until the provider knows
        // one.
        if (m_xonly) {
            const CSchnorrPubKey x{std::span<const unsigned char>(m_pubkey.begin() + 1, 32)};
            bool found = false;
            for (const CKeyHash& id : x.CandidateKeyIds()) {
                if (provider.GetKey(id, key)) {
                    found = true;
                    break;
                }
            }
            if (!found) return false;
        } else if (!provider.GetKey(m_pubkey.GetID(), key)) {
            return false;
        }
        out = EncodeSecret(key);
        return true;
    }
    bool ToNormalizedString(const SigningProvider&, std::string& out, const DescriptorCache*) const override
    {
        out = ToString();
        return true;
    }
    bool GetPrivKey(uint32_t, const SigningProvider& provider, CKey& key) const override { return provider.GetKey(m_pubkey.GetID(), key); }
};

// An extended key, a path and an optional final wildcard. Hardened steps need the private key,
// which is fetched from the provider by the root key's hash whenever it is needed and is not kept
// here.
class BIP32PubkeyProvider final : public PubkeyProvider
{
    CExtendedPubKey m_root_xpub;
    // The steps between root and wildcard, with bit 31 marking a hardened one. The wildcard is not
    // among them; m_derive holds its kind.
    std::vector<uint32_t> m_path;
    DeriveType m_derive;

    // Rebuilds the extended private key from a plain one. Depth, parent fingerprint, child number
    // and chain code are common to the private and public halves, so they are copied from the
    // public root and the provider needs to supply only the key.
    bool FetchRootXprv(const SigningProvider& provider, CExtendedKey& xprv) const
    {
        CKey key;
        if (!provider.GetKey(m_root_xpub.pubkey.GetID(), key)) return false;
        xprv.nDepth = m_root_xpub.nDepth;
        std::memcpy(xprv.vchFingerprint, m_root_xpub.vchFingerprint, 4);
        xprv.nChild = m_root_xpub.nChild;
        xprv.chaincode = m_root_xpub.chaincode;
        xprv.key = key;
        return true;
    }

    /** Derives privately along m_path; last_hardened gets the key after the
     *  last hardened step (left invalid when there is none). */
    bool DerivePath(const SigningProvider& provider, CExtendedKey& xprv, CExtendedKey& last_hardened) const
    {
        if (!FetchRootXprv(provider, xprv)) return false;
        for (uint32_t step : m_path) {
            if (!xprv.Derive(xprv, step)) return false;
            // Overwritten at each hardened step, so the last one wins: for 84'/0'/1 it ends as the
            // key at 84'/0'.
            if (step & HARDENED_BIT) last_hardened = xprv;
        }
        return true;
    }

    // Tells GetPubKey, when it has no cache to read, whether public derivation is impossible and
    // the provider must be asked for the root's private key.
    bool IsHardened() const
    {
        if (m_derive == DeriveType::HARDENED) return true;
        for (uint32_t step : m_path) {
            if (step & HARDENED_BIT) return true;
        }
        return false;
    }

    // A hardened wildcard prints with an apostrophe even when it was written as *h, so both
    // spellings give the same text.
    std::string RangeSuffix() const
    {
        if (m_derive == DeriveType::UNHARDENED) return "/*";
        if (m_derive == DeriveType::HARDENED) return "/*'";
        return "";
    }

public:
    BIP32PubkeyProvider(uint32_t key_index, const CExtendedPubKey& xpub, std::vector<uint32_t> path, DeriveType derive)
        : PubkeyProvider(key_index), m_root_xpub(xpub), m_path(std::move(path)), m_derive(derive) {}

    // Looks entries up without deriving anything, so FROM_PARENT tells that a parent is stored,
    // not that deriving the child from it will succeed. For a key without a wildcard the stored
    // parent is the final key itself, hence HELD.
    CachedKey CachedAt(const DescriptorCache& cache, uint32_t position) const override
    {
        // As GetPubKey reads through a cache.
        if (IsRange() && (position & HARDENED_BIT)) return CachedKey::MISSING;
        const auto& all = cache.DerivedXpubs();
        const auto found = all.find(m_key_index);
        if (found != all.end() && found->second.count(position)) return CachedKey::HELD;
        CExtendedPubKey parent;
        if (m_derive == DeriveType::HARDENED || !cache.GetCachedParentXpub(m_key_index, parent)) return CachedKey::MISSING;
        return m_derive == DeriveType::UNHARDENED ? CachedKey::FROM_PARENT : CachedKey::HELD;
    }
    bool IsRange() const override { return m_derive != DeriveType::NON_RANGED; }
    size_t GetSize() const override { return CPubKey::COMPRESSED_SIZE; }

    // Takes one of three ways: from read_cache alone when it is given, privately when a hardened
    // step is involved, otherwise publicly from the root. The outputs are assigned only after
    // derivation has succeeded, so a failure leaves key_out and origin_out untouched.
    bool GetPubKey(uint32_t position, const SigningProvider& provider, CPubKey& key_out, KeyOrigin& origin_out,
                   const DescriptorCache* read_cache, DescriptorCache* write_cache) const override
    {
        // Positions are child numbers of 31 bits; the range's kind sets bit 31.
        if (IsRange() && (position & HARDENED_BIT)) return false;
        KeyOrigin origin;
        origin.fingerprint = Fingerprint(m_root_xpub.pubkey);
        origin.path = m_path;
        // The reported path includes the position. For path 0/5 at position 7 an unhardened
        // wildcard gives 0, 5, 7, and a hardened one gives 0, 5, 0x80000007.
        if (m_derive == DeriveType::UNHARDENED) origin.path.push_back(position);
        if (m_derive == DeriveType::HARDENED) origin.path.push_back(position | HARDENED_BIT);

        CExtendedPubKey final_xpub = m_root_xpub;
        CExtendedPubKey parent_xpub = m_root_xpub;
        CExtendedPubKey last_hardened_xpub;
        bool have_last_hardened = false;
        bool derived_from_cached_parent = false;
        if (read_cache) {
            // A stored child wins. Without one, an unhardened child can still be computed from its
            // public parent, but a hardened child cannot, so that case fails instead of turning to
            // the provider.
            if (!read_cache->GetCachedDerivedXpub(m_key_index, position, final_xpub)) {
                if (m_derive == DeriveType::HARDENED) return false;
                if (!read_cache->GetCachedParentXpub(m_key_index, parent_xpub)) return false;
                final_xpub = parent_xpub;
                if (m_derive == DeriveType::UNHARDENED) {
                    if (!parent_xpub.Derive(final_xpub, position)) return false;
                    derived_from_cached_parent = true;
                }
            }
        } else if (IsHardened()) {
            CExtendedKey xprv, last_hardened;
            if (!DerivePath(provider, xprv, last_hardened)) return false;
            // Must be taken before the next lines move xprv on to the child, because the cache
            // stores the key above the wildcard as the parent.
            parent_xpub = xprv.Neuter();
            if (m_derive == DeriveType::UNHARDENED && !xprv.Derive(xprv, position)) return false;
            if (m_derive == DeriveType::HARDENED && !xprv.Derive(xprv, position | HARDENED_BIT)) return false;
            final_xpub = xprv.Neuter();
            // Valid only when m_path contains a hardened step; a hardened wildcard alone does not
            // set it.
            if (last_hardened.key.IsValid()) {
                last_hardened_xpub = last_hardened.Neuter();
                have_last_hardened = true;
            }
        } else {
            // No step is hardened here, so the public root is enough and the provider is not
            // consulted.
            for (uint32_t step : m_path) {
                if (!parent_xpub.Derive(parent_xpub, step)) return false;
            }
            final_xpub = parent_xpub;
            if (m_derive == DeriveType::UNHARDENED && !parent_xpub.Derive(final_xpub, position)) return false;
        }

        key_out = final_xpub.pubkey;
        origin_out = origin;
        if (write_cache && read_cache) {
            // Expanding from the cache adds only what it derived.
            if (derived_from_cached_parent) write_cache->CacheDerivedXpub(m_key_index, position, final_xpub);
        } else if (write_cache) {
            // One parent entry serves an unhardened range, since later positions can be derived
            // from it without private keys. A hardened range has no such shortcut and stores an
            // entry for each position expanded. The last hardened key is kept for
            // ToNormalizedString.
            if (m_derive != DeriveType::HARDENED) {
                write_cache->CacheParentXpub(m_key_index, parent_xpub);
                if (have_last_hardened) write_cache->CacheLastHardenedXpub(m_key_index, last_hardened_xpub);
            } else if (!origin.path.empty()) {
                write_cache->CacheDerivedXpub(m_key_index, position, final_xpub);
            }
        }
        return true;
    }

    std::string ToString() const override { return EncodeExtPubKey(m_root_xpub) + FormatHDKeypath(m_path) + RangeSuffix(); }

    bool ToPrivateString(const SigningProvider& provider, std::string& out) const override
    {
        CExtendedKey xprv;
        if (!FetchRootXprv(provider, xprv)) return false;
        out = EncodeExtKey(xprv) + FormatHDKeypath(m_path) + RangeSuffix();
        return true;
    }

    bool ToNormalizedString(const SigningProvider& provider, std::string& out, const DescriptorCache* cache) const override
    {
        // The value m_path.size() means that no hardened step was found. For 84'/0'/1 the backward
        // search stops at index 1, so the origin below takes the first two steps and the end path
        // keeps the 1.
        size_t last_hardened_at = m_path.size();
        for (size_t i = m_path.size(); i > 0; --i) {
            if (m_path[i - 1] & HARDENED_BIT) {
                last_hardened_at = i - 1;
                break;
            }
        }
        if (m_derive == DeriveType::HARDENED || last_hardened_at == m_path.size()) {
            out = ToString();
            return true;
        }
        const std::vector<uint32_t> origin_path(m_path.begin(), m_path.begin() + last_hardened_at + 1);
        const std::vector<uint32_t> end_path(m_path.begin() + last_hardened_at + 1, m_path.end());

        CExtendedPubKey xpub;
        // A cached key spares the private derivation and lets this succeed with a provider that
        // lacks the root key.
        if (!cache || !cache->GetCachedLastHardenedXpub(m_key_index, xpub)) {
            CExtendedKey xprv, last_hardened;
            if (!DerivePath(provider, xprv, last_hardened)) return false;
            // The early return above has ruled out a path without hardened steps, so a successful
            // DerivePath has set last_hardened.
            xpub = last_hardened.Neuter();
        }
        KORVANE_CRYPTO_ASSERT(xpub.pubkey.IsValid() && "xpub.pubkey.IsValid()");
        out = "[" + FingerprintHex(Fingerprint(m_root_xpub.pubkey)) + FormatHDKeypath(origin_path) + "]" + EncodeExtPubKey(xpub) +
              FormatHDKeypath(end_path) + (IsRange() ? "/*" : "");
        return true;
    }

    // Repeats the private branch of GetPubKey, so the result matches the public key at the same
    // position. It starts from the root each time and needs the root's private key even when no
    // step is hardened.
    bool GetPrivKey(uint32_t position, const SigningProvider& provider, CKey& key) const override
    {
        if (IsRange() && (position & HARDENED_BIT)) return false;
        CExtendedKey xprv, last_hardened;
        if (!DerivePath(provider, xprv, last_hardened)) return false;
        if (m_derive == DeriveType::UNHARDENED && !xprv.Derive(xprv, position)) return false;
        if (m_derive == DeriveType::HARDENED && !xprv.Derive(xprv, position | HARDENED_BIT)) return false;
        key = xprv.key;
        return true;
    }
};

// Wraps another key with the origin written in brackets. Keys, sizes and cache state come from the
// inner object; the wrapper changes the reported origin and the printed forms.
class OriginPubkeyProvider final : public PubkeyProvider
{
    KeyOrigin m_origin;
    std::unique_ptr<PubkeyProvider> m_provider;

    std::string OriginText() const { return FingerprintHex(m_origin.fingerprint) + FormatHDKeypath(m_origin.path); }

public:
    OriginPubkeyProvider(uint32_t key_index, KeyOrigin origin, std::unique_ptr<PubkeyProvider> provider)
        : PubkeyProvider(key_index), m_origin(std::move(origin)), m_provider(std::move(provider)) {}

    bool GetPubKey(uint32_t position, const SigningProvider& provider, CPubKey& key, KeyOrigin& origin, const DescriptorCache* read_cache,
                   DescriptorCache* write_cache) const override
    {
        if (!m_provider->GetPubKey(position, provider, key, origin, read_cache, write_cache)) return false;
        origin.fingerprint = m_origin.fingerprint;
        // The inner path starts at the inner root, so the bracketed path goes in front: origin
        // path 84'/0' and inner path 1/5 give 84'/0'/1/5, counted from the key that the bracketed
        // fingerprint names.
        origin.path.insert(origin.path.begin(), m_origin.path.begin(), m_origin.path.end());
        return true;
    }
    CachedKey CachedAt(const DescriptorCache& cache, uint32_t position) const override { return m_provider->CachedAt(cache, position); }
    bool IsRange() const override { return m_provider->IsRange(); }
    size_t GetSize() const override { return m_provider->GetSize(); }
    std::string ToString() const override { return "[" + OriginText() + "]" + m_provider->ToString(); }
    bool ToPrivateString(const SigningProvider& provider, std::string& out) const override
    {
        std::string inner;
        if (!m_provider->ToPrivateString(provider, inner)) return false;
        out = "[" + OriginText() + "]" + inner;
        return true;
    }
    bool ToNormalizedString(const SigningProvider& provider, std::string& out, const DescriptorCache* cache) const override
    {
        std::string inner;
        if (!m_provider->ToNormalizedString(provider, inner, cache)) return false;
        // A re-rooted inner key carries its own origin: its path continues ours.
        if (!inner.empty() && inner[0] == '[') {
            // Cutting 9 characters drops the inner bracket and its 8 fingerprint digits but keeps
            // the inner path and closing bracket. With our origin 11111111/84' and inner text
            // [22222222/0']xpub, the result is [11111111/84'/0']xpub.
            out = "[" + OriginText() + inner.substr(9);
        } else {
            out = "[" + OriginText() + "]" + inner;
        }
        return true;
    }
    bool GetPrivKey(uint32_t position, const SigningProvider& provider, CKey& key) const override
    {
        return m_provider->GetPrivKey(position, provider, key);
    }
};

} // namespace

// Accepts decimal digits after one optional plus sign; empty text or a lone plus fails. The limit
// is checked after each digit, so value is at most 4294967295 before the next multiplication and
// cannot overflow 64 bits. out is written only on success.
bool ParseUInt32(std::string_view text, uint32_t& out)
{
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Starts at piece 1 because piece 0 is the key or the fingerprint. A trailing ' or h marks a
// hardened step: 44' becomes 44 | 0x80000000 = 0x8000002C. On failure the steps parsed before the
// bad one remain in path.
bool ParseKeyPathSteps(const std::vector<std::string_view>& pieces, std::vector<uint32_t>& path, std::string& error)
{
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view item = pieces[i];
        bool hardened = false;
        if (!item.empty() && (item.back() == '\'' || item.back() == 'h')) {
            item.remove_suffix(1);
            hardened = true;
        }
        uint32_t value;
        if (!ParseUInt32(item, value)) {
            error = tinyformat::format("Key path value '%s' is not a valid uint32", std::string(item));
            return false;
        }
        // A plain number reaching bit 31 would be taken for a hardened step, so 2147483647 passes
        // and 2147483648 is refused.
        if (value >= HARDENED_BIT) {
            error = tinyformat::format("Key path value %u is out of range", value);
            return false;
        }
        path.push_back(value | (hardened ? HARDENED_BIT : 0));
    }
    return true;
}

// Tries a hex public key, then an encoded private key, then an extended key. The first two are
// considered only when there is no slash, as a plain key has no path. Hex text that is not a valid
// key fails at once without trying the other forms.
std::unique_ptr<PubkeyProvider> ParseBareKey(uint32_t key_index, std::string_view text, ParseContext ctx, FlatSigningProvider& out,
                                             std::string& error)
{
    const std::vector<std::string_view> pieces = SplitAt(text, '/');
    const std::string key_text(pieces[0]);
    if (key_text.empty()) {
        error = "No key provided";
        return nullptr;
    }
    const bool permit_uncompressed = ctx == ParseContext::TOP || ctx == ParseContext::P2SH;
    if (pieces.size() == 1) {
        if (IsHex(key_text)) {
            const std::vector<unsigned char> data = ParseHexBytes(key_text);
            const CPubKey pubkey{std::span<const unsigned char>(data)};
            if (pubkey.IsFullyValid()) {
                if (!permit_uncompressed && !pubkey.IsCompressed()) {
                    error = "Uncompressed keys are not allowed";
                    return nullptr;
                }
                return std::make_unique<ConstPubkeyProvider>(key_index, pubkey, false);
            }
            if (data.size() == 32 && ctx == ParseContext::P2TR) {
                // The x coordinate is stored with the even prefix 0x02, as BIP340 defines x-only
                // keys. The validity check that follows rejects an x that belongs to no point on
                // the curve.
                unsigned char full[33] = {0x02};
                std::memcpy(full + 1, data.data(), 32);
                const CPubKey xonly_key(full, full + 33);
                if (xonly_key.IsFullyValid()) return std::make_unique<ConstPubkeyProvider>(key_index, xonly_key, true);
            }
            error = tinyformat::format("Pubkey '%s' is invalid", key_text);
            return nullptr;
        }
        const CKey key = DecodeSecret(key_text);
        if (key.IsValid()) {
            if (!permit_uncompressed && !key.IsCompressed()) {
                error = "Uncompressed keys are not allowed";
                return nullptr;
            }
            const CPubKey pubkey = key.GetPubKey();
            // The private key is handed to the caller here, filed under the hash by which
            // GetPrivKey and ToPrivateString look it up. An entry already present under that hash
            // is kept.
            out.keys.emplace(pubkey.GetID(), key);
            // In taproot the key prints as x-only, yet the stored key keeps its real parity, so
            // its hash still matches the entry just added.
            return std::make_unique<ConstPubkeyProvider>(key_index, pubkey, ctx == ParseContext::P2TR);
        }
    }
    const CExtendedKey extkey = DecodeExtKey(key_text);
    CExtendedPubKey extpubkey = DecodeExtPubKey(key_text);
    if (!extkey.key.IsValid() && !extpubkey.pubkey.IsValid()) {
        error = tinyformat::format("key '%s' is not valid", key_text);
        return nullptr;
    }
    std::vector<std::string_view> path_pieces = pieces;
    DeriveType derive = DeriveType::NON_RANGED;
    // Only the last piece can be a wildcard. A * anywhere else is left for ParseKeyPathSteps,
    // which refuses it as a number.
    if (path_pieces.size() > 1) {
        const std::string_view last = path_pieces.back();
        if (last == "*") {
            derive = DeriveType::UNHARDENED;
            path_pieces.pop_back();
        } else if (last == "*'" || last == "*h") {
            derive = DeriveType::HARDENED;
            path_pieces.pop_back();
        }
    }
    std::vector<uint32_t> path;
    if (!ParseKeyPathSteps(path_pieces, path, error)) return nullptr;
    // Done after the path has been parsed, so a bad path adds no key to out.
    if (extkey.key.IsValid()) {
        extpubkey = extkey.Neuter();
        out.keys.emplace(extpubkey.pubkey.GetID(), extkey.key);
    }
    return std::make_unique<BIP32PubkeyProvider>(key_index, extpubkey, std::move(path), derive);
}

// The origin is checked in full before the key behind it is parsed, so a malformed origin adds no
// private key to out. Text without a ']' goes to ParseBareKey whole.
std::unique_ptr<PubkeyProvider> ParseKeyExpression(uint32_t key_index, std::string_view text, ParseContext ctx, FlatSigningProvider& out,
                                                   std::string& error)
{
    const std::vector<std::string_view> origin_split = SplitAt(text, ']');
    if (origin_split.size() > 2) {
        error = "Multiple ']' characters found for a single pubkey";
        return nullptr;
    }
    if (origin_split.size() == 1) return ParseBareKey(key_index, text, ctx, out, error);
    if (origin_split[0].empty() || origin_split[0][0] != '[') {
        error = tinyformat::format("Key origin start '[ character expected but not found, got '%c' instead",
                                   origin_split[0].empty() ? ']' : origin_split[0][0]);
        return nullptr;
    }
    // With the opening bracket cut off, piece 0 is the fingerprint and the others are steps, the
    // layout ParseKeyPathSteps expects.
    const std::vector<std::string_view> slash_split = SplitAt(origin_split[0].substr(1), '/');
    if (slash_split[0].size() != 8) {
        error = tinyformat::format("Fingerprint is not 4 bytes (%u characters instead of 8 characters)", slash_split[0].size());
        return nullptr;
    }
    const std::string fpr_hex(slash_split[0]);
    if (!IsHex(fpr_hex)) {
        error = tinyformat::format("Fingerprint '%s' is not hex", fpr_hex);
        return nullptr;
    }
    const std::vector<unsigned char> fpr_bytes = ParseHexBytes(fpr_hex);
    KORVANE_CRYPTO_ASSERT(fpr_bytes.size() == 4 && "fpr_bytes.size() == 4");
    KeyOrigin origin;
    std::memcpy(origin.fingerprint.data(), fpr_bytes.data(), 4);
    if (!ParseKeyPathSteps(slash_split, origin.path, error)) return nullptr;
    auto inner = ParseBareKey(key_index, origin_split[1], ctx, out, error);
    if (!inner) return nullptr;
    return std::make_unique<OriginPubkeyProvider>(key_index, std::move(origin), std::move(inner));
}

// Index 0 can serve for each inferred key because a fixed key neither reads nor writes the cache,
// so equal indexes cannot collide.
std::unique_ptr<PubkeyProvider> InferKeyProvider(const CPubKey& key, const SigningProvider& provider)
{
    std::unique_ptr<PubkeyProvider> ret = std::make_unique<ConstPubkeyProvider>(0, key, false);
    KeyOrigin origin;
    if (provider.GetKeyOrigin(key.GetID(), origin)) {
        ret = std::make_unique<OriginPubkeyProvider>(0, std::move(origin), std::move(ret));
    }
    return ret;
}

std::unique_ptr<PubkeyProvider> InferXOnlyKeyProvider(const CSchnorrPubKey& key, const SigningProvider& provider)
{
    unsigned char full[33];
    full[0] = 0x02;
    std::memcpy(full + 1, key.begin(), 32);
    const CPubKey even(std::span<const unsigned char>(full, 33));
    std::unique_ptr<PubkeyProvider> ret = std::make_unique<ConstPubkeyProvider>(0, even, true);
    // The provider may know the origin under the hash of either full form, so both prefixes are
    // looked up, even first. The prefix matters only for this lookup: the key returned stays the
    // even one even when the odd form matched.
    for (unsigned char prefix : {0x02, 0x03}) {
        full[0] = prefix;
        const CPubKey candidate(std::span<const unsigned char>(full, 33));
        KeyOrigin origin;
        if (provider.GetKeyOrigin(candidate.GetID(), origin)) {
            return std::make_unique<OriginPubkeyProvider>(0, std::move(origin), std::move(ret));
        }
    }
    return ret;
}
