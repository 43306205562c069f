# Copies the example configuration beside the executable, leaving files that
# are already there alone.
foreach(name inputs.conf kb_layouts.txt)
  if(NOT EXISTS "${TARGET_DIR}/${name}")
    file(COPY "${SOURCE_DIR}/${name}" DESTINATION "${TARGET_DIR}")
  endif()
endforeach()
