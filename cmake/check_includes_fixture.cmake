# Runs scripts/check-includes on a tree that breaks each layering rule (FIXTURE) and fails unless
# it fails too and reports exactly the offending lines listed in EXPECTED.
execute_process(COMMAND ${CHECK} ${FIXTURE} OUTPUT_VARIABLE output ERROR_VARIABLE errors
    RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 1)
    message(FATAL_ERROR "check-includes exited with ${status}, not 1:\n${output}${errors}")
endif()
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "check-includes reported\n${output}\ninstead of\n${expected}")
endif()
