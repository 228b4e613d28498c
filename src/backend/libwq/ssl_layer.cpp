/*
 * ssl_layer.cpp
 *	  The one door between the socket layer and the client socket: every
 *	  read and write of the connection passes here, through the
 *	  connection's SSL session when it has one, else straight on the socket;
 *	  and the SSL layer itself: the server context, the handshake with the
 *	  client's certificate and common name, session reads and writes, and
 *	  the renewal of the session keys after a volume of traffic.
 *
 * OpenSSL does the cryptography.  Its socket I/O goes through a method of
 * our own over the port layer's interruptible receive and send, so that a
 * signal that arrives while the session waits runs its handlers and the
 * library is asked to retry.  Failures of the handshake and of transfers
 * are logged only (never sent to the client) and look to the caller like
 * a broken connection.
 *
 * Diffie-Hellman parameters are our own, generated once and embedded; a
 * "dh2048.pem" file in the data directory replaces them.  Under TLS 1.3,
 * which has no renegotiation, the traffic limit requests a key update.
 */
#include "vortaq.h"

#include "libwq/libwq-be.h"
#include "port/vq_socket.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timeout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <libintl.h>
#include <poll.h>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

/* The server context of this process; made by the first secure_initialize. */
static SSL_CTX *SSL_context = nullptr;
/* Whether ssl_ca_file was loaded, so that client certificates can be checked. */
static bool ssl_loaded_verify_locations = false;
/* Our socket method for the library, made once. */
static BIO_METHOD *my_bio_methods = nullptr;

/* Diffie-Hellman parameters of 2048 bits, generated for this server. */
static const char file_dh2048[] =
	"-----BEGIN DH PARAMETERS-----\n"
	"MIIBCAKCAQEAgK3PH/LgqpxQeZKgzEjeuFQNdEijVucLcViKnCE1PWRFFNaReLmI\n"
	"FtkrP4Ev09/UIxtfUoDlCTC8tFDLMBvcQ6YLQlOU6n71RJVnPr68L/PppzjceZe5\n"
	"KLZi3jsEbfCt83TAyL09VPZR9ueUEQgggkUI/wMf7djnMzRVZJE4kLPvkQhyfY2v\n"
	"mA0oBi+rTjl8v+KwBpy7ywKYIay0J5AhjL1YxfPNM+0p/cZTiGXUaqv9xuTCblmg\n"
	"rb7qH1D8nsCL3ErtHed5aFoq/aZiPeQNzm884h0cCZJZfk4ckbcA986yhSQWvBiG\n"
	"dhP61h+EUZKTdEiY3+d349qT22SLwXyF1wIBAg==\n"
	"-----END DH PARAMETERS-----\n";

/* The size asked for when no parameter file names another: shorter requests get these. */
static constexpr int kDhBits = 2048;

/* A text of the server's message catalogue. */
__attribute__((format_arg(1))) static const char *
_(const char *msgid)
{
	return dgettext(VQ_TEXTDOMAIN_SERVER, msgid);
}

/* The first queued library error as text. */
static const char *
ssl_error_text(void)
{
	static char errbuf[32];
	const unsigned long errcode = ERR_get_error();

	if (errcode == 0)
		return _("no SSL error reported");

	const char *errreason = ERR_reason_error_string(errcode);

	if (errreason != nullptr)
		return errreason;
	/* A failed system call (a file that cannot be opened): the system's own text. */
	if (ERR_SYSTEM_ERROR(errcode))
		return strerror(ERR_GET_REASON(errcode));
	snprintf(errbuf, sizeof(errbuf), _("SSL error code %lu"), errcode);
	return errbuf;
}

/* ------------------------------------------------------------ socket method */

/* Set when a signal interrupted the socket call under the session's last read or write. */
static bool socket_call_interrupted = false;

static int
ssl_socket_read(BIO *h, char *buf, int size)
{
	int			res = 0;

	prepare_for_client_read();
	if (buf != nullptr)
	{
		res = static_cast<int>(vqwin32_recv(BIO_get_fd(h, nullptr), buf, static_cast<size_t>(size), 0));
		BIO_clear_retry_flags(h);
		if (res <= 0 && errno == EINTR)
		{
			BIO_set_retry_read(h);
			socket_call_interrupted = true;
		}
	}
	const int	save_errno = errno;

	client_read_ended();
	errno = save_errno;
	return res;
}

