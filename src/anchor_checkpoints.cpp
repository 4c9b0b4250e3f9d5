/*
 * Finds checkpoint commitments in parent-chain blocks, remembers which parent block carried each
 * one, and keeps them across restarts. A block comes in as raw bytes or as JSON; both routes hand
 * output scripts to RecordCheckpointIfPresent, which fills the store, and both write the store out
 * once at the end if something new was found. Loading merges the saved records into the store
 * instead of replacing it. Alongside this runs a count of touches on watched scripts and
 * outpoints, under its own mutex. The functions lock for themselves and std::mutex is not
 * recursive, so a caller must not already hold the mutex they take.
 */
#include <anchor_checkpoints.h>

#include <anchor.h>
#include <common/args.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <primitives/rudezu/block.h>
#include <serialize.h>
#include <streams.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>

#include <cstring>
#include <exception>
#include <stdexcept>

std::map<PosCheckpointKey, PosCheckpointRecord> g_pos_checkpoints;
uint256 g_last_scanned_parent_tip;

std::mutex g_parent_watch_mutex;
std::set<std::vector<unsigned char>> g_parent_watch_scripts;
std::set<Sidechain::Rudezu::COutPoint> g_parent_watch_outpoints;
std::atomic<uint64_t> g_parent_watch_touches{0};

std::atomic<bool> g_parent_raw_blocks{true};

int32_t g_checkpoint_finalized_height{-1};
uint256 g_checkpoint_finalized_hash;

namespace {

constexpr char COMMITMENT_TAG[] = "VIRAREZ";
constexpr size_t COMMITMENT_TAG_SIZE = 7;
constexpr uint32_t CHECKPOINT_FILE_VERSION = 1;

/** The record's on-disk form: its fields in order, integers little-endian. */
struct RecordOnDisk {
    // The reference is non-const because the same wrapper both writes a record and reads one in
    // place. The field order here is the file format: changing it makes existing files read
    // wrongly unless CHECKPOINT_FILE_VERSION changes too.
    PosCheckpointRecord& r;
    SERIALIZE_METHODS(RecordOnDisk, obj) { READWRITE(obj.r.committed_hash, obj.r.committed_height, obj.r.parent_height, obj.r.parent_hash); }
};

// The parent hash is part of the key, so one commitment seen in two parent blocks gives two
// records, while a repeat within one parent block gives one.
PosCheckpointKey KeyOf(const PosCheckpointRecord& r) { return {r.parent_hash, r.committed_height, r.committed_hash}; }

bool WatchedOutpoint(const Sidechain::Rudezu::COutPoint& outpoint)
{
    std::lock_guard lock(g_parent_watch_mutex);
    return g_parent_watch_outpoints.count(outpoint) > 0;
}

} // namespace

bool operator<(const PosCheckpointKey& a, const PosCheckpointKey& b)
{
    // Comparing the committed hash first keeps all commitments of one block next to each other in
    // the map, whichever parent blocks carry them.
    if (int c = std::memcmp(a.committed_hash.begin(), b.committed_hash.begin(), 32)) return c < 0;
    if (a.committed_height != b.committed_height) return a.committed_height < b.committed_height;
    return std::memcmp(a.parent_hash.begin(), b.parent_hash.begin(), 32) < 0;
}

bool ParseCheckpointCommitment(std::span<const unsigned char> data, uint256& block_hash, uint32_t& height)
{
    // The size is tested first, so the tag comparison and the fixed offsets below cannot read past
    // a short push. On a mismatch both outputs are left untouched.
    if (data.size() != POS_CHECKPOINT_COMMITMENT_SIZE || std::memcmp(data.data(), COMMITMENT_TAG, COMMITMENT_TAG_SIZE) != 0) return false;
    std::memcpy(block_hash.begin(), data.data() + 7, 32);
    // The layout is 7 tag bytes, 32 hash bytes at offset 7 and 4 height bytes at offset 39, 43 in
    // all. Height bytes 02 01 00 00 read as 2 + (1 << 8) = 258.
    height = uint32_t(data[39]) | uint32_t(data[40]) << 8 | uint32_t(data[41]) << 16 | uint32_t(data[42]) << 24;
    return true;
}

