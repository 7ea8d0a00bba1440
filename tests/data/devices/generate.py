#!/usr/bin/python3
"""Writes the simulated devices served by snmpsim in the tests and the demo.

    /usr/bin/python3 tests/data/devices/generate.py [OUTDIR]
        (rewrites the files next to it, or writes them into OUTDIR; the ctest
        "devices_generated" checks that the committed files are its output)

One folder per device; each .snmprec file is one data file of snmpsim (OID|TAG|VALUE,
numeric OID order). The file name is the community: "public" for the device itself,
"public@N" for the bridge instance of VLAN N (the start scripts add "vlan-N" as the
SNMPv3 context name of the same file). Every file ends with snmpSetSerialNo.0, so a walk
of its last table meets an object outside the table and ends cleanly; only walk/ ends
with a table on purpose (a walk that runs into the end of the agent's MIB).

stack48/    a stack of two 24-port switches (ifIndex 10101-10124 and 10601-10624, two
            10G uplinks 10201 and 10701; bridge ports 1-50), BRIDGE-MIB with per-VLAN
            instances for VLANs 10, 20 and 30, ifXTable, dot3StatsTable, VTP VLANs and
            vmVlan membership, a limited and an unrestricted trunk, LLDP and CDP
            neighbours, 802.1X, session and port-security clients, an ARP table on its
            VLAN interface, two chassis in the ENTITY-MIB.
qbridge10/  a 10-port switch with Q-BRIDGE tables only (ifIndex 1001-1010 on bridge
            ports 1-10): dot1qTpFdbTable, static VLAN names, egress port lists, duplex
            in the vendor port table instead of dot3StatsTable.
router/     a router whose ARP tables (ipNetToPhysicalTable with IPv4 and IPv6,
            atTable, ipNetToMediaTable) name the clients of stack48 and qbridge10.
walk/       a 500-row table with one column per value type, and the same table (all
            but the binary, IpAddress and Counter64 columns) for net-snmp's snmpd as
            snmpd-table.conf.

The large devices of the benchmarks are not committed: generate.py --large OUTDIR
[ENTRIES [VLANS [PORTS]]] writes large-switch/ and large-router/ (see write_large);
tests/peers/serve.sh serves such a folder.
"""

import ipaddress
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SENTINEL = ('1.3.6.1.6.3.1.1.6.1.0', '2', '1')   # snmpSetSerialNo.0

OUI = {
    'cisco': '00000C', 'cisco2': '0019E8', 'dell': '001AA0', 'intel': '001B21',
    'hp': '3CD92B', 'vmware': '005056', 'rpi': 'B827EB', 'polycom': '0004F2',
    'ubiquiti': 'F09FC2', 'apple': 'A4C361', 'realtek': '00E04C', 'netgear': '2C3033',
}


def mac(vendor, n):
    """Six bytes: the vendor's OUI and a 24-bit serial."""
    return bytes.fromhex(OUI[vendor]) + n.to_bytes(3, 'big')


def mac_oid(m):
    return '.'.join(str(b) for b in m)


def ip_oid(text):
    return '.'.join(str(b) for b in ipaddress.ip_address(text).packed)


class Snmprec:
    """Records of one data file, written sorted by numeric OID."""

    def __init__(self):
        self.records = {}

    def add(self, oid, tag, value):
        oid = oid.strip('.')
        if oid in self.records:
            raise ValueError('duplicate OID ' + oid)
        value = str(value)
        if tag == '4' and (not value.isascii() or '|' in value or '\n' in value):
            raise ValueError('use hex for ' + oid)
        self.records[oid] = (tag, value)

    def int(self, oid, v): self.add(oid, '2', v)
    def str(self, oid, v): self.add(oid, '4', v)
    def hex(self, oid, b): self.add(oid, '4x', b.hex())
    def oid(self, oid, v): self.add(oid, '6', v)
    def ip(self, oid, v): self.add(oid, '64', v)
    def counter(self, oid, v): self.add(oid, '65', v)
    def gauge(self, oid, v): self.add(oid, '66', v)
    def ticks(self, oid, v): self.add(oid, '67', v)
    def counter64(self, oid, v): self.add(oid, '70', v)

    def write(self, path, sentinel=True):
        if sentinel:
            self.add(*SENTINEL)
        keys = sorted(self.records, key=lambda o: [int(x) for x in o.split('.')])
        with open(path, 'w', encoding='ascii', newline='\n') as f:
            for k in keys:
                tag, value = self.records[k]
                f.write('%s|%s|%s\n' % (k, tag, value))


def system(rec, descr, name, uptime, location, services=6):
    rec.str('1.3.6.1.2.1.1.1.0', descr)
    rec.oid('1.3.6.1.2.1.1.2.0', '1.3.6.1.4.1.8072.3.2.10')
    rec.ticks('1.3.6.1.2.1.1.3.0', uptime)
    rec.str('1.3.6.1.2.1.1.4.0', 'netops@example.net')
    rec.str('1.3.6.1.2.1.1.5.0', name)
    rec.str('1.3.6.1.2.1.1.6.0', location)
    rec.int('1.3.6.1.2.1.1.7.0', services)


