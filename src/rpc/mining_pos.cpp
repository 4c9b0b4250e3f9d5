// Proof-of-stake block production over RPC: generateposblock (one block by
// the node's direct producer with the keys given) and the aggregate-
// committee flow across hosts, getposblocktemplate and submitposblock.
//
// Keys arrive as WIF text and live in locked memory until the handler
// leaves; no key, secret or nonce reaches a log line, an error or a result.
#include <rpc/mining_common.h>

#include <block_proof.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <node/context.h>
#include <node/miner.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <pos_producer_direct.h>
#include <primitives/chainmode.h>
#include <rpc/server_util.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <validation_chainstate.h>
#include <vrf.h>

#include <algorithm>
#include <memory>
#include <span>

namespace {

/** The most committee members one template names. */
constexpr size_t MAX_TEMPLATE_MEMBERS = 100;

// A view without ownership, so the uint256 must outlive whatever uses the span.
std::span<const unsigned char> Bytes(const uint256& value) { return {value.begin(), value.size()}; }

using mining::KeyHex;

// The template and submit handlers both start with this test: proof of stake, VRF sortition and
// aggregate committees must all be on. generateposblock asks for proof of stake alone.
bool AggregateCommitteeChain() { return g_con_pos && g_pos_vrf && g_pos_agg_committee; }

} // namespace

// Decodes the keys, hands them to ProducePosBlock and turns its outcome into a result object or an
// RPC error. Unlike the two-step flow below, signing and submission happen within one call, so the
// countersigning keys have to be present on this node.
RPCHelpMan generateposblock()
{
    return RPCHelpMan{
        "generateposblock",
        "For Proof-of-Stake chains: build a block as the staker owning the given private key, sign it, and submit it.\n"
        "The staker must be registered (see -staker) and must be eligible for the current slot (its rank's slot must\n"
        "have opened). See the proof-of-stake documentation.\n",
        {
            {"stakerkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "WIF private key of a registered staker (the proposing leader)."},
            {"committeekeys", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL,
             "WIF private keys of committee members for countersigning. Required when committee certification "
             "(-poscommitteesize > 1) is enabled: at least a quorum of the slot's committee must be available.",
             {
                 {"key", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "WIF private key"},
             }},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "hash", "hash of the submitted block"},
                      {RPCResult::Type::NUM, "height", "height of the submitted block"},
                      {RPCResult::Type::NUM, "rank", "the proposer's elected rank for this slot (0 = primary leader)"},
                      {RPCResult::Type::NUM, "countersignatures", "number of committee countersignatures included"},
                  }},
        RPCExampleText{FormatCliExample("generateposblock", "\"cV...\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Checked before any key is decoded, so a call on the wrong kind of chain fails
            // without key material being handled.
            if (!g_con_pos) throw MakeRPCError(-1, "Proof-of-Stake (con_pos) is not enabled on this chain");
            const CKey staker = mining::DecodeKeyOrThrow(request.m_params[0], "Invalid private key");
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CTxMemPool& mempool = GetMempoolFromContext(node);
            const CChainParameters& chainparams = Params();

            // Stays empty when the argument is missing or null. Whether an empty set is acceptable
            // is left to ProducePosBlock.
            std::vector<CKey> committee;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                const UniValue& keys = request.m_params[1].get_array();
                committee.reserve(keys.size());
                for (const UniValue& key : keys.getValues()) {
                    // One undecodable key fails the whole call; it is not skipped, so the producer
                    // works with exactly the keys listed.
                    committee.push_back(mining::DecodeKeyOrThrow(key, "Invalid committee private key"));
                }
            }

            PosBlockResult result;
            std::string error;
            PosProduceError code{PosProduceError::NONE};
            // On success result is filled in; on failure error carries the message and code the
            // category that selects the RPC error number below.
            if (!ProducePosBlock(chainman, mempool, chainparams, staker, committee, result, error, code)) {
                int rpc_code = -1;
                switch (code) {
                // Ineligibility and a bad key share -5, bad parameters give -8 and internal faults
                // -32603. Any other category, including NONE, falls to the general -1, so a newly
                // added one is reported as -1 until it gets its own case.
                case PosProduceError::NOT_ELIGIBLE:
                case PosProduceError::INVALID_KEY: rpc_code = -5; break;
                case PosProduceError::INVALID_PARAMETER: rpc_code = -8; break;
                case PosProduceError::INTERNAL: rpc_code = -32603; break;
                default: rpc_code = -1; break;
                }
                throw MakeRPCError(rpc_code, error);
            }
            UniValue out(UniValue::VOBJ);
            out.pushKV("hash", result.hash.GetHex());
            out.pushKV("height", result.height);
            out.pushKV("rank", result.rank);
            out.pushKV("countersignatures", result.countersignatures);
            // The VRF fields are present just when the producer reports that the block used VRF
            // sortition, so callers should test for them before reading.
            if (result.vrf) {
                out.pushKV("vrf_output", result.vrf_output.GetHex());
                out.pushKV("vrf_slot", result.vrf_slot);
            }
            return out;
        },
    };
}

