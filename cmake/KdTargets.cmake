# Helpers shared by the layer folders: every .cpp in a layer folder belongs to its library, and
# every *Test.cpp in a test folder becomes its own test binary, so adding a file needs no CMake edit.
# A main.cpp in a layer folder is a program's entry point, not part of the library.

include(${CMAKE_CURRENT_LIST_DIR}/KdLayers.cmake)

# The include folder of the layer that holds src/<folder>: a folder in the build tree with a link
# to each source folder of that layer only, so that a layer's library sees its own layer and,
# through the libraries it links, the layers below it, and nothing above.
function(kd_layer_include_dir folder out)
  foreach(layer ${KD_LAYERS})
    string(REPLACE "+" ";" members ${layer})
    if(folder IN_LIST members)
      string(REPLACE "+" "-" dir_name ${layer})
      set(dir ${CMAKE_BINARY_DIR}/layer-include/${dir_name})
      foreach(member ${members})
        if(EXISTS ${PROJECT_SOURCE_DIR}/src/${member} AND NOT EXISTS ${dir}/${member})
          file(MAKE_DIRECTORY ${dir})
          file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${member} ${dir}/${member} SYMBOLIC)
        endif()
      endforeach()
      set(${out} ${dir} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "src/${folder} is in no layer of KD_LAYERS (cmake/KdTargets.cmake)")
endfunction()

# EXCLUDE: subfolders whose files are not the library's (a module the program loads on its own).
function(kd_layer_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  kd_layer_include_dir(${folder} include_dir)
  if(srcs)
    add_library(${name} ${srcs})  # shared with BUILD_SHARED_LIBS (the test builds)
    target_include_directories(${name} PUBLIC ${include_dir})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()  # a layer with headers only so far
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_dir})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test binary per *Test.cpp file of the calling folder, linked with the given libraries.
# NEEDS: targets the tests run (kdtool), built before them. With KD_TEST_LABEL set, only the
# files that carry that label are built and registered. MAIN: a library with the tests' main() in
# place of GoogleTest's; ENV: one variable the tests run with.
function(kd_add_tests prefix)
  cmake_parse_arguments(ARG "" "MAIN;ENV" "DEPS;NEEDS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${prefix}_${base})
    # A test file that holds the line "// ctest-label: threads" also runs in the ThreadSanitizer build.
    file(STRINGS ${src} label_lines REGEX "^// ctest-label: ")
    set(labels "")
    foreach(line ${label_lines})
      string(REGEX REPLACE "^// ctest-label: *" "" label "${line}")
      list(APPEND labels ${label})
    endforeach()
    if(KD_TEST_LABEL AND NOT KD_TEST_LABEL IN_LIST labels)
      continue()
    endif()
    add_executable(${target} ${src})
    if(ARG_MAIN)
      target_link_libraries(${target} PRIVATE ${ARG_DEPS} ${ARG_MAIN} GTest::gtest GTest::gmock)
    else()
      target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    endif()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    # The source and binary folders reach the tests as compile definitions.
    target_compile_definitions(${target} PRIVATE
      KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    if(ARG_NEEDS)
      add_dependencies(${target} ${ARG_NEEDS})
    endif()
    add_dependencies(kd_tests ${target})
    set(props "")
    if(labels)
      list(APPEND props LABELS "${labels}")
    endif()
    if(ARG_ENV)
      list(APPEND props ENVIRONMENT "${ARG_ENV}")
    endif()
    if(props)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
