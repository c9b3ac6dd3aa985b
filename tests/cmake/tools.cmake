# Smoke tests of the lynface tool.
if(TARGET lynface)
  add_test(NAME cli_help COMMAND lynface help)
  add_test(NAME cli_unknown_command_fails COMMAND lynface no-such-command)
  set_tests_properties(cli_unknown_command_fails PROPERTIES WILL_FAIL TRUE)
endif()