// First half of the distributed flow. It proves the leader's place with a VRF proof, checks each
// member's proof against the same seed, and builds a block that commits to all of them. The
// leader's key is used here for the proof and the public key, while signing the block is left to
// submitposblock.
RPCHelpMan getposblocktemplate()
{
    return RPCHelpMan{
        "getposblocktemplate",
        "For -posaggcommittee chains: assemble (but do not sign) the next block as the given leader, committing the "
        "leader's VRF sortition proof and the supplied committee members' eligibility proofs, and return its hex and the "
        "32-byte hash the committee must sign.\n"
        "The committee signs that hash with the distributed MuSig2 flow (musignonce / musigpartialsign / musigaggregate) "
        "and the result is submitted with submitposblock, so that a decentralised committee, each member on its own host, "
        "can produce a block without any one node holding all the keys. See the proof-of-stake documentation.\n",
        {
            {"leaderkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "WIF private key of the proposing leader (held only on the leader's host)."},
            {"members", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "The committee signer set: one entry per member.",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "the member's public key"},
                      {"vrfproof", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "the member's VRF eligibility proof over the slot seed (from vrfprove)"},
                  }},
             }},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "block", "the unsigned block, hex-encoded (pass to submitposblock unchanged)"},
                      {RPCResult::Type::STR_HEX, "signhash", "the 32-byte block hash the leader and committee must sign"},
                      {RPCResult::Type::STR_HEX, "aggregate_pubkey", "the committee's MuSig2 aggregate key committed in the challenge"},
                      {RPCResult::Type::ARR, "members", "the member pubkeys, in the set the committee must sign under",
                       {{RPCResult::Type::STR_HEX, "", "member pubkey"}}},
                      {RPCResult::Type::NUM, "height", "the block's height"},
                  }},
        RPCExampleText{FormatCliExample("getposblocktemplate", "\"cV...\" '[{\"pubkey\":\"02...\",\"vrfproof\":\"...\"}]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            if (!AggregateCommitteeChain()) throw MakeRPCError(-1, "getposblocktemplate requires a -posaggcommittee (MuSig2) chain");
            const CKey leader = mining::DecodeKeyOrThrow(request.m_params[0], "Invalid leader private key");
            const CPubKey leader_pub = leader.GetPubKey();
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CTxMemPool& mempool = GetMempoolFromContext(node);
            const CChainParameters chainparams = Params();

            const CBlockIndex* tip;
            {
                // The lock covers just the reading of the tip, so the key lookups and VRF work
                // below do not hold up the rest of the node.
                ChainLock lock(g_chain_lock);
                tip = chainman.ActiveTip();
            }
            // Every proof in this call, the leader's and the members', is tied to this one seed. A
            // member proof made for a different seed fails VrfVerify below.
            const uint256 seed = NextHeightSeed(tip);
            const StakeRegistry& registry = GetStakeRegistry();
            const uint64_t floor = PosMinimumEligibleWeight();
            // The leader has to meet the same stake floor as the members, and this is tested
            // before the proof is computed.
            if (registry.GetSignerWeight(leader_pub) < floor) {
                throw MakeRPCError(-5, "The leader key is not a registered staker, or its stake is below the -posminstake minimum");
            }
            // Read once ahead of the loop, so that each member's sortition is judged against the
            // same total.
            const uint64_t total = registry.TotalEligibleStake();
            const std::vector<unsigned char> leader_proof = VrfProve(leader, Bytes(seed));
            if (leader_proof.empty()) throw MakeRPCError(-1, "Failed to compute the leader's VRF proof");
            // The leader's proof is the first commitment, and the loop appends one more for each
            // accepted member. The entry members[i] therefore belongs to commitments[i + 1], and
            // three members give four commitments.
            std::vector<CScript> commitments{MakeCoinbaseVrfScript(leader_proof)};

            const UniValue& entries = request.m_params[1].get_array();
            // Tested before the loop because each entry costs a VRF verification. Exactly 100
            // entries pass and 101 are refused.
            if (entries.size() > MAX_TEMPLATE_MEMBERS) {
                throw MakeRPCError(-8, tinyformat::format("At most %d committee members may be named", MAX_TEMPLATE_MEMBERS));
            }
            std::vector<CPubKey> members;
            for (const UniValue& entry : entries.getValues()) {
                // An entry that is not an object is read as null, so ParseHexValue sees the same
                // input as for an object without a pubkey. The proof below is handled the same
                // way.
                const UniValue& pubkey_value = entry.isObject() ? entry["pubkey"] : NullUniValue;
                const CPubKey member = mining::PubKeyFromBytes(ParseHexValue(pubkey_value, "pubkey"));
                if (!member.IsFullyValid()) throw MakeRPCError(-5, "Invalid member pubkey");
                const std::string hex = KeyHex(member);
                // Without this a member could be listed twice and add to the signer count twice. A
                // linear search is enough here, since 100 entries need at most 4950 comparisons.
                if (std::find(members.begin(), members.end(), member) != members.end()) {
                    throw MakeRPCError(-8, tinyformat::format("Member %s listed more than once", hex));
                }
                const UniValue& proof_value = entry.isObject() ? entry["vrfproof"] : NullUniValue;
                const std::vector<unsigned char> proof = ParseHexValue(proof_value, "vrfproof");
                const uint64_t weight = registry.GetSignerWeight(member);
                // The cheap registry lookup comes ahead of the VRF check, so an unregistered or
                // understaked key is turned away before any curve arithmetic on its proof.
                if (weight < floor) {
                    throw MakeRPCError(-5, tinyformat::format("Member %s is not a registered staker, or its stake is below the -posminstake minimum", hex));
                }
                std::vector<unsigned char> output;
                // Fills output from the proof. That value is meaningful for the sortition test
                // below only after the proof has verified against this member's key and the seed.
                if (!VrfVerify(member, Bytes(seed), proof, output)) {
                    throw MakeRPCError(-8, tinyformat::format("Member %s VRF proof does not verify", hex));
                }
                // A valid proof alone does not give a seat: the output is weighed against the
                // member's share of the total stake, so a genuine staker can still be refused for
                // this slot.
                if (!IsSortitionSelected(uint256(output), weight, total)) {
                    throw MakeRPCError(-8, tinyformat::format("Member %s is not sortition-selected this slot", hex));
                }
                // Reached after every check has passed. Both lists grow together here, which keeps
                // members and commitments in the same order.
                members.push_back(member);
                commitments.push_back(MakeCommitmentScript(member, proof));
            }
            // A negative size is raised to 0 before the unsigned cast; otherwise -1 would turn
            // into 18446744073709551615 and distort the quorum.
            const uint32_t quorum = CommitteeQuorum(uint64_t(std::max(0, PosCommitteeSize())));
            // A short set is refused only if it is empty. With a quorum of 3, no members throws,
            // while one or two go on to template assembly, which the message ties to
            // escaping-stall.
            if (members.size() < quorum && members.empty()) {
                throw MakeRPCError(-1, tinyformat::format("No eligible members supplied; quorum is %d (or one member under escaping-stall)", quorum));
            }

            const CScript payout = ProducedBlockPayout(chainparams.GetConsensus(), leader_pub, tip);
            // The builder receives the commitments together with the leader's key and proof and
            // the member list. The challenge parsed below comes out of this step, so the handler
            // does not build it itself.
            std::unique_ptr<node::BlockTemplate> block_template =
                node::BlockTemplateBuilder(chainman.GetActiveChainstate(), mempool, chainparams)
                    .CreateNewBlock(payout, std::chrono::seconds{0}, std::nullopt, commitments, leader_pub, leader_proof, members);
            if (!block_template) throw MakeRPCError(-32603, "Could not create block template");
            CBlock& block = block_template->block;
            {
                ChainLock lock(g_chain_lock);
                unsigned int extra_nonce = 0;
                // Must come before the block is serialised and hashed: a change to the coinbase
                // afterwards would leave signhash and the returned hex describing different
                // blocks.
                node::BumpCoinbaseExtraNonce(block, chainman.ActiveTip(), extra_nonce);
            }
            // Reads the challenge back from the finished block, which confirms that it has the
            // aggregate form and supplies the key to report. Failing here spares the committee a
            // signing round on a block that submitposblock would refuse.
            const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
            if (!challenge || challenge->aggregate_key.empty()) {
                throw MakeRPCError(-32603, "Assembled block is not in aggregate-committee form");
            }

            UniValue out(UniValue::VOBJ);
            // Always the full form: submitposblock reads only that, whatever
            // -rpcserialversion says.
            out.pushKV("block", mining::BlockToHex(block));
            // This is what the committee signs. submitposblock computes the hash afresh from the
            // submitted hex, so any edit to the block in between makes the aggregate signature
            // useless.
            const uint256 hash = block.GetHash();
            out.pushKV("signhash", ToHexString(Bytes(hash)));
            out.pushKV("aggregate_pubkey", ToHexString(challenge->aggregate_key));
            UniValue member_list(UniValue::VARR);
            // Listed in the order the caller supplied, since the loop above appends without
            // sorting.
            for (const CPubKey& member : members) member_list.push_back(KeyHex(member));
            out.pushKV("members", member_list);
            out.pushKV("height", tip ? tip->nHeight + 1 : 0);
            return out;
        },
    };
}

