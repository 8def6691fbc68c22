# Writes the test files: name, channels, rate, frames [, cut offset, cut bytes].
file(MAKE_DIRECTORY ${OUT})
set(files
  "mono.ogg 1 44100 12000"
  "stereo.ogg 2 44100 8000"
  "one_and_half.ogg 2 44100 24576"
  "long.ogg 2 44100 132300"
  "empty.ogg 1 44100 0"
  "truncated.ogg 1 44100 441000 10000 100")
foreach(spec ${files})
  separate_arguments(args UNIX_COMMAND "${spec}")
  list(GET args 0 name)
  list(REMOVE_AT args 0)
  execute_process(COMMAND ${ENCODER} ${OUT}/${name} ${args} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not encode ${name}")
  endif()
endforeach()
