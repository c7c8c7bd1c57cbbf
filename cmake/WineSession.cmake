# The Wine session of a ctest run as a CTest fixture, wine_session: its set-up test starts the
# session (or joins the one that is up) before the first test that requires the fixture, and its
# clean-up test lets the session go after the last one, so the Wine tests of a direct `ctest`
# (any -j, any selection) share one session that no test's end stops under the others. Both run
# tools/wine-session, whose caller is then ctest itself: the session stays up while that ctest
# runs, and after it while another user (tools/run-tests, a ctest of the other build) holds it.
# cmake/KV.cmake includes it for the build; the harness's test of the fixture builds a small
# project of its own with it.
set(KV_WINE_SESSION_FIXTURE wine_session)
get_filename_component(KV_WINE_SESSION_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-session ABSOLUTE)

# kv_wine_session_fixture(): the fixture's set-up and clean-up tests, in the calling directory.
function(kv_wine_session_fixture)
  add_test(NAME wine_session.start COMMAND ${KV_WINE_SESSION_TOOL} start)
  # A prefix's first session boots it: three Wine programs of ten minutes at most.
  set_tests_properties(wine_session.start PROPERTIES FIXTURES_SETUP ${KV_WINE_SESSION_FIXTURE} TIMEOUT 1900)
  add_test(NAME wine_session.stop COMMAND ${KV_WINE_SESSION_TOOL} stop)
  set_tests_properties(wine_session.stop PROPERTIES FIXTURES_CLEANUP ${KV_WINE_SESSION_FIXTURE} TIMEOUT 120)
endfunction()

# kv_wine_tests(TEST...): tests of the calling directory that run Wine programs in the session.
function(kv_wine_tests)
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED ${KV_WINE_SESSION_FIXTURE})
endfunction()
