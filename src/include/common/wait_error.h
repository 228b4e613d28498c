/*
 * wait_error.h
 *	  A child process's exit status in words.
 */
#ifndef VQ_COMMON_WAIT_ERROR_H
#define VQ_COMMON_WAIT_ERROR_H

#include "c.h"

/*
 * The status waitpid returned, as a translated text in the current memory
 * context: "command not executable" (exit code 126), "command not found"
 * (127), "child process exited with exit code %d", or "child process was
 * terminated by signal %d: %s".
 */
extern char *wait_result_to_str(int exitstatus);

#endif /* VQ_COMMON_WAIT_ERROR_H */
