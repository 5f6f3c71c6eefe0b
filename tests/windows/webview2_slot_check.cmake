# Shows that the WebView2 declarations' slot checks hold: the header compiles as it is, and a
# copy of it with two methods of the same signature swapped (so that only the slot numbers
# tell them apart) does not, failing on the slot check of the moved method.
#   cmake -DCOMPILER=... -DHEADER=.../webview2_interfaces.h -DWORK=<folder> -P this file
foreach(var COMPILER HEADER WORK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "webview2_slot_check: ${var} is not set")
    endif()
endforeach()

file(READ ${HEADER} original)
set(first "[^\n]*\\* PostWebMessageAsJson\\)[^\n]*")
set(second "[^\n]*\\* PostWebMessageAsString\\)[^\n]*")
string(REGEX MATCH "${first}" json_line "${original}")
string(REGEX MATCH "${second}" string_line "${original}")
if(json_line STREQUAL "" OR string_line STREQUAL "")
    message(FATAL_ERROR "webview2_slot_check: the two methods to swap are not in ${HEADER}")
endif()
string(REPLACE "${json_line}" "@QUORLIN_SWAPPED@" swapped "${original}")
string(REPLACE "${string_line}" "${json_line}" swapped "${swapped}")
string(REPLACE "@QUORLIN_SWAPPED@" "${string_line}" swapped "${swapped}")

file(WRITE ${WORK}/user.cpp "#include \"shell/webview2_interfaces.h\"\n")
function(compile label text outcome output)
    file(WRITE ${WORK}/${label}/shell/webview2_interfaces.h "${text}")
    execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${WORK}/${label}
        ${WORK}/user.cpp RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
    set(${outcome} ${status} PARENT_SCOPE)
    set(${output} "${errors}" PARENT_SCOPE)
endfunction()

compile(as_is "${original}" status errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "webview2_slot_check: the header as it is does not compile:\n${errors}")
endif()
compile(swapped "${swapped}" status errors)
if(status EQUAL 0)
    message(FATAL_ERROR "webview2_slot_check: swapping two methods still compiles")
endif()
if(NOT errors MATCHES "PostWebMessageAsJson must be slot 32")
    message(FATAL_ERROR "webview2_slot_check: the swap failed for another reason:\n${errors}")
endif()
message(STATUS "webview2_slot_check: the header compiles; with two methods swapped it fails "
    "on the slot check")
