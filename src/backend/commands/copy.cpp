/*
 * copy.cpp
 *	  COPY: the command entry, the option list, the set-up and tear-down of
 *	  both directions and the endpoints (server files, programs through the
 *	  file layer's pipes, the process's standard streams and the client's
 *	  COPY sub-protocol).  The byte formats are in copyformat.cpp, the row
 *	  loops in copyfrom.cpp.
 */
#include "vortaq.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "commands/copy.h"
#include "commands/defrem.h"
#include "executor/execMain.h"
#include "lib/stringinfo.h"
#include "libwq/session_io.h"
#include "libwq/wqcomm.h"
#include "mb/vq_wchar.h"
#include "libwq/message_format.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "optimizer/clauses.h"
#include "optimizer/planner.h"
#include "common/wait_error.h"
#include "nodes/bitmapset.h"
#include "access/htup.h"
#include "utils/acl.h"
#include "rewrite/rewriteHandler.h"
#include "storage/fd.h"
#include "storage/lock.h"
#include "tcop/utility.h"
#include "utils/builtins.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/superuser.h"
#include "executor/execExpr.h"
#include "executor/execMain.h"
#include "executor/tupleslot.h"
#include "tcop/querydesc.h"
#include "tcop/tcopprot.h"
#include "utils/snapmgr.h"

/*
 * The receiver of COPY (query) TO: each row the executor produces is
 * written through the row writer of the COPY it belongs to.
 */
struct CopyDestReceiver
{
	// Must stay the first member: the callbacks get a DestReceiver pointer and cast it to
	// CopyDestReceiver, which works only while both start at the same address.
	DestReceiver pub;
	// Filled in by copy_start_query after the receiver is created and before the executor starts.
	// It is null until then, and copy_dest_receive uses it without a test.
	CopyContext *cstate;
	// Rows written so far. It starts at 0 from the zeroed allocation and is read through
	// CopyDestReceiverProcessed.
	uint64		processed;
};

static void
copy_dest_receive(TupleTableSlot *slot, DestReceiver *self)
{
	CopyDestReceiver *receiver = reinterpret_cast<CopyDestReceiver *>(self);

	// Extracts every attribute of the slot first, because the row writer is handed the values and
	// nulls arrays directly.
	slot_getallattrs(slot);
	// The row goes out with InvalidOid, since the rows of a query carry no OID; copy_start_query
	// has already refused the OIDS option.
	CopyWriteOneRow(receiver->cstate, InvalidOid, slot->values, slot->nulls);
	receiver->processed++;
}

// Nothing to prepare: the receiver has its context before the run begins, and the executor's
// interface still needs a callback here.
static void
copy_dest_startup(DestReceiver *, int, TupleDescData *)
{
}

static void
copy_dest_shutdown(DestReceiver *)
{
}

static void
copy_dest_destroy(DestReceiver *self)
{
	pfree(self);
}

// Allocates the receiver in the current memory context and returns its public part. The caller
// must set cstate before the first row arrives.
DestReceiver *
CreateCopyDestReceiver(void)
{
	CopyDestReceiver *receiver = palloc0_object<CopyDestReceiver>();

	receiver->pub.accept_row = copy_dest_receive;
	receiver->pub.begin_rows = copy_dest_startup;
	receiver->pub.end_rows = copy_dest_shutdown;
	receiver->pub.destroy = copy_dest_destroy;
	receiver->pub.dest_kind = DestCopyOut;
	return &receiver->pub;
}

// Valid only for a receiver made by CreateCopyDestReceiver, as the cast is unchecked.
uint64
CopyDestReceiverProcessed(DestReceiver *self)
{
	return reinterpret_cast<CopyDestReceiver *>(self)->processed;
}

/* ---------- options ---------- */

/* A repeated option. */
[[noreturn]] static void
copy_conflicting_option(void)
{
	// ereport at ERROR does not return. The marker after it lets the compiler accept the noreturn
	// promise.
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
	__builtin_unreachable();
}

[[noreturn]] static void
copy_option_needs_list(const DefElem *defel)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("argument to option \"%s\" must be a list of column names", defel->defname)));
	__builtin_unreachable();
}

/* Reads one option of the list into the context. */
static void
copy_apply_option(CopyContext *cstate, DefElem *defel, bool &format_given)
{
	const char *name = defel->defname;

	if (strcmp(name, "format") == 0)
	{
		const char *fmt = defGetString(defel);

		// The format needs a flag of its own: "text" changes no field of the context, so a second
		// format option after it could not be noticed from the context alone.
		if (format_given)
			copy_conflicting_option();
		format_given = true;
		if (strcmp(fmt, "text") == 0)
			;
		else if (strcmp(fmt, "csv") == 0)
			cstate->csv_mode = true;
		else if (strcmp(fmt, "binary") == 0)
			cstate->binary = true;
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("COPY format \"%s\" not recognized", fmt)));
	}
	else if (strcmp(name, "delimiter") == 0 || strcmp(name, "null") == 0 || strcmp(name, "quote") == 0 ||
			 strcmp(name, "escape") == 0)
	{
		// The four string options differ only in the field they fill, so a pointer to member picks
		// the field and one piece of code does the duplicate test and the assignment.
		char *CopyContext::*field = strcmp(name, "delimiter") == 0 ? &CopyContext::delim
			: strcmp(name, "null") == 0							? &CopyContext::null_print
			: strcmp(name, "quote") == 0							? &CopyContext::quote
																	: &CopyContext::escape;

		// Null means not given yet. This works as a duplicate test because the defaults are filled
		// in only later, by copy_check_options.
		if (cstate->*field != nullptr)
			copy_conflicting_option();
		cstate->*field = defGetString(defel);
	}
	else if (strcmp(name, "force_quote") == 0)
	{
		// Either form, the star or a list, counts as given, so a star followed by a column list is
		// refused as well.
		if (cstate->force_quote != NIL || cstate->force_quote_all)
			copy_conflicting_option();
		if (defel->arg != nullptr && IsA(defel->arg, A_Star))
			cstate->force_quote_all = true;
		else if (defel->arg != nullptr && IsA(defel->arg, List))
			cstate->force_quote = reinterpret_cast<List *>(defel->arg);
		else
			copy_option_needs_list(defel);
	}
	else if (strcmp(name, "force_not_null") == 0)
	{
		if (cstate->force_notnull != NIL)
			copy_conflicting_option();
		if (defel->arg != nullptr && IsA(defel->arg, List))
			cstate->force_notnull = reinterpret_cast<List *>(defel->arg);
		else
			copy_option_needs_list(defel);
	}
	else if (strcmp(name, "convert_selectively") == 0)
	{
		// Uses a flag instead of the list to detect a repeat, because the list may legitimately be
		// null here: the option can be given with no columns at all.
		if (cstate->convert_selectively)
			copy_conflicting_option();
		cstate->convert_selectively = true;
		if (defel->arg == nullptr || IsA(defel->arg, List))
			cstate->convert_select = reinterpret_cast<List *>(defel->arg);
		else
			copy_option_needs_list(defel);
	}
	else if (strcmp(name, "encoding") == 0)
	{
		// ProcessCopyOptions sets -1 before the walk, so a value of 0 or more means that an
		// earlier encoding option was accepted.
		if (cstate->file_encoding >= 0)
			copy_conflicting_option();
		cstate->file_encoding = vq_char_to_encoding(defGetString(defel));
		// The lookup's negative result is never kept as "not given": an unknown name fails the
		// command here.
		if (cstate->file_encoding < 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("argument to option \"%s\" must be a valid encoding name", defel->defname)));
	}
	else
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("option \"%s\" not recognized", defel->defname)));
}

