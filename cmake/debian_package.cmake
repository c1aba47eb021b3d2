# The Debian package (scripts/package-linux.sh runs `cpack -G DEB` in the build folder): what
# `cmake --install` puts under /usr, that is the program, its audio engine, the desktop
# entry, the icons, the AppStream description and the copyright file. Nothing of the
# tests, benchmarks or tools has an install rule, so none of it is packed.
# Include this from the top-level CMakeLists after every install rule.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brevanta developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Play a virtual audio cable through the default speaker")
# The extended description below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Brevanta plays, in real time, whatever other applications send into a virtual
audio cable out of the default speaker. The user picks the cable's playback end
in a drop-down; Brevanta finds its recording end by name and copies every block
of samples from it to the speaker until Stop is pressed.
.
It reaches the audio server through JACK, or through PipeWire's JACK library
(pipewire-jack) on a PipeWire desktop where no JACK server answers: its audio
engine then starts itself again through that library, however it was started.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # brevanta_<version>_<architecture>.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
# The libraries the program and the engine link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A JACK server (jackd2), or PipeWire's JACK library (pipewire-jack), which the audio engine
# takes when only PipeWire runs: either one gives the program an audio server to reach.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-jack | jackd2")
# Only the binary package: no source package target.
set(CPACK_SOURCE_GENERATOR "")

include(CPack)
