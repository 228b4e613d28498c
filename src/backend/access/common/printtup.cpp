/*
 * printtup.cpp
 *	  Sending query result rows to the client, and printing them in
 *	  single-user mode.
 *
 * The row description announces the columns (name, origin table and
 * column and format code under protocol 3; type, length and modifier
 * always).  A data row under protocol 3 is a column count and per column a
 * length (-1 for null) and the bytes; under protocol 2 it starts with a
 * null bitmap (most significant bit first) and carries only the non-null
 * columns, in text ('D', lengths counting themselves) or binary ('B').
 * All output functions run in the per-row context "printtup", which is
 * reset after every row, so nothing they allocate outlives the row.  The
 * data row message is built in one buffer kept from row to row (given
 * back after a row past 64 kB).
 */
#include "vortaq.h"

#include "access/printtup.h"
#include "executor/tupleslot.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "nodes/primnodes.h"
#include "port/vq_snprintf.h"
#include "tcop/dest.h"
#include "tcop/portal_run.h"
#include "utils/builtins.h"
#include "utils/inval.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <unistd.h>

/* How one column goes out. */
struct ColumnOutputInfo
{
	Oid			typoutput;		/* text output function */
	Oid			typsend;		/* binary send function */
	bool		typisvarlena;
	int16		format;			/* 0 text, 1 binary */
	FunctionLookupInfo finfo;	/* the chosen function */
};

struct RowPrinterState
{
	DestReceiver pub;			/* the receiver head */
	Portal		portal;
	bool		sendDescrip;	/* send 'T' at start-up */
	TupleDesc	attrinfo;		/* the descriptor the columns were prepared for */
	int			nattrs;
	ColumnOutputInfo *myinfo;
	MemoryContext tmpcontext;	/* "printtup": reset after each row */
	MemoryContext rowbuf_context;	/* where rowbuf lives, outside the row context */
	StringInfoData rowbuf;		/* a data row's message, kept from row to row */
};

static void printtup_begin(DestReceiver *self, int operation, TupleDesc typeinfo);
static void printtup_send_row(TupleTableSlot *slot, DestReceiver *self);
static void printtup_send_row_text_v2(TupleTableSlot *slot, DestReceiver *self);
static void printtup_send_row_binary_v2(TupleTableSlot *slot, DestReceiver *self);
static void printtup_end(DestReceiver *self);
static void printtup_free(DestReceiver *self);

static int
protocol_major(void)
{
	return static_cast<int>(VQ_PROTOCOL_MAJOR(ClientProtocolVersion));
}

DestReceiver *
printtup_create_DR(DestKind dest)
{
	RowPrinterState *self = palloc0_object<RowPrinterState>();

	self->pub.accept_row = printtup_send_row;
	self->pub.begin_rows = printtup_begin;
	self->pub.end_rows = printtup_end;
	self->pub.destroy = printtup_free;
	self->pub.dest_kind = dest;
	/* Execute of the extended protocol sends no row description before its rows. */
	self->sendDescrip = dest == DestRemote;
	return &self->pub;
}

void
SetRemoteDestReceiverParams(DestReceiver *self, Portal portal)
{
	RowPrinterState *myState = reinterpret_cast<RowPrinterState *>(self);

	myState->portal = portal;
	if (protocol_major() < 3)
	{
		if (portal->formats && portal->formats[0] != 0)
			myState->pub.accept_row = printtup_send_row_binary_v2;
		else
			myState->pub.accept_row = printtup_send_row_text_v2;
	}
}

static void
printtup_begin(DestReceiver *self, int operation, TupleDesc typeinfo)
{
	(void) operation;
	RowPrinterState *myState = reinterpret_cast<RowPrinterState *>(self);
	Portal		portal = myState->portal;

	myState->tmpcontext = AllocSetContextCreate(CurrentMemoryContext, "printtup", ALLOCSET_DEFAULT_SIZES);
	myState->rowbuf_context = CurrentMemoryContext;
	initStringInfo(&myState->rowbuf);

	if (protocol_major() < 3)
	{
		const char *portalName = portal->name;

		if (portalName == nullptr || portalName[0] == '\0')
			portalName = "blank";
		wq_puttextmessage('P', portalName);
	}
	if (myState->sendDescrip)
		SendRowDescriptionMessage(typeinfo, FetchPortalTargetList(portal), portal->formats);
}