std::array<unsigned char, POS_CHECKPOINT_COMMITMENT_SIZE> MakeCheckpointCommitment(const uint256& block_hash, uint32_t height)
{
    std::array<unsigned char, POS_CHECKPOINT_COMMITMENT_SIZE> out{};
    std::memcpy(out.data(), COMMITMENT_TAG, COMMITMENT_TAG_SIZE);
    std::memcpy(out.data() + 7, block_hash.begin(), 32);
    // Emits the low byte first, the inverse of the parser: height 258 gives 02 01 00 00.
    for (int i = 0; i < 4; ++i) out[39 + i] = static_cast<unsigned char>(height >> (8 * i));
    return out;
}

bool RecordCheckpointIfPresent(const CScript& script, int32_t parent_height, const uint256& parent_hash)
{
    // The result is copied out of a small scope so that the watch mutex is released before
    // g_anchor_state_mutex is taken further down.
    bool watched;
    {
        std::lock_guard lock(g_parent_watch_mutex);
        watched = g_parent_watch_scripts.count(std::vector<unsigned char>(script.begin(), script.end())) > 0;
    }
    // Counted before the script is examined for a commitment, so an ordinary payment to a watched
    // script counts as well.
    if (watched) ++g_parent_watch_touches;

    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    if (!script.GetOp(pc, opcode) || opcode != OP_RETURN) return false;
    // An opcode that pushes nothing leaves data empty, which then fails the size test. Anything in
    // the script after this push is not looked at.
    if (!script.GetOp(pc, opcode, data)) return false;
    PosCheckpointRecord record;
    if (!ParseCheckpointCommitment(data, record.committed_hash, record.committed_height)) return false;
    record.parent_height = parent_height;
    record.parent_hash = parent_hash;

    {
        std::lock_guard lock(g_anchor_state_mutex);
        const PosCheckpointKey key = KeyOf(record);
        // A known commitment returns false, so scanning the same parent block again changes
        // nothing and causes no file write.
        if (g_pos_checkpoints.count(key)) return false;
        if (g_pos_checkpoints.size() >= POS_CHECKPOINTS_MAX) {
            // The lowest parent height goes first, but never a commitment of
            // the finalized block: a flood of junk commitments must not make
            // finality retreat.
            const auto backs_finality = [](const PosCheckpointRecord& r) {
                return g_checkpoint_finalized_height >= 0 && r.committed_hash == g_checkpoint_finalized_hash &&
                       r.committed_height == static_cast<uint32_t>(g_checkpoint_finalized_height);
            };
            // A linear pass, needed because the map is ordered by committed hash and not by parent
            // height. With equal parent heights the first in key order goes. The incoming record
            // is not compared: it is stored even if its own parent height is lower than the
            // evicted one.
            auto lowest = g_pos_checkpoints.end();
            for (auto it = g_pos_checkpoints.begin(); it != g_pos_checkpoints.end(); ++it) {
                if (backs_finality(it->second)) continue;
                if (lowest == g_pos_checkpoints.end() || it->second.parent_height < lowest->second.parent_height) lowest = it;
            }
            if (lowest != g_pos_checkpoints.end()) g_pos_checkpoints.erase(lowest);
        }
        g_pos_checkpoints.emplace(key, record);
        LogPrintf("PoS: observed checkpoint for block %s (height %u) committed in parent block %s (height %d)\n", record.committed_hash.GetHex(),
                  record.committed_height, parent_hash.GetHex(), parent_height);
    }
    return true;
}

void ScanParentBlockTransactions(const std::vector<Sidechain::Rudezu::SharedTransaction>& txs, int32_t parent_height, const uint256& parent_hash)
{
    bool added = false;
    for (const auto& tx : txs) {
        for (const auto& in : tx->vin) {
            // An input spending a watched outpoint is a touch of its own, separate from the script
            // matches counted for outputs. The lock is taken anew for each input, so the watch
            // sets may be replaced in the middle of a scan.
            if (WatchedOutpoint(in.prevout)) ++g_parent_watch_touches;
        }
        // The |= matters: a short-circuiting || would stop calling the recorder after the first
        // new commitment and skip the remaining outputs.
        for (const auto& out : tx->vout) added |= RecordCheckpointIfPresent(out.scriptPubKey, parent_height, parent_hash);
    }
    // One rewrite per block: thousands of commitments in one parent block
    // must not cost thousands of file rewrites.
    if (added) SavePosCheckpointState();
}

