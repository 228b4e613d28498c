/*
 * backend_startup.cpp
 *	  A session child before its session: reading the client's start-up
 *	  packet (or its SSL or cancel request), and the shared cancel-key array
 *	  through which any session child finds the target of a cancel request.
 *
 * The supervisor starts a child for every connection and reads nothing from
 * the client itself, so a slow or hostile client can hold only its own
 * child.  The child reads the first packet under the authentication
 * timeout; a cancel request is served and the child ends without answering.
 */
#include "vortaq.h"

#include "lib/stringinfo.h"
#include "libwq/libwq-be.h"
#include "libwq/netaddr.h"
#include "libwq/session_io.h"
#include "libwq/wqcomm.h"
#include "miscadmin.h"
#include "port/vq_getaddrinfo.h"
#include "port/vq_random.h"
#include "port/vq_signal.h"
#include "port/vq_socket.h"
#include "storage/ipc.h"
#include "storage/shmem.h"
#include "storage/vqmsignal.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/init_pending_services.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"
#include "vqmaster/vqmaster.h"
#include "vqmaster/vqmaster_internal.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

/* The codes of the two requests that are not start-up packets. */
static constexpr ProtocolVersion kCancelRequestCode = VQ_PROTOCOL(1234, 5678);
static constexpr ProtocolVersion kSslRequestCode = VQ_PROTOCOL(1234, 5679);

/* Packet lengths accepted (the length counts itself), and the least body buffer. */
static constexpr int32 kMinStartupPacket = 8;
static constexpr int32 kMaxStartupPacket = 10004;
static constexpr int32 kMinBodyBuffer = 293;

/* Fixed fields of a protocol 1.x and 2.x start-up packet (offsets in the body). */
static constexpr int kOldDatabaseOffset = 4;
static constexpr int kOldDatabaseSize = 64;
static constexpr int kOldUserOffset = 68;
static constexpr int kOldUserSize = 32;
static constexpr int kOldOptionsOffset = 100;
static constexpr int kOldOptionsSize = 64;

ChildRecord *ShmemBackendArray = nullptr;

static_assert(std::atomic<int64>::is_always_lock_free);

/* After the records, one per slot: when the latest cancel request for it arrived (vqmaster.h). */
static std::atomic<int64> *
cancel_request_arrivals(void)
{
	return reinterpret_cast<std::atomic<int64> *>(ShmemBackendArray + MaxLiveVqmasterChildren());
}

Size
ShmemBackendArraySize(void)
{
	return mul_size(MaxLiveVqmasterChildren(), sizeof(ChildRecord) + sizeof(std::atomic<int64>));
}

void
ShmemBackendArrayAllocation(void)
{
	bool		found;
	const Size	size = ShmemBackendArraySize();

	ShmemBackendArray = static_cast<ChildRecord *>(ShmemInitStruct("Backend Array", size, &found));
	if (!found)
		memset(static_cast<void *>(ShmemBackendArray), 0, size);
}

/* Records a request's arrival in slot index i, keeping the latest of several. */
static void
note_cancel_request_at(int i, int64 arrived_at)
{
	std::atomic<int64> &slot = cancel_request_arrivals()[i];
	int64		seen = slot.load();

	while (seen < arrived_at && !slot.compare_exchange_weak(seen, arrived_at))
	{
	}
}

void
vq_note_cancel_request(pid_t pid, int64 arrived_at)
{
	for (int i = MaxLiveVqmasterChildren() - 1; i >= 0; i--)
		if (ShmemBackendArray[i].pid == pid)
			note_cancel_request_at(i, arrived_at);
}

int64
vq_take_cancel_request(void)
{
	if (ShmemBackendArray == nullptr || MyVqChildSlot <= 0)
		return 0;
	return cancel_request_arrivals()[MyVqChildSlot - 1].exchange(0);
}

void
cancel_array_add(const ChildRecord *child)
{
	ChildRecord *entry = &ShmemBackendArray[child->child_slot - 1];

	memcpy(static_cast<void *>(entry), child, sizeof(ChildRecord));
	entry->prev = entry->next = nullptr;
}

void
cancel_array_remove(const ChildRecord *child)
{
	if (child->child_slot > 0)
		ShmemBackendArray[child->child_slot - 1].pid = 0;
}

/*
 * A cancel request: SIGINT to the named session when the key matches, with
 * the request's arrival noted first (the stamp of the read that brought it).
 */
