/*
 * stepdbgapi.cpp
 *	  The debugging client's side: the SQL functions a front end calls to
 *	  attach to a target, wait for targets, step, inspect and change a
 *	  stopped function, and the message protocol they speak with the target.
 *
 * A message is a 4-byte length in network byte order and that many bytes
 * of text; the empty message ends a list and stands for no value.  Each
 * connection or listener of this backend is a session with a handle (1,
 * 2, ...); handle 0 means the session made or named last.
 */
#include "stepdebug.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "access/htup.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/superuser.h"

namespace
{

constexpr int kProtocolVersion = 3;

struct ClientSession
{
	int			targetSocket = -1;
	int			listenPort = 0;
	int			listenSocket = -1;
	char	   *pendingStop = nullptr;	/* in TopMemoryContext */
};

std::map<int, ClientSession *> sessions;
ClientSession *current = nullptr;
int			last_handle = 0;
bool		exit_callback_registered = false;

[[noreturn]] void
connection_error(const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_CONNECTION_FAILURE), errmsg("%s", message)));
	__builtin_unreachable();
}

void
readn(int sock, void *dest, size_t n)
{
	if (sock == -1)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("given session is not connected")));
	char	   *out = static_cast<char *>(dest);
	size_t		got = 0;

	while (got < n)
	{
		/* a front end that goes away, or speaks, while we wait frees this backend */
		if (!stepdebug_wait_readable(sock, true))
			connection_error("debugger connection(client side) terminated");
		const ssize_t r = recv(sock, out + got, n - got, 0);

		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			connection_error("debugger connection terminated");
		got += static_cast<size_t>(r);
	}
}

void
writen(int sock, const void *src, size_t n)
{
	if (sock == -1)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("given session is not connected")));
	const char *in = static_cast<const char *>(src);
	size_t		sent = 0;

	while (sent < n)
	{
		const ssize_t w = send(sock, in + sent, n - sent, MSG_NOSIGNAL);

		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			connection_error("debugger connection terminated");
		sent += static_cast<size_t>(w);
	}
}

void
sendWord(int sock, uint32 word)
{
	const uint32 net = htonl(word);

	writen(sock, &net, sizeof(net));
}

uint32
recvWord(int sock)
{
	uint32		net;

	readn(sock, &net, sizeof(net));
	return ntohl(net);
}

void
sendText(int sock, const std::string &text)
{
	sendWord(sock, static_cast<uint32>(text.size()));
	writen(sock, text.data(), text.size());
}

/*
 * The next message as a NUL-terminated copy; null for the empty message.
 * A message that starts with a NUL byte is the target's refusal of the
 * command: its text is raised as an insufficient-privilege error.
 */
char *
recvText(int sock)
{
	const uint32 length = recvWord(sock);

	if (length == 0)
		return nullptr;
	char	   *text = static_cast<char *>(palloc(length + 1));

	readn(sock, text, length);
	text[length] = '\0';
	if (text[0] == '\0')
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", text + 1)));
	return text;
}

/* The fields of a message: colons separate, a run of them counts once, leading ones are skipped. */
std::vector<std::string>
tokenize(const char *message, int count, bool rest_is_last)
{
	const char *p = message == nullptr ? "" : message;

	while (*p == ':')
		p++;
	if (*p == '\0')
		ereport(ERROR, (errmsg("debugger protocol error: token expected")));
	std::vector<std::string> fields;

	for (int i = 0; i < count; i++)
	{
		while (*p == ':')
			p++;
		if (rest_is_last && i == count - 1)
		{
			fields.emplace_back(p);
			break;
		}
		const char *colon = strchr(p, ':');

		fields.emplace_back(p, colon == nullptr ? strlen(p) : static_cast<size_t>(colon - p));
		p = colon == nullptr ? p + strlen(p) : colon + 1;
	}
	return fields;
}

bool
getBool(ClientSession *session)
{
	const char *reply = recvText(session->targetSocket);

	if (reply == nullptr)
		ereport(ERROR, (errmsg("debugger protocol error; bool expected")));
	return reply[0] == 't';
}

ClientSession *
defaultSession(int handle)
{
	if (handle != 0)
	{
		const auto	it = sessions.find(handle);

		if (it == sessions.end())
			ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("invalid session handle")));
		current = it->second;
	}
	else if (current == nullptr)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("invalid session handle")));
	return current;
}

void
close_current_session(int, Datum)
{
	if (current == nullptr)
		return;
	if (current->targetSocket >= 0)
		close(current->targetSocket);
	BreakpointCleanupProc(MyProcPid);
	if (current->pendingStop != nullptr)
		pfree(current->pendingStop);
	for (auto it = sessions.begin(); it != sessions.end(); ++it)
		if (it->second == current)
		{
			sessions.erase(it);
			break;
		}
	delete current;
	current = nullptr;
}

