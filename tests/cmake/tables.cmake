# The provenance notes of the trained tables name the sha256 of their table
# and of every table they were trained with; the shipped files must match
# (a table retrained without its dependents fails). The second test makes a
# copy whose eye note records another face table and expects the check to
# refuse it.
add_test(NAME tables_provenance_matches_files
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_tables.sh ${PROJECT_SOURCE_DIR}/tables)
set(_tc ${CMAKE_CURRENT_BINARY_DIR}/tables_copy)
add_test(NAME tables_provenance_catches_a_stale_input
  COMMAND sh -c "rm -rf '${_tc}' && mkdir -p '${_tc}' && cp '${PROJECT_SOURCE_DIR}'/tables/*.bin '${PROJECT_SOURCE_DIR}'/tables/*.md '${_tc}'/ && sed -i 's/^- input: `fd_face_cascade.bin` sha256 `[0-9a-f]*`/- input: `fd_face_cascade.bin` sha256 `0000000000000000000000000000000000000000000000000000000000000000`/' '${_tc}'/ed_eye_cascade.md && bash '${PROJECT_SOURCE_DIR}'/scripts/check_tables.sh '${_tc}'")
set_tests_properties(tables_provenance_catches_a_stale_input PROPERTIES
  PASS_REGULAR_EXPRESSION "ed_eye_cascade.md: trained with fd_face_cascade.bin of sha256 0+, but the shipped")
