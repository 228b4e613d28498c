/*
 * copy.h
 *	  COPY: moving rows in bulk between a table and a byte stream (a server
 *	  file, a program's pipe, the process's standard streams or the client
 *	  connection) in the text, CSV or binary format.
 *
 *	  copy.cpp holds the command, its options and the endpoints,
 *	  copyformat.cpp the readers and writers of the three formats,
 *	  copyfrom.cpp the row loops of both directions.
 */
#ifndef VQ_COMMANDS_COPY_H
#define VQ_COMMANDS_COPY_H

#include <cstdio>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/parsenodes.h"
#include "tcop/dest.h"
#include "utils/relcache.h"

struct ExpressionState;
struct ExprContext;
struct QueryDesc;

/* Where the bytes go or come from. */
enum CopyDest : int32
{
	COPY_FILE = 0,				/* file, pipe or the process's standard streams */
	COPY_OLD_FE = 1,			/* client over protocol 1 or 2 */
	COPY_NEW_FE = 2,			/* client over protocol 3 */
};

/* Line-end style of text and CSV input, fixed by the first line end. */
enum EolType : int32
{
	EOL_UNKNOWN = 0,
	EOL_NL = 1,
	EOL_CR = 2,
	EOL_CRNL = 3,
};

/* Size of the raw input buffer; one more byte holds the terminating zero. */
constexpr int RAW_BUF_SIZE = 65536;

/* Rows written to a server file, a program or the standard output end so. */
constexpr const char VQ_COPY_FILE_LINE_END[] = "\r\n";
/* Rows for a server file or program are written once this many bytes have gathered. */
constexpr int VQ_COPY_FILE_WRITE_SIZE = 65536;
/* Rows sent to a client end so. */
constexpr const char VQ_COPY_CLIENT_LINE_END[] = "\n";

/* The 11-byte signature that opens a binary stream. */
constexpr const char CopyBinarySignature[11] = {'V', 'Q', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};

/* The state of one COPY. */
struct CopyContext
{
	CopyDest	copy_dest;
	FILE	   *copy_file;
	StringInfo	fe_msgbuf;
	bool		fe_eof;
	EolType		eol_type;
	int32		file_encoding;
	bool		need_transcoding;
	bool		encoding_embeds_ascii;

	Relation	rel;
	QueryDesc  *queryDesc;
	List	   *attnumlist;
	char	   *filename;
	bool		is_program;
	bool		binary;
	bool		oids;
	bool		freeze;
	bool		csv_mode;
	bool		header_line;
	char	   *null_print;
	int32		null_print_len;
	char	   *null_print_client;
	char	   *delim;
	char	   *quote;
	char	   *escape;
	List	   *force_quote;
	bool		force_quote_all;
	bool	   *force_quote_flags;
	List	   *force_notnull;
	bool	   *force_notnull_flags;
	bool		convert_selectively;
	List	   *convert_select;
	bool	   *convert_select_flags;

	/* for the error-context line */
	const char *cur_relname;
	int32		cur_lineno;
	const char *cur_attname;
	const char *cur_attval;

	MemoryContext copycontext;
	FunctionLookupInfo *out_functions;
	MemoryContext rowcontext;

	/* COPY FROM */
	int16		num_defaults;
	bool		file_has_oids;
	FunctionLookupInfo oid_in_function;
	Oid			oid_typioparam;
	FunctionLookupInfo *in_functions;
	Oid		   *typioparams;
	int32	   *defmap;
	ExpressionState **defexprs;
	bool		volatile_defexprs;
	List	   *range_table;

	StringInfoData attribute_buf;
	int32		max_fields;
	char	  **raw_fields;
	StringInfoData line_buf;
	bool		line_buf_converted;
	bool		line_buf_valid;
	char	   *raw_buf;
	int32		raw_buf_index;
	int32		raw_buf_len;

	/*
	 * The bytes at which the line scan has to look closer (line ends,
	 * backslash, quote and escape, lead bytes of an encoding that hides
	 * ASCII in its trail bytes); every other byte is plain data.  Filled
	 * at the first line.
	 */
	bool		line_stops_ready;
	bool		line_stops[256];

	/*
	 * The output writers' byte classes (CopyOutByteClass), one table for
	 * each scan: a text field's escapes (with the letter written after the
	 * backslash), the bytes that make a CSV field quoted, and the bytes
	 * doubled inside a quoted CSV field.  Filled at the first field.
	 */
	bool		out_classes_ready;
	unsigned char text_out_class[256];
	char		text_out_letter[256];
	unsigned char csv_quote_class[256];
	unsigned char csv_escape_class[256];

