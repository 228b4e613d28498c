# cmake -DSOURCE=<zoneinfo dir> -DDEST=<share>/timezone -P copy_zoneinfo.cmake
#
# Copies the compiled zone files (those starting with the "TZif" magic) of
# SOURCE into DEST, with symbolic links replaced by copies.  The "posix"
# and "right" variants and the "localtime" link to the machine's own zone
# are left out: the first duplicates the main tree and the second counts
# leap seconds, which no SQL time can use.
cmake_policy(SET CMP0009 NEW)
file(REMOVE_RECURSE ${DEST})
file(GLOB_RECURSE zones RELATIVE ${SOURCE} LIST_DIRECTORIES false ${SOURCE}/*)
foreach(zone ${zones})
  if(zone MATCHES "^(posix|right)/" OR zone STREQUAL "localtime")
    continue()
  endif()
  file(READ ${SOURCE}/${zone} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "545a6966")
    continue()
  endif()
  get_filename_component(dir ${zone} DIRECTORY)
  file(MAKE_DIRECTORY ${DEST}/${dir})
  file(COPY_FILE ${SOURCE}/${zone} ${DEST}/${zone})
endforeach()
