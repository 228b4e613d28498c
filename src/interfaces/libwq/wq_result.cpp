/*
 * wq_result.cpp
 *	  Results: their memory, rows, error fields and the one error text
 *	  format every client prints.
 *
 * A result owns an arena of blocks from which its column names, cell texts
 * and error texts are cut, so a row costs one small array and its texts
 * and WQclear frees a handful of blocks however many rows there were.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wq_internal.h"

namespace
{
constexpr size_t kArenaBlock = 64 * 1024;
}

WQresult *
wq_make_result(WQconn *conn, WQstatusCode status)
{
	WQresult   *res = static_cast<WQresult *>(calloc(1, sizeof(WQresult)));

	if (res == nullptr)
		return nullptr;
	res->status = status;
	// The nothrow form yields null instead of throwing, so a failure of either vector is caught by
	// the one test below.
	res->fields = new (std::nothrow) std::vector<std::pair<char, char *>>();
	res->blocks = new (std::nothrow) std::vector<char *>();
	if (res->fields == nullptr || res->blocks == nullptr)
	{
		// WQclear accepts a half-built result: calloc left the missing members null, and it tests
		// blocks before walking them.
		WQclear(res);
		return nullptr;
	}
	res->error_message = res->empty;
	(void) conn;
	return res;
}

// Cuts size bytes from the current block, or starts a new block when too little is left. The piece
// belongs to the result and must not be freed by itself. Null means out of memory, and the result
// stays usable.
char *
wq_result_alloc(WQresult *res, size_t size)
{
	// Rounds up to a multiple of 8 so that the next piece stays aligned: 13 becomes 16, and 16
	// stays 16.
	size = (size + 7) & ~static_cast<size_t>(7);
	if (size > res->arena_left)
	{
		// Above 16384 bytes a request that does not fit gets a block of its exact size. A smaller
		// one opens a new 64 KiB block, and the rest of the old block goes unused until WQclear.
		size_t		block = size > kArenaBlock / 4 ? size : kArenaBlock;
		char	   *p = static_cast<char *>(malloc(block));

		if (p == nullptr)
			return nullptr;
		try
		{
			// The block is recorded before it is used, because WQclear frees just what this list
			// holds. If push_back throws, the block has no owner yet and is freed here.
			res->blocks->push_back(p);
		}
		catch (...)
		{
			free(p);
			return nullptr;
		}
		/* A large piece gets a block of its own; the current one stays. */
		if (block != kArenaBlock)
			return p;
		res->arena_next = p;
		res->arena_left = block;
	}
	char	   *p = res->arena_next;

	res->arena_next += size;
	res->arena_left -= size;
	return p;
}

// Copies len bytes and adds a terminator, so s need not be NUL-terminated itself.
char *
wq_result_strdup(WQresult *res, const char *s, size_t len)
{
	char	   *p = wq_result_alloc(res, len + 1);

	if (p == nullptr)
		return nullptr;
	memcpy(p, s, len);
	p[len] = '\0';
	return p;
}

// Stores the pointer, not a copy of the cells. WQclear frees the pointer array but not the rows it
// points to, so the cells should come from the result's arena.
bool
wq_add_row(WQresult *res, WqCell *cells)
{
	if (res->nrows >= res->rows_alloc)
	{
		// Capacity goes 128, 256, 512 and so on. When realloc fails, the old array and its rows
		// remain valid, which is why the members change only after the test.
		int			n = res->rows_alloc ? res->rows_alloc * 2 : 128;
		WqCell	  **rows = static_cast<WqCell **>(realloc(res->rows, n * sizeof(WqCell *)));

		if (rows == nullptr)
			return false;
		res->rows = rows;
		res->rows_alloc = n;
	}
	res->rows[res->nrows++] = cells;
	return true;
}

void
wq_set_error_text(WQresult *res, const char *text)
{
	char	   *copy = wq_result_strdup(res, text, strlen(text));

	// When the copy fails the text becomes the empty one set by wq_make_result, so readers need no
	// null check. An earlier text stays in the arena until WQclear.
	res->error_message = copy ? copy : res->empty;
}

// Returns the first entry with this code, or null when there is none. A null result is accepted,
// so wq_format_error then prints "ERROR:  no error message available".
const char *
wq_result_field(const WQresult *res, char code)
{
	if (res == nullptr || res->fields == nullptr)
		return nullptr;
	for (const auto &field : *res->fields)
		if (field.first == code)
			return field.second;
	return nullptr;
}

