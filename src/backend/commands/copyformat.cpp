/*
 * copyformat.cpp
 *	  The byte formats of COPY: splitting text and CSV input into lines and
 *	  fields (scanned in place in the raw buffer), the end-of-data marker,
 *	  the binary header and rows, and the writers of all three formats.
 */
#include "vortaq.h"

#include <cstring>

#include "commands/copy.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

/* ---------- raw input ---------- */

bool
CopyRefillRawBuffer(CopyContext *cstate)
{
	// Unread bytes are moved to the front and new input is placed behind them, so any offset or
	// pointer a caller holds into the old layout is stale afterwards. If the unread part already
	// fills RAW_BUF_SIZE there is no room left to read into, so callers have to consume bytes
	// before they ask for more.
	int			nbytes = cstate->raw_buf_len - cstate->raw_buf_index;

	if (nbytes > 0)
		memmove(cstate->raw_buf, cstate->raw_buf + cstate->raw_buf_index, static_cast<size_t>(nbytes));
	else
		nbytes = 0;
	const int	inbytes = CopyGetData(cstate, cstate->raw_buf + nbytes, 1, RAW_BUF_SIZE - nbytes);

	nbytes += inbytes;
	// The terminator goes one past the data, so with a full window raw_buf must have RAW_BUF_SIZE
	// + 1 bytes.
	cstate->raw_buf[nbytes] = '\0';
	cstate->raw_buf_index = 0;
	cstate->raw_buf_len = nbytes;
	return inbytes > 0;
}

/* ---------- line splitting ---------- */

namespace
{

/*
 * The scan of one line: a window [index, len) of the raw buffer; bytes
 * before index that belong to the line are appended to the line buffer
 * only when the window moves (a refill) or the line ends.
 */
struct LineScan
{
	CopyContext *cstate;
	int			start;			/* first byte of the raw buffer not yet in the line buffer */
	int			index;			/* next byte to look at */
	// Set once a refill brings nothing; from then on ensure fails without asking the source again.
	bool		input_ended = false;

	explicit LineScan(CopyContext *c) : cstate(c), start(c->raw_buf_index), index(c->raw_buf_index) {}

	void		flush_to(int upto)
	{
		if (upto > start)
			appendBinaryStringInfo(&cstate->line_buf, cstate->raw_buf + start, upto - start);
		start = upto;
	}

	/* Makes at least need more bytes visible from index on; false at end of input. */
	bool		ensure(int need)
	{
		// One refill may deliver as little as a single byte, hence a loop and not a single test.
		while (index + need > cstate->raw_buf_len)
		{
			if (input_ended)
				return false;
			// A refill discards what lies before raw_buf_index, so the scanned part has to reach
			// the line buffer first. The unread rest then begins at offset 0, which is why both
			// offsets are reset even when no new byte arrived.
			flush_to(index);
			cstate->raw_buf_index = index;
			if (!CopyRefillRawBuffer(cstate))
				input_ended = true;
			start = index = 0;
		}
		return true;
	}

	// Valid only after ensure(ahead + 1) has returned true; there is no bounds check here.
	char		peek(int ahead) const { return cstate->raw_buf[index + ahead]; }

	/* The line ends before consumed bytes are dropped: the line takes [start, index). */
	void		finish(int consumed_to)
	{
		flush_to(index);
		start = consumed_to;
		cstate->raw_buf_index = consumed_to;
	}
};

[[noreturn]] void
copy_format_error(const char *message, const char *hint = nullptr)
{
	if (hint != nullptr)
		ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("%s", message), errhint("%s", hint)));
	ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("%s", message)));
	__builtin_unreachable();
}

/*
 * A backslash in text mode (or first on a CSV line) followed by a dot:
 * the end marker.  Returns true when the marker ended the data (the line
 * ends before the backslash); false when in CSV mode it is ordinary data.
 */
bool
copy_scan_end_marker(LineScan &scan, bool csv)
{
	// The scan's index stays on the backslash during the whole check and pos counts from there, so
	// refills inside ensure do no harm and a false return leaves the caller on the same byte.
	CopyContext *cstate = scan.cstate;
	int			pos = 2;		/* after backslash and dot */

	// Once lines are known to end in CR LF, the marker is four bytes: backslash, dot, CR, LF. The
	// CR is checked here and moves pos from 2 to 3; the check below then looks at the LF.
	if (cstate->eol_type == EOL_CRNL)
	{
		if (!scan.ensure(pos + 1))
		{
			if (csv)
				return false;
			copy_format_error(gettext_noop("end-of-copy marker corrupt"));
		}
		const char	c = scan.peek(pos);

		if (c != '\r')
		{
			if (csv)
				return false;
			copy_format_error(c == '\n' ? gettext_noop("end-of-copy marker does not match previous newline style")
										: gettext_noop("end-of-copy marker corrupt"));
		}
		pos++;
	}
	if (!scan.ensure(pos + 1) || (scan.peek(pos) != '\r' && scan.peek(pos) != '\n'))
	{
		if (csv)
			return false;
		copy_format_error(gettext_noop("end-of-copy marker corrupt"));
	}
	const char	c = scan.peek(pos);

	// While eol_type is still unknown none of these tests applies, so either CR or LF completes
	// the marker, and only that one byte is consumed with it. Unlike the checks above, a mismatch
	// here is an error in CSV mode too.
	if ((cstate->eol_type == EOL_NL && c != '\n') || (cstate->eol_type == EOL_CRNL && c != '\n') ||
		(cstate->eol_type == EOL_CR && c != '\r'))
		copy_format_error(gettext_noop("end-of-copy marker does not match previous newline style"));
	/* the bytes before the backslash stay in the line; the marker goes */
	scan.finish(scan.index + pos + 1);
	return true;
}

}							/* namespace */

