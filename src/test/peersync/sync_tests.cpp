// End to end, one node with the connection manager's threads running: the
// node starts from the genesis block and syncs a 3,000-block generated
// chain from scripted peers on 127.0.0.1 (labelled 1.2.3.x), headers first,
// at most 16 blocks in flight per peer, ending with the coin set the chain's
// own model gives. A peer that stalls the download window is cut 2 s after
// its stall began and a second peer completes the sync.
#include <test/peerman/peerman_fixture.h>

#include <test/keys/ecc_env.h>
#include <test/util/net/v1_frame.h>
#include <test/util/wait_for_state.h>

#include <poll.h>

#include <mutex>
#include <set>
#include <thread>

namespace {
// Registered during static initialisation, so gtest runs its set-up before the first test. gtest
// owns the object and deletes it.
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace

namespace peerman_test {
namespace {

// Built on first use and shared by all tests of the process. It lives until exit, which the
// references to its blocks held by the serving peers depend on.
const GeneratedChain& LongChain()
{
    static const GeneratedChain chain = [] {
        GeneratedChainOptions options;
        options.height = 3000;
        return BuildGeneratedChain(options);
    }();
    return chain;
}

/** A peer holding a chain: it answers "getheaders" from it and, unless it
 *  stalls, every block request; it runs on its own thread over blocking
 *  V1 frames. */
class ServingPeer
{
public:
    // The chain is kept by reference and must outlive the peer. The thread starts last, when the
    // height map is complete; after that the map is only read and needs no lock.
    ServingPeer(std::unique_ptr<Sock> sock, const std::vector<CBlock>& chain, bool serves_blocks)
        : m_sock(std::move(sock)), m_chain(chain), m_serves_blocks(serves_blocks)
    {
        for (size_t h = 0; h < chain.size(); ++h) m_height.emplace(chain[h].GetHash(), int(h));
        m_thread = std::thread([this] { Run(); });
    }
    // The thread uses the members, so it has to end before they are destroyed. An idle reader sees
    // m_stop after at most one 50 ms poll.
    ~ServingPeer()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    size_t MaxOutstanding() const { return m_max_outstanding; }
    size_t Served() const { return m_served; }
    bool Closed() const { return m_closed; }
    // Returns a copy taken under the lock, as the peer's thread may be appending at the same
    // moment.
    std::vector<std::string> Seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    // Sends a whole frame, carrying on after partial sends. An error other than EAGAIN or EINTR
    // marks the peer closed and gives the frame up; Run() then finds out at its next read.
    void Write(const std::string& type, const std::vector<unsigned char>& payload)
    {
        const std::string frame = V1Frame(type, payload);
        size_t off = 0;
        while (off < frame.size() && !m_stop) {
            // MSG_NOSIGNAL turns a write to a connection the node has cut into an error return.
            // Otherwise SIGPIPE would end the test process.
            const ssize_t n = ::send(m_sock->Get(), frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
            if (n <= 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                m_closed = true;
                return;
            }
            off += size_t(n);
        }
    }
    // Collects exactly n bytes. False means stopped or closed, and out may then hold a part. For n
    // = 0, the body of a "verack", it returns true at once without touching the socket.
    bool ReadExact(size_t n, std::string& out)
    {
        out.clear();
        char buf[65536];
        while (out.size() < n) {
            pollfd pfd{m_sock->Get(), POLLIN, 0};
            // A bounded wait in place of a blocking recv, so that m_stop is looked at even when
            // the node sends nothing.
            const int r = ::poll(&pfd, 1, 50);
            if (m_stop) return false;
            if (r <= 0) continue;
            // Never asks for more than is still missing, so the start of the next frame stays in
            // the socket for the next call.
            const ssize_t got = ::recv(m_sock->Get(), buf, std::min(sizeof(buf), n - out.size()), 0);
            // 0 is an orderly close by the node and a negative value an error. Both set m_closed,
            // which the stall test waits for.
            if (got <= 0) {
                m_closed = true;
                return false;
            }
            out.append(buf, size_t(got));
        }
        return true;
    }
    // The peer's thread: it speaks first, as the connecting side does, then answers one message at
    // a time in the order of arrival. Types it has no branch for are recorded and otherwise
    // ignored.
    void Run()
    {
        // The announced height is that of the last block, 3,000 for 3,001 blocks counting the
        // genesis block.
        Write("version", VersionPayloadOf(NET_PROTOCOL_VERSION, NODE_NETWORK | NODE_WITNESS, GetTimeSeconds(), 0xabcdef,
                                          "/scripted:1/", int32_t(m_chain.size() - 1)));
        std::string header, body;
        while (!m_stop && ReadExact(FRAME_HEADER_SIZE, header)) {
            uint32_t size = 0;
            // The payload length follows 4 bytes of network magic and 12 of command, lowest byte
            // first: e8 03 00 00 is 0x03e8 = 1,000. The checksum behind it is not verified.
            for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(header[16 + i])) << (8 * i);
            if (!ReadExact(size, body)) break;
            std::string type = header.substr(4, COMMAND_FIELD_SIZE);
            // The command is padded with zero bytes, and without the cut "ping" would be a
            // 12-character string equal to none of the names below.
            type.resize(std::strlen(type.c_str()));
            {
                // Recorded before it is answered, so m_seen has the order in which the node's
                // messages were read.
                std::lock_guard lock(m_mutex);
                m_seen.push_back(type);
            }
            CDataStream ss(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()), SER_NETWORK,
                           NET_PROTOCOL_VERSION);
            if (type == "version") {
                Write("verack", {});
            } else if (type == "ping") {
                uint64_t nonce = 0;
                if (!ss.empty()) ss >> nonce;
                Write("pong", Payload(NET_PROTOCOL_VERSION, nonce));
            } else if (type == "getheaders") {
                CBlockLocator locator;
                uint256 stop;
                ss >> locator >> stop;
                // A locator lists the newest hashes first, so the first one found is the highest
                // common block. If none is known the answer starts after the genesis block.
                int start = 0;
                for (const uint256& hash : locator.vHave) {
                    auto it = m_height.find(hash);
                    if (it != m_height.end()) {
                        start = it->second;
                        break;
                    }
                }
                std::vector<CBlockHeader> headers;
                // Begins with the block after the common one and ends at the message limit, the
                // chain's end or the stop hash, whose header is still included. A node already at
                // the tip gets an empty list.
                for (int h = start + 1; h < int(m_chain.size()) && headers.size() < MAX_HEADERS_RESULTS; ++h) {
                    headers.push_back(m_chain[size_t(h)].GetBlockHeader());
                    if (m_chain[size_t(h)].GetHash() == stop) break;
                }
                Write("headers", WriteHeaderList(headers, NET_PROTOCOL_VERSION));
            } else if (type == "getdata") {
                std::vector<CInv> inv;
                ss >> inv;
                // The whole request is entered before any block is served, so the maximum taken
                // below sees it at full size. The mask removes flag bits, so a request for a block
                // with witness counts as a block too.
                for (const CInv& item : inv) {
                    if ((item.type & INV_TYPE_MASK) != INV_BLOCK) continue;
                    m_outstanding.insert(item.hash);
                }
                // Only this thread writes the maximum, so reading and then storing it loses no
                // update; it is atomic for the test thread that reads it.
                m_max_outstanding = std::max(m_max_outstanding.load(), m_outstanding.size());
                // A staller goes on answering headers and pings but never erases a request, so its
                // set grows with everything it was ever asked for.
                if (!m_serves_blocks) continue;
                for (const CInv& item : inv) {
                    auto it = m_height.find(item.hash);
                    if ((item.type & INV_TYPE_MASK) != INV_BLOCK || it == m_height.end()) continue;
                    Write("block", Payload(NET_PROTOCOL_VERSION, m_chain[size_t(it->second)]));
                    m_outstanding.erase(item.hash);
                    ++m_served;
                }
            }
        }
    }