	/*
	 * Single-user mode reads COPY FROM STDIN data from the script on the
	 * standard input up to the "\." line; the reader stops there.
	 */
	bool		stdin_script;
	bool		stdin_script_done;
};

/* Command entry. */
extern Oid	DoCopy(CopyDataStmt *stmt, const char *queryString, uint64 *processed);

/* Options; a null context allocates a zeroed one (validation alone). */
extern void ProcessCopyOptions(CopyContext *cstate, bool is_from, List *options);

/* COPY FROM for the command and for plug-ins. */
extern CopyContext *BeginCopyFrom(Relation rel, const char *filename, bool is_program, List *attnamelist,
								  List *options);
extern void EndCopyFrom(CopyContext *cstate);
extern bool NextCopyFrom(CopyContext *cstate, ExprContext *econtext, Datum *values, bool *nulls, Oid *tupleOid);
extern bool NextCopyFromRawFields(CopyContext *cstate, char ***fields, int *nfields);
extern void CopyFromErrorCallback(void *arg);
extern uint64 CopyFrom(CopyContext *cstate);
extern uint64 ExecuteCopyTo(CopyContext *cstate);
extern uint64 CopyProduceRows(CopyContext *cstate);

/* A receiver of kind DestCopyOut, and the number of rows it has written. */
extern DestReceiver *CreateCopyDestReceiver(void);
extern uint64 CopyDestReceiverProcessed(DestReceiver *self);

/* A test seam, null in the server: called with the size of each batch COPY FROM inserts. */
extern void (*vq_copy_batch_hook) (int ntuples);

/* Ends the executor run of COPY (query) TO, then the COPY. */
extern void FinishCopyTo(CopyContext *cstate);

/*
 * The layers below the command, shared by copy.cpp, copyformat.cpp and
 * copyfrom.cpp (and the unit tests, which drive them over memory streams).
 */
extern int	CopyGetData(CopyContext *cstate, void *databuf, int minread, int maxread);
extern void CopySendEndOfRow(CopyContext *cstate);
extern void SendCopyBegin(CopyContext *cstate);
extern void ReceiveCopyBegin(CopyContext *cstate);
extern void SendCopyDone(CopyContext *cstate);

extern bool CopyRefillRawBuffer(CopyContext *cstate);
extern bool CopyReadLineText(CopyContext *cstate);
extern bool CopyReadNextLine(CopyContext *cstate);
extern int	CopyReadAttributesText(CopyContext *cstate);
extern int	CopyReadAttributesCSV(CopyContext *cstate);
extern void CopyReadBinaryHeader(CopyContext *cstate);
extern Datum CopyReadBinaryAttribute(CopyContext *cstate, int column_no, FunctionLookupInfo *flinfo, Oid typioparam,
									 int32 typmod, bool *isnull);
extern bool CopyFetchInt32(CopyContext *cstate, int32 *val);
extern bool CopyFetchInt16(CopyContext *cstate, int16 *val);
extern int	CopyHexDigitValue(char hex);

extern void CopyFlushRows(CopyContext *cstate);
extern void CopyWriteOneRow(CopyContext *cstate, Oid tupleOid, Datum *values, bool *nulls);
extern void CopyWriteTextField(CopyContext *cstate, const char *string);
extern void CopyWriteCsvField(CopyContext *cstate, const char *string, bool use_quote, bool single_attr);
extern void CopyWriteBinaryHeader(CopyContext *cstate);
extern void CopyEmitBytes(CopyContext *cstate, const void *databuf, int datasize);
extern void CopyEmitString(CopyContext *cstate, const char *str);
extern void CopyEmitChar(CopyContext *cstate, char c);
extern void CopyEmitInt32(CopyContext *cstate, int32 val);
extern void CopyEmitInt16(CopyContext *cstate, int16 val);
extern char *CopyClipForContext(const char *str);

/*
 * Allocates a context for reading or writing a stream without a relation:
 * the readers' and writers' state set up as BeginCopyFrom and
 * CopyProduceRows do, with nfields transfer columns (of the given types,
 * for writing).  Plug-ins and tests use it to split or write COPY data
 * alone.
 */
extern CopyContext *vq_copy_make_stream_context(bool is_from, List *options, int nfields, const Oid *types,
												FILE *stream);
extern void vq_copy_free_stream_context(CopyContext *cstate);

#endif							/* VQ_COMMANDS_COPY_H */
