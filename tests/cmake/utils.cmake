# Smoke test of `lynface still` on pictures the test draws itself.
if(LYNFACE_BUILD_TOOLS AND Python3_FOUND)
  add_test(NAME cli_still
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/still_smoke.py
            $<TARGET_FILE:lynface>)
  set_tests_properties(cli_still PROPERTIES ENVIRONMENT "LYNFACE_LOG=silent")
endif()
