/*
 * xlogreader.cpp
 *	  Reading WAL records back from the page stream.
 *
 * The reader knows nothing about where pages come from: a callback fills
 * its page buffer.  It checks every page header it uses (and the long
 * header of a segment it enters in the middle), reassembles records that
 * cross pages, and checks each record's header, its backup blocks and its
 * checksum.  Nothing here raises an error: a failure leaves a message in
 * the state and returns null, so that the caller chooses between retrying,
 * waiting and stopping.
 *
 * The bytes come from disk or from the network, so every length is
 * checked before it is used, in 64-bit arithmetic (a 32-bit sum of a
 * damaged data length and the header size can wrap and pass a check).  A
 * header's total length is checked against the largest record the server
 * accepts before anything grows, and the record buffer grows only with the
 * bytes that actually arrive, so a damaged total length never makes the
 * reader ask for gigabytes.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "access/rmgr.h"
#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "catalog/vq_control.h"
#include "common/vq_crc.h"
#include "port/vq_snprintf.h"

/* The record buffer starts with (and never has less than) five pages. */
constexpr uint32 kMinRecordBufferSize = 5 * XLOG_BLCKSZ;

/*
 * The largest total length a record may claim.  Larger claims are damage:
 * the server never writes such a record, and the buffer is never asked
 * for more.
 */
constexpr uint64 kMaxRecordLength = 0x3FFFFFFF;


static void report_invalid_record(WalReaderState *state, const char *fmt, ...)
	vq_attribute_printf(2, 3);

static void
report_invalid_record(WalReaderState *state, const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	vq_vsnprintf(state->errormsg_buf, kWalReaderMessageSize + 1, fmt, args);
	va_end(args);
}

static uint64
align8(uint64 len)
{
	return (len + 7) & ~static_cast<uint64>(7);
}

/*
 * Makes the record buffer hold at least reclength bytes: the length
 * rounded down to a page plus one page, at least five pages.  The first
 * keep bytes of the old buffer are carried over (the record gathered so
 * far); with keep 0 the old buffer goes first.  A failed allocation leaves
 * no buffer (size 0).
 */
static bool
ReaderGrowRecordBuffer(WalReaderState *state, uint32 reclength, uint32 keep = 0)
{
	uint64		newSize = reclength - reclength % XLOG_BLCKSZ + static_cast<uint64>(XLOG_BLCKSZ);

	if (newSize < kMinRecordBufferSize)
		newSize = kMinRecordBufferSize;
	if (keep == 0 && state->readRecordBuf != nullptr)
	{
		free(state->readRecordBuf);
		state->readRecordBuf = nullptr;
	}

	char	   *newbuf = static_cast<char *>(malloc(newSize));

	if (newbuf != nullptr && keep > 0)
		memcpy(newbuf, state->readRecordBuf, keep);
	free(state->readRecordBuf);
	state->readRecordBuf = newbuf;
	state->readRecordBufSize = newbuf != nullptr ? static_cast<uint32>(newSize) : 0;
	return newbuf != nullptr;
}

WalReaderState *
XLogReaderAllocate(XLogPageReadCB pagereadfunc, void *private_data)
{
	WalReaderState *state = static_cast<WalReaderState *>(calloc(1, sizeof(WalReaderState)));

	if (state == nullptr)
		return nullptr;
	state->read_page = pagereadfunc;
	state->private_data = private_data;
	state->readBuf = static_cast<char *>(malloc(XLOG_BLCKSZ));
	state->errormsg_buf = static_cast<char *>(malloc(kWalReaderMessageSize + 1));
	if (state->readBuf == nullptr || state->errormsg_buf == nullptr ||
		!ReaderGrowRecordBuffer(state, 0))
	{
		free(state->errormsg_buf);
		free(state->readBuf);
		free(state);
		return nullptr;
	}
	state->errormsg_buf[0] = '\0';
	return state;
}

void
XLogReaderFree(WalReaderState *state)
{
	free(state->errormsg_buf);
	free(state->readRecordBuf);
	free(state->readBuf);
	free(state);
}

