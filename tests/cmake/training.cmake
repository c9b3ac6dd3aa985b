# Smoke tests of the training and evaluation tools: a few seconds each on a
# handful of pictures; skipped (exit 77) when the data sets or the extracted
# face-free pictures are absent.
# The training folder is configured after this one, so its targets are named
# here by the same conditions that build them.
if(LYNFACE_BUILD_TRAINING AND EXISTS ${PROJECT_SOURCE_DIR}/training/CMakeLists.txt)
  add_executable(lynface_training_tests ${PROJECT_SOURCE_DIR}/training/tests/boost_test.cc
                 ${PROJECT_SOURCE_DIR}/training/tests/mouth_scan_test.cc
                 ${PROJECT_SOURCE_DIR}/training/tests/windows_test.cc
                 ${PROJECT_SOURCE_DIR}/training/common/mouth_scan.cc
                 ${PROJECT_SOURCE_DIR}/training/tests/label_cache_test.cc
                 ${PROJECT_SOURCE_DIR}/training/common/label_cache.cc
                 ${PROJECT_SOURCE_DIR}/training/common/datasets.cc)
  target_link_libraries(lynface_training_tests PRIVATE lynface_boost lynFaceEngine_static GTest::gtest
                        GTest::gtest_main)
  gtest_discover_tests(lynface_training_tests DISCOVERY_TIMEOUT 60)
endif()
find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs objdetect)
find_package(dlib QUIET)
set(_lf_training_tools OFF)
if(LYNFACE_BUILD_TRAINING AND OpenCV_FOUND AND dlib_FOUND)
  set(_lf_training_tools ON)
endif()
if(_lf_training_tools)
  add_test(NAME training_train_face_smoke
    COMMAND lynface_train_face --skip-if-missing --quiet --sets helen --max-faces 40
            --max-neg-pictures 12 --neg 400 --edge-neg 300 --face-neg 200 --edge-copies 0.3 --substitute 0.5 --per-face 1 --stage-sizes 4,6 --thresholds 300,400
            --keep 0.95,0.95 --threads 2 --out ${CMAKE_CURRENT_BINARY_DIR}/smoke_face.bin)
  set_tests_properties(training_train_face_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    FIXTURES_SETUP smoke_face_table)
  # The same stages read back, only the codes beyond the edge set again.
  add_test(NAME training_train_face_recode_smoke
    COMMAND lynface_train_face --skip-if-missing --quiet --sets helen --max-faces 40
            --max-neg-pictures 12 --per-face 1 --stage-sizes 4,6 --thresholds 300,400 --keep 0.95,0.95
            --threads 2 --recode ${CMAKE_CURRENT_BINARY_DIR}/smoke_face.bin --substitute 0.6
            --substitute-from 4 --substitute-zone 0,4,11,23,0.55 --out ${CMAKE_CURRENT_BINARY_DIR}/smoke_face_recoded.bin)
  set_tests_properties(training_train_face_recode_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    FIXTURES_REQUIRED smoke_face_table)
endif()
if(_lf_training_tools)
  add_test(NAME training_eval_faces_smoke
    COMMAND lynface_eval_faces --skip-if-missing --sets helen-test --limit 4 --threads 2
            --out ${CMAKE_CURRENT_BINARY_DIR}/smoke_eval)
  set_tests_properties(training_eval_faces_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "\\| haar-default \\| 4 \\|")
endif()
if(_lf_training_tools)
  add_test(NAME training_labels_smoke
    COMMAND lynface_labels --agreement-only --limit 3 --quiet --threads 2
            --cache ${CMAKE_CURRENT_BINARY_DIR}/smoke_labels)
  set_tests_properties(training_labels_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "\\| helen-test \\| 3 \\|")
endif()
if(_lf_training_tools)
  # Face state: a few pictures each, labels in a cache of their own.
  add_test(NAME training_train_closed_eyes_smoke
    COMMAND lynface_train_closed_eyes --max-items 24 --no-helen --jitter-copies 0 --offset-copies 1
            --threads 2
            --cache ${CMAKE_CURRENT_BINARY_DIR}/smoke_state --out ${CMAKE_CURRENT_BINARY_DIR}/smoke_bd.bin)
  set_tests_properties(training_train_closed_eyes_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
    PASS_REGULAR_EXPRESSION "wrote .*smoke_bd.bin")
  add_test(NAME training_train_closed_eyes_folds_smoke
    COMMAND lynface_train_closed_eyes --max-items 24 --no-helen --jitter-copies 1 --ours-copies 2
            --scale-jitter 0.1 --folds 2 --threads 2 --operating face-accuracy --open-weight 0.4
            --variants mirror,blur:1,jpeg:50,rotate:5,resize:0.8 --variant-copies 1 --variants-closed
            --cache ${CMAKE_CURRENT_BINARY_DIR}/smoke_state --out ${CMAKE_CURRENT_BINARY_DIR}/smoke_bd_folds.bin)
  set_tests_properties(training_train_closed_eyes_folds_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
    PASS_REGULAR_EXPRESSION "faces accurate .*floor chosen: .*from the other folds: accuracy .*wrote .*smoke_bd_folds.bin")
  add_test(NAME training_train_expression_smoke
    COMMAND lynface_train_expression --sets ck48 --max-items 24 --epochs 1 --jitter-copies 0
            --calibrate --ema 0.99 --balance 0.5 --select smile --threads 2 --cache ${CMAKE_CURRENT_BINARY_DIR}/smoke_state
            --out ${CMAKE_CURRENT_BINARY_DIR}/smoke_fer.bin)
  set_tests_properties(training_train_expression_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
    PASS_REGULAR_EXPRESSION "integer codes differ")
  add_test(NAME training_eval_state_smoke
    COMMAND lynface_eval_state --limit 12 --threads 2 --cache ${CMAKE_CURRENT_BINARY_DIR}/smoke_state)
  set_tests_properties(training_eval_state_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240
    PASS_REGULAR_EXPRESSION "Four codes, ck48")
  add_test(NAME training_train_mouth_smoke
    COMMAND lynface_train_mouth --skip-if-missing --sets helen --max-faces 20 --neg-boxes 20
            --max-pos 3000 --max-neg 6000 --keep-mouth 0.9,0.9,0.9 --keep-corners 0.9,0.9,0.9
            --threads 2 --out-mouth ${CMAKE_CURRENT_BINARY_DIR}/smoke_mouth.bin
            --out-corners ${CMAKE_CURRENT_BINARY_DIR}/smoke_corners.bin)
  set_tests_properties(training_train_mouth_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "wrote [^\n]*smoke_corners.bin")
  add_test(NAME training_eval_mouth_smoke
    COMMAND lynface_eval_mouth --skip-if-missing --sets helen --limit 4 --no-peers --threads 2)
  set_tests_properties(training_eval_mouth_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "\\| ours, ground-truth boxes +\\| +4 \\|")