void
SendRowDescriptionMessage(TupleDesc typeinfo, List *targetlist, const int16 *formats)
{
	int			natts = typeinfo->natts;
	int			proto = protocol_major();
	ListElement *tlist_item = list_head(targetlist);
	StringInfoData buf;

	wq_beginmessage(&buf, 'T');
	wq_sendint(&buf, natts, 2);
	for (int i = 0; i < natts; i++)
	{
		const AttributeRecord *att = typeinfo->attrs[i];
		int32		atttypmod = att->atttypmod;
		Oid			atttypid = getBaseTypeAndTypmod(att->atttypid, &atttypmod);

		wq_sendstring(&buf, att->attname);
		if (proto >= 3)
		{
			/* The origin of the n-th column is the n-th entry that is not junk. */
			while (tlist_item && static_cast<TargetEntry *>(lfirst(tlist_item))->resjunk)
				tlist_item = lnext(tlist_item);
			if (tlist_item)
			{
				const TargetEntry *tle = static_cast<TargetEntry *>(lfirst(tlist_item));

				wq_sendint(&buf, static_cast<int>(tle->resorigtbl), 4);
				wq_sendint(&buf, tle->resorigcol, 2);
				tlist_item = lnext(tlist_item);
			}
			else
			{
				wq_sendint(&buf, 0, 4);
				wq_sendint(&buf, 0, 2);
			}
		}
		wq_sendint(&buf, static_cast<int>(atttypid), 4);
		wq_sendint(&buf, att->attlen, 2);
		if (proto >= 2)
			wq_sendint(&buf, atttypmod, 4);
		if (proto >= 3)
			wq_sendint(&buf, formats ? formats[i] : 0, 2);
	}
	wq_endmessage(&buf);
}

static void
printtup_prepare_info(RowPrinterState *myState, TupleDesc typeinfo, int numAttrs)
{
	const int16 *formats = myState->portal ? myState->portal->formats : nullptr;
	bool		binary_v2 = myState->pub.accept_row == printtup_send_row_binary_v2;

	if (myState->myinfo)
		pfree(myState->myinfo);
	myState->myinfo = nullptr;
	myState->attrinfo = typeinfo;
	myState->nattrs = numAttrs;
	if (numAttrs <= 0)
		return;

	myState->myinfo = palloc0_array<ColumnOutputInfo>(numAttrs);
	for (int i = 0; i < numAttrs; i++)
	{
		ColumnOutputInfo *thisState = &myState->myinfo[i];
		/* the protocol 2 binary row has no per-column formats: every column goes binary */
		int16		format = binary_v2 ? 1 : (formats ? formats[i] : 0);

		thisState->format = format;
		if (format == 0)
		{
			getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &thisState->typoutput, &thisState->typisvarlena);
			fmgr_info(thisState->typoutput, &thisState->finfo);
		}
		else if (format == 1)
		{
			getTypeBinaryOutputInfo(typeinfo->attrs[i]->atttypid, &thisState->typsend, &thisState->typisvarlena);
			fmgr_info(thisState->typsend, &thisState->finfo);
		}
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unsupported format code: %d", format)));
	}
}

/* Prepares the columns when the descriptor changed, extracts them all, enters the row context. */
static MemoryContext
begin_row(RowPrinterState *myState, TupleTableSlot *slot)
{
	TupleDesc	typeinfo = slot->descriptor;

	if (myState->attrinfo != typeinfo || myState->nattrs != typeinfo->natts)
		printtup_prepare_info(myState, typeinfo, typeinfo->natts);
	slot_getallattrs(slot);
	return SwitchToMemoryContext(myState->tmpcontext);
}

static void
end_row(RowPrinterState *myState, MemoryContext oldcontext)
{
	SwitchToMemoryContext(oldcontext);
	MemoryContextReset(myState->tmpcontext);
}

/* The row's message buffer, emptied; one buffer serves every row instead of one allocation each. */
static StringInfo
begin_row_message(RowPrinterState *myState, char msgtype)
{
	StringInfo	buf = &myState->rowbuf;

	resetStringInfo(buf);
	buf->cursor = static_cast<unsigned char>(msgtype);
	return buf;
}

/* Large rows return their memory at once rather than holding it until the rows end. */
constexpr int VQ_ROW_BUFFER_KEEP = 64 * 1024;