    std::unique_ptr<Sock> m_sock;
    const std::vector<CBlock>& m_chain;
    const bool m_serves_blocks;
    std::map<uint256, int> m_height;
    // Touched by the peer's thread alone, hence without a lock.
    std::set<uint256> m_outstanding;
    std::atomic<size_t> m_max_outstanding{0};
    std::atomic<size_t> m_served{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_seen;
    std::thread m_thread;
};

class SyncTest : public PeerManFixture
{
protected:
    CScheduler m_net_scheduler;
    // Held by pointer, so the ServingPeer addresses given out by AddServer stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<ServingPeer>> m_servers;

    const std::vector<CBlock>& Blocks() const override { return LongChain().blocks; }
    int NodeHeight() const override { return 0; }

    void SetUp() override
    {
        PeerManFixture::SetUp();
        // The node's clock: just after the chain's last block, so the
        // synced node leaves initial download; frozen, so every timeout
        // fires only when a test moves the clock.
        SetMockTime(int64_t(Blocks().back().nTime) + 60);
        // Started after the clock is set, so the network threads never run on another time.
        ASSERT_TRUE(m_connman->Start(nullptr, ConnectionOptions()));
    }
    void TearDown() override
    {
        // Interrupt before join, or the join would wait for threads nobody told to stop. The
        // scripted peers go next, and the base fixture last, after everything that uses its
        // objects.
        m_connman->InterruptAll();
        m_connman->JoinThreads();
        m_servers.clear();
        PeerManFixture::TearDown();
    }

