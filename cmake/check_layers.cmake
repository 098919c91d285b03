# Fails when a source of a platform layer includes a header of a layer that
# is not below it, or when anything but the terminal layer includes curses.
# Run by the build (target check_layers) with -DSOURCE_DIR=<project root>.

set(allowed_dos      dos)
set(allowed_screen   dos screen)
set(allowed_terminal dos screen terminal)
set(allowed_forms    dos screen forms)

set(violations "")
foreach(layer IN ITEMS dos screen terminal forms)
  file(GLOB sources ${SOURCE_DIR}/platform/${layer}/*.h ${SOURCE_DIR}/platform/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "\"platform/([a-z_]+)/")
        list(FIND allowed_${layer} ${CMAKE_MATCH_1} found)
        if(found EQUAL -1)
          list(APPEND violations "${source}: ${line} (layer ${layer} may use: ${allowed_${layer}})")
        endif()
      elseif(line MATCHES "\"platform/[a-z_]+\\.h\"")
        list(APPEND violations "${source}: ${line} (platform headers live in a layer folder)")
      endif()
      if(line MATCHES "curses" AND NOT layer STREQUAL "terminal")
        list(APPEND violations "${source}: ${line} (curses belongs to the terminal layer)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " message)
  message(FATAL_ERROR "Includes that climb out of their layer:\n  ${message}")
endif()
