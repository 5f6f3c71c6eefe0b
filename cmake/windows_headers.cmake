# Header-only libraries for the Windows build, taken from a folder that holds only them, so
# that no header of the build host's own system ever reaches the cross compiler.
set(QUORLIN_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${QUORLIN_WINDOWS_HEADERS})
foreach(library nlohmann boost)
    set(source /usr/include/${library})
    if(NOT IS_DIRECTORY ${source})
        message(FATAL_ERROR "${source} is missing; run scripts/setup")
    endif()
    if(NOT EXISTS ${QUORLIN_WINDOWS_HEADERS}/${library})
        file(CREATE_LINK ${source} ${QUORLIN_WINDOWS_HEADERS}/${library} SYMBOLIC)
    endif()
endforeach()

add_library(quorlin_nlohmann_json INTERFACE)
target_include_directories(quorlin_nlohmann_json SYSTEM INTERFACE ${QUORLIN_WINDOWS_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS quorlin_nlohmann_json)

# Asio and Beast reach Winsock through these libraries.
add_library(quorlin_boost_headers INTERFACE)
target_include_directories(quorlin_boost_headers SYSTEM INTERFACE ${QUORLIN_WINDOWS_HEADERS})
target_link_libraries(quorlin_boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS quorlin_boost_headers)
