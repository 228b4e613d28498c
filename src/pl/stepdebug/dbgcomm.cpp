/*
 * dbgcomm.cpp
 *	  The loopback connections between a target backend and its debugging
 *	  client, paired through the connection slots in shared memory.
 *
 * A target that waits for a client takes a slot, listens and announces
 * its backend id; the client that attaches writes its own source port into
 * the slot before it connects.  A client that waits for targets listens on
 * a port its global breakpoints carry; a target that dials it first writes
 * its source port into a slot.  Either side accepts only a connection
 * whose source port is the slot's and whose first eight bytes are the
 * slot's random token, so a stray connection, or one racing the right peer
 * from another process, is closed and the wait goes on.  Only a superuser
 * or the target's own role may attach to a listening target; the client
 * leaves its role in the slot, and the target takes it from there when the
 * connection is accepted, to limit what that debugger may see.
 *
 * Target-side failures are logged only and answered with -1 (a debugging
 * problem never aborts the statement being debugged); client-side ones
 * are errors of the client's SQL call.  Every wait serves interrupts, so a
 * cancel or terminate request ends it within about a second.
 */
#include "stepdebug.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "libwq/libwq-be.h"
#include "miscadmin.h"
#include "port/vq_inet.h"
#include "storage/backendid.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "storage/vqmaster_deathwatch.h"
#include "utils/superuser.h"

namespace
{

constexpr size_t kSlotArraySize = sizeof(ConnectionSlot) * kConnectionSlots;
constexpr int kTokenWaitRounds = 10;

ConnectionSlot *slots = nullptr;

sockaddr_in
loopback(int port)
{
	sockaddr_in addr;

	memset(&addr, 0, sizeof(addr));
	addr.sin_family = AF_INET;
	addr.sin_port = htons(static_cast<uint16>(port));
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return addr;
}

/* Binds the socket to a loopback port the system chooses; that port, or -1. */
int
bind_loopback(int sock)
{
	sockaddr_in addr = loopback(0);
	socklen_t	len = sizeof(addr);

	if (bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0 ||
		getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len) < 0)
		return -1;
	return ntohs(addr.sin_port);
}

int
peer_port(int sock)
{
	sockaddr_in addr;
	socklen_t	len = sizeof(addr);

	if (getpeername(sock, reinterpret_cast<sockaddr *>(&addr), &len) < 0)
		return -1;
	return ntohs(addr.sin_port);
}

void
set_reuse(int sock)
{
	const int	one = 1;

	setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
}

uint64
fresh_token(void)
{
	uint64		token = 0;

	while (getrandom(&token, sizeof(token), 0) != static_cast<ssize_t>(sizeof(token)))
		if (errno != EINTR)
			elog(ERROR, "could not generate a random debugger token: %m");
	return token;
}

bool
send_token(int sock, uint64 token)
{
	return send(sock, &token, sizeof(token), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(token));
}

/* The first eight bytes of a new connection, waited for a few seconds; false when they do not come. */
bool
receive_token(int sock, uint64 *token)
{
	size_t		got = 0;
	char	   *out = reinterpret_cast<char *>(token);

	for (int round = 0; round < kTokenWaitRounds && got < sizeof(*token); round++)
	{
		struct pollfd p = {sock, POLLIN, 0};

		InterruptCheck();
		if (poll(&p, 1, 1000) <= 0)
			continue;
		const ssize_t n = recv(sock, out + got, sizeof(*token) - got, 0);

		if (n <= 0 && !(n < 0 && errno == EINTR))
			return false;
		if (n > 0)
			got += static_cast<size_t>(n);
	}
	return got == sizeof(*token);
}

/* A slot for this backend as a target (caller holds the breakpoint lock): a free one or its own leftover. */
int
findFreeTargetSlot(void)
{
	for (int i = 0; i < kConnectionSlots; i++)
	{
		if (slots[i].backendId == MyBackendId)
		{
			ereport(LOG, (errmsg("found leftover debugging target slot for backend %d", MyBackendId)));
			return i;
		}
		if (slots[i].backendId == -1)
			return i;
	}
	return -1;
}

void
free_slot(int i)
{
	LWLockAcquire(ensureBreakpointTables(), LW_EXCLUSIVE);
	slots[i].backendId = -1;
	slots[i].status = SLOT_FREE;
	slots[i].port = 0;
	LWLockRelease(ensureBreakpointTables());
}

/* A target-side failure: logged only, never sent to a client; "%m" is the error of the failed call. */
void
target_failure(int sock, const char *message, bool socket_code)
{
	const int	saved = errno;
	std::string text = message;
	const size_t at = text.find("%m");

	if (at != std::string::npos)
		text.replace(at, 2, strerror(saved));
	if (sock >= 0)
		close(sock);
	errno = saved;
	if (socket_code)
		ereport(COMMERROR, (errcode_for_socket_access(), errmsg_internal("%s", text.c_str())));
	else
		ereport(COMMERROR, (errmsg_internal("%s", text.c_str())));
}

}								/* namespace */

