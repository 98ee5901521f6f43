#!/usr/bin/python3
# A v2c agent that misbehaves on purpose, for the manager's tests: it does
# what a real agent will not (forged answers from other senders, stale ids,
# silence for large GETBULKs, tooBig and genErr, garbage, answers that
# carry only the first varbind or none at all).  Messages are
# decoded and encoded with pysnmp's protocol API.  Every request is logged
# on standard output as "REQ <kind> <request-id> <max-repetitions>".
import socket
import sys
import time

from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api

MODE = sys.argv[1]
P = api.protoModules[api.protoVersion2c]
TABLE = [((1, 3, 6, 1, 4, 1, 99999, 1, n), n) for n in range(1, 41)]
if MODE == 'onebind':
    # A second column after the first, for walks of two roots.
    TABLE += [((1, 3, 6, 1, 4, 1, 99999, 2, n), n) for n in range(1, 6)]

agent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
agent.bind(('127.0.0.1', 0))
print('READY', agent.getsockname()[1], flush=True)


def following(oid, count):
    rows = [(o, v) for o, v in TABLE if o > tuple(oid)]
    return rows[:count]


def answer(req_msg, req_pdu, kind, error=0, value=None, request_id=None, keep=None):
    rsp_msg = P.apiMessage.getResponse(req_msg)
    rsp_pdu = P.apiMessage.getPDU(rsp_msg)
    oids = [o for o, _ in P.apiPDU.getVarBinds(req_pdu)]
    binds = []
    if error:
        P.apiPDU.setErrorStatus(rsp_pdu, error)
        binds = [(o, P.Null('')) for o in oids]
    elif kind == 'GET':
        binds = [(o, P.OctetString(value or 'real')) for o in oids]
    elif kind == 'NEXT':
        for o in oids:
            rows = following(o, 1)
            binds.append((rows[0][0], P.Integer(rows[0][1])) if rows else (o, P.EndOfMibView()))
    else:
        reps = P.apiBulkPDU.getMaxRepetitions(req_pdu)
        for step in range(reps):
            for o in oids:
                rows = following(o, step + 1)
                if len(rows) > step:
                    binds.append((rows[step][0], P.Integer(rows[step][1])))
                else:
                    binds.append((o, P.EndOfMibView()))
    if keep is not None:
        binds = binds[:keep]
    P.apiPDU.setVarBinds(rsp_pdu, binds)
    if request_id is not None:
        P.apiPDU.setRequestID(rsp_pdu, request_id)
    return encoder.encode(rsp_msg)


bulk_answered = False
seen = 0
while True:
    data, peer = agent.recvfrom(65535)
    seen += 1
    req_msg, _ = decoder.decode(data, asn1Spec=P.Message())
    req_pdu = P.apiMessage.getPDU(req_msg)
    rid = int(P.apiPDU.getRequestID(req_pdu))
    if req_pdu.isSameTypeWith(P.GetBulkRequestPDU()):
        kind, reps = 'BULK', int(P.apiBulkPDU.getMaxRepetitions(req_pdu))
    elif req_pdu.isSameTypeWith(P.GetNextRequestPDU()):
        kind, reps = 'NEXT', 0
    else:
        kind, reps = 'GET', 0
    print('REQ', kind, rid, reps, flush=True)

    if MODE == 'silent':
        continue
    if MODE == 'forge':
        # Right request id, wrong senders: another port on the agent's
        # address, then the agent's port on another loopback address; the
        # agent answers last.
        for host, port in (('127.0.0.1', 0), ('127.0.0.2', agent.getsockname()[1])):
            liar = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            liar.bind((host, port))
            liar.sendto(answer(req_msg, req_pdu, kind, value='forged'), peer)
            liar.close()
        time.sleep(0.2)
        agent.sendto(answer(req_msg, req_pdu, kind), peer)
    elif MODE == 'stale':
        if seen == 1:
            agent.sendto(answer(req_msg, req_pdu, kind, value='stale', request_id=(rid + 1) % 2147483647), peer)
        else:
            agent.sendto(answer(req_msg, req_pdu, kind), peer)
    elif MODE == 'garbage':
        if seen == 1:
            agent.sendto(b'\x30\x03\x02\x01\x07', peer)
        else:
            agent.sendto(answer(req_msg, req_pdu, kind), peer)
    elif MODE == 'bulkdrop':
        if kind == 'BULK' and bulk_answered:
            continue
        bulk_answered = bulk_answered or kind == 'BULK'
        agent.sendto(answer(req_msg, req_pdu, kind), peer)
    elif MODE == 'errors':
        error = 0
        if kind == 'BULK' and reps >= 20:
            error = 1  # tooBig
        elif kind == 'BULK' and reps >= 10:
            error = 5  # genErr
        agent.sendto(answer(req_msg, req_pdu, kind, error=error), peer)
    elif MODE == 'noaccess':
        agent.sendto(answer(req_msg, req_pdu, kind, error=6), peer)
    elif MODE == 'onebind':
        agent.sendto(answer(req_msg, req_pdu, kind, keep=1), peer)
    elif MODE == 'empty':
        agent.sendto(answer(req_msg, req_pdu, kind, keep=0), peer)
