# bl_add_fuzzer(<name> SOURCES ... LIBS ...)
# One libFuzzer target fuzz_<name> in <build>/fuzz/. Every target may use the shared
# tests/support/FuzzSupport.h, which can give it a QApplication on the offscreen platform, so each
# links Qt Widgets. The target bl_fuzzers builds them all.
add_custom_target(bl_fuzzers)

function(bl_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS} Qt6::Widgets)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(bl_fuzzers ${target})
endfunction()

foreach(dir archive link multiboot core app)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/${dir}/fuzz ${CMAKE_BINARY_DIR}/tests/${dir}/fuzz)
endforeach()