Size
dbgcomm_shmem_size(void)
{
	return kSlotArraySize;
}

bool
stepdebug_wait_readable(int sock, bool watch_client)
{
	for (;;)
	{
		InterruptCheck();
		if (!VqmasterIsAlive())
			ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN),
							errmsg("canceling debugging session because vqmaster died")));
		const int	rc = WaitLatchOrSocket(&MyProc->procLatch,
										   WAKE_LATCH_SET | WAKE_SOCKET_READABLE | WAKE_TIMEOUT | WAKE_SUPERVISOR_DEATH,
										   sock, 1000);

		ResetLatch(&MyProc->procLatch);
		if (rc & WAKE_SOCKET_READABLE)
			return true;
		if (watch_client && MyProcPort != nullptr && MyProcPort->client_socket >= 0)
		{
			struct pollfd p = {MyProcPort->client_socket, POLLIN, 0};

			if (poll(&p, 1, 0) > 0)
				return false;
		}
	}
}

void
dbgcomm_init(void)
{
	if (slots != nullptr)
		return;
	LWLockAcquire(ensureBreakpointTables(), LW_EXCLUSIVE);
	bool		found;

	slots = static_cast<ConnectionSlot *>(ShmemInitStruct("Debugger Connection slots", kSlotArraySize, &found));
	if (!found)
		for (int i = 0; i < kConnectionSlots; i++)
		{
			memset(&slots[i], 0, sizeof(slots[i]));
			slots[i].backendId = -1;
			slots[i].status = SLOT_FREE;
		}
	LWLockRelease(ensureBreakpointTables());
}

int
dbgcomm_listen_for_proxy(Oid *clientRole, bool *clientSuperuser)
{
	dbgcomm_init();
	int			sock = socket(AF_INET, SOCK_STREAM, 0);

	if (sock < 0)
	{
		target_failure(-1, "could not create socket for connecting to proxy: %m", true);
		return -1;
	}
	if (!vq_set_block(sock))
	{
		target_failure(sock, "could not set socket to blocking mode: %m", false);
		return -1;
	}
	const int	port = bind_loopback(sock);

	if (port < 0)
	{
		target_failure(sock, "could not bind socket for listening for proxy: %m", true);
		return -1;
	}
	if (listen(sock, 2) < 0)
	{
		target_failure(sock, "could not listen() for proxy: %m", true);
		return -1;
	}
	const LWLockId lock = ensureBreakpointTables();

	LWLockAcquire(lock, LW_EXCLUSIVE);
	const int	slot = findFreeTargetSlot();

	if (slot >= 0)
	{
		slots[slot].backendId = MyBackendId;
		slots[slot].status = SLOT_TARGET_LISTENING;
		slots[slot].pid = MyProcPid;
		slots[slot].port = port;
		slots[slot].roleId = GetUserId();
		slots[slot].token = fresh_token();
	}
	LWLockRelease(lock);
	if (slot < 0)
	{
		target_failure(sock, "could not find a free target slot", false);
		return -1;
	}
	ereport(NOTICE, (errmsg("STEPDBGBREAK:%d", MyBackendId)));
	for (;;)
	{
		stepdebug_wait_readable(sock, false);
		const int	conn = accept(sock, nullptr, nullptr);

		if (conn < 0)
		{
			if (errno == EINTR)
				continue;
			const int	saved = errno;

			close(sock);
			free_slot(slot);
			errno = saved;
			ereport(ERROR, (errcode_for_socket_access(), errmsg("could not accept connection from debugging proxy")));
		}
		uint64		token = 0;
		const bool	has_token = receive_token(conn, &token);

		LWLockAcquire(lock, LW_EXCLUSIVE);
		const bool	ours = has_token && slots[slot].status == SLOT_CLIENT_DIALING &&
			slots[slot].port == peer_port(conn) && slots[slot].token == token;

		if (ours)
		{
			*clientRole = slots[slot].clientRoleId;
			*clientSuperuser = slots[slot].clientSuperuser != 0;
			slots[slot].backendId = -1;
			slots[slot].status = SLOT_FREE;
		}
		LWLockRelease(lock);
		if (ours)
		{
			close(sock);
			return conn;
		}
		close(conn);
	}
}