void
wq_format_error(WQbuffer out, const WQresult *res, WQverbosity verbosity)
{
	const char *severity = wq_result_field(res, WQ_FIELD_SEVERITY);
	const char *message = wq_result_field(res, WQ_FIELD_MESSAGE);
	const char *sqlstate = wq_result_field(res, WQ_FIELD_SQLSTATE);

	WQbufferAppend(out, "%s:  ", severity ? severity : "ERROR");
	if (verbosity == WQ_VERBOSE && sqlstate)
		WQbufferAppend(out, "%s: ", sqlstate);
	WQbufferAppend(out, "%s\n", message ? message : "no error message available");
	if (verbosity == WQ_TERSE)
		return;

	// The order of this table is the order in which the lines are printed.
	static const struct
	{
		char		code;
		const char *label;
	}			lines[] = {
		{WQ_FIELD_DETAIL, "DETAIL"},
		{WQ_FIELD_HINT, "HINT"},
		{WQ_FIELD_INTERNAL_QUERY, "QUERY"},
		{WQ_FIELD_CONTEXT, "CONTEXT"},
	};

	for (const auto &line : lines)
	{
		const char *text = wq_result_field(res, line.code);

		if (text)
			WQbufferAppend(out, "%s:  %s\n", line.label, text);
	}
	if (verbosity == WQ_VERBOSE)
	{
		const char *routine = wq_result_field(res, WQ_FIELD_ROUTINE);
		const char *file = wq_result_field(res, WQ_FIELD_FILE);
		const char *lineno = wq_result_field(res, WQ_FIELD_LINE);

		if (routine || file)
		{
			WQbufferAppendStr(out, "LOCATION:  ");
			if (routine)
				WQbufferAppend(out, "%s, ", routine);
			if (file)
				WQbufferAppend(out, "%s:%s", file, lineno ? lineno : "");
			WQbufferAppendChar(out, '\n');
		}
	}
}

static void
vformat_conn_error(WQconn *conn, bool append, const char *fmt, va_list args)
{
	char		text[1024];

	// The text is formatted before the buffer is reset, so an argument may point into the old
	// error text. Anything past 1023 bytes is cut off.
	vsnprintf(text, sizeof(text), fmt, args);
	if (!append || conn->error.data == nullptr)
		WQbufferReset(&conn->error);
	WQbufferAppendStr(&conn->error, text);
}

void
wq_set_conn_error(WQconn *conn, const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	vformat_conn_error(conn, false, fmt, args);
	va_end(args);
}

void
wq_append_conn_error(WQconn *conn, const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	vformat_conn_error(conn, true, fmt, args);
	va_end(args);
}

/*
 * A fatal error made on this side (lost connection, protocol fault): its
 * text goes both into the result and into the connection's error text.
 */
WQresult *
wq_error_result(WQconn *conn, const char *fmt, ...)
{
	char		text[1024];
	va_list		args;

	va_start(args, fmt);
	vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	// Passing the finished text through "%s" keeps a percent sign in it from being read as a
	// format. The connection gets its text first, so the message survives even when no result can
	// be allocated.
	wq_set_conn_error(conn, "%s", text);
	WQresult   *res = wq_make_result(conn, WQ_FATAL_ERROR);

	if (res != nullptr)
		wq_set_error_text(res, text);
	return res;
}

/* Result accessors */

WQstatusCode
WQresultStatus(const WQresult *res)
{
	// A null result counts as a fatal error, so a caller that got no result for lack of memory
	// still sees a failure.
	return res ? res->status : WQ_FATAL_ERROR;
}

const char *
WQresStatus(WQstatusCode status)
{
	static const char *const names[] = {
		"WQ_EMPTY_QUERY", "WQ_COMMAND_DONE", "WQ_ROWS", "WQ_COPY_OUT", "WQ_COPY_IN",
		"WQ_BAD_RESPONSE", "WQ_NONFATAL_ERROR", "WQ_FATAL_ERROR", "WQ_COPY_BOTH",
	};

	// The names must stay in the order of the enum values. The cast turns a negative status into a
	// large number, so one comparison covers both ends.
	if (static_cast<unsigned>(status) >= sizeof(names) / sizeof(names[0]))
		return "invalid status code";
	return names[status];
}