// Second half of the distributed flow. It rebuilds the block from hex, adds the leader's signature
// beside the committee's, checks the pair against the challenge and then submits. Nothing is kept
// from the getposblocktemplate call, so the hex has to carry everything, and the two calls may
// reach the node in separate sessions.
RPCHelpMan submitposblock()
{
    return RPCHelpMan{
        "submitposblock",
        "For -posaggcommittee chains: finalize and submit a block produced by getposblocktemplate, attaching the leader's "
        "signature and the committee's distributed MuSig2 aggregate signature (from musigaggregate).\n"
        "The chain tip must be unchanged since the template was built. See the proof-of-stake documentation.\n",
        {
            {"blockhex", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The block hex from getposblocktemplate, unchanged."},
            {"leaderkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "WIF private key of the leader (signs the block hash)."},
            {"aggregatesig", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The 64-byte committee MuSig2 aggregate signature over signhash."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "hash", "hash of the submitted block"},
                      {RPCResult::Type::NUM, "height", "its height"},
                  }},
        RPCExampleText{FormatCliExample("submitposblock", "\"<blockhex>\" \"cV...\" \"<aggsig>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            if (!AggregateCommitteeChain()) throw MakeRPCError(-1, "submitposblock requires a -posaggcommittee (MuSig2) chain");
            // Shared ownership because ProcessNewBlock takes the block by shared pointer. All
            // changes to it have to be finished before that call.
            auto block = std::make_shared<CBlock>();
            if (!mining::DecodeBlockExact(*block, request.m_params[0].get_str())) throw MakeRPCError(-22, "Block decode failed");
            const CKey leader = mining::DecodeKeyOrThrow(request.m_params[1], "Invalid leader private key");
            const std::vector<unsigned char> aggregate_sig = ParseHexValue(request.m_params[2], "aggregatesig");
            // A wrong length gets its own error here instead of surfacing later as a general proof
            // failure.
            if (aggregate_sig.size() != 64) throw MakeRPCError(-8, "aggregatesig must be 64 bytes");
            const std::optional<PosChallenge> challenge = ParsePosChallenge(block->proof.challenge);
            if (!challenge || challenge->aggregate_key.empty()) throw MakeRPCError(-8, "Block is not an aggregate-committee block");
            // Catches a mismatched key before signing, with a clearer message than the failed
            // proof check it would otherwise lead to.
            if (leader.GetPubKey() != challenge->leader_key) {
                throw MakeRPCError(-5, "leaderkey does not match the block challenge's leader");
            }
            // Taken before the solution is attached and used again for the index lookup at the
            // end, so this relies on the block hash leaving the solution out. That same property
            // lets the committee sign before the solution exists.
            const uint256 hash = block->GetHash();
            std::vector<unsigned char> leader_sig;
            if (!leader.Sign(hash, leader_sig, true, 0)) throw MakeRPCError(-1, "Failed to sign block as leader");
            // The order is fixed: the leader's signature is pushed first and the committee's
            // aggregate second. Swapping them would put each signature where the challenge expects
            // the other.
            block->proof.solution = CScript() << leader_sig << aggregate_sig;
            // Checking here separates a bad signature, reported as -1, from a block refused for
            // other reasons, reported as -32603 below.
            if (!CheckProof(*block, Params().GetConsensus())) {
                throw MakeRPCError(-1, "Leader signature or committee aggregate signature did not satisfy the challenge");
            }
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // A true result means the block was taken in for processing, not that it became part
            // of the active chain. The status lookup below settles whether connecting it failed.
            if (!chainman.ProcessNewBlock(Params(), block, /*force_processing=*/true, nullptr)) {
                throw MakeRPCError(-32603, "ProcessNewBlock, block not accepted");
            }
            UniValue out(UniValue::VOBJ);
            out.pushKV("hash", hash.GetHex());
            // Remains -1 in the reply if the index holds no entry for the hash.
            int height = -1;
            {
                // Taken after ProcessNewBlock has returned, and needed because the index entry and
                // its status flags can change under other threads.
                ChainLock lock(g_chain_lock);
                const CBlockIndex* pindex = chainman.m_blockman.LookupBlockIndex(hash);
                // A block stored and then refused when it was connected is no
                // success; one stored on a side branch is.
                if (pindex && (pindex->nStatus & BLOCK_FAILED_MASK)) {
                    throw MakeRPCError(-32603, "the block was rejected when it was connected; see debug.log for the reason");
                }
                if (pindex) height = pindex->nHeight;
            }
            out.pushKV("height", height);
            return out;
        },
    };
}
