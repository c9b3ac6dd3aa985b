# Smoke tests of lynface track and track-synth.
# The tools folder is added after tests, so test for the option, not the target.
if(LYNFACE_BUILD_TOOLS)
  set(_nv21 ${CMAKE_BINARY_DIR}/tests/track_smoke.nv21)
  add_test(NAME cli_track_make_nv21
           COMMAND ${CMAKE_COMMAND} -DOUT=${_nv21} -P ${PROJECT_SOURCE_DIR}/tests/track/write_nv21.cmake)
  set_tests_properties(cli_track_make_nv21 PROPERTIES FIXTURES_SETUP track_nv21)
  add_test(NAME cli_track_nv21 COMMAND lynface track --nv21 4 4 --interval 2 ${_nv21})
  set_tests_properties(cli_track_nv21 PROPERTIES FIXTURES_REQUIRED track_nv21
    PASS_REGULAR_EXPRESSION "\\{\"frame\": 2, \"faces\": \\[\\]\\}")
  add_test(NAME cli_track_nv21_partial_frame_fails COMMAND lynface track --nv21 6 6 ${_nv21})
  set_tests_properties(cli_track_nv21_partial_frame_fails PROPERTIES FIXTURES_REQUIRED track_nv21
    WILL_FAIL TRUE)
  add_test(NAME cli_track_missing_input_fails COMMAND lynface track ${CMAKE_BINARY_DIR}/no-such-folder)
  set_tests_properties(cli_track_missing_input_fails PROPERTIES WILL_FAIL TRUE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/../shared/datasets/lfw/faces)
    set(_seq ${CMAKE_BINARY_DIR}/tests/track_smoke_two)
    add_test(NAME cli_track_synth
             COMMAND lynface track-synth --shared ${PROJECT_SOURCE_DIR}/../shared --frames 6 two ${_seq})
    set_tests_properties(cli_track_synth PROPERTIES FIXTURES_SETUP track_seq)
    add_test(NAME cli_track_sequence
             COMMAND lynface track --max-faces 2 --interval 3 --truth ${_seq}/truth.txt
                     --annotate ${_seq}/annotated ${_seq})
    set_tests_properties(cli_track_sequence PROPERTIES FIXTURES_REQUIRED track_seq
      PASS_REGULAR_EXPRESSION "truth face 2: covered in [0-9]+ of 6 frames")
  endif()
endif()
