# Runs one conformance case and compares its standard output with the
# expected text.
execute_process(COMMAND ${RUNNER} ${ENGINE} ${CASE}
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 50)
if(NOT EXISTS ${EXPECTED})
  message(FATAL_ERROR "missing expected output ${EXPECTED}\n--- actual ---\n${actual}")
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs (exit ${status})\n--- expected ---\n${expected}--- actual ---\n${actual}--- stderr ---\n${errors}")
endif()
