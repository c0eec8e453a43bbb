# The layers of the program, lowest first. A library links only the libraries below it; a call
# that must go up goes through a services table that the top layer fills at start-up.
#   core       the foundation: pools, containers, text, XML, files, digests, ciphers, the game
#              log, clocks, processes, triggers, maths, dates
#   datatypes  typed records, their files, state-machine programs
#   stores     the operator's stores: adjustments, audits, the health records and the system
#              tick's bookkeeping of running time and reboots
#   lightgun io objects render media effects ui operator   the subsystems
#   actions    the program actions: handlers that call objects, renderer, effects, media, GUI
#              and operator code
#   game       the game title
#   app        the top: start-up, shutdown, the frame step, the signal layer and the on-screen
#              console; the one place that knows every subsystem
set(ZQ_LAYERS core datatypes stores lightgun io objects render media effects ui operator actions
    game app)

# Builds layer <name> into the static library zq_<name> from every .cpp of its folder <name>/
# (sub-folders included). A folder without sources gets no library. The library links every
# library below it.
function(zq_layer_library name)
  set(dir ${CMAKE_SOURCE_DIR}/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_library(zq_${name} STATIC ${srcs})
  target_include_directories(zq_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set_target_properties(zq_${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  foreach(lower ${ZQ_LAYERS})
    if(lower STREQUAL name)
      break()
    endif()
    if(TARGET zq_${lower})
      target_link_libraries(zq_${name} PUBLIC zq_${lower})
    endif()
  endforeach()
  if(EXISTS ${dir}/deps.cmake)
    include(${dir}/deps.cmake)
  endif()
endfunction()

