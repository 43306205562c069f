# Run by ctest once the tests have run (CTEST_CUSTOM_POST_TEST, which
# tests/CMakeLists.txt writes into the build's CTestCustom.cmake): says, for
# each test that was skipped, the reason it gave. ctest names a skipped test
# but shows none of its output, and some reasons (no pseudo-terminals, no
# sparse files, no unprivileged user) can only be told when the test runs.
#   cmake -DTESTING_DIR=BUILD/Testing/Temporary -P skip_summary.cmake
# It never fails: a failure here would fail a run whose tests all passed.

# The log of the run: ctest renames it to LastTest.log only after this runs.
set(log "${TESTING_DIR}/LastTest.log.tmp")
if(NOT EXISTS "${log}")
  set(log "${TESTING_DIR}/LastTest.log")
endif()
# The tests it skipped, "NUMBER:NAME" a line (the list of an earlier run is
# removed before the tests start).
set(skipped_list "${TESTING_DIR}/LastTestsDisabled.log")
if(NOT EXISTS "${skipped_list}" OR NOT EXISTS "${log}")
  return()
endif()
file(STRINGS "${skipped_list}" skipped)
if(NOT skipped)
  return()
endif()
file(READ "${log}" text)

# skip_reason(NAME VARIABLE): the lines of NAME's output that say why it was
# skipped, in VARIABLE: the message GoogleTest prints between "FILE:LINE:
# Skipped" and "[  SKIPPED ]", a test script's "skipped: NAME: REASON" lines,
# or else the last line the script printed before it gave up.
function(skip_reason name variable)
  set(${variable} "" PARENT_SCOPE)
  string(FIND "${text}" " Test: ${name}\n" start)
  if(start EQUAL -1)
    return()
  endif()
  # Its output: from the line of dashes under "Output:" to "<end of output>".
  string(SUBSTRING "${text}" ${start} -1 block)
  string(FIND "${block}" "<end of output>" end)
  string(SUBSTRING "${block}" 0 ${end} block)
  string(FIND "${block}" "\nOutput:\n" output)
  if(output EQUAL -1)
    return()
  endif()
  string(SUBSTRING "${block}" ${output} -1 block)
  string(REGEX REPLACE "^\nOutput:\n-*\n" "" block "${block}")
  # Line by line with FIND, not as a list: a list would join the lines
  # between an unmatched "[" and its "]".
  set(reason "")
  set(last "")
  set(in_message FALSE)
  while(NOT block STREQUAL "")
    string(FIND "${block}" "\n" line_end)
    if(line_end EQUAL -1)
      set(line "${block}")
      set(block "")
    else()
      string(SUBSTRING "${block}" 0 ${line_end} line)
      math(EXPR line_end "${line_end} + 1")
      string(SUBSTRING "${block}" ${line_end} -1 block)
    endif()
    if(NOT line STREQUAL "")
      set(last "${line}")
    endif()
    if(line MATCHES "^\\[  SKIPPED \\]")
      set(in_message FALSE)
    elseif(in_message AND NOT line STREQUAL "")
      string(APPEND reason "; ${line}")
    elseif(line MATCHES ": Skipped$")
      set(in_message TRUE)
    elseif(line MATCHES "^skipped: ")
      string(SUBSTRING "${line}" 9 -1 line)
      string(FIND "${line}" "${name}: " own)
      if(own EQUAL 0)
        string(LENGTH "${name}: " length)
        string(SUBSTRING "${line}" ${length} -1 line)
      endif()
      string(APPEND reason "; ${line}")
    endif()
  endwhile()
  if(NOT reason STREQUAL "")
    string(SUBSTRING "${reason}" 2 -1 reason)
  else()
    set(reason "${last}")
  endif()
  set(${variable} "${reason}" PARENT_SCOPE)
endfunction()

set(summary "Why the skipped tests were skipped:")
foreach(entry IN LISTS skipped)
  string(REGEX REPLACE "^[0-9]+:" "" name "${entry}")
  skip_reason("${name}" reason)
  if(reason STREQUAL "")
    set(reason "(it gave no reason)")
  endif()
  string(APPEND summary "\n  ${name}: ${reason}")
endforeach()
message("${summary}")
