// Asset contracts: the small JSON document an issuer publishes to link an
// issued asset to a domain it controls. Its canonical text (members sorted
// by their UTF-8 bytes, no white space) is hashed once with SHA-256 and
// that hash is the contract hash an issuance commits to. The domain serves
// a proof file for the asset whose whole content is DomainProofLine.
// ValidateAssetContract reports every broken rule as a message and never
// throws, whatever value it is given.
#ifndef KORVANE_ASSETS_CONTRACT_H
#define KORVANE_ASSETS_CONTRACT_H

#include <uint256.h>
#include <univalue.h>

#include <string>
#include <vector>

/** The contract object; the domain and key are stored in ASCII lower case.
 *  Checks nothing: callers validate the result. */
UniValue BuildAssetContract(const std::string& name, const std::string& ticker, int precision, const std::string& domain,
                            const std::string& issuer_pubkey_hex);

/** Every rule the value breaks, one message each, in a fixed order; empty
 *  for a valid contract. */
[[nodiscard]] std::vector<std::string> ValidateAssetContract(const UniValue& contract);

/** Whether text is a domain name a contract may name. */
[[nodiscard]] bool IsContractDomainName(const std::string& text);

/** Appends s in quotation marks with the canonical escapes. */
void QuoteJSONString(const std::string& s, std::string& out);
/** Appends the canonical text of value. */
void WriteCanonicalJSON(const UniValue& value, std::string& out);
std::string CanonicalJSON(const UniValue& value);

/** SHA-256 of the canonical text, bytes in the order the hash writes them. */
uint256 GetContractHash(const UniValue& contract);

/** ".well-known/korvane-asset-proof-<asset hex>". */
std::string DomainProofPath(const std::string& asset_hex);
/** "https://<domain>/" followed by DomainProofPath. */
std::string DomainProofUrl(const std::string& domain, const std::string& asset_hex);
/** The whole content of the proof file the domain serves. */
std::string DomainProofLine(const std::string& domain, const std::string& asset_hex);

#endif // KORVANE_ASSETS_CONTRACT_H
