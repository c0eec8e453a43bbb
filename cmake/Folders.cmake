# Builds folder <name> into the static library zq_<name> from every .cpp in it (sub-folders
# included). A folder without sources gets no library.
function(zq_folder_library name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_library(zq_${name} STATIC ${srcs})
  target_include_directories(zq_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set_target_properties(zq_${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()

# Every folder library that exists, in one link group (they call each other both ways).
function(zq_all_libraries out)
  set(libs)
  foreach(folder ${ZQ_FOLDERS})
    if(TARGET zq_${folder})
      list(APPEND libs zq_${folder})
    endif()
  endforeach()
  set(${out} "-Wl,--start-group" ${libs} "-Wl,--end-group" PARENT_SCOPE)
  set(${out}_TARGETS ${libs} PARENT_SCOPE)
endfunction()
