# Every include of the library goes down a floor of docs/architecture.md; the
# checker itself is shown to catch an upward include on a two-file tree.
if(Python3_FOUND)
  add_test(NAME include_floors
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_floors.py ${PROJECT_SOURCE_DIR})
  add_test(NAME include_floors_catches_an_upward_include
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_floors.py
            ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/floors)
  set_tests_properties(include_floors_catches_an_upward_include PROPERTIES
    PASS_REGULAR_EXPRESSION "engine/a.cc:1: includes \"track/b.h\": track \\(floor 2\\) is above engine")
endif()
