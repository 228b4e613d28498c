/*
 * tar.cpp
 *	  Member headers of tar archives (ustar, with GNU base-256 numbers).
 *
 * Used by the base backup that streams the data directory and by the dump
 * and restore programs' tar format.  The header block is cleared, filled in
 * field order and checksummed last.  Owner and group are always written as
 * "vortaq"; the numeric ids are what a reader restores.
 */
#include "c.h"

#include <sys/stat.h>

#include "port/tar.h"
#include "port/vq_strings.h"

namespace
{

/*
 * Writes value into the number field of len bytes at s: len - 1 octal digits
 * and a space when the value is below 8^(len - 1), else 0x80 followed by the
 * value in base 256, most significant byte first, in the remaining bytes.
 */
void
print_tar_number(char *s, int len, uint64 value)
{
	Assert(len >= 2 && len <= 12);

	/* 3 * (len - 1) bits of octal; len is at most 12, so the shift fits. */
	const uint64 octal_limit = UINT64_C(1) << (3 * (len - 1));

	if (value < octal_limit)
	{
		s[len - 1] = ' ';
		for (int i = len - 2; i >= 0; i--)
		{
			s[i] = static_cast<char>('0' + (value & 7));
			value >>= 3;
		}
	}
	else
	{
		s[0] = static_cast<char>(0x80);
		for (int i = len - 1; i > 0; i--)
		{
			s[i] = static_cast<char>(value & 0xFF);
			value >>= 8;
		}
	}
}

}	/* namespace */

uint64
read_tar_number(const char *s, int len)
{
	uint64		result = 0;

	if (static_cast<unsigned char>(s[0]) == 0x80)
	{
		/* Base 256; a value wider than 64 bits keeps its low 64 bits. */
		for (int i = 1; i < len; i++)
			result = (result << 8) | static_cast<unsigned char>(s[i]);
	}
	else
	{
		for (int i = 0; i < len && s[i] >= '0' && s[i] <= '7'; i++)
			result = (result << 3) | static_cast<uint64>(s[i] - '0');
	}
	return result;
}

int
tarChecksum(const char *header)
{
	/* The checksum field's own eight bytes count as spaces. */
	int			sum = 8 * ' ';

	for (int i = 0; i < TAR_BLOCK_SIZE; i++)
	{
		if (i < TAR_OFFSET_CHECKSUM || i >= TAR_OFFSET_CHECKSUM + TAR_LEN_CHECKSUM)
			sum += static_cast<unsigned char>(header[i]);
	}
	return sum;
}

void
tarCreateHeader(char *h, const char *filename, const char *linktarget, uint64 size,
				mode_t mode, uid_t uid, gid_t gid, int64 mtime)
{
	const bool	is_link = (linktarget != nullptr);
	const bool	is_dir = S_ISDIR(mode);

	memset(h, 0, TAR_BLOCK_SIZE);

	/* Name; directories and links get a trailing "/". */
	strlcpy(&h[TAR_OFFSET_NAME], filename, TAR_LEN_NAME);
	if (is_link || is_dir)
	{
		size_t		flen = strlen(&h[TAR_OFFSET_NAME]);

		/*
		 * A name of 99 bytes (the most strlcpy keeps) gets its "/" in the
		 * field's last byte and so has no terminator in the field.
		 */
		if (flen >= TAR_LEN_NAME - 1)
			h[TAR_OFFSET_NAME + TAR_LEN_NAME - 1] = '/';
		else
			h[TAR_OFFSET_NAME + flen] = '/';
	}

	print_tar_number(&h[TAR_OFFSET_MODE], TAR_LEN_MODE, mode & 07777);
	print_tar_number(&h[TAR_OFFSET_UID], TAR_LEN_UID, uid);
	print_tar_number(&h[TAR_OFFSET_GID], TAR_LEN_GID, gid);
	print_tar_number(&h[TAR_OFFSET_SIZE], TAR_LEN_SIZE, (is_link || is_dir) ? 0 : size);
	print_tar_number(&h[TAR_OFFSET_MTIME], TAR_LEN_MTIME,
					 mtime < 0 ? 0 : static_cast<uint64>(mtime));

	if (is_link)
	{
		h[TAR_OFFSET_TYPEFLAG] = '2';
		strlcpy(&h[TAR_OFFSET_LINKNAME], linktarget, TAR_LEN_LINKNAME);
	}
	else if (is_dir)
		h[TAR_OFFSET_TYPEFLAG] = '5';
	else
		h[TAR_OFFSET_TYPEFLAG] = '0';

	/* Magic "ustar" with its terminator, and version "00" without one. */
	memcpy(&h[TAR_OFFSET_MAGIC], "ustar", 6);
	memcpy(&h[TAR_OFFSET_VERSION], "00", 2);

	strlcpy(&h[TAR_OFFSET_UNAME], "vortaq", TAR_LEN_UNAME);
	strlcpy(&h[TAR_OFFSET_GNAME], "vortaq", TAR_LEN_GNAME);

	print_tar_number(&h[TAR_OFFSET_DEVMAJOR], 8, 0);
	print_tar_number(&h[TAR_OFFSET_DEVMINOR], 8, 0);

	/* The prefix stays zero.  The checksum comes last, over everything else. */
	print_tar_number(&h[TAR_OFFSET_CHECKSUM], TAR_LEN_CHECKSUM,
					 static_cast<uint64>(tarChecksum(h)));
}
