// A stand-in for the KrvDEX order-book relay on 127.0.0.1, with one maker:
// the REST book ("<any base path>/v1/markets",
// "<base>/v1/market/<have>/<want>/orderbook") and the WebSocket courier
// ("<base>/v1/ws", RFC 6455 server side: masked client frames, pings
// answered) on one port. The maker has its own key: it accepts a lift,
// derives the session key by ECDH with the taker's session key, opens and
// seals swap messages (AES-256-GCM under SHA-256 of the shared point's x),
// and answers a terms request as scripted (terms, a decline, silence). It
// is written on its own crypto calls, never the client's courier code.
//
// Scripted faults of the book: "404", "302" (with a JSON body), "204",
// "nonjson", "silence", "endless_headers", "trickle" (one byte every 10 s);
// of the courier: "refuse", "badtoken", "noaccept", "close" (after the
// upgrade), "fragments" (the lift's answer in two fragments), "bigframe"
// (an 8388609-byte frame announced), "stray" (eight stray messages before
// the lift's answer). Every handler returns when the relay stops.
#ifndef KORVANE_TEST_UTIL_HTTP_FAKE_RELAY_H
#define KORVANE_TEST_UTIL_HTTP_FAKE_RELAY_H

#include <key.h>
#include <test/util/net/loopback_tcp_server.h>
#include <univalue.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testrelay {

class FakeRelay : public testnet::LoopbackTcpServer
{
public:
    FakeRelay();
    ~FakeRelay() override;

    /** The "markets" array of the book. */
    void SetMarkets(const UniValue& markets);
    /** The offers of "<have>/<want>" (path ids as the client writes them). */
    void SetBook(const std::string& pair, const UniValue& offers);
    void SetBookFault(const std::string& fault);
    void SetCourierFault(const std::string& fault);
    /** The maker's script: "mode" ("terms", "decline", "silent"),
     *  "drx_locktime" (default 1000), "leg_txid", "leg_vout", "wrong_lock"
     *  (the parent lock claimable by the maker's key instead), and any term
     *  to send instead of the computed one ("krv_locktime", "leg",
     *  "drx_amount", ...; a null value leaves the term out). The terms
     *  describe the parent lock (its redeem script) that the harness then
     *  makes on the parent chain. */
    void SetMaker(const UniValue& script);

    /** With "hold" in the script, the maker's terms wait (as {"held":
     *  terms} in Messages) until Release names the parent lock it made:
     *  "leg_txid" and "leg_vout" replace the leg's place. */
    void Release(const UniValue& leg);
    /** The maker's claim of the last sidechain leg the taker said it
     *  funded: spends it with the preimage and the maker's claim key to
     *  destination (hex script), fee atoms left to the block (an explicit
     *  fee output), as hex; empty without a funded leg. */
    std::string ClaimLeg(int64_t fee, const std::string& destination_hex) const;

    /** The maker's offer key, hex (the offers' "maker_pubkey"). */
    std::string MakerPubkey() const;
    /** What the harness needs to play the maker's part on the chains: the
     *  hash lock and its preimage, the maker's sidechain claim key and
     *  parent refund key (both public and secret, hex). */
    UniValue MakerInfo() const;
    /** In order: {"lift": ...} per lift, every swap message the maker
     *  opened, and {"sent": terms} per answer. */
    UniValue Messages() const;
    /** The book paths asked for, in order. */
    std::vector<std::string> BookRequests() const;

private:
    void Serve(int fd);
    void ServeBook(int fd, const std::string& path);
    void ServeCourier(int fd, const std::string& key);
    UniValue Terms(const UniValue& request, const UniValue& lift) const;
    bool Sleep(int milliseconds) const;

    mutable std::mutex m_mutex;
    UniValue m_markets{UniValue::VARR};
    std::map<std::string, UniValue> m_books;
    std::string m_book_fault;
    std::string m_courier_fault;
    UniValue m_maker{UniValue::VOBJ};
    UniValue m_messages{UniValue::VARR};
    std::vector<std::string> m_book_requests;
    CKey m_offer_key;
    CKey m_claim_key;
    CKey m_refund_key;
    std::vector<unsigned char> m_preimage;
    UniValue m_release;
    int m_sessions{0};
};

} // namespace testrelay

#endif // KORVANE_TEST_UTIL_HTTP_FAKE_RELAY_H