static void
end_row_message(RowPrinterState *myState)
{
	StringInfo	buf = &myState->rowbuf;

	(void) wq_putmessage(static_cast<char>(buf->cursor), buf->data, static_cast<size_t>(buf->content_length));
	if (buf->capacity > VQ_ROW_BUFFER_KEEP)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(myState->rowbuf_context);

		pfree(buf->data);
		initStringInfo(buf);
		SwitchToMemoryContext(oldcontext);
	}
}

static void
send_binary_value(StringInfo buf, ColumnOutputInfo *thisState, Datum value)
{
	bytea	   *outputbytes = SendFunctionCall(&thisState->finfo, value);
	int			len = static_cast<int>(VARSIZE(outputbytes) - kVarHdrSz);

	wq_sendint(buf, len, 4);
	wq_sendbytes(buf, VARDATA(outputbytes), len);
}

static void
printtup_send_row(TupleTableSlot *slot, DestReceiver *self)
{
	RowPrinterState *myState = reinterpret_cast<RowPrinterState *>(self);
	MemoryContext oldcontext = begin_row(myState, slot);
	int			natts = slot->descriptor->natts;
	StringInfo	buf = begin_row_message(myState, 'D');

	wq_sendint(buf, natts, 2);
	for (int i = 0; i < natts; i++)
	{
		ColumnOutputInfo *thisState = &myState->myinfo[i];

		/* nothing of the row is sent yet: a cancel may stop a large one between its columns */
		InterruptCheck();

		if (slot->nulls[i])
		{
			wq_sendint(buf, -1, 4);
			continue;
		}
		if (thisState->format == 0)
		{
			char	   *outputstr = OutputFunctionCall(&thisState->finfo, slot->values[i]);

			wq_sendcountedtext(buf, outputstr, static_cast<int>(strlen(outputstr)), false);
		}
		else
			send_binary_value(buf, thisState, slot->values[i]);
	}
	end_row_message(myState);
	end_row(myState, oldcontext);
}

/* The protocol 2 null bitmap: a set bit per non-null column, most significant bit first. */
static void
send_null_bitmap(StringInfo buf, TupleTableSlot *slot, int natts)
{
	int			j = 0;
	int			k = 1 << 7;

	for (int i = 0; i < natts; i++)
	{
		if (!slot->nulls[i])
			j |= k;
		k >>= 1;
		if (k == 0)
		{
			wq_sendbyte(buf, j);
			j = 0;
			k = 1 << 7;
		}
	}
	if (k != (1 << 7))
		wq_sendbyte(buf, j);
}

static void
send_row_v2(TupleTableSlot *slot, DestReceiver *self, bool binary)
{
	RowPrinterState *myState = reinterpret_cast<RowPrinterState *>(self);
	MemoryContext oldcontext = begin_row(myState, slot);
	int			natts = slot->descriptor->natts;
	StringInfo	buf = begin_row_message(myState, binary ? 'B' : 'D');

	send_null_bitmap(buf, slot, natts);
	for (int i = 0; i < natts; i++)
	{
		ColumnOutputInfo *thisState = &myState->myinfo[i];

		if (slot->nulls[i])
			continue;
		if (binary)
			send_binary_value(buf, thisState, slot->values[i]);
		else
		{
			char	   *outputstr = OutputFunctionCall(&thisState->finfo, slot->values[i]);

			wq_sendcountedtext(buf, outputstr, static_cast<int>(strlen(outputstr)), true);
		}
	}
	end_row_message(myState);
	end_row(myState, oldcontext);
}

static void
printtup_send_row_text_v2(TupleTableSlot *slot, DestReceiver *self)
{
	send_row_v2(slot, self, false);
}

static void
printtup_send_row_binary_v2(TupleTableSlot *slot, DestReceiver *self)
{
	send_row_v2(slot, self, true);
}

static void
printtup_end(DestReceiver *self)
{
	RowPrinterState *myState = reinterpret_cast<RowPrinterState *>(self);

	if (myState->myinfo)
		pfree(myState->myinfo);
	myState->myinfo = nullptr;
	myState->attrinfo = nullptr;
	if (myState->tmpcontext)
		MemoryContextDelete(myState->tmpcontext);
	myState->tmpcontext = nullptr;
	if (myState->rowbuf.data)
		pfree(myState->rowbuf.data);
	myState->rowbuf.data = nullptr;
}

static void
printtup_free(DestReceiver *self)
{
	pfree(self);
}

/* ---------- the debug receiver ---------- */