static int
ssl_socket_write(BIO *h, const char *buf, int size)
{
	int			res = static_cast<int>(vqwin32_send(BIO_get_fd(h, nullptr), buf, static_cast<size_t>(size), 0));

	BIO_clear_retry_flags(h);
	if (res <= 0 && errno == EINTR)
	{
		BIO_set_retry_write(h);
		socket_call_interrupted = true;
	}
	return res;
}

static BIO_METHOD *
ssl_socket_method(void)
{
	if (my_bio_methods == nullptr)
	{
		const BIO_METHOD *biom = BIO_s_socket();
		const int	my_bio_index = BIO_get_new_index();

		if (my_bio_index == -1)
			return nullptr;
		my_bio_methods = BIO_meth_new(my_bio_index | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
									  "vortaq socket");
		if (my_bio_methods == nullptr ||
			!BIO_meth_set_write(my_bio_methods, ssl_socket_write) ||
			!BIO_meth_set_read(my_bio_methods, ssl_socket_read) ||
			!BIO_meth_set_gets(my_bio_methods, BIO_meth_get_gets(biom)) ||
			!BIO_meth_set_puts(my_bio_methods, BIO_meth_get_puts(biom)) ||
			!BIO_meth_set_ctrl(my_bio_methods, BIO_meth_get_ctrl(biom)) ||
			!BIO_meth_set_create(my_bio_methods, BIO_meth_get_create(biom)) ||
			!BIO_meth_set_destroy(my_bio_methods, BIO_meth_get_destroy(biom)) ||
			!BIO_meth_set_callback_ctrl(my_bio_methods, BIO_meth_get_callback_ctrl(biom)))
		{
			if (my_bio_methods != nullptr)
				BIO_meth_free(my_bio_methods);
			my_bio_methods = nullptr;
			return nullptr;
		}
	}
	return my_bio_methods;
}

/* Wraps the client socket in our method, for both directions; the session does not own it. */
static bool
ssl_attach_socket(SSL *ssl, int fd)
{
	BIO_METHOD *bio_method = ssl_socket_method();

	if (bio_method == nullptr)
	{
		ERR_raise(ERR_LIB_SSL, ERR_R_BUF_LIB);
		return false;
	}

	BIO		   *bio = BIO_new(bio_method);

	if (bio == nullptr)
	{
		ERR_raise(ERR_LIB_SSL, ERR_R_BUF_LIB);
		return false;
	}
	BIO_set_fd(bio, fd, BIO_NOCLOSE);
	SSL_set_bio(ssl, bio, bio);
	return true;
}

/* ------------------------------------------------------ Diffie-Hellman */

/* Parameters from "dh%d.pem" in the data directory, or none. */
static EVP_PKEY *
load_dh_file(int keylength)
{
	char		fnbuf[64];

	snprintf(fnbuf, sizeof(fnbuf), "dh%d.pem", keylength);

	struct stat st;

	if (stat(fnbuf, &st) != 0)
		return nullptr;

	BIO		   *fp = BIO_new_file(fnbuf, "r");

	if (fp == nullptr)
		return nullptr;

	EVP_PKEY   *dh = PEM_read_bio_Parameters(fp, nullptr);

	BIO_free(fp);
	if (dh == nullptr || EVP_PKEY_get_base_id(dh) != EVP_PKEY_DH)
	{
		EVP_PKEY_free(dh);
		return nullptr;
	}

	const int	found = EVP_PKEY_get_bits(dh);

	if (found < keylength)
	{
		ereport(LOG, (errmsg("DH errors (%s): %d bits expected, %d bits found", fnbuf, keylength, found)));
		EVP_PKEY_free(dh);
		return nullptr;
	}

	EVP_PKEY_CTX *check = EVP_PKEY_CTX_new(dh, nullptr);
	const int	ok = check != nullptr ? EVP_PKEY_param_check(check) : 0;

	EVP_PKEY_CTX_free(check);
	if (ok != 1)
	{
		ereport(LOG, (errmsg("DH_check error (%s): %s", fnbuf, ssl_error_text())));
		EVP_PKEY_free(dh);
		return nullptr;
	}
	return dh;
}

