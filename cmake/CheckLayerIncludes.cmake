cmake_minimum_required(VERSION 3.25)
# The include check of the test run: cmake -DSOURCE_DIR=<src folder> -P CheckLayerIncludes.cmake
# Fails, naming file, line and rule, on every #include in a layer folder that
#   - names a folder of a layer above it (calls go downward only; see KdLayers.cmake),
#   - names the test or tool code (fixtures/, tests/, tools/, kdtool/, bench/),
#   - climbs with "../" (a way round the layer's include folders),
#   - names a Qt header outside the Qt layer,
#   - names a POSIX or Linux system header (<unistd.h>, <sys/...>, ...) outside the platform layer;
# and on a source folder of src/ that belongs to no layer.
include(${CMAKE_CURRENT_LIST_DIR}/KdLayers.cmake)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src folder> -P CheckLayerIncludes.cmake")
endif()

set(all_folders "")
foreach(layer ${KD_LAYERS})
  string(REPLACE "+" ";" members ${layer})
  list(APPEND all_folders ${members})
endforeach()
set(never fixtures tests tools kdtool bench)
# The system's own headers beyond the C and C++ standard libraries.
set(system_header "^((sys|linux|asm|arpa|net|netinet|bits)/.*|(unistd|fcntl|dirent|dlfcn|poll|pwd|grp|spawn|termios|pthread|sched|semaphore|mntent|libgen|glob|fnmatch|syslog|strings|utime|netdb|ifaddrs|aio|mqueue|wordexp|ftw|execinfo|link|elf|libudev)\\.h)$")

set(problems "")
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry ${entries})
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry} AND NOT entry IN_LIST all_folders)
    list(APPEND problems "src/${entry}: a folder in no layer (add it to cmake/KdLayers.cmake)")
  endif()
endforeach()

set(below "")
foreach(layer ${KD_LAYERS})
  string(REPLACE "+" ";" members ${layer})
  set(allowed ${below} ${members})
  list(JOIN allowed ", " allowed_text)
  foreach(folder ${members})
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp
         ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.inc)
    list(SORT files)
    foreach(file ${files})
      file(STRINGS ${SOURCE_DIR}/${file} lines)
      set(number 0)
      foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
          continue()
        endif()
        set(name ${CMAKE_MATCH_1})
        set(where "src/${file}:${number}: #include ${name}")
        string(REGEX MATCH "^[^/]+" first "${name}")
        if(name MATCHES "(^|/)\\.\\.(/|$)")
          list(APPEND problems "${where}: climbs out of its folder with ../")
        elseif(name MATCHES "/" AND first IN_LIST never)
          list(APPEND problems "${where}: the program never includes test or tool code")
        elseif(name MATCHES "/" AND first IN_LIST all_folders AND NOT first IN_LIST allowed)
          list(APPEND problems "${where}: ${folder} may include ${allowed_text} only")
        elseif(NOT layer STREQUAL KD_QT_LAYER AND name MATCHES "^(Qt[A-Za-z0-9]*/|Q[A-Z][A-Za-z0-9]*$|Qt[A-Z][A-Za-z0-9]*$|qt[0-9]*/)")
          list(APPEND problems "${where}: Qt belongs to the top layer only")
        elseif(NOT layer STREQUAL KD_SYSTEM_LAYER AND name MATCHES "${system_header}")
          list(APPEND problems "${where}: system headers belong to the platform layer only")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(below ${allowed})
endforeach()

if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n" text)
  message("${text}")
  message(FATAL_ERROR "${count} include(s) break the layer rules (docs/architecture.md, Layers)")
endif()
message(STATUS "layer includes: every layer includes only itself and the layers below it")