endif()
if(_lf_training_tools)
  # Eye table: a few faces with every option that cuts extra windows, and the
  # held-out evaluation with its per-face dump.
  add_test(NAME training_train_eyes_smoke
    COMMAND lynface_train_eyes --skip-if-missing --sets helen --max-faces 12 --neg-boxes 20
            --max-pos 3000 --max-neg 6000 --keep 0.9,0.9,0.9 --threads 2 --holdout --mirror-faces
            --small-copies 2 --small-eyes 8,20 --small-jpeg 70,90 --small-shift 0.5,0.5
            --small-boxes 3,60 --large-shift -0.5,0,20,40 --detector-boxes --detector-modes 1:3,0:1
            --out ${CMAKE_CURRENT_BINARY_DIR}/smoke_eyes.bin)
  set_tests_properties(training_train_eyes_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "wrote [^\n]*smoke_eyes.bin")
  add_test(NAME training_eval_eyes_smoke
    COMMAND lynface_eval_eyes --skip-if-missing --sets helen --split val --limit 4 --no-peers
            --threads 1 --dump ${CMAKE_CURRENT_BINARY_DIR}/smoke_eyes_dump.txt)
  set_tests_properties(training_eval_eyes_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "\\| ours, ground-truth boxes +\\| +4 \\|")
  # Closed eyes among the positives (a few faces, their own boxes), and the
  # placement figures on the face-state set's faces.
  add_test(NAME training_train_eyes_closed_smoke
    COMMAND lynface_train_eyes --skip-if-missing --sets helen,eyes-closed --max-faces 12 --max-labelled 6
            --closed-boxes 3 --neg-boxes 20 --max-pos 3000 --max-neg 6000 --keep 0.9,0.9,0.9 --threads 2
            --mirror-faces --small-copies 2 --detector-boxes --out ${CMAKE_CURRENT_BINARY_DIR}/smoke_eyes_closed.bin)
  set_tests_properties(training_train_eyes_closed_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "closed eyes, training split \\(dlib labels\\): [1-6] faces.*wrote [^\n]*smoke_eyes_closed.bin")
  add_test(NAME training_eval_eyes_state_smoke
    COMMAND lynface_eval_eyes --skip-if-missing --sets eyes --split val --limit 6 --no-peers --threads 1)
  set_tests_properties(training_eval_eyes_state_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "eyes/closed, validation split: [0-9]+ faces.*eyes/open, validation, ground-truth boxes")
endif()
find_package(Eigen3 3.3 QUIET NO_MODULE)
find_package(OpenCV QUIET COMPONENTS face)
if(_lf_training_tools AND Eigen3_FOUND AND OpenCV_FOUND)
  add_test(NAME training_train_recog_smoke
    COMMAND lynface_train_recog --skip-if-missing --quiet --max-pictures 240 --threads 2
            --out ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(training_train_recog_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
    PASS_REGULAR_EXPRESSION "wrote QUOR_FR2_v1102.bin")
  add_test(NAME training_eval_recog_smoke
    COMMAND lynface_eval_recog --skip-if-missing --max-pictures 240 --folds 1 --no-peers
            --no-detector --threads 2)
  set_tests_properties(training_eval_recog_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
    PASS_REGULAR_EXPRESSION "\\| mode 4 \\(fused\\) \\| 75; 768 \\|")
  # Pairs drawn from the fusion's mixtures (no data): the different-persons
  # weights recovered from K must form a distribution.
  add_test(NAME training_eval_recog_mixtures_smoke
    COMMAND lynface_eval_recog --mixtures 20000)
  set_tests_properties(training_eval_recog_mixtures_smoke PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "different-persons mixture: 6 components, weights sum to 1\\.0000")
endif()
if(_lf_training_tools)
  add_test(NAME training_eval_orient_smoke
    COMMAND lynface_eval_orient --skip-if-missing --sets helen-test --limit 3)
  set_tests_properties(training_eval_orient_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "\\| helen-test \\| 270 \\|")
endif()
