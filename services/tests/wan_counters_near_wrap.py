#!/usr/bin/python3
# An snmpd pass_persist helper for the router tests: serves one column of
# ifTable (ifInOctets 10, ifInUcastPkts 11, ifOutOctets 16, ifOutUcastPkts
# 17) for one link, as the kernel's count in /proc/net/dev of snmpd's own
# namespace plus an offset, modulo 2^32: a Counter32 that wraps soon.
#   wan_counters_near_wrap.py <column> <link> <byte offset> <packet offset>
import socket
import sys

COLUMN = int(sys.argv[1])
LINK = sys.argv[2]
BYTE_OFFSET = int(sys.argv[3])
PACKET_OFFSET = int(sys.argv[4])
ROOT = '.1.3.6.1.2.1.2.2.1.%d' % COLUMN
# /proc/net/dev fields after the name: rx bytes, packets, ..., tx bytes at 8, packets at 9.
FIELD = {10: 0, 11: 1, 16: 8, 17: 9}[COLUMN]


def value():
    with open('/proc/net/dev') as f:
        for line in f:
            name, _, rest = line.partition(':')
            if name.strip() == LINK:
                count = int(rest.split()[FIELD])
                offset = BYTE_OFFSET if COLUMN in (10, 16) else PACKET_OFFSET
                return (count + offset) % 2**32
    return None


def oid():
    try:
        return '%s.%d' % (ROOT, socket.if_nametoindex(LINK))
    except OSError:
        return None


def answer(name):
    v = value()
    if name is None or v is None:
        print('NONE', flush=True)
    else:
        print(name + '\ncounter\n' + str(v), flush=True)


while True:
    line = sys.stdin.readline()
    if not line:
        break
    command = line.strip()
    if command == 'PING':
        print('PONG', flush=True)
    elif command == 'get':
        asked = sys.stdin.readline().strip()
        mine = oid()
        answer(mine if asked == mine else None)
    elif command == 'getnext':
        asked = sys.stdin.readline().strip()
        mine = oid()
        before = mine is not None and [int(x) for x in asked.strip('.').split('.')] < \
            [int(x) for x in mine.strip('.').split('.')]
        answer(mine if before else None)
    elif command == 'set':
        sys.stdin.readline()
        sys.stdin.readline()
        print('not-writable', flush=True)
