// Address text of destinations: the destination forms of the address codec
// (key_io.h), which works on the neutral AddressData so that the key layer
// needs no script types. Prefixes are the selected ones unless given.
#ifndef KORVANE_SCRIPT_DESTINATION_IO_H
#define KORVANE_SCRIPT_DESTINATION_IO_H

#include <chainprefixes.h>
#include <key_io.h>
#include <script/standard.h>

#include <string>
#include <vector>

/** The codec's view of a destination, and back. */
AddressData AddressDataFromDestination(const CTxDestination& dest);
CTxDestination DestinationFromAddressData(const AddressData& addr);

/** This chain's address text; confidential when the blinding key is fully
 *  valid; "null" for NullData, empty for CNoDestination. */
std::string EncodeDestination(const CTxDestination& dest);
/** The same in the parent chain's address forms. */
std::string EncodeParentDestination(const CTxDestination& dest);

/** The full decoder: CNoDestination with the reason in error on failure. */
CTxDestination DecodeDestination(const std::string& str, const ChainPrefixes& prefixes, bool for_parent, std::string& error,
                                 std::vector<int>* error_locations = nullptr);
CTxDestination DecodeDestination(const std::string& str, std::string& error, std::vector<int>* error_locations = nullptr);
CTxDestination DecodeDestination(const std::string& str);
CTxDestination DecodeParentDestination(const std::string& str, std::string& error);

[[nodiscard]] bool IsValidDestinationString(const std::string& str, const ChainPrefixes& prefixes);
[[nodiscard]] bool IsValidDestinationString(const std::string& str);

#endif // KORVANE_SCRIPT_DESTINATION_IO_H