/* The checks after the walk, in their order; the first failure wins. */
static void
copy_check_options(CopyContext *cstate, bool is_from)
{
	// These two tests must come before the defaults below. Once delim and null_print are filled
	// in, a default could no longer be told from a value the user gave, and every binary COPY
	// would fail.
	if (cstate->binary && cstate->delim)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cannot specify DELIMITER in BINARY mode")));
	if (cstate->binary && cstate->null_print)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cannot specify NULL in BINARY mode")));

	if (!cstate->delim)
		cstate->delim = pstrdup(cstate->csv_mode ? "," : "\t");
	// The text default is the two characters backslash and N, so null_print_len becomes 2. The CSV
	// default is the empty string, with length 0.
	if (!cstate->null_print)
		cstate->null_print = pstrdup(cstate->csv_mode ? "" : "\\N");
	cstate->null_print_len = static_cast<int32>(strlen(cstate->null_print));
	// Remembers what the user gave before CSV mode fills its defaults, so that the later checks
	// speak of given options and not of defaults.
	const bool	quote_given = cstate->quote != nullptr;
	const bool	escape_given = cstate->escape != nullptr;

	if (cstate->csv_mode)
	{
		if (!cstate->quote)
			cstate->quote = pstrdup("\"");
		// The escape defaults to the quote in effect, not to a fixed character: with QUOTE '|' and
		// no ESCAPE, both are '|'. Both fields then point to the same string, so neither may be
		// freed or changed alone.
		if (!cstate->escape)
			cstate->escape = cstate->quote;
	}

	// Later checks look only at delim[0], so the length is settled first. An empty delimiter must
	// not get past this point: strchr with a zero byte finds the string's terminator and would
	// report a match.
	if (strlen(cstate->delim) != 1)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY delimiter must be a single one-byte character")));
	if (strchr(cstate->delim, '\r') != nullptr || strchr(cstate->delim, '\n') != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("COPY delimiter cannot be newline or carriage return")));
	if (strchr(cstate->null_print, '\r') != nullptr || strchr(cstate->null_print, '\n') != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("COPY null representation cannot use newline or carriage return")));

	// In text mode a backslash starts an escape, so the backslash itself and characters that can
	// follow it or form the end marker cannot separate columns. Upper-case letters are absent from
	// the list, but 'N' still fails the later NULL check when the default null string is in use.
	if (!cstate->csv_mode && strchr("\\.abcdefghijklmnopqrstuvwxyz0123456789", cstate->delim[0]) != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("COPY delimiter cannot be \"%s\"", cstate->delim)));

	if (!cstate->csv_mode && cstate->header_line)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY HEADER available only in CSV mode")));
	if (!cstate->csv_mode && quote_given)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY quote available only in CSV mode")));
	// In CSV mode quote is non-null by now, given or defaulted, so strlen is valid. The mode test
	// before it keeps text mode, where quote may be null, away from the call.
	if (cstate->csv_mode && strlen(cstate->quote) != 1)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY quote must be a single one-byte character")));
	if (cstate->csv_mode && cstate->delim[0] == cstate->quote[0])
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("COPY delimiter and quote must be different")));

	if (!cstate->csv_mode && escape_given)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY escape available only in CSV mode")));
	if (cstate->csv_mode && strlen(cstate->escape) != 1)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY escape must be a single one-byte character")));

	// Both spellings of the option count, the column list and the star.
	const bool	force_quote_given = cstate->force_quote != NIL || cstate->force_quote_all;

	if (!cstate->csv_mode && force_quote_given)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY force quote available only in CSV mode")));
	if (force_quote_given && is_from)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY force quote only available using COPY TO")));

	if (!cstate->csv_mode && cstate->force_notnull != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY force not null available only in CSV mode")));
	if (cstate->force_notnull != NIL && !is_from)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("COPY force not null only available using COPY FROM")));

	// A null string that contains the delimiter would be split into columns on reading. With the
	// CSV default, the empty string, no delimiter can match, as the delimiter is not the zero
	// byte.
	if (strchr(cstate->null_print, cstate->delim[0]) != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("COPY delimiter must not appear in the NULL specification")));
	if (cstate->csv_mode && strchr(cstate->null_print, cstate->quote[0]) != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("CSV quote character must not appear in the NULL specification")));
}

// Walks the option list once, then checks the combination. With a null context the options are
// read into a scratch one, so a caller can have a list checked without starting a COPY.
void
ProcessCopyOptions(CopyContext *cstate, bool is_from, List *options)
{
	if (cstate == nullptr)
		cstate = palloc0_object<CopyContext>();
	// The zeroed allocation would leave 0 here, which the tests for a given encoding (0 or more)
	// would take as already set; -1 stands for not given.
	cstate->file_encoding = -1;

	bool		format_given = false;
	bool		seen_oids = false;
	bool		seen_freeze = false;
	bool		seen_header = false;
	ListElement *option;

	foreach(option, options)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(option));
		const char *name = defel->defname;
		// The Boolean options need separate seen flags, because a given "false" leaves the field
		// as it was. Without the flags, "header false, header true" would pass as a single option.
		bool	   *seen = strcmp(name, "oids") == 0	   ? &seen_oids
			: strcmp(name, "freeze") == 0 ? &seen_freeze
			: strcmp(name, "header") == 0 ? &seen_header
										  : nullptr;

		if (seen != nullptr)
		{
			if (*seen)
				copy_conflicting_option();
			*seen = true;
			// Read only after the duplicate test, so a repeated option is reported as such even
			// when its second value is not a valid Boolean.
			const bool	value = defGetBoolean(defel);

			if (seen == &seen_oids)
				cstate->oids = value;
			else if (seen == &seen_freeze)
				cstate->freeze = value;
			else
				cstate->header_line = value;
			continue;
		}
		copy_apply_option(cstate, defel, format_given);
	}
	// Runs after the whole walk, since the options may come in any order: a delimiter can be
	// listed before the format that forbids it.
	copy_check_options(cstate, is_from);
}

/* ---------- columns ---------- */

