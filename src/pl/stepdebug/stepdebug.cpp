/*
 * stepdebug.cpp
 *	  The target side of the debugger: the plug-in's initialisation, the
 *	  registry of debuggable languages, attaching a target to its debugger,
 *	  and the command loop a stopped target serves until it is told to run
 *	  on.  stepdbg_oid_debug sets the breakpoint with which a session
 *	  debugs its own next call of a function.
 *
 * Frames are the entries of the error-context stack that a registered
 * language claims, from the innermost outwards.  A socket failure on the
 * target side is logged and unwinds, as DebuggerSocketFailure, to the
 * recovery point the language's statement hook holds; the statement then
 * runs on without a debugger.  Waiting for a command serves interrupts, so
 * a cancel or terminate request of a paused target takes effect even when
 * its debugger has vanished.
 *
 * A debugger that is not a superuser acts only as the role it attached
 * with: it never stops in a frame that runs as another role (a security
 * definer function of someone else's, or what that function calls), and
 * listing or changing the variables of such a frame is refused, since a
 * deposited value is evaluated with the frame's rights.  Breakpoints may
 * be set only in functions the debugger's role owns, as with
 * stepdbg_oid_debug.
 */
#include "stepdebug.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "catalog/vq_proc.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/shmem.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

VQ_MODULE_MAGIC;

TargetConnection per_session_ctx = {0, 0, false, false, InvalidOid};

namespace
{

const char *const kNotOwnerMessage = "must be owner or superuser to create a breakpoint";

DebuggerLanguage *const kLanguages[] = {&plvqsql_debugger_lang, nullptr};

/* The innermost frame a registered language claims, after skipping `skip` claimed frames. */
ErrorContextEntry *
find_frame(int skip, DebuggerLanguage **language)
{
	for (ErrorContextEntry *e = error_context_stack; e != nullptr; e = e->previous)
		for (DebuggerLanguage *const *l = kLanguages; *l != nullptr; l++)
			if ((*l)->claims_frame(e))
			{
				if (skip-- == 0)
				{
					*language = *l;
					return e;
				}
				break;
			}
	return nullptr;
}

void
receive_exact(void *dest, size_t n)
{
	char	   *out = static_cast<char *>(dest);
	size_t		got = 0;

	while (got < n)
	{
		stepdebug_wait_readable(per_session_ctx.readSocket, false);
		const ssize_t r = recv(per_session_ctx.readSocket, out + got, n - got, 0);

		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			handle_socket_error();
		got += static_cast<size_t>(r);
	}
}

/* The next command, NUL-terminated. */
char *
read_command(void)
{
	uint32		net;

	receive_exact(&net, sizeof(net));
	const uint32 length = ntohl(net);
	char	   *command = static_cast<char *>(palloc(length + 1));

	receive_exact(command, length);
	command[length] = '\0';
	return command;
}

void
send_source(const char *command)
{
	const Oid	funcOid = static_cast<Oid>(strtoul(command + 2, nullptr, 10));
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcOid));

	if (tup == nullptr)
		elog(ERROR, "stepdebug: cache lookup for proc %u failed", funcOid);
	char	   *source = SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_prosrc);

	ReleaseSysCache(tup);
	targetSend("%s", source);
}

/* "oid:line" from the third byte; false when either number is missing. */
bool
parse_place(const char *command, Oid *funcOid, int *line)
{
	if (strlen(command) < 3)
		return false;
	char	   *end;
	const char *p = command + 2;

	errno = 0;
	const unsigned long oid = strtoul(p, &end, 10);

	if (end == p || *end != ':' || errno != 0)
		return false;
	p = end + 1;
	const long	l = strtol(p, &end, 10);

	if (end == p || errno != 0)
		return false;
	*funcOid = static_cast<Oid>(oid);
	*line = static_cast<int>(l);
	return true;
}