static void
processCancelRequest(const char *body)
{
	int32		raw;

	memcpy(&raw, body + 4, 4);
	const int	backendPID = static_cast<int>(ntohl(static_cast<uint32>(raw)));

	memcpy(&raw, body + 8, 4);
	const int32 cancelAuthCode = static_cast<int32>(ntohl(static_cast<uint32>(raw)));

	for (int i = MaxLiveVqmasterChildren() - 1; i >= 0; i--)
	{
		const ChildRecord *entry = &ShmemBackendArray[i];

		if (entry->pid == 0 || entry->pid != backendPID)
			continue;
		if (entry->cancel_key == cancelAuthCode)
		{
			ereport(DEBUG2,
					(errmsg_internal("processing cancel request: sending SIGINT to process %d",
									 backendPID)));
			note_cancel_request_at(i, vq_last_receive_stamp());
			signal_child(entry->pid, SIGINT);
		}
		else
			ereport(LOG, (errmsg("wrong key in cancel request for process %d", backendPID)));
		return;
	}
	ereport(LOG, (errmsg("PID %d in cancel request did not match any process", backendPID)));
}

/* Answers an SSL request: 'S' with SSL on, else 'N'.  -1 when the answer cannot be sent. */
static int
answer_ssl_request(Port *port)
{
	const char	answer = EnableSSL ? 'S' : 'N';
	ssize_t		rc;

	do
		rc = send(port->client_socket, &answer, 1, MSG_NOSIGNAL);
	while (rc < 0 && errno == EINTR);
	if (rc != 1)
	{
		ereport(COMMERROR,
				(errcode_for_socket_access(),
				 errmsg("failed to send SSL negotiation response: %m")));
		return -1;
	}
	return 0;
}

/* Copies a fixed, NUL-padded field of an old start-up packet. */
static char *
fixed_field(const char *body, int offset, int size)
{
	return pnstrdup(body + offset, static_cast<Size>(size));
}

/* The name/value pairs of a protocol-3 packet; FATAL when they do not end the body. */
static void
read_protocol3_pairs(Port *port, const char *body, int32 len)
{
	int32		offset = 4;

	while (offset < len)
	{
		const char *name = body + offset;

		if (*name == '\0')
			break;
		const int32 value_offset = offset + static_cast<int32>(strlen(name)) + 1;

		if (value_offset >= len)
			break;
		const char *value = body + value_offset;

		if (strcmp(name, "database") == 0)
			port->requested_database = pstrdup(value);
		else if (strcmp(name, "user") == 0)
			port->requested_user = pstrdup(value);
		else if (strcmp(name, "options") == 0)
			port->option_string = pstrdup(value);
		else if (strcmp(name, "replication") == 0)
		{
			if (!parse_bool(value, &am_walsender))
				ereport(FATAL,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("invalid value for boolean option \"replication\"")));
		}
		else
		{
			port->startup_settings = lappend(port->startup_settings, pstrdup(name));
			port->startup_settings = lappend(port->startup_settings, pstrdup(value));
		}
		offset = value_offset + static_cast<int32>(strlen(value)) + 1;
	}

	if (offset != len - 1)
		ereport(FATAL,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid startup packet layout: expected terminator as last byte")));
}

/* The names of the packet, checked and cut to their limits. */
static void
settle_names(Port *port)
{
	if (port->requested_user == nullptr || port->requested_user[0] == '\0')
		ereport(FATAL,
				(errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
				 errmsg("no Vortaq user name specified in startup packet")));
	if (port->requested_database == nullptr || port->requested_database[0] == '\0')
		port->requested_database = pstrdup(port->requested_user);

	if (Db_user_namespace)
	{
		char	   *at = strchr(port->requested_user, '@');
		const size_t ulen = strlen(port->requested_user);

		if (at != nullptr && at == port->requested_user + ulen - 1)
			*at = '\0';
		else
		{
			StringInfoData joined;

			initStringInfo(&joined);
			appendStringInfo(&joined, "%s@%s", port->requested_user, port->requested_database);
			port->requested_user = joined.data;
		}
	}

	if (strlen(port->requested_database) >= NAMEDATALEN)
		port->requested_database[NAMEDATALEN - 1] = '\0';
	if (strlen(port->requested_user) >= NAMEDATALEN)
		port->requested_user[NAMEDATALEN - 1] = '\0';
	if (am_walsender)
		port->requested_database[0] = '\0';
}

