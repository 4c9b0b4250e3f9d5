// The process-wide settings the later parameter pass derives from the
// options and the ordered start-up reads: written once on the start-up
// thread before any service thread starts, read without locks afterwards.
#ifndef KORVANE_INIT_SETTINGS_H
#define KORVANE_INIT_SETTINGS_H

#include <blockfilter.h>
#include <netaddress.h>
#include <policy/feerate.h>

#include <cstdint>
#include <limits>
#include <set>

struct NodeStartSettings {
    std::set<BlockFilterType> filter_types;
    //! Advertised to peers: network, witness and limited network by default.
    uint64_t service_bits{NODE_NETWORK | NODE_WITNESS | NODE_NETWORK_LIMITED};
    int requested_max_connections{125};
    int max_connections_limit{125};
    int file_descriptor_budget{0};
    bool block_index_self_check{false};
    CFeeRate incremental_relay_fee{CFeeRate(100)};
    bool prune_mode{false};
    uint64_t prune_target_bytes{0};
    bool trim_headers{false};
    int64_t full_header_keep_count{std::numeric_limits<int64_t>::max()};
    int64_t header_download_window{std::numeric_limits<int64_t>::max()};
    int64_t peer_connect_timeout_s{60};
    //! -maxuploadtarget in bytes, parsed by the ordered start-up.
    uint64_t upload_target_bytes{0};
};

extern NodeStartSettings g_start_settings;

#endif // KORVANE_INIT_SETTINGS_H
