# Says, when the test suite is configured, which tests this machine will skip
# and what would let them run: ctest names a skipped test but shows none of
# its output. The tests check the same conditions again when they run.

set(kbrotate_skips "")
# skip_because(TESTS REASON): TESTS will be skipped, for REASON.
function(skip_because tests reason)
  set(kbrotate_skips "${kbrotate_skips}\n  ${tests}:\n      ${reason}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND id -u OUTPUT_VARIABLE kbrotate_uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT kbrotate_uid STREQUAL "0")
  skip_because("file_systems, installed_completion_bash, installed_completion_zsh, installed_completion_fish, FailureTest.AFullFileSystemChangesNothing"
    "not run as root (they mount file systems, install to /usr and /usr/local and add a user)")
endif()

if(NOT EXISTS /proc/self/fd)
  skip_because("the tests that watch processes or reach pipes through /proc (ProcessTest.*, the strace tests, FilesTest.APipeAsTheLayoutListIsReadToItsEnd, ...)"
    "/proc is not mounted")
endif()

if(NOT EXISTS /usr/bin/strace)
  skip_because("Switches/InjectedFailureTest.LeavesOldOrNewAndSaysWhich/*, OtherProgramsTest.ASignalAfterTheWriteFindsAWholeFile"
    "strace is not installed (Debian package strace)")
elseif(NOT KBROTATE_STATIC OR KBROTATE_SANITIZERS)
  skip_because("Switches/InjectedFailureTest.LeavesOldOrNewAndSaysWhich/*, OtherProgramsTest.ASignalAfterTheWriteFindsAWholeFile"
    "the failures they inject are meant for a static, plain build of the tool (the test preset)")
endif()

foreach(shell zsh fish)
  find_program(KBROTATE_${shell} ${shell} NO_CACHE)
  if(NOT KBROTATE_${shell})
    skip_because("completion_${shell}, installed_completion_${shell}" "${shell} is not installed (Debian package ${shell})")
  endif()
endforeach()
if(NOT EXISTS /usr/share/bash-completion/bash_completion)
  skip_because("installed_completion_bash"
    "bash-completion, through which bash loads installed completions, is not installed (Debian package bash-completion)")
endif()

# kbrotate_missing_commands(VARIABLE COMMAND:PACKAGE ...): the commands
# that are not installed, each with the Debian package that brings it,
# joined by commas, in VARIABLE ("" when all are there).
function(kbrotate_missing_commands variable)
  set(missing "")
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" pair "${entry}")
    list(GET pair 0 command)
    list(GET pair 1 package)
    find_program(KBROTATE_${command} ${command} PATHS /usr/sbin /sbin NO_CACHE)
    if(NOT KBROTATE_${command})
      list(APPEND missing "${command} (Debian package ${package})")
    endif()
  endforeach()
  list(JOIN missing ", " missing)
  set(${variable} "${missing}" PARENT_SCOPE)
endfunction()

kbrotate_missing_commands(kbrotate_missing mkfs.btrfs:btrfs-progs btrfs:btrfs-progs mkfs.ext4:e2fsprogs cc:gcc)
if(kbrotate_missing)
  skip_because("file_systems" "not installed: ${kbrotate_missing}")
else()
  # Its XFS and FUSE cases: without them the rest runs, and the test ends
  # skipped when every case that ran passed.
  kbrotate_missing_commands(kbrotate_missing mkfs.xfs:xfsprogs xfs_io:xfsprogs bindfs:bindfs)
  if(kbrotate_missing)
    skip_because("file_systems (its XFS, overlay on XFS and FUSE cases)" "not installed: ${kbrotate_missing}")
  endif()
endif()

kbrotate_missing_commands(kbrotate_missing sway:sway swaymsg:sway wtype:wtype)
if(kbrotate_missing)
  skip_because("sway" "not installed: ${kbrotate_missing}")
endif()

if(kbrotate_skips)
  message(STATUS "These tests will be skipped here:${kbrotate_skips}\n"
    "   (each one's own words: build/<preset>/Testing/Temporary/LastTest.log)")
else()
  message(STATUS "Every test can run here")
endif()