static bool
ReaderCheckPageHeader(WalReaderState *state, WalPosition recptr, const char *phdr)
{
	WalPageHeaderData hdr;
	char		fname_buf[MAXFNAMELEN];
	const uint32 offset = XLogSegmentOffset(recptr);

	memcpy(&hdr, phdr, sizeof hdr);
	state->readSegNo = XLByteToSeg(recptr);

	/*
	 * Messages name the segment by the timeline of the page that was read;
	 * the name is made only for a message, not for every page.
	 */
	auto		fname = [&]() -> const char * {
		XLogFileName(fname_buf, state->readPageTLI, state->readSegNo);
		return fname_buf;
	};

	if (hdr.xlp_magic != XLOG_PAGE_MAGIC)
	{
		report_invalid_record(state, "invalid magic number %04X in log segment %s, offset %u",
							  hdr.xlp_magic, fname(), offset);
		return false;
	}
	if ((hdr.xlp_info & ~XLP_ALL_FLAGS) != 0)
	{
		report_invalid_record(state, "invalid info bits %04X in log segment %s, offset %u",
							  hdr.xlp_info, fname(), offset);
		return false;
	}
	if (hdr.xlp_info & XLP_LONG_HEADER)
	{
		WalLongPageHeaderData longhdr;

		memcpy(&longhdr, phdr, sizeof longhdr);
		if (state->system_identifier != 0 && longhdr.xlp_sysid != state->system_identifier)
		{
			char		fhdrident_str[32];
			char		sysident_str[32];

			vq_snprintf(fhdrident_str, sizeof fhdrident_str, UINT64_FORMAT, longhdr.xlp_sysid);
			vq_snprintf(sysident_str, sizeof sysident_str, UINT64_FORMAT, state->system_identifier);
			report_invalid_record(state,
								  "WAL file is from different database system: WAL file database system identifier is %s, vq_control database system identifier is %s.",
								  fhdrident_str, sysident_str);
			return false;
		}
		if (longhdr.xlp_seg_size != XLOG_SEG_SIZE)
		{
			report_invalid_record(state,
								  "WAL file is from different database system: Incorrect XLOG_SEG_SIZE in page header.");
			return false;
		}
		if (longhdr.xlp_xlog_blcksz != XLOG_BLCKSZ)
		{
			report_invalid_record(state,
								  "WAL file is from different database system: Incorrect XLOG_BLCKSZ in page header.");
			return false;
		}
	}
	else if (offset == 0)
	{
		/* The first page of a segment must carry the long header. */
		report_invalid_record(state, "invalid info bits %04X in log segment %s, offset %u",
							  hdr.xlp_info, fname(), offset);
		return false;
	}

	if (hdr.xlp_pageaddr != recptr)
	{
		report_invalid_record(state, "unexpected pageaddr %X/%X in log segment %s, offset %u",
							  WAL_POS_FORMAT_ARGS(hdr.xlp_pageaddr), fname(), offset);
		return false;
	}

	/*
	 * Timelines only go up along the log.  A page re-read at or before the
	 * latest checked one is not compared (the caller may go back).
	 */
	if (recptr > state->latestPagePtr && hdr.xlp_tli < state->latestPageTLI)
	{
		report_invalid_record(state,
							  "out-of-sequence timeline ID %u (after %u) in log segment %s, offset %u",
							  hdr.xlp_tli, state->latestPageTLI, fname(), offset);
		return false;
	}
	state->latestPagePtr = recptr;
	state->latestPageTLI = hdr.xlp_tli;
	return true;
}

/* Fails without a message when the callback does not deliver what was asked. */
static int
read_through_callback(WalReaderState *state, WalPosition pageptr, int reqLen)
{
	int			readLen = state->read_page(state, pageptr, reqLen, state->currRecPtr,
										   state->readBuf, &state->readPageTLI);

	if (readLen < reqLen || readLen > XLOG_BLCKSZ)
		return -1;
	return readLen;
}

static uint16
page_info(const char *page)
{
	WalPageHeaderData hdr;

	memcpy(&hdr, page, sizeof hdr);
	return hdr.xlp_info;
}

static uint32
page_header_size(const char *page)
{
	WalPageHeaderData hdr;

	memcpy(&hdr, page, sizeof hdr);
	return WalPageHeaderSize(&hdr);
}

static void
invalidate_page_cache(WalReaderState *state)
{
	state->readSegNo = 0;
	state->readOff = 0;
	state->readLen = 0;
}

