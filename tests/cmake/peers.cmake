# Simulated SNMP agents for the *_peer_test programs: the ctest fixture "snmp_peers".
# peers_start runs before the first test that needs it, peers_stop after the last one.
# Where the agents listen comes from tests/peers/peers.env, which also becomes
# PeerAgents.h for every test program.

set(VELTRANE_PEERS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/peers)
set(VELTRANE_PEERS_STATE ${CMAKE_CURRENT_BINARY_DIR}/peers/state.env)

add_test(NAME peers_start COMMAND bash ${VELTRANE_PEERS_DIR}/start.sh ${VELTRANE_PEERS_STATE})
set_tests_properties(peers_start PROPERTIES
  FIXTURES_SETUP snmp_peers RESOURCE_LOCK snmp_peers
  # may wait for another checkout's test run to release the addresses
  TIMEOUT 1500
  ENVIRONMENT "VELTRANE_DEVICES_DIR=${VELTRANE_DEVICES_DIR}")
add_test(NAME peers_stop COMMAND bash ${VELTRANE_PEERS_DIR}/stop.sh ${VELTRANE_PEERS_STATE})
set_tests_properties(peers_stop PROPERTIES
  FIXTURES_CLEANUP snmp_peers RESOURCE_LOCK snmp_peers TIMEOUT 120)

# PeerAgents.h: every KEY=VALUE of peers.env as a constant; the user lists as tables.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELTRANE_PEERS_DIR}/peers.env)
file(STRINGS ${VELTRANE_PEERS_DIR}/peers.env peer_lines REGEX "^[A-Z][A-Z0-9_]*=")
set(peer_body "")
foreach(line IN LISTS peer_lines)
  string(FIND "${line}" "=" eq)
  string(SUBSTRING "${line}" 0 ${eq} key)
  math(EXPR eq "${eq} + 1")
  string(SUBSTRING "${line}" ${eq} -1 value)
  if(key MATCHES "_USERS$")
    string(APPEND peer_body "inline constexpr TPeerUser ${key}[] = {\n")
    string(REPLACE " " ";" specs "${value}")
    foreach(spec IN LISTS specs)
      string(REPLACE ":" ";" parts "${spec}")
      list(GET parts 0 user)
      list(GET parts 1 auth)
      list(GET parts 2 priv)
      string(APPEND peer_body "    {\"${user}\", \"${auth}\", \"${priv}\"},\n")
    endforeach()
    string(APPEND peer_body "};\n")
  else()
    string(APPEND peer_body "inline constexpr char ${key}[] = \"${value}\";\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/peers/PeerAgents.h @ONLY CONTENT
"// Generated from tests/peers/peers.env by tests/cmake/peers.cmake: where the simulated
// SNMP agents of the fixture \"snmp_peers\" listen and which users they know.
#pragma once

namespace Peers {

// An SNMPv3 user: Auth is NONE, MD5, SHA, SHA-256 or SHA-512; Priv is NONE, DES, 3DES or AES.
struct TPeerUser
{
    const char* Name;
    const char* Auth;
    const char* Priv;
};

@peer_body@
// The .snmprec files of the simulated devices, one folder per device.
inline constexpr char PEER_DEVICES_DATA_DIR[] = \"${CMAKE_CURRENT_SOURCE_DIR}/data/devices\";
// Written by the fixture's start: PEERS_RUNDIR=<directory with the agents' logs>.
inline constexpr char PEER_STATE_FILE[] = \"${VELTRANE_PEERS_STATE}\";

}  // namespace Peers
")
get_property(peer_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(target IN LISTS peer_targets)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/peers)
  endif()
endforeach()

# scripts/demo-agents.sh works on its own, without the fixture.
add_test(NAME demo_agents
  COMMAND bash ${VELTRANE_PEERS_DIR}/check-demo.sh ${CMAKE_CURRENT_BINARY_DIR}/peers/demo.env)
set_tests_properties(demo_agents PROPERTIES RESOURCE_LOCK demo_agents TIMEOUT 180)
# scripts/desktop.sh --demo runs the agents and the window in a network with loopback only.
add_test(NAME demo_private_net COMMAND bash ${VELTRANE_PEERS_DIR}/check-demo-net.sh)
set_tests_properties(demo_private_net PROPERTIES RESOURCE_LOCK demo_agents TIMEOUT 180)

# The committed device files are what generate.py writes.
add_test(NAME devices_generated
  COMMAND bash -c "out=$(mktemp -d) && trap 'rm -rf \"$out\"' EXIT && /usr/bin/python3 \"$0/generate.py\" \"$out\" && diff -r -x generate.py -x __pycache__ \"$0\" \"$out\""
          ${CMAKE_CURRENT_SOURCE_DIR}/data/devices)
