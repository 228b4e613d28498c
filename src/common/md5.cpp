/*
 * md5.cpp
 *	  The MD5 message digest of RFC 1321, for the md5() SQL function, the
 *	  password checks of the authentication methods and the client library's
 *	  md5 password reply.  Built into the server and into the client build of
 *	  src/common alike.
 *
 * The message is processed in 64-byte blocks from the caller's buffer; the
 * padded tail (at most two blocks) is built on the stack, so no memory is
 * allocated and the routine cannot fail for lack of it.
 */
#include "c.h"

#include <string.h>

#include "common/md5.h"

namespace
{
constexpr uint32 kShift[64] = {
	7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
	5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
	4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
	6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

/* floor(abs(sin(i + 1)) * 2^32) */
constexpr uint32 kSine[64] = {
	0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
	0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
	0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
	0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
	0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
	0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
	0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
	0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
	0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
	0xeb86d391,
};
}

static void
md5_block(uint32 state[4], const unsigned char *block)
{
	uint32		m[16];

	for (int i = 0; i < 16; i++)
		m[i] = static_cast<uint32>(block[4 * i]) | (static_cast<uint32>(block[4 * i + 1]) << 8) |
			(static_cast<uint32>(block[4 * i + 2]) << 16) |
			(static_cast<uint32>(block[4 * i + 3]) << 24);

	uint32		a = state[0];
	uint32		b = state[1];
	uint32		c = state[2];
	uint32		d = state[3];

	for (int i = 0; i < 64; i++)
	{
		uint32		f;
		int			g;

		if (i < 16)
		{
			f = (b & c) | (~b & d);
			g = i;
		}
		else if (i < 32)
		{
			f = (d & b) | (~d & c);
			g = (5 * i + 1) % 16;
		}
		else if (i < 48)
		{
			f = b ^ c ^ d;
			g = (3 * i + 5) % 16;
		}
		else
		{
			f = c ^ (b | ~d);
			g = (7 * i) % 16;
		}
		f += a + kSine[i] + m[g];
		a = d;
		d = c;
		c = b;
		b += (f << kShift[i]) | (f >> (32 - kShift[i]));
	}
	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
}

/* The 16 digest bytes of len bytes at buff. */
static void
md5_digest(const void *buff, size_t len, unsigned char digest[16])
{
	uint32		state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
	const unsigned char *p = static_cast<const unsigned char *>(buff);
	size_t		full = len / 64;

	for (size_t i = 0; i < full; i++)
		md5_block(state, p + 64 * i);

	/* The tail, a 0x80 byte, zeros, and the length in bits (little-endian). */
	unsigned char tail[128] = {};
	size_t		rest = len % 64;
	size_t		tail_len = rest < 56 ? 64 : 128;
	uint64		bits = static_cast<uint64>(len) * 8;

	if (rest > 0)
		memcpy(tail, p + 64 * full, rest);
	tail[rest] = 0x80;
	for (int i = 0; i < 8; i++)
		tail[tail_len - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
	md5_block(state, tail);
	if (tail_len == 128)
		md5_block(state, tail + 64);

	for (int i = 0; i < 16; i++)
		digest[i] = static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));
}

static void
digest_to_hex(const unsigned char digest[16], char *hexsum)
{
	static const char hex[] = "0123456789abcdef";

	for (int i = 0; i < 16; i++)
	{
		hexsum[2 * i] = hex[digest[i] >> 4];
		hexsum[2 * i + 1] = hex[digest[i] & 0x0F];
	}
	hexsum[32] = '\0';
}

bool
vq_md5_hash(const void *buff, size_t len, char *hexsum)
{
	unsigned char digest[16];

	md5_digest(buff, len, digest);
	digest_to_hex(digest, hexsum);
	return true;
}

bool
vq_md5_binary(const void *buff, size_t len, void *outbuf)
{
	md5_digest(buff, len, static_cast<unsigned char *>(outbuf));
	return true;
}

bool
vq_md5_encrypt(const char *passwd, const char *salt, size_t salt_len, char *buf)
{
	size_t		passwd_len = strlen(passwd);

	/* The digest runs over the password followed by the salt, in one piece. */
	char	   *crypt_buf = static_cast<char *>(malloc(passwd_len + salt_len + 1));

	if (crypt_buf == nullptr)
		return false;
	memcpy(crypt_buf, passwd, passwd_len);
	if (salt_len > 0)
		memcpy(crypt_buf + passwd_len, salt, salt_len);
	memcpy(buf, "md5", 3);
	vq_md5_hash(crypt_buf, passwd_len + salt_len, buf + 3);
	free(crypt_buf);
	return true;
}
