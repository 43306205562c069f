# The packages: cmake --workflow --preset package builds a .deb and, where
# rpmbuild is installed, an .rpm with the same files.

set(CPACK_PACKAGE_NAME kbrotate)
set(CPACK_PACKAGE_VENDOR "The kbrotate developers")
set(CPACK_PACKAGE_CONTACT "kbrotate developers <kbrotate@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switch the keyboard layout in a configuration file to the next one")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# Which packages can be made here. The .deb needs nothing beyond CMake; the
# .rpm needs rpmbuild, and without it is left out with a word why instead of
# failing deep inside CPack.
set(CPACK_GENERATOR DEB)
find_program(KBROTATE_RPMBUILD rpmbuild)
if(KBROTATE_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
elseif(KBROTATE_DEBIAN_LAYOUT)
  message(WARNING "rpmbuild was not found (Debian and Ubuntu: package rpm; Fedora: rpm-build), "
    "so the package step builds only the .deb and leaves the .rpm out.")
endif()

# The .deb.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kbrotate advances the keyboard layout named in another program's
configuration file (for example the input settings of a Wayland compositor
such as Hyprland) by one step through a list of layouts kept in a second
file, and writes the file back in place; the program that owns the file
applies the change.
.
It is meant to be bound to a key: a run takes well under a millisecond, runs
started together are serialised with a lock, and a write that fails puts the
previous content back.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kbrotate developers <kbrotate@example.invalid>")
# bash loads the completion through the bash-completion package.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)

# The .rpm.
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# The weakest dependency CPack can give an .rpm.
set(CPACK_RPM_PACKAGE_SUGGESTS bash-completion)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost reproducible
%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")
# Directories that belong to the file system or to other packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/bash-completion /usr/share/bash-completion/completions /usr/share/zsh
  /usr/share/zsh/site-functions /usr/share/zsh/vendor-completions /usr/share/fish
  /usr/share/fish/vendor_completions.d
  /usr/share/lintian /usr/share/lintian/overrides /usr/share/man /usr/share/man/man1)

# Dependencies: a static executable requires no shared library, so neither
# package lists any. A dynamic one gets them from dpkg-shlibdeps (Debian
# packages dpkg-dev and file) and from rpmbuild's own scan.
if(KBROTATE_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_RPM_PACKAGE_AUTOREQ ON)
endif()

# Reproducible packages: every time stamp in them is the time of the last
# commit, unless the caller sets SOURCE_DATE_EPOCH. Two package builds of the
# same commit give identical files.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KBROTATE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE KBROTATE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(KBROTATE_SOURCE_DATE_EPOCH)
  file(WRITE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake
    "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${KBROTATE_SOURCE_DATE_EPOCH})\nendif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
elseif(KBROTATE_DEBIAN_LAYOUT)
  message(WARNING "Neither SOURCE_DATE_EPOCH nor the time of a git commit is known (no git, or not a "
    "git checkout), so the packages carry the build's own time stamps and differ between builds.")
endif()

include(CPack)