/* The attribute numbers to transfer, in transfer order. */
static List *
CopyGetAttnums(TupleDesc tupDesc, Relation rel, List *attnamelist)
{
	List	   *attnums = NIL;

	// No column list means all live columns in table order. In a table of three columns whose
	// second was dropped, the result is 1, 3.
	if (attnamelist == NIL)
	{
		for (int i = 0; i < tupDesc->natts; i++)
			if (!tupDesc->attrs[i]->attisdropped)
				attnums = lappend_int(attnums, i + 1);
		// NIL comes back when the relation has no live columns; callers must accept an empty
		// transfer list.
		return attnums;
	}
	ListElement *l;

	foreach(l, attnamelist)
	{
		const char *name = strVal(lfirst(l));
		// User columns are numbered from 1, so 0 is free to mean not found.
		int			attnum = 0;

		for (int i = 0; i < tupDesc->natts; i++)
		{
			// A dropped column keeps its place in the descriptor, so it has to be passed over by
			// hand before names are compared.
			if (tupDesc->attrs[i]->attisdropped)
				continue;
			if (strcmp(tupDesc->attrs[i]->attname, name) == 0)
			{
				attnum = tupDesc->attrs[i]->attnum;
				break;
			}
		}
		if (attnum == 0)
		{
			// Rel is null for COPY of a query, where there is no relation to name in the message.
			if (rel != nullptr)
				ereport(ERROR,
						(errcode(ERRCODE_UNDEFINED_COLUMN),
						 errmsg("column \"%s\" of relation \"%s\" does not exist", name,
								RelationGetRelationName(rel))));
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" does not exist", name)));
		}
		// A column can be transferred only once. The test goes by number after the name was
		// resolved.
		if (list_member_int(attnums, attnum))
			ereport(ERROR,
					(errcode(ERRCODE_DUPLICATE_COLUMN), errmsg("column \"%s\" specified more than once", name)));
		// Appending keeps the user's order: for the list (c, a) of a table (a, b, c) the result is
		// 3, 1, and the fields are transferred in that order.
		attnums = lappend_int(attnums, attnum);
	}
	return attnums;
}

/* Per-attribute flags of a column list that must lie within the transfer list. */
static bool *
copy_column_flags(CopyContext *cstate, TupleDesc tupDesc, List *names, const char *message, bool internal)
{
	// One flag per attribute of the descriptor, dropped ones included, so that attribute n is
	// always at index n - 1 whatever the transfer order is.
	bool	   *flags = palloc0_array<bool>(tupDesc->natts);

	if (names == NIL)
		return flags;
	List	   *attnums = CopyGetAttnums(tupDesc, cstate->rel, names);
	ListElement *cur;

	foreach(cur, attnums)
	{
		const int	attnum = lfirst_int(cur);

		// Attnumlist must be complete before this function is called, or every named column would
		// be refused.
		if (!list_member_int(cstate->attnumlist, attnum))
		{
			const char *attname = tupDesc->attrs[attnum - 1]->attname;

			// The internal form skips translation of the message, for an option that reaches users
			// only through other code's mistake. In both forms the message must hold exactly one
			// %s, for the column name.
			if (internal)
				ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE), errmsg_internal(message, attname)));
			ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE), errmsg(message, attname)));
		}
		flags[attnum - 1] = true;
	}
	return flags;
}

/* Stream encoding and the two flags that follow from it. */
static void
copy_set_encoding(CopyContext *cstate)
{
	// Without the option the stream is taken to be in the client's encoding, also when the
	// endpoint is a server file.
	if (cstate->file_encoding < 0)
		cstate->file_encoding = vq_get_client_encoding();
	// Equal encodings alone do not clear the flag: it also stays set whenever the database
	// encoding can use more than one byte per character. Only a single-byte database with the same
	// stream encoding goes without the conversion step.
	cstate->need_transcoding =
		cstate->file_encoding != GetDatabaseEncoding() || vq_database_encoding_max_length() > 1;
	// A range test, so it depends on the order of the encoding numbers: an encoding added or moved
	// between the two bounds changes the result.
	cstate->encoding_embeds_ascii = cstate->file_encoding >= VQ_SJIS && cstate->file_encoding <= VQ_SHIFT_JIS_2004;
}

/*
 * COPY (query) TO: analyses, rewrites and plans the query, and starts its
 * executor run with a copy of the active snapshot that sees every earlier
 * command of the transaction; the rows go to a COPY result receiver.
 * Returns the query's row type.
 */
static TupleDesc
copy_start_query(CopyContext *cstate, Node *raw_query, const char *queryString)
{
	// Checked here and not with the other options, because copy_check_options does not know
	// whether the source is a table or a query.
	if (cstate->oids)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY (SELECT) WITH OIDS is not supported")));

	// Works on a copy of the raw tree, so the statement's own parse tree is not altered by the
	// analysis.
	List	   *rewritten = vq_analyze_and_rewrite(copyObject(raw_query), queryString, nullptr, 0);

	// The receiver and the single queryDesc can serve one query only, while rewriting can yield
	// none or several.
	if (length(rewritten) != 1)
		elog(ERROR, "unexpected rewrite result");

	Query	   *query = static_cast<Query *>(lfirst(list_head(rewritten)));

	// SELECT INTO arrives as a utility statement after analysis. It returns no rows to copy, so it
	// is refused before planning.
	if (query->utilityStmt != nullptr && IsA(query->utilityStmt, CreateTableAsStmt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY (SELECT INTO) is not supported")));

	PlannedStmt *plan = planner(query, 0, nullptr);

	// A copy is pushed because the next call changes the command counter in the active snapshot,
	// which must not touch the caller's snapshot. FinishCopyTo pops it again, so every successful
	// return from here has to be matched by that call.
	PushCopiedSnapshot(GetActiveSnapshot());
	UpdateActiveSnapshotCommandId();

	DestReceiver *dest = CreateCopyDestReceiver();

	// The receiver is tied to its COPY before ExecutorStart; the rows themselves come only when
	// the executor is run later.
	reinterpret_cast<CopyDestReceiver *>(dest)->cstate = cstate;
	cstate->queryDesc = CreateQueryDesc(plan, queryString, GetActiveSnapshot(), nullptr, dest, nullptr, 0);
	ExecutorStart(cstate->queryDesc, 0);
	return cstate->queryDesc->result_descriptor;
}

/* The state shared by both directions: options, columns, flags. */
static CopyContext *
BeginCopy(bool is_from, Relation rel, Node *raw_query, const char *queryString, List *attnamelist, List *options)
{
	// The structure itself lives in the caller's context, while what it points to is allocated in
	// copycontext. EndCopy therefore deletes the context first and frees the structure separately.
	CopyContext *cstate = palloc0_object<CopyContext>();

	cstate->copycontext = AllocSetContextCreate(CurrentMemoryContext, "COPY", ALLOCSET_DEFAULT_MINSIZE,
												ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
	MemoryContext oldcontext = SwitchToMemoryContext(cstate->copycontext);

	ProcessCopyOptions(cstate, is_from, options);

	TupleDesc	tupDesc;

	if (rel != nullptr)
	{
		cstate->rel = rel;
		tupDesc = RelationGetDescr(rel);
		// The OIDS option can be judged only now that the relation is known, as the option check
		// has no access to it.
		if (cstate->oids && !rel->classRow->relhasoids)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_COLUMN),
					 errmsg("table \"%s\" does not have OIDs", RelationGetRelationName(rel))));
	}
	else
		tupDesc = copy_start_query(cstate, raw_query, queryString);

	// Set before the flag arrays below, since copy_column_flags tests its columns against this
	// list.
	cstate->attnumlist = CopyGetAttnums(tupDesc, rel, attnamelist);

	if (cstate->force_quote_all)
	{
		// The star sets the flag for all attributes, even those not in the transfer list, whereas
		// a named column outside that list is an error in the other branch.
		cstate->force_quote_flags = palloc0_array<bool>(tupDesc->natts);
		for (int i = 0; i < tupDesc->natts; i++)
			cstate->force_quote_flags[i] = true;
	}
	else
		cstate->force_quote_flags = copy_column_flags(cstate, tupDesc, cstate->force_quote,
													  gettext_noop("FORCE QUOTE column \"%s\" not referenced by COPY"),
													  false);
	cstate->force_notnull_flags =
		copy_column_flags(cstate, tupDesc, cstate->force_notnull,
						  gettext_noop("FORCE NOT NULL column \"%s\" not referenced by COPY"), false);
	// With the option given but no columns named, the array exists and is all false. Without the
	// option the pointer stays null, so the two cases can be told apart.
	if (cstate->convert_selectively)
		cstate->convert_select_flags = copy_column_flags(cstate, tupDesc, cstate->convert_select,
														 "selected column \"%s\" not referenced by COPY", true);

	copy_set_encoding(cstate);
	// The starting assumption for both directions. Only copy_send_response changes it, when the
	// data turn out to travel over the client connection.
	cstate->copy_dest = COPY_FILE;
	SwitchToMemoryContext(oldcontext);
	return cstate;
}

