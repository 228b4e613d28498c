/*
 * libwqwalreceiver.cpp
 *	  The WAL receiver's streaming client: a replication connection to the
 *	  primary made with the client library.  Loading the module sets the
 *	  eight operation pointers of replication/walreceiver.h; everything runs
 *	  in the WAL receiver process and reports failures as ERROR.
 *
 * The connection string is the standby's primary_conninfo with
 * "replication=true" and the database "replication" added, so that the
 * primary's access file matches its "replication" lines; its user,
 * password and TLS options are the client library's.  No exception passes
 * through the client library's frames: each error is raised after the
 * library call has returned.  Each receive acknowledges what arrived at
 * once (TCP_QUICKACK), so that the primary's small send buffer refills
 * without waiting for a delayed ACK.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "replication/walreceiver.h"

#include "libwq.h"

#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

VQ_MODULE_MAGIC

extern "C" void _VQ_init(void);

namespace
{

WQconn	   *stream_conn = nullptr;
/* The payload walrcv_receive returned last; valid until the next call. */
char	   *recv_buffer = nullptr;

vq_attribute_noreturn void
stream_error(const char *what)
{
	ereport(ERROR,
			(errmsg("%s: %s", what, stream_conn ? WQerrorMessage(stream_conn) : "")));
	__builtin_unreachable();
}

void
libwqrcv_connect(char *conninfo)
{
	StringInfoData conn_str;

	initStringInfo(&conn_str);
	appendStringInfo(&conn_str, "%s dbname=replication replication=true fallback_application_name=walreceiver",
					 conninfo);
	stream_conn = WQconnectdb(conn_str.data);
	pfree(conn_str.data);
	if (WQstatus(stream_conn) != WQ_CONN_GOOD)
		ereport(ERROR,
				(errmsg("could not connect to the primary server: %s", WQerrorMessage(stream_conn))));
}

void
libwqrcv_identify_system(TimeLineID *primary_tli)
{
	WQresult   *res = WQexec(stream_conn, "IDENTIFY_SYSTEM");

	if (WQresultStatus(res) != WQ_ROWS)
	{
		WQclear(res);
		stream_error("could not receive database system identifier and timeline ID from the primary server");
	}
	if (WQntuples(res) != 1 || WQnfields(res) != 3)
	{
		const int	ntuples = WQntuples(res);
		const int	nfields = WQnfields(res);

		WQclear(res);
		ereport(ERROR,
				(errmsg("invalid response from primary server"),
				 errdetail("Expected 1 tuple with 3 fields, got %d tuples with %d fields.", ntuples, nfields)));
	}
	char		own_sysid[32];

	snprintf(own_sysid, sizeof(own_sysid), "%llu", static_cast<unsigned long long>(GetSystemIdentifier()));
	if (strcmp(own_sysid, WQgetvalue(res, 0, 0)) != 0)
	{
		char	   *primary_sysid = pstrdup(WQgetvalue(res, 0, 0));

		WQclear(res);
		ereport(ERROR,
				(errmsg("database system identifier differs between the primary and standby"),
				 errdetail("The primary's identifier is %s, the standby's identifier is %s.", primary_sysid,
						   own_sysid)));
	}
	*primary_tli = static_cast<TimeLineID>(strtoul(WQgetvalue(res, 0, 1), nullptr, 10));
	WQclear(res);
}

bool
libwqrcv_startstreaming(TimeLineID tli, WalPosition startpoint)
{
	char		cmd[64];

	snprintf(cmd, sizeof(cmd), "START_REPLICATION %X/%X TIMELINE %u", static_cast<uint32>(startpoint >> 32),
			 static_cast<uint32>(startpoint), tli);
	WQresult   *res = WQexec(stream_conn, cmd);

	if (WQresultStatus(res) == WQ_COMMAND_DONE || WQresultStatus(res) == WQ_ROWS)
	{
		WQclear(res);
		return false;
	}
	if (WQresultStatus(res) != WQ_COPY_BOTH)
	{
		WQclear(res);
		stream_error("could not start WAL streaming");
	}
	WQclear(res);
	return true;
}