/* Parameters from an embedded PEM text, or none. */
static EVP_PKEY *
load_dh_buffer(const char *buffer, size_t len)
{
	BIO		   *bio = BIO_new_mem_buf(buffer, static_cast<int>(len));

	if (bio == nullptr)
		return nullptr;

	EVP_PKEY   *dh = PEM_read_bio_Parameters(bio, nullptr);

	if (dh == nullptr)
		ereport(DEBUG2, (errmsg_internal("DH load buffer: %s", ssl_error_text())));
	BIO_free(bio);
	return dh;
}

/* Gives the context its Diffie-Hellman parameters: the file's, else ours. */
static void
tmp_dh_cb(SSL_CTX *context)
{
	EVP_PKEY   *dh = load_dh_file(kDhBits);

	if (dh == nullptr)
		dh = load_dh_buffer(file_dh2048, sizeof(file_dh2048) - 1);
	if (dh != nullptr && SSL_CTX_set0_tmp_dh_pkey(context, dh) != 1)
		EVP_PKEY_free(dh);
}

/* ---------------------------------------------------------- the context */

static int
ssl_verify_callback(int ok, X509_STORE_CTX *)
{
	return ok;
}

static void
info_cb(const SSL *, int type, int args)
{
	switch (type)
	{
		case SSL_CB_HANDSHAKE_START:
			ereport(DEBUG4, (errmsg_internal("SSL: handshake start")));
			break;
		case SSL_CB_HANDSHAKE_DONE:
			ereport(DEBUG4, (errmsg_internal("SSL: handshake done")));
			break;
		case SSL_CB_ACCEPT_LOOP:
			ereport(DEBUG4, (errmsg_internal("SSL: accept loop")));
			break;
		case SSL_CB_ACCEPT_EXIT:
			ereport(DEBUG4, (errmsg_internal("SSL: accept exit (%d)", args)));
			break;
		case SSL_CB_CONNECT_LOOP:
			ereport(DEBUG4, (errmsg_internal("SSL: connect loop")));
			break;
		case SSL_CB_CONNECT_EXIT:
			ereport(DEBUG4, (errmsg_internal("SSL: connect exit (%d)", args)));
			break;
		case SSL_CB_READ_ALERT:
			ereport(DEBUG4, (errmsg_internal("SSL: read alert (0x%04x)", args)));
			break;
		case SSL_CB_WRITE_ALERT:
			ereport(DEBUG4, (errmsg_internal("SSL: write alert (0x%04x)", args)));
			break;
	}
}

