#include <protocol.h>

#include <crypto/sha256.h>
#include <hash.h>

void CBlockHeaderAndShortTxIDs::FillShortTxIDSelector()
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << header << nonce;
    CSHA256 hasher;
    hasher.Write(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    uint256 shorttxidhash;
    hasher.Finalize(shorttxidhash.begin());
    shorttxidk0 = shorttxidhash.GetUint64(0);
    shorttxidk1 = shorttxidhash.GetUint64(1);
}

std::vector<unsigned char> OutpointBloomKey(const COutPoint& outpoint)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << outpoint;
    const auto* p = reinterpret_cast<const unsigned char*>(stream.data());
    return std::vector<unsigned char>(p, p + stream.size());
}