/*
 * Makes the page at pageptr (a page boundary) cached with at least reqLen
 * valid bytes and its header checked; returns the valid length or -1.
 */
static int
ReaderReadPage(WalReaderState *state, WalPosition pageptr, int reqLen)
{
	const WalSegmentNumber targetSegNo = XLByteToSeg(pageptr);
	const uint32 targetPageOff = XLogSegmentOffset(pageptr);

	/*
	 * The cached page serves when the bytes asked for are valid in it: a
	 * record that ends at the end of its page, or goes on over the next
	 * one, asks for the whole page, which a read from a file gave already.
	 */
	if (targetSegNo == state->readSegNo && targetPageOff == state->readOff && state->readLen > 0 &&
		static_cast<uint32>(reqLen) <= state->readLen)
		return static_cast<int>(state->readLen);

	/*
	 * Entering a segment in its middle: check its first page too, whose long
	 * header says which system and geometry the segment belongs to.
	 */
	if (targetSegNo != state->readSegNo && targetPageOff != 0)
	{
		const WalPosition segstart = pageptr - targetPageOff;

		if (read_through_callback(state, segstart, XLOG_BLCKSZ) < 0 ||
			!ReaderCheckPageHeader(state, segstart, state->readBuf))
		{
			invalidate_page_cache(state);
			return -1;
		}
	}

	int			readLen = read_through_callback(state, pageptr,
												std::max(reqLen, static_cast<int>(SizeOfWalShortPHD)));

	if (readLen <= static_cast<int>(SizeOfWalShortPHD))
	{
		invalidate_page_cache(state);
		return -1;
	}
	if ((page_info(state->readBuf) & XLP_LONG_HEADER) && readLen < static_cast<int>(SizeOfWalLongPHD))
	{
		readLen = read_through_callback(state, pageptr, SizeOfWalLongPHD);
		if (readLen < 0)
		{
			invalidate_page_cache(state);
			return -1;
		}
	}
	if (!ReaderCheckPageHeader(state, pageptr, state->readBuf))
	{
		invalidate_page_cache(state);
		return -1;
	}
	state->readSegNo = targetSegNo;
	state->readOff = targetPageOff;
	state->readLen = static_cast<uint32>(readLen);
	return readLen;
}

static bool
is_switch_record(const WalRecordHeader *record)
{
	return record->xl_rmid == RM_XLOG_ID && record->xl_info == XLOG_SWITCH;
}

static bool
ReaderCheckRecordHeader(WalReaderState *state, WalPosition RecPtr, WalPosition PrevRecPtr,
						const WalRecordHeader *record, bool randAccess)
{
	const uint64 datalen = record->xl_len;

	if (is_switch_record(record))
	{
		if (datalen != 0)
		{
			report_invalid_record(state, "invalid xlog switch record at %X/%X", WAL_POS_FORMAT_ARGS(RecPtr));
			return false;
		}
	}
	else if (datalen == 0)
	{
		report_invalid_record(state, "record with zero length at %X/%X", WAL_POS_FORMAT_ARGS(RecPtr));
		return false;
	}
	if (record->xl_tot_len < SizeOfWalRecordHeader + datalen ||
		record->xl_tot_len > SizeOfWalRecordHeader + datalen + XLR_MAX_BKP_TOTAL)
	{
		report_invalid_record(state, "invalid record length at %X/%X", WAL_POS_FORMAT_ARGS(RecPtr));
		return false;
	}
	if (record->xl_rmid > RM_MAX_ID)
	{
		report_invalid_record(state, "invalid resource manager ID %u at %X/%X",
							  record->xl_rmid, WAL_POS_FORMAT_ARGS(RecPtr));
		return false;
	}

	/*
	 * Read in sequence, a record must link to the one before it; read at
	 * random, all that can be said is that its predecessor came before it.
	 */
	if (randAccess ? !(record->xl_prev < RecPtr) : record->xl_prev != PrevRecPtr)
	{
		report_invalid_record(state, "record with incorrect prev-link %X/%X at %X/%X",
							  WAL_POS_FORMAT_ARGS(record->xl_prev), WAL_POS_FORMAT_ARGS(RecPtr));
		return false;
	}
	return true;
}

