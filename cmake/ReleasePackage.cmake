# `package` (32-bit Windows build): orb-effects-VERSION-win32.zip in the build folder, holding the three modules
# stripped of their symbols, the install text and the licences of the runtime and the
# decoders the modules carry inside.
set(FX_PACKAGE_NAME orb-effects-${PROJECT_VERSION}-win32)
set(FX_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/${FX_PACKAGE_NAME}.zip)
configure_file(${PROJECT_SOURCE_DIR}/docs/install-windows.txt.in ${CMAKE_BINARY_DIR}/package/INSTALL.txt @ONLY
               NEWLINE_STYLE CRLF)
set(package_files
  ${CMAKE_BINARY_DIR}/package/INSTALL.txt=INSTALL.txt
  /usr/share/doc/mingw-w64-common/copyright=LICENCE-mingw-w64-runtime.txt
  /usr/share/doc/gcc-mingw-w64-base/copyright=LICENCE-gcc-runtime.txt
  /usr/share/doc/libavcodec-dev/copyright=LICENCE-ffmpeg.txt
  /usr/share/doc/zlib1g/copyright=LICENCE-zlib.txt
  /usr/share/doc/libdav1d6/copyright=LICENCE-dav1d.txt
  /usr/share/common-licenses/LGPL-2.1=LICENCE-LGPL-2.1.txt)
add_custom_target(package
  COMMAND ${CMAKE_COMMAND} -DMODULE_DIR=${FX_MODULE_DIR} -DSTRIP=${CMAKE_STRIP}
          -DSTAGE=${CMAKE_BINARY_DIR}/package/${FX_PACKAGE_NAME} -DZIP=${FX_PACKAGE_ZIP} "-DFILES=${package_files}"
          -P ${PROJECT_SOURCE_DIR}/cmake/make-package.cmake
  DEPENDS buffer_module plasma_module aviplayer_module
  COMMENT "Making ${FX_PACKAGE_NAME}.zip"
  VERBATIM)