/* ---------- endpoints ---------- */

/*
 * Only a name that begins with a slash is absolute here; a drive letter
 * or a leading backslash is an ordinary relative name.
 */
static bool
copy_path_is_absolute(const char *filename)
{
	return filename[0] == '/';
}

[[noreturn]] static void
copy_is_directory(const char *filename)
{
	ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a directory", filename)));
	__builtin_unreachable();
}

// Run after the open, on the open file itself, because opening a directory for reading can succeed
// and would fail only at the first read, with a less helpful message.
static void
copy_check_not_directory(CopyContext *cstate)
{
	struct stat st;

	if (fstat(fileno(cstate->copy_file), &st) == 0 && S_ISDIR(st.st_mode))
		copy_is_directory(cstate->filename);
}

// Here filename holds the command line to run. Mode "wb" feeds the program's input, "rb" reads its
// output.
static void
copy_open_program(CopyContext *cstate, const char *mode)
{
	cstate->copy_file = OpenPipeStream(cstate->filename, mode);
	if (cstate->copy_file == nullptr)
		ereport(ERROR, (errmsg("could not execute command \"%s\": %m", cstate->filename)));
}

// Only a plain table can be read directly. The hint about COPY (SELECT ...) is given for views,
// materialized views and foreign tables, but not for sequences and the other kinds.
static void
copy_check_source_relation(Relation rel)
{
	const char *relname = RelationGetRelationName(rel);

	switch (rel->classRow->relkind)
	{
		case RELKIND_RELATION:
			break;
		case RELKIND_VIEW:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy from view \"%s\"", relname),
					 errhint("Try the COPY (SELECT ...) TO variant.")));
			break;
		case RELKIND_MATVIEW:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy from materialized view \"%s\"", relname),
					 errhint("Try the COPY (SELECT ...) TO variant.")));
			break;
		case RELKIND_FOREIGN_TABLE:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy from foreign table \"%s\"", relname),
					 errhint("Try the COPY (SELECT ...) TO variant.")));
			break;
		case RELKIND_SEQUENCE:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy from sequence \"%s\"", relname)));
			break;
		default:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy from non-table relation \"%s\"", relname)));
			break;
	}

}

static CopyContext *
BeginCopyTo(Relation rel, Node *raw_query, const char *queryString, const char *filename, bool is_program,
			List *attnamelist, List *options)
{
	// Comes before BeginCopy, so a wrong kind of relation is reported ahead of any complaint about
	// options or columns.
	if (rel != nullptr)
		copy_check_source_relation(rel);

	CopyContext *cstate = BeginCopy(false, rel, raw_query, queryString, attnamelist, options);
	MemoryContext oldcontext = SwitchToMemoryContext(cstate->copycontext);

	if (filename == nullptr)
	{
		// For a remote client nothing is opened and copy_file stays null; SendCopyBegin switches
		// copy_dest to the protocol. In any other case the rows go to the process's own standard
		// output.
		if (whereToSendOutput != DestRemote)
			cstate->copy_file = stdout;
	}
	else
	{
		cstate->filename = pstrdup(filename);
		cstate->is_program = is_program;
		if (is_program)
			copy_open_program(cstate, "wb");
		else
		{
			if (!copy_path_is_absolute(filename))
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_NAME), errmsg("relative path not allowed for COPY to file")));
			/* the file is readable by others but writable by its owner alone */
			const mode_t oldumask = umask(S_IWGRP | S_IWOTH);

			// With the mask 022 set above, a new file requested with mode 0666 ends up as 0644.
			// The mask is process-wide, so it is put back right after the open, before any error
			// can be raised.
			cstate->copy_file = AllocateFile(cstate->filename, "wb");
			// Kept across the umask call so that the %m below reports why the open failed.
			const int	save_errno = errno;

			umask(oldumask);
			errno = save_errno;
			if (cstate->copy_file == nullptr)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not open file \"%s\" for writing: %m", cstate->filename)));
			copy_check_not_directory(cstate);
		}
	}
	SwitchToMemoryContext(oldcontext);
	return cstate;
}

/* The readers' buffers, empty. */
static void
copy_init_read_state(CopyContext *cstate, int nfields)
{
	cstate->fe_eof = false;
	cstate->eol_type = EOL_UNKNOWN;
	cstate->cur_lineno = 0;
	cstate->cur_attname = nullptr;
	cstate->cur_attval = nullptr;
	// These buffers and the arrays below are allocated in the current context, so the caller must
	// have switched to copycontext; that is what lets EndCopy release them all at once.
	initStringInfo(&cstate->attribute_buf);
	initStringInfo(&cstate->line_buf);
	cstate->line_buf_converted = false;
	// One byte more than the buffer's nominal size, so a terminator fits behind a full load of
	// RAW_BUF_SIZE bytes.
	cstate->raw_buf = static_cast<char *>(palloc(RAW_BUF_SIZE + 1));
	cstate->raw_buf[0] = '\0';
	cstate->raw_buf_index = cstate->raw_buf_len = 0;
	// At least one slot, so that a transfer list without columns does not lead to an empty array.
	cstate->max_fields = nfields > 0 ? nfields : 1;
	cstate->raw_fields = palloc_array<char *>(cstate->max_fields);
}

