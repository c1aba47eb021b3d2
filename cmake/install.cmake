# Desktop integration for `cmake --install` on freedesktop systems: a desktop entry, the mirror
# icon in the hicolor theme, the AppStream description and the copyright file. The program itself
# is installed by src/CMakeLists.txt. Include this from the top-level CMakeLists after
# add_subdirectory(src). The icon PNGs are made by tools/generate_assets.sh along with the rest of
# the artwork.

if(UNIX AND NOT APPLE)
  include(GNUInstallDirs)

  # The entry starts the program by name; its audio engine picks PipeWire's JACK library itself
  # where no JACK server answers.
  install(FILES ${PROJECT_SOURCE_DIR}/assets/brevanta.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  foreach(size IN ITEMS 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/${size}x${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME brevanta.png)
  endforeach()

  # What software centres show; its launchable names the desktop entry above.
  install(FILES ${PROJECT_SOURCE_DIR}/assets/org.brevanta.Brevanta.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # share/doc/brevanta/copyright: the program's licence (LICENSE) followed by the notices of the
  # third-party parts (THIRD-PARTY-NOTICES.md), put together when the install runs, so that it
  # always holds the texts as they are in the tree.
  set(BV_COPYRIGHT_FILE ${CMAKE_BINARY_DIR}/copyright)
  install(CODE "
    set(sources \"${PROJECT_SOURCE_DIR}/LICENSE\" \"${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md\")
    foreach(source IN LISTS sources)
      if(NOT EXISTS \"\${source}\")
        message(FATAL_ERROR \"\${source} is missing: the copyright file is made from it\")
      endif()
    endforeach()
    file(READ \"${PROJECT_SOURCE_DIR}/LICENSE\" licence)
    file(READ \"${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md\" notices)
    file(WRITE \"${BV_COPYRIGHT_FILE}\" \"Brevanta\\n\\nThe program's licence (LICENSE):\\n\\n\${licence}\\n\"
      \"The notices of the third-party parts (THIRD-PARTY-NOTICES.md):\\n\\n\${notices}\")
  ")
  install(FILES ${BV_COPYRIGHT_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brevanta)
endif()
