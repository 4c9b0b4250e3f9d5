/*
 * Writes a committee certificate as pushes in the order that ParseCommitteeCertificate reads them.
 */
#include <pos/committee_certificate.h>

CScript MakeCommitteeCertificate(const std::vector<unsigned char>& leader_signature,
                                 const std::vector<unsigned char>& aggregate_signature,
                                 const std::vector<unsigned char>& signer_bitmap, int32_t seat_count)
{
    CScript script;
    script << leader_signature << aggregate_signature << signer_bitmap;
    // Zero is written as a count; a negative one omits the item.
    if (seat_count >= 0) script << int64_t{seat_count};
    return script;
}