char *
WQresultErrorMessage(const WQresult *res)
{
	static char none[1] = "";

	return res ? res->error_message : none;
}

char *
WQresultErrorField(const WQresult *res, int fieldcode)
{
	return const_cast<char *>(wq_result_field(res, static_cast<char>(fieldcode)));
}

int
WQntuples(const WQresult *res)
{
	return res ? res->nrows : 0;
}

int
WQnfields(const WQresult *res)
{
	return res ? res->ncolumns : 0;
}

int
WQbinaryTuples(const WQresult *res)
{
	return res ? res->binary : 0;
}

static bool
column_ok(const WQresult *res, int field_num)
{
	return res != nullptr && field_num >= 0 && field_num < res->ncolumns;
}

static bool
cell_ok(const WQresult *res, int tup_num, int field_num)
{
	return column_ok(res, field_num) && tup_num >= 0 && tup_num < res->nrows;
}

char *
WQfname(const WQresult *res, int field_num)
{
	return column_ok(res, field_num) ? res->columns[field_num].name : nullptr;
}

int
WQfnumber(const WQresult *res, const char *field_name)
{
	if (res == nullptr || field_name == nullptr)
		return -1;
	// The comparison is exact, including case, and the leftmost of several columns with the same
	// name wins.
	for (int i = 0; i < res->ncolumns; i++)
		if (strcmp(res->columns[i].name, field_name) == 0)
			return i;
	return -1;
}

Oid
WQftype(const WQresult *res, int field_num)
{
	return column_ok(res, field_num) ? res->columns[field_num].type : 0;
}

char *
WQgetvalue(const WQresult *res, int tup_num, int field_num)
{
	return cell_ok(res, tup_num, field_num) ? res->rows[tup_num][field_num].value : nullptr;
}

int
WQgetlength(const WQresult *res, int tup_num, int field_num)
{
	if (!cell_ok(res, tup_num, field_num))
		return 0;
	int			len = res->rows[tup_num][field_num].len;

	// A negative length marks a null cell. It is reported as 0, the same as an empty text, so
	// WQgetisnull is needed to tell them apart.
	return len < 0 ? 0 : len;
}

int
WQgetisnull(const WQresult *res, int tup_num, int field_num)
{
	// A cell outside the result reads as null, in line with the null pointer WQgetvalue returns
	// for it.
	if (!cell_ok(res, tup_num, field_num))
		return 1;
	return res->rows[tup_num][field_num].len < 0;
}

char *
WQcmdStatus(WQresult *res)
{
	return res ? res->cmd_status : nullptr;
}

/* The row count of INSERT, UPDATE, DELETE, SELECT, MOVE, FETCH and COPY tags. */
char *
WQcmdTuples(WQresult *res)
{
	static char none[1] = "";

	if (res == nullptr)
		return none;
	char	   *tag = res->cmd_status;
	// The count is the last word of the tag: "INSERT 0 5" gives "5", while "CREATE TABLE" fails
	// the digit test and gives an empty text. The returned pointer leads into the result's own
	// tag.
	char	   *p = strrchr(tag, ' ');

	if (p == nullptr)
		return none;
	p++;
	for (const char *q = p; *q; q++)
		if (*q < '0' || *q > '9')
			return none;
	return *p ? p : none;
}

Oid
WQoidValue(const WQresult *res)
{
	if (res == nullptr || strncmp(res->cmd_status, "INSERT ", 7) != 0)
		return 0;
	const char *p = res->cmd_status + 7;
	unsigned long long value = 0;

	for (; *p >= '0' && *p <= '9'; p++)
	{
		value = value * 10 + (*p - '0');
		// Testing after each digit keeps value far below the 64-bit limit however long the number
		// is.
		if (value > 0xFFFFFFFFull)
			return 0;
	}
	// The number must be followed by a space: "INSERT 16384 1" gives 16384.
	return *p == ' ' ? static_cast<Oid>(value) : 0;
}

// Ends the life of every text handed out from the arena. The field entries point into the blocks,
// so deleting their vector is enough.
void
WQclear(WQresult *res)
{
	if (res == nullptr)
		return;
	if (res->blocks)
		for (char *block : *res->blocks)
			free(block);
	delete res->blocks;
	delete res->fields;
	free(res->rows);
	free(res);
}

void
WQfreemem(void *ptr)
{
	free(ptr);
}