static void
initialize_SSL(void)
{
	if (SSL_context == nullptr)
	{
		OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
		SSL_context = SSL_CTX_new(TLS_server_method());
		if (SSL_context == nullptr)
			ereport(FATAL, (errmsg("could not create SSL context: %s", ssl_error_text())));

		SSL_CTX_set_mode(SSL_context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

		if (SSL_CTX_use_certificate_chain_file(SSL_context, ssl_cert_file) != 1)
			ereport(FATAL,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("could not load server certificate file \"%s\": %s", ssl_cert_file, ssl_error_text())));

		struct stat buf;

		if (stat(ssl_key_file, &buf) != 0)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not access private key file \"%s\": %m", ssl_key_file)));

		/*
		 * The key is read first and checked against the certificate apart:
		 * the library's own file loader refuses a key that does not match,
		 * which would report a mismatch as a key that could not be loaded.
		 */
		BIO		   *key_in = BIO_new_file(ssl_key_file, "r");
		EVP_PKEY   *key = key_in != nullptr
			? PEM_read_bio_PrivateKey(key_in, nullptr, SSL_CTX_get_default_passwd_cb(SSL_context),
									  SSL_CTX_get_default_passwd_cb_userdata(SSL_context))
			: nullptr;

		BIO_free(key_in);
		if (key == nullptr)
			ereport(FATAL,
					(errmsg("could not load private key file \"%s\": %s", ssl_key_file, ssl_error_text())));

		X509	   *cert = SSL_CTX_get0_certificate(SSL_context);

		ERR_clear_error();
		if (cert == nullptr || X509_check_private_key(cert, key) != 1 ||
			SSL_CTX_use_PrivateKey(SSL_context, key) != 1 || SSL_CTX_check_private_key(SSL_context) != 1)
		{
			EVP_PKEY_free(key);
			ereport(FATAL, (errmsg("check of private key failed: %s", ssl_error_text())));
		}
		EVP_PKEY_free(key);
	}

	tmp_dh_cb(SSL_context);
	SSL_CTX_set_options(SSL_context, SSL_OP_SINGLE_DH_USE);

	if (SSL_CTX_set_cipher_list(SSL_context, SSLCipherSuites) != 1)
		ereport(FATAL, (errmsg("could not set the cipher list (no valid ciphers available)")));

	STACK_OF(X509_NAME) *root_cert_list = nullptr;

	if (ssl_ca_file[0] != '\0')
	{
		if (SSL_CTX_load_verify_locations(SSL_context, ssl_ca_file, nullptr) != 1 ||
			(root_cert_list = SSL_load_client_CA_file(ssl_ca_file)) == nullptr)
			ereport(FATAL,
					(errmsg("could not load root certificate file \"%s\": %s", ssl_ca_file, ssl_error_text())));
	}

	if (ssl_crl_file[0] != '\0')
	{
		X509_STORE *cvstore = SSL_CTX_get_cert_store(SSL_context);

		if (cvstore != nullptr)
		{
			if (X509_STORE_load_locations(cvstore, ssl_crl_file, nullptr) != 1)
				ereport(FATAL,
						(errmsg("could not load SSL certificate revocation list file \"%s\": %s",
								ssl_crl_file, ssl_error_text())));
			X509_STORE_set_flags(cvstore, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
		}
	}

	if (ssl_ca_file[0] != '\0')
	{
		SSL_CTX_set_verify(SSL_context, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, ssl_verify_callback);
		ssl_loaded_verify_locations = true;
		SSL_CTX_set_client_CA_list(SSL_context, root_cert_list);
	}
}

void
secure_initialize(void)
{
	initialize_SSL();
}

bool
secure_loaded_verify_locations(void)
{
	return ssl_loaded_verify_locations;
}

/* ------------------------------------------------------------ sessions */

/*
 * Waits without limit until the socket can be read (or written), or is
 * closed; false when a signal ended the wait.
 */
static bool
wait_for_socket(const Port *port, bool for_write)
{
	return vqwin32_waitforsinglesocket(port->client_socket, for_write ? POLLOUT : POLLIN, -1) == 1;
}

static void
ssl_close_session(Port *port)
{
	SSL		   *ssl = static_cast<SSL *>(port->ssl_session);

	(void) SSL_shutdown(ssl);
	SSL_free(ssl);
	port->ssl_session = nullptr;
}

/* Set while open_server_SSL runs the handshake. */
static bool handshake_in_progress = false;

static void
report_handshake_timeout(void)
{
	ereport(COMMERROR,
			(errcode(ERRCODE_PROTOCOL_VIOLATION),
			 errmsg("could not accept SSL connection: the handshake timed out")));
}

void
secure_note_startup_timeout(void)
{
	if (handshake_in_progress)
		report_handshake_timeout();
}