namespace
{
/*
 * The columns of the rows the debug receiver prints, as its last start-up
 * prepared them, in a context of their own that each start-up empties
 * (the receiver is one static record, so its state lives here).
 */
struct DebugColumns
{
	MemoryContext context;		/* "debug printer" */
	int			natts;
	Oid		   *typids;			/* the columns' types, to recognise the descriptor */
	FunctionLookupInfo *outfuncs;	/* their output functions */
	StringInfoData line;		/* the header or row being formatted */
	/*
	 * The text around each column's value in the lines of the result being
	 * printed, put together by its start-up: the head ("\t 1: name") and
	 * the tail ("\t(typeid = ...)\n") of column i are the slices
	 * [pieces[4i], +pieces[4i+1]) and [pieces[4i+2], +pieces[4i+3]) of
	 * piece_text.  They serve the rows of that descriptor only.
	 */
	StringInfoData piece_text;
	int		   *pieces;
	TupleDesc	pieces_desc;
	/*
	 * What piece_text shows of each column (pieces_shown false: nothing
	 * yet): the next result whose columns show the same names and numbers
	 * keeps the text instead of putting it together again.
	 */
	struct ShownColumn
	{
		char		name[NAMEDATALEN];
		Oid			typid;
		int16		len;
		int32		typmod;
		bool		byval;
	}		   *shown;
	bool		pieces_shown;
	bool		stale;			/* a type, function or relation changed since the lookups */
};

DebugColumns debug_columns;

bool		debug_columns_match(TupleDesc typeinfo);

constexpr int32 kKeptLineCapacity = 64 * 1024;

}								/* namespace */

/*
 * The lookups are kept from one result to the next while the column types
 * stay the same; a change of any type, function or relation (an output
 * function replaced, a row type altered) makes the next result look them
 * up again, with a fresh memory context for what they keep.
 */
void
debug_columns_syscache_changed(Datum, int, uint32)
{
	debug_columns.stale = true;
}

void
debug_columns_relation_changed(Datum, Oid)
{
	debug_columns.stale = true;
}

namespace
{

/* Text put together in a fixed buffer, for the parts of a column line around its value. */
struct LinePiece
{
	char		text[NAMEDATALEN + 128];	/* the name and five numbers at most */
	int			len = 0;

