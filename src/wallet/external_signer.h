// An external signing device reached through the user's -signer program:
// the command lines sent to it and the reading of its JSON answers. In this
// program the run-command service fails every call, so every operation
// that reaches the device ends with that service's error.
#ifndef KORVANE_WALLET_EXTERNAL_SIGNER_H
#define KORVANE_WALLET_EXTERNAL_SIGNER_H

#include <psbt.h>
#include <univalue.h>

#include <string>
#include <vector>

class ExternalSigner
{
public:
    std::string m_command;
    std::string m_chain;
    std::string m_fingerprint;
    std::string m_model_name;

    ExternalSigner(std::string command, std::string chain, std::string fingerprint, std::string model_name);

    /** " --chain " and the chain name. */
    std::string ChainArgument() const;

    /** Appends the devices the command lists (stopping at the first
     *  fingerprint already present); throws on a malformed answer. */
    static bool Enumerate(const std::string& command, std::vector<ExternalSigner>& signers, const std::string& chain);

    UniValue DisplayAddress(const std::string& descriptor) const;
    UniValue GetDescriptors(int account);
    /** False with error when no input names this device or the device
     *  refuses; psbt is replaced only on success. */
    bool SignTransaction(PartiallySignedTx& psbt, std::string& error);
};

#endif // KORVANE_WALLET_EXTERNAL_SIGNER_H
