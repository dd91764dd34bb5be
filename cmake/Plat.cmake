# Shared build helpers.

# Time limits of one test, by kind: a unit test gets about a minute, a test
# that opens windows or runs a whole program ("gui") a few minutes. A hang
# fails fast and by name. Sanitizer builds run slower and get twice as long.
set(PLAT_TEST_TIMEOUT_UNIT 60 CACHE STRING "seconds one unit test may take")
set(PLAT_TEST_TIMEOUT_GUI 240 CACHE STRING "seconds one window or end-to-end test may take")

# plat_add_gtest(target SOURCES... [LIBS ...] [LABELS ...])
# A GoogleTest executable registered with ctest. Tests that open windows
# carry the label "gui"; scripts/test runs them under its own Xvfb.
# Every test process is headless (PLAT_HEADLESS=1): no message box, dialog
# or file prompt can wait for a person, with or without a display. A test
# that wants the interactive path sets PLAT_HEADLESS=0 for the program it
# starts and drives the path through a fake (a script, PLAT_MODAL_FRAMES).
function(plat_add_gtest target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE plat_test_headless GTest::gtest GTest::gtest_main GTest::gmock ${A_LIBS})
  target_compile_definitions(${target} PRIVATE
    PLAT_BIN_DIR="${PLAT_BIN_DIR}"
    PLAT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PLAT_SAMPLEDATA_EXE="${PLAT_BIN_DIR}/sampledata")
  set(labels ${A_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # A failure in a suite's set-up makes GoogleTest print "[  SKIPPED ]" for
  # its tests; ctest must judge those runs by their exit status, not count
  # them as skipped.
  if("gui" IN_LIST labels)
    set(timeout ${PLAT_TEST_TIMEOUT_GUI})
  else()
    set(timeout ${PLAT_TEST_TIMEOUT_UNIT})
  endif()
  if(PLAT_SANITIZE)
    math(EXPR timeout "${timeout} * 2")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
               ENVIRONMENT "PLAT_HEADLESS=1"
               SKIP_REGULAR_EXPRESSION "PLAT_TEST_NEVER_SKIPPED")
endfunction()

# plat_add_benchmark(target SOURCES... [LIBS ...]): built, never run by ctest.
function(plat_add_benchmark target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${target} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE benchmark::benchmark benchmark::benchmark_main ${A_LIBS})
endfunction()

# plat_glut_wrap(target): a GLUT program gets the run controls (frame limit,
# screenshots, virtual clock, scripted input) without changing its code.
function(plat_glut_wrap target)
  target_link_libraries(${target} PRIVATE plat_glutwrap)
  target_link_options(${target} PRIVATE
    -Wl,--wrap=glutSwapBuffers
    -Wl,--wrap=glutDestroyWindow
    -Wl,--wrap=glutGet
    -Wl,--wrap=glutDisplayFunc
    -Wl,--wrap=glutIdleFunc
    -Wl,--wrap=glutKeyboardFunc
    -Wl,--wrap=glutKeyboardUpFunc
    -Wl,--wrap=glutSpecialFunc
    -Wl,--wrap=glutSpecialUpFunc
    -Wl,--wrap=glutMouseFunc
    -Wl,--wrap=glutMotionFunc
    -Wl,--wrap=glutPassiveMotionFunc
    -Wl,--wrap=glutReshapeFunc
    -Wl,--wrap=glutMainLoop
    -Wl,--wrap=glutCreateWindow
    -Wl,--wrap=glutFullScreen)
endfunction()
