# vexo_crypto: payload envelopes (libsodium), the bootstrap envelope opening (OpenSSL) and
# the fingerprint cookie.
find_package(OpenSSL 3 REQUIRED)

# Plain http is accepted for loopback hosts only, and only in builds that enable it (tests and
# the local demo). Release builds turn it off; no settings file can turn it back on.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(_vexo_loopback_default OFF)
else()
  set(_vexo_loopback_default ON)
endif()
option(VEXO_ALLOW_LOOPBACK_HTTP "Accept http:// addresses on 127.0.0.1 and ::1" ${_vexo_loopback_default})

add_library(vexo_crypto STATIC
  ${CMAKE_CURRENT_LIST_DIR}/crypto/src/HXACryptoUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto/src/HXABootstrapEnvelope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto/src/HXAFingerprintUtil.cpp
)
target_include_directories(vexo_crypto PUBLIC ${CMAKE_CURRENT_LIST_DIR}/crypto/include)
target_link_libraries(vexo_crypto PUBLIC plat_core PRIVATE OpenSSL::Crypto)
if(VEXO_ALLOW_LOOPBACK_HTTP)
  target_compile_definitions(vexo_crypto PRIVATE VEXO_ALLOW_LOOPBACK_HTTP=1)
endif()
