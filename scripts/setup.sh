#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it skips
# apt-get entirely when everything is present. No daemon is started on install.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libminizip-dev libpugixml-dev libsqlite3-dev ieee-data
  libssl-dev
  snmpd snmp snmpsim python3-pysnmp4 samba iputils-ping iproute2
  libnet-snmp-perl libcrypt-des-perl libdigest-hmac-perl libcrypt-rijndael-perl
  unzip libxml2-utils python3 locales
  qt6-base-dev fonts-dejavu-core xvfb xauth xdg-utils
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  # Keep postinst scripts from starting snmpd, smbd or nmbd on this machine.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
  elif ! grep -q 'exit 101' /usr/sbin/policy-rc.d; then
    echo "setup: /usr/sbin/policy-rc.d exists but does not refuse service starts" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
