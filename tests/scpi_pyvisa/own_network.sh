#!/bin/sh
# Runs a command in a network and a /run of its own where it can (as root,
# with unshare): the VXI-11 servers it starts then register with a port mapper
# of their own (the tests start one), which no other program on the machine
# shares, so no other test run's server answers TCPIP::127.0.0.1::INSTR.
# Elsewhere the command runs as it is, on the machine's port mapper.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 &&
   unshare --net --mount true 2>/dev/null; then
  exec unshare --net --mount -- sh -c \
    'mount -t tmpfs orx-run /run && mkdir -p /run/rpcbind && ip link set lo up && exec "$@"' own_network "$@"
fi
exec "$@"