bool
deposit(ErrorContextEntry *frame, DebuggerLanguage *language, const char *command)
{
	if (strlen(command) < 3)
		return false;
	std::string text(command + 2);
	const size_t eq = text.find('=');

	if (eq == std::string::npos)
		return false;
	std::string target = text.substr(0, eq);
	const size_t dot = target.find('.');

	if (dot == std::string::npos)
		return false;
	const std::string name = target.substr(0, dot);
	const std::string line_text = target.substr(dot + 1);
	const int	line = line_text.empty() ? -1 : atoi(line_text.c_str());

	return language->store_value(frame, name.c_str(), line, text.c_str() + eq + 1);
}

void
list_breakpoints(Oid funcOid)
{
	for (const int scope : {BP_GLOBAL, BP_LOCAL})
	{
		DynaHashScan scan;

		BreakpointGetList(scope, &scan);
		while (const auto *e = static_cast<BreakpointEntry *>(hash_seq_search(&scan)))
			if (e->place.database == MyDatabaseId && e->place.function == funcOid &&
				(e->place.targetPid == -1 || e->place.targetPid == MyProcPid))
				targetSend("%d:%d:%s", static_cast<int>(funcOid), e->place.lineNumber, "");
		BreakpointReleaseList(scope);
	}
	targetSend("%s", "");
}

}								/* namespace */

extern "C" void _VQ_init(void);

void
_VQ_init(void)
{
	for (DebuggerLanguage *const *l = kLanguages; *l != nullptr; l++)
		(*l)->init_hooks();
	RequestAddinShmemSpace(breakpoint_shmem_size());
	RequestAddinShmemSpace(sizeof(LWLockId));
	RequestAddinLWLocks(1);
	RequestAddinShmemSpace(dbgcomm_shmem_size());
}

namespace
{

/* One message: its length in network byte order, then its bytes. */
void
send_message(const char *data, size_t length)
{
	const uint32 net = htonl(static_cast<uint32>(length));
	std::string frame(reinterpret_cast<const char *>(&net), sizeof(net));

	frame.append(data, length);
	size_t		sent = 0;

	while (sent < frame.size())
	{
		const ssize_t w = send(per_session_ctx.writeSocket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);

		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			handle_socket_error();
		sent += static_cast<size_t>(w);
	}
}

}								/* namespace */

void
targetSend(const char *fmt, ...)
{
	if (per_session_ctx.writeSocket == 0)
		return;
	StringInfoData buffer;

	initStringInfo(&buffer);
	for (;;)
	{
		va_list		args;

		va_start(args, fmt);
		const bool	done = appendStringInfoVA(&buffer, fmt, args);

		va_end(args);
		if (done)
			break;
		enlargeStringInfo(&buffer, buffer.capacity);
	}
	send_message(buffer.data, static_cast<size_t>(buffer.content_length));
	pfree(buffer.data);
}

void
targetRefuse(const char *message)
{
	if (per_session_ctx.writeSocket == 0)
		return;
	std::string text(1, '\0');

	text += message;
	send_message(text.data(), text.size());
}

bool
debuggerMayActAs(Oid user)
{
	return per_session_ctx.debuggerSuperuser || user == per_session_ctx.debuggerRole;
}

bool
mayBreakInFunction(Oid funcOid, Oid role, bool is_superuser)
{
	if (is_superuser)
		return true;
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcOid));

	if (tup == nullptr)
		return false;
	const Oid	owner = vq_row_fixed_part<FormData_vq_proc>(tup)->proowner;

	ReleaseSysCache(tup);
	return owner == role;
}

void
handle_socket_error(void)
{
	const int	saved = errno;

	ereport(COMMERROR, (errmsg_internal("%s", saved != 0 ? strerror(saved) : "debugger connection closed")));
	throw DebuggerSocketFailure();
}

