/*
 * wq_exec.cpp
 *	  Queries and their results, the asynchronous calls, COPY from the
 *	  client side, notifications, function calls and large objects.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "wq_internal.h"

// WQsendQuery and function_call both pass through this gate before they write anything. The COPY
// states and WqAsync::ready count as a command in progress too, so a caller must collect results
// until WQgetResult returns null before sending again. A null connection fails without a text, as
// there is no buffer to hold one.
static bool
ready_for_query(WQconn *conn)
{
	if (conn == nullptr)
		return false;
	if (conn->status != WQ_CONN_GOOD || conn->sock < 0)
	{
		wq_set_conn_error(conn, "no connection to the server\n");
		return false;
	}
	if (conn->async != WqAsync::idle)
	{
		wq_set_conn_error(conn, "another command is already in progress\n");
		return false;
	}
	return true;
}

int
WQsendQuery(WQconn *conn, const char *query)
{
	if (!ready_for_query(conn))
		return 0;
	if (query == nullptr)
	{
		wq_set_conn_error(conn, "command string is a null pointer\n");
		return 0;
	}
	WQbufferReset(&conn->error);
	wq_begin_message(conn, 'Q');
	wq_put_string(conn, query);
	if (!wq_flush_message(conn))
		return 0;
	// Changed only after the flush succeeded, because busy makes WQgetResult wait for a reply that
	// an unsent query would never get.
	conn->async = WqAsync::busy;
	conn->xact_status = WQ_XACT_ACTIVE;
	return 1;
}

// Hands out queued results in order and blocks only while the state is busy and the queue is
// empty. Null means that the command is finished or that a COPY is open; conn->async tells which.
// The result leaves the queue, so the caller has to pass it to WQclear.
WQresult *
WQgetResult(WQconn *conn)
{
	if (conn == nullptr)
		return nullptr;
	for (;;)
	{
		if (conn->done_head < conn->done.size())
		{
			// Taking a result only advances done_head. With two queued, it goes from 0 to 1, and
			// the second call empties the vector and returns the index to 0.
			WQresult   *res = conn->done[conn->done_head++];

			if (conn->done_head == conn->done.size())
			{
				conn->done.clear();
				conn->done_head = 0;
			}
			return res;
		}
		switch (conn->async)
		{
			case WqAsync::idle:
				return nullptr;
			case WqAsync::ready:
				// The end of a command is reported once, and this step to idle is what lets
				// ready_for_query accept the next one.
				conn->async = WqAsync::idle;
				return nullptr;
			case WqAsync::copy_in:
			case WqAsync::copy_out:
			case WqAsync::copy_both:
				return nullptr;
			case WqAsync::busy:
				break;
		}
		wq_parse_input(conn);
		// Input already buffered is parsed and checked before the blocking read; otherwise the
		// call could wait for bytes although a result is complete.
		if (conn->done_head < conn->done.size() || conn->async != WqAsync::busy)
			continue;
		if (wq_read_more(conn, true) < 0)
			wq_connection_lost(conn);
	}
}

// Runs a query to its end and keeps one result: the last, or the first error. For the sequence
// rows, error, rows, the first is cleared when the error arrives, the third is cleared on arrival,
// and the error is returned.
WQresult *
WQexec(WQconn *conn, const char *query)
{
	if (conn == nullptr)
		return nullptr;
	/* Results of an earlier asynchronous query nobody collected. */
	while (conn->async == WqAsync::busy || conn->async == WqAsync::ready ||
		   conn->done_head < conn->done.size())
	{
		WQresult   *old = WQgetResult(conn);

		// Null here means the old command has ended or a COPY is open. In the COPY case
		// WQsendQuery below refuses the new query.
		if (old == nullptr)
			break;
		WQclear(old);
	}
	if (!WQsendQuery(conn, query))
		return nullptr;
	WQresult   *last = nullptr;
	WQresult   *res;

	while ((res = WQgetResult(conn)) != nullptr)
	{
		/* The first error stays the answer; later results only follow it. */
		if (last != nullptr && last->status == WQ_FATAL_ERROR)
			WQclear(res);
		else
		{
			WQclear(last);
			last = res;
		}
		// The caller must now move the COPY data, so the loop stops with the connection still in
		// its COPY state.
		if (last->status == WQ_COPY_IN || last->status == WQ_COPY_OUT || last->status == WQ_COPY_BOTH)
			break;
		if (conn->status == WQ_CONN_BAD && conn->done_head >= conn->done.size())
			break;
	}
	return last;
}