	void		put(const char *s, int n)
	{
		memcpy(text + len, s, static_cast<size_t>(n));
		len += n;
	}
	template <size_t N>
	void		put(const char (&literal)[N])
	{
		put(literal, static_cast<int>(N - 1));
	}
	/* A decimal number, right-aligned in at least width characters. */
	void		number(int64 value, int width = 0)
	{
		char		digits[24];	/* the longest 64-bit decimal, sign and terminator */

		const int	n = vq_write_decimal_i64(value, digits);

		for (int i = n; i < width; i++)
			text[len++] = ' ';
		put(digits, n);
	}
};

/*
 * One column's line, "\t%2d: %s[ = \"%s\"]\t(typeid = %u, len = %d,
 * typmod = %d, byval = %c)\n", put together piece by piece: the formatting
 * routine would cost more than the rest of a short row.
 */
void
column_head(LinePiece &head, int attributeId, const AttributeRecord *attributeP)
{
	head.put("\t");
	head.number(attributeId, 2);
	head.put(": ");
	head.put(attributeP->attname, static_cast<int>(strnlen(attributeP->attname, NAMEDATALEN)));
}

void
column_tail(LinePiece &tail, const AttributeRecord *attributeP)
{
	tail.put("\t(typeid = ");
	tail.number(static_cast<int64>(attributeP->atttypid));
	tail.put(", len = ");
	tail.number(attributeP->attlen);
	tail.put(", typmod = ");
	tail.number(attributeP->atttypmod);
	tail.put(", byval = ");
	tail.put(attributeP->attbyval ? "t" : "f", 1);
	tail.put(")\n");
}

void
append_att(StringInfo out, int attributeId, const AttributeRecord *attributeP, const char *value)
{
	LinePiece	head;
	LinePiece	tail;

	column_head(head, attributeId, attributeP);
	if (value != nullptr)
	{
		head.put(" = \"");
		tail.put("\"");
	}
	column_tail(tail, attributeP);

	appendBinaryStringInfo(out, head.text, head.len);
	if (value != nullptr)
		appendStringInfoString(out, value);
	appendBinaryStringInfo(out, tail.text, tail.len);
}

/*
 * Ends the header or row and writes it to standard output in one piece,
 * with one write(2) of its own where the kernel takes it whole: the
 * stream's layer, which adds nothing to an unbuffered stream, is left out.
 * What the stream still holds goes first, so the order of the output stays
 * the stream's; a write cut short (a signal, a full pipe) goes on with the
 * rest, and a failing output drops the rest, as the stream would.
 */
void
write_lines(StringInfo out)
{
	appendBinaryStringInfo(out, "\t----\n", 6);

	/*
	 * Only output the stream holds must go first; the server's unbuffered
	 * standard output never holds any (the C library's write pointer is
	 * then at the start of its buffer), and the flush call would find
	 * nothing to do.
	 */
	if (stdout->_IO_write_ptr > stdout->_IO_write_base)
		(void) fflush(stdout);

	const char *text = out->data;
	size_t		left = static_cast<size_t>(out->content_length);

	while (left > 0)
	{
		const ssize_t written = write(STDOUT_FILENO, text, left);

		if (written < 0)
		{
			if (errno == EINTR)
				continue;
			break;
		}
		text += written;
		left -= static_cast<size_t>(written);
	}
}

/* A piece of text of a line, by its start and length. */
struct TextRun
{
	const char *text;
	int			len;
};

/*
 * Appends the runs to out with one enlargement of the buffer: a column of a
 * row is five short texts, and appending each on its own would check and
 * grow the buffer five times.
 */
void
append_runs(StringInfo out, std::initializer_list<TextRun> runs)
{
	int64		total = 0;

	for (const TextRun &run : runs)
		total += run.len;
	/* a total beyond any buffer is refused by the enlargement, as each append would be */
	enlargeStringInfo(out, static_cast<int>(std::min<int64>(total, std::numeric_limits<int>::max())));

	char	   *end = out->data + out->content_length;

	for (const TextRun &run : runs)
	{
		memcpy(end, run.text, static_cast<size_t>(run.len));
		end += run.len;
	}
	out->content_length += static_cast<int>(total);
	*end = '\0';
}

/* Looks the output functions of the descriptor's columns up for the rows to come. */
void
prepare_debug_columns(TupleDesc typeinfo)
{
	DebugColumns &cols = debug_columns;

	/* Type, function and relation changes reach the debug_columns_*_changed routines through the kept answers' table. */
	/* A line buffer grown by a long row is not kept for the rest of the session. */
	cols.pieces_desc = nullptr;
	if (!cols.stale && cols.line.capacity <= kKeptLineCapacity &&
		cols.piece_text.capacity <= kKeptLineCapacity && debug_columns_match(typeinfo))
	{
		resetStringInfo(&cols.line);
		return;
	}
	if (cols.context == nullptr)
		cols.context = AllocSetContextCreate(TopMemoryContext, "debug printer", ALLOCSET_SMALL_SIZES);
	else
		MemoryContextReset(cols.context);
	cols.natts = 0;
	cols.stale = false;
	cols.pieces_shown = false;

	MemoryContext old = SwitchToMemoryContext(cols.context);

	initStringInfo(&cols.line);
	initStringInfo(&cols.piece_text);
	cols.pieces = palloc_array<int>(4 * Max(typeinfo->natts, 1));
	cols.shown = palloc_array<DebugColumns::ShownColumn>(Max(typeinfo->natts, 1));
	cols.typids = palloc_array<Oid>(Max(typeinfo->natts, 1));
	cols.outfuncs = palloc0_array<FunctionLookupInfo>(Max(typeinfo->natts, 1));
	SwitchToMemoryContext(old);
	for (int i = 0; i < typeinfo->natts; i++)
	{
		Oid			typoutput;
		bool		typisvarlena;

		getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &typoutput, &typisvarlena);
		fmgr_info_cxt(typoutput, &cols.outfuncs[i], cols.context);
		cols.typids[i] = typeinfo->attrs[i]->atttypid;
	}
	cols.natts = typeinfo->natts;
}

/* Whether the kept column text shows exactly what this descriptor's header would. */
bool
debug_pieces_show(TupleDesc typeinfo)
{
	const DebugColumns &cols = debug_columns;

	if (!cols.pieces_shown)
		return false;
	for (int i = 0; i < typeinfo->natts; i++)
	{
		const AttributeRecord *attr = typeinfo->attrs[i];
		const DebugColumns::ShownColumn &shown = cols.shown[i];

		if (shown.typid != attr->atttypid || shown.len != attr->attlen || shown.typmod != attr->atttypmod ||
			shown.byval != attr->attbyval || strncmp(shown.name, attr->attname, NAMEDATALEN) != 0)
			return false;
	}
	return true;
}