static int
open_server_SSL(Port *port)
{
	SSL		   *ssl = SSL_new(SSL_context);

	port->ssl_session = ssl;
	if (ssl == nullptr)
	{
		ereport(COMMERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("could not initialize SSL connection: %s", ssl_error_text())));
		return -1;
	}
	if (!ssl_attach_socket(ssl, port->client_socket))
	{
		ereport(COMMERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("could not set SSL socket: %s", ssl_error_text())));
		return -1;
	}

	/* While the handshake runs, the start-up timeout says that the handshake timed out. */
	struct HandshakeRuns
	{
		HandshakeRuns() { handshake_in_progress = true; }
		~HandshakeRuns() { handshake_in_progress = false; }
	}			runs;

	for (;;)
	{
		/* errno is read after a failed call: only the call's own counts. */
		errno = 0;
		ERR_clear_error();
		const int	r = SSL_accept(ssl);

		if (r > 0)
			break;

		const int	err = SSL_get_error(ssl, r);

		switch (err)
		{
			case SSL_ERROR_WANT_READ:
			case SSL_ERROR_WANT_WRITE:
				wait_for_socket(port, err == SSL_ERROR_WANT_WRITE);
				continue;
			case SSL_ERROR_SYSCALL:
				if (get_timeout_indicator(TIMEOUT_STARTUP_PACKET, false))
					report_handshake_timeout();
				else if (r < 0 && errno != 0)
					ereport(COMMERROR,
							(errcode_for_socket_access(),
							 errmsg("could not accept SSL connection: %m")));
				else
					ereport(COMMERROR,
							(errcode(ERRCODE_PROTOCOL_VIOLATION),
							 errmsg("could not accept SSL connection: EOF detected")));
				return -1;
			case SSL_ERROR_SSL:
				ereport(COMMERROR,
						(errcode(ERRCODE_PROTOCOL_VIOLATION),
						 errmsg("could not accept SSL connection: %s", ssl_error_text())));
				return -1;
			case SSL_ERROR_ZERO_RETURN:
				ereport(COMMERROR,
						(errcode(ERRCODE_PROTOCOL_VIOLATION),
						 errmsg("could not accept SSL connection: EOF detected")));
				return -1;
			default:
				ereport(COMMERROR,
						(errcode(ERRCODE_PROTOCOL_VIOLATION),
						 errmsg("unrecognized SSL error code: %d", err)));
				return -1;
		}
	}

	port->ssl_bytes_since_renegotiation = 0;

	X509	   *cert = SSL_get1_peer_certificate(ssl);

	port->peer_certificate = cert;
	port->peer_common_name = nullptr;

	if (cert != nullptr)
	{
		X509_NAME  *subject = X509_get_subject_name(cert);
		const int	index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;

		if (index >= 0)
		{
			const ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
			const int	len = ASN1_STRING_length(data);
			char	   *peer_cn = static_cast<char *>(MemoryContextAlloc(TopMemoryContext, static_cast<size_t>(len) + 1));

			memcpy(peer_cn, ASN1_STRING_get0_data(data), static_cast<size_t>(len));
			peer_cn[len] = '\0';

			/* A name with a NUL inside would let "admin\0.evil" pass as "admin". */
			if (strlen(peer_cn) != static_cast<size_t>(len))
			{
				ereport(COMMERROR,
						(errcode(ERRCODE_PROTOCOL_VIOLATION),
						 errmsg("SSL certificate's common name contains embedded null")));
				pfree(peer_cn);
				return -1;
			}
			port->peer_common_name = peer_cn;
		}
	}

	ereport(DEBUG2,
			(errmsg("SSL connection from \"%s\"",
					port->peer_common_name != nullptr ? port->peer_common_name : _("(anonymous)"))));

	SSL_CTX_set_info_callback(SSL_context, info_cb);
	return 0;
}

int
secure_open_server(Port *port)
{
	return open_server_SSL(port);
}

/* What ssl_result answers when the operation must be tried again. */
static constexpr ssize_t kRetry = -2;

/*
 * The socket-style result of a session read or write that returned n: the
 * byte count, -1 with errno set, or kRetry after waiting for the socket
 * (unless the connection does not block, when the wait becomes EWOULDBLOCK).
 */
