# Runs one conformance case in one engine and compares its standard output
# with the expected text: CASE with .ENGINE.out, else with .out. The run must
# also end well: exit status 0 (or 255 where the expected text ends in a fatal
# error report, the engine's error exit) and nothing on standard error, where
# the sanitizers write their reports.
get_filename_component(dir ${CASE} DIRECTORY)
get_filename_component(name ${CASE} NAME_WE)
set(expected_file ${dir}/${name}.${ENGINE}.out)
if(NOT EXISTS ${expected_file})
  set(expected_file ${dir}/${name}.out)
endif()
execute_process(COMMAND ${RUNNER} ${ENGINE} ${CASE}
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 50)
if(NOT EXISTS ${expected_file})
  message(FATAL_ERROR "missing expected output ${expected_file}\n--- actual ---\n${actual}--- stderr ---\n${errors}")
endif()
file(READ ${expected_file} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs (exit ${status})\n--- expected ---\n${expected}--- actual ---\n${actual}--- stderr ---\n${errors}")
endif()
set(status_ok FALSE)
if(status STREQUAL "0")
  set(status_ok TRUE)
elseif(status STREQUAL "255" AND expected MATCHES "FATAL ERROR in")
  set(status_ok TRUE)
endif()
if(NOT status_ok)
  message(FATAL_ERROR "the runner ended with ${status}\n--- stderr ---\n${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "the runner wrote on standard error\n--- stderr ---\n${errors}")
endif()
