#include <wallet/paid_scripts.h>

#include <algorithm>
#include <cstring>

namespace wallet {

namespace {

/** A summary of the script's bytes and size. Not salted: a summary that
 *  two scripts share only keeps an expansion more (see the header). */
uint64_t Summary(const CScript& script)
{
    const auto mix = [](uint64_t h, uint64_t word) {
        h = (h ^ word) * 0xff51afd7ed558ccdULL;
        return h ^ (h >> 32);
    };
    const unsigned char* p = script.data();
    size_t left = script.size();
    // The size first, as a word of its own: scripts that differ only in
    // trailing zero bytes differ from the start.
    uint64_t h = mix(0x9e3779b97f4a7c15ULL, uint64_t(left));
    while (left > 0) {
        uint64_t word = 0;
        const size_t take = std::min<size_t>(left, sizeof(word));
        std::memcpy(&word, p, take);
        h = mix(h, word);
        p += take;
        left -= take;
    }
    h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

} // namespace

void PaidScripts::Add(const CScript& script)
{
    m_summaries.push_back(Summary(script));
}

void PaidScripts::Seal()
{
    std::sort(m_summaries.begin(), m_summaries.end());
    m_summaries.erase(std::unique(m_summaries.begin(), m_summaries.end()), m_summaries.end());
}

bool PaidScripts::MayPay(const CScript& script) const
{
    return std::binary_search(m_summaries.begin(), m_summaries.end(), Summary(script));
}

} // namespace wallet
