// A courier session with the maker of one offer: the taker lifts the offer
// through the relay's courier, the relay names a session, and every inner
// message then travels sealed (AES-256-GCM, a fresh nonce each) under a key
// only the two parties can compute: SHA-256 of the x-coordinate of the ECDH
// product of a fresh taker session key and the offer's maker key. The relay
// forwards; damaged, forged or foreign envelopes are dropped unread. The
// session secret is wiped after the open; the session key when the session
// goes. Time-outs are in milliseconds.
#ifndef KORVANE_WALLET_REWARDCONV_COURIER_H
#define KORVANE_WALLET_REWARDCONV_COURIER_H

#include <consensus/amount.h>
#include <univalue.h>
#include <wallet/rewardconv/offers.h>
#include <wallet/rewardconv/websocket.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krvdex {

using CourierKey = std::array<unsigned char, 32>;

/** SHA-256 of the x-coordinate of public_key * secret; none for a key that
 *  does not parse or a secret that is not a valid scalar. */
std::optional<CourierKey> DeriveCourierSessionKey(const std::vector<unsigned char>& public_key, const std::vector<unsigned char>& secret);
/** Base64 of nonce, ciphertext and tag of the compact JSON of value. */
std::string SealCourierMessage(const CourierKey& key, const UniValue& value);
/** The inner message of one relay frame, when it is a swap_msg envelope
 *  that opens under key and holds JSON; none otherwise. */
std::optional<UniValue> OpenCourierEnvelope(const CourierKey& key, const std::string& frame);

class CourierSession
{
public:
    CourierSession(std::unique_ptr<WebSocketConnection> connection, std::string session_id, const CourierKey& key)
        : m_connection(std::move(connection)), m_session_id(std::move(session_id)), m_key(key) {}
    ~CourierSession();
    CourierSession(const CourierSession&) = delete;
    CourierSession& operator=(const CourierSession&) = delete;

    bool Send(const UniValue& value, std::string& error);
    bool Receive(UniValue& out, uint64_t timeout_ms, std::string& error);
    void SendFail(const std::string& code, const std::string& message);
    void Close();
    const std::string& SessionId() const { return m_session_id; }

private:
    std::unique_ptr<WebSocketConnection> m_connection;
    std::string m_session_id;
    CourierKey m_key;
};

/** The relay's error value as text (a string as is, else compact JSON). */
std::string RelayErrorText(const UniValue& error);

std::unique_ptr<CourierSession> OpenCourierSession(const DexOffer& offer, CAmount take_amount, const std::string& taker_fee_asset,
                                                   uint64_t timeout_ms, std::string& error);

} // namespace krvdex

#endif // KORVANE_WALLET_REWARDCONV_COURIER_H
