#!/usr/bin/python3
# A pysnmp command responder with 3DES users (snmpd has no 3DES): MD5, SHA
# and SHA-256 authentication, each with usm3DESEDEPrivProtocol.  It serves
# pysnmp's own SNMPv2-MIB objects under the system group.
import sys

from pysnmp.carrier.asyncore.dgram import udp
from pysnmp.entity import config, engine
from pysnmp.entity.rfc3413 import cmdrsp, context

snmp_engine = engine.SnmpEngine()
transport = udp.UdpTransport().openServerMode(('127.0.0.1', 0))
config.addTransport(snmp_engine, udp.domainName, transport)
for name, auth in (('md5des3', config.usmHMACMD5AuthProtocol), ('shades3', config.usmHMACSHAAuthProtocol),
                   ('sha256des3', config.usmHMAC192SHA256AuthProtocol)):
    config.addV3User(snmp_engine, name, auth, 'authpass123', config.usm3DESEDEPrivProtocol, 'privpass123')
    config.addVacmUser(snmp_engine, 3, name, 'authPriv', (1, 3, 6, 1, 2, 1))
snmp_context = context.SnmpContext(snmp_engine)
cmdrsp.GetCommandResponder(snmp_engine, snmp_context)
cmdrsp.NextCommandResponder(snmp_engine, snmp_context)
cmdrsp.BulkCommandResponder(snmp_engine, snmp_context)
snmp_engine.transportDispatcher.jobStarted(1)
print('READY', transport.socket.getsockname()[1], flush=True)
snmp_engine.transportDispatcher.runDispatcher()
