# Tests of the battle world, included by the program's CMakeLists.
set(_world ${CMAKE_CURRENT_LIST_DIR})
plat_add_gtest(brumly_vector_tests
  SOURCES ${_world}/tests/vector_test.cpp ${_world}/vector.cpp)
plat_add_gtest(brumly_world_tests
  SOURCES ${_world}/tests/world_test.cpp
  LIBS brumly_core plat_testkit)
add_dependencies(brumly_world_tests sampledata)  # the battle on the sample meshes
plat_add_gtest(brumly_world_e2e_tests SOURCES ${_world}/tests/world_e2e_test.cpp LIBS plat_testkit LABELS gui)
# The runner it shares with the program's own end-to-end tests.
target_include_directories(brumly_world_e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
add_dependencies(brumly_world_e2e_tests brumly sampledata)