/* The refusal the supervisor's answer for this connection calls for. */
static void
refuse_by_admission_state(const Port *port)
{
	switch (port->admission_state)
	{
		case ADMIT_STARTING:
			ereport(FATAL,
					(errcode(ERRCODE_CANNOT_CONNECT_NOW),
					 errmsg("the database system is starting up")));
			break;
		case ADMIT_SHUTTING_DOWN:
			ereport(FATAL,
					(errcode(ERRCODE_CANNOT_CONNECT_NOW),
					 errmsg("the database system is shutting down")));
			break;
		case ADMIT_RECOVERY:
			ereport(FATAL,
					(errcode(ERRCODE_CANNOT_CONNECT_NOW),
					 errmsg("the database system is in recovery mode")));
			break;
		case ADMIT_TOO_MANY:
			ereport(FATAL,
					(errcode(ERRCODE_TOO_MANY_CONNECTIONS),
					 errmsg("sorry, too many clients already")));
			break;
		default:
			break;
	}
}

int
ProcessStartupPacket(Port *port, bool SSLdone)
{
	uint32		netlen;

	wq_startmsgread();
	if (wq_getbytes(reinterpret_cast<char *>(&netlen), 4) == EOF)
	{
		/* A client that only probed the port, or gave up after the SSL answer. */
		if (!SSLdone)
			ereport(COMMERROR,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg("incomplete startup packet")));
		return -1;
	}

	const uint32 total = ntohl(netlen);

	if (total < static_cast<uint32>(kMinStartupPacket) || total > static_cast<uint32>(kMaxStartupPacket))
	{
		ereport(COMMERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid length of startup packet")));
		return -1;
	}

	const int32 len = static_cast<int32>(total) - 4;
	char	   *body = static_cast<char *>(palloc0(Max(len + 1, kMinBodyBuffer)));

	if (wq_getbytes(body, static_cast<size_t>(len)) == EOF)
	{
		ereport(COMMERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("incomplete startup packet")));
		return -1;
	}
	wq_endmsgread();

	uint32		netcode;

	memcpy(&netcode, body, 4);
	const ProtocolVersion code = ntohl(netcode);

	if (code == kCancelRequestCode)
	{
		processCancelRequest(body);
		return -1;
	}
	if (code == kSslRequestCode && !SSLdone)
	{
		if (answer_ssl_request(port) != 0)
			return -1;
		if (EnableSSL && secure_open_server(port) == -1)
			return -1;
		return ProcessStartupPacket(port, true);
	}

	ClientProtocolVersion = code;
	port->protocol_version = code;
	if (VQ_PROTOCOL_MAJOR(code) < VQ_PROTOCOL_MAJOR(VQ_PROTOCOL_EARLIEST) ||
		VQ_PROTOCOL_MAJOR(code) > VQ_PROTOCOL_MAJOR(VQ_PROTOCOL_LATEST) ||
		(VQ_PROTOCOL_MAJOR(code) == VQ_PROTOCOL_MAJOR(VQ_PROTOCOL_LATEST) &&
		 VQ_PROTOCOL_MINOR(code) > VQ_PROTOCOL_MINOR(VQ_PROTOCOL_LATEST)))
		ereport(FATAL,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("unsupported frontend protocol %u.%u: server supports %u.0 to %u.%u",
						VQ_PROTOCOL_MAJOR(code), VQ_PROTOCOL_MINOR(code),
						VQ_PROTOCOL_MAJOR(VQ_PROTOCOL_EARLIEST),
						VQ_PROTOCOL_MAJOR(VQ_PROTOCOL_LATEST),
						VQ_PROTOCOL_MINOR(VQ_PROTOCOL_LATEST))));

	MemoryContext oldcontext = SwitchToMemoryContext(TopMemoryContext);

	if (VQ_PROTOCOL_MAJOR(code) >= 3)
		read_protocol3_pairs(port, body, len);
	else
	{
		port->requested_database = fixed_field(body, kOldDatabaseOffset, kOldDatabaseSize);
		port->requested_user = fixed_field(body, kOldUserOffset, kOldUserSize);
		port->option_string = fixed_field(body, kOldOptionsOffset, kOldOptionsSize);
	}
	settle_names(port);
	SwitchToMemoryContext(oldcontext);

	refuse_by_admission_state(port);
	return 0;
}

/* SIGTERM, SIGQUIT and the start-up packet timeout before the session: end quietly. */
static void
startup_die(int signo)
{
	(void) signo;
	proc_exit(1);
}

