/*
 * Opens the node's listening sockets and reads the local end of a connected one. SetupBinds turns
 * each configured address into a TryBind call with flags and permissions; TryBind filters it, has
 * BindListenPort do the socket work, then may register it as a local address. A failure comes back
 * as false with a text that BindListenPort logs and TryBind shows only when the flags ask for it.
 */
#include <net.h>

#include <logging.h>
#include <net_local.h>
#include <netconnect.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {
constexpr const char* PACKAGE_NAME = "Korvane Raze";
} // namespace

std::string g_sub_version;

CAddress GetBindAddress(const Sock& sock)
{
    CAddress addr_bind;
    if (sock.Get() == INVALID_SOCKET) return addr_bind;
    sockaddr_storage storage{};
    socklen_t len = sizeof(storage);
    if (::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&storage), &len) == 0) {
        addr_bind.SetFromSockAddr(reinterpret_cast<const sockaddr*>(&storage));
    } else {
        LogPrint(BCLog::NET, "getsockname failed\n");
    }
    return addr_bind;
}

// The local unique_ptr owns the socket until the last step, so each early return destroys it and
// m_listen_sockets gains only sockets that are already listening.
bool CConnman::BindListenPort(const CService& addrBind, bilingual_str& strError, PeerPermissionFlags permissions)
{
    sockaddr_storage storage{};
    unsigned int len = sizeof(storage);
    if (!addrBind.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &len)) {
        strError = Untranslated(tinyformat::format("Bind address family for %s not supported", addrBind.ToString()));
        LogPrint(BCLog::NET, "%s\n", strError.untranslated);
        return false;
    }
    std::unique_ptr<Sock> sock = g_sock_factory(addrBind);
    if (!sock) {
        strError = Untranslated(tinyformat::format("Couldn't open socket for incoming connections (socket returned error %s)",
                                                   SocketErrorText(compat::LastSocketError())));
        LogPrint(BCLog::NET, "%s\n", strError.untranslated);
        return false;
    }
    const int on = 1;
    ::setsockopt(sock->Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Must precede bind. It keeps an IPv6 any-address socket off the IPv4 side of the port, which
    // SetupBinds binds separately with the same number.
    if (addrBind.IsIPv6()) ::setsockopt(sock->Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    if (::bind(sock->Get(), reinterpret_cast<const sockaddr*>(&storage), socklen_t(len)) != 0) {
        // Read at once, because the formatting and logging below may overwrite the thread's last
        // error.
        const int err = compat::LastSocketError();
        if (err == EADDRINUSE) {
            strError = tinyformat::format(Translate("Unable to bind to %s on this computer. %s is probably already running."), addrBind.ToString(),
                                          PACKAGE_NAME);
        } else {
            strError = tinyformat::format(Translate("Unable to bind to %s on this computer (bind returned error %s)"), addrBind.ToString(),
                                          SocketErrorText(err));
        }
        LogPrint(BCLog::NET, "%s\n", strError.untranslated);
        return false;
    }
    LogPrintf("Bound to %s\n", addrBind.ToString());
    if (::listen(sock->Get(), SOMAXCONN) != 0) {
        strError = tinyformat::format(Translate("Listening for incoming connections failed (listen returned error %s)"),
                                      SocketErrorText(compat::LastSocketError()));
        LogPrint(BCLog::NET, "%s\n", strError.untranslated);
        return false;
    }
    m_listen_sockets.emplace_back(std::shared_ptr<Sock>(std::move(sock)), permissions);
    return true;
}

bool CConnman::TryBind(const CService& addr_in, unsigned flags, PeerPermissionFlags permissions)
{
    const CService addr = RetagCjdnsAddress(addr_in);
    // This refusal is silent: no message box appears, even with BIND_REPORT_ERROR.
    if (!(flags & BIND_EXPLICIT) && !IsAddressReachable(addr)) return false;
    bilingual_str error;
    if (!BindListenPort(addr, error, permissions)) {
        if ((flags & BIND_REPORT_ERROR) && m_ui) m_ui->CallMessageBoxSignal(error, "", STYLE_ERROR);
        return false;
    }
    // A whitebind address granting NoBan is left out too, so its special permissions aren't
    // announced along with the address.
    if (addr.IsPubliclyRoutable() && g_discover_enabled && !(flags & BIND_NO_ADVERTISE) &&
        !HasPermission(permissions, PeerPermissionFlags::NoBan)) {
        AddLocal(addr, SCORE_BIND);
    }
    return true;
}

bool CConnman::SetupBinds(const Options& options)
{
    bool fBound = false;
    // The |= does not short-circuit, so a success or failure leaves the remaining addresses still
    // to be tried.
    for (const auto& addrBind : options.m_binds) fBound |= TryBind(addrBind, BIND_EXPLICIT | BIND_REPORT_ERROR, PeerPermissionFlags::None);
    for (const auto& addrBind : options.m_white_binds) fBound |= TryBind(addrBind.m_service, BIND_EXPLICIT | BIND_REPORT_ERROR, addrBind.m_flags);
    // Without BIND_REPORT_ERROR, a failed onion bind is only logged.
    for (const auto& addr_bind : options.m_onion_binds) fBound |= TryBind(addr_bind, BIND_EXPLICIT | BIND_NO_ADVERTISE, PeerPermissionFlags::None);
    if (options.m_bind_on_any) {
        const CNetAddr any6(NETWORK_IPV6, std::vector<uint8_t>(16, 0));
        fBound |= TryBind(CService(any6, ListenPort()), BF_NONE, PeerPermissionFlags::None);
        const CNetAddr any4(NETWORK_IPV4, std::vector<uint8_t>(4, 0));
        // IPv4 goes last so its failure is shown only if nothing has bound yet. If IPv6 succeeded
        // and IPv4 fails, fBound stays true and no box appears; if both binds fail, the user sees
        // one box, for IPv4.
        fBound |= TryBind(CService(any4, ListenPort()), !fBound ? BIND_REPORT_ERROR : BF_NONE, PeerPermissionFlags::None);
    }
    return fBound;
}
