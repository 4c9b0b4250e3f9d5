// Output descriptors: a parsed text such as wpkh(xpub.../0/*) or
// tr(K,{pk(A),pk(B)}) naming one output script, or a numbered range of them,
// with everything needed to solve them. A descriptor expands at a position
// into its scripts and fills a flat provider with the keys, scripts, origins
// and taproot data that signing uses; it prints itself in three forms, each
// ending in "#" and its 8-character checksum.
//
// Parsing and inference hand out an owning handle; a descriptor never changes
// after construction, so its operations may run from several threads at once.
// Parse errors are texts; expansion failures are false results.
#ifndef KORVANE_SCRIPT_DESCRIPTOR_H
#define KORVANE_SCRIPT_DESCRIPTOR_H

#include <outputtype.h>
#include <script/descriptor_cache.h>
#include <script/descriptor_keys.h>
#include <script/script.h>
#include <script/signingprovider.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class Descriptor
{
public:
    virtual ~Descriptor() = default;

    /** Whether any key expression, at any depth, is a range. */
    virtual bool IsRange() const = 0;
    /** False for addr(...) and raw(...) and anything containing them. */
    virtual bool IsSolvable() const = 0;
    /** The public form with its checksum. */
    virtual std::string ToString() const = 0;
    /** False only for combo(...), which yields several kinds of output. */
    virtual bool HasSingleOutputType() const = 0;
    /** Private keys where the provider has them; false when one is missing. */
    virtual bool ToPrivateString(const SigningProvider& provider, std::string& out) const = 0;
    /** Extended keys re-rooted at their last hardened step. */
    virtual bool ToNormalizedString(const SigningProvider& provider, std::string& out, const DescriptorCache* cache = nullptr) const = 0;
    /** The scripts at `position`; on failure out and out_provider are left
     *  unchanged (entries written into write_cache stay). */
    virtual bool Expand(uint32_t position, const SigningProvider& provider, std::vector<CScript>& out, FlatSigningProvider& out_provider,
                        DescriptorCache* write_cache = nullptr) const = 0;
    /** The same from cached extended keys only. With derived_cache, the
     *  keys of unhardened positions derived from a cached parent are
     *  stored there as derived entries. */
    virtual bool ExpandFromCache(uint32_t position, const DescriptorCache& read_cache, std::vector<CScript>& out,
                                 FlatSigningProvider& out_provider, DescriptorCache* derived_cache = nullptr) const = 0;
    /** How ExpandFromCache gets the keys at `position`: the worst over
     *  every key expression, sub-descriptors and taproot leaves included
     *  (MISSING when one cannot be produced, FROM_PARENT when one is
     *  derived from a cached parent, HELD when all are stored). */
    virtual CachedKey CachedAt(const DescriptorCache& cache, uint32_t position) const = 0;
    /** Adds the private keys the provider can give at `position`. */
    virtual void ExpandPrivate(uint32_t position, const SigningProvider& provider, FlatSigningProvider& out) const = 0;
    virtual std::optional<OutputType> GetOutputType() const = 0;
};

/** Parses a descriptor text (with "#checksum" when `require_checksum`),
 *  adding the private keys it contains to `out`. Nothing, with the reason
 *  in `error`, on failure; text left after a complete expression gives
 *  nothing and leaves `error` as it was. */
std::unique_ptr<Descriptor> ParseDescriptor(const std::string& text, FlatSigningProvider& out, std::string& error, bool require_checksum = false);

/** Checks and strips the "#checksum" suffix: on success `sp` is narrowed to
 *  the part before it and `out_checksum`, when given, gets the computed one. */
[[nodiscard]] bool VerifyDescriptorChecksum(std::span<const char>& sp, bool require_checksum, std::string& error,
                                            std::string* out_checksum = nullptr);

/** The checksum of the descriptor part of `text`, or "" when its checksum
 *  part is malformed or wrong or it holds characters outside the set. */
std::string DescriptorChecksumOf(const std::string& text);

/** The 8-character checksum of `text`, or "" for a character outside the
 *  descriptor character set. */
std::string ComputeDescriptorChecksum(std::span<const char> text);

/** `text` + "#" + its checksum. */
std::string AppendChecksum(const std::string& text);

/** The most specific descriptor for `script` given what `provider` knows:
 *  keyed forms where keys and scripts are known, addr(...) for another
 *  script that has an address, raw(...) otherwise. Never nothing. */
std::unique_ptr<Descriptor> InferDescriptorFromScript(const CScript& script, const SigningProvider& provider);

#endif // KORVANE_SCRIPT_DESCRIPTOR_H