int
WQconsumeInput(WQconn *conn)
{
	if (conn == nullptr)
		return 0;
	if (conn->sock < 0)
	{
		wq_set_conn_error(conn, "connection not open\n");
		return 0;
	}
	for (;;)
	{
		int			n = wq_read_more(conn, false);

		if (n == 0)
			break;
		if (n < 0)
		{
			wq_connection_lost(conn);
			return 0;
		}
	}
	wq_parse_input(conn);
	return 1;
}

// Returns 1 only when WQgetResult would have to wait. An open COPY or an already queued result
// gives 0.
int
WQisBusy(WQconn *conn)
{
	if (conn == nullptr)
		return 0;
	wq_parse_input(conn);
	return conn->async == WqAsync::busy && conn->done_head >= conn->done.size();
}

WQnotify *
WQnotifies(WQconn *conn)
{
	if (conn == nullptr)
		return nullptr;
	wq_parse_input(conn);
	if (conn->notify_head >= conn->notifies.size())
		return nullptr;
	WQnotify   *n = conn->notifies[conn->notify_head++];

	if (conn->notify_head == conn->notifies.size())
	{
		conn->notifies.clear();
		conn->notify_head = 0;
	}
	return n;
}

// The state stays as it is, so this can be called repeatedly until WQputCopyEnd. A count of zero
// still sends a message, with an empty body.
int
WQputCopyData(WQconn *conn, const char *buffer, int nbytes)
{
	if (conn == nullptr)
		return -1;
	if (conn->async != WqAsync::copy_in && conn->async != WqAsync::copy_both)
	{
		wq_set_conn_error(conn, "no COPY in progress\n");
		return -1;
	}
	if (nbytes < 0)
		return -1;
	wq_begin_message(conn, 'd');
	wq_put_bytes(conn, buffer, static_cast<size_t>(nbytes));
	return wq_flush_message(conn) ? 1 : -1;
}

int
WQputCopyEnd(WQconn *conn, const char *errormsg)
{
	if (conn == nullptr)
		return -1;
	if (conn->async != WqAsync::copy_in && conn->async != WqAsync::copy_both)
	{
		wq_set_conn_error(conn, "no COPY in progress\n");
		return -1;
	}
	if (errormsg != nullptr)
	{
		wq_begin_message(conn, 'f');
		wq_put_string(conn, errormsg);
	}
	else
		wq_begin_message(conn, 'c');
	if (!wq_flush_message(conn))
		return -1;
	// Ending copy_both closes only the sending half, so receiving goes on as copy_out. After
	// copy_in the state becomes busy, and WQgetResult then waits for the command's final result.
	conn->async = conn->async == WqAsync::copy_both ? WqAsync::copy_out : WqAsync::busy;
	return 1;
}

/* Function calls and large objects */

