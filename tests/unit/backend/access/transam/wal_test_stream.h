/*
 * wal_test_stream.h
 *	  An in-memory WAL stream for the reader's tests: records are laid out
 *	  over pages exactly as the format says (page headers, continuation
 *	  pages with their remaining lengths, headers split over pages, backup
 *	  blocks, checksums), and a read-page callback serves the pages, so a
 *	  test can damage any byte or cut the stream anywhere.
 */
#ifndef VQ_TEST_WAL_TEST_STREAM_H
#define VQ_TEST_WAL_TEST_STREAM_H

#include "vortaq.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "access/rmgr.h"
#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "catalog/vq_control.h"
#include "common/vq_crc.h"

/* One backup block of a record: its header and the page it images. */
struct TestBackupBlock
{
	WalBackupBlock header;
	std::string page;			/* BLCKSZ bytes */
};

class WalTestStream
{
public:
	static constexpr uint64 kSysid = 6000000000000000001ull;

	/* The stream starts at the beginning of segment `segno`. */
	explicit WalTestStream(WalSegmentNumber segno = 1, TimeLineID tli = 1)
		: base_(segno * XLOG_SEG_SIZE), insert_(segno * XLOG_SEG_SIZE), tli_(tli)
	{
	}

	WalPosition base() const { return base_; }
	WalPosition insert_position() const { return insert_; }
	/* Where the next record will start (after the page header a page start gets). */
	WalPosition next_record_start() const
	{
		if (insert_ % XLOG_BLCKSZ != 0)
			return insert_;
		return insert_ + XLogPageHeaderSizeAt(insert_);
	}
	WalPosition prev() const { return prev_; }
	/* End of the last record appended (rounded up to 8; a segment end after a switch). */
	WalPosition last_end() const { return insert_; }

	/* Later pages are stamped with this timeline. */
	void set_timeline(TimeLineID tli) { tli_ = tli; }

	/*
	 * Appends one record and returns its start; `data` is the main data,
	 * `blocks` the backup blocks in order 0, 1, ... (their info flags are
	 * set here).
	 */
	WalPosition append(RmgrId rmid, uint8 info, const std::string &data,
					   const std::vector<TestBackupBlock> &blocks = {})
	{
		std::string body = data;

		for (size_t i = 0; i < blocks.size(); i++)
		{
			const TestBackupBlock &b = blocks[i];

			info |= XLR_BKP_BLOCK(i);
			body.append(reinterpret_cast<const char *>(&b.header), sizeof b.header);
			body.append(b.page, 0, b.header.hole_offset);
			body.append(b.page, b.header.hole_offset + b.header.hole_length, std::string::npos);
		}

		WalRecordHeader hdr;

		memset(&hdr, 0, sizeof hdr);
		hdr.xl_tot_len = static_cast<uint32>(SizeOfWalRecordHeader + body.size());
		hdr.xl_xid = 77;
		hdr.xl_len = static_cast<uint32>(data.size());
		hdr.xl_info = info;
		hdr.xl_rmid = rmid;
		hdr.xl_prev = prev_;

		uint32		crc = VQ_CRC32_INIT;

	
		crc = vq_crc32_update(crc, body.data(), body.size());
		crc = vq_crc32_update(crc, &hdr, offsetof(WalRecordHeader, xl_crc));
		crc = vq_crc32_final(crc);
		hdr.xl_crc = crc;

		std::string rec(reinterpret_cast<const char *>(&hdr), sizeof hdr);

		rec += body;
		return append_raw(rec, rmid == RM_XLOG_ID && info == XLOG_SWITCH);
	}

	/* Lays out the bytes of a record as given (its header too). */
	WalPosition append_raw(const std::string &rec, bool is_switch = false)
	{
		WalPosition start = insert_;
		size_t		done = 0;

		if (insert_ % XLOG_BLCKSZ == 0)
		{
			start_page(insert_, 0);
			start = insert_;
		}
		while (done < rec.size())
		{
			if (insert_ % XLOG_BLCKSZ == 0)
				start_page(insert_, static_cast<uint32>(rec.size() - done));

			size_t		room = XLOG_BLCKSZ - insert_ % XLOG_BLCKSZ;
			size_t		n = std::min(room, rec.size() - done);

			put(insert_, rec.data() + done, n);
			insert_ += n;
			done += n;
		}
		insert_ = (insert_ + 7) & ~static_cast<WalPosition>(7);
		prev_ = start;
		if (is_switch)
			insert_ = (insert_ + XLOG_SEG_SIZE - 1) / XLOG_SEG_SIZE * XLOG_SEG_SIZE;
		return start;
	}

