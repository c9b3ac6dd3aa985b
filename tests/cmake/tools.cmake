# Smoke tests of the lynface tool.
# The tools folder is added after tests, so test for the option, not the target.
if(LYNFACE_BUILD_TOOLS)
  add_test(NAME cli_help COMMAND lynface help)
  add_test(NAME cli_unknown_command_fails COMMAND lynface no-such-command)
  set_tests_properties(cli_unknown_command_fails PROPERTIES WILL_FAIL TRUE)
endif()
