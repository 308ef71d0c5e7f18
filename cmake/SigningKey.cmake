# The publisher's Ed25519 public key that a program file must be signed with before the
# program installs it (VLM_SIGNING_PUBLIC_KEY, 64 hexadecimal digits: the raw 32-byte key).
# Left empty, the build takes the public half of VLM_SIGNING_KEY_FILE; that file, when not
# given, is a throw-away key pair made once in the build folder, so tests and scripts/run can
# sign program files that this build accepts. No private key ever lives in the source tree.
set(VLM_SIGNING_PUBLIC_KEY "" CACHE STRING
    "Publisher's Ed25519 public key as 64 hexadecimal digits; empty: the key of VLM_SIGNING_KEY_FILE")
set(VLM_SIGNING_KEY_FILE "" CACHE FILEPATH
    "Ed25519 private key (PEM) that tests and scripts/run sign with; empty: a throw-away key of this build folder")

set(VLM_SIGNING_PRIVATE_KEY "${VLM_SIGNING_KEY_FILE}")
if(VLM_SIGNING_PRIVATE_KEY STREQUAL "" AND VLM_SIGNING_PUBLIC_KEY STREQUAL "")
  set(VLM_SIGNING_PRIVATE_KEY "${PROJECT_BINARY_DIR}/signing/throwaway-signing-key.pem")
  if(NOT EXISTS "${VLM_SIGNING_PRIVATE_KEY}")
    find_program(VLM_OPENSSL_PROGRAM openssl REQUIRED)
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/signing")
    # Made beside its name and renamed, so an interrupted run leaves no half-written key.
    execute_process(
      COMMAND "${VLM_OPENSSL_PROGRAM}" genpkey -algorithm ed25519 -out "${VLM_SIGNING_PRIVATE_KEY}.new"
      RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Cannot make a throw-away signing key: ${error}")
    endif()
    file(CHMOD "${VLM_SIGNING_PRIVATE_KEY}.new" PERMISSIONS OWNER_READ OWNER_WRITE)
    file(RENAME "${VLM_SIGNING_PRIVATE_KEY}.new" "${VLM_SIGNING_PRIVATE_KEY}")
    message(STATUS "Made a throw-away signing key: ${VLM_SIGNING_PRIVATE_KEY}")
  endif()
endif()

set(VLM_SIGNING_KEY "${VLM_SIGNING_PUBLIC_KEY}")
if(VLM_SIGNING_KEY STREQUAL "")
  find_program(VLM_OPENSSL_PROGRAM openssl REQUIRED)
  # The DER form of an Ed25519 public key ends with the 32 bytes of the raw key.
  set(public_der "${PROJECT_BINARY_DIR}/signing/public-key.der")
  execute_process(
    COMMAND "${VLM_OPENSSL_PROGRAM}" pkey -in "${VLM_SIGNING_PRIVATE_KEY}" -pubout -outform DER
            -out "${public_der}"
    RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot read the signing key ${VLM_SIGNING_PRIVATE_KEY}: ${error}")
  endif()
  file(READ "${public_der}" der_hex HEX)
  string(LENGTH "${der_hex}" der_length)
  if(NOT der_length EQUAL 88)
    message(FATAL_ERROR "${VLM_SIGNING_PRIVATE_KEY} is no Ed25519 key")
  endif()
  string(SUBSTRING "${der_hex}" 24 64 VLM_SIGNING_KEY)
endif()
string(TOLOWER "${VLM_SIGNING_KEY}" VLM_SIGNING_KEY)
if(NOT VLM_SIGNING_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VLM_SIGNING_PUBLIC_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${VLM_SIGNING_KEY}" key_length)
if(NOT key_length EQUAL 64)
  message(FATAL_ERROR "VLM_SIGNING_PUBLIC_KEY must be 64 hexadecimal digits")
endif()