	/* The bytes at a position (within what has been written). */
	char	   *at(WalPosition pos) { return &bytes_.at(pos - base_); }
	WalPageHeaderData *page_header(WalPosition page) { return reinterpret_cast<WalPageHeaderData *>(at(page)); }
	WalRecordHeader *record_header(WalPosition pos) { return reinterpret_cast<WalRecordHeader *>(at(pos)); }

	/* Serving stops here (the rest of the stream is "not there yet"). */
	void cut_at(WalPosition end) { available_ = end; }

	/* Pages served with a timeline other than the stream's. */
	void serve_timeline(WalPosition page, TimeLineID tli) { served_tli_[page] = tli; }

	int			calls = 0;		/* read-page callback calls */
	/* Serve only the bytes asked for, as a reader following WAL as it arrives gets them. */
	bool		stingy = false;

	static int read_page(WalReaderState *state, WalPosition targetPagePtr, int reqLen,
						 WalPosition targetRecPtr, char *readBuf, TimeLineID *pageTLI)
	{
		(void) targetRecPtr;
		WalTestStream *self = static_cast<WalTestStream *>(state->private_data);
		const WalPosition end = self->available_ ? self->available_ : self->base_ + self->bytes_.size();

		self->calls++;
		if (targetPagePtr < self->base_ || targetPagePtr >= end)
			return -1;

		size_t		n = std::min<uint64>(XLOG_BLCKSZ, end - targetPagePtr);

		if (n < static_cast<size_t>(reqLen))
			return -1;
		if (self->stingy)
			n = reqLen;
		memcpy(readBuf, self->at(targetPagePtr), n);
		auto		it = self->served_tli_.find(targetPagePtr);

		*pageTLI = it != self->served_tli_.end() ? it->second : self->page_tli(targetPagePtr);
		return static_cast<int>(n);
	}

private:
	void start_page(WalPosition page, uint32 rem_len)
	{
		WalLongPageHeaderData hdr;
		const uint32 hdrlen = XLogPageHeaderSizeAt(page);
		const bool	is_long = hdrlen == SizeOfWalLongPHD;

		memset(&hdr, 0, sizeof hdr);
		hdr.std.xlp_magic = XLOG_PAGE_MAGIC;
		hdr.std.xlp_info = XLP_BKP_REMOVABLE | (is_long ? XLP_LONG_HEADER : 0) |
			(rem_len ? XLP_FIRST_IS_CONTRECORD : 0);
		hdr.std.xlp_tli = tli_;
		hdr.std.xlp_pageaddr = page;
		hdr.std.xlp_rem_len = rem_len;
		hdr.xlp_sysid = kSysid;
		hdr.xlp_seg_size = XLOG_SEG_SIZE;
		hdr.xlp_xlog_blcksz = XLOG_BLCKSZ;
		put(page, &hdr, hdrlen);
		insert_ = page + hdrlen;
	}
	void put(WalPosition pos, const void *src, size_t n)
	{
		const size_t off = pos - base_;

		if (bytes_.size() < off + n)
			bytes_.resize((off + n + XLOG_BLCKSZ - 1) / XLOG_BLCKSZ * XLOG_BLCKSZ, '\0');
		memcpy(&bytes_[off], src, n);
	}
	TimeLineID page_tli(WalPosition page)
	{
		return reinterpret_cast<WalPageHeaderData *>(at(page))->xlp_tli;
	}

	WalPosition base_;
	WalPosition insert_;
	WalPosition prev_ = 0;
	WalPosition available_ = 0;
	TimeLineID	tli_;
	std::vector<char> bytes_;
	std::map<WalPosition, TimeLineID> served_tli_;
};

#endif							/* VQ_TEST_WAL_TEST_STREAM_H */
