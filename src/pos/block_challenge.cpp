/*
 * Builds and reads the scripts that carry a block's challenge, its solution and its tagged
 * coinbase outputs. The parsers of whole scripts first turn the bytes into a list of operations
 * and then match that list by position and exact length, so an extra operation at the end fails
 * the match. The coinbase extractors work differently: they look at the first two operations of an
 * output and pass over outputs that do not fit. Builders and parsers share one byte layout, so a
 * change of order or size on one side needs the same change on the other.
 */
#include <pos/block_challenge.h>

#include <pos/staking_script.h>

#include <algorithm>
#include <cstring>

namespace {

/** One operation of a script, read in order. */
struct Item {
    ScriptOpcode opcode{OP_INVALIDOPCODE};
    std::vector<unsigned char> data;
    // OP_0 counts as a push, with empty data. OP_1 … OP_16 lie above OP_PUSHDATA4 and do not,
    // which is why SmallNumber handles them separately.
    bool IsPush() const { return opcode <= OP_PUSHDATA4; }
};

/** All operations of script; none when one is unreadable. */
std::optional<std::vector<Item>> ReadItems(const CScript& script)
{
    std::vector<Item> items;
    CScript::const_iterator pc = script.begin();
    // An empty script gives an empty list rather than no result, so callers must test the size
    // before they index.
    while (pc < script.end()) {
        Item item;
        // GetOp moves pc past the operation it read, which is what ends the loop. One failure
        // discards the items already read, so a caller cannot match on a readable prefix.
        if (!script.GetOp(pc, item.opcode, item.data)) return std::nullopt;
        items.push_back(std::move(item));
    }
    return items;
}

/** The key of a push whose bytes are a fully valid public key. */
std::optional<CPubKey> KeyItem(const Item& item)
{
    if (!item.IsPush() || item.data.empty()) return std::nullopt;
    CPubKey key(std::span<const unsigned char>(item.data));
    // The length and header byte alone do not show that the bytes are a point on the curve;
    // IsFullyValid checks that too.
    if (!key.IsFullyValid()) return std::nullopt;
    return key;
}

/** 1 … 16 for OP_1 … OP_16, else 0. */
int SmallNumber(const Item& item)
{
    // OP_3 is two above OP_1, so it gives 2 + 1 = 3. OP_0 gives 0 like any other operation, so
    // callers read 0 as "no number here".
    if (item.opcode >= OP_1 && item.opcode <= OP_16) return static_cast<int>(item.opcode) - static_cast<int>(OP_1) + 1;
    return 0;
}

bool IsNonEmptyPush(const Item& item) { return item.IsPush() && !item.data.empty(); }

std::vector<unsigned char> KeyBytes(const CPubKey& key) { return {key.begin(), key.end()}; }

/** The data of the second item when the first is OP_RETURN; nothing after
 *  the second item is read. */
std::optional<std::vector<unsigned char>> OpReturnPayload(const CScript& script)
{
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    if (!script.GetOp(pc, opcode, data) || opcode != OP_RETURN) return std::nullopt;
    // This second read overwrites opcode and data. OP_RETURN OP_0 passes with an empty payload,
    // which the callers' length tests then drop.
    if (!script.GetOp(pc, opcode, data) || opcode > OP_PUSHDATA4) return std::nullopt;
    return data;
}

bool StartsWithTag(const std::vector<unsigned char>& data, const char* tag)
{
    // The size test must come first: it keeps memcmp inside data when the payload is shorter than
    // the tag.
    return data.size() >= COINBASE_TAG_SIZE && std::memcmp(data.data(), tag, COINBASE_TAG_SIZE) == 0;
}

CScript TaggedOpReturn(const char* tag, std::initializer_list<std::span<const unsigned char>> parts)
{
    std::vector<unsigned char> payload(tag, tag + COINBASE_TAG_SIZE);
    // The parts are joined into one payload and written as a single push, because OpReturnPayload
    // returns just the item after OP_RETURN; separate pushes would lose all but the tag.
    for (const auto& part : parts) payload.insert(payload.end(), part.begin(), part.end());
    return CScript() << OP_RETURN << payload;
}

} // namespace

std::optional<CPubKey> ParseP2PKScript(const CScript& script)
{
    const std::optional<std::vector<Item>> items = ReadItems(script);
    if (!items || items->size() != 2 || (*items)[1].opcode != OP_CHECKSIG) return std::nullopt;
    return KeyItem((*items)[0]);
}

CScript MakeP2PKScript(const CPubKey& key) { return CScript() << KeyBytes(key) << OP_CHECKSIG; }

CScript MakeBlsChallenge(const CPubKey& leader) { return CScript() << OP_2 << KeyBytes(leader); }

CScript MakeMusigChallenge(const CPubKey& leader, const std::vector<unsigned char>& aggregate_key)
{
    return CScript() << OP_1 << KeyBytes(leader) << aggregate_key;
}

