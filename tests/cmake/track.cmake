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
    # Small faces in compressed 640 x 360 frames: the service's default search
    # starts above them; with --coverage 2 both are tracked from the first
    # detection on.
    set(_small ${CMAKE_BINARY_DIR}/tests/track_smoke_small)
    add_test(NAME cli_track_synth_small
             COMMAND lynface track-synth --shared ${PROJECT_SOURCE_DIR}/../shared --frames 12 small ${_small})
    set_tests_properties(cli_track_synth_small PROPERTIES FIXTURES_SETUP track_small)
    add_test(NAME cli_track_small_faces
             COMMAND lynface track --max-faces 2 --interval 10 --coverage 2 --truth ${_small}/truth.txt ${_small})
    set_tests_properties(cli_track_small_faces PROPERTIES FIXTURES_REQUIRED track_small
      PASS_REGULAR_EXPRESSION "truth face 1: covered in 1[0-2] of 12 frames.*truth face 2: covered in 1[0-2] of 12 frames")
  endif()
endif()

# Any orientation: the four-direction search and the rotation-aware tracker.
if(LYNFACE_BUILD_TOOLS)
  add_test(NAME cli_detect_orientation_bad_value
           COMMAND lynface detect --orientation sideways ${PROJECT_SOURCE_DIR}/README.md)
  set_tests_properties(cli_detect_orientation_bad_value PROPERTIES WILL_FAIL TRUE)
  set(_sample ${PROJECT_SOURCE_DIR}/../shared/datasets/samples/pictures/obama_small.jpg)
  if(EXISTS ${_sample})
    add_test(NAME cli_detect_orientation_any
             COMMAND lynface detect --orientation any --eyes --json ${_sample})
    set_tests_properties(cli_detect_orientation_any PROPERTIES
      PASS_REGULAR_EXPRESSION "\"angle\": 0, \"eyes\": \\{\"left\"")
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/../shared/datasets/lfw/faces)
    set(_turn ${CMAKE_BINARY_DIR}/tests/track_smoke_turn90)
    add_test(NAME cli_track_synth_turn90
             COMMAND lynface track-synth --shared ${PROJECT_SOURCE_DIR}/../shared --frames 8 turn90 ${_turn})
    set_tests_properties(cli_track_synth_turn90 PROPERTIES FIXTURES_SETUP track_turn90)
    add_test(NAME cli_track_rotation_aware
             COMMAND lynface track --rotation-aware --max-faces 2 --interval 10 --truth ${_turn}/truth.txt ${_turn})
    set_tests_properties(cli_track_rotation_aware PROPERTIES FIXTURES_REQUIRED track_turn90
      PASS_REGULAR_EXPRESSION "\"angle\": 90.*truth face 1: covered in [1-9]|truth face 1: covered in [1-9].*\"angle\": 90")
  endif()
endif()
if(LYNFACE_BUILD_TOOLS AND EXISTS ${_sample})
  add_test(NAME cli_detect_orientation_any_mouth
           COMMAND lynface detect --orientation any --mouth ${_sample})
  set_tests_properties(cli_detect_orientation_any_mouth PROPERTIES
    PASS_REGULAR_EXPRESSION "mouth: x=[0-9]+")
endif()
