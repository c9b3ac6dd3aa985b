# Smoke tests of the gaze and best-photo evaluations on a handful of pictures;
# skipped (exit 77) without the data sets. _lf_training_tools comes from
# training.cmake, included before this file.
if(_lf_training_tools)
  add_test(NAME training_eval_gaze_smoke
    COMMAND lynface_eval_gaze --skip-if-missing --limit 2)
  set_tests_properties(training_eval_gaze_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    ENVIRONMENT "LYNFACE_LOG=silent" PASS_REGULAR_EXPRESSION "\\| HELEN test +\\| +32 \\|")
  add_test(NAME training_eval_bestphoto_smoke
    COMMAND lynface_eval_bestphoto --skip-if-missing --bursts 3)
  set_tests_properties(training_eval_bestphoto_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    ENVIRONMENT "LYNFACE_LOG=silent" PASS_REGULAR_EXPRESSION "Best photo on 3 synthetic bursts")
endif()
