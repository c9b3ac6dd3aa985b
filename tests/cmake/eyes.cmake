# Smoke test of `lynface detect --eyes` (the helper comes from detect.cmake).
if(LYNFACE_BUILD_TOOLS AND COMMAND lynface_detect_test)
  lynface_detect_test(cli_detect_eyes_json
    "$<TARGET_FILE:lynface> detect --eyes --json @D@/grey.pgm && $<TARGET_FILE:lynface> detect --eyes @D@/grey.pgm"
    "^\\{\"file\": \"[^\"]*grey.pgm\", \"width\": 64, \"height\": 48, \"faces\": \\[\\]\\}\n.*grey.pgm: 64x48, 0 faces")
endif()
