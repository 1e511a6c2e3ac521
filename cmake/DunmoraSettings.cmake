# Build-time settings. None of them is a secret: the backend's public key is the anonymous
# role's key that every client carries. Empty backend settings build a program that says so.
set(DUNMORA_BACKEND_URL "" CACHE STRING "Backend base address (https://... or http://127.0.0.1:port)")
set(DUNMORA_BACKEND_PUBLIC_KEY "" CACHE STRING "Backend public (anonymous-role) key")
set(DUNMORA_AUTHORITY_GATEWAY_URL "https://gw-fatoora.zatca.gov.sa/e-invoicing/" CACHE STRING
    "The tax authority's e-invoicing gateway base address (ends in /e-invoicing/)")
set(DUNMORA_AUTHORITY_CA_FILE "" CACHE STRING
    "A PEM file of certificates trusted for the authority's gateway besides the system's (development stand-in only)")
set(DUNMORA_AUTHORITY_WEBSITE_URL "https://zatca.gov.sa" CACHE STRING "The tax authority's public website")
set(DUNMORA_CHAT_LINK_URL "https://wa.me/" CACHE STRING "Chat-link address, followed by a phone number")
set(DUNMORA_TERMS_URL "https://dunmora.app/terms" CACHE STRING "Terms of use page")
set(DUNMORA_PRIVACY_URL "https://dunmora.app/privacy" CACHE STRING "Privacy page")

if(NOT DUNMORA_AUTHORITY_GATEWAY_URL MATCHES "^https://.*/e-invoicing/$")
  message(FATAL_ERROR "DUNMORA_AUTHORITY_GATEWAY_URL must be an https address ending in /e-invoicing/")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/dm/build_settings.h @ONLY)
add_library(dunmora_build_settings INTERFACE)
target_include_directories(dunmora_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