/* Whether the prepared columns are those of this descriptor. */
bool
debug_columns_match(TupleDesc typeinfo)
{
	if (debug_columns.context == nullptr || debug_columns.natts != typeinfo->natts)
		return false;
	for (int i = 0; i < typeinfo->natts; i++)
		if (debug_columns.typids[i] != typeinfo->attrs[i]->atttypid)
			return false;
	return true;
}

/* The text of a column's value, through the prepared output function when there is one. */
char *
output_value(TupleDesc typeinfo, int i, Datum attr, bool prepared)
{
	if (prepared)
		return OutputFunctionCall(&debug_columns.outfuncs[i], attr);

	Oid			typoutput;
	bool		typisvarlena;

	getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &typoutput, &typisvarlena);
	return OidOutputFunctionCall(typoutput, attr);
}
}								/* namespace */

void
debugStartup(DestReceiver *self, int operation, TupleDesc typeinfo)
{
	(void) operation;
	StringInfoData local;
	StringInfo	out = &local;

	if (self != nullptr)
	{
		DebugColumns &cols = debug_columns;

		prepare_debug_columns(typeinfo);
		out = &cols.line;

		/*
		 * Each column's head and tail, kept for the rows, follow each other:
		 * together they are the column's header line, so the kept text is
		 * the header.  A result whose columns show the same as the last
		 * one's (a statement run again) keeps the text.
		 */
		if (!debug_pieces_show(typeinfo))
		{
			resetStringInfo(&cols.piece_text);
			for (int i = 0; i < typeinfo->natts; i++)
			{
				const AttributeRecord *attr = typeinfo->attrs[i];
				DebugColumns::ShownColumn &shown = cols.shown[i];
				LinePiece	head;
				LinePiece	tail;

				column_head(head, i + 1, attr);
				column_tail(tail, attr);
				cols.pieces[4 * i] = cols.piece_text.content_length;
				cols.pieces[4 * i + 1] = head.len;
				appendBinaryStringInfo(&cols.piece_text, head.text, head.len);
				cols.pieces[4 * i + 2] = cols.piece_text.content_length;
				cols.pieces[4 * i + 3] = tail.len;
				appendBinaryStringInfo(&cols.piece_text, tail.text, tail.len);
				memcpy(shown.name, attr->attname, NAMEDATALEN);
				shown.typid = attr->atttypid;
				shown.len = attr->attlen;
				shown.typmod = attr->atttypmod;
				shown.byval = attr->attbyval;
			}
			cols.pieces_shown = true;
		}
		cols.pieces_desc = typeinfo;
		appendBinaryStringInfo(out, cols.piece_text.data, cols.piece_text.content_length);
		write_lines(out);
		return;
	}
	initStringInfo(&local);
	for (int i = 0; i < typeinfo->natts; i++)
		append_att(out, i + 1, typeinfo->attrs[i], nullptr);
	write_lines(out);
	if (out == &local)
		pfree(local.data);
}

void
debugtup(TupleTableSlot *slot, DestReceiver *self)
{
	TupleDesc	typeinfo = slot->descriptor;
	const bool	prepared = self != nullptr && debug_columns_match(typeinfo);
	StringInfoData local;
	StringInfo	out = &local;

	if (prepared)
	{
		out = &debug_columns.line;
		resetStringInfo(out);
	}
	else
		initStringInfo(&local);

	for (int i = 0; i < typeinfo->natts; i++)
	{
		bool		isnull;
		Datum		attr = slot_getattr(slot, i + 1, &isnull);

		if (isnull)
			continue;

		char	   *value = output_value(typeinfo, i, attr, prepared);

		if (prepared && typeinfo == debug_columns.pieces_desc)
		{
			const char *text = debug_columns.piece_text.data;
			const int  *piece = &debug_columns.pieces[4 * i];

			append_runs(out, {{text + piece[0], piece[1]},
							  {" = \"", 4},
							  {value, static_cast<int>(strlen(value))},
							  {"\"", 1},
							  {text + piece[2], piece[3]}});
		}
		else
			append_att(out, i + 1, typeinfo->attrs[i], value);
		pfree(value);
	}
	write_lines(out);
	if (out == &local)
		pfree(local.data);
}
