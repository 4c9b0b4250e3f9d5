/*
 * Turns wallet requests into command lines for a signer program and checks the JSON that comes
 * back. Enumerate builds one object per reported device, and that object's stored command, chain
 * and fingerprint then select the same device in each later call. Display and descriptor requests
 * hand the raw answer back to the caller, while signing interprets it: the transaction goes out as
 * base64 and the reply is decoded before it replaces the caller's copy.
 */
#include <wallet/external_signer.h>

#include <streams.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <wallet/external_signer_command.h>

#include <stdexcept>
#include <utility>

ExternalSigner::ExternalSigner(std::string command, std::string chain, std::string fingerprint, std::string model_name)
    : m_command(std::move(command)), m_chain(std::move(chain)), m_fingerprint(std::move(fingerprint)), m_model_name(std::move(model_name))
{
}

std::string ExternalSigner::ChainArgument() const { return " --chain " + m_chain; }

bool ExternalSigner::Enumerate(const std::string& command, std::vector<ExternalSigner>& signers, const std::string& chain)
{
    const UniValue result = RunCommandReadJson(command + " enumerate", "");
    if (!result.isArray()) throw std::runtime_error(tinyformat::format("'%s' received invalid response, expected array of signers", command));
    for (const UniValue& entry : result.getValues()) {
        const UniValue& error = find_value(entry, "error");
        // One entry with an error ends the whole enumeration by exception, even if other devices
        // answered properly. Devices appended before it stay in signers.
        if (!error.isNull()) {
            if (error.isStr()) throw std::runtime_error(tinyformat::format("'%s' error: %s", command, error.getValStr()));
            throw std::runtime_error(tinyformat::format("'%s' error", command));
        }
        const UniValue& fingerprint_value = find_value(entry, "fingerprint");
        // A missing fingerprint is refused because later commands address the device by it. One
        // that is present but not a string makes get_str() throw.
        if (fingerprint_value.isNull()) {
            throw std::runtime_error(tinyformat::format("'%s' received invalid response, missing signer fingerprint", command));
        }
        const std::string& fingerprint = fingerprint_value.get_str();
        // The comparison also covers entries the caller passed in. Answers A, A, B therefore leave
        // just A: the second A returns before B is read.
        for (const ExternalSigner& known : signers) {
            if (known.m_fingerprint == fingerprint) return true;
        }
        std::string model_name;
        const UniValue& model = find_value(entry, "model");
        if (model.isStr() && !model.getValStr().empty()) model_name = model.getValStr();
        signers.emplace_back(command, chain, fingerprint, model_name);
    }
    return true;
}

UniValue ExternalSigner::DisplayAddress(const std::string& descriptor) const
{
    return RunCommandReadJson(m_command + " --fingerprint \"" + m_fingerprint + "\"" + ChainArgument() + " displayaddress --desc \"" +
                                  descriptor + "\"",
                              "");
}

UniValue ExternalSigner::GetDescriptors(int account)
{
    return RunCommandReadJson(
        m_command + " --fingerprint \"" + m_fingerprint + "\"" + ChainArgument() + " getdescriptors --account " + tinyformat::format("%d", account),
        "");
}

bool ExternalSigner::SignTransaction(PartiallySignedTx& psbt, std::string& error)
{
    CDataStream stream(SER_NETWORK, 70016);
    stream << psbt;
    const std::string base64 = EncodeBase64(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(stream.data()), stream.size()));

    bool match = false;
    for (const PSBTInput& input : psbt.inputs) {
        for (const auto& [pubkey, origin] : input.hd_keypaths) {
            // The four bytes are joined most significant first and compared as text, so the stored
            // fingerprint has to be eight lower-case hex digits: bytes 00 0f 05 6a become
            // "000f056a", with the leading zeros kept by %08x.
            const uint32_t fp = (uint32_t(origin.fingerprint[0]) << 24) | (uint32_t(origin.fingerprint[1]) << 16) |
                                (uint32_t(origin.fingerprint[2]) << 8) | uint32_t(origin.fingerprint[3]);
            if (tinyformat::format("%08x", fp) == m_fingerprint) {
                match = true;
                break;
            }
        }
        if (match) break;
    }
    if (!match) {
        error = "Signer fingerprint " + m_fingerprint + " does not match any of the inputs:\n" + base64;
        return false;
    }

    // The options go on the command line and the transaction on standard input, as one signtx
    // command.
    const UniValue result =
        RunCommandReadJson(m_command + " --stdin --fingerprint \"" + m_fingerprint + "\"" + ChainArgument(), "signtx \"" + base64 + "\"");
    const UniValue& signer_error = find_value(result, "error");
    if (signer_error.isStr()) {
        error = signer_error.getValStr();
        return false;
    }
    const UniValue& signed_psbt = find_value(result, "psbt");
    if (!signed_psbt.isStr()) {
        error = "Unexpected result from signer";
        return false;
    }
    // Decoding into a separate object keeps a malformed reply from leaving psbt half overwritten.
    PartiallySignedTx decoded;
    std::string decode_error;
    if (!PsbtFromBase64(decoded, signed_psbt.getValStr(), decode_error)) {
        error = tinyformat::format("TX decode failed %s", decode_error);
        return false;
    }
    psbt = decoded;
    return true;
}