static void
startup_packet_timeout(void)
{
	secure_note_startup_timeout();
	proc_exit(1);
}

/* Whether a host text is a numeric address (a lookup gave no name). */
static bool
is_numeric_host(const char *host)
{
	return strspn(host, "0123456789.") == strlen(host) ||
		strspn(host, "0123456789ABCDEFabcdef:") == strlen(host);
}

void
BackendInitialize(Port *port)
{
	MyProcPort = port;
	if (PreAuthDelay > 0)
		sleep(static_cast<unsigned>(PreAuthDelay));
	ClientAuthInProgress = true;

	port->connected_at = GetCurrentTimestamp();
	MyStartTime = timestamptz_to_time_t(port->connected_at);
	port->peer_host_text = strdup("");
	port->peer_port_text = strdup("");

	wq_init();
	whereToSendOutput = DestRemote;
	wqsignal(SIGTERM, startup_die);
	wqsignal(SIGQUIT, startup_die);
	InitializeTimeouts();
	wqsigsetmask(SignalMaskDuringAuthentication);

	char		remote_host[NI_MAXHOST];
	char		remote_port[NI_MAXSERV];

	remote_host[0] = remote_port[0] = '\0';
	const int	ret = vq_getnameinfo_all(&port->peer_address.addr, port->peer_address.salen,
										 remote_host, sizeof remote_host, remote_port,
										 sizeof remote_port,
										 (log_hostname ? 0 : NI_NUMERICHOST) | NI_NUMERICSERV);

	if (ret != 0)
		ereport(WARNING, (errmsg_internal("vq_getnameinfo_all() failed: %s", vq_gai_strerror(ret))));

	char		remote_ps_data[NI_MAXHOST + NI_MAXSERV + 2];

	if (remote_port[0] == '\0')
		snprintf(remote_ps_data, sizeof remote_ps_data, "%s", remote_host);
	else
		snprintf(remote_ps_data, sizeof remote_ps_data, "%s(%s)", remote_host, remote_port);

	free(port->peer_host_text);
	free(port->peer_port_text);
	port->peer_host_text = strdup(remote_host);
	port->peer_port_text = strdup(remote_port);
	if (port->peer_host_text == nullptr || port->peer_port_text == nullptr)
		ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

	if (Log_connections)
	{
		if (remote_port[0] != '\0')
			ereport(LOG, (errmsg("connection received: host=%s port=%s", remote_host, remote_port)));
		else
			ereport(LOG, (errmsg("connection received: host=%s", remote_host)));
	}
	if (log_hostname && ret == 0 && !is_numeric_host(remote_host))
		port->peer_host_name = strdup(remote_host);

	RegisterTimeout(TIMEOUT_STARTUP_PACKET, startup_packet_timeout);
	enable_timeout_after(TIMEOUT_STARTUP_PACKET, AuthenticationTimeout * 1000);

	if (ProcessStartupPacket(port, false) != 0)
		proc_exit(0);

	if (am_walsender)
		init_ps_display("wal sender process", port->requested_user, remote_ps_data,
						update_process_title ? "authentication" : "");
	else
		init_ps_display(port->requested_user, port->requested_database, remote_ps_data,
						update_process_title ? "authentication" : "");

	disable_timeout(TIMEOUT_STARTUP_PACKET, false);
	wqsigsetmask(SignalMaskBlocked);
}

void
BackendRun(Port *port)
{
	/* The session's own generator: nothing of the supervisor's numbers reaches it. */
	vq_srandom(static_cast<unsigned int>(MyProcPid ^ static_cast<int>(port->connected_at % 1000000)));

	const int	maxac = (static_cast<int>(strlen(extra_session_options)) + 1) / 2 + 2;
	char	  **av = static_cast<char **>(MemoryContextAlloc(TopMemoryContext, maxac * sizeof(char *)));
	int			ac = 0;

	av[ac++] = pstrdup("vortaq");
	vq_split_opts(av, &ac, extra_session_options);
	av[ac] = nullptr;

	ereport(DEBUG3, (errmsg_internal("%s child[%d]: starting with (", ServerProgramName,
									 static_cast<int>(getpid()))));
	for (int i = 0; i < ac; ++i)
		ereport(DEBUG3, (errmsg_internal("\t%s", av[i])));
	ereport(DEBUG3, (errmsg_internal(")")));

	SwitchToMemoryContext(TopMemoryContext);
	VortaqMain(ac, av, port->requested_database, port->requested_user);
}
