# The "ETHERNET" vendor list: generated from Debian's copy of the IEEE MA-L
# registry (package ieee-data) and compiled into veltrane_mapping, so both
# programs carry it and need no data file at run time.
set(VELTRANE_OUI_SOURCE "/usr/share/ieee-data/oui.txt" CACHE FILEPATH
    "IEEE MA-L registry text (Debian package ieee-data)")
if(NOT EXISTS "${VELTRANE_OUI_SOURCE}")
  message(FATAL_ERROR "Vendor list source ${VELTRANE_OUI_SOURCE} not found; install ieee-data")
endif()

add_executable(ethernetdb_gen ${CMAKE_CURRENT_LIST_DIR}/ethernetdb_gen.cpp)
set(VELTRANE_ETHERNET_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/EthernetDB.Resource.cpp)
add_custom_command(
  OUTPUT ${VELTRANE_ETHERNET_CPP}
  COMMAND ethernetdb_gen ${VELTRANE_OUI_SOURCE} ${VELTRANE_ETHERNET_CPP}
  DEPENDS ethernetdb_gen ${VELTRANE_OUI_SOURCE}
  COMMENT "Generating the ETHERNET vendor list"
  VERBATIM)
target_sources(veltrane_mapping PRIVATE ${VELTRANE_ETHERNET_CPP})