namespace
{
// One argument, either a four-byte integer or len bytes at data, selected by is_int. It only
// points at the caller's bytes, which must stay valid during the call.
struct FnArg
{
	bool		is_int;
	int32_t		integer;
	const char *data;
	size_t		len;
};

/*
 * Calls a server function by identifier with binary arguments; the answer
 * lands in conn->fn_value.  False with the error text set.
 */
bool
function_call(WQconn *conn, Oid fn, const FnArg *args, int nargs)
{
	if (!ready_for_query(conn))
		return false;
	wq_begin_message(conn, 'F');
	wq_put_int32(conn, static_cast<int32_t>(fn));
	wq_put_int16(conn, 1);
	wq_put_int16(conn, 1);		/* every argument binary */
	wq_put_int16(conn, static_cast<int16_t>(nargs));
	for (int i = 0; i < nargs; i++)
	{
		if (args[i].is_int)
		{
			wq_put_int32(conn, 4);
			wq_put_int32(conn, args[i].integer);
		}
		else
		{
			wq_put_int32(conn, static_cast<int32_t>(args[i].len));
			wq_put_bytes(conn, args[i].data, args[i].len);
		}
	}
	wq_put_int16(conn, 1);		/* binary result */
	if (!wq_flush_message(conn))
		return false;
	// Cleared before any reply is parsed, so that a true value seen after the loop belongs to this
	// call and not to an earlier one.
	conn->fn_done = false;
	conn->async = WqAsync::busy;
	conn->xact_status = WQ_XACT_ACTIVE;
	bool		failed = false;
	WQresult   *res;

	// The loop runs on to null even after an error, since stopping early would leave the state
	// short of idle and block the next command.
	while ((res = WQgetResult(conn)) != nullptr)
	{
		if (res->status == WQ_FATAL_ERROR || res->status == WQ_BAD_RESPONSE)
			failed = true;
		WQclear(res);
	}
	if (!failed && !conn->fn_done)
	{
		wq_set_conn_error(conn, "function call returned no result\n");
		failed = true;
	}
	return !failed;
}

// Decodes a four-byte result, high byte first: 00 00 01 02 gives 258. Any other length gives -1.
int32_t
fn_int(const WQconn *conn)
{
	if (conn->fn_value.size() != 4)
		return -1;
	const unsigned char *u = reinterpret_cast<const unsigned char *>(conn->fn_value.data());

	// The bytes are widened to uint32_t before shifting, because a top byte of 0x80 or more would
	// overflow a signed int.
	return static_cast<int32_t>((uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3]);
}

// Values index both kLoNames and the fns arrays, so a new entry goes before LO_COUNT and its name
// at the same position in kLoNames.
enum LoFunction
{
	LO_OPEN,
	LO_CLOSE,
	LO_CREATE,
	LO_UNLINK,
	LO_READ,
	LO_WRITE,
	LO_LSEEK,
	LO_COUNT
};

const char *const kLoNames[LO_COUNT] = {"lo_open", "lo_close", "lo_create", "lo_unlink",
										"loread", "lowrite", "lo_lseek"};

/* The identifiers of the large-object functions, looked up by name. */
bool
lo_functions(WQconn *conn, Oid fns[LO_COUNT])
{
	// Runs for every large-object call, which therefore costs a query and a function call. WQexec
	// has to finish first, as function_call needs an idle connection.
	WQresult   *res = WQexec(conn,
							 "SELECT p.proname, p.oid FROM vq_catalog.vq_proc p "
							 "JOIN vq_catalog.vq_namespace n ON n.oid = p.pronamespace "
							 "WHERE n.nspname = 'vq_catalog' AND p.proname IN "
							 "('lo_open', 'lo_close', 'lo_create', 'lo_unlink', 'loread', 'lowrite', 'lo_lseek')");

	if (res == nullptr || res->status != WQ_ROWS)
	{
		WQclear(res);
		return false;
	}
	// Zero marks a name as not found. The query has no ORDER BY, so rows are matched by name and
	// not by position.
	for (int i = 0; i < LO_COUNT; i++)
		fns[i] = 0;
	for (int row = 0; row < res->nrows; row++)
		for (int i = 0; i < LO_COUNT; i++)
			if (strcmp(WQgetvalue(res, row, 0), kLoNames[i]) == 0)
				fns[i] = static_cast<Oid>(strtoul(WQgetvalue(res, row, 1), nullptr, 10));
	WQclear(res);
	for (int i = 0; i < LO_COUNT; i++)
		if (fns[i] == 0)
		{
			wq_set_conn_error(conn, "cannot determine OID of function %s\n", kLoNames[i]);
			return false;
		}
	return true;
}

// True means that the call completed and returned a value; the server function may still have
// reported failure through that value, such as -1.
bool
lo_call_int(WQconn *conn, LoFunction which, const FnArg *args, int nargs, int32_t *result)
{
	Oid			fns[LO_COUNT];

	if (!lo_functions(conn, fns) || !function_call(conn, fns[which], args, nargs))
		return false;
	*result = fn_int(conn);
	return true;
}
}

Oid
lo_create(WQconn *conn, Oid lobjId)
{
	// The casts to int32_t and back keep all 32 bits, so identifier 3000000000 travels as
	// -1294967296 and is restored unchanged.
	FnArg		arg = {true, static_cast<int32_t>(lobjId), nullptr, 0};
	int32_t		result;

	return lo_call_int(conn, LO_CREATE, &arg, 1, &result) ? static_cast<Oid>(result) : 0;
}

int
lo_open(WQconn *conn, Oid lobjId, int mode)
{
	FnArg		args[2] = {{true, static_cast<int32_t>(lobjId), nullptr, 0}, {true, mode, nullptr, 0}};
	int32_t		result;

	return lo_call_int(conn, LO_OPEN, args, 2, &result) ? result : -1;
}