/* The scan's stop bytes for the context's format and encoding. */
static void
copy_fill_line_stops(CopyContext *cstate, char quotec, char escapec)
{
	// The table is built once per context. It depends on the format, the quote, the escape and the
	// encoding, so changing one of them later requires clearing line_stops_ready.
	bool	   *stops = cstate->line_stops;

	memset(stops, 0, sizeof(cstate->line_stops));
	stops[static_cast<unsigned char>('\n')] = true;
	stops[static_cast<unsigned char>('\r')] = true;
	stops[static_cast<unsigned char>('\\')] = true;
	if (cstate->csv_mode)
	{
		stops[static_cast<unsigned char>(quotec)] = true;
		stops[static_cast<unsigned char>(escapec)] = true;
	}
	// In such encodings the second or a later byte of a character can look like a backslash or
	// another ASCII byte. Stopping at each high byte lets the scan jump over the character as a
	// whole.
	if (cstate->encoding_embeds_ascii)
		for (int c = 0x80; c < 0x100; c++)
			stops[c] = true;
	cstate->line_stops_ready = true;
}

// Collects one line into line_buf. False means that a line terminator was found, and it is still
// at the end of the buffer; true means that the data is over, by end of input or by the marker. A
// last line without a terminator also gives true, so the caller has to look at the buffer before
// it stops.
bool
CopyReadLineText(CopyContext *cstate)
{
	const bool	csv = cstate->csv_mode;
	char		quotec = '\0';
	char		escapec = '\0';

	if (csv)
	{
		quotec = cstate->quote[0];
		escapec = cstate->escape[0];
		// With the same byte for both roles no escape tracking is needed, since a doubled quote
		// toggles in_quote twice. For "a""b" the state goes true, false, true, false, and the line
		// is outside quotes again at the end.
		if (quotec == escapec)
			escapec = '\0';
	}
	if (!cstate->line_stops_ready)
		copy_fill_line_stops(cstate, quotec, escapec);

	const bool *stops = cstate->line_stops;
	bool		in_quote = false;
	bool		last_was_esc = false;
	bool		first_char_in_line = true;
	LineScan	scan(cstate);

	for (;;)
	{
		if (!scan.ensure(1))
		{
			/* end of input: what was scanned is the last line */
			scan.finish(scan.index);
			return true;
		}
		const char	c = scan.peek(0);

		if (!stops[static_cast<unsigned char>(c)])
		{
			/* A run of plain data: nothing in it changes the scan's state but the two flags. */
			const char *buf = cstate->raw_buf;
			const int	len = cstate->raw_buf_len;
			int			i = scan.index + 1;

			while (i < len && !stops[static_cast<unsigned char>(buf[i])])
				i++;
			scan.index = i;
			first_char_in_line = false;
			last_was_esc = false;
			continue;
		}

		if (csv)
		{
			if ((c == '\\' || c == '\r') && scan.index + 1 >= cstate->raw_buf_len)
				scan.ensure(2);
			// Successive escapes cancel in pairs, so only an odd number of them before a quote
			// makes that quote data. With a backslash as escape, the middle quote of "a\"b" leaves
			// in_quote as it is.
			if (in_quote && c == escapec)
				last_was_esc = !last_was_esc;
			if (c == quotec && !last_was_esc)
				in_quote = !in_quote;
			if (c != escapec)
				last_was_esc = false;
			// A line break inside quotes is data but still advances the line number. Only one of
			// the two bytes is counted for a given eol_type, so a quoted CR LF adds one and not
			// two.
			if (in_quote && c == (cstate->eol_type == EOL_NL ? '\n' : '\r'))
				cstate->cur_lineno++;
		}

		if (c == '\r' && (!csv || !in_quote))
		{
			if (cstate->eol_type == EOL_UNKNOWN || cstate->eol_type == EOL_CRNL)
			{
				// A CR alone does not tell the style: the byte after it may not be in the buffer
				// yet. If the input ends right after the CR, the style becomes EOL_CR.
				const bool	have_next = scan.ensure(2);

				if (have_next && scan.peek(1) == '\n')
				{
					cstate->eol_type = EOL_CRNL;
					scan.index += 2;
					scan.finish(scan.index);
					return false;
				}
				// After lines ending in CR LF, a CR with no LF behind it is neither a line end nor
				// allowed as bare data.
				if (cstate->eol_type == EOL_CRNL)
					copy_format_error(csv ? gettext_noop("unquoted carriage return found in data")
										  : gettext_noop("literal carriage return found in data"),
									  csv ? gettext_noop("Use quoted CSV field to represent carriage return.")
										  : gettext_noop("Use \"\\r\" to represent carriage return."));
				cstate->eol_type = EOL_CR;
			}
			else if (cstate->eol_type == EOL_NL)
				copy_format_error(csv ? gettext_noop("unquoted carriage return found in data")
									  : gettext_noop("literal carriage return found in data"),
								  csv ? gettext_noop("Use quoted CSV field to represent carriage return.")
									  : gettext_noop("Use \"\\r\" to represent carriage return."));
			scan.index += 1;
			scan.finish(scan.index);
			return false;
		}
		if (c == '\n' && (!csv || !in_quote))
		{
			if (cstate->eol_type == EOL_CR || cstate->eol_type == EOL_CRNL)
				copy_format_error(csv ? gettext_noop("unquoted newline found in data")
									  : gettext_noop("literal newline found in data"),
								  csv ? gettext_noop("Use quoted CSV field to represent newline.")
									  : gettext_noop("Use \"\\n\" to represent newline."));
			// The first unquoted terminator settles the style for the rest of the input; the
			// checks above then reject the other styles.
			cstate->eol_type = EOL_NL;
			scan.index += 1;
			scan.finish(scan.index);
			return false;
		}
		if (c == '\\' && (!csv || first_char_in_line))
		{
			// A backslash as the very last byte of the input is kept in the line. In text mode the
			// field splitter drops it later.
			if (!scan.ensure(2))
			{
				scan.index += 1;
				scan.finish(scan.index);
				return true;
			}
			if (scan.peek(1) == '.' && copy_scan_end_marker(scan, csv))
				return true;
			// Stepping over both bytes keeps an escaped newline from ending the line. It also
			// keeps the second backslash of \\. from being read as the start of a marker. In CSV
			// mode the backslash is ordinary, so only one byte is passed, further below.
			if (!csv)
			{
				/* the escaped byte is data, whatever it is */
				scan.index += 2;
				first_char_in_line = false;
				continue;
			}
		}
		if (cstate->encoding_embeds_ascii && IS_HIGHBIT_SET(c))
		{
			const int	mblen = vq_encoding_mblen(cstate->file_encoding, cstate->raw_buf + scan.index);

			// The length was taken before this call, which may move the buffer, and it counts from
			// index, so it stays usable. A character cut off by the end of input goes into the
			// line as it is.
			if (!scan.ensure(mblen))
			{
				scan.index = cstate->raw_buf_len;
				scan.finish(scan.index);
				return true;
			}
			scan.index += mblen;
			first_char_in_line = false;
			continue;
		}
		scan.index += 1;
		first_char_in_line = false;
	}
}

