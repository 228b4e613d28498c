/*
 * tar.h
 *	  Building and reading the 512-byte member headers of tar archives.
 *
 * The base backup streams the data directory as a tar archive, and the dump
 * and restore programs write and read tar-format archives; all of them use
 * these routines.  Headers are POSIX ustar; a number too large for its octal
 * field is written in the GNU base-256 form (first byte 0x80, then the value
 * most significant byte first), which GNU tar and the other common readers
 * accept.
 */
#ifndef VQ_PORT_TAR_H
#define VQ_PORT_TAR_H

#include "c.h"

#include <sys/types.h>

/* Size of a header block, and the unit in which member data is padded. */
#define TAR_BLOCK_SIZE 512

/* Field offsets and lengths of a header block. */
#define TAR_OFFSET_NAME 0
#define TAR_LEN_NAME 100
#define TAR_OFFSET_MODE 100
#define TAR_LEN_MODE 8
#define TAR_OFFSET_UID 108
#define TAR_LEN_UID 8
#define TAR_OFFSET_GID 116
#define TAR_LEN_GID 8
#define TAR_OFFSET_SIZE 124
#define TAR_LEN_SIZE 12
#define TAR_OFFSET_MTIME 136
#define TAR_LEN_MTIME 12
#define TAR_OFFSET_CHECKSUM 148
#define TAR_LEN_CHECKSUM 8
#define TAR_OFFSET_TYPEFLAG 156
#define TAR_OFFSET_LINKNAME 157
#define TAR_LEN_LINKNAME 100
#define TAR_OFFSET_MAGIC 257
#define TAR_OFFSET_VERSION 263
#define TAR_OFFSET_UNAME 265
#define TAR_LEN_UNAME 32
#define TAR_OFFSET_GNAME 297
#define TAR_LEN_GNAME 32
#define TAR_OFFSET_DEVMAJOR 329
#define TAR_OFFSET_DEVMINOR 337
#define TAR_OFFSET_PREFIX 345
#define TAR_LEN_PREFIX 155

/*
 * Fills the 512-byte header block h for one member.  A member is a link when
 * linktarget is not null, a directory when mode's type bits say so, and a
 * regular file otherwise; links and directories get a trailing "/" on their
 * name and size 0.  Names and link targets longer than 99 bytes are cut.  A
 * negative modification time is written as 0 (the field holds no sign).
 */
extern void tarCreateHeader(char *h, const char *filename, const char *linktarget, uint64 size,
							mode_t mode, uid_t uid, gid_t gid, int64 mtime);

/*
 * The header's checksum: the sum of its 512 bytes taken as unsigned, with
 * the checksum field itself counted as eight spaces.
 */
extern int	tarChecksum(const char *header);

/*
 * Reads a number field of len bytes: base 256 when the first byte is 0x80,
 * else octal digits up to the first byte that is not one.
 */
extern uint64 read_tar_number(const char *s, int len);

#endif /* VQ_PORT_TAR_H */
