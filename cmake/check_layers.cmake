# SPDX-License-Identifier: GPL-2.0-or-later
# Fails when a source includes a header of a layer that is not below it, or
# when anything but the terminal layer includes curses.  Run by the build
# (target check_layers) with -DSOURCE_DIR=<project root>.
#
# The platform's layers are its folders, and so are the program's, lowest
# first: shared/ (program-wide state, what the modules do to the forms above
# them, the scrambled texts, the ready installation), the form modules one
# above the other, and at the top app/, the composition root (main, the main
# menu and every form put together), which alone may know every module and
# the terminal.  The scanner uses only the DOS layer.
#
# The scanner's layers are its folders too, lowest first: the report and
# its texts and the command line, the walk, the engine and the actions on a
# file, the scanning servers, the verdict cache, the validation codes and
# the quarantine, the settings files and the log of runs, the update of
# the signatures, and the run.  main.cpp at the top of scanner/ puts them
# together and may use them all.

set(allowed_dos      dos)
set(allowed_screen   dos screen)
set(allowed_terminal dos screen terminal)
set(allowed_forms    dos screen forms)

# The program's layers: each may use those of a lower rank and its own.
set(program_order "shared < settings < options, desktop < scanning < cleanreport < app")
set(rank_shared 0)
set(rank_settings 1)
set(rank_options 2)
set(rank_desktop 2)
set(rank_scanning 3)
set(rank_cleanreport 4)
set(rank_app 5)
set(program_folders shared settings options desktop scanning cleanreport app)
set(program_platform dos screen forms)

set(scanner_order "report, command_line < walk < engine, actions < servers, cache, integrity, quarantine < config, history < update < run")
set(scanner_rank_report 0)
set(scanner_rank_command_line 0)
set(scanner_rank_walk 1)
set(scanner_rank_engine 2)
set(scanner_rank_actions 2)
set(scanner_rank_servers 3)
set(scanner_rank_cache 3)
set(scanner_rank_integrity 3)
set(scanner_rank_quarantine 3)
set(scanner_rank_config 4)
set(scanner_rank_history 4)
set(scanner_rank_update 5)
set(scanner_rank_run 6)
set(scanner_folders report command_line walk engine actions servers cache integrity quarantine config history update run)
set(app_platform dos screen forms terminal)

set(violations "")

function(includes_of source result)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

set(program_folder_pattern "")
list(JOIN program_folders "|" program_folder_pattern)

foreach(layer IN ITEMS dos screen terminal forms)
  file(GLOB sources ${SOURCE_DIR}/platform/${layer}/*.h ${SOURCE_DIR}/platform/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    includes_of(${source} includes)
    foreach(line IN LISTS includes)
      if(line MATCHES "\"platform/([a-z_]+)/")
        list(FIND allowed_${layer} ${CMAKE_MATCH_1} found)
        if(found EQUAL -1)
          list(JOIN allowed_${layer} ", " allowed)
          list(APPEND violations "${source}: ${line} (layer ${layer} may use: ${allowed})")
        endif()
      elseif(line MATCHES "\"platform/[a-z_]+\\.h\"")
        list(APPEND violations "${source}: ${line} (platform headers live in a layer folder)")
      elseif(line MATCHES "\"(${program_folder_pattern}|scanner)/")
        list(APPEND violations "${source}: ${line} (the platform uses nothing of the programs)")
      endif()
      if(line MATCHES "curses" AND NOT layer STREQUAL "terminal")
        list(APPEND violations "${source}: ${line} (curses belongs to the terminal layer)")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(layer IN LISTS program_folders)
  file(GLOB sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    if(layer STREQUAL "app")
      set(platform_allowed ${app_platform})
    else()
      set(platform_allowed ${program_platform})
    endif()
    includes_of(${source} includes)
    foreach(line IN LISTS includes)
      if(line MATCHES "\"platform/([a-z_]+)/")
        list(FIND platform_allowed ${CMAKE_MATCH_1} found)
        if(found EQUAL -1)
          list(JOIN platform_allowed ", " allowed)
          list(APPEND violations "${source}: ${line} (${layer} may use of the platform: ${allowed})")
        endif()
      elseif(line MATCHES "\"(${program_folder_pattern})/")
        set(used ${CMAKE_MATCH_1})
        if(NOT used STREQUAL layer AND NOT rank_${used} LESS rank_${layer})
          list(APPEND violations "${source}: ${line} (${layer} may use only the layers below it: ${program_order})")
        endif()
      elseif(line MATCHES "\"scanner/")
        list(APPEND violations "${source}: ${line} (the scanner is a program of its own)")
      endif()
      if(line MATCHES "curses")
        list(APPEND violations "${source}: ${line} (curses belongs to the terminal layer)")
      endif()
    endforeach()
  endforeach()
endforeach()

# Every source of the scanner is main.cpp or in one of its layers, so that
# none escapes the check of the layers.
list(JOIN scanner_folders "|" scanner_folder_pattern)
file(GLOB_RECURSE sources ${SOURCE_DIR}/scanner/*.h ${SOURCE_DIR}/scanner/*.cpp)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative ${SOURCE_DIR}/scanner ${source})
  if(NOT relative STREQUAL "main.cpp" AND NOT relative MATCHES "^(${scanner_folder_pattern})/[^/]+$")
    list(APPEND violations "${source} (in none of the scanner's layers: ${scanner_order})")
  endif()
  includes_of(${source} includes)
  foreach(line IN LISTS includes)
    if((line MATCHES "\"platform/([a-z_]+)/" AND NOT CMAKE_MATCH_1 STREQUAL "dos")
       OR line MATCHES "\"(${program_folder_pattern})/" OR line MATCHES "curses")
      list(APPEND violations "${source}: ${line} (the scanner may use only platform/dos)")
    endif()
  endforeach()
endforeach()

foreach(layer IN LISTS scanner_folders)
  file(GLOB sources ${SOURCE_DIR}/scanner/${layer}/*.h ${SOURCE_DIR}/scanner/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    includes_of(${source} includes)
    foreach(line IN LISTS includes)
      if(line MATCHES "\"scanner/([a-z_]+)/")
        set(used ${CMAKE_MATCH_1})
        if(NOT DEFINED scanner_rank_${used})
          list(APPEND violations "${source}: ${line} (no layer of the scanner: ${scanner_order})")
        elseif(NOT used STREQUAL layer AND NOT scanner_rank_${used} LESS scanner_rank_${layer})
          list(APPEND violations "${source}: ${line} (scanner/${layer} may use only the layers below it: ${scanner_order})")
        endif()
      elseif(line MATCHES "\"scanner/")
        list(APPEND violations "${source}: ${line} (the scanner's headers live in a layer folder)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " message)
  message(FATAL_ERROR "Includes that climb out of their layer:\n  ${message}")
endif()
