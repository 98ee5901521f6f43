#!/usr/bin/python3
# A v2c router agent that misbehaves on purpose, for the router query's
# tests.  It serves ifDescr, ifOperStatus, sysUpTime and the 32- and 64-bit
# traffic columns of four interfaces: 1 lo (up), 2 wan0 (down: a deleted
# interface still listed), 3 wan0 (up: its re-created namesake), 4 lan0.
# Every GET of the counters moves them on by a fixed step; each interface
# says it runs at 100 Mbit/s.  The mode (first
# argument) picks the misbehaviour that starts with the second counter GET
# (MODE_FROM, second argument, counts GETs).  Each request is logged on
# standard output as "REQ <kind>".
import socket
import sys

from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api, rfc1902

MODE = sys.argv[1]
MODE_FROM = int(sys.argv[2]) if len(sys.argv) > 2 else 2
P = api.protoModules[api.protoVersion2c]

IF = (1, 3, 6, 1, 2, 1, 2, 2, 1)
IFX = (1, 3, 6, 1, 2, 1, 31, 1, 1, 1)
SYS_UPTIME = (1, 3, 6, 1, 2, 1, 1, 3, 0)
STEP = 1000

state = {'lag': False, 'gets': 0, 'uptime': 500000, 'octets': 0xFFFFF000, 'packets': 0xFFFFFFF0, 'octets64': 0x1FFFFF000}


def table():
    late = state['gets'] >= MODE_FROM
    descr = {1: b'lo', 2: b'wan0', 3: b'wan0', 4: b'lan0'}
    status = {1: 1, 2: 2, 3: 1, 4: 1}
    if MODE == 'latin1':
        descr[3] = b'wan\xe9'
    if MODE == 'renumber' and late:
        # A reboot gave index 3 to the LAN and the WAN a new index.
        descr = {1: b'lo', 3: b'lan0', 7: b'wan0'}
        status = {1: 1, 3: 1, 7: 1}
    if MODE == 'fadeout' and late:
        # The up interface went down; a namesake came up at index 5.
        status[3] = 2
        descr[5] = b'wan0'
        status[5] = 1
    rows = {}
    for n, d in descr.items():
        rows[IF + (2, n)] = rfc1902.OctetString(d)
        rows[IF + (8, n)] = rfc1902.Integer(status[n])
        o = state['octets'] + n
        rows[IF + (10, n)] = rfc1902.Counter32(o % 2**32)
        rows[IF + (16, n)] = rfc1902.Counter32((o + 7) % 2**32)
        packets = 0 if state['lag'] else state['packets']
        rows[IF + (11, n)] = rfc1902.Counter32((packets + n) % 2**32)
        rows[IF + (17, n)] = rfc1902.Counter32((state['packets'] + n + 1) % 2**32)
        if MODE != 'rebootnospeed':
            rows[IF + (5, n)] = rfc1902.Gauge32(100000000)
        if MODE != 'noxtable':
            o64 = state['octets64'] + n
            rows[IFX + (6, n)] = rfc1902.Counter64(o64)
            rows[IFX + (10, n)] = rfc1902.Counter64(o64 + 7)
            rows[IFX + (7, n)] = rfc1902.Counter64(packets + n)
            rows[IFX + (11, n)] = rfc1902.Counter64(state['packets'] + n + 1)
            if MODE != 'rebootnospeed':
                rows[IFX + (15, n)] = rfc1902.Gauge32(100)
    rows[SYS_UPTIME] = rfc1902.TimeTicks(state['uptime'] % 2**32)
    return rows


def missing(oid):
    prefix = tuple(oid)[:10]
    if prefix == IFX and MODE == 'noxtable':
        return P.NoSuchObject('')
    return P.NoSuchInstance('')


agent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
agent.bind(('127.0.0.1', 0))
print('READY', agent.getsockname()[1], flush=True)

while True:
    data, peer = agent.recvfrom(65535)
    req_msg, _ = decoder.decode(data, asn1Spec=P.Message())
    req_pdu = P.apiMessage.getPDU(req_msg)
    oids = [tuple(o) for o, _ in P.apiPDU.getVarBinds(req_pdu)]
    rsp_msg = P.apiMessage.getResponse(req_msg)
    rsp_pdu = P.apiMessage.getPDU(rsp_msg)
    binds = []
    error = 0
    if req_pdu.isSameTypeWith(P.GetRequestPDU()):
        counters = IF + (10,) in [o[:10] for o in oids]
        if counters:
            state['gets'] += 1
            state['octets'] += STEP
            state['octets64'] += STEP
            state['packets'] += 10
            state['uptime'] += 100
            if MODE.startswith('reboot') and state['gets'] == MODE_FROM:
                # Only the agent restarted: the counters went on.
                state['uptime'] = 200
                if MODE == 'rebootback':
                    # The router itself restarted: its counters too.
                    state['octets'] = 5000
                    state['octets64'] = 5000
                elif MODE == 'rebootpackets':
                    # Its received packets served late, as snmpd does.
                    state['lag'] = True
                elif MODE == 'rebootjump':
                    # More than 100 Mbit/s could carry since the last GET.
                    state['octets'] += 10**12
                    state['octets64'] += 10**12
        late = counters and state['gets'] >= MODE_FROM
        print('REQ GET', flush=True)
        rows = table()
        state['lag'] = False
        for o in oids:
            binds.append((o, rows.get(o, missing(o))))
        if late and MODE == 'count':
            binds = binds[:-1]
        elif late and MODE == 'exception':
            binds[3] = (binds[3][0], P.NoSuchInstance(''))
        elif late and MODE == 'error':
            error = 5
        elif late and MODE == 'nonint':
            binds[3] = (binds[3][0], rfc1902.OctetString(b'1234'))
        elif late and MODE == 'swapdescr':
            binds[0] = (binds[0][0], rfc1902.OctetString(b'lan0'))
        elif late and MODE == 'otheroid':
            # The value of the right column, named with the LAN's index.
            binds[4] = (binds[4][0][:-1] + (4,), binds[4][1])
        elif late and MODE == 'swapped':
            binds[3], binds[4] = binds[4], binds[3]
    else:
        bulk = req_pdu.isSameTypeWith(P.GetBulkRequestPDU())
        print('REQ BULK' if bulk else 'REQ NEXT', flush=True)
        reps = int(P.apiBulkPDU.getMaxRepetitions(req_pdu)) if bulk else 1
        rows = sorted(table().items())
        cursors = list(oids)
        for _ in range(reps):
            for i, o in enumerate(cursors):
                after = [(k, v) for k, v in rows if k > o]
                if after:
                    binds.append(after[0])
                    cursors[i] = after[0][0]
                else:
                    binds.append((o, P.EndOfMibView()))
    if error:
        P.apiPDU.setErrorStatus(rsp_pdu, error)
        P.apiPDU.setErrorIndex(rsp_pdu, 1)
    P.apiPDU.setVarBinds(rsp_pdu, binds)
    agent.sendto(encoder.encode(rsp_msg), peer)