    /** An inbound connection from 1.2.3.<label>, served by a scripted peer. */
    std::pair<NodeId, ServingPeer*> AddServer(bool serves_blocks)
    {
        // The two ends of one connection: the node takes the server end, the scripted peer the
        // client end. The node's side is registered before the peer's thread starts and sends its
        // "version".
        auto [client, server] = LoopbackConnection();
        const CService label(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, uint8_t(m_label++)}), 8333);
        m_connman->CreateNodeFromAcceptedSocket(std::move(server), PeerPermissionFlags::None, CAddress(), CAddress(label, NODE_NONE));
        NodeId id = -1;
        m_connman->VisitNodes([&](CNode*) {});
        std::vector<CPeerStats> stats;
        m_connman->CollectNodeStats(stats);
        for (const CPeerStats& s : stats) {
            // The node's id is found by the label, which differs for each connection. It stays -1
            // if no connected peer carries that address.
            if (s.m_peer_addr == CAddress(label, NODE_NONE) || static_cast<const CService&>(s.m_peer_addr) == label) id = s.m_node_id;
        }
        m_servers.push_back(std::make_unique<ServingPeer>(std::move(client), Blocks(), serves_blocks));
        return {id, m_servers.back().get()};
    }

    int Height() const
    {
        // The tip moves on the node's own threads during a test, so reading it needs the chain
        // lock.
        ChainLock lock(g_chain_lock);
        return m_chainman->ActiveHeight();
    }

    // A long chain under a sanitizer on a loaded machine takes minutes: the
    // wait fails only when the tip stops climbing.
    ::testing::AssertionResult SyncedTo(int height)
    {
        // An empty string means done. Any other text, such as "tip at 1200 of 3000", changes with
        // each new tip, and that change is what counts as progress.
        return WaitForProgress([&]() -> std::string {
            const int h = Height();
            return h == height ? "" : "tip at " + std::to_string(h) + " of " + std::to_string(height);
        });
    }

