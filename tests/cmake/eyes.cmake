# Smoke test of `lynface detect --eyes` (the helper comes from detect.cmake).
if(LYNFACE_BUILD_TOOLS AND COMMAND lynface_detect_test)
  lynface_detect_test(cli_detect_eyes_json
    "${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface> detect --eyes --json @D@/grey.pgm && ${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface> detect --eyes @D@/grey.pgm"
    "^\\{\"file\": \"[^\"]*grey.pgm\", \"width\": 64, \"height\": 48, \"faces\": \\[\\]\\}\n.*grey.pgm: 64x48, 0 faces")
endif()

# On a real photograph (skipped without the shared data sets): the one face
# gains two eye centres (x between 100 and 199 in this 320 x 240 picture).
if(LYNFACE_BUILD_TOOLS)
  set(_pic ${PROJECT_SOURCE_DIR}/../shared/datasets/samples/pictures/obama_small.jpg)
  add_test(NAME cli_detect_eyes_sample
    COMMAND sh -c "if [ -f '${_pic}' ]; then ${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface> detect --eyes --json '${_pic}'; else echo SKIP; fi")
  set_tests_properties(cli_detect_eyes_sample PROPERTIES
    PASS_REGULAR_EXPRESSION "\"eyes\": \\{\"left\": \\[1[0-9][0-9], [0-9]+\\], \"right\": \\[1[0-9][0-9], [0-9]+\\]\\}"
    SKIP_REGULAR_EXPRESSION "^SKIP")
endif()

# `lynface detect --mouth`: JSON faces gain "mouth" and "corners" (null when
# not found; on the sample photograph the mouth lies below the eyes).
if(LYNFACE_BUILD_TOOLS AND COMMAND lynface_detect_test)
  lynface_detect_test(cli_detect_mouth_json
    "${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface> detect --mouth --json @D@/grey.pgm && ${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface> detect --mouth @D@/grey.pgm"
    "^\\{\"file\": \"[^\"]*grey.pgm\", \"width\": 64, \"height\": 48, \"faces\": \\[\\]\\}\n.*grey.pgm: 64x48, 0 faces")
endif()
if(LYNFACE_BUILD_TOOLS)
  set(_pic ${PROJECT_SOURCE_DIR}/../shared/datasets/samples/pictures/obama_small.jpg)
  add_test(NAME cli_detect_mouth_sample
    COMMAND sh -c "if [ -f '${_pic}' ]; then ${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface> detect --mouth --json '${_pic}'; else echo SKIP; fi")
  set_tests_properties(cli_detect_mouth_sample PROPERTIES
    PASS_REGULAR_EXPRESSION "\"eyes\": \\{[^}]*\\}, \"mouth\": \\{\"x\": 1[0-9][0-9], \"y\": [0-9]+, \"w\": [0-9]+, \"h\": [0-9]+\\}, \"corners\": "
    SKIP_REGULAR_EXPRESSION "^SKIP")
endif()
