# The window program: controller, tree model adapter, interface file and translations over the
# core library. A static library so that the GUI tests link the very same code as the program.
set(LB_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

add_library(locationwindow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.h ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogTreeModel.h ${CMAKE_CURRENT_LIST_DIR}/LogTreeModel.cpp
  # The map pane: projection, background, fixes of a selection, drawing, widget, tree link.
  ${CMAKE_CURRENT_LIST_DIR}/MapProjection.h ${CMAKE_CURRENT_LIST_DIR}/MapProjection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MapClip.h ${CMAKE_CURRENT_LIST_DIR}/MapClip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorldMap.h ${CMAKE_CURRENT_LIST_DIR}/WorldMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MapFixes.h ${CMAKE_CURRENT_LIST_DIR}/MapFixes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MapRenderer.h ${CMAKE_CURRENT_LIST_DIR}/MapRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MapView.h ${CMAKE_CURRENT_LIST_DIR}/MapView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MapPane.h ${CMAKE_CURRENT_LIST_DIR}/MapPane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.ui
)
target_include_directories(locationwindow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(locationwindow PUBLIC locationcore Qt6::Gui Qt6::Widgets)
set_target_properties(locationwindow PROPERTIES
  AUTOMOC ON
  AUTOUIC ON
  AUTORCC ON
  # Texts of the interface file are looked up by key, like every other text shown.
  AUTOUIC_OPTIONS "--idbased")

# Keyed texts: one .ts per language, compiled by lrelease and embedded under :/i18n.
qt_add_lrelease(locationwindow
  TS_FILES
    ${LB_SOURCE_ROOT}/translations/location-browser_en.ts
    ${LB_SOURCE_ROOT}/translations/location-browser_de.ts
  OPTIONS -idbased
  QM_FILES_OUTPUT_VARIABLE lb_qm_files)
qt_add_resources(locationwindow "translations"
  PREFIX "/i18n"
  BASE ${CMAKE_CURRENT_BINARY_DIR}
  FILES ${lb_qm_files})
qt_add_resources(locationwindow "icons"
  PREFIX "/icons"
  BASE ${LB_SOURCE_ROOT}/resources
  FILES ${LB_SOURCE_ROOT}/resources/location-browser.png)
# Land and borders of the map, written by scripts/make-world-map; already compact, so stored.
qt_add_resources(locationwindow "worldmap"
  PREFIX "/map"
  BASE ${LB_SOURCE_ROOT}/resources
  FILES ${LB_SOURCE_ROOT}/resources/world.lbwm
  OPTIONS -no-compress)

add_executable(location-browser ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(location-browser PRIVATE locationwindow)

include(GNUInstallDirs)
install(TARGETS location-browser RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${LB_SOURCE_ROOT}/resources/location-browser.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LB_SOURCE_ROOT}/resources/location-browser.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${LB_SOURCE_ROOT}/resources/location-browser.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
