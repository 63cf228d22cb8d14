# Helpers shared by the layer folders: every .cpp in a layer folder belongs to its library, and
# every *Test.cpp in a test folder becomes its own test binary, so adding a file needs no CMake edit.

function(kd_layer_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()  # a layer with headers only so far
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test binary per *Test.cpp file of the calling folder, linked with the given libraries.
function(kd_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${prefix}_${base})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    # A test file that holds the line "// ctest-label: threads" also runs in the ThreadSanitizer build.
    file(STRINGS ${src} label_lines REGEX "^// ctest-label: ")
    set(labels "")
    foreach(line ${label_lines})
      string(REGEX REPLACE "^// ctest-label: *" "" label "${line}")
      list(APPEND labels ${label})
    endforeach()
    # The source and binary folders reach the tests as compile definitions (above).
    if(labels)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