bool ScanBlockViaRaw(const uint256& hash, int32_t height, uint256& previous)
{
    if (!g_parent_raw_blocks) return false;
    std::string hex;
    // A failed call, an error reply or a result that is not a string returns false but leaves
    // g_parent_raw_blocks set, so a passing outage does not switch raw reading off. Only bytes
    // that arrive and then cannot be handled do that.
    try {
        UniValue params(UniValue::VARR);
        params.push_back(hash.GetHex());
        // Verbosity 0 asks getblock for the serialized block as one hex string.
        params.push_back(0);
        const UniValue reply = CallMainchainRpcChecked("getblock", params);
        if (!reply["error"].isNull() || !reply["result"].isStr()) return false;
        hex = reply["result"].get_str();
    } catch (const std::exception&) {
        return false;
    }
    if (!IsHex(hex)) return false;

    try {
        const std::vector<unsigned char> bytes = ParseHexBytes(hex);
        CDataStream stream(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        CParentBlock block;
        stream >> block; // bytes after the transaction list are ignored
        // Checked before anything is recorded: bytes that happen to deserialize but hash to
        // another block must not add commitments under this parent hash.
        if (block.header.GetHash() != hash) throw std::runtime_error("hash mismatch");
        previous = block.header.hashPrevBlock;
        ScanParentBlockTransactions(block.vtx, height, hash);
        return true;
    } catch (const std::exception& e) {
        bool expected = true;
        // The exchange succeeds for one caller only, so the switch to JSON is logged once even if
        // several scans fail together.
        if (g_parent_raw_blocks.compare_exchange_strong(expected, false)) {
            LogPrintf("The parent daemon does not serve Rudezu-serialized blocks (%s); reading parent blocks as JSON from now on\n", e.what());
        }
        return false;
    }
}

bool ScanBlockViaJson(const uint256& hash, int32_t height, uint256& previous)
{
    try {
        UniValue params(UniValue::VARR);
        params.push_back(hash.GetHex());
        // Verbosity 2 returns the transactions decoded in full, which supplies the output scripts
        // read below.
        params.push_back(2);
        const UniValue reply = CallMainchainRpcChecked("getblock", params);
        if (!reply["error"].isNull() || !reply["result"].isObject()) return false;
        const UniValue& block = reply["result"];
        const UniValue& prev = block["previousblockhash"];
        // The first block of a chain has no previousblockhash; its predecessor is then reported as
        // the zero hash.
        previous = prev.isStr() ? uint256S(prev.get_str()) : uint256();
        const UniValue& txs = block["tx"];
        if (!txs.isArray()) throw std::runtime_error("block has no transaction array");
        bool added = false;
        for (size_t i = 0; i < txs.size(); ++i) {
            const UniValue& vout = txs[i]["vout"];
            if (!vout.isArray()) throw std::runtime_error("transaction has no output array");
            for (size_t k = 0; k < vout.size(); ++k) {
                const UniValue& spk = vout[k]["scriptPubKey"];
                // An output without script hex is skipped alone, whereas a missing transaction or
                // output array abandons the block with a warning.
                if (!spk.isObject() || !spk["hex"].isStr()) continue;
                const std::vector<unsigned char> bytes = ParseHexBytes(spk["hex"].get_str());
                added |= RecordCheckpointIfPresent(CScript(std::span<const unsigned char>(bytes)), height, hash);
            }
        }
        if (added) SavePosCheckpointState();
        return true;
    } catch (const std::exception& e) {
        LogPrintf("WARNING: checkpoint scan of parent block %s failed: %s\n", hash.GetHex(), e.what());
        return false;
    }
}

fs::path GetPosCheckpointFilePath() { return g_args.GetDataDir(/*net_specific=*/true) / "poscheckpoints.dat"; }

void SavePosCheckpointState()
{
    // The records and the scan tip are copied under one lock, so the file pairs a tip with the
    // store as it stood at that moment, and the slow disk work runs unlocked.
    std::vector<PosCheckpointRecord> records;
    uint256 tip;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        records.reserve(g_pos_checkpoints.size());
        for (const auto& [key, record] : g_pos_checkpoints) records.push_back(record);
        tip = g_last_scanned_parent_tip;
    }
    fs::path path;
    try {
        path = GetPosCheckpointFilePath();
        fs::path temp = path;
        temp += ".new";
        // Everything goes to a side file that is flushed, closed and only then renamed over the
        // real one. A failure at any earlier step leaves the previous file in place. The flush has
        // to precede fclose because it needs the open handle.
        CAutoFile file(OpenFileUtf8(temp, "wb"), SER_STORAGE, DISK_CLIENT_VERSION);
        if (file.IsNull()) throw std::runtime_error("cannot open for writing");
        file << CHECKPOINT_FILE_VERSION << tip << static_cast<uint64_t>(records.size());
        for (auto& record : records) file << RecordOnDisk{record};
        if (!FileCommit(file.Get())) throw std::runtime_error("cannot flush");
        file.fclose();
        if (!RenameOver(temp, path)) throw std::runtime_error("cannot rename");
    } catch (const std::exception& e) {
        LogPrintf("WARNING: could not save the PoS checkpoints to %s: %s\n", PathToUtf8String(path), e.what());
    }
}