// Leaves in line_buf one line without its terminator, in the server encoding, which is the form
// both field splitters work on. The result of CopyReadLineText is passed through: true means that
// no further line follows, though this one may still hold data.
bool
CopyReadNextLine(CopyContext *cstate)
{
	resetStringInfo(&cstate->line_buf);
	cstate->line_buf_converted = false;

	/* an error while the line is read names its number alone, not a part of it */
	cstate->line_buf_valid = false;
	const bool	result = CopyReadLineText(cstate);

	cstate->line_buf_valid = true;

	if (result)
	{
		// With this protocol the client may go on sending after the marker. The rest is read and
		// thrown away so that the connection is not left in the middle of the copy data.
		if (cstate->copy_dest == COPY_NEW_FE)
		{
			do
				cstate->raw_buf_index = cstate->raw_buf_len;
			while (CopyRefillRawBuffer(cstate));
		}
	}
	else
	{
		// The terminator was copied along with the line, so two bytes come off for CR LF and one
		// otherwise. In the other branch nothing is cut, because neither end of input nor the
		// marker leaves a terminator behind.
		const int	eol_len = cstate->eol_type == EOL_CRNL ? 2 : 1;

		cstate->line_buf.content_length -= eol_len;
		cstate->line_buf.data[cstate->line_buf.content_length] = '\0';
	}

	if (cstate->need_transcoding)
	{
		char	   *cvt = vq_any_to_server(cstate->line_buf.data, cstate->line_buf.content_length,
										   cstate->file_encoding);

		// The conversion can hand back its argument unchanged. Only a different pointer is a new
		// string to copy in and free; resetting line_buf in the other case would destroy the line
		// itself.
		if (cvt != cstate->line_buf.data)
		{
			resetStringInfo(&cstate->line_buf);
			appendStringInfoString(&cstate->line_buf, cvt);
			pfree(cvt);
		}
	}
	cstate->line_buf_converted = true;
	return result;
}

/* ---------- field splitting ---------- */

int
CopyHexDigitValue(char hex)
{
	// The digit is not validated: a byte that is neither 0-9 nor a-f is computed as if it were
	// A-F. Callers test with copy_is_hex first.
	if (hex >= '0' && hex <= '9')
		return hex - '0';
	if (hex >= 'a' && hex <= 'f')
		return hex - 'a' + 10;
	return hex - 'A' + 10;
}

static bool
copy_is_octal(char c)
{
	return c >= '0' && c <= '7';
}