    ::testing::AssertionResult CoinsMatchTheModel()
    {
        // Coins may still be in the memory cache; without the flush the database cursor below
        // would miss them.
        Chainstate().ForceFlushStateToDisk();
        const auto model = LongChain().CoinsAt(int(Blocks().size()) - 1);
        ChainLock lock(g_chain_lock);
        CCoinsViewDB& db = Chainstate().CoinsDB();
        size_t count = 0;
        for (auto cursor = db.Cursor(); cursor->Valid(); cursor->Next()) ++count;
        // Equal counts, together with every model coin being found and equal, prove the two sets
        // identical: a surplus coin in the database would need a missing one to balance it.
        if (count != model.size()) return ::testing::AssertionFailure() << count << " coins stored, model has " << model.size();
        for (const auto& [outpoint, coin] : model) {
            Coin stored;
            if (!db.GetCoin(outpoint, stored)) return ::testing::AssertionFailure() << "missing " << outpoint.ToString();
            if (!(stored == coin)) return ::testing::AssertionFailure() << "differs " << outpoint.ToString();
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SyncTest, AFreshNodeSyncsHeadersFirstWithAtMost16BlocksInFlight)
{
    const int target = int(Blocks().size()) - 1;
    auto [id, server] = AddServer(/*serves_blocks=*/true);
    const std::string first = "initial getheaders (0) to peer=" + std::to_string(id);
    // The 0 in the awaited line is the height the node starts from, so this confirms that the sync
    // begins at the genesis block.
    ASSERT_TRUE(WaitForState([&]() -> std::string { return m_log->Logged(first) ? "" : first; }));
    ASSERT_TRUE(SyncedTo(target));
    EXPECT_LE(server->MaxOutstanding(), size_t(MAX_BLOCKS_IN_TRANSIT_PER_PEER));
    const auto seen = server->Seen();
    const auto first_headers = std::find(seen.begin(), seen.end(), "getheaders");
    const auto first_getdata = std::find(seen.begin(), seen.end(), "getdata");
    // Compares the places of the first request of each kind in the order received. The completed
    // sync above means that blocks have been asked for by now.
    EXPECT_LT(first_headers - seen.begin(), first_getdata - seen.begin()) << "headers come first";
    EXPECT_TRUE(CoinsMatchTheModel());
    EXPECT_FALSE(Chainstate().IsInitialBlockDownload());
}

TEST_F(SyncTest, AStallingPeerIsCutTwoSecondsAfterItsStallAndASecondPeerCompletes)
{
    const int target = int(Blocks().size()) - 1;
    // Connected alone at first, so the node has nobody else to ask and the lowest blocks of the
    // window go to this peer.
    auto [staller_id, staller] = AddServer(/*serves_blocks=*/false);
    // Headers come from the staller; its 16 block requests stay unanswered.
    ASSERT_TRUE(WaitForState([&]() -> std::string { return staller->MaxOutstanding() >= size_t(MAX_BLOCKS_IN_TRANSIT_PER_PEER) ? "" : "staller asked"; }));
    // Joins only once the staller holds its 16 requests. The helper can deliver later blocks, but
    // the window cannot move past the ones the staller keeps back, and that starts the stall.
    auto [helper_id, helper] = AddServer(/*serves_blocks=*/true);
    const std::string stall_line = "Stall started peer=" + std::to_string(staller_id);
    ASSERT_TRUE(WaitForState([&]() -> std::string { return m_log->Logged(stall_line) ? "" : "the stall to start"; }));
    // The clock has been frozen since set-up, so the timeout cannot have fired yet however long
    // the wait took in real time.
    EXPECT_FALSE(staller->Closed());
    // The clock moves past the 2 s stall timeout.
    SetMockTime(GetMockTime() + 3);
    ASSERT_TRUE(WaitForState([&]() -> std::string { return staller->Closed() ? "" : "the staller to be cut"; }));
    EXPECT_TRUE(m_log->Logged("Peer=" + std::to_string(staller_id) + " is stalling block download, disconnecting"));
    EXPECT_LE(staller->MaxOutstanding(), size_t(MAX_BLOCKS_IN_TRANSIT_PER_PEER));
    // Reaching the tip requires the staller's unanswered blocks too, so they must have been asked
    // for again from the helper.
    ASSERT_TRUE(SyncedTo(target));
    EXPECT_LE(helper->MaxOutstanding(), size_t(MAX_BLOCKS_IN_TRANSIT_PER_PEER));
    EXPECT_TRUE(CoinsMatchTheModel());
    (void)helper_id;
}

} // namespace
} // namespace peerman_test
