# Runs PROGRAM with ARGS (a list) and passes when it ends with exit code
# EXIT and, when EXPECT is given, its output (standard output and error)
# matches that regular expression. Used as a test command:
#   cmake -DPROGRAM=... "-DARGS=..." -DEXIT=1 "-DEXPECT=..." -P expect_exit.cmake
execute_process(COMMAND ${PROGRAM} ${ARGS}
                RESULT_VARIABLE code
                OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
message("${out}")
if(NOT code STREQUAL "${EXIT}")
  message(FATAL_ERROR "${PROGRAM} ended with ${code}, not ${EXIT}")
endif()
if(DEFINED EXPECT AND NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "the output of ${PROGRAM} does not match: ${EXPECT}")
endif()