// Prepares everything a row needs before the endpoint is opened: input functions for the
// transferred columns, default expressions for the others. The client is asked for data only after
// those steps have succeeded.
CopyContext *
BeginCopyFrom(Relation rel, const char *filename, bool is_program, List *attnamelist, List *options)
{
	CopyContext *cstate = BeginCopy(true, rel, nullptr, nullptr, attnamelist, options);
	MemoryContext oldcontext = SwitchToMemoryContext(cstate->copycontext);
	TupleDesc	tupDesc = RelationGetDescr(rel);
	const int	natts = tupDesc->natts;

	cstate->cur_relname = RelationGetRelationName(rel);
	// With OIDs each input line carries one more field than there are columns: three columns need
	// four slots.
	copy_init_read_state(cstate, length(cstate->attnumlist) + (cstate->oids ? 1 : 0));

	// In_functions and typioparams are indexed by attribute number minus 1. Defmap and defexprs
	// are packed instead: their first num_defaults entries are in use, and defmap gives the
	// attribute index each expression fills.
	cstate->in_functions = palloc0_array<FunctionLookupInfo>(natts);
	cstate->typioparams = palloc0_array<Oid>(natts);
	cstate->defmap = palloc0_array<int32>(natts);
	cstate->defexprs = palloc0_array<ExpressionState *>(natts);
	for (int attnum = 1; attnum <= natts; attnum++)
	{
		const AttributeRecord *att = tupDesc->attrs[attnum - 1];

		if (att->attisdropped)
			continue;
		if (list_member_int(cstate->attnumlist, attnum))
		{
			/*
			 * Only transferred columns are converted, so a column of a type
			 * without a binary form can stay out of a binary COPY.
			 */
			Oid			in_func_oid;

			if (cstate->binary)
				getTypeBinaryInputInfo(att->atttypid, &in_func_oid, &cstate->typioparams[attnum - 1]);
			else
				getTypeInputInfo(att->atttypid, &in_func_oid, &cstate->typioparams[attnum - 1]);
			fmgr_info(in_func_oid, &cstate->in_functions[attnum - 1]);
			continue;
		}
		// Reached only by live columns that are not in the input. For COPY t(b) on a table (a, b,
		// c) where only c has a default, num_defaults ends at 1 with defmap[0] = 2.
		Expr	   *defexpr = reinterpret_cast<Expr *>(build_column_default(rel, attnum));

		// No default takes no entry in the packed arrays.
		if (defexpr == nullptr)
			continue;
		defexpr = expression_planner(defexpr);
		cstate->defexprs[cstate->num_defaults] = ExecInitExpr(defexpr, nullptr);
		cstate->defmap[cstate->num_defaults] = attnum - 1;
		cstate->num_defaults++;
		// Once one volatile default is found the flag stays set, and later expressions are not
		// examined.
		if (!cstate->volatile_defexprs)
			cstate->volatile_defexprs = contain_volatile_functions(reinterpret_cast<Node *>(defexpr));
	}

	if (filename == nullptr)
	{
		// ReceiveCopyBegin sends the column formats, so it needs the finished attnumlist, and
		// after it the client starts sending data.
		if (whereToSendOutput == DestRemote)
			ReceiveCopyBegin(cstate);
		else
		{
			cstate->copy_file = stdin;
			// Makes CopyGetData read line by line, so that the rest of the script stays unread on
			// the standard input.
			cstate->stdin_script = true;
		}
	}
	else
	{
		cstate->filename = pstrdup(filename);
		cstate->is_program = is_program;
		if (is_program)
			copy_open_program(cstate, "rb");
		else
		{
			cstate->copy_file = AllocateFile(cstate->filename, "rb");
			if (cstate->copy_file == nullptr)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not open file \"%s\" for reading: %m", cstate->filename)));
			copy_check_not_directory(cstate);
		}
	}

	if (cstate->binary)
	{
		// Needs the endpoint open, as it already reads from it. For a binary stream it is the
		// header, not the option, that settles whether OIDs are present, hence the test after it.
		CopyReadBinaryHeader(cstate);
		if (cstate->file_has_oids)
		{
			Oid			in_func_oid;

			getTypeBinaryInputInfo(type_oid::oid, &in_func_oid, &cstate->oid_typioparam);
			fmgr_info(in_func_oid, &cstate->oid_in_function);
		}
	}
	else
		cstate->file_has_oids = cstate->oids;
	SwitchToMemoryContext(oldcontext);
	return cstate;
}

// Waits for the program to end and turns its failure into an error, so that a COPY does not
// succeed when its program did not.
static void
ClosePipeToProgram(CopyContext *cstate)
{
	const int	pclose_rc = ClosePipeStream(cstate->copy_file);

	// Cleared before any error is raised, so the context no longer points to a stream that is
	// already closed.
	cstate->copy_file = nullptr;
	// A result of -1 means the close itself failed and errno tells why; any other non-zero result
	// is the program's wait status.
	if (pclose_rc == -1)
		ereport(ERROR, (errmsg("could not close pipe to external command: %m")));
	if (pclose_rc != 0)
		ereport(ERROR,
				(errmsg("program \"%s\" failed", cstate->filename), errdetail_internal("%s", wait_result_to_str(pclose_rc))));
}

static void
EndCopy(CopyContext *cstate)
{
	// A standard stream has neither is_program nor a filename, so it is left open; the process
	// goes on using it.
	if (cstate->is_program)
		ClosePipeToProgram(cstate);
	else if (cstate->filename != nullptr && cstate->copy_file != nullptr)
	{
		FILE	   *file = cstate->copy_file;

		cstate->copy_file = nullptr;
		// The close is checked because buffered output may reach the file only now, and a full
		// disk would otherwise go unnoticed.
		if (FreeFile(file) != 0)
			ereport(ERROR,
					(errcode_for_file_access(), errmsg("could not close file \"%s\": %m", cstate->filename)));
	}
	// From here on all strings and arrays of the context are gone, the filename included, which is
	// why the close and its messages come first.
	MemoryContextDelete(cstate->copycontext);
	pfree(cstate);
}

void
EndCopyFrom(CopyContext *cstate)
{
	EndCopy(cstate);
}