static bool
copy_is_hex(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/* Room for one more field pointer. */
static void
copy_grow_fields(CopyContext *cstate, int fieldno)
{
	// Field numbers rise by one per call, so a single doubling is enough, provided max_fields is
	// above zero. The array may move, so it must be reached through cstate again afterwards; the
	// field strings live in attribute_buf and stay put.
	if (fieldno < cstate->max_fields)
		return;
	cstate->max_fields *= 2;
	cstate->raw_fields =
		static_cast<char **>(repalloc(cstate->raw_fields, static_cast<Size>(cstate->max_fields) * sizeof(char *)));
}

/* The common start of both splitters; false when there is nothing to split. */
static bool
copy_begin_split(CopyContext *cstate)
{
	if (cstate->max_fields <= 0 || (length(cstate->attnumlist) == 0 && !cstate->file_has_oids))
	{
		if (cstate->line_buf.content_length != 0)
			copy_format_error(gettext_noop("extra data after last expected column"));
		return false;
	}
	resetStringInfo(&cstate->attribute_buf);
	// The splitters write through a bare pointer with no further checks, so the room must be there
	// beforehand. Decoding never lengthens a field and each delimiter makes way for a terminator,
	// which leaves one extra byte for the last field: four bytes a,bc become five. Growing the
	// buffer later would also invalidate the raw_fields already set.
	if (cstate->attribute_buf.capacity <= cstate->line_buf.content_length)
		enlargeStringInfo(&cstate->attribute_buf, cstate->line_buf.content_length + 1);
	return true;
}

// Splits line_buf at the delimiter and resolves backslash escapes in the same pass, writing
// zero-terminated fields into attribute_buf. raw_fields points at them, with a null pointer for
// NULL, and the number of fields is returned. The pointers last until attribute_buf is reset for
// the next line.
int
CopyReadAttributesText(CopyContext *cstate)
{
	if (length(cstate->attnumlist) == 0 && !cstate->file_has_oids)
	{
		if (cstate->line_buf.content_length != 0)
			copy_format_error(gettext_noop("extra data after last expected column"));
		return 0;
	}
	copy_begin_split(cstate);

	const char	delimc = cstate->delim[0];
	char	   *outptr = cstate->attribute_buf.data;
	const char *cur_ptr = cstate->line_buf.data;
	const char *line_end = cur_ptr + cstate->line_buf.content_length;
	int			fieldno = 0;

	for (;;)
	{
		bool		found_delim = false;
		bool		saw_non_ascii = false;

		copy_grow_fields(cstate, fieldno);
		const char *start_ptr = cur_ptr;

		cstate->raw_fields[fieldno] = outptr;
		while (cur_ptr < line_end)
		{
			char		c = *cur_ptr++;

			if (c == delimc)
			{
				found_delim = true;
				break;
			}
			if (c == '\\')
			{
				if (cur_ptr >= line_end)
					break;		/* a trailing backslash is dropped */
				// The byte after a backslash is taken here without a delimiter test, so an escaped
				// delimiter becomes data. A byte with no case below stands for itself.
				c = *cur_ptr++;
				switch (c)
				{
					case '0': case '1': case '2': case '3':
					case '4': case '5': case '6': case '7':
						{
							int			val = c - '0';

							// Up to two more octal digits follow the first: \101 gives 1, then 8,
							// then 65, the letter A. Three digits can exceed a byte, so \777 is
							// 511 and the mask leaves 255.
							for (int k = 0; k < 2 && cur_ptr < line_end && copy_is_octal(*cur_ptr); k++)
								val = (val << 3) + (*cur_ptr++ - '0');
							c = static_cast<char>(val & 0377);
							if (c == '\0' || IS_HIGHBIT_SET(c))
								saw_non_ascii = true;
						}
						break;
					case 'x':
						// Takes one or two hex digits, so \x41 is 4 * 16 + 1 = 65. Without a digit
						// behind it the x is plain data.
						if (cur_ptr < line_end && copy_is_hex(*cur_ptr))
						{
							int			val = CopyHexDigitValue(*cur_ptr++);

							if (cur_ptr < line_end && copy_is_hex(*cur_ptr))
								val = (val << 4) + CopyHexDigitValue(*cur_ptr++);
							c = static_cast<char>(val & 0xff);
							if (c == '\0' || IS_HIGHBIT_SET(c))
								saw_non_ascii = true;
						}
						break;
					case 'b': c = '\b'; break;
					case 'f': c = '\f'; break;
					case 'n': c = '\n'; break;
					case 'r': c = '\r'; break;
					case 't': c = '\t'; break;
					case 'v': c = '\v'; break;
					default:
						break;
				}
			}
			*outptr++ = c;
		}

		// The length of the field as it stood in the line, escapes included. cur_ptr has already
		// passed the delimiter when one was found, hence the one byte less.
		const int	input_len = static_cast<int>(cur_ptr - start_ptr) - (found_delim ? 1 : 0);

		// The null string is compared with the raw input and not with the decoded text. If it is
		// \N, the input \N is NULL, while N and \\N are data, although \N on its own would decode
		// to N.
		if (input_len == cstate->null_print_len && strncmp(start_ptr, cstate->null_print, static_cast<size_t>(input_len)) == 0)
			cstate->raw_fields[fieldno] = nullptr;
		else if (saw_non_ascii)
		{
			/* an escape made a zero or high byte: the field must still be valid text */
			vq_verifymbstr(cstate->raw_fields[fieldno], static_cast<int>(outptr - cstate->raw_fields[fieldno]), false);
		}
		*outptr++ = '\0';
		fieldno++;
		// A delimiter at the very end of the line starts one more, empty field, so a line of a and
		// a delimiter yields two fields. An empty line yields one.
		if (!found_delim)
			break;
	}
	// The length leaves out the last field's terminator but counts those between the fields.
	cstate->attribute_buf.content_length = static_cast<int32>(outptr - cstate->attribute_buf.data) - 1;
	return fieldno;
}

// The CSV counterpart of CopyReadAttributesText, with the same results in raw_fields and
// attribute_buf. It alternates between an unquoted and a quoted state inside one field, so quotes
// may open anywhere: "a"b gives ab.
int
CopyReadAttributesCSV(CopyContext *cstate)
{
	if (length(cstate->attnumlist) == 0 && !cstate->file_has_oids)
	{
		if (cstate->line_buf.content_length != 0)
			copy_format_error(gettext_noop("extra data after last expected column"));
		return 0;
	}
	copy_begin_split(cstate);

	const char	delimc = cstate->delim[0];
	const char	quotec = cstate->quote[0];
	const char	escapec = cstate->escape[0];
	char	   *outptr = cstate->attribute_buf.data;
	const char *cur_ptr = cstate->line_buf.data;
	const char *line_end = cur_ptr + cstate->line_buf.content_length;
	int			fieldno = 0;

	for (;;)
	{
		bool		found_delim = false;
		bool		saw_quote = false;

		copy_grow_fields(cstate, fieldno);
		const char *start_ptr = cur_ptr;

		cstate->raw_fields[fieldno] = outptr;
		for (;;)
		{
			/* outside quotes */
			bool		entered_quote = false;

			while (cur_ptr < line_end)
			{
				const char	c = *cur_ptr++;

				if (c == delimc)
				{
					found_delim = true;
					break;
				}
				if (c == quotec)
				{
					saw_quote = entered_quote = true;
					break;
				}
				*outptr++ = c;
			}
			// Leaving the scan without a quote means a delimiter or the end of the line, and so
			// the end of the field. After a closing quote the outer loop returns to the unquoted
			// state.
			if (!entered_quote)
				break;
			/* inside quotes */
			for (;;)
			{
				// Line breaks within quotes were already joined into this line by the line reader,
				// so running out of bytes here means that the closing quote is absent.
				if (cur_ptr >= line_end)
					copy_format_error(gettext_noop("unterminated CSV quoted field"));
				const char	c = *cur_ptr++;

				// This test has to come before the one for the closing quote, because both may be
				// the same byte. In "a""b" the first of the two inner quotes sees the second and
				// one quote is stored; the last quote has nothing behind it and closes the field.
				if (c == escapec && cur_ptr < line_end && (*cur_ptr == escapec || *cur_ptr == quotec))
				{
					*outptr++ = *cur_ptr++;
					continue;
				}
				if (c == quotec)
					break;
				*outptr++ = c;
			}
		}

		const int	input_len = static_cast<int>(cur_ptr - start_ptr) - (found_delim ? 1 : 0);

		// A quoted field is never NULL, even when its content equals the null string. With an
		// empty null string, nothing between two delimiters is NULL, while "" is an empty string.
		if (!saw_quote && input_len == cstate->null_print_len &&
			strncmp(start_ptr, cstate->null_print, static_cast<size_t>(input_len)) == 0)
			cstate->raw_fields[fieldno] = nullptr;
		*outptr++ = '\0';
		fieldno++;
		if (!found_delim)
			break;
	}
	cstate->attribute_buf.content_length = static_cast<int32>(outptr - cstate->attribute_buf.data) - 1;
	return fieldno;
}

/* ---------- binary input ---------- */

/* Exactly n bytes; false on a short read. */
static bool
copy_read_exact(CopyContext *cstate, char *dst, int n)
{
	while (n > 0)
	{
		// Binary data is taken from the same raw buffer, and a request may span several refills.
		// On a short read the bytes already copied are consumed, so the caller cannot try again.
		if (cstate->raw_buf_index >= cstate->raw_buf_len && !CopyRefillRawBuffer(cstate))
			return false;
		int			avail = cstate->raw_buf_len - cstate->raw_buf_index;

		if (avail > n)
			avail = n;
		memcpy(dst, cstate->raw_buf + cstate->raw_buf_index, static_cast<size_t>(avail));
		cstate->raw_buf_index += avail;
		dst += avail;
		n -= avail;
	}
	return true;
}

// Reads four bytes, most significant first, whatever the byte order of the machine. On a short
// read the value is set to 0 and only the result tells that apart from a real zero.
bool
CopyFetchInt32(CopyContext *cstate, int32 *val)
{
	unsigned char b[4];

	if (!copy_read_exact(cstate, reinterpret_cast<char *>(b), 4))
	{
		*val = 0;
		return false;
	}
	*val = static_cast<int32>((static_cast<uint32>(b[0]) << 24) | (static_cast<uint32>(b[1]) << 16) |
							  (static_cast<uint32>(b[2]) << 8) | b[3]);
	return true;
}

// Two bytes in the same order; FF FF comes out as -1.
bool
CopyFetchInt16(CopyContext *cstate, int16 *val)
{
	unsigned char b[2];

	if (!copy_read_exact(cstate, reinterpret_cast<char *>(b), 2))
	{
		*val = 0;
		return false;
	}
	*val = static_cast<int16>((b[0] << 8) | b[1]);
	return true;
}

// Must run before any row is read: it moves the input past the header and sets file_has_oids from
// bit 16 of the flags.
void
CopyReadBinaryHeader(CopyContext *cstate)
{
	char		sig[sizeof(CopyBinarySignature)];
	int32		flags;
	int32		extlen;

	if (!copy_read_exact(cstate, sig, sizeof(sig)) || memcmp(sig, CopyBinarySignature, sizeof(sig)) != 0)
		copy_format_error(gettext_noop("COPY file signature not recognized"));
	if (!CopyFetchInt32(cstate, &flags))
		copy_format_error(gettext_noop("invalid COPY file header (missing flags)"));
	cstate->file_has_oids = (flags & (1 << 16)) != 0;
	// Bits 17 and up are ones a reader must understand, so an unknown one is an error. The low 16
	// bits are ignored.
	if ((static_cast<uint32>(flags) & ~((1u << 16) | 0xFFFFu)) != 0)
		copy_format_error(gettext_noop("unrecognized critical flags in COPY file header"));
	if (!CopyFetchInt32(cstate, &extlen) || extlen < 0)
		copy_format_error(gettext_noop("invalid COPY file header (missing length)"));
	// The content of the header extension is skipped byte by byte, which needs no buffer however
	// long it claims to be.
	while (extlen-- > 0)
	{
		char		skip;

		if (!copy_read_exact(cstate, &skip, 1))
			copy_format_error(gettext_noop("invalid COPY file header (wrong length)"));
	}
}

// Reads one field as a length word and that many bytes, and passes them to the type's receive
// function. The unnamed argument is not used.
Datum
CopyReadBinaryAttribute(CopyContext *cstate, int, FunctionLookupInfo *flinfo, Oid typioparam, int32 typmod,
						bool *isnull)
{
	int32		fld_size;

	if (!CopyFetchInt32(cstate, &fld_size))
		copy_format_error(gettext_noop("unexpected EOF in COPY data"));
	// A length of -1 marks NULL and has no bytes behind it. The receive function is called all the
	// same, with no buffer; other negative lengths are errors.
	if (fld_size == -1)
	{
		*isnull = true;
		return ReceiveFunctionCall(flinfo, nullptr, typioparam, typmod);
	}
	if (fld_size < 0)
		copy_format_error(gettext_noop("invalid field size"));

	resetStringInfo(&cstate->attribute_buf);
	enlargeStringInfo(&cstate->attribute_buf, fld_size);
	if (!copy_read_exact(cstate, cstate->attribute_buf.data, fld_size))
		copy_format_error(gettext_noop("unexpected EOF in COPY data"));
	cstate->attribute_buf.content_length = fld_size;
	cstate->attribute_buf.data[fld_size] = '\0';
	// The receive function reads from the cursor on, so it has to start at 0. The check after the
	// call relies on it too: a function that leaves bytes unread did not understand the value.
	cstate->attribute_buf.cursor = 0;

	const Datum result = ReceiveFunctionCall(flinfo, &cstate->attribute_buf, typioparam, typmod);

	if (cstate->attribute_buf.cursor != cstate->attribute_buf.content_length)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("incorrect binary data format")));
	*isnull = false;
	return result;
}

