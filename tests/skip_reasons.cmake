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
  skip_because("file_systems, installed_completion_bash, installed_completion_zsh, installed_completion_fish, install, FailureTest.AFullFileSystemChangesNothing, labwc, wayfire"
    "not run as root (they mount file systems, install to /usr and /usr/local, add a user and make Debian roots)")
endif()

# A 16 MiB configuration in huge pages needs the kernel to offer them.
set(kbrotate_huge_pages /sys/kernel/mm/transparent_hugepage/enabled)
if(EXISTS ${kbrotate_huge_pages})
  file(READ ${kbrotate_huge_pages} kbrotate_huge_pages_setting)
endif()
if(NOT EXISTS ${kbrotate_huge_pages})
  skip_because("FilesTest.ALargeConfigurationIsHeldInHugePages" "transparent huge pages are not offered here (no ${kbrotate_huge_pages})")
elseif(kbrotate_huge_pages_setting MATCHES "\\[never\\]")
  skip_because("FilesTest.ALargeConfigurationIsHeldInHugePages"
    "transparent huge pages are not offered here (${kbrotate_huge_pages} says [never])")
elseif(KBROTATE_SANITIZERS MATCHES "address")
  skip_because("FilesTest.ALargeConfigurationIsHeldInHugePages"
    "AddressSanitizer's run-time alone takes more page faults than the test allows")
endif()

# The tests that run the tool under strace.
set(kbrotate_strace_tests "Switches/InjectedFailureTest.LeavesOldOrNewAndSaysWhich/*, \
FailureTest.SignalsThatCannotBeHeldChangeNothing, FailureTest.MemoryThatRunsOutEndsTheRunWithOneLine, \
OtherProgramsTest.ASignalAfterTheWriteFindsAWholeFile, CompanionFailureTest.*, notify (after its other cases)")
if(NOT EXISTS /proc/self/fd)
  skip_because("ProcessTest.*, Cases/LineLimitTest.AcceptsLinesUpToTheLimit/pipe_*, \
ReadTextFileTest.GivesUpWithinALineOfTheLastLineFeed, FailureTest.AFailedCutPutsThePreviousContentBack, \
FilesTest.APipeAsTheLayoutListIsReadToItsEnd, FilesTest.AnEndlessLayoutListStopsPast64MiB, \
start_conditions (after its other cases), ${kbrotate_strace_tests}"
    "/proc is not mounted (they watch processes or reach pipes and memory files through it)")
endif()

execute_process(COMMAND env --ignore-signal=CHLD true RESULT_VARIABLE kbrotate_env_signals OUTPUT_QUIET ERROR_QUIET)
if(NOT kbrotate_env_signals EQUAL 0)
  skip_because("start_conditions (after its other cases)" "env has no --ignore-signal (coreutils 8.31 or later)")
endif()

if(NOT EXISTS /usr/bin/strace)
  skip_because("${kbrotate_strace_tests}" "strace is not installed (Debian package strace)")
elseif(NOT KBROTATE_STATIC OR KBROTATE_SANITIZERS)
  skip_because("${kbrotate_strace_tests}"
    "the failures they inject are meant for a static, plain build of the tool (the test preset)")
endif()

if(NOT EXISTS /dev/pts/ptmx)
  skip_because("FilesTest.ATerminalAsTheConfigurationGetsTheNewContent, FilesTest.ATerminalAsTheLayoutListEndsWithinFiveSeconds"
    "no pseudo-terminals here (/dev/pts is not mounted)")
endif()

if(NOT EXISTS /usr/bin/luac5.4)
  skip_because("Shapes/LuaAdviceTest.*" "luac5.4, which checks each state of a Lua configuration, is not installed (Debian package lua5.4)")
endif()

foreach(shell zsh fish)
  find_program(KBROTATE_${shell} ${shell} NO_CACHE)
  if(NOT KBROTATE_${shell})
    set(kbrotate_tests "completion_${shell}, installed_completion_${shell}")
    if(shell STREQUAL "fish")
      string(APPEND kbrotate_tests ", man_page_fish")
    endif()
    skip_because("${kbrotate_tests}" "${shell} is not installed (Debian package ${shell})")
  endif()
