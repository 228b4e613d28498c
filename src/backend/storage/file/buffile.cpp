/*
 * buffile.cpp
 *	  Buffered temporary files over virtual file descriptors.
 *
 * The logical position is (curFile, curOffset + pos): curOffset is where
 * the buffer starts in file curFile.  Each file's OS position is tracked in
 * offsets[] so that no seek is made when the file is already there.
 * Further files are opened under the resource owner that was current when
 * the set was created, so that the whole set belongs to one owner whatever
 * owner is current when it grows.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "storage/bufpage.h"
#include "storage/buffile.h"
#include "storage/fd.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

struct BufFile
{
	int			numFiles;		/* every file but the last is full */
	File	   *files;
	off_t	   *offsets;		/* OS position of each file */
	bool		isTemp;			/* the set may grow by more temporary files */
	bool		isInterXact;	/* the files outlive the transaction */
	ResourceOwner resowner;		/* owner of further files: the one current at creation */
	bool		dirty;			/* the buffer holds unwritten bytes */
	int			curFile;
	off_t		curOffset;		/* offset of the buffer's start in curFile */
	int			pos;			/* next position within the buffer */
	int			nbytes;			/* valid bytes in the buffer */
	char		buffer[BLCKSZ];
};

namespace
{

BufFile *
NewBufFile(File firstfile)
{
	BufFile    *file = palloc_object<BufFile>();

	file->numFiles = 1;
	file->files = palloc_array<File>(1);
	file->files[0] = firstfile;
	file->offsets = palloc_array<off_t>(1);
	file->offsets[0] = 0;
	file->isTemp = false;
	file->isInterXact = false;
	file->resowner = CurrentResourceOwner;
	file->dirty = false;
	file->curFile = 0;
	file->curOffset = 0;
	file->pos = 0;
	file->nbytes = 0;
	return file;
}

/* Makes the set's resource owner current while it lives, whatever unwinds it. */
class SetOwnerScope
{
public:
	explicit SetOwnerScope(ResourceOwner owner) : saved_(CurrentResourceOwner)
	{
		CurrentResourceOwner = owner;
	}
	~SetOwnerScope() { CurrentResourceOwner = saved_; }
	SetOwnerScope(const SetOwnerScope &) = delete;
	SetOwnerScope &operator=(const SetOwnerScope &) = delete;

private:
	ResourceOwner saved_;
};

void
AddBufFileSegment(BufFile *file)
{
	File		pfile;

	{
		SetOwnerScope owner(file->resowner);

		pfile = OpenTemporaryFile(file->isInterXact);
	}

	Assert(pfile >= 0);
	file->files = static_cast<File *>(repalloc(file->files, (file->numFiles + 1) * sizeof(File)));
	file->offsets = static_cast<off_t *>(repalloc(file->offsets, (file->numFiles + 1) * sizeof(off_t)));
	file->files[file->numFiles] = pfile;
	file->offsets[file->numFiles] = 0;
	file->numFiles++;
}

void
LoadBufFileBuffer(BufFile *file)
{
	if (file->curOffset >= MAX_PHYSICAL_FILESIZE && file->curFile + 1 < file->numFiles)
	{
		file->curFile++;
		file->curOffset = 0;
	}

	File		thisfile = file->files[file->curFile];

	if (file->curOffset != file->offsets[file->curFile])
	{
		if (FileSeek(thisfile, file->curOffset, SEEK_SET) != file->curOffset)
			return;				/* nothing loaded */
		file->offsets[file->curFile] = file->curOffset;
	}

	int			n = FileRead(thisfile, file->buffer, sizeof file->buffer);

	if (n < 0)
		n = 0;
	file->nbytes = n;
	file->offsets[file->curFile] += n;
}

void
WriteBufFileBuffer(BufFile *file)
{
	int			wpos = 0;

	while (wpos < file->nbytes)
	{
		if (file->curOffset >= MAX_PHYSICAL_FILESIZE && file->isTemp)
		{
			while (file->curFile + 1 >= file->numFiles)
				AddBufFileSegment(file);
			file->curFile++;
			file->curOffset = 0;
		}

		off_t		bytestowrite = file->nbytes - wpos;

		if (file->isTemp && file->curOffset + bytestowrite > MAX_PHYSICAL_FILESIZE)
			bytestowrite = MAX_PHYSICAL_FILESIZE - file->curOffset;

		File		thisfile = file->files[file->curFile];

		if (file->curOffset != file->offsets[file->curFile])
		{
			if (FileSeek(thisfile, file->curOffset, SEEK_SET) != file->curOffset)
				return;			/* stays dirty */
			file->offsets[file->curFile] = file->curOffset;
		}

		int			n = FileWrite(thisfile, file->buffer + wpos, static_cast<int>(bytestowrite));

		if (n <= 0)
			return;				/* stays dirty */
		file->offsets[file->curFile] += n;
		file->curOffset += n;
		wpos += n;
	}
	file->dirty = false;

	/* Back to the logical position: the buffer is empty from here on. */
	file->curOffset -= (file->nbytes - file->pos);
	if (file->curOffset < 0)
	{
		file->curFile--;
		Assert(file->curFile >= 0);
		file->curOffset += MAX_PHYSICAL_FILESIZE;
	}
	file->pos = 0;
	file->nbytes = 0;
}

int
FlushBufFileBuffer(BufFile *file)
{
	if (file->dirty)
	{
		WriteBufFileBuffer(file);
		if (file->dirty)
			return EOF;
	}
	return 0;
}

}							/* namespace */

