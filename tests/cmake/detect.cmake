# Smoke tests of `lynface detect`. Each test writes its own pictures (a black
# PGM and a file that is no picture) into a folder of its own.
# The tool target is defined after tests/, so test the option, not the target.
if(LYNFACE_BUILD_TOOLS)
  function(lynface_detect_test name script regex)
    set(d ${CMAKE_CURRENT_BINARY_DIR}/cli_detect/${name})
    file(MAKE_DIRECTORY ${d})
    set(mk "printf 'P5\\n64 48\\n255\\n' > ${d}/grey.pgm && head -c 3072 /dev/zero >> ${d}/grey.pgm && echo nonsense > ${d}/bad.jpg")
    string(REPLACE "@D@" "${d}" script "${script}")
    add_test(NAME ${name} COMMAND sh -c "${mk} && ${script}")
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${regex}")
  endfunction()
  set(_tool "${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface>")
  lynface_detect_test(cli_detect_json "${_tool} detect --json @D@/grey.pgm"
    "^\\{\"file\": \"[^\"]*grey.pgm\", \"width\": 64, \"height\": 48, \"faces\": \\[\\]\\}")
  lynface_detect_test(cli_detect_fddb_list_and_annotate
    "cp @D@/grey.pgm @D@/fold.jpg && printf 'grey.pgm\\nfold\\n' > @D@/list.txt && ${_tool} detect --fddb --threads 2 --list @D@/list.txt --root @D@ --annotate @D@/out && test -s @D@/out/grey.png"
    "^grey.pgm\n0\nfold\n0\n.*detection_ms [0-9.]+ pictures 2")
  # Bad pictures are named and fail the call; the good one is still printed.
  lynface_detect_test(cli_detect_bad_picture
    "${_tool} detect @D@/bad.jpg @D@/missing.png @D@/grey.pgm; echo exit=$?"
    "bad.jpg: .*missing.png: .*grey.pgm: 64x48, 0 faces.*exit=1")
  lynface_detect_test(cli_detect_partial_json "${_tool} detect --partial --json @D@/grey.pgm"
    "^\\{\"file\": \"[^\"]*grey.pgm\", \"width\": 64, \"height\": 48, \"faces\": \\[\\]\\}")
  add_test(NAME cli_detect_partial_and_second_pass_fail
    COMMAND lynface detect --partial --second-pass x.png)
  set_tests_properties(cli_detect_partial_and_second_pass_fail PROPERTIES WILL_FAIL TRUE)
  add_test(NAME cli_detect_bad_option COMMAND lynface detect --max-faces 0 x.png)
  set_tests_properties(cli_detect_bad_option PROPERTIES WILL_FAIL TRUE)
endif()

# Regression case on the photo with two people (skipped without the shared
# data sets): exactly the two faces, no box on a part of a face beside them.
if(LYNFACE_BUILD_TOOLS AND Python3_FOUND)
  add_test(NAME cli_detect_two_people
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/sample_faces.py
            "${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface>"
            ${PROJECT_SOURCE_DIR}/../shared/datasets/samples/pictures/two_people.jpg
            100 170 325,127 876,158)
  set_tests_properties(cli_detect_two_people PROPERTIES SKIP_REGULAR_EXPRESSION "^SKIP")
endif()

# The picture loader's refusals: size limit, truncated files, precise reasons.
if(LYNFACE_BUILD_TOOLS AND Python3_FOUND)
  add_test(NAME cli_picture_loader_refusals
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/picture_loader_smoke.py
            "${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface>")
  set_tests_properties(cli_picture_loader_refusals PROPERTIES ENVIRONMENT "LYNFACE_LOG=silent")
endif()