// Builds a context with no relation and no query over a stream the caller has already opened.
// Columns are simply numbered 1 to nfields. The caller keeps the stream:
// vq_copy_free_stream_context releases memory but closes nothing.
CopyContext *
vq_copy_make_stream_context(bool is_from, List *options, int nfields, const Oid *types, FILE *stream)
{
	CopyContext *cstate = palloc0_object<CopyContext>();

	cstate->copycontext = AllocSetContextCreate(CurrentMemoryContext, "COPY", ALLOCSET_DEFAULT_MINSIZE,
												ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
	MemoryContext oldcontext = SwitchToMemoryContext(cstate->copycontext);

	ProcessCopyOptions(cstate, is_from, options);
	for (int i = 1; i <= nfields; i++)
		cstate->attnumlist = lappend_int(cstate->attnumlist, i);
	copy_set_encoding(cstate);
	cstate->copy_dest = COPY_FILE;
	cstate->copy_file = stream;
	cstate->cur_relname = "stream";
	// One element at least, so that a context without fields still has a valid array.
	cstate->force_quote_flags = palloc0_array<bool>(nfields > 0 ? nfields : 1);
	for (int i = 0; i < nfields; i++)
		cstate->force_quote_flags[i] = cstate->force_quote_all;
	if (is_from)
	{
		// Must come before the binary header is read below, since it sets up the buffers and
		// resets the end-of-data flag.
		copy_init_read_state(cstate, nfields + (cstate->oids ? 1 : 0));
		cstate->file_has_oids = cstate->oids;
		if (cstate->binary)
			CopyReadBinaryHeader(cstate);
	}
	else
	{
		cstate->fe_msgbuf = makeStringInfo();
		// The null string is used as it stands, without conversion to the stream's encoding.
		cstate->null_print_client = cstate->null_print;
		cstate->out_functions = palloc0_array<FunctionLookupInfo>(nfields > 0 ? nfields : 1);
		// Types may be null; the output functions then stay zeroed and must not be called.
		for (int i = 0; types != nullptr && i < nfields; i++)
		{
			Oid			func;
			bool		isvarlena;

			if (cstate->binary)
				getTypeBinaryOutputInfo(types[i], &func, &isvarlena);
			else
				getTypeOutputInfo(types[i], &func, &isvarlena);
			fmgr_info(func, &cstate->out_functions[i]);
		}
		// A child of copycontext, so deleting that one removes it too; it needs no release of its
		// own.
		cstate->rowcontext = AllocSetContextCreate(cstate->copycontext, "COPY TO", ALLOCSET_DEFAULT_MINSIZE,
												   ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
	}
	SwitchToMemoryContext(oldcontext);
	return cstate;
}

// Ends a context made by vq_copy_make_stream_context. Rows still gathered in fe_msgbuf are lost
// here, so a writer must call CopyFlushRows first.
void
vq_copy_free_stream_context(CopyContext *cstate)
{
	MemoryContextDelete(cstate->copycontext);
	pfree(cstate);
}

/* ---------- the client's COPY sub-protocol ---------- */

static int
copy_protocol_major(void)
{
	return static_cast<int>(VQ_PROTOCOL_MAJOR(ClientProtocolVersion));
}

/* copy-out-response or copy-in-response with the column formats. */
static void
copy_send_response(CopyContext *cstate, char msgtype, char old_type)
{
	if (copy_protocol_major() >= 3)
	{
		const int	natts = length(cstate->attnumlist);
		// One format for all columns: 1 for binary, 0 for text and also for CSV. For three columns
		// the body is 1 + 2 + 3 * 2 = 9 bytes.
		const int16 format = cstate->binary ? 1 : 0;
		StringInfoData buf;

		wq_beginmessage(&buf, msgtype);
		wq_sendbyte(&buf, format);
		wq_sendint(&buf, natts, 2);
		for (int i = 0; i < natts; i++)
			wq_sendint(&buf, format, 2);
		wq_endmessage(&buf);
		// From this point CopyGetData and CopySendEndOfRow take the message-based path.
		cstate->copy_dest = COPY_NEW_FE;
		return;
	}
	// The older protocols have no way to announce a format, so binary data are refused before
	// anything is sent.
	if (cstate->binary)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY BINARY is not supported to stdout or from stdin")));
	// Protocol 2 takes the same letter as protocol 3 but without a body; protocol 1 has a letter
	// of its own.
	wq_putemptymessage(copy_protocol_major() >= 2 ? msgtype : old_type);
	cstate->copy_dest = COPY_OLD_FE;
}

void
SendCopyBegin(CopyContext *cstate)
{
	copy_send_response(cstate, 'H', 'B');
	if (cstate->copy_dest == COPY_OLD_FE)
		wq_startcopyout();
}

void
ReceiveCopyBegin(CopyContext *cstate)
{
	copy_send_response(cstate, 'G', 'D');
	// The buffer starts empty, so the first CopyGetData finds nothing left in it and fetches a
	// message. Older protocols have no messages inside the data, so there the whole transfer
	// counts as one read.
	if (cstate->copy_dest == COPY_NEW_FE)
		cstate->fe_msgbuf = makeStringInfo();
	else
		wq_startmsgread();
	// The client waits for the response before it sends data. Left in the output buffer, it would
	// keep both sides waiting for each other.
	wq_flush();
}

void
SendCopyDone(CopyContext *cstate)
{
	// Protocol 3 has a message for the end of data. Older clients recognize the end by a line
	// holding only a backslash and a period, which is sent as a last row before the copy-out state
	// is left.
	if (cstate->copy_dest == COPY_NEW_FE)
	{
		wq_putemptymessage('c');
		return;
	}
	CopyEmitBytes(cstate, "\\.", 2);
	CopySendEndOfRow(cstate);
	wq_endcopyout(false);
}

[[noreturn]] static void
copy_client_eof(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_CONNECTION_FAILURE), errmsg("unexpected EOF on client connection with an open transaction")));
	__builtin_unreachable();
}

/* The next copy-data message of protocol 3; false at copy-done. */
static bool
copy_next_client_message(CopyContext *cstate)
{
	for (;;)
	{
		/*
		 * Wait for the next message before any of it is read, so that a
		 * cancel (or a termination) ends a COPY whose client sends nothing.
		 */
		if (wq_peekbyte_cancellable() == EOF)
			copy_client_eof();
		// From the type byte to the end of the body a cancel must not break in: a half-read
		// message would leave the connection out of step with the client.
		QueryCancelHoldoffCount = QueryCancelHoldoffCount + 1;
		wq_startmsgread();
		const int	mtype = wq_getbyte();

		if (mtype == EOF)
			copy_client_eof();
		if (wq_getmessage(cstate->fe_msgbuf, 0))
			copy_client_eof();
		QueryCancelHoldoffCount = QueryCancelHoldoffCount - 1;
		switch (mtype)
		{
			case 'd':
				// True even for a message without content, so the caller has to look at the buffer
				// again.
				return true;
			case 'c':
				// Remembered so that later CopyGetData calls return 0 at once and do not wait for
				// a message that belongs to the next command.
				cstate->fe_eof = true;
				return false;
			case 'f':
				// The client gave up; its own text is passed on in the error, which also undoes
				// the rows loaded so far.
				ereport(ERROR,
						(errcode(ERRCODE_QUERY_CANCELED),
						 errmsg("COPY from stdin failed: %s", wq_getmsgstring(cstate->fe_msgbuf))));
				break;
			// Flush and sync may come from a client that sends them routinely after each step.
			// They carry no data, so the loop goes on to the next message.
			case 'H':
			case 'S':
				continue;
			default:
				ereport(ERROR,
						(errcode(ERRCODE_PROTOCOL_VIOLATION),
						 errmsg("unexpected message type 0x%02X during COPY from stdin", mtype)));
				break;
		}
	}
}