/* Checks the backup blocks and the checksum of a whole record in memory. */
static bool
ReaderCheckRecordCrc(WalReaderState *state, const WalRecordHeader *record, WalPosition recptr)
{
	const uint64 datalen = record->xl_len;

	if (record->xl_tot_len < SizeOfWalRecordHeader + datalen)
	{
		report_invalid_record(state, "invalid record length at %X/%X", WAL_POS_FORMAT_ARGS(recptr));
		return false;
	}

	const char *base = reinterpret_cast<const char *>(record);
	uint64		remaining = record->xl_tot_len - SizeOfWalRecordHeader - datalen;
	const char *blk = base + SizeOfWalRecordHeader + datalen;
	uint32		crc = vq_crc32_update(VQ_CRC32_INIT, base + SizeOfWalRecordHeader, datalen);

	for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++)
	{
		if (!(record->xl_info & XLR_BKP_BLOCK(i)))
			continue;
		if (remaining < sizeof(WalBackupBlock))
		{
			report_invalid_record(state, "invalid backup block size in record at %X/%X",
								  WAL_POS_FORMAT_ARGS(recptr));
			return false;
		}

		WalBackupBlock bkpb;

		memcpy(&bkpb, blk, sizeof bkpb);
		if (static_cast<uint32>(bkpb.hole_offset) + bkpb.hole_length > BLCKSZ)
		{
			report_invalid_record(state, "incorrect hole size in record at %X/%X",
								  WAL_POS_FORMAT_ARGS(recptr));
			return false;
		}

		const uint64 blen = sizeof(WalBackupBlock) + BLCKSZ - bkpb.hole_length;

		if (remaining < blen)
		{
			report_invalid_record(state, "invalid backup block size in record at %X/%X",
								  WAL_POS_FORMAT_ARGS(recptr));
			return false;
		}
		crc = vq_crc32_update(crc, blk, blen);
		blk += blen;
		remaining -= blen;
	}
	if (remaining != 0)
	{
		report_invalid_record(state, "incorrect total length in record at %X/%X",
							  WAL_POS_FORMAT_ARGS(recptr));
		return false;
	}

	if (record->xl_crc != WalRecordCrcFinish(crc, record))
	{
		report_invalid_record(state,
							  "incorrect resource manager data checksum in record at %X/%X",
							  WAL_POS_FORMAT_ARGS(recptr));
		return false;
	}
	return true;
}

/*
 * Makes room for `needed` bytes of a record of total_len bytes, keeping the
 * `keep` bytes gathered so far.  Grows in doubling steps, never past the
 * total length, so the buffer follows the bytes that actually arrived.
 */
static bool
ensure_record_buffer(WalReaderState *state, uint64 needed, uint32 total_len, uint32 keep)
{
	if (needed <= state->readRecordBufSize)
		return true;

	uint64		target = static_cast<uint64>(state->readRecordBufSize) * 2;

	if (target < needed)
		target = needed;
	if (target > total_len)
		target = total_len;
	return ReaderGrowRecordBuffer(state, static_cast<uint32>(target), keep);
}

/*
 * Copies a record's bytes through the C library's memcpy.  Inlined, the
 * copy of a record that lies on one page becomes a "rep movsq", whose
 * start-up costs more than the whole copy of the few hundred bytes most
 * records have.
 */
[[gnu::noinline]] static void
copy_record_bytes(char *dst, const char *src, size_t len)
{
	memcpy(dst, src, len);
}

static int
min_int(uint64 a, uint64 b)
{
	return static_cast<int>(a < b ? a : b);
}

