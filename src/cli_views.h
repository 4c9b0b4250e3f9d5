// korvane-cli's summary views: -getinfo (a batch of four calls merged into
// one summary text), -netinfo (a peer-connections dashboard), -addrinfo
// (known addresses per network) and -generate (blocks to a new address).
// Each is a request handler of the request cycle; nothing is kept between
// runs.
#ifndef KORVANE_CLI_VIEWS_H
#define KORVANE_CLI_VIEWS_H

#include <clirpc.h>
#include <univalue.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class GetinfoRequestHandler : public BaseRequestHandler
{
public:
    const int ID_NETWORKINFO = 0;
    const int ID_BLOCKCHAININFO = 1;
    const int ID_WALLETINFO = 2;
    const int ID_BALANCES = 3;

    /** The four calls; "-getinfo takes no arguments" when args is not empty. */
    UniValue BuildRequest(const std::string& method, const std::vector<std::string>& args) override;
    /** The first failing fatal call unchanged, else the merged result. */
    UniValue ReadReply(const UniValue& reply) override;
};

/** Replaces result (the merged -getinfo result) by the summary text, with
 *  colour codes when -color=always. */
void FormatGetinfoText(UniValue& result);

/** One listed peer of -netinfo. */
struct NetinfoPeer {
    std::string addr;
    std::string sub_version;
    std::string conn_type;
    std::string network;
    std::string age;
    double min_ping;
    double ping;
    int64_t addr_processed;
    int64_t addr_rate_limited;
    int64_t last_blck;
    int64_t last_recv;
    int64_t last_send;
    int64_t last_trxn;
    int id;
    int mapped_as;
    int version;
    bool is_addr_relay_enabled;
    bool is_bip152_hb_from;
    bool is_bip152_hb_to;
    bool is_block_relay;
    bool is_outbound;
};

class NetinfoRequestHandler : public BaseRequestHandler
{
public:
    static constexpr uint8_t MAX_DETAIL_LEVEL{4};
    static constexpr std::array<const char*, 5> NETWORKS{"ipv4", "ipv6", "onion", "i2p", "cjdns"};

    NetinfoRequestHandler();
    /** Reads the level from args[0]; the batch of getpeerinfo and getnetworkinfo. */
    UniValue BuildRequest(const std::string& method, const std::vector<std::string>& args) override;
    /** The dashboard text, or the first failing call unchanged. */
    UniValue ReadReply(const UniValue& reply) override;

    const std::string m_help_doc;

private:
    std::array<std::array<uint16_t, NETWORKS.size() + 1>, 3> m_counts{{{}}};
    uint8_t m_block_relay_peers_count{0};
    uint8_t m_manual_peers_count{0};
    uint8_t m_details_level{0};
    bool m_is_asmap_on{false};
    size_t m_max_addr_length{0};
    size_t m_max_addr_processed_length{5};
    size_t m_max_addr_rate_limited_length{6};
    size_t m_max_age_length{5};
    size_t m_max_id_length{2};
    std::vector<NetinfoPeer> m_peers;
    const int64_t m_time_now;

    bool DetailsRequested() const { return m_details_level > 0 && m_details_level <= MAX_DETAIL_LEVEL; }
    bool IsAddressSelected() const { return m_details_level == 2 || m_details_level == 4; }
    bool IsVersionSelected() const { return m_details_level == 3 || m_details_level == 4; }
    std::string PingTimeToString(double seconds) const;
    std::string ConnectionTypeForNetinfo(const std::string& conn_type) const;
};

class AddrinfoRequestHandler : public BaseRequestHandler
{
public:
    UniValue BuildRequest(const std::string& method, const std::vector<std::string>& args) override;
    UniValue ReadReply(const UniValue& reply) override;
};

class GenerateToAddressRequestHandler : public BaseRequestHandler
{
public:
    UniValue BuildRequest(const std::string& method, const std::vector<std::string>& args) override;
    UniValue ReadReply(const UniValue& reply) override;

private:
    std::string m_address;
};

/** The batch reply's members by id (pointers into reply, which must outlive
 *  them), with a member for each of the count ids. The members are not
 *  copied: a busy node's getpeerinfo is large. */
std::vector<const UniValue*> SplitViewBatch(const UniValue& reply, size_t count);

#endif // KORVANE_CLI_VIEWS_H