int
lo_close(WQconn *conn, int fd)
{
	FnArg		arg = {true, fd, nullptr, 0};
	int32_t		result;

	return lo_call_int(conn, LO_CLOSE, &arg, 1, &result) ? result : -1;
}

int
lo_unlink(WQconn *conn, Oid lobjId)
{
	FnArg		arg = {true, static_cast<int32_t>(lobjId), nullptr, 0};
	int32_t		result;

	return lo_call_int(conn, LO_UNLINK, &arg, 1, &result) ? result : -1;
}

int
lo_read(WQconn *conn, int fd, char *buf, size_t len)
{
	Oid			fns[LO_COUNT];
	// The requested length is capped to fit the signed argument: 5000000000 becomes 2147483647,
	// and the caller gets a shorter read.
	FnArg		args[2] = {{true, fd, nullptr, 0}, {true, static_cast<int32_t>(len > 0x7fffffff ? 0x7fffffff : len), nullptr, 0}};

	if (!lo_functions(conn, fns) || !function_call(conn, fns[LO_READ], args, 2))
		return -1;
	// Copies no more than len bytes even if the reply is longer, so buf cannot be overrun.
	size_t		n = conn->fn_value.size() < len ? conn->fn_value.size() : len;

	memcpy(buf, conn->fn_value.data(), n);
	return static_cast<int>(n);
}

int
lo_write(WQconn *conn, int fd, const char *buf, size_t len)
{
	FnArg		args[2] = {{true, fd, nullptr, 0}, {false, 0, buf, len}};
	int32_t		result;

	return lo_call_int(conn, LO_WRITE, args, 2, &result) ? result : -1;
}

int
lo_lseek(WQconn *conn, int fd, int offset, int whence)
{
	FnArg		args[3] = {{true, fd, nullptr, 0}, {true, offset, nullptr, 0}, {true, whence, nullptr, 0}};
	int32_t		result;

	return lo_call_int(conn, LO_LSEEK, args, 3, &result) ? result : -1;
}

Oid
lo_import(WQconn *conn, const char *filename)
{
	int			file = open(filename, O_RDONLY | O_CLOEXEC);

	if (file < 0)
	{
		wq_set_conn_error(conn, "could not open file \"%s\": %s\n", filename, strerror(errno));
		return 0;
	}
	Oid			lobj = lo_create(conn, 0);
	int			fd = lobj ? lo_open(conn, lobj, WQ_LO_WRITE) : -1;
	bool		ok = fd >= 0;
	char		buf[8192];
	ssize_t		n;

	// A 20000-byte file goes over in pieces of 8192, 8192 and 3616 bytes. A write that takes fewer
	// bytes than were read clears ok and ends the loop.
	while (ok && (n = read(file, buf, sizeof(buf))) > 0)
		ok = lo_write(conn, fd, buf, static_cast<size_t>(n)) == n;
	close(file);
	if (fd >= 0 && lo_close(conn, fd) != 0)
		ok = false;
	return ok ? lobj : 0;
}

int
lo_export(WQconn *conn, Oid lobjId, const char *filename)
{
	// Opened before the local file, so that a missing large object does not create or truncate
	// that file.
	int			fd = lo_open(conn, lobjId, WQ_LO_READ);

	if (fd < 0)
		return -1;
	int			file = open(filename, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0666);

	if (file < 0)
	{
		wq_set_conn_error(conn, "could not open file \"%s\": %s\n", filename, strerror(errno));
		lo_close(conn, fd);
		return -1;
	}
	bool		ok = true;
	char		buf[8192];
	int			n;

	// Zero from lo_read is the normal end and a negative value a failure, which is why n is tested
	// again after the loop.
	while ((n = lo_read(conn, fd, buf, sizeof(buf))) > 0)
		if (write(file, buf, static_cast<size_t>(n)) != n)
		{
			wq_set_conn_error(conn, "could not write to file \"%s\": %s\n", filename, strerror(errno));
			ok = false;
			break;
		}
	if (n < 0)
		ok = false;
	// Some file systems report a delayed write error only at close, so its result counts towards
	// success.
	if (close(file) != 0)
		ok = false;
	if (lo_close(conn, fd) != 0)
		ok = false;
	return ok ? 1 : -1;
}
