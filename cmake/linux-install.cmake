# Installing on Linux: the programs, the menu entry, the icon, AppStream
# data and manual pages, and a Debian package of them made by CPack.
include(GNUInstallDirs)

set(SORVIKA_APP_ID org.sorvika.Sorvika)
set(SORVIKA_MAINTAINER "The Sorvika developers <dev@sorvika.org>"
    CACHE STRING "Maintainer named in the Debian package")
set(linux_dir ${PROJECT_SOURCE_DIR}/packaging/linux)

install(TARGETS sorvika sorvika-tag sorvika-count sorvika-find sorvika-keywords sorvika-collocates sorvika-dic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${linux_dir}/${SORVIKA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The files that name the version take it from project().
set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${linux_dir}/${SORVIKA_APP_ID}.metainfo.xml.in
               ${packaging_dir}/${SORVIKA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_dir}/${SORVIKA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${linux_dir}/${SORVIKA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 64 128 256)
  install(FILES ${linux_dir}/${SORVIKA_APP_ID}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${SORVIKA_APP_ID}.png)
endforeach()

# Debian wants manual pages and the changelog compressed, and the same
# bytes from the same sources (-n: no name or time in the gzip header).
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(doc sorvika.1 sorvika-tag.1 sorvika-count.1 sorvika-find.1 sorvika-keywords.1 sorvika-collocates.1 sorvika-dic.1 changelog)
  if(EXISTS ${linux_dir}/${doc}.in)
    configure_file(${linux_dir}/${doc}.in ${packaging_dir}/${doc} @ONLY)
    set(source ${packaging_dir}/${doc})
  else()
    set(source ${linux_dir}/${doc})
  endif()
  set(out ${packaging_dir}/${doc}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GZIP} -9nc ${source} > ${out}
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/sorvika.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/sorvika-tag.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/sorvika-count.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/sorvika-find.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/sorvika-keywords.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/sorvika-collocates.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/sorvika-dic.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${linux_dir}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvika)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SORVIKA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Japanese text annotator with MeCab and UniDic")
set(CPACK_PACKAGE_DESCRIPTION
"Sorvika splits Japanese plain-text files into words, or follows every word
with its first one to nine UniDic feature fields, and writes each result
beside its input with _TAG in its name. The window previews inputs and
outputs; sorvika-tag does the same from a terminal. Runs use every core,
can be stopped, and never leave a half-written output.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages come from what the programs link (dpkg-shlibdeps);
# the dictionary is data, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unidic-mecab")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_STRIP_FILES ON)
# The renumbered UniDic every user's runs take: made at install, made again
# when unidic-mecab changes (a file trigger), removed with the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${linux_dir}/debian/postinst ${linux_dir}/debian/postrm ${linux_dir}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
