# The terminal window's library, bl_terminal. Included from link/CMakeLists.txt; the guard lets
# the terminal's tests include it too while the link folder has no CMakeLists.txt of its own.
if(NOT TARGET bl_terminal)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/terminal ${CMAKE_BINARY_DIR}/link/terminal)
endif()
