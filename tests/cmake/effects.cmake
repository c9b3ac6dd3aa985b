# Smoke tests of the effect commands on pictures and packages they draw and
# build themselves (lynface effects-demo, lynface mask-pack).
# The tool target is defined after tests/, so test the option, not the target.
if(LYNFACE_BUILD_TOOLS)
  set(_fx ${CMAKE_CURRENT_BINARY_DIR}/effects_smoke)
  add_test(NAME cli_effects_demo COMMAND lynface effects-demo ${_fx})
  set_tests_properties(cli_effects_demo PROPERTIES FIXTURES_SETUP effects_pictures)
  add_test(NAME cli_mask_pack_text
    COMMAND lynface mask-pack ${_fx}/p.conf --format 512 --desc ${_fx}/masks.txt)
  add_test(NAME cli_mask_pack_binary
    COMMAND lynface mask-pack ${_fx}/p.bnry --format 16
            --mask glasses=${_fx}/glasses0.png@24,16,72,16,48,80)
  set_tests_properties(cli_mask_pack_text cli_mask_pack_binary PROPERTIES
    FIXTURES_REQUIRED effects_pictures FIXTURES_SETUP effects_packages)
  set(_eyes --eyes 130,100,190,100)
  add_test(NAME cli_mask_still
    COMMAND lynface mask ${_fx}/face.png ${_fx}/mask.png --package ${_fx}/p.conf --mask 0 ${_eyes})
  add_test(NAME cli_mask_animation
    COMMAND lynface mask ${_fx}/face.png ${_fx}/anim.png --package ${_fx}/p.conf --mask 1
            --frames 3 --rate 5 ${_eyes})
  add_test(NAME cli_mask_binary_422
    COMMAND lynface mask ${_fx}/face.png ${_fx}/mask422.png --package ${_fx}/p.bnry --format 16
            --mask 0 ${_eyes})
  set_tests_properties(cli_mask_still cli_mask_animation cli_mask_binary_422 PROPERTIES
    FIXTURES_REQUIRED "effects_pictures;effects_packages"
    PASS_REGULAR_EXPRESSION "result [1-9][0-9]*, [1-9][0-9]* pixel")
  add_test(NAME cli_beautify
    COMMAND lynface beautify ${_fx}/face.png ${_fx}/beauty.png --level 5 ${_eyes})
  set_tests_properties(cli_beautify PROPERTIES FIXTURES_REQUIRED effects_pictures
    PASS_REGULAR_EXPRESSION "1 face\\(s\\), level 5, [1-9][0-9]* pixel")
  add_test(NAME cli_warp_eyes
    COMMAND lynface warp ${_fx}/face.png ${_fx}/warp.png --part eyes --strength 80 ${_eyes})
  add_test(NAME cli_warp_mouth
    COMMAND lynface warp ${_fx}/face.png ${_fx}/warpm.png --part mouth --strength -60 ${_eyes})
  set_tests_properties(cli_warp_eyes cli_warp_mouth PROPERTIES FIXTURES_REQUIRED effects_pictures
    PASS_REGULAR_EXPRESSION "strength -?[0-9]+, [1-9][0-9]* pixel")
  # Bad input: a clear message and a non-zero exit.
  add_test(NAME cli_mask_missing_package
    COMMAND lynface mask ${_fx}/face.png ${_fx}/x.png --package ${_fx}/none.conf --mask 0 ${_eyes})
  add_test(NAME cli_beautify_missing_picture
    COMMAND lynface beautify ${_fx}/none.png ${_fx}/x.png)
  add_test(NAME cli_warp_bad_strength
    COMMAND lynface warp ${_fx}/face.png ${_fx}/x.png --part face --strength 101 --face 1,1,9,9)
  add_test(NAME cli_mask_pack_odd_frame
    COMMAND lynface mask-pack ${_fx}/odd.conf --format 512 --mask m=${_fx}/face.png+${_fx}/glasses0.png@1,2,3,4,5,6)
  # 256 letters fit a text record but not a binary one (zero-terminated in 256 bytes).
  string(REPEAT A 256 _seq256)
  add_test(NAME cli_mask_pack_binary_long_sequence
    COMMAND lynface mask-pack ${_fx}/long.bnry --format 512
            --mask m=${_fx}/glasses0.png@24,16,72,16,48,80@${_seq256}/A/-/1)
  # A missing configuration is named as such (not as a missing data file).
  add_test(NAME cli_mask_missing_configuration_named
    COMMAND lynface mask ${_fx}/face.png ${_fx}/x.png --package ${_fx}/none.conf --mask 0 ${_eyes})
  set_tests_properties(cli_mask_missing_configuration_named PROPERTIES FIXTURES_REQUIRED effects_pictures
    PASS_REGULAR_EXPRESSION "none.conf: cannot read the package configuration \\(No such file or directory\\)")
  set_tests_properties(cli_mask_missing_package cli_beautify_missing_picture cli_warp_bad_strength
    cli_mask_pack_odd_frame cli_mask_pack_binary_long_sequence PROPERTIES WILL_FAIL TRUE FIXTURES_REQUIRED effects_pictures)
endif()
