/*
 * libwq-be.h
 *	  The connection record of a session process.
 *
 * The supervisor creates the record zeroed when it accepts a connection and
 * hands it to the session process, which fills in what the start-up packet
 * says.  MyProcPort points at it in a session and is null in every other
 * kind of process; the error reporter and the server log use it to tell
 * the two apart and to print who the client is.
 */
#ifndef VQ_LIBWQ_LIBWQ_BE_H
#define VQ_LIBWQ_LIBWQ_BE_H

#include "libwq/wqcomm.h"

#include <sys/types.h>

struct List;
struct HbaEntry;

struct Port
{
	int			client_socket;	/* the connection's socket; -1 once closed */
	bool		nonblocking;	/* socket currently in non-blocking mode */
	ProtocolVersion protocol_version;	/* from the start-up packet */
	SockAddr	local_address;	/* server end of the connection */
	SockAddr	peer_address;	/* client end of the connection */

	/*
	 * The client as the server log shows it: its host (a name when host
	 * names are logged, else the numeric address) and its port, as text.
	 * Both are empty strings until known.
	 */
	char	   *peer_host_text;
	char	   *peer_host_name; /* from a reverse lookup, or null */
	int32		peer_host_name_state;	/* 0 not tried, 1 confirmed, -1 mismatch, -2 failed */
	char	   *peer_port_text;
	int32		admission_state;	/* whether the supervisor could accept sessions */

	char	   *requested_database; /* database name from the start-up packet */
	char	   *requested_user; /* user name from the start-up packet */
	char	   *option_string;	/* the start-up packet's "options" */
	List	   *startup_settings;	/* setting names and values, alternating */
	HbaEntry   *matched_access_line;	/* the host-based access line that matched */
	char		password_salt[4];	/* salt of MD5 password challenges */
	int64		connected_at;	/* session start (TimestampTz) */

	/* TCP keep-alive: socket defaults (0 not read, -1 unreadable) and values set. */
	int32		keepalive_idle_default;
	int32		keepalive_interval_default;
	int32		keepalive_count_default;
	int32		keepalive_idle;
	int32		keepalive_interval;
	int32		keepalive_count;

	void	   *sspi_state;		/* state of an SSPI exchange in progress */
	void	   *ssl_session;	/* the SSL object, or null */
	void	   *peer_certificate;	/* client certificate from the handshake */
	char	   *peer_common_name;	/* common name of the client certificate */
	uint32		ssl_bytes_since_renegotiation;
	int32		peer_host_name_error;	/* error code of a failed host-name lookup */
};

/* This process's client connection; null outside client sessions. */
extern Port *MyProcPort;

/*
 * Reading and writing the connection: through its SSL session when it has
 * one, else straight on the socket (through the interruptible socket calls,
 * so a queued signal ends a wait with EINTR).  Both return the byte count,
 * 0 at the end of input (read), or -1 with errno set.  A read is marked as
 * a client read, during which interrupts that wait for an idle session are
 * served at once.
 */
extern ssize_t secure_read(Port *port, void *ptr, size_t len);
extern ssize_t secure_write(Port *port, const void *ptr, size_t len);

/*
 * Builds this process's SSL context from the certificate, key, root and
 * revocation files (every failure is FATAL); with ssl on, in the
 * supervisor at start and in each session process.
 */
extern void secure_initialize(void);

/* Runs the server side of the handshake on the client socket; 0, or -1 after logging. */
extern int	secure_open_server(Port *port);

/* Called when the start-up timeout fires: a handshake in progress logs that it timed out. */
extern void secure_note_startup_timeout(void);

/* The SSL settings (the cipher list is SSLCipherSuites, utils/guc.h). */
extern char *ssl_cert_file;
extern char *ssl_key_file;
extern char *ssl_ca_file;
extern char *ssl_crl_file;
extern int	ssl_renegotiation_limit;

/* Ends the connection's SSL session, if any. */
extern void secure_close(Port *port);

/* Whether root certificates for client certificates were loaded (ssl_ca_file). */
extern bool secure_loaded_verify_locations(void);

#endif /* VQ_LIBWQ_LIBWQ_BE_H */
