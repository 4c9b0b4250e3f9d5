// The writer of the committee certificate that solves a certificate
// challenge under a public committee: push(leader signature)
// push(96-byte aggregate signature) push(signer bitmap), then the seat count
// as a script number when it is not negative. The reader is
// ParseCommitteeCertificate (pos/block_challenge.h).
#ifndef KORVANE_POS_COMMITTEE_CERTIFICATE_H
#define KORVANE_POS_COMMITTEE_CERTIFICATE_H

#include <script/script.h>

#include <cstdint>
#include <vector>

CScript MakeCommitteeCertificate(const std::vector<unsigned char>& leader_signature,
                                 const std::vector<unsigned char>& aggregate_signature,
                                 const std::vector<unsigned char>& signer_bitmap, int32_t seat_count);

#endif // KORVANE_POS_COMMITTEE_CERTIFICATE_H
