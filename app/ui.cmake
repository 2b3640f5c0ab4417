# The main window's controls, their captions and the pictures they show. Included by app/CMakeLists.txt.
add_library(bl_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowUi.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowUi.h
  ${CMAKE_CURRENT_LIST_DIR}/Captions.cpp ${CMAKE_CURRENT_LIST_DIR}/Captions.h
  ${CMAKE_SOURCE_DIR}/resources/icons.qrc
)
set_target_properties(bl_ui PROPERTIES AUTORCC ON)
target_link_libraries(bl_ui PUBLIC bl_core bl_widgets Qt6::Widgets)
