# OpenSSL for the target, which the Windows data channel needs for wss://. Debian ships none
# for mingw; scripts/build-windows-openssl builds one. It is looked for under the target's
# roots only (the toolchain's and QUORLIN_WINDOWS_OPENSSL_ROOT), never among the build host's
# own libraries. Without it the program is built without TLS and refuses wss:// when dialling.
set(QUORLIN_WINDOWS_OPENSSL_ROOT "" CACHE PATH
    "OpenSSL built for the target (include/, lib/ with static libraries), for wss://")

# A different root, or none, is searched afresh rather than answered from the cache.
if(NOT "${QUORLIN_WINDOWS_OPENSSL_ROOT}" STREQUAL "${QUORLIN_WINDOWS_OPENSSL_SEARCHED}")
    foreach(entry OPENSSL_INCLUDE_DIR SSL_EAY LIB_EAY OPENSSL_SSL_LIBRARY OPENSSL_CRYPTO_LIBRARY)
        unset(${entry} CACHE)
    endforeach()
    set(QUORLIN_WINDOWS_OPENSSL_SEARCHED "${QUORLIN_WINDOWS_OPENSSL_ROOT}" CACHE INTERNAL "")
endif()

if(QUORLIN_WINDOWS_OPENSSL_ROOT)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QUORLIN_WINDOWS_OPENSSL_ROOT})
endif()
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3.0)

set(QUORLIN_WINDOWS_TLS OFF)
if(OPENSSL_FOUND)
    foreach(path ${OPENSSL_INCLUDE_DIR} ${OPENSSL_SSL_LIBRARY} ${OPENSSL_CRYPTO_LIBRARY})
        if(NOT path MATCHES "\\.a$" AND NOT IS_DIRECTORY ${path})
            message(FATAL_ERROR "OpenSSL for Windows must be static libraries: ${path}")
        endif()
        if(path MATCHES "^/usr/(include|lib)/")
            message(FATAL_ERROR "OpenSSL for Windows was found on the build host: ${path}")
        endif()
    endforeach()
    set(QUORLIN_WINDOWS_TLS ON)
    cmake_path(GET OPENSSL_INCLUDE_DIR PARENT_PATH openssl_root)
    message(STATUS "Windows data channel: wss:// with OpenSSL ${OPENSSL_VERSION} "
        "from ${openssl_root}")
elseif(QUORLIN_WINDOWS_OPENSSL_ROOT)
    message(FATAL_ERROR "No static OpenSSL 3 for the target in QUORLIN_WINDOWS_OPENSSL_ROOT="
        "${QUORLIN_WINDOWS_OPENSSL_ROOT}; scripts/build-windows-openssl builds one")
else()
    message(STATUS "Windows data channel: ws:// only, wss:// is refused (no OpenSSL for the "
        "target; set QUORLIN_WINDOWS_OPENSSL_ROOT, see scripts/build-windows-openssl)")
endif()
