# Runs one conformance case in one engine and compares its standard output
# with the expected text: CASE with .ENGINE.out, else with .out.
get_filename_component(dir ${CASE} DIRECTORY)
get_filename_component(name ${CASE} NAME_WE)
set(expected_file ${dir}/${name}.${ENGINE}.out)
if(NOT EXISTS ${expected_file})
  set(expected_file ${dir}/${name}.out)
endif()
execute_process(COMMAND ${RUNNER} ${ENGINE} ${CASE}
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 50)
if(NOT EXISTS ${expected_file})
  message(FATAL_ERROR "missing expected output ${expected_file}\n--- actual ---\n${actual}")
endif()
file(READ ${expected_file} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs (exit ${status})\n--- expected ---\n${expected}--- actual ---\n${actual}--- stderr ---\n${errors}")
endif()
