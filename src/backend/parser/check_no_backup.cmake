# Fails unless flex's backing-up report (REPORT) says there is no backing up.
file(READ ${REPORT} report)
if(NOT report STREQUAL "No backing up.\n")
  message(FATAL_ERROR "the scanner backs up (flex -b):\n${report}")
endif()
file(REMOVE ${REPORT})