WalRecordHeader *
XLogReadRecord(WalReaderState *state, WalPosition RecPtr, char **errormsg)
{
	bool		randAccess = false;

	state->errormsg_buf[0] = '\0';
	*errormsg = nullptr;

	if (RecPtr == 0)
	{
		RecPtr = state->EndRecPtr;
		if (state->ReadRecPtr == 0)
			randAccess = true;
	}
	else
		randAccess = true;
	state->currRecPtr = RecPtr;

	WalPosition targetPagePtr = RecPtr - RecPtr % XLOG_BLCKSZ;
	uint32		targetRecOff = static_cast<uint32>(RecPtr % XLOG_BLCKSZ);
	int			readOff = ReaderReadPage(state, targetPagePtr,
										 min_int(targetRecOff + SizeOfWalRecordHeader, XLOG_BLCKSZ));

	if (readOff < 0)
		goto err;

	{
		uint32		pageHeaderSize = page_header_size(state->readBuf);

		if (targetRecOff == 0)
		{
			/* At a page start: the record begins after the page header. */
			RecPtr += pageHeaderSize;
			targetRecOff = pageHeaderSize;
		}
		else if (targetRecOff < pageHeaderSize || targetRecOff % 8 != 0)
		{
			/* Inside the header, or where no record can begin. */
			report_invalid_record(state, "invalid record offset at %X/%X", WAL_POS_FORMAT_ARGS(RecPtr));
			goto err;
		}
		if ((page_info(state->readBuf) & XLP_FIRST_IS_CONTRECORD) && targetRecOff == pageHeaderSize)
		{
			report_invalid_record(state, "contrecord is requested by %X/%X", WAL_POS_FORMAT_ARGS(RecPtr));
			goto err;
		}
	}

	/* The header bytes that lie on this page must be valid. */
	readOff = ReaderReadPage(state, targetPagePtr, min_int(targetRecOff + SizeOfWalRecordHeader, XLOG_BLCKSZ));
	if (readOff < 0)
		goto err;

	{
		const char *recstart = state->readBuf + targetRecOff;
		uint32		total_len;
		bool		gotheader = false;

		memcpy(&total_len, recstart, sizeof total_len);
		if (targetRecOff <= XLOG_BLCKSZ - SizeOfWalRecordHeader)
		{
			WalRecordHeader hdr;

			memcpy(&hdr, recstart, sizeof hdr);
			if (!ReaderCheckRecordHeader(state, RecPtr, state->ReadRecPtr, &hdr, randAccess))
				goto err;
			gotheader = true;
		}
		else if (total_len < SizeOfWalRecordHeader)
		{
			/* The rest of the header is on the next page and is checked there. */
			report_invalid_record(state, "invalid record length at %X/%X", WAL_POS_FORMAT_ARGS(RecPtr));
			goto err;
		}
		if (total_len > kMaxRecordLength)
		{
			report_invalid_record(state, "record length %u at %X/%X too long",
								  total_len, WAL_POS_FORMAT_ARGS(RecPtr));
			goto err;
		}

		uint32		len = XLOG_BLCKSZ - targetRecOff;

		if (total_len > len)
		{
			/* The record goes on over the following pages: gather it. */
			uint32		gotlen = len;
			uint32		rem_len = 0;

			if (!ensure_record_buffer(state, len, total_len, 0))
			{
				report_invalid_record(state, "record length %u at %X/%X too long",
									  total_len, WAL_POS_FORMAT_ARGS(RecPtr));
				goto err;
			}

			/*
			 * The callback may have delivered only the header's bytes: the
			 * rest of this page must be there before it is copied.
			 */
			if (readOff < XLOG_BLCKSZ)
			{
				readOff = ReaderReadPage(state, targetPagePtr, XLOG_BLCKSZ);
				if (readOff < 0)
					goto err;
				recstart = state->readBuf + targetRecOff;
				uint32		again;

				memcpy(&again, recstart, sizeof again);
				if (again != total_len)
				{
					report_invalid_record(state, "invalid record length at %X/%X", WAL_POS_FORMAT_ARGS(RecPtr));
					goto err;
				}
				if (gotheader)
				{
					WalRecordHeader hdr;

					memcpy(&hdr, recstart, sizeof hdr);
					if (!ReaderCheckRecordHeader(state, RecPtr, state->ReadRecPtr, &hdr, randAccess))
						goto err;
				}
			}
			copy_record_bytes(state->readRecordBuf, recstart, len);

			do
			{
				targetPagePtr += XLOG_BLCKSZ;
				readOff = ReaderReadPage(state, targetPagePtr,
										 min_int(static_cast<uint64>(total_len) - gotlen + SizeOfWalShortPHD,
												 XLOG_BLCKSZ));
				if (readOff < 0)
					goto err;

				uint32		pageHeaderSize = page_header_size(state->readBuf);
				uint32		piece = 0;

				/*
				 * Check the continuation header, and check it again if the
				 * page had to be read further (the callback may refill it).
				 */
				for (;;)
				{
					WalPageHeaderData phdr;

					memcpy(&phdr, state->readBuf, sizeof phdr);
					if (!(phdr.xlp_info & XLP_FIRST_IS_CONTRECORD))
					{
						report_invalid_record(state, "there is no contrecord flag at %X/%X",
											  WAL_POS_FORMAT_ARGS(RecPtr));
						goto err;
					}
					if (phdr.xlp_rem_len == 0 ||
						static_cast<uint64>(total_len) != static_cast<uint64>(phdr.xlp_rem_len) + gotlen)
					{
						report_invalid_record(state, "invalid contrecord length %u at %X/%X",
											  phdr.xlp_rem_len, WAL_POS_FORMAT_ARGS(RecPtr));
						goto err;
					}
					rem_len = phdr.xlp_rem_len;
					pageHeaderSize = page_header_size(state->readBuf);
					piece = XLOG_BLCKSZ - pageHeaderSize;
					if (rem_len < piece)
						piece = rem_len;
					if (static_cast<uint32>(readOff) >= pageHeaderSize + piece)
						break;
					readOff = ReaderReadPage(state, targetPagePtr, static_cast<int>(pageHeaderSize + piece));
					if (readOff < 0)
						goto err;
				}

				if (!ensure_record_buffer(state, static_cast<uint64>(gotlen) + piece, total_len, gotlen))
				{
					report_invalid_record(state, "record length %u at %X/%X too long",
										  total_len, WAL_POS_FORMAT_ARGS(RecPtr));
					goto err;
				}
				copy_record_bytes(state->readRecordBuf + gotlen, state->readBuf + pageHeaderSize, piece);
				gotlen += piece;

				/* A header split over the pages is checked once it is whole. */
				if (!gotheader && gotlen >= SizeOfWalRecordHeader)
				{
					WalRecordHeader hdr;

					memcpy(&hdr, state->readRecordBuf, sizeof hdr);
					if (!ReaderCheckRecordHeader(state, RecPtr, state->ReadRecPtr, &hdr, randAccess))
						goto err;
					gotheader = true;
				}
			} while (gotlen < total_len);

			if (!ReaderCheckRecordCrc(state, reinterpret_cast<WalRecordHeader *>(state->readRecordBuf),
									  RecPtr))
				goto err;
			state->EndRecPtr = targetPagePtr + page_header_size(state->readBuf) + align8(rem_len);
		}
		else
		{
			readOff = ReaderReadPage(state, targetPagePtr, min_int(targetRecOff + total_len, XLOG_BLCKSZ));
			if (readOff < 0)
				goto err;

			/*
			 * Check the copy: the callback may have refilled the page, so
			 * the copy's header must still be the one checked above.
			 */
			copy_record_bytes(state->readRecordBuf, state->readBuf + targetRecOff, total_len);

			const WalRecordHeader *copy = reinterpret_cast<WalRecordHeader *>(state->readRecordBuf);

			if (copy->xl_tot_len != total_len ||
				!ReaderCheckRecordHeader(state, RecPtr, state->ReadRecPtr, copy, randAccess))
			{
				if (state->errormsg_buf[0] == '\0')
					report_invalid_record(state, "invalid record length at %X/%X", WAL_POS_FORMAT_ARGS(RecPtr));
				goto err;
			}
			if (!ReaderCheckRecordCrc(state, copy, RecPtr))
				goto err;
			state->EndRecPtr = RecPtr + align8(total_len);
		}
	}

	state->ReadRecPtr = RecPtr;

	{
		WalRecordHeader *record = reinterpret_cast<WalRecordHeader *>(state->readRecordBuf);

		/* A switch record ends its segment: the next record starts the next one. */
		if (is_switch_record(record))
		{
			state->EndRecPtr += XLOG_SEG_SIZE - 1;
			state->EndRecPtr -= state->EndRecPtr % XLOG_SEG_SIZE;
		}
		return record;
	}

err:
	invalidate_page_cache(state);
	if (state->errormsg_buf[0] != '\0')
		*errormsg = state->errormsg_buf;
	return nullptr;
}