int
registerSession(ClientSession *session)
{
	if (!exit_callback_registered)
	{
		on_shmem_exit(close_current_session, 0);
		exit_callback_registered = true;
	}
	sessions[++last_handle] = session;
	current = session;
	return last_handle;
}

/* The first message of a new connection, kept until stepdbg_wait_for_breakpoint takes it. */
void
keep_first_stop(ClientSession *session)
{
	char	   *first = recvText(session->targetSocket);

	if (first != nullptr)
		session->pendingStop = MemoryContextStrdup(TopMemoryContext, first);
}

TupleDesc
row_type(const char *name)
{
	const Oid	typoid = TypenameGetTypid(name);

	if (!OidIsValid(typoid))
		elog(ERROR, "type \"%s\" does not exist", name);
	return TypeGetTupleDesc(typoid, nullptr);
}

Datum
row_of(AttInMetadata *meta, const std::vector<std::string> &fields)
{
	std::vector<char *> values;

	for (const std::string &f : fields)
		values.push_back(const_cast<char *>(f.c_str()));
	HeapTuple	tuple = BuildTupleFromCStrings(meta, values.data());

	return HeapTupleHeaderGetDatum(tuple->t_data);
}

Datum
toBreakpointRow(const char *message)
{
	AttInMetadata *meta = TupleDescGetAttInMetadata(row_type("breakpoint"));

	return row_of(meta, tokenize(message, 3, false));
}

int
session_arg(FunctionCallFrame *fcinfo)
{
	return VQ_GETARG_INT32(0);
}

/* Sends a command and answers the position the target reports when it stops again. */
Datum
command_returning_position(FunctionCallFrame *fcinfo, const std::string &command)
{
	ClientSession *session = defaultSession(session_arg(fcinfo));

	sendText(session->targetSocket, command);
	const char *reply = recvText(session->targetSocket);

	return toBreakpointRow(reply);
}

/* The rows of a listing command, through the multi-call protocol. */
Datum
listing(FunctionCallFrame *fcinfo, const char *type, const char *command, int fields)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();
		MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);

		funcctx->attinmeta = TupleDescGetAttInMetadata(row_type(type));
		SwitchToMemoryContext(old);
		ClientSession *session = defaultSession(session_arg(fcinfo));

		sendText(session->targetSocket, command);
	}
	funcctx = SRF_PERCALL_SETUP();
	ClientSession *session = defaultSession(session_arg(fcinfo));
	const char *message = recvText(session->targetSocket);

	if (message == nullptr)
		SRF_RETURN_DONE(funcctx);
	std::vector<std::string> row;

	if (strcmp(type, "frame") == 0)
	{
		/* level, then target name, function, line and the rest as the arguments */
		row.push_back(std::to_string(funcctx->call_cntr));
		for (std::string &f : tokenize(message, fields, true))
			row.push_back(std::move(f));
	}
	else
		row = tokenize(message, fields, strcmp(type, "var") == 0);
	SRF_RETURN_NEXT(funcctx, row_of(funcctx->attinmeta, row));
}

}								/* namespace */

VQ_FUNCTION_INFO_V1(stepdbg_attach_to_port)
{
	const int	sock = dbgcomm_connect_to_target(VQ_GETARG_INT32(0));

	if (sock < 0)
		ereport(ERROR, (errcode_for_socket_access(), errmsg("could not connect to debug target")));
	auto	   *session = new ClientSession();

	session->targetSocket = sock;
	const int	handle = registerSession(session);

	/* the target speaks first, with its position */
	keep_first_stop(session);
	VQ_RETURN_INT32(handle);
}

VQ_FUNCTION_INFO_V1(stepdbg_create_listener)
{
	auto	   *session = new ClientSession();

	session->listenSocket = dbgcomm_listen_for_target(&session->listenPort);
	VQ_RETURN_INT32(registerSession(session));
}

VQ_FUNCTION_INFO_V1(stepdbg_set_global_breakpoint)
{
	ClientSession *session = defaultSession(VQ_ARGISNULL(0) ? 0 : VQ_GETARG_INT32(0));

	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be a superuser to create a breakpoint")));
	if (session->listenSocket == -1)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("given session is not a listener")));
	BreakpointPlace place;

	memset(&place, 0, sizeof(place));
	place.database = MyDatabaseId;
	place.function = VQ_GETARG_OID(1);
	place.lineNumber = VQ_ARGISNULL(2) ? -1 : VQ_GETARG_INT32(2);
	place.targetPid = VQ_ARGISNULL(3) ? -1 : VQ_GETARG_INT32(3);
	BreakpointHolder holder = {true, false, session->listenPort, MyProcPid};

	if (!BreakpointInsert(BP_GLOBAL, &place, &holder))
		ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("another debugger is already waiting for that breakpoint")));
	VQ_RETURN_BOOL(true);
}

