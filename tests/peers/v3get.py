#!/usr/bin/python3
# One SNMPv3 GET with pysnmp, for the cases net-snmp's tools cannot do (3DES).
# Usage: v3get.py HOST USER AUTH PRIV AUTHKEY PRIVKEY CONTEXT OID
#   AUTH: NONE MD5 SHA; PRIV: NONE DES 3DES AES. HOST may be an IPv6 address.
# Prints the value (pysnmp's text form) and exits 0, or prints the error and exits 1.
import sys
from pysnmp.hlapi import (SnmpEngine, UsmUserData, UdpTransportTarget, Udp6TransportTarget,
                          ContextData, ObjectType, ObjectIdentity, getCmd,
                          usmNoAuthProtocol, usmHMACMD5AuthProtocol, usmHMACSHAAuthProtocol,
                          usmNoPrivProtocol, usmDESPrivProtocol, usm3DESEDEPrivProtocol,
                          usmAesCfb128Protocol)

host, user, auth, priv, authkey, privkey, context, oid = sys.argv[1:9]
auths = {'NONE': usmNoAuthProtocol, 'MD5': usmHMACMD5AuthProtocol, 'SHA': usmHMACSHAAuthProtocol}
privs = {'NONE': usmNoPrivProtocol, 'DES': usmDESPrivProtocol, '3DES': usm3DESEDEPrivProtocol,
         'AES': usmAesCfb128Protocol}
target = (Udp6TransportTarget if ':' in host else UdpTransportTarget)((host, 161), timeout=2, retries=0)
data = UsmUserData(user, authkey if auth != 'NONE' else None, privkey if priv != 'NONE' else None,
                   authProtocol=auths[auth], privProtocol=privs[priv])
ei, es, _, vbs = next(getCmd(SnmpEngine(), data, target, ContextData(contextName=context),
                             ObjectType(ObjectIdentity(oid))))
if ei or es:
    print(ei or es.prettyPrint())
    sys.exit(1)
print(vbs[0][1].prettyPrint())
