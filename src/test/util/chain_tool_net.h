// korvane-chaintool's keyfile command: fresh signing keys for the functional
// tests of the utility, network, peg-in and editor programs, so that no
// script holds curve or address code.
//
//   keyfile -conf=<file> -out=<file> [-count=<n>] [-xprv=<file>]
//       n fresh compressed keys (default 1) made from the strong random
//       source. Their WIF texts go into <file> as a JSON array, created
//       owner-only (0600) and never overwritten: the form korvane-tx reads
//       with load=privatekeys:<file>. The output is a JSON array with each
//       key's public key, its P2PKH and P2WPKH addresses on the chain the
//       configuration file selects, and the P2WPKH output script; no
//       secret is ever printed. With -xprv=<file> also a fresh BIP32 master
//       key, its text in that file (owner-only, never overwritten) and its
//       public form on the output: then the output is {"keys": [...],
//       "xpub": ...}.
#ifndef KORVANE_TEST_UTIL_CHAIN_TOOL_NET_H
#define KORVANE_TEST_UTIL_CHAIN_TOOL_NET_H

#include <filesystem>
#include <map>
#include <string>

/** The -name=value words after the command. */
using ChainToolWords = std::map<std::string, std::string>;
/** Creates a file owner-only with a text; throws when it exists. */
using OwnerOnlyFileWriter = void (*)(const std::filesystem::path& path, const std::string& text);

/** The keyfile command on the chain already selected; returns the exit code,
 *  throws std::runtime_error with the reason for bad words. */
int ChainToolKeys(const ChainToolWords& words, OwnerOnlyFileWriter write_owner_only);

#endif // KORVANE_TEST_UTIL_CHAIN_TOOL_NET_H