bool
attachToDebugger(const BreakpointEntry *breakpoint)
{
	if (per_session_ctx.writeSocket != 0)
		return true;
	if (breakpoint == nullptr)
		return false;
	try
	{
		if (breakpoint->holder.proxyPort == -1)
		{
			Oid			role = InvalidOid;
			bool		is_superuser = false;
			const int	sock = dbgcomm_listen_for_proxy(&role, &is_superuser);

			per_session_ctx.readSocket = per_session_ctx.writeSocket = sock < 0 ? 0 : sock;
			per_session_ctx.debuggerRole = role;
			per_session_ctx.debuggerSuperuser = is_superuser;
			return sock >= 0;
		}
		const int	sock = dbgcomm_connect_to_proxy(breakpoint->holder.proxyPort);

		if (sock < 0)
			return false;
		per_session_ctx.readSocket = per_session_ctx.writeSocket = sock;
		/* a breakpoint that names a waiting client's port is a global one, which only a superuser sets */
		per_session_ctx.debuggerRole = InvalidOid;
		per_session_ctx.debuggerSuperuser = true;
		BreakpointBusySession(breakpoint->holder.proxyPid);
		return true;
	}
	catch (const DebuggerSocketFailure &)
	{
		return false;
	}
}

bool
stepdebug_main_loop(void)
{
	DebuggerLanguage *language = nullptr;
	ErrorContextEntry *frame = find_frame(0, &language);

	if (frame == nullptr)
	{
		ereport(WARNING, (errmsg("could not find PL/vqSQL frame at the top of the stack")));
		return false;
	}
	language->report_position(frame);
	for (;;)
	{
		char	   *command = read_command();

		switch (command[0])
		{
			case '#':
				send_source(command);
				break;
			case '$':
				{
					DebuggerLanguage *l;

					for (int i = 0; ErrorContextEntry *f = find_frame(i, &l); i++)
						l->describe_frame(f);
					targetSend("%s", "");
					break;
				}
			case '^':
				{
					DebuggerLanguage *l;
					ErrorContextEntry *f = strlen(command) > 2 ? find_frame(atoi(command + 2), &l) : nullptr;

					if (f != nullptr)
					{
						frame = f;
						language = l;
						language->focus_frame(frame);
					}
					language->report_position(frame);
					break;
				}
			case 'b':
			case 'f':
				{
					Oid			funcOid;
					int			line;
					const bool	parsed = parse_place(command, &funcOid, &line);

					if (parsed && command[0] == 'b' &&
						!mayBreakInFunction(funcOid, per_session_ctx.debuggerRole, per_session_ctx.debuggerSuperuser))
					{
						targetRefuse(kNotOwnerMessage);
						break;
					}
					const bool	ok = parsed &&
						(command[0] == 'b' ? addLocalBreakpoint(funcOid, line) : dropLocalBreakpoint(funcOid, line));

					targetSend("%s", ok ? "t" : "f");
					break;
				}
			case 'c':
				pfree(command);
				return false;
			case 'd':
			case 'i':
			case 'p':
				if (!language->frame_visible(frame))
					targetRefuse("must be superuser to debug a frame that runs as another role");
				else if (command[0] == 'd')
					targetSend("%s", deposit(frame, language, command) ? "t" : "f");
				else if (command[0] == 'i')
					language->list_variables(frame);
				else
					language->show_variable(frame, command + (strlen(command) > 2 ? 2 : strlen(command)), -1);
				break;
			case 'l':
				list_breakpoints(language->frame_function(frame));
				break;
			case 'r':
			case 'x':
				targetSend("%s", "t");
				ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED), errmsg("canceling statement due to user request")));
				break;
			case 's':
				per_session_ctx.stepInto = true;
				pfree(command);
				return true;
			case 'o':
				pfree(command);
				return true;
			default:
				ereport(WARNING, (errmsg("unrecognized message %c", command[0])));
				break;
		}
		pfree(command);
	}
}

VQ_FUNCTION_INFO_V1(stepdbg_oid_debug)
{
	const Oid	funcOid = VQ_GETARG_OID(0);

	if (funcOid == InvalidOid)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("no target specified")));
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcOid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcOid);
	ReleaseSysCache(tup);
	if (!mayBreakInFunction(funcOid, GetUserId(), superuser()))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", kNotOwnerMessage)));
	addLocalBreakpoint(funcOid, -1);
	VQ_RETURN_INT32(0);
}