endforeach()
# fish's generator of completions from manual pages, which python3 runs.
if(KBROTATE_fish)
  execute_process(COMMAND ${KBROTATE_fish} -c "echo $__fish_data_dir" OUTPUT_VARIABLE kbrotate_fish_data
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  find_program(KBROTATE_python3 python3 NO_CACHE)
  if(NOT EXISTS "${kbrotate_fish_data}/tools/create_manpage_completions.py")
    skip_because("man_page_fish" "fish has no ${kbrotate_fish_data}/tools/create_manpage_completions.py")
  elseif(NOT KBROTATE_python3)
    skip_because("man_page_fish" "python3, which runs fish's generator of completions, is not installed (Debian package python3)")
  endif()
endif()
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

kbrotate_missing_commands(kbrotate_missing mkfs.btrfs:btrfs-progs btrfs:btrfs-progs mkfs.ext4:e2fsprogs)
if(kbrotate_missing)
  skip_because("file_systems" "not installed: ${kbrotate_missing}")
else()
  # Its XFS and FUSE cases: without them the rest runs, and the test ends
  # skipped when every case that ran passed.
  kbrotate_missing_commands(kbrotate_missing mkfs.xfs:xfsprogs xfs_io:xfsprogs bindfs:bindfs)
  if(kbrotate_missing)
    skip_because("file_systems (its XFS, overlay on XFS and FUSE cases)" "not installed: ${kbrotate_missing}")
  endif()
  kbrotate_missing_commands(kbrotate_missing strace:strace flock:util-linux)
  if(kbrotate_missing)
    skip_because("file_systems (its btrfs cases without a commit)" "not installed: ${kbrotate_missing}")
  endif()
endif()

# The installs in a private mount namespace, by root.
set(kbrotate_reason "")
if(kbrotate_uid STREQUAL "0")
  kbrotate_missing_commands(kbrotate_missing unshare:util-linux runuser:util-linux useradd:passwd)
  file(READ /proc/filesystems kbrotate_file_systems)
  if(kbrotate_missing)
    set(kbrotate_reason "not installed: ${kbrotate_missing}")
  elseif(NOT kbrotate_file_systems MATCHES "overlay")
    # The tests load the module when they run; say so only when that fails.
    execute_process(COMMAND modprobe overlay RESULT_VARIABLE kbrotate_status OUTPUT_QUIET ERROR_QUIET)
    if(NOT kbrotate_status EQUAL 0)
      set(kbrotate_reason "the kernel offers no overlayfs, which keeps the installs from staying behind")
    endif()
  endif()
  if(NOT kbrotate_reason)
    execute_process(COMMAND unshare --mount --pid --fork --mount-proc --propagation private true
      RESULT_VARIABLE kbrotate_status OUTPUT_QUIET ERROR_QUIET)
    if(NOT kbrotate_status EQUAL 0)
      set(kbrotate_reason "cannot make a private mount and PID namespace here (unshare --mount --pid fails)")
    endif()
  endif()
  if(kbrotate_reason)
    skip_because("install, installed_completion_bash, installed_completion_zsh, installed_completion_fish" "${kbrotate_reason}")
  else()
    kbrotate_missing_commands(kbrotate_missing script:bsdutils dpkg:dpkg)
    if(kbrotate_missing)
      skip_because("installed_completion_bash, installed_completion_zsh, installed_completion_fish"
        "not installed: ${kbrotate_missing}")
    endif()
  endif()
endif()

# The compositors in Debian roots: what they need besides root. Making the
# root or starting the compositor may fail too; the test says why.
if(NOT KBROTATE_STATIC OR KBROTATE_SANITIZERS)
  skip_because("labwc, wayfire" "the tool is not linked statically, so it would not run in their Debian roots (the test preset's build is)")
elseif(kbrotate_uid STREQUAL "0")
  kbrotate_missing_commands(kbrotate_missing debootstrap:debootstrap unshare:util-linux)
  if(kbrotate_missing)
    skip_because("labwc, wayfire" "not installed: ${kbrotate_missing}")
  endif()
endif()

kbrotate_missing_commands(kbrotate_missing sway:sway swaymsg:sway wtype:wtype)
if(kbrotate_missing)
  skip_because("sway" "not installed: ${kbrotate_missing}")
endif()

if(kbrotate_skips)
  message(STATUS "These tests will be skipped here:${kbrotate_skips}\n"
    "   (ctest gives each one's own words after the tests)")
else()
  message(STATUS "Every test can run here")
endif()
