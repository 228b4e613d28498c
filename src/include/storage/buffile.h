/*
 * buffile.h
 *	  Buffered temporary files: a byte stream with an 8192-byte buffer that
 *	  grows beyond one file by chaining temporary files of at most 1 GB,
 *	  addressed by (file number, offset).
 *
 * I/O failures are not raised here: reads return short counts and writes
 * stop with the buffer still dirty; the callers check the counts.
 */
#ifndef VQ_STORAGE_BUFFILE_H
#define VQ_STORAGE_BUFFILE_H

#include "c.h"

#include <sys/types.h>

struct BufFile;

/* The size of every file of a set but the last. */
#define MAX_PHYSICAL_FILESIZE 0x40000000
#define BUFFILE_SEG_SIZE (MAX_PHYSICAL_FILESIZE / 8192)

extern BufFile *BufFileCreateTemp(bool interXact);
extern void BufFileClose(BufFile *file);
extern size_t BufFileRead(BufFile *file, void *ptr, size_t size);
extern size_t BufFileWrite(BufFile *file, const void *ptr, size_t size);
extern int	BufFileSeek(BufFile *file, int fileno, off_t offset, int whence);
extern void BufFileTell(BufFile *file, int *fileno, off_t *offset);
extern int	BufFileSeekBlock(BufFile *file, long blknum);

#endif /* VQ_STORAGE_BUFFILE_H */
