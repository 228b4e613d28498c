/*
 * xlogreader_fuzz.cpp
 *	  Fuzz target of the WAL reader.
 *
 * The first input byte holds flags, the rest is WAL placed at the start of
 * segment 1 and served page by page, cut where the input ends.  Flag 1
 * stamps valid page headers over the input (magic, address, timeline, the
 * long header of the segment's first page), so that the fuzzer spends its
 * time on records rather than on page headers; flag 2 takes the first
 * position to read from the next two bytes; flag 4 asks the reader to check
 * the system identifier; flag 8 makes the callback serve only the bytes the
 * reader asks for, as it does for WAL that is still arriving.  Whatever the bytes, the reader must return
 * records that lie within its buffer, or fail with a bounded message, and
 * must never touch memory outside the pages it was given.
 */
#include "vortaq.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "utils/memutils.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace
{

constexpr WalPosition kBase = XLOG_SEG_SIZE;	/* segment 1 */
constexpr uint64 kSysid = 7000000000000000007ull;

struct FuzzWal
{
	std::vector<char> bytes;
	bool		stingy;			/* serve only the bytes asked for */
};

int
read_page(WalReaderState *state, WalPosition targetPagePtr, int reqLen, WalPosition targetRecPtr,
		  char *readBuf, TimeLineID *pageTLI)
{
	(void) targetRecPtr;
	const FuzzWal *wal = static_cast<const FuzzWal *>(state->private_data);

	if (targetPagePtr < kBase || targetPagePtr - kBase >= wal->bytes.size())
		return -1;

	const size_t off = targetPagePtr - kBase;
	size_t		n = std::min<size_t>(XLOG_BLCKSZ, wal->bytes.size() - off);

	if (n < static_cast<size_t>(reqLen))
		return -1;
	if (wal->stingy)
		n = reqLen;
	memcpy(readBuf, wal->bytes.data() + off, n);
	*pageTLI = 1;
	return static_cast<int>(n);
}

void
stamp_page_headers(std::vector<char> &bytes)
{
	for (size_t off = 0; off + SizeOfWalLongPHD <= bytes.size(); off += XLOG_BLCKSZ)
	{
		WalLongPageHeaderData hdr;

		memcpy(&hdr, &bytes[off], sizeof hdr);
		hdr.std.xlp_magic = XLOG_PAGE_MAGIC;
		hdr.std.xlp_info &= XLP_FIRST_IS_CONTRECORD | XLP_BKP_REMOVABLE;
		hdr.std.xlp_tli = 1;
		hdr.std.xlp_pageaddr = kBase + off;
		if (off == 0)
		{
			hdr.std.xlp_info |= XLP_LONG_HEADER;
			hdr.xlp_sysid = kSysid;
			hdr.xlp_seg_size = XLOG_SEG_SIZE;
			hdr.xlp_xlog_blcksz = XLOG_BLCKSZ;
			memcpy(&bytes[off], &hdr, SizeOfWalLongPHD);
		}
		else
			memcpy(&bytes[off], &hdr, SizeOfWalShortPHD);
	}
}

}								/* namespace */

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void) argc;
	(void) argv;
	MemoryContextInit();
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;

	const uint8_t flags = data[0];
	WalPosition start = kBase;

	data++;
	size--;
	if ((flags & 2) && size >= 2)
	{
		start = kBase + (data[0] | (data[1] << 8)) * 8u % (4 * XLOG_BLCKSZ);
		data += 2;
		size -= 2;
	}

	FuzzWal		wal;

	wal.stingy = (flags & 8) != 0;
	wal.bytes.assign(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size);
	if (flags & 1)
		stamp_page_headers(wal.bytes);

	WalReaderState *reader = XLogReaderAllocate(read_page, &wal);

	if (reader == nullptr)
		abort();
	if (flags & 4)
		reader->system_identifier = kSysid;

	for (int i = 0; i < 64; i++)
	{
		char	   *errormsg = nullptr;
		WalRecordHeader *record = XLogReadRecord(reader, i == 0 ? start : 0, &errormsg);

		if (record == nullptr)
		{
			if (errormsg != nullptr && strlen(errormsg) > static_cast<size_t>(kWalReaderMessageSize))
				abort();
			break;
		}
		if (record->xl_tot_len < SizeOfWalRecordHeader ||
			record->xl_tot_len > reader->readRecordBufSize ||
			reader->EndRecPtr <= reader->ReadRecPtr)
			abort();
		/* Touch every byte of the record: it must all be in the buffer. */
		volatile unsigned char sum = 0;

		for (uint32 b = 0; b < record->xl_tot_len; b++)
			sum = sum + reinterpret_cast<const unsigned char *>(record)[b];
		(void) sum;
	}
	XLogReaderFree(reader);
	return 0;
}