static ssize_t
ssl_result(Port *port, SSL *ssl, int n, bool nonblocking)
{
	const int	err = SSL_get_error(ssl, n);

	switch (err)
	{
		case SSL_ERROR_NONE:
			port->ssl_bytes_since_renegotiation += static_cast<uint32>(n);
			return n;
		case SSL_ERROR_WANT_READ:
		case SSL_ERROR_WANT_WRITE:
			if (nonblocking)
			{
				errno = EWOULDBLOCK;
				return -1;
			}
			/*
			 * A signal that interrupted the socket call or the wait goes back
			 * to the caller as EINTR, so that it serves a termination (or a
			 * cancel, where it may) before it tries again.
			 */
			if (socket_call_interrupted)
			{
				socket_call_interrupted = false;
				errno = EINTR;
				return -1;
			}
			if (!wait_for_socket(port, err == SSL_ERROR_WANT_WRITE))
			{
				errno = EINTR;
				return -1;
			}
			return kRetry;
		case SSL_ERROR_SYSCALL:
			if (n != -1)
				errno = ECONNRESET;
			return -1;
		case SSL_ERROR_SSL:
			ereport(COMMERROR,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg("SSL error: %s", ssl_error_text())));
			errno = ECONNRESET;
			return -1;
		case SSL_ERROR_ZERO_RETURN:
			errno = ECONNRESET;
			return -1;
		default:
			ereport(COMMERROR,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg("unrecognized SSL error code: %d", err)));
			errno = ECONNRESET;
			return -1;
	}
}

ssize_t
secure_read(Port *port, void *ptr, size_t len)
{
	SSL		   *ssl = static_cast<SSL *>(port->ssl_session);

	if (ssl == nullptr)
	{
		prepare_for_client_read();
		ssize_t		n = vqwin32_recv(port->client_socket, ptr, len, 0);
		int			save_errno = errno;

		client_read_ended();
		errno = save_errno;
		return n;
	}

	for (;;)
	{
		errno = 0;
		ERR_clear_error();
		socket_call_interrupted = false;
		const int	n = SSL_read(ssl, ptr, static_cast<int>(len));
		const ssize_t result = ssl_result(port, ssl, n, port->nonblocking);

		if (result != kRetry)
			return result;
	}
}

/* Renews the session keys once the traffic passed ssl_renegotiation_limit kilobytes. */
static void
renew_session_keys(Port *port, SSL *ssl)
{
	if (SSL_version(ssl) >= TLS1_3_VERSION)
	{
		/* TLS 1.3 has no renegotiation: both sides move to new keys instead. */
		if (SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) != 1)
			ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL renegotiation failure")));
		port->ssl_bytes_since_renegotiation = 0;
		return;
	}

	static const unsigned char context_id[8] = {'v', 'o', 'r', 't', 'a', 'q', 's', 'c'};

	SSL_set_session_id_context(ssl, context_id, sizeof(context_id));
	if (SSL_renegotiate(ssl) <= 0 || SSL_do_handshake(ssl) <= 0)
		ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL renegotiation failure")));
	else if (!SSL_is_init_finished(ssl) && SSL_renegotiate_pending(ssl) == 0)
		ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL failed to send renegotiation request")));
	port->ssl_bytes_since_renegotiation = 0;
}

ssize_t
secure_write(Port *port, const void *ptr, size_t len)
{
	SSL		   *ssl = static_cast<SSL *>(port->ssl_session);

	if (ssl == nullptr)
		return vqwin32_send(port->client_socket, ptr, len, 0);

	if (ssl_renegotiation_limit > 0 &&
		port->ssl_bytes_since_renegotiation > static_cast<uint32>(ssl_renegotiation_limit) * 1024U)
		renew_session_keys(port, ssl);

	/* A write always waits: non-blocking connections are not told apart here. */
	for (;;)
	{
		errno = 0;
		ERR_clear_error();
		socket_call_interrupted = false;
		const int	n = SSL_write(ssl, ptr, static_cast<int>(len));
		const ssize_t result = ssl_result(port, ssl, n, false);

		if (result != kRetry)
			return result;
	}
}

void
secure_close(Port *port)
{
	if (port->ssl_session == nullptr)
		return;
	ssl_close_session(port);
	if (port->peer_certificate != nullptr)
	{
		X509_free(static_cast<X509 *>(port->peer_certificate));
		port->peer_certificate = nullptr;
	}
	if (port->peer_common_name != nullptr)
	{
		pfree(port->peer_common_name);
		port->peer_common_name = nullptr;
	}
}
