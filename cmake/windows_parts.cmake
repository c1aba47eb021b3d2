# BREVANTA_WINDOWS_PARTS: the libraries that need no Qt and the tests that run them under Wine.
# Included from the top-level CMakeLists.txt, which stops reading after it.
if(NOT WIN32)
  message(FATAL_ERROR "BREVANTA_WINDOWS_PARTS builds for Windows: configure with "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake (or the windows-parts preset)")
endif()

# Every file built here must stay free of warnings.
add_compile_options(-Werror)

find_package(Threads REQUIRED)

# PortAudio >= 19.7 (wasapi_settings_win.cpp needs paWinWasapiAutoConvert), built static. Its
# package config says only "19" for the version and does not name the Windows system libraries
# the static library needs.
find_package(portaudio CONFIG REQUIRED)
add_library(bv_portaudio INTERFACE)
target_link_libraries(bv_portaudio INTERFACE portaudio_static winmm ole32 uuid setupapi)

add_subdirectory(src)

if(BREVANTA_BUILD_TESTS)
  enable_testing()
  find_package(GTest CONFIG REQUIRED)
  include(GoogleTest)
  add_subdirectory(tests/windows)
endif()
