// The data of supervised assets: the policy an asset id commits to, the
// declaration output of its issuance, the records its issuer signs (freeze,
// pause, key rotations), their exact output scripts, and every digest the
// keys sign or the asset id is derived over. Pure functions without locks;
// parsers never throw and only say whether a script is one, builders
// serialise what they are given (the rules judging the values live with
// the supervision rules).
#ifndef KORVANE_SUPERVISION_H
#define KORVANE_SUPERVISION_H

#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** Feature bit: the issuer may pause the asset as a whole. */
inline constexpr uint16_t SUPERVISION_FEATURE_PAUSE = 0x0002;

struct SupervisionPolicy {
    uint8_t version{1};
    uint16_t feature_bits{0};
    CSchnorrPubKey operational_key; //!< signs freezes, pauses, unfreezes
    CSchnorrPubKey recovery_key;    //!< only rotates either key
    bool operator==(const SupervisionPolicy&) const = default;

    /** Version 1, no reserved feature bit, two valid and distinct keys. */
    [[nodiscard]] bool Validate(std::string& error) const;
};

struct SupervisionDeclaration {
    CAsset asset;
    SupervisionPolicy policy;
};

enum SupervisionRecordKind : uint8_t {
    SUPERVISION_FREEZE = 1, //!< with an all-zero target: a pause
    SUPERVISION_ROTATE_OPERATIONAL = 2,
    SUPERVISION_ROTATE_RECOVERY = 3,
};

struct SupervisionRecord {
    uint8_t kind{SUPERVISION_FREEZE};
    CAsset asset;
    uint256 target;       //!< frozen script hash, zero for a pause, or the new key
    uint256 replaced_key; //!< kinds 2 and 3 only; zero otherwise
    std::vector<unsigned char> signature; //!< 64-byte BIP340 signature
    bool IsPause() const { return kind == SUPERVISION_FREEZE && target.IsNull(); }
    bool operator==(const SupervisionRecord&) const = default;
};

/** version ‖ feature bits (LE16) ‖ operational key ‖ recovery key. */
std::array<unsigned char, 67> SerializeSupervisionPolicy(const SupervisionPolicy& policy);

std::optional<SupervisionDeclaration> ParseSupervisionDeclarationScript(const CScript& script);
std::optional<SupervisionRecord> ParseSupervisionRecordScript(const CScript& script);
CScript MakeSupervisionPolicyScript(const CAsset& asset, const SupervisionPolicy& policy);
CScript MakeSupervisionRecordScript(const SupervisionRecord& record);

/** The first declaration among the outputs; none, with `multiple` set,
 *  when a second one exists. */
std::pair<std::optional<SupervisionDeclaration>, bool> FindSupervisionDeclaration(const CTransaction& tx);
/** An explicit-asset output whose script is a declaration or a record of
 *  that same asset. */
bool IsSupervisionOutputOfItsAsset(const CTxOut& out);

/** What a record's key signs: binds the transaction's first input. */
uint256 SupervisionRecordHash(const SupervisionRecord& record, const COutPoint& first_input);
/** What the operational key signs to lift the freeze record at outpoint. */
uint256 SupervisionUnfreezeHash(const COutPoint& outpoint, const CAsset& asset, const uint256& target);
/** Double SHA-256 of the script's raw bytes. */
uint256 FreezeTargetHash(const CScript& script);
uint256 SupervisionPolicyHash(const SupervisionPolicy& policy);
uint256 ComputeSupervisedAssetEntropy(const COutPoint& outpoint, const uint256& contract_hash, const SupervisionPolicy& policy);
/** The issuance entropy of input `in`: the supervised one when a
 *  declaration's asset matches it, else the plain; zero for an index
 *  beyond the inputs. */
uint256 GetSupervisedIssuanceEntropy(const CTransaction& tx, size_t in);

// Supervision rules that need no registry.

/** Judges a transaction carrying exactly this one declaration: a valid
 *  policy, exactly one new issuance (reissuances are skipped) with an
 *  explicit amount and a positive explicit token amount, whose supervised
 *  entropy (written to entropy) yields the declared asset, and explicit
 *  outputs only, the declaration output carrying zero of its asset. */
[[nodiscard]] bool CheckSupervisedIssuance(const CTransaction& tx, const SupervisionDeclaration& declaration, uint256& entropy,
                                           std::string& error);

/** Whether input `in` spends spent_script the way a single owner does (the
 *  only spends a freeze or a pause binds): a bare key or key hash, a
 *  version 0 key hash or its pay-to-script-hash wrapping with a two-item
 *  witness, or a taproot key path. Shared and script-path spends, other
 *  programs and unknown scripts are not; an index beyond the inputs is not. */
[[nodiscard]] bool IsSingleKeySpend(const CTransaction& tx, size_t in, const CScript& spent_script);

/** The reject reasons a spend gets from the supervision state of the chain. */
[[nodiscard]] bool IsSupervisionRejectReason(const std::string& reason);

#endif // KORVANE_SUPERVISION_H