class Interface:
    def __init__(self, index, descr, name, iftype, speed_mbit, admin=1, oper=1, alias='',
                 phys=b'', in_err=0, out_err=0, in_disc=0, out_disc=0, speed_bps=None):
        self.__dict__.update(locals())
        del self.__dict__['self']


def interfaces(rec, ifs):
    """ifTable, ifNumber and ifXTable of the interfaces."""
    rec.int('1.3.6.1.2.1.2.1.0', len(ifs))
    e = '1.3.6.1.2.1.2.2.1.'
    x = '1.3.6.1.2.1.31.1.1.1.'
    for i in ifs:
        n = i.index
        rec.int(e + '1.%d' % n, n)
        rec.str(e + '2.%d' % n, i.descr)
        rec.int(e + '3.%d' % n, i.iftype)
        rec.int(e + '4.%d' % n, 1500)
        # ifSpeed saturates at 4294967295 bit/s; ifHighSpeed carries the real value
        speed = i.speed_bps if i.speed_bps is not None else i.speed_mbit * 1000000
        rec.gauge(e + '5.%d' % n, min(speed, 4294967295))
        rec.hex(e + '6.%d' % n, i.phys)
        rec.int(e + '7.%d' % n, i.admin)
        rec.int(e + '8.%d' % n, i.oper)
        rec.counter(e + '10.%d' % n, (n * 7919) % 4294967296)
        rec.counter(e + '13.%d' % n, i.in_disc)
        rec.counter(e + '14.%d' % n, i.in_err)
        rec.counter(e + '16.%d' % n, (n * 104729) % 4294967296)
        rec.counter(e + '19.%d' % n, i.out_disc)
        rec.counter(e + '20.%d' % n, i.out_err)
        rec.str(x + '1.%d' % n, i.name)
        rec.counter64(x + '6.%d' % n, n * 1000003 * (2 ** 20))
        rec.counter64(x + '10.%d' % n, n * 999983 * (2 ** 18))
        rec.gauge(x + '15.%d' % n, i.speed_mbit)
        rec.str(x + '18.%d' % n, i.alias)


def base_ports(rec, bridge_mac, ports):
    """dot1dBase scalars and dot1dBasePortTable; ports maps base port -> ifIndex."""
    rec.hex('1.3.6.1.2.1.17.1.1.0', bridge_mac)
    rec.int('1.3.6.1.2.1.17.1.2.0', len(ports))
    rec.int('1.3.6.1.2.1.17.1.3.0', 2)    # transparent-only
    for port, ifindex in ports.items():
        rec.int('1.3.6.1.2.1.17.1.4.1.1.%d' % port, port)
        rec.int('1.3.6.1.2.1.17.1.4.1.2.%d' % port, ifindex)


def fdb(rec, entries):
    """dot1dTpFdbTable; entries are (MAC, base port, status: 3 learned, 4 self, 5 mgmt...)."""
    for m, port, status in entries:
        rec.hex('1.3.6.1.2.1.17.4.3.1.1.' + mac_oid(m), m)
        rec.int('1.3.6.1.2.1.17.4.3.1.2.' + mac_oid(m), port)
        rec.int('1.3.6.1.2.1.17.4.3.1.3.' + mac_oid(m), status)


