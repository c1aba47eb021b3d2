# Desktop integration for `cmake --install` on freedesktop systems: a launcher entry and the
# mirror icon in the hicolor theme. The program itself is installed by src/CMakeLists.txt.
# Include this from the top-level CMakeLists after add_subdirectory(src).
# The icon PNGs are made by tools/generate_assets.sh along with the rest of the artwork.

if(UNIX AND NOT APPLE)
  include(GNUInstallDirs)

  install(FILES ${PROJECT_SOURCE_DIR}/assets/brevanta.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The entry starts the program through this launcher, which picks PipeWire's JACK library when
  # no JACK server runs; it sits beside the program and finds it there.
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/bv-launch DESTINATION ${CMAKE_INSTALL_BINDIR})

  foreach(size IN ITEMS 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/${size}x${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME brevanta.png)
  endforeach()
endif()
