#!/bin/sh
# The demo's reception: kv318com receive from a simulated KV318 into a data,
# state and settings directory of the demo's own, so that nothing of it (not
# even the journal of a demo interrupted) ever reaches the user's real data.
# Usage: demo_receive.sh BIN_DIR DEMO_DIR
set -e
bin=$1
demo=$2
mkdir -p "$demo/nuv" "$demo/state"
[ -f "$demo/KV318COM.INI" ] || printf '[Communication]\nCOM=1\n' >"$demo/KV318COM.INI"
NUV_DATA_DIR="$demo/nuv" NUV_STATE_DIR="$demo/state" NUV_INI="$demo/KV318COM.INI" \
    NUV_COM1='sim:kv318-text?tests=3' exec "$bin/kv318com" receive kv318 --save