CScript MakePosChallengeScript(const CPubKey& leader, const std::vector<CPubKey>& committee_keys, int64_t quorum)
{
    // A committee of one key is left out of the script, so parsing the result gives no committee
    // keys and quorum 0.
    if (committee_keys.size() < 2) return MakeP2PKScript(leader);
    const int64_t n = static_cast<int64_t>(committee_keys.size());
    const int64_t m = quorum >= 1 ? quorum : static_cast<int64_t>(CommitteeQuorum(static_cast<unsigned int>(n)));
    // The int64_t form of << writes 1 … 16 as OP_1 … OP_16, the form in which SmallNumber reads m
    // and n back. This is why both are held as int64_t.
    CScript script = CScript() << KeyBytes(leader) << OP_CHECKSIGVERIFY << m;
    for (const CPubKey& key : committee_keys) script << KeyBytes(key);
    return script << n << OP_CHECKMULTISIG;
}

CScript MakePosBlockProof(const std::vector<unsigned char>& leader_signature,
                          const std::vector<unsigned char>& aggregate_signature,
                          const std::vector<CommitteeMemberProof>& members)
{
    CScript script = CScript() << leader_signature << aggregate_signature;
    for (const CommitteeMemberProof& member : members) {
        std::vector<unsigned char> item = member.member_key;
        // The order key, VRF proof, BLS key, proof of possession fixes the offsets 0, 33, 114 and
        // 162 at which ParsePosBlockProof cuts the entry apart.
        item.insert(item.end(), member.vrf_proof.begin(), member.vrf_proof.end());
        item.insert(item.end(), member.bls_pubkey.begin(), member.bls_pubkey.end());
        item.insert(item.end(), member.bls_pop.begin(), member.bls_pop.end());
        script << item;
    }
    return script;
}

CScript MakeCoinbaseVrfScript(const std::vector<unsigned char>& proof) { return TaggedOpReturn(COINBASE_VRF_TAG, {proof}); }

std::optional<std::vector<unsigned char>> ExtractCoinbaseVrfProof(const CBlock& block)
{
    if (block.vtx.empty() || !block.vtx[0]) return std::nullopt;
    for (const CTxOut& out : block.vtx[0]->vout) {
        const std::optional<std::vector<unsigned char>> payload = OpReturnPayload(out.scriptPubKey);
        // The payload must be exactly 6 + 81 = 87 bytes. A mismatch moves on to the next output
        // instead of ending the search, so unrelated OP_RETURN outputs may come first.
        if (!payload || payload->size() != COINBASE_VRF_PUSH_SIZE || !StartsWithTag(*payload, COINBASE_VRF_TAG)) continue;
        return std::vector<unsigned char>(payload->begin() + COINBASE_TAG_SIZE, payload->end());
    }
    return std::nullopt;
}

CScript MakeCommitmentScript(const CPubKey& member_key, const std::vector<unsigned char>& proof)
{
    return TaggedOpReturn(COINBASE_COMMITMENT_TAG, {std::span<const unsigned char>(member_key.begin(), member_key.end()), proof});
}

std::vector<CommitteeCommitment> ExtractCommitteeCommitments(const CBlock& block)
{
    std::vector<CommitteeCommitment> commitments;
    if (block.vtx.empty() || !block.vtx[0]) return commitments;
    for (const CTxOut& out : block.vtx[0]->vout) {
        const std::optional<std::vector<unsigned char>> payload = OpReturnPayload(out.scriptPubKey);
        if (!payload || payload->size() != COINBASE_COMMITMENT_PUSH_SIZE || !StartsWithTag(*payload, COINBASE_COMMITMENT_TAG)) continue;
        // The length test above guarantees that this byte, the first after the tag, exists.
        const unsigned char header = (*payload)[COINBASE_TAG_SIZE];
        // 0x02 and 0x03 mark a compressed key of 33 bytes, the length that the split below relies
        // on.
        if (header != 0x02 && header != 0x03) continue;
        const auto key_begin = payload->begin() + COINBASE_TAG_SIZE;
        CommitteeCommitment commitment;
        commitment.member_key.Set(key_begin, key_begin + 33);
        // The proof runs from byte 6 + 33 = 39 to the end at 120, which is 81 bytes.
        commitment.vrf_proof.assign(key_begin + 33, payload->end());
        commitments.push_back(std::move(commitment));
    }
    return commitments;
}

