// The block locator: block hashes naming one chain, newest first (the best
// block, then its ancestors, dense near it and with growing gaps further
// down, the genesis block last). CChain::GetLocator builds one; peers send
// and the block indexes store one.
//
// Stored and sent as the writer's version (a signed 32-bit integer, ignored
// when read), then the compact-size count and the 32-byte hashes; the
// version is left out when the locator is hashed.
#ifndef KORVANE_PRIMITIVES_BLOCK_LOCATOR_H
#define KORVANE_PRIMITIVES_BLOCK_LOCATOR_H

#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <utility>
#include <vector>

struct CBlockLocator {
    std::vector<uint256> vHave;

    CBlockLocator() = default;
    explicit CBlockLocator(std::vector<uint256> have) : vHave(std::move(have)) {}

    template <typename Stream> void Serialize(Stream& s) const
    {
        if (!(s.GetType() & SER_GETHASH)) ::Serialize(s, int32_t(s.GetVersion()));
        ::Serialize(s, vHave);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        if (!(s.GetType() & SER_GETHASH)) {
            int32_t version;
            ::Unserialize(s, version);
        }
        ::Unserialize(s, vHave);
    }

    void SetNull() { vHave.clear(); }
    bool IsNull() const { return vHave.empty(); }
};

#endif // KORVANE_PRIMITIVES_BLOCK_LOCATOR_H