void
libwqrcv_endstreaming(TimeLineID *next_tli)
{
	if (WQputCopyEnd(stream_conn, nullptr) <= 0)
		stream_error("could not send end-of-streaming message to primary");
	*next_tli = 0;

	WQresult   *res;

	while ((res = WQgetResult(stream_conn)) != nullptr)
	{
		const WQstatusCode status = WQresultStatus(res);

		if (status == WQ_ROWS && WQnfields(res) == 2 && WQntuples(res) == 1)
			*next_tli = static_cast<TimeLineID>(strtoul(WQgetvalue(res, 0, 0), nullptr, 10));
		else if (status != WQ_COMMAND_DONE && status != WQ_ROWS)
		{
			WQclear(res);
			stream_error("error reading result of streaming command");
		}
		WQclear(res);
	}
}

void
libwqrcv_readtimelinehistoryfile(TimeLineID tli, char **filename, char **content, int *len)
{
	char		cmd[64];

	snprintf(cmd, sizeof(cmd), "TIMELINE_HISTORY %u", tli);
	WQresult   *res = WQexec(stream_conn, cmd);

	if (WQresultStatus(res) != WQ_ROWS)
	{
		WQclear(res);
		stream_error("could not receive timeline history file from the primary server");
	}
	if (WQntuples(res) != 1 || WQnfields(res) != 2)
	{
		WQclear(res);
		ereport(ERROR,
				(errmsg("invalid response from primary server"),
				 errdetail("Expected 1 tuple with 2 fields.")));
	}
	*filename = pstrdup(WQgetvalue(res, 0, 0));
	*len = WQgetlength(res, 0, 1);
	*content = static_cast<char *>(palloc(*len + 1));
	memcpy(*content, WQgetvalue(res, 0, 1), *len);
	(*content)[*len] = '\0';
	WQclear(res);
}

int
libwqrcv_receive(int timeout, char **buffer)
{
	if (recv_buffer != nullptr)
		WQfreemem(recv_buffer);
	recv_buffer = nullptr;

	int			rawlen = WQgetCopyData(stream_conn, &recv_buffer, 1);

	if (rawlen == 0 && timeout > 0)
	{
		struct pollfd pfd = {WQsocket(stream_conn), POLLIN, 0};

		if (poll(&pfd, 1, timeout) < 0 && errno != EINTR)
			ereport(ERROR,
					(errcode_for_socket_access(),
					 errmsg("select() failed: %m")));
		rawlen = WQgetCopyData(stream_conn, &recv_buffer, 1);
	}
	/*
	 * The primary's session socket has a small send buffer: an ACK the
	 * kernel holds back would stall the stream for the delayed-ACK time
	 * after every buffer full, so each receive acknowledges at once.
	 */
	const int	quickack = 1;

	(void) setsockopt(WQsocket(stream_conn), IPPROTO_TCP, TCP_QUICKACK, &quickack, sizeof(quickack));
	if (rawlen == -1)
	{
		/* The primary ended the stream with CopyDone. */
		return -1;
	}
	if (rawlen < -1)
		stream_error("could not receive data from WAL stream");
	*buffer = recv_buffer;
	return rawlen;
}

void
libwqrcv_send(const char *buffer, int nbytes)
{
	if (WQputCopyData(stream_conn, buffer, nbytes) <= 0)
		stream_error("could not send data to WAL stream");
}

void
libwqrcv_disconnect(void)
{
	WQfinish(stream_conn);
	stream_conn = nullptr;
}

}							/* namespace */

extern "C" void
_VQ_init(void)
{
	if (walrcv_connect != nullptr)
		elog(ERROR, "libwqwalreceiver already loaded");
	walrcv_connect = libwqrcv_connect;
	walrcv_identify_system = libwqrcv_identify_system;
	walrcv_startstreaming = libwqrcv_startstreaming;
	walrcv_endstreaming = libwqrcv_endstreaming;
	walrcv_readtimelinehistoryfile = libwqrcv_readtimelinehistoryfile;
	walrcv_receive = libwqrcv_receive;
	walrcv_send = libwqrcv_send;
	walrcv_disconnect = libwqrcv_disconnect;
}
