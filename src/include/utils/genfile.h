/*
 * genfile.h
 *	  Reading a server file into a bytea, for the superuser's file access
 *	  functions and for the readers of script files.
 */
#ifndef VQ_UTILS_GENFILE_H
#define VQ_UTILS_GENFILE_H

#include "c.h"
#include "vq_varlena.h"

/*
 * The largest read: the largest allocation, 1073741823 bytes, less the
 * 4-byte length header.
 */
constexpr int64 VQ_MAX_FILE_READ = 1073741819;

/*
 * Reads length bytes of the file (already checked by the caller) from
 * offset: a negative offset counts from the end of the file, a negative
 * length reads to the end.  Fewer bytes come back when the file ends first.
 * Errors: "requested length too large" (22023) past VQ_MAX_FILE_READ, and
 * the failures of stat, open, seek and read.
 */
extern bytea *read_binary_file(const char *filename, int64 seek_offset, int64 bytes_to_read);

/*
 * The checked, canonical form of a file name argument, newly allocated: an
 * absolute name must lie in the data directory, or in the log directory
 * when that is configured as an absolute path, and may not name a parent
 * directory; a relative one may not climb out of the current directory.
 * Refusals are 42501.
 */
extern char *convert_and_check_filename(const text *arg);

#endif							/* VQ_UTILS_GENFILE_H */
