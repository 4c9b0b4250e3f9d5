#!/usr/bin/env bash
# Installs the dependencies, builds what it runs (korvaned, korvane-cli and
# the chain tool that makes the key and the configuration) and runs korvaned
# as the one block producer of a private proof-of-stake test chain: a custom chain on
# regtest's values (regtest itself has no stakers) with one staker, whose
# key is made on the first run and kept, owner-only, in the node's
# configuration file. Later runs go on with the same chain and key. The chain
# takes a block at most every 5 seconds (-posblockspacing in the
# configuration the first run writes: the spacing is a rule of the chain).
#
# The first run also makes a descriptor wallet through the node's own
# createwallet command, kept in the node's data directory and marked to load
# on every later start; once the wallet is loaded the script prints the
# command that asks it for its balance.
#
# The node listens on 127.0.0.1 only. Ctrl-C stops it cleanly.
#
#   REGTEST_DIR        the node's data directory (default: build/regtest-node)
#   REGTEST_WALLET     the wallet's name (default: regtest)
#   REGTEST_RPCPORT    its JSON-RPC port, REGTEST_PORT its peer port
#                      (default: the chain's own ports)
#   REGTEST_SKIP_BUILD=1  use the programs already built in BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
REGTEST_DIR="${REGTEST_DIR:-$BUILD_DIR/regtest-node}"
CHAIN=korvaneregpos
WALLET="${REGTEST_WALLET:-regtest}"

if [ "${REGTEST_SKIP_BUILD:-0}" != 1 ]; then
  ./contrib/install-deps.sh
  BUILD_TARGETS="korvaned korvane-cli korvane-chaintool" ./contrib/build.sh
fi

bin="$(cd "$BUILD_DIR/bin" && pwd)"
if [ ! -x "$bin/korvane-chaintool" ]; then
  echo "error: $bin/korvane-chaintool is missing: the chain tool is built with the tests (-DKORVANE_BUILD_TESTS=ON)" >&2
  exit 1
fi
if [ ! -f "$REGTEST_DIR/node0/quillon.conf" ]; then
  echo "Making the staker's key and the chain's configuration in $REGTEST_DIR"
  "$bin/korvane-chaintool" posnet -dir="$REGTEST_DIR" -nodes=1 -chain="$CHAIN" \
    -freecoins=2100000000000000 -slotinterval=1 > /dev/null
  {
    echo
    echo "[$CHAIN]"
    # One staker at slot position 0 may otherwise stamp several blocks a
    # second; a block spacing makes the chain one a user can follow.
    echo "posblockspacing=5"
    echo "bind=127.0.0.1"
    echo "rpcbind=127.0.0.1"
    echo "rpcallowip=127.0.0.1"
    echo "listenonion=0"
    echo "dnsseed=0"
    echo "fixedseeds=0"
    echo "discover=0"
    echo "upnp=0"
    echo "natpmp=0"
    echo "server=1"
    if [ -n "${REGTEST_PORT:-}" ]; then echo "port=$REGTEST_PORT"; fi
    if [ -n "${REGTEST_RPCPORT:-}" ]; then echo "rpcport=$REGTEST_RPCPORT"; fi
  } >> "$REGTEST_DIR/node0/quillon.conf"
fi

datadir="$(cd "$REGTEST_DIR/node0" && pwd)"
cli=("$bin/korvane-cli" -datadir="$datadir")
echo "Starting korvaned on chain $CHAIN in $datadir (Ctrl-C stops it)."
echo "Talk to it from another terminal with:"
echo "  ${cli[*]} getblockcount"

# The wallet is made or checked once the node answers, by a helper detached
# from this process (which becomes the node): it waits for the node's RPC
# server, creates the wallet on the first run (later runs find it loaded
# from the node's settings, or load it when it is in the wallet directory
# but not marked) and then prints the wallet's command.
(
  (
    node_pid=$$ # this process, which becomes the node
    until "${cli[@]}" getblockcount > /dev/null 2>&1; do
      kill -0 "$node_pid" 2> /dev/null || exit 0 # the node stopped before it answered
      sleep 1
    done
    # Names appear in the node's JSON answers as "<name>".
    loaded="$("${cli[@]}" listwallets)" || exit 1
    if [[ "$loaded" != *"\"$WALLET\""* ]]; then
      found="$("${cli[@]}" listwalletdir)" || exit 1
      if [[ "$found" == *"\"$WALLET\""* ]]; then
        "${cli[@]}" loadwallet "$WALLET" true > /dev/null || { echo "error: the wallet \"$WALLET\" could not be loaded" >&2; exit 1; }
      else
        echo "Making the descriptor wallet \"$WALLET\" in the node's wallet directory"
        if ! "${cli[@]}" -named createwallet wallet_name="$WALLET" descriptors=true load_on_startup=true > /dev/null; then
          echo "error: the wallet \"$WALLET\" could not be made" >&2
          exit 1
        fi
      fi
    fi
    echo "Its wallet \"$WALLET\" answers with its balance to:"
    echo "  ${cli[*]} -rpcwallet=$WALLET getbalance"
  ) &
)
# The daemon takes this process's place: Ctrl-C reaches it directly.
exec "$bin/korvaned" -datadir="$datadir" -printtoconsole=0