void LoadPosCheckpointState()
{
    fs::path path;
    // Records collect in a local map first. If the file turns out truncated or of another version,
    // the whole of it is dropped and the live store stays as it was.
    std::map<PosCheckpointKey, PosCheckpointRecord> loaded;
    uint256 tip;
    try {
        path = GetPosCheckpointFilePath();
        CAutoFile file(OpenFileUtf8(path, "rb"), SER_STORAGE, DISK_CLIENT_VERSION);
        // A file that cannot be opened, as on a first start, is passed over without a warning.
        if (file.IsNull()) return;
        uint32_t version = 0;
        file >> version;
        if (version != CHECKPOINT_FILE_VERSION) throw std::runtime_error("unknown version");
        uint64_t count = 0;
        file >> tip >> count;
        // The count is read from the file: records are read one by one, so
        // a huge count costs nothing until the records are there.
        for (uint64_t i = 0; i < count && loaded.size() < POS_CHECKPOINTS_MAX; ++i) {
            PosCheckpointRecord record;
            file >> RecordOnDisk{record};
            loaded.emplace(KeyOf(record), record);
        }
    } catch (const std::exception& e) {
        LogPrintf("WARNING: ignoring unreadable %s: %s\n", PathToUtf8String(path), e.what());
        return;
    }
    std::lock_guard lock(g_anchor_state_mutex);
    // emplace keeps a record that is already in the store, and the saved tip is taken only while
    // none is set, so loading does not move an existing scan position.
    for (const auto& [key, record] : loaded) g_pos_checkpoints.emplace(key, record);
    if (g_last_scanned_parent_tip.IsNull()) g_last_scanned_parent_tip = tip;
    LogPrintf("PoS: loaded %u parent-chain checkpoint commitments from %s\n", loaded.size(), PathToUtf8String(path));
}

std::vector<PosCheckpointRecord> GetCheckpointCommitments()
{
    std::lock_guard lock(g_anchor_state_mutex);
    std::vector<PosCheckpointRecord> out;
    out.reserve(g_pos_checkpoints.size());
    for (const auto& [key, record] : g_pos_checkpoints) out.push_back(record);
    return out;
}

void ReplaceParentWatchSets(std::set<std::vector<unsigned char>>& scripts, std::set<Sidechain::Rudezu::COutPoint>& outpoints)
{
    std::lock_guard lock(g_parent_watch_mutex);
    g_parent_watch_scripts = std::move(scripts);
    g_parent_watch_outpoints = std::move(outpoints);
    // A moved-from set is valid but its contents are unspecified; clearing it is what guarantees
    // the caller empty sets.
    scripts.clear();
    outpoints.clear();
}

uint64_t GetParentWatchTouches() { return g_parent_watch_touches.load(); }
void NoteParentWatchTouch() { ++g_parent_watch_touches; }
