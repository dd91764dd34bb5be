# The fuzzing configuration: clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over every library, the harnesses in fuzz/
# linked with libFuzzer's main. Any other compiler turns PLAT_FUZZ off
# (with one line saying why), so a normal build is never affected.
include(CheckCXXSourceCompiles)

set(_plat_fuzz_ok OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles("
    #include <cstddef>
    #include <cstdint>
    extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
    PLAT_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(PLAT_HAVE_LIBFUZZER)
    set(_plat_fuzz_ok ON)
  endif()
endif()

if(NOT _plat_fuzz_ok)
  message(STATUS "PLAT_FUZZ: ${CMAKE_CXX_COMPILER_ID} has no libFuzzer; the fuzz harnesses are not built")
  set(PLAT_FUZZ OFF CACHE BOOL "" FORCE)
else()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
