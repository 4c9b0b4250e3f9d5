// CConnman: the connection manager. This unit holds what it needs before
// its threads run: its options and the listening sockets that SetupBinds
// opens from them ("-bind", "-whitebind", onion binds, or the any-addresses
// when none is given). The threads, peers and message handling build on it.
#ifndef KORVANE_NET_H
#define KORVANE_NET_H

#include <net_permissions.h>
#include <netaddress.h>
#include <sock.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <memory>
#include <vector>

/** The local end of a connected socket; the default address when unknown. */
CAddress GetBindAddress(const Sock& sock);

class CConnman
{
public:
    struct Options {
        std::vector<CService> m_binds;
        std::vector<WhitebindEntry> m_white_binds;
        /** Addresses whose inbound connections are onion-service connections. */
        std::vector<CService> m_onion_binds;
        /** Neither "-bind" nor "-whitebind" was given. */
        bool m_bind_on_any{false};
    };

    struct ListeningSocket {
        std::shared_ptr<Sock> m_socket;
        PeerPermissionFlags m_permissions;
        ListeningSocket(std::shared_ptr<Sock> socket, PeerPermissionFlags permissions) : m_socket(std::move(socket)), m_permissions(permissions) {}
    };

    enum BindFlags : unsigned {
        BF_NONE = 0,
        BIND_EXPLICIT = (1U << 0),     // bind even on an unreachable network
        BIND_REPORT_ERROR = (1U << 1), // show a failure to the user
        BIND_NO_ADVERTISE = (1U << 2), // never a local address
    };

    /** ui: where bind failures are shown; null for none. */
    explicit CConnman(MessageBoxSignal* ui = &ThreadSafeMessageBoxSignal()) : m_ui(ui) {}

    /** Binds what the options ask; true when at least one socket listens. */
    bool SetupBinds(const Options& options);
    bool TryBind(const CService& addr, unsigned flags, PeerPermissionFlags permissions);
    /** Creates, binds and listens one socket; the error text on failure. */
    bool BindListenPort(const CService& bind_addr, bilingual_str& error, PeerPermissionFlags permissions);

    const std::vector<ListeningSocket>& ListenSockets() const { return m_listen_sockets; }
    /** Closes every listening socket. */
    void StopListening() { m_listen_sockets.clear(); }

private:
    MessageBoxSignal* const m_ui;
    std::vector<ListeningSocket> m_listen_sockets;
};

#endif // KORVANE_NET_H