VQ_FUNCTION_INFO_V1(stepdbg_wait_for_target)
{
	ClientSession *session = defaultSession(session_arg(fcinfo));
	int			pid = 0;

	/*
	 * Waiting again frees the breakpoints the last target took, for the
	 * next one.  The first wait frees nothing: a target that reached a
	 * breakpoint before it has already marked them busy, and clearing that
	 * would let another backend stop on them and wait for a client that
	 * never accepts it.
	 */
	if (session->targetSocket >= 0)
		BreakpointFreeSession(MyProcPid);
	const int	sock = dbgcomm_accept_target(session->listenSocket, &pid);

	if (sock < 0)
		ereport(ERROR, (errmsg("could not accept a connection from debugging target")));
	session->targetSocket = sock;
	keep_first_stop(session);
	VQ_RETURN_INT32(pid);
}

VQ_FUNCTION_INFO_V1(stepdbg_wait_for_breakpoint)
{
	ClientSession *session = defaultSession(session_arg(fcinfo));

	if (session->pendingStop == nullptr)
		VQ_RETURN_NULL();
	char	   *stop = pstrdup(session->pendingStop);

	pfree(session->pendingStop);
	session->pendingStop = nullptr;
	VQ_RETURN_DATUM(toBreakpointRow(stop));
}

VQ_FUNCTION_INFO_V1(stepdbg_step_into)
{
	return command_returning_position(fcinfo, "s\n");
}

VQ_FUNCTION_INFO_V1(stepdbg_step_over)
{
	return command_returning_position(fcinfo, "o\n");
}

VQ_FUNCTION_INFO_V1(stepdbg_continue)
{
	return command_returning_position(fcinfo, "c\n");
}

VQ_FUNCTION_INFO_V1(stepdbg_abort_target)
{
	ClientSession *session = defaultSession(session_arg(fcinfo));

	sendText(session->targetSocket, "x");
	VQ_RETURN_BOOL(getBool(session));
}

VQ_FUNCTION_INFO_V1(stepdbg_select_frame)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();
	return command_returning_position(fcinfo, "^ " + std::to_string(VQ_GETARG_INT32(1)));
}

VQ_FUNCTION_INFO_V1(stepdbg_get_source)
{
	ClientSession *session = defaultSession(session_arg(fcinfo));

	sendText(session->targetSocket, "# " + std::to_string(VQ_GETARG_OID(1)));
	const char *source = recvText(session->targetSocket);

	VQ_RETURN_TEXT_P(cstring_to_text(source == nullptr ? "" : source));
}

VQ_FUNCTION_INFO_V1(stepdbg_get_breakpoints)
{
	return listing(fcinfo, "breakpoint", "l\n", 3);
}

VQ_FUNCTION_INFO_V1(stepdbg_get_stack)
{
	return listing(fcinfo, "frame", "$\n", 4);
}

VQ_FUNCTION_INFO_V1(stepdbg_get_variables)
{
	return listing(fcinfo, "var", "i\n", 8);
}

VQ_FUNCTION_INFO_V1(stepdbg_set_breakpoint)
{
	ClientSession *session = defaultSession(session_arg(fcinfo));

	sendText(session->targetSocket,
			 "b " + std::to_string(VQ_GETARG_OID(1)) + ":" + std::to_string(VQ_GETARG_INT32(2)));
	VQ_RETURN_BOOL(getBool(session));
}

VQ_FUNCTION_INFO_V1(stepdbg_drop_breakpoint)
{
	ClientSession *session = defaultSession(session_arg(fcinfo));

	sendText(session->targetSocket,
			 "f " + std::to_string(VQ_GETARG_OID(1)) + ":" + std::to_string(VQ_GETARG_INT32(2)));
	VQ_RETURN_BOOL(getBool(session));
}

VQ_FUNCTION_INFO_V1(stepdbg_deposit_value)
{
	ClientSession *session = defaultSession(session_arg(fcinfo));
	const char *name = text_to_cstring(reinterpret_cast<const varlena *>(VQ_GETARG_TEXT_PP(1)));
	const char *value = text_to_cstring(reinterpret_cast<const varlena *>(VQ_GETARG_TEXT_PP(3)));

	sendText(session->targetSocket,
			 std::string("d ") + name + "." + std::to_string(VQ_GETARG_INT32(2)) + "=" + value);
	VQ_RETURN_BOOL(getBool(session));
}

VQ_FUNCTION_INFO_V1(stepdbg_get_proxy_info)
{
	TupleDesc	desc;

	if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("function returning record called in context that cannot accept type record")));
	desc = BlessTupleDesc(desc);
	Datum		values[4];
	bool		nulls[4] = {false, false, false, false};

	values[0] = vqsql_version(fcinfo);
	values[1] = Int32GetDatum(VQ_VERSION_NUM);
	values[2] = Int32GetDatum(kProtocolVersion);
	values[3] = Int32GetDatum(MyProcPid);
	HeapTuple	tuple = heap_form_tuple(desc, values, nulls);

	VQ_RETURN_DATUM(HeapTupleHeaderGetDatum(tuple->t_data));
}