/* ---------- writers ---------- */

void
CopyEmitBytes(CopyContext *cstate, const void *databuf, int datasize)
{
	// The writers collect their output in fe_msgbuf; CopyWriteOneRow calls CopySendEndOfRow once
	// the row is complete.
	appendBinaryStringInfo(cstate->fe_msgbuf, static_cast<const char *>(databuf), datasize);
}

void
CopyEmitString(CopyContext *cstate, const char *str)
{
	appendBinaryStringInfo(cstate->fe_msgbuf, str, static_cast<int>(strlen(str)));
}

void
CopyEmitChar(CopyContext *cstate, char c)
{
	appendStringInfoChar(cstate->fe_msgbuf, c);
}

// Most significant byte first, as CopyFetchInt32 expects: 258 goes out as 0, 0, 1, 2.
void
CopyEmitInt32(CopyContext *cstate, int32 val)
{
	const uint32 u = static_cast<uint32>(val);
	const unsigned char b[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
								static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};

	CopyEmitBytes(cstate, b, 4);
}

void
CopyEmitInt16(CopyContext *cstate, int16 val)
{
	const uint16 u = static_cast<uint16>(val);
	const unsigned char b[2] = {static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};

	CopyEmitBytes(cstate, b, 2);
}

void
CopyWriteBinaryHeader(CopyContext *cstate)
{
	CopyEmitBytes(cstate, CopyBinarySignature, sizeof(CopyBinarySignature));
	// Bit 16 announces an OID in each row, the bit CopyReadBinaryHeader tests; the zero after it
	// is the length of an empty extension.
	CopyEmitInt32(cstate, cstate->oids ? (1 << 16) : 0);
	CopyEmitInt32(cstate, 0);
}

