# Builds one target of the 64-bit tree from the 32-bit one: cmake -DSOURCE=<source
# folder> -DTREE=<64-bit build folder> -DTARGET=<target> -P BuildTwin.cmake.
# The tree is configured as scripts/build.sh does when it is not yet.
if(NOT EXISTS "${TREE}/CMakeCache.txt")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${TREE}" -G "Unix Makefiles"
      "-DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/toolchain-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    RESULT_VARIABLE configured OUTPUT_QUIET)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the 64-bit tree ${TREE} could not be configured")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${TREE}" --target ${TARGET} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "${TARGET} of the 64-bit tree ${TREE} could not be built")
endif()