int
dbgcomm_connect_to_proxy(int proxyPort)
{
	dbgcomm_init();
	int			sock = socket(AF_INET, SOCK_STREAM, 0);

	if (sock < 0)
	{
		target_failure(-1, "could not create socket for connecting to proxy: %m", true);
		return -1;
	}
	if (!vq_set_block(sock))
	{
		target_failure(sock, "could not set socket to blocking mode: %m", false);
		return -1;
	}
	set_reuse(sock);
	const int	port = bind_loopback(sock);

	if (port < 0)
	{
		target_failure(sock, "could not bind local port: %m", true);
		return -1;
	}
	const LWLockId lock = ensureBreakpointTables();

	LWLockAcquire(lock, LW_EXCLUSIVE);
	const int	slot = findFreeTargetSlot();
	uint64		token = 0;

	if (slot >= 0)
	{
		token = fresh_token();
		slots[slot].backendId = MyBackendId;
		slots[slot].status = SLOT_TARGET_DIALING;
		slots[slot].pid = MyProcPid;
		slots[slot].port = port;
		slots[slot].roleId = GetUserId();
		slots[slot].token = token;
	}
	LWLockRelease(lock);
	if (slot < 0)
	{
		target_failure(sock, "could not find a free target slot", false);
		return -1;
	}
	sockaddr_in addr = loopback(proxyPort);

	if (connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 && send_token(sock, token))
		return sock;
	const int	saved = errno;

	close(sock);
	errno = saved;
	ereport(COMMERROR, (errcode_for_socket_access(),
							  errmsg("could not connect to debugging proxy at port %d: %m", proxyPort)));
	free_slot(slot);
	return -1;
}

int
dbgcomm_listen_for_target(int *port)
{
	int			sock = socket(AF_INET, SOCK_STREAM, 0);

	if (sock < 0)
		ereport(ERROR, (errcode_for_socket_access(), errmsg("could not create socket: %m")));
	if (!vq_set_block(sock))
	{
		close(sock);
		ereport(ERROR, (errmsg("could not set socket to blocking mode: %m")));
	}
	set_reuse(sock);
	*port = bind_loopback(sock);
	if (*port < 0 || listen(sock, 2) < 0)
	{
		close(sock);
		ereport(ERROR, (errmsg("could not create listener for debugger connection")));
	}
	ereport(DEBUG1, (errmsg("listening for debugging target at port %d", *port)));
	return sock;
}

int
dbgcomm_accept_target(int sockfd, int *targetPid)
{
	dbgcomm_init();
	for (;;)
	{
		stepdebug_wait_readable(sockfd, false);
		const int	conn = accept(sockfd, nullptr, nullptr);

		if (conn < 0)
		{
			if (errno == EINTR)
				continue;
			ereport(ERROR, (errcode_for_socket_access(),
							errmsg("could not accept connection from debugging target: %m")));
		}
		uint64		token = 0;
		const bool	has_token = receive_token(conn, &token);
		const int	port = peer_port(conn);
		const LWLockId lock = ensureBreakpointTables();
		bool		ours = false;

		LWLockAcquire(lock, LW_EXCLUSIVE);
		for (int i = 0; i < kConnectionSlots && has_token; i++)
			if (slots[i].status == SLOT_TARGET_DIALING && slots[i].port == port && slots[i].token == token)
			{
				*targetPid = slots[i].pid;
				slots[i].status = SLOT_FREE;
				ours = true;
				break;
			}
		LWLockRelease(lock);
		if (ours)
			return conn;
		close(conn);
	}
}

int
dbgcomm_connect_to_target(int targetBackend)
{
	dbgcomm_init();
	int			sock = socket(AF_INET, SOCK_STREAM, 0);

	if (sock < 0)
		ereport(ERROR, (errcode_for_socket_access(), errmsg("could not create socket for connecting to target: %m")));
	if (!vq_set_block(sock))
	{
		const int	saved = errno;

		close(sock);
		errno = saved;
		ereport(ERROR, (errmsg("could not set socket to blocking mode: %m")));
	}
	set_reuse(sock);
	const int	port = bind_loopback(sock);

	if (port < 0)
	{
		const int	saved = errno;

		close(sock);
		errno = saved;
		ereport(ERROR, (errcode_for_socket_access(), errmsg("stepdebug: could not bind local port: %m")));
	}
	const LWLockId lock = ensureBreakpointTables();

	LWLockAcquire(lock, LW_EXCLUSIVE);
	int			slot = -1;

	for (int i = 0; i < kConnectionSlots; i++)
		if (slots[i].backendId == targetBackend)
		{
			slot = i;
			break;
		}
	const bool	listening = slot >= 0 && slots[slot].status == SLOT_TARGET_LISTENING;
	const bool	is_superuser = superuser();
	const bool	allowed = listening && (is_superuser || slots[slot].roleId == GetUserId());
	int			target_port = 0;
	uint64		token = 0;

	if (allowed)
	{
		target_port = slots[slot].port;
		token = slots[slot].token;
		slots[slot].status = SLOT_CLIENT_DIALING;
		slots[slot].port = port;
		slots[slot].clientRoleId = GetUserId();
		slots[slot].clientSuperuser = is_superuser ? 1 : 0;
	}
	LWLockRelease(lock);
	if (!listening)
	{
		close(sock);
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("target backend is not listening for a connection")));
	}
	if (!allowed)
	{
		close(sock);
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be superuser or the target's role to attach to backend %d", targetBackend)));
	}
	sockaddr_in addr = loopback(target_port);

	if (connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0 || !send_token(sock, token))
	{
		const int	saved = errno;

		close(sock);
		errno = saved;
		ereport(ERROR, (errcode_for_socket_access(), errmsg("could not connect to target backend: %m")));
	}
	return sock;
}
