# Smoke tests of `lynface detect --state` (skipped without the shared data
# sets): the sample photograph's face gains a state record in JSON and its
# named form in text; --annotate writes the picture.
if(LYNFACE_BUILD_TOOLS)
  set(_pic ${PROJECT_SOURCE_DIR}/../shared/datasets/samples/pictures/obama_small.jpg)
  add_test(NAME cli_detect_state_json
    COMMAND sh -c "if [ -f '${_pic}' ]; then ${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface> detect --state --json '${_pic}'; else echo SKIP; fi")
  set_tests_properties(cli_detect_state_json PROPERTIES
    PASS_REGULAR_EXPRESSION "\"eyes\": \\{[^}]*\\}, \"state\": \\{\"blink\": [0-3], \"wink\": [0-3], \"closed_scores\": \\[[0-9]+, [0-9]+\\], \"expression\": [0-3], \"expression_scores\": \\[[-0-9.e+]+, [-0-9.e+]+, [-0-9.e+]+, [-0-9.e+]+\\], \"glasses\": [01]\\}"
    SKIP_REGULAR_EXPRESSION "^SKIP")
  add_test(NAME cli_detect_state_text
    COMMAND sh -c "if [ -f '${_pic}' ]; then ${LYNFACE_TEST_RUNNER} $<TARGET_FILE:lynface> detect --state --annotate ${CMAKE_CURRENT_BINARY_DIR}/state_annotated '${_pic}' && test -s ${CMAKE_CURRENT_BINARY_DIR}/state_annotated/obama_small.png; else echo SKIP; fi")
  set_tests_properties(cli_detect_state_text PROPERTIES
    PASS_REGULAR_EXPRESSION "state: blink=(open|left closed|right closed|both closed) wink=(none|left|right|both closed) closed_scores=\\([0-9]+, [0-9]+\\) expression=(neutral|surprise|smile|negative) expression_scores=\\([0-9]+(\\.[0-9]+)?, [0-9]+(\\.[0-9]+)?, [0-9]+(\\.[0-9]+)?, [0-9]+(\\.[0-9]+)?\\) glasses=(yes|no)"
    SKIP_REGULAR_EXPRESSION "^SKIP")
endif()