/*
 * Reads up to maxread bytes of a server file or program.  The signal
 * layer's handlers do not restart system calls, so a signal that arrives
 * while the read waits (a timeout's alarm) ends it with EINTR: the queued
 * handlers run and the read goes on.  Returns the bytes read, 0 at the end.
 */
static int
copy_read_file(FILE *file, char *buf, int maxread)
{
	size_t		done = 0;

	for (;;)
	{
		// Cleared first so that an old EINTR cannot be mistaken for the reason of this failure.
		errno = 0;
		done += fread(buf + done, 1, static_cast<size_t>(maxread) - done, file);
		// Without an error, a short count is simply the end of the file or what the stream had,
		// and is returned as it is.
		if (!ferror(file))
			break;
		if (errno != EINTR)
			ereport(ERROR, (errcode_for_file_access(), errmsg("could not read from COPY file: %m")));
		clearerr(file);
		// Bytes read before the signal are handed over at once. Only when nothing was read does
		// the loop repeat, because a return of 0 would look like the end of the data.
		if (done > 0)
			break;
		InterruptCheck();
	}
	return static_cast<int>(done);
}

/* Writes the bytes whole to a server file or program, going on after EINTR; false on another error. */
static bool
copy_write_file(FILE *file, const char *data, size_t len)
{
	size_t		done = 0;

	while (done < len)
	{
		errno = 0;

		const size_t written = fwrite(data + done, 1, len - done, file);

		// Counts partial writes too, so after a signal the next round starts behind the bytes
		// already accepted and none is written twice.
		done += written;
		if (ferror(file))
		{
			if (errno != EINTR)
				return false;
			clearerr(file);
			InterruptCheck();
		}
		else if (written == 0)
			return false;
	}
	return true;
}

/*
 * Single-user mode: the data follow the statement in the script on the
 * standard input.  They are taken one line at a time, so that the script
 * goes on after the "\." line.
 */
static int
copy_get_script_data(CopyContext *cstate, char *buf, int maxread)
{
	int			bytesread = 0;
	bool		line_start = true;
	int			line_begin = 0;

	while (!cstate->stdin_script_done && bytesread < maxread)
	{
		errno = 0;

		const int	c = getc(cstate->copy_file);

		if (c == EOF && ferror(cstate->copy_file) && errno == EINTR)
		{
			/* a signal ended the wait for input: its handler runs, the read goes on */
			clearerr(cstate->copy_file);
			InterruptCheck();
			continue;
		}
		if (c == EOF)
		{
			// The end of the script also ends the data, even without an end marker line.
			cstate->stdin_script_done = true;
			break;
		}
		if (line_start)
			line_begin = bytesread;
		// The marker line is stored like any other, so the caller sees its bytes and has to
		// recognize it itself.
		buf[bytesread++] = static_cast<char>(c);
		line_start = c == '\n';
		if (c == '\n')
		{
			// Length and content must both match. A line "\.x" has 4 bytes but differs in the
			// third, so it is ordinary data; the second form allows for a carriage return before
			// the newline.
			const int	len = bytesread - line_begin;
			const char *line = buf + line_begin;


			if ((len == 3 && memcmp(line, "\\.\n", 3) == 0) || (len == 4 && memcmp(line, "\\.\r\n", 4) == 0))
				cstate->stdin_script_done = true;
			// Stops after every line. For input "1\n" followed by the marker line, the first call
			// returns 2 bytes, the next 3 bytes and sets the done flag, and a third returns 0.
			break;
		}
	}
	return bytesread;
}

// Returns the number of bytes stored. A file read may give fewer than minread, the old protocol
// gives exactly minread, and protocol 3 gives at least minread unless the data end; it never gives
// more than maxread.
int
CopyGetData(CopyContext *cstate, void *databuf, int minread, int maxread)
{
	char	   *buf = static_cast<char *>(databuf);
	int			bytesread = 0;

	switch (cstate->copy_dest)
	{
		case COPY_FILE:
			if (cstate->stdin_script)
				return copy_get_script_data(cstate, buf, maxread);
			bytesread = copy_read_file(cstate->copy_file, buf, maxread);
			break;
		case COPY_OLD_FE:
			// The old stream has no message limits, so asking for more than the caller must have
			// could wait for bytes that never come or take some that follow the data.
			if (wq_getbytes(buf, static_cast<size_t>(minread)))
				copy_client_eof();
			bytesread = minread;
			break;
		case COPY_NEW_FE:
			while (maxread > 0 && bytesread < minread && !cstate->fe_eof)
			{
				StringInfo	msg = cstate->fe_msgbuf;
				int			avail;

				// A loop, not a single test, because a data message may be empty. At copy-done the
				// bytes gathered so far are returned.
				while (msg->cursor >= msg->content_length)
					if (!copy_next_client_message(cstate))
						return bytesread;
				avail = msg->content_length - msg->cursor;
				// What does not fit stays in the message for the next call. With maxread 100 and a
				// message of 150 bytes, 100 are copied and the cursor stops at 100, leaving 50.
				if (avail > maxread)
					avail = maxread;
				memcpy(buf, msg->data + msg->cursor, static_cast<size_t>(avail));
				msg->cursor += avail;
				buf += avail;
				maxread -= avail;
				bytesread += avail;
			}
			break;
	}
	return bytesread;
}

/* Writes the rows gathered for a server file or program and empties the buffer. */
static void
copy_write_gathered(CopyContext *cstate)
{
	StringInfo	msg = cstate->fe_msgbuf;

	if (!copy_write_file(cstate->copy_file, msg->data, static_cast<size_t>(msg->content_length)))
	{
		if (cstate->is_program)
		{
			// Closing the pipe raises its own error when the program failed. If the program ended
			// normally, control comes back and errno is set again, since the close may have
			// changed it and %m below needs it.
			if (errno == EPIPE)
			{
				/* the program's own failure explains the broken pipe */
				ClosePipeToProgram(cstate);
				errno = EPIPE;
			}
			ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to COPY program: %m")));
		}
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to COPY file: %m")));
	}
	// Reached only after a complete write, so no gathered byte is dropped without an error.
	resetStringInfo(msg);
}

