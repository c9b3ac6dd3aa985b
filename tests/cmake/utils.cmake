# Smoke test of `lynface still` on pictures the test draws itself.
if(LYNFACE_BUILD_TOOLS AND Python3_FOUND)
  add_test(NAME cli_still
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/still_smoke.py
            "${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface>")
  set_tests_properties(cli_still PROPERTIES ENVIRONMENT "LYNFACE_LOG=silent")
endif()

# Smoke test of `lynface gaze` and `lynface bestphoto` on drawn frames.
if(LYNFACE_BUILD_TOOLS AND Python3_FOUND)
  add_test(NAME cli_gaze_bestphoto
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gaze_bestphoto_smoke.py
            "${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface>")
  set_tests_properties(cli_gaze_bestphoto PROPERTIES ENVIRONMENT "LYNFACE_LOG=silent" TIMEOUT 60)
endif()
