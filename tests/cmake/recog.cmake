# Smoke test of the recognition subcommands of the lynface tool.
if(LYNFACE_BUILD_TOOLS AND Python3_FOUND)
  add_test(NAME cli_recognition
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/recog_smoke.py
            "${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface>" ${PROJECT_SOURCE_DIR}/tables/)
  set_tests_properties(cli_recognition PROPERTIES ENVIRONMENT "LYNFACE_LOG=silent")
endif()