std::optional<PosChallenge> ParsePosChallenge(const CScript& challenge)
{
    const std::optional<std::vector<Item>> read = ReadItems(challenge);
    if (!read) return std::nullopt;
    const std::vector<Item>& items = *read;
    PosChallenge result;

    // Single leader: key OP_CHECKSIG.
    if (auto key = ParseP2PKScript(challenge)) {
        result.leader_key = *key;
        return result;
    }
    // Aggregated committee: OP_1 key push32.
    if (items.size() == 3 && items[0].opcode == OP_1 && items[2].IsPush() && items[2].data.size() == 32) {
        // When the key is invalid, control falls through to the later forms, but three items fit
        // none of them and the size test below ends with no result.
        if (auto key = KeyItem(items[1])) {
            result.leader_key = *key;
            result.aggregate_key = items[2].data;
            return result;
        }
    }
    // Committee certificate: OP_2 key.
    if (items.size() == 2 && items[0].opcode == OP_2) {
        if (auto key = KeyItem(items[1])) {
            result.leader_key = *key;
            result.certificate_form = true;
            return result;
        }
    }
    // Multisignature committee: key OP_CHECKSIGVERIFY OP_m keys… OP_n OP_CHECKMULTISIG.
    if (items.size() < 6 || items[1].opcode != OP_CHECKSIGVERIFY || items.back().opcode != OP_CHECKMULTISIG) return std::nullopt;
    const std::optional<CPubKey> leader = KeyItem(items[0]);
    const int m = SmallNumber(items[2]);
    if (!leader || m == 0) return std::nullopt;
    // The last two items are OP_n and OP_CHECKMULTISIG, and the keys start at index 3. A 2-of-3
    // script has 8 items, so n_pos is 6 and key_count is 3. The minimum of 6 items, tested above,
    // keeps both subtractions from wrapping.
    const size_t n_pos = items.size() - 2;
    const size_t key_count = n_pos - 3;
    if (key_count < 1 || key_count > MAX_CHALLENGE_COMMITTEE_KEYS) return std::nullopt;
    const int n = SmallNumber(items[n_pos]);
    // The stated n must equal the number of keys between OP_m and OP_n, and a quorum larger than
    // the committee is refused.
    if (n == 0 || static_cast<size_t>(n) != key_count || n < m) return std::nullopt;
    for (size_t i = 3; i < n_pos; ++i) {
        std::optional<CPubKey> key = KeyItem(items[i]);
        if (!key) return std::nullopt;
        result.committee_keys.push_back(*key);
    }
    result.leader_key = *leader;
    result.quorum = static_cast<uint32_t>(m);
    return result;
}

std::optional<PosBlockProof> ParsePosBlockProof(const CScript& solution)
{
    const std::optional<std::vector<Item>> read = ReadItems(solution);
    if (!read || read->size() < 2) return std::nullopt;
    const std::vector<Item>& items = *read;
    if (!IsNonEmptyPush(items[0])) return std::nullopt;
    if (!items[1].IsPush() || items[1].data.size() != 96) return std::nullopt;
    // The test for fewer than two items has already run, so this unsigned subtraction cannot wrap.
    // Zero members is accepted and leaves the list empty.
    if (items.size() - 2 > MAX_BLOCK_PROOF_MEMBERS) return std::nullopt;
    PosBlockProof proof;
    proof.leader_signature = items[0].data;
    proof.aggregate_signature = items[1].data;
    for (size_t i = 2; i < items.size(); ++i) {
        const Item& item = items[i];
        if (!item.IsPush() || item.data.size() != COMMITTEE_MEMBER_PROOF_SIZE) return std::nullopt;
        if (item.data[0] != 0x02 && item.data[0] != 0x03) return std::nullopt;
        // Copies len bytes of the entry. It has no bounds check of its own and relies on the exact
        // size test above: the last slice ends at 162 + 96 = 258.
        const auto at = [&](size_t from, size_t len) {
            return std::vector<unsigned char>(item.data.begin() + from, item.data.begin() + from + len);
        };
        proof.members.push_back({at(0, 33), at(33, 81), at(114, 48), at(162, 96)});
    }
    return proof;
}

std::optional<CommitteeCertificate> ParseCommitteeCertificate(const CScript& solution)
{
    const std::optional<std::vector<Item>> read = ReadItems(solution);
    if (!read || read->size() < 3 || read->size() > 4) return std::nullopt;
    const std::vector<Item>& items = *read;
    if (!IsNonEmptyPush(items[0])) return std::nullopt;
    if (!items[1].IsPush() || items[1].data.size() != 96) return std::nullopt;
    // 125 bytes hold 125 × 8 = 1000 signer bits, the same number as the upper limit on the seat
    // count below.
    if (!items[2].IsPush() || items[2].data.empty() || items[2].data.size() > 125) return std::nullopt;
    CommitteeCertificate cert;
    cert.leader_signature = items[0].data;
    cert.aggregate_signature = items[1].data;
    cert.signer_bitmap = items[2].data;
    // Without a fourth item seat_count keeps its default of −1, so an absent count stays distinct
    // from a count of 0.
    if (items.size() == 4) {
        const Item& count = items[3];
        // OP_0 needs its own case before the general one: it is a push with empty data, which the
        // last branch refuses.
        if (count.opcode == OP_0) {
            cert.seat_count = 0;
        } else if (const int small = SmallNumber(count); small != 0) {
            cert.seat_count = small;
        } else {
            if (!count.IsPush() || count.data.empty() || count.data.size() > 4) return std::nullopt;
            // Without this test one count could be written in several ways, for example 17 as 0x11
            // or as 0x11 0x00.
            if (!CScriptInteger::IsMinimallyEncoded(count.data)) return std::nullopt;
            const int64_t value = CScriptInteger(count.data, true).GetInt64();
            if (value > 1000) return std::nullopt;
            cert.seat_count = static_cast<int32_t>(value);
        }
    }
    return cert;
}