/* The text converted to the stream encoding when that is needed. */
static const char *
copy_to_stream_encoding(CopyContext *cstate, const char *string)
{
	if (!cstate->need_transcoding)
		return string;
	return vq_server_to_any(string, static_cast<int>(strlen(string)), cstate->file_encoding);
}

/*
 * What a writer does at a byte: copy it with the run it is in, write it
 * escaped, step over a whole multibyte character (an encoding that hides
 * ASCII in trail bytes), or end the field at the terminating zero.
 */
enum CopyOutByteClass : unsigned char
{
	COPY_OUT_PLAIN = 0,
	COPY_OUT_SPECIAL,
	COPY_OUT_MULTIBYTE,
	COPY_OUT_END,
};

// Builds the byte tables once per context, from the delimiter, quote, escape and encoding. If one
// of these changed afterwards, out_classes_ready would have to be cleared.
static void
copy_fill_out_classes(CopyContext *cstate)
{
	const unsigned char delimc = static_cast<unsigned char>(cstate->delim[0]);
	const unsigned char mb = static_cast<unsigned char>(cstate->encoding_embeds_ascii ? COPY_OUT_MULTIBYTE : COPY_OUT_PLAIN);

	for (int c = 0; c < 256; c++)
	{
		const unsigned char lead = c >= 0x80 ? mb : static_cast<unsigned char>(COPY_OUT_PLAIN);

		cstate->text_out_class[c] = lead;
		cstate->text_out_letter[c] = static_cast<char>(c);
		cstate->csv_quote_class[c] = lead;
		cstate->csv_escape_class[c] = lead;
	}

	/* text: the delimiter and the backslash stand for themselves, the control characters take letters */
	cstate->text_out_class[delimc] = COPY_OUT_SPECIAL;
	cstate->text_out_class[static_cast<unsigned char>('\\')] = COPY_OUT_SPECIAL;
	static const char controls[][2] = {{'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}, {'\v', 'v'}};

	for (const auto &control : controls)
	{
		// The letter overrides the default of the byte itself. A tab therefore goes out as \t even
		// when it is the delimiter, while a comma delimiter goes out as a backslash and a comma.
		cstate->text_out_class[static_cast<unsigned char>(control[0])] = COPY_OUT_SPECIAL;
		cstate->text_out_letter[static_cast<unsigned char>(control[0])] = control[1];
	}

	if (cstate->csv_mode)
	{
		// The two CSV tables answer different questions: which bytes force a field into quotes,
		// and which need an escape inside them. A delimiter or line break within quotes needs no
		// escape, so it is only in the first.
		for (const char c : {cstate->delim[0], cstate->quote[0], '\n', '\r'})
			cstate->csv_quote_class[static_cast<unsigned char>(c)] = COPY_OUT_SPECIAL;
		for (const char c : {cstate->quote[0], cstate->escape[0]})
			cstate->csv_escape_class[static_cast<unsigned char>(c)] = COPY_OUT_SPECIAL;
	}
	// Set last so that nothing above can override it: copy_out_scan has no length and stops at the
	// end of a string only through this class.
	cstate->text_out_class[0] = COPY_OUT_END;
	cstate->csv_quote_class[0] = COPY_OUT_END;
	cstate->csv_escape_class[0] = COPY_OUT_END;
	cstate->out_classes_ready = true;
}

/*
 * Steps from ptr to the next byte that is not plain in the table, over
 * whole multibyte characters; the class found is returned, ptr left at it.
 */
static inline unsigned char
copy_out_scan(const CopyContext *cstate, const unsigned char *classes, const char *&ptr)
{
	for (;;)
	{
		unsigned char cls;

		while ((cls = classes[static_cast<unsigned char>(*ptr)]) == COPY_OUT_PLAIN)
			ptr++;
		if (cls != COPY_OUT_MULTIBYTE)
			return cls;
		ptr += vq_encoding_mblen(cstate->file_encoding, ptr);
	}
}

/* Appends to the row buffer; the common case, room left, without a call. */
static inline void
copy_out_append(StringInfo buf, const char *data, int len)
{
	// The comparison is strict because the terminating zero needs a byte as well.
	if (likely(buf->content_length + len < buf->capacity))
	{
		memcpy(buf->data + buf->content_length, data, static_cast<size_t>(len));
		buf->content_length += len;
		buf->data[buf->content_length] = '\0';
	}
	else
		appendBinaryStringInfo(buf, data, len);
}

static inline void
copy_out_char(StringInfo buf, char c)
{
	copy_out_append(buf, &c, 1);
}

// Writes runs of plain bytes in one piece and puts a backslash pair in place of each special byte.
// For a, tab, b the pieces are a, then backslash and t, then b.
void
CopyWriteTextField(CopyContext *cstate, const char *string)
{
	if (!cstate->out_classes_ready)
		copy_fill_out_classes(cstate);

	StringInfo	buf = cstate->fe_msgbuf;
	const char *ptr = copy_to_stream_encoding(cstate, string);
	const char *start = ptr;

	while (copy_out_scan(cstate, cstate->text_out_class, ptr) == COPY_OUT_SPECIAL)
	{
		const char	escaped[2] = {'\\', cstate->text_out_letter[static_cast<unsigned char>(*ptr)]};

		if (ptr > start)
			copy_out_append(buf, start, static_cast<int>(ptr - start));
		copy_out_append(buf, escaped, 2);
		// The special byte was replaced by the pair just written, so the next run begins behind
		// it.
		start = ++ptr;
	}
	if (ptr > start)
		copy_out_append(buf, start, static_cast<int>(ptr - start));
}

void
CopyWriteCsvField(CopyContext *cstate, const char *string, bool use_quote, bool single_attr)
{
	if (!cstate->out_classes_ready)
		copy_fill_out_classes(cstate);

	StringInfo	buf = cstate->fe_msgbuf;
	const char	quotec = cstate->quote[0];
	const char	escapec = cstate->escape[0];
	const char *plain_end = nullptr;	/* the field's end, when the scan below reached it */

	if (!use_quote)
	{
		// Without quotes this value would read back as NULL, since only an unquoted field is
		// compared with the null string.
		if (strcmp(string, cstate->null_print) == 0)
			use_quote = true;
		else if (single_attr && strcmp(string, "\\.") == 0)
			use_quote = true;
		else
		{
			const char *tptr = string;

			if (copy_out_scan(cstate, cstate->csv_quote_class, tptr) == COPY_OUT_SPECIAL)
				use_quote = true;
			else
				plain_end = tptr;
		}
	}
	const char *ptr = copy_to_stream_encoding(cstate, string);

	if (!use_quote)
	{
		if (ptr == string && plain_end != nullptr)
			copy_out_append(buf, ptr, static_cast<int>(plain_end - ptr));
		else
			CopyEmitString(cstate, ptr);
		return;
	}
	copy_out_char(buf, quotec);
	const char *start = ptr;

	while (copy_out_scan(cstate, cstate->csv_escape_class, ptr) == COPY_OUT_SPECIAL)
	{
		if (ptr > start)
			copy_out_append(buf, start, static_cast<int>(ptr - start));
		copy_out_char(buf, escapec);
		// For say "hi" with the double quote in both roles, the runs are say and a blank, then
		// "hi, then the last quote, with an escape before the second and third. The result is "say
		// ""hi""".
		start = ptr;		/* the byte itself goes out with the next run */
		ptr++;
	}
	if (ptr > start)
		copy_out_append(buf, start, static_cast<int>(ptr - start));
	copy_out_char(buf, quotec);
}

// Builds one row in the format of the context and hands it on. The work is done in rowcontext, so
// the strings made by the output functions and conversions go away together at the end and need no
// pfree.
void
CopyWriteOneRow(CopyContext *cstate, Oid tupleOid, Datum *values, bool *nulls)
{
	MemoryContext oldcontext = SwitchToMemoryContext(cstate->rowcontext);

	if (cstate->binary)
	{
		// The count covers the listed columns only; the OID field that may follow is not included
		// in it.
		CopyEmitInt16(cstate, static_cast<int16>(length(cstate->attnumlist)));
		if (cstate->oids)
		{
			CopyEmitInt32(cstate, 4);
			CopyEmitInt32(cstate, static_cast<int32>(tupleOid));
		}
	}
	else if (cstate->oids)
	{
		char		buf[16];

		(void) vq_write_decimal_u64(tupleOid, buf);
		CopyEmitString(cstate, buf);
		// The loop below puts no delimiter before its first column, so the one after the OID is
		// written here, and only if a column follows.
		if (cstate->attnumlist != NIL)
			CopyEmitChar(cstate, cstate->delim[0]);
	}

	const bool	single_attr = length(cstate->attnumlist) == 1;
	bool		need_delim = false;
	ListElement *cur;

	foreach(cur, cstate->attnumlist)
	{
		const int	attnum = lfirst_int(cur);

		if (!cstate->binary && need_delim)
			copy_out_char(cstate->fe_msgbuf, cstate->delim[0]);
		need_delim = true;
		if (nulls[attnum - 1])
		{
			// The length word -1 is what CopyReadBinaryAttribute reads as NULL. The text formats
			// write the null string unescaped and unquoted, which is how the splitters recognize
			// it.
			if (cstate->binary)
				CopyEmitInt32(cstate, -1);
			else
				CopyEmitString(cstate, cstate->null_print_client);
			continue;
		}
		FunctionLookupInfo *out = &cstate->out_functions[attnum - 1];

		if (cstate->binary)
		{
			bytea	   *outputbytes = SendFunctionCall(out, values[attnum - 1]);

			// VARSIZE includes the header of the bytea, while the stream's length word counts the
			// payload alone.
			CopyEmitInt32(cstate, static_cast<int32>(VARSIZE(outputbytes) - VARHDRSZ));
			CopyEmitBytes(cstate, VARDATA(outputbytes), static_cast<int>(VARSIZE(outputbytes) - VARHDRSZ));
			continue;
		}
		const char *string = OutputFunctionCall(out, values[attnum - 1]);

		if (cstate->csv_mode)
			CopyWriteCsvField(cstate, string, cstate->force_quote_flags[attnum - 1], single_attr);
		else
			CopyWriteTextField(cstate, string);
	}
	CopySendEndOfRow(cstate);
	// The switch back comes before the reset, so the current context is not the one being emptied.
	SwitchToMemoryContext(oldcontext);
	MemoryContextReset(cstate->rowcontext);
}