def portlist(ports, size):
    """A PortList: bit for port p is bit (p - 1), most significant bit of byte 0 first."""
    b = bytearray(size)
    for p in ports:
        b[(p - 1) // 8] |= 0x80 >> ((p - 1) % 8)
    return bytes(b)


def vlan_bitmap(vlans):
    """The four 128-byte trunk bitmaps of 1024 VLANs each, VLAN v at bit v."""
    b = bytearray(512)
    for v in vlans:
        b[v // 8] |= 0x80 >> (v % 8)
    return [bytes(b[i:i + 128]) for i in range(0, 512, 128)]


# --- stack48 -------------------------------------------------------------------------

STACK_MAC = mac('cisco2', 0x123400)
CORE_MAC = mac('cisco', 0x0a0001)          # the router's LAN side (router/)
CORE_MAC10 = mac('cisco', 0x0a000a)        # its VLAN 10 side
CORE_MAC20 = mac('cisco', 0x0a0014)        # its voice VLAN side


def stack_if(port):
    """ifIndex of front port 1-48: member 1 is 10101-10124, member 2 10601-10624."""
    member, k = divmod(port - 1, 24)
    return 10101 + 500 * member + k


def stack_port_name(port):
    member, k = divmod(port - 1, 24)
    return '%d/0/%d' % (member + 1, k + 1)


UPLINK1, UPLINK2 = 10201, 10701
STACK_UP_PORTS = set(range(1, 19)) | {25, 26, 27}           # Te1/1/1 (limited trunk), Te2/1/1 (all VLANs)

# Clients of the default bridge instance (VLAN 1): front port -> MACs.
STACK_CLIENTS = {
    1: [mac('dell', 0x000101)],
    2: [mac('rpi', 0x000201), mac('rpi', 0x000202), mac('netgear', 0x000203)],  # a small hub
    3: [mac('intel', 0x000301)],
    5: [mac('hp', 0x000501)],                                                   # printer
    7: [mac('vmware', 0x000701), mac('vmware', 0x000702)],
    9: [mac('intel', 0x000901)],
    10: [mac('apple', 0x001001)],
    11: [mac('realtek', 0x001101)],
    25: [mac('dell', 0x002501)],
    27: [mac('dell', 0x002701)],
}
STACK_UPLINK_CLIENTS = [CORE_MAC, mac('dell', 0x00f001), mac('dell', 0x00f002)]

# Per-VLAN bridge instances: base ports numbered on their own, and their clients.
STACK_VLANS = {
    10: ('data', {1: stack_if(13), 2: stack_if(14), 3: stack_if(15), 4: stack_if(16),
                  5: stack_if(17), 6: stack_if(18), 7: UPLINK1, 8: UPLINK2},
         [(mac('dell', 0x001301), 1), (mac('dell', 0x001302), 1), (mac('intel', 0x001401), 2),
          (mac('hp', 0x001501), 3), (mac('apple', 0x001601), 4), (CORE_MAC10, 7)]),
    20: ('voice', {1: stack_if(1), 2: stack_if(3), 3: stack_if(6), 4: UPLINK1},
         [(mac('polycom', 0x000101), 1), (mac('polycom', 0x000301), 2),
          (mac('cisco', 0x5e0601), 3), (CORE_MAC20, 4)]),
    30: ('printers', {1: stack_if(26)}, []),
}
# Access VLAN of each front port (vmVlan); 40 has no name in the VTP table.
STACK_ACCESS_VLAN = {p: 1 for p in range(1, 49)}
STACK_ACCESS_VLAN.update({p: 10 for p in range(13, 19)})
STACK_ACCESS_VLAN.update({11: 40, 26: 30})


def stack_interfaces():
    ifs = []
    aliases = {1: 'Office 1.01', 2: 'Lab bench (hub)', 5: 'Printer 2nd floor', 13: 'Data room',
               6: 'Phone desk 12'}
    for p in range(1, 49):
        admin, oper, speed, speed_bps = 1, 1, 1000, None
        if p not in STACK_UP_PORTS:
            oper, speed = 2, 10                  # nothing plugged in
        if p == 20:
            speed, speed_bps = 0, 10000000       # ifHighSpeed 0 although ifSpeed is not
        if p in (45, 46):
            admin, oper = 2, 2                   # shut down
        if p in (23, 24, 47, 48):
            oper, speed = 6, 0                   # empty SFP slots
        ifs.append(Interface(stack_if(p), 'GigabitEthernet' + stack_port_name(p),
                             'Gi' + stack_port_name(p), 6, speed, admin, oper,
                             aliases.get(p, ''), STACK_MAC[:5] + bytes([p]),
                             in_err=17 if p == 3 else 0, out_disc=1234 if p == 7 else 0,
                             in_disc=5 if p == 9 else 0, out_err=2 if p == 9 else 0,
                             speed_bps=speed_bps))
    ifs.append(Interface(UPLINK1, 'TenGigabitEthernet1/1/1', 'Te1/1/1', 6, 10000, alias='Uplink to core-sw1',
                         phys=STACK_MAC[:5] + bytes([49])))
    ifs.append(Interface(UPLINK2, 'TenGigabitEthernet2/1/1', 'Te2/1/1', 6, 10000, alias='Uplink to dist-2',
                         phys=STACK_MAC[:5] + bytes([50])))
    for v in (1, 10, 20):
        ifs.append(Interface(v, 'Vlan%d' % v, 'Vl%d' % v, 53, 1000, phys=STACK_MAC))
    ifs.append(Interface(14001, 'Loopback0', 'Lo0', 24, 8000))
    ifs.append(Interface(14501, 'Null0', 'Nu0', 1, 10000))
    return sorted(ifs, key=lambda i: i.index)


def stack_bridge_ports():
    ports = {p: stack_if(p) for p in range(1, 49)}
    ports.update({49: UPLINK1, 50: UPLINK2})
    return ports


def write_stack48(folder):
    os.makedirs(folder, exist_ok=True)
    rec = Snmprec()
    system(rec, 'Simulated stack of two 24-port switches, software 15.0(2)SE', 'sim-stack48',
           123456789, 'Lab rack 3')
    interfaces(rec, stack_interfaces())

    # 802.1X: last EAPOL source per PAE port (taken as ifIndex); a zero MAC adds nothing.
    dot1x = '1.0.8802.1.1.1.1.2.2.1.'
    for ifindex, m in ((stack_if(2), bytes(6)), (stack_if(4), mac('intel', 0x000401))):
        rec.counter(dot1x + '1.%d' % ifindex, 12)
        rec.hex(dot1x + '12.%d' % ifindex, m)

    # LLDP neighbours, key timeMark.localPort.index; the local port is the ifIndex here.
    lldp = '1.0.8802.1.1.2.1.4.1.1.'
    neighbours = [
        # (port, index, chassis subtype, chassis id, port subtype, port id, name, descr, caps)
        (UPLINK1, 1, 4, CORE_MAC, 5, b'Te1/0/1', 'core-sw1', 'Simulated core switch', b'\x28\x00'),
        (UPLINK2, 1, 7, b'dist-2', 3, mac('cisco', 0x0d0002), 'dist-2', 'Simulated distribution switch',
         b'\x20\x00'),
        (stack_if(6), 1, 5, b'\x01' + bytes([10, 0, 20, 51]), 7, b'1', 'SEP00005E0601', 'IP phone',
         b'\x24\x00'),
        (stack_if(2), 1, 6, b'eth0', 1, b'uplink', 'lab-ap', 'Lab access point', b'\x10\x00'),
        (stack_if(2), 2, 2, b'LAB-AP', 2, b'\x01', 'LAB-AP', '', b'\x10'),
        (stack_if(3), 1, 1, b'\x01', 4, b'\x01' + bytes([192, 168, 1, 10]), 'nas', '', b'\x01\x00'),
        (stack_if(5), 1, 3, b'\x02', 6, b'circuit-7', '', '', b'\x00\x00'),
    ]
    for port, idx, csub, cid, psub, pid, name, descr, caps in neighbours + [
            # a key of four parts (no LLDP key has that shape)
            ('%d.1' % stack_if(27), 9, 7, b'odd-key', 7, b'odd', 'odd-key', '', b'\x01\x00')]:
        key = '0.%s.%d' % (port, idx)
        rec.int(lldp + '4.' + key, csub)
        rec.hex(lldp + '5.' + key, cid)
        rec.int(lldp + '6.' + key, psub)
        rec.hex(lldp + '7.' + key, pid)
        rec.str(lldp + '8.' + key, 'port %d' % idx)
        if name:
            rec.str(lldp + '9.' + key, name)
        if descr:
            rec.str(lldp + '10.' + key, descr)
        rec.hex(lldp + '11.' + key, b'\x3c\x00')
        rec.hex(lldp + '12.' + key, caps)

    base_ports(rec, STACK_MAC, stack_bridge_ports())
    entries = [(m, p, 3) for p, macs in STACK_CLIENTS.items() for m in macs]
    entries += [(m, 49, 3) for m in STACK_UPLINK_CLIENTS]
    entries += [
        (STACK_MAC, 0, 4),                     # self
        (mac('cisco2', 0x1234ff), 0, 5),       # mgmt
        (b'\xff' * 6, 12, 3),                  # broadcast on port 12: a port, no client
        (mac('dell', 0x00e001), 60, 3),        # bridge port without a row
        (mac('intel', 0x00e002), 3, 2),        # invalid
        (mac('intel', 0x00e003), 9, 1),        # other
    ]
    fdb(rec, entries)

    # dot3StatsDuplexStatus: full on up ports, half on port 7, unknown on port 9 and down ports.
    for i in stack_interfaces():
        if i.iftype != 6:
            continue
        port = next((p for p in range(1, 49) if stack_if(p) == i.index), 0)
        duplex = 3 if i.oper == 1 else 1
        duplex = {7: 2, 9: 1}.get(port, duplex)
        rec.int('1.3.6.1.2.1.10.7.2.1.1.%d' % i.index, i.index)
        rec.int('1.3.6.1.2.1.10.7.2.1.19.%d' % i.index, duplex)

    # The switch's own ARP table on its VLAN 1 interface.
    for ip, m in (('10.0.1.1', CORE_MAC), ('10.0.1.250', mac('dell', 0x00aa01))):
        key = '1.' + ip_oid(ip)
        rec.int('1.3.6.1.2.1.4.22.1.1.' + key, 1)
        rec.hex('1.3.6.1.2.1.4.22.1.2.' + key, m)
        rec.ip('1.3.6.1.2.1.4.22.1.3.' + key, ip)
        rec.int('1.3.6.1.2.1.4.22.1.4.' + key, 3)

    # ENTITY-MIB: the stack, two chassis (the second without a serial number), a port.
    ent = '1.3.6.1.2.1.47.1.1.1.1.'
    for idx, descr, cls, name, serial, mfg, model in (
            (1, 'Switch stack', 11, 'Stack', None, 'Simulated Networks', ''),
            (1001, 'Switch 1, 24 ports', 3, 'Switch 1', 'FOC1111X0AA', 'Simulated Networks', 'SIM-24P'),
            (1010, 'Gigabit port', 10, 'Gi1/0/1', None, '', ''),
            (2001, 'Switch 2, 24 ports', 3, 'Switch 2', None, 'Simulated Networks', 'SIM-24P')):
        rec.str(ent + '2.%d' % idx, descr)
        rec.int(ent + '5.%d' % idx, cls)
        rec.str(ent + '7.%d' % idx, name)
        if serial is not None:
            rec.str(ent + '11.%d' % idx, serial)
        rec.str(ent + '12.%d' % idx, mfg)
        rec.str(ent + '13.%d' % idx, model)

    # CDP cache, key ifIndex.deviceIndex.
    cdp = '1.3.6.1.4.1.9.9.23.1.2.1.1.'
    for key, addr, devid, port, platform, caps, sysname, location in (
            ('%d.3' % UPLINK1, bytes([10, 0, 0, 1]), 'core-sw1.example.net', 'TenGigabitEthernet1/0/1',
             'cisco WS-C4500X-16', b'\x00\x00\x00\x29', 'core-sw1', None),
            ('%d.1' % UPLINK2, bytes(4), 'dist-2', 'TenGigabitEthernet1/1/4', 'cisco WS-C3850-24T',
             b'\x00\x00\x00\x28', 'dist-2', 'Building B'),
            ('%d.7' % stack_if(6), ipaddress.ip_address('2001:db8:20::51').packed, 'SEP00005E0601',
             'Port 1', 'Cisco IP Phone 7960', b'\x00\x00\x04\x90', '', 'Desk 12'),
            # a management address that is no address (3 bytes)
            ('%d.2' % stack_if(27), b'\x01\x02\x03', 'printer-hub', 'eth1', 'Simulated hub', b'\x00\x00\x00\x10',
             'printer-hub', None)):
        rec.int(cdp + '3.' + key, 1)
        rec.hex(cdp + '4.' + key, addr)
        rec.str(cdp + '6.' + key, devid)
        rec.str(cdp + '7.' + key, port)
        rec.str(cdp + '8.' + key, platform)
        rec.hex(cdp + '9.' + key, caps)
        if sysname:
            rec.str(cdp + '17.' + key, sysname)
        rec.int(cdp + '19.' + key, 1)
        rec.hex(cdp + '20.' + key, addr)
        if location:
            rec.str(cdp + '23.' + key, location)

    # VTP: VLAN names (key managementDomain.vlan) and the trunks.
    for v, name in ((1, 'default'), (10, 'data'), (20, 'voice'), (30, 'printers')):
        key = '1.%d' % v
        rec.int('1.3.6.1.4.1.9.9.46.1.3.1.1.2.' + key, 1)
        rec.int('1.3.6.1.4.1.9.9.46.1.3.1.1.3.' + key, 1)
        rec.str('1.3.6.1.4.1.9.9.46.1.3.1.1.4.' + key, name)
        rec.int('1.3.6.1.4.1.9.9.46.1.3.1.1.5.' + key, 1500)
    trunk = '1.3.6.1.4.1.9.9.46.1.6.1.1.'
    for ifindex, vlans in ((UPLINK1, [1, 10, 20]), (UPLINK2, range(0, 4096))):
        maps = vlan_bitmap(vlans)
        rec.int(trunk + '2.%d' % ifindex, 1)
        rec.int(trunk + '3.%d' % ifindex, 4)          # dot1Q
        rec.hex(trunk + '4.%d' % ifindex, maps[0])
        rec.int(trunk + '5.%d' % ifindex, 1)          # native VLAN
        rec.int(trunk + '13.%d' % ifindex, 1)         # on
        rec.int(trunk + '14.%d' % ifindex, 1)         # trunking
        rec.hex(trunk + '17.%d' % ifindex, maps[1])
        rec.hex(trunk + '18.%d' % ifindex, maps[2])
        rec.hex(trunk + '19.%d' % ifindex, maps[3])
    # An agent that gives only the first bitmap (VLANs 0-1023); 1023 is a VLAN like any other.
    rec.int(trunk + '2.%d' % stack_if(27), 1)
    rec.int(trunk + '3.%d' % stack_if(27), 4)
    rec.hex(trunk + '4.%d' % stack_if(27), vlan_bitmap([1, 10, 1023])[0])
    rec.int(trunk + '14.%d' % stack_if(27), 1)

    # vmMembershipTable, key ifIndex: static access VLAN of every front port.
    for p, v in STACK_ACCESS_VLAN.items():
        rec.int('1.3.6.1.4.1.9.9.68.1.2.2.1.1.%d' % stack_if(p), 1)
        rec.int('1.3.6.1.4.1.9.9.68.1.2.2.1.2.%d' % stack_if(p), v)
        rec.int('1.3.6.1.4.1.9.9.68.1.2.2.1.3.%d' % stack_if(p), 2)

    # Port security: last secure MAC per ifIndex (a zero MAC adds nothing).
    for ifindex, enabled, m in ((stack_if(2), 2, bytes(6)), (stack_if(8), 1, mac('hp', 0x000801))):
        rec.int('1.3.6.1.4.1.9.9.315.1.2.1.1.1.%d' % ifindex, enabled)
        rec.hex('1.3.6.1.4.1.9.9.315.1.2.1.1.10.%d' % ifindex, m)

    # Authentication sessions, key ifIndex followed by the session id as a string index.
    session = b'0A0001FA0000001A00B2C3D4'
    key = '%d.%d.%s' % (stack_if(17), len(session), '.'.join(str(b) for b in session))
    rec.hex('1.3.6.1.4.1.9.9.656.1.4.1.1.2.' + key, mac('apple', 0x001701))
    rec.str('1.3.6.1.4.1.9.9.656.1.4.1.1.5.' + key, 'alice')

    rec.write(os.path.join(folder, 'public.snmprec'))

    # Per-VLAN bridge instances.
    for v, (name, ports, clients) in STACK_VLANS.items():
        rec = Snmprec()
        system(rec, 'Simulated stack of two 24-port switches, software 15.0(2)SE', 'sim-stack48',
               123456789, 'Lab rack 3')
        base_ports(rec, STACK_MAC, ports)
        fdb(rec, [(m, p, 3) for m, p in clients] + [(STACK_MAC[:5] + bytes([v]), 0, 4)])
        rec.write(os.path.join(folder, 'public@%d.snmprec' % v))


# --- qbridge10 -----------------------------------------------------------------------

Q_MAC = mac('netgear', 0x7a0000)
Q_UPLINK_MAC = mac('cisco', 0x0a0003)     # the router's side towards this switch


def q_if(port):
    return 1000 + port


Q_FDB = {   # VLAN (= FDB id) -> [(MAC, base port)]
    1: [(mac('intel', 0x100101), 1), (mac('dell', 0x100201), 2), (mac('dell', 0x100202), 2),
        (Q_UPLINK_MAC, 9)],
    10: [(mac('apple', 0x100301), 3), (mac('hp', 0x100501), 5)],
    30: [(mac('ubiquiti', 0x100801), 8)],
}
Q_VLANS = {1: ('default', [1, 2, 4, 6, 7, 9]), 10: ('data', [3, 5, 9]), 30: ('cameras', [8, 9])}


def write_qbridge10(folder):
    os.makedirs(folder, exist_ok=True)
    rec = Snmprec()
    system(rec, 'Simulated 10-port smart switch, Q-BRIDGE only', 'sim-qbridge10', 8640000, 'Lab shelf 1', 2)
    ifs = []
    for p in range(1, 11):
        oper = 2 if p in (4, 6, 7) else 1
        if p == 10:
            oper = 6
        ifs.append(Interface(q_if(p), 'port %d' % p, 'port%d' % p, 6, 1000 if oper == 1 else 0,
                             oper=oper, alias='uplink' if p == 9 else '', phys=Q_MAC[:5] + bytes([p])))
    interfaces(rec, ifs)
    base_ports(rec, Q_MAC, {p: q_if(p) for p in range(1, 11)})
    q = '1.3.6.1.2.1.17.7.1.'
    entries = [(v, m, p, 3) for v, rows in Q_FDB.items() for m, p in rows]
    entries += [(1, Q_MAC, 0, 4), (1, mac('dell', 0x10e001), 12, 3)]    # self; port without a row
    for v, m, p, status in entries:
        key = '%d.%s' % (v, mac_oid(m))
        rec.int(q + '2.2.1.2.' + key, p)
        rec.int(q + '2.2.1.3.' + key, status)
    for v, (name, ports) in Q_VLANS.items():
        key = '0.%d' % v
        rec.gauge(q + '4.2.1.3.' + key, v)
        rec.hex(q + '4.2.1.4.' + key, portlist(ports, 2))
        rec.hex(q + '4.2.1.5.' + key, portlist([p for p in ports if p != 9], 2))
        rec.int(q + '4.2.1.6.' + key, 2)            # permanent
        rec.str(q + '4.3.1.1.%d' % v, name)
        rec.hex(q + '4.3.1.2.%d' % v, portlist(ports, 2))
        rec.hex(q + '4.3.1.4.%d' % v, portlist([p for p in ports if p != 9], 2))
        rec.int(q + '4.3.1.5.%d' % v, 1)            # active
    # Vendor port table: duplex in column 13 (1 half, 2 full).
    for i in ifs:
        rec.int('1.3.6.1.4.1.2272.1.4.10.1.1.1.%d' % i.index, i.index)
        rec.int('1.3.6.1.4.1.2272.1.4.10.1.1.13.%d' % i.index, 1 if i.index == q_if(5) or i.oper != 1 else 2)
    rec.write(os.path.join(folder, 'public.snmprec'))


# --- router --------------------------------------------------------------------------

def write_router(folder):
    os.makedirs(folder, exist_ok=True)
    rec = Snmprec()
    system(rec, 'Simulated router, 4 LAN interfaces', 'sim-router', 98765432, 'Lab rack 3', 78)
    interfaces(rec, [
        Interface(1, 'lo', 'lo', 24, 0),
        Interface(2, 'eth0', 'eth0', 6, 10000, alias='LAN VLAN 1', phys=CORE_MAC),
        Interface(3, 'eth0.10', 'eth0.10', 135, 10000, alias='LAN VLAN 10', phys=CORE_MAC10),
        Interface(4, 'eth0.20', 'eth0.20', 135, 10000, alias='voice', phys=CORE_MAC20),
        Interface(5, 'eth1', 'eth1', 6, 1000, alias='to qbridge10', phys=mac('cisco', 0x0a0003)),
    ])
    # (ifIndex, IP, MAC) of every table; a MAC of b'' is an incomplete entry.
    c = STACK_CLIENTS
    physical = [
        (2, '10.0.1.11', c[1][0]), (2, '10.0.1.21', c[2][0]), (2, '10.0.1.22', c[2][1]),
        (2, '10.0.1.31', c[3][0]), (2, '10.0.1.51', c[5][0]), (2, '10.0.1.71', c[7][0]),
        (2, '10.0.1.72', c[7][1]), (2, '10.0.1.91', c[9][0]), (2, '10.0.1.101', c[10][0]),
        (2, '10.0.1.250', mac('dell', 0x00aa01)), (2, '10.0.1.99', b''),
        (3, '10.0.10.131', STACK_VLANS[10][2][0][0]), (3, '10.0.10.132', STACK_VLANS[10][2][1][0]),
        (3, '10.0.10.141', STACK_VLANS[10][2][2][0]),
        (4, '10.0.20.11', STACK_VLANS[20][2][0][0]), (4, '10.0.20.31', STACK_VLANS[20][2][1][0]),
        (4, '10.0.20.51', STACK_VLANS[20][2][2][0]),
        (5, '10.0.5.11', Q_FDB[1][0][0]), (5, '10.0.5.21', Q_FDB[1][1][0]), (5, '10.0.5.31', Q_FDB[10][0][0]),
        (2, '2001:db8:1::51', c[5][0]), (2, 'fe80::3ed9:2bff:fe00:501', c[5][0]),
        (2, '2001:db8:1::11', c[1][0]),
    ]
    at_table = [   # (ifIndex, IP, MAC, with the network address column)
        (2, '10.0.1.11', c[1][0], True), (2, '10.0.1.111', c[11][0], True),
        (2, '10.0.1.251', c[25][0], False),
    ]
    media = [
        (2, '10.0.1.11', c[1][0]), (2, '10.0.1.21', c[2][0]), (2, '10.0.1.112', c[11][0]),
        (2, '10.0.1.27', c[27][0]), (3, '10.0.10.161', STACK_VLANS[10][2][4][0]),
        (5, '10.0.5.81', Q_FDB[30][0][0]),
    ]
    n = '1.3.6.1.2.1.4.35.1.'
    for ifindex, ip, m in physical:
        a = ipaddress.ip_address(ip)
        key = '%d.%d.%d.%s' % (ifindex, 1 if a.version == 4 else 2, len(a.packed), ip_oid(ip))
        rec.hex(n + '4.' + key, m)
        rec.ticks(n + '5.' + key, 4200)
        rec.int(n + '6.' + key, 3)          # dynamic
        rec.int(n + '7.' + key, 1 if m else 7)   # reachable / incomplete
        rec.int(n + '8.' + key, 1)
    for ifindex, ip, m, with_net in at_table:
        key = '%d.1.%s' % (ifindex, ip_oid(ip))
        rec.int('1.3.6.1.2.1.3.1.1.1.' + key, ifindex)
        rec.hex('1.3.6.1.2.1.3.1.1.2.' + key, m)
        if with_net:
            rec.ip('1.3.6.1.2.1.3.1.1.3.' + key, ip)
    for ifindex, ip, m in media:
        key = '%d.%s' % (ifindex, ip_oid(ip))
        rec.int('1.3.6.1.2.1.4.22.1.1.' + key, ifindex)
        rec.hex('1.3.6.1.2.1.4.22.1.2.' + key, m)
        rec.ip('1.3.6.1.2.1.4.22.1.3.' + key, ip)
        rec.int('1.3.6.1.2.1.4.22.1.4.' + key, 3)
    rec.write(os.path.join(folder, 'public.snmprec'))


# --- walk ----------------------------------------------------------------------------

WALK_ROWS = 500
WALK_TABLE = '1.3.6.1.4.1.8072.9999.1.1'      # NET-SNMP-MIB's playpen: free for tests


def walk_row(i):
    """Column -> (snmprec tag, value, snmpd override type, override value or None)."""
    text = 'row-%03d' % i
    binary = bytes([i % 256, 0, 0xff, 0x80 | (i % 64), 0xc3, 0x28])   # not UTF-8
    return {
        2: ('2', (i * 37 - 9000), 'integer', str(i * 37 - 9000)),
        3: ('4', text, 'octet_str', '"%s"' % text),
        4: ('4x', binary.hex(), None, None),
        5: ('65', (i * 8589935) % 4294967296, 'counter', str((i * 8589935) % 4294967296)),
        6: ('66', i * 1000, 'unsigned', str(i * 1000)),
        7: ('67', i * 360000, 'timeticks', str(i * 360000)),
        8: ('64', '10.%d.%d.1' % (i // 256, i % 256), None, None),
        9: ('6', '1.3.6.1.4.1.8072.9999.2.%d' % i, 'object_id', '.1.3.6.1.4.1.8072.9999.2.%d' % i),
        10: ('70', i * (2 ** 40) + i, None, None),
    }


def write_walk(folder):
    os.makedirs(folder, exist_ok=True)
    rec = Snmprec()
    system(rec, 'Simulated device with a large table of every value type', 'sim-walk', 4200, 'Lab')
    override = ['# Generated by tests/data/devices/generate.py: the walk/ table for snmpd',
                '# (without the binary, IpAddress and Counter64 columns: override cannot serve them).']
    for col in range(2, 11):
        for i in range(1, WALK_ROWS + 1):
            tag, value, otype, ovalue = walk_row(i)[col]
            oid = '%s.%d.%d' % (WALK_TABLE, col, i)
            rec.add(oid, tag, value)
            if otype:
                override.append('override .%s %s %s' % (oid, otype, ovalue))
    # The last objects of this agent: a walk of this table runs into the end of the MIB.
    for i in range(1, 4):
        rec.str('1.3.6.1.4.1.8072.9999.9.1.2.%d' % i, 'last-%d' % i)
    rec.write(os.path.join(folder, 'public.snmprec'), sentinel=False)
    with open(os.path.join(folder, '..', 'snmpd-table.conf'), 'w', encoding='ascii', newline='\n') as f:
        f.write('\n'.join(override) + '\n')


# --- large (not committed: written on demand for benchmarks) ---------------------------

def write_large(out, ports=96, entries=20000, vlans=50):
    """large-switch/: ports on ifIndex 1001.. (bridge port p), VTP VLANs 2..vlans+1 with one
    per-VLAN file each holding entries / vlans learned MACs spread over the ports;
    large-router/: one IPv4 ARP entry per MAC in ipNetToPhysicalTable and
    ipNetToMediaTable."""
    sw, rt = os.path.join(out, 'large-switch'), os.path.join(out, 'large-router')
    os.makedirs(sw, exist_ok=True)
    os.makedirs(rt, exist_ok=True)
    bridge = mac('cisco2', 0x777700)
    rec = Snmprec()
    system(rec, 'Simulated large switch', 'sim-large-switch', 4200, 'Bench')
    interfaces(rec, [Interface(1000 + p, 'port %d' % p, 'p%d' % p, 6, 1000,
                               phys=bridge[:4] + p.to_bytes(2, 'big')) for p in range(1, ports + 1)])
    base_ports(rec, bridge, {p: 1000 + p for p in range(1, ports + 1)})
    fdb(rec, [(bridge, 0, 4)])
    vlan_ids = list(range(2, vlans + 2))
    for v in [1] + vlan_ids:
        key = '1.%d' % v
        rec.int('1.3.6.1.4.1.9.9.46.1.3.1.1.2.' + key, 1)
        rec.str('1.3.6.1.4.1.9.9.46.1.3.1.1.4.' + key, 'default' if v == 1 else 'vlan%d' % v)
    for p in range(1, ports + 1):
        rec.int('1.3.6.1.4.1.9.9.68.1.2.2.1.2.%d' % (1000 + p), vlan_ids[(p - 1) % vlans])
    rec.write(os.path.join(sw, 'public.snmprec'))
    macs = [mac('dell', 0x100000 + i) for i in range(entries)]
    for n, v in enumerate(vlan_ids):
        rec = Snmprec()
        system(rec, 'Simulated large switch', 'sim-large-switch', 4200, 'Bench')
        base_ports(rec, bridge, {p: 1000 + p for p in range(1, ports + 1)})
        fdb(rec, [(m, 1 + (i % ports), 3) for i, m in enumerate(macs) if i % vlans == n])
        rec.write(os.path.join(sw, 'public@%d.snmprec' % v))
    rec = Snmprec()
    system(rec, 'Simulated large router', 'sim-large-router', 4200, 'Bench')
    for i, m in enumerate(macs):
        ip = '10.%d.%d.%d' % (100 + i // 65536, (i // 256) % 256, i % 256)
        rec.hex('1.3.6.1.2.1.4.35.1.4.2.1.4.' + ip, m)
        rec.int('1.3.6.1.2.1.4.35.1.6.2.1.4.' + ip, 3)
        rec.int('1.3.6.1.2.1.4.22.1.1.2.' + ip, 2)
        rec.hex('1.3.6.1.2.1.4.22.1.2.2.' + ip, m)
        rec.ip('1.3.6.1.2.1.4.22.1.3.2.' + ip, ip)
        rec.int('1.3.6.1.2.1.4.22.1.4.2.' + ip, 3)
    rec.write(os.path.join(rt, 'public.snmprec'))


if __name__ == '__main__':
    import sys
    if len(sys.argv) > 2 and sys.argv[1] == '--large':
        # generate.py --large OUTDIR [ENTRIES [VLANS [PORTS]]]
        sizes = [int(a) for a in sys.argv[3:6]]
        write_large(sys.argv[2], **dict(zip(('entries', 'vlans', 'ports'), sizes)))
        sys.exit(0)
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    write_stack48(os.path.join(out, 'stack48'))
    write_qbridge10(os.path.join(out, 'qbridge10'))
    write_router(os.path.join(out, 'router'))
    write_walk(os.path.join(out, 'walk'))
