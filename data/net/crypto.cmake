# vexo_crypto: payload envelopes (libsodium), the bootstrap envelope opening (OpenSSL) and
# the fingerprint cookie.
find_package(OpenSSL 3 REQUIRED)

add_library(vexo_crypto STATIC
  ${CMAKE_CURRENT_LIST_DIR}/crypto/src/HXACryptoUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto/src/HXABootstrapEnvelope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto/src/HXAFingerprintUtil.cpp
)
target_include_directories(vexo_crypto PUBLIC ${CMAKE_CURRENT_LIST_DIR}/crypto/include)
target_link_libraries(vexo_crypto PUBLIC plat_core plat_net plat_system PRIVATE OpenSSL::Crypto)
