/*
 * wq_secure.cpp
 *	  TLS for the client library, through OpenSSL.
 *
 * OpenSSL's one-time initialisation is the library's only process-wide
 * state.  The session writes through a BIO of our own that sends with
 * MSG_NOSIGNAL, so a server that went away never raises SIGPIPE in the
 * client.  No certificate is checked: sslmode has no verifying modes.
 */
#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "wq_internal.h"

namespace
{
int
bio_write(BIO *bio, const char *data, int len)
{
	int			fd = static_cast<int>(BIO_get_fd(bio, nullptr));
	ssize_t		n;

	do
		n = send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
	while (n < 0 && errno == EINTR);
	BIO_clear_retry_flags(bio);
	if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
		BIO_set_retry_write(bio);
	return static_cast<int>(n);
}

BIO_METHOD *
bio_method()
{
	/* Built once; static initialisation is thread-safe in C++. */
	static BIO_METHOD *method = [] {
		const BIO_METHOD *base = BIO_s_socket();
		BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
									 "libwq socket");

		if (m == nullptr)
			return m;
		BIO_meth_set_write(m, bio_write);
		BIO_meth_set_read(m, BIO_meth_get_read(base));
		BIO_meth_set_puts(m, BIO_meth_get_puts(base));
		BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
		BIO_meth_set_create(m, BIO_meth_get_create(base));
		BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
		return m;
	}();

	return method;
}

void
ssl_error(WQconn *conn, const char *what)
{
	unsigned long code = ERR_get_error();
	char		text[256];

	if (code != 0)
		ERR_error_string_n(code, text, sizeof(text));
	else
		snprintf(text, sizeof(text), "%s", "no SSL error reported");
	ERR_clear_error();
	wq_set_conn_error(conn, "%s: %s\n", what, text);
}
}

int
wq_ssl_open(WQconn *conn)
{
	static const bool initialised = OPENSSL_init_ssl(0, nullptr) == 1;

	if (!initialised)
	{
		wq_set_conn_error(conn, "could not initialize SSL\n");
		return -1;
	}
	conn->ssl_ctx = SSL_CTX_new(TLS_client_method());
	if (conn->ssl_ctx == nullptr)
	{
		ssl_error(conn, "could not create SSL context");
		return -1;
	}
	SSL_CTX_set_verify(conn->ssl_ctx, SSL_VERIFY_NONE, nullptr);
	conn->ssl = SSL_new(conn->ssl_ctx);
	BIO_METHOD *method = bio_method();
	BIO		   *bio = method ? BIO_new(method) : nullptr;

	if (conn->ssl == nullptr || bio == nullptr)
	{
		BIO_free(bio);
		ssl_error(conn, "could not establish SSL connection");
		wq_ssl_close(conn);
		return -1;
	}
	BIO_set_fd(bio, conn->sock, BIO_NOCLOSE);
	SSL_set_bio(conn->ssl, bio, bio);
	if (SSL_connect(conn->ssl) != 1)
	{
		ssl_error(conn, "SSL error");
		wq_ssl_close(conn);
		return -1;
	}
	return 0;
}

void
wq_ssl_close(WQconn *conn)
{
	if (conn->ssl)
	{
		if (conn->sock >= 0)
			SSL_shutdown(conn->ssl);
		SSL_free(conn->ssl);
		conn->ssl = nullptr;
	}
	if (conn->ssl_ctx)
	{
		SSL_CTX_free(conn->ssl_ctx);
		conn->ssl_ctx = nullptr;
	}
	ERR_clear_error();
}

void *
WQgetssl(WQconn *conn)
{
	return conn ? conn->ssl : nullptr;
}