// Ends the row gathered in fe_msgbuf: adds the line end in the text formats and passes the row to
// the endpoint. Binary rows get no line end.
void
CopySendEndOfRow(CopyContext *cstate)
{
	StringInfo	msg = cstate->fe_msgbuf;

	switch (cstate->copy_dest)
	{
		case COPY_FILE:
			/* rows for a file or program are gathered and written 64 kB at a time */
			if (!cstate->binary)
				appendBinaryStringInfo(msg, VQ_COPY_FILE_LINE_END, sizeof(VQ_COPY_FILE_LINE_END) - 1);
			if (msg->content_length >= VQ_COPY_FILE_WRITE_SIZE)
				copy_write_gathered(cstate);
			// Returns without the reset at the end of the function: rows below the size limit
			// remain in the buffer and are joined by the next ones.
			return;
		case COPY_OLD_FE:
			if (!cstate->binary)
				CopyEmitString(cstate, VQ_COPY_CLIENT_LINE_END);
			// FATAL ends the session and not just the statement, as the connection itself is lost.
			if (wq_putbytes(msg->data, static_cast<size_t>(msg->content_length)))
				ereport(FATAL, (errcode(ERRCODE_CONNECTION_FAILURE), errmsg("connection lost during COPY to stdout")));
			break;
		case COPY_NEW_FE:
			if (!cstate->binary)
				appendBinaryStringInfo(msg, VQ_COPY_CLIENT_LINE_END, sizeof(VQ_COPY_CLIENT_LINE_END) - 1);
			// Each row travels as one copy-data message.
			wq_putmessage('d', msg->data, static_cast<size_t>(msg->content_length));
			break;
	}
	resetStringInfo(msg);
}

// Must be called after the last row for a file or program, because CopySendEndOfRow writes only
// when the buffer has reached its limit and EndCopy does not write the rest. For a client it does
// nothing.
void
CopyFlushRows(CopyContext *cstate)
{
	if (cstate->copy_dest == COPY_FILE && cstate->fe_msgbuf->content_length > 0)
		copy_write_gathered(cstate);
}

/* ---------- the command ---------- */

/*
 * After a failed COPY FROM STDIN in single-user mode the rest of its data
 * is read up to the "\." line, so that the script goes on with the next
 * statement instead of reading data as SQL.
 */
static void
copy_skip_script_data(CopyContext *cstate)
{
	char		buf[1024];

	// For a file, a program or a remote client stdin_script is false and nothing is read. A count
	// of 0 ends the loop as well.
	while (cstate->stdin_script && !cstate->stdin_script_done)
		if (copy_get_script_data(cstate, buf, sizeof(buf)) == 0)
			break;
}

/* The one-entry range table with the rights the COPY needs. */
static List *
copy_range_table(Relation rel, List *attnums, bool is_from)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = RelationGetRelid(rel);
	rte->relkind = rel->classRow->relkind;
	// The rights asked on the relation as a whole; the column sets below let the check fall back
	// to rights on single columns.
	rte->requiredPerms = is_from ? ACL_INSERT : ACL_SELECT;
	ListElement *cur;

	foreach(cur, attnums)
	{
		// Shifted because a bitmap set holds no negative members while system columns have
		// negative numbers. Whoever reads these sets must apply the same offset.
		const int	attno = lfirst_int(cur) - FirstLowInvalidHeapAttributeNumber;

		if (is_from)
			rte->modifiedCols = bms_add_member(rte->modifiedCols, attno);
		else
			rte->selectedCols = bms_add_member(rte->selectedCols, attno);
	}
	return lappend(NIL, rte);
}

/* Ends the query's executor run (COPY of a query), then the COPY itself. */
void
FinishCopyTo(CopyContext *cstate)
{
	if (cstate->queryDesc != nullptr)
	{
		// The order matters: the run is finished and ended while its snapshot is still active,
		// then the snapshot pushed by copy_start_query is popped. All this comes before EndCopy,
		// which frees the memory the query descriptor was allocated in.
		ExecutorFinish(cstate->queryDesc);
		ExecutorEnd(cstate->queryDesc);
		FreeQueryDesc(cstate->queryDesc);
		cstate->queryDesc = nullptr;
		PopActiveSnapshot();
	}
	EndCopy(cstate);
}

// Checks the rights, opens the relation, then runs one of three paths: a query out, a table in, or
// a table out. Returns the relation's OID, or InvalidOid for a query; the row count goes to
// *processed.
Oid
DoCopy(CopyDataStmt *stmt, const char *queryString, uint64 *processed)
{
	const bool	is_from = stmt->copy_from;
	const bool	pipe = stmt->file_name == nullptr;

	// A server file or program is used with the rights of the server process, so only a superuser
	// may name one. The test precedes any lock or open.
	if (!pipe && !superuser())
	{
		if (stmt->via_program)
			ereport(ERROR,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("must be superuser to COPY to or from an external program"),
					 errhint("Anyone can COPY to stdout or from stdin. vqterm's \\copy command also works for anyone.")));
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to COPY to or from a file"),
				 errhint("Anyone can COPY to stdout or from stdin. vqterm's \\copy command also works for anyone.")));
	}
	if (stmt->relation == nullptr)
	{
		/* COPY (query) TO: the executor checks the query's rights */
		CopyContext *cstate = BeginCopyTo(nullptr, stmt->query, queryString, stmt->file_name, stmt->via_program,
										  stmt->column_names, stmt->options);

		*processed = ExecuteCopyTo(cstate);
		FinishCopyTo(cstate);
		return InvalidOid;
	}

	// Loading takes the lock of a writer, unloading that of a reader.
	Relation	rel = heap_openrv(stmt->relation, is_from ? RowExclusiveLock : AccessShareLock);
	const Oid	relid = RelationGetRelid(rel);
	List	   *range_table =
		copy_range_table(rel, CopyGetAttnums(RelationGetDescr(rel), rel, stmt->column_names), is_from);

	// Runs before the endpoint is opened, so a user without rights cannot create or truncate an
	// output file. The second argument makes a missing right an error.
	ExecCheckRTPerms(range_table, true);

	if (is_from)
	{
		// A read-only transaction may still load its own session's temporary tables.
		if (XactReadOnly && !rel->isLocalTemp)
			PreventCommandIfReadOnly("COPY FROM");
		CopyContext *cstate = BeginCopyFrom(rel, stmt->file_name, stmt->via_program, stmt->column_names,
											stmt->options);

		// The same entry that passed the check is kept for the load itself.
		cstate->range_table = range_table;
		VQ_TRY();
		{
			*processed = CopyFrom(cstate);
		}
		VQ_CATCH();
		{
			// Done before the error is raised again, while the context and its stream are still
			// usable.
			copy_skip_script_data(cstate);
			vq_re_throw();
		}
		VQ_END_TRY();
		EndCopyFrom(cstate);
		// The writer's lock is held until the transaction ends, so other sessions cannot change
		// the table before the new rows are committed or undone.
		relation_close(rel, NoLock);
	}
	else
	{
		CopyContext *cstate = BeginCopyTo(rel, nullptr, queryString, stmt->file_name, stmt->via_program,
										  stmt->column_names, stmt->options);

		*processed = ExecuteCopyTo(cstate);
		FinishCopyTo(cstate);
		// A reader has nothing to protect after the last row, so its lock is released at once.
		relation_close(rel, AccessShareLock);
	}
	return relid;
}