BufFile *
BufFileCreateTemp(bool interXact)
{
	File		pfile = OpenTemporaryFile(interXact);
	BufFile    *file = NewBufFile(pfile);

	file->isTemp = true;
	file->isInterXact = interXact;
	return file;
}

void
BufFileClose(BufFile *file)
{
	(void) FlushBufFileBuffer(file);
	for (int i = 0; i < file->numFiles; i++)
		FileClose(file->files[i]);
	pfree(file->files);
	pfree(file->offsets);
	pfree(file);
}

size_t
BufFileRead(BufFile *file, void *ptr, size_t size)
{
	size_t		nread = 0;

	if (FlushBufFileBuffer(file) != 0)
		return 0;

	while (size > 0)
	{
		if (file->pos >= file->nbytes)
		{
			file->curOffset += file->pos;
			file->pos = 0;
			file->nbytes = 0;
			LoadBufFileBuffer(file);
			if (file->nbytes <= 0)
				break;
		}

		size_t		nthistime = std::min(size, static_cast<size_t>(file->nbytes - file->pos));

		memcpy(ptr, file->buffer + file->pos, nthistime);
		file->pos += static_cast<int>(nthistime);
		ptr = static_cast<char *>(ptr) + nthistime;
		size -= nthistime;
		nread += nthistime;
	}
	return nread;
}

size_t
BufFileWrite(BufFile *file, const void *ptr, size_t size)
{
	size_t		nwritten = 0;

	while (size > 0)
	{
		if (file->pos >= static_cast<int>(BLCKSZ))
		{
			if (file->dirty)
			{
				WriteBufFileBuffer(file);
				if (file->dirty)
					break;
			}
			else
			{
				/* The buffer was only read: move past it. */
				file->curOffset += file->pos;
				file->pos = 0;
				file->nbytes = 0;
			}
		}

		size_t		nthistime = std::min(size, static_cast<size_t>(BLCKSZ - file->pos));

		memcpy(file->buffer + file->pos, ptr, nthistime);
		file->dirty = true;
		file->pos += static_cast<int>(nthistime);
		if (file->nbytes < file->pos)
			file->nbytes = file->pos;
		ptr = static_cast<const char *>(ptr) + nthistime;
		size -= nthistime;
		nwritten += nthistime;
	}
	return nwritten;
}

int
BufFileSeek(BufFile *file, int fileno, off_t offset, int whence)
{
	int			newFile;
	off_t		newOffset;

	switch (whence)
	{
		case SEEK_SET:
			if (fileno < 0)
				return EOF;
			newFile = fileno;
			newOffset = offset;
			break;
		case SEEK_CUR:
			newFile = file->curFile;
			newOffset = (file->curOffset + file->pos) + offset;
			break;
		default:
			elog(ERROR, "invalid whence: %d", whence);
			return EOF;
	}
	while (newOffset < 0)
	{
		if (--newFile < 0)
			return EOF;
		newOffset += MAX_PHYSICAL_FILESIZE;
	}
	if (newFile == file->curFile && newOffset >= file->curOffset &&
		newOffset <= file->curOffset + file->nbytes)
	{
		/* Inside the buffer: the buffer stays as it is. */
		file->pos = static_cast<int>(newOffset - file->curOffset);
		return 0;
	}
	if (FlushBufFileBuffer(file) != 0)
		return EOF;
	if (file->isTemp)
	{
		/* (numFiles, 0) is the end of the last file. */
		if (newFile == file->numFiles && newOffset == 0)
		{
			newFile--;
			newOffset = MAX_PHYSICAL_FILESIZE;
		}
		while (newOffset > MAX_PHYSICAL_FILESIZE)
		{
			if (++newFile >= file->numFiles)
				return EOF;
			newOffset -= MAX_PHYSICAL_FILESIZE;
		}
	}
	if (newFile >= file->numFiles)
		return EOF;
	file->curFile = newFile;
	file->curOffset = newOffset;
	file->pos = 0;
	file->nbytes = 0;
	return 0;
}

void
BufFileTell(BufFile *file, int *fileno, off_t *offset)
{
	*fileno = file->curFile;
	*offset = file->curOffset + file->pos;
}

int
BufFileSeekBlock(BufFile *file, long blknum)
{
	return BufFileSeek(file, static_cast<int>(blknum / BUFFILE_SEG_SIZE),
					   static_cast<off_t>(blknum % BUFFILE_SEG_SIZE) * BLCKSZ, SEEK_SET);
}
