/*
 * scrambler.cpp
 *	  The password scrambler of format 2 and its key table.
 *
 * The key table comes from the build's settings (configcore_key_material.h,
 * generated from the VQ_CONFIGCORE_KEY_TABLE setting): five rows of sixteen
 * values, row r of minimum version r, the AES flag on row 4 only.
 */
#include "scrambler.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

#include "configcore_key_material.h"

namespace
{

constexpr double kKeyValues[] = {VQ_CONFIGCORE_KEY_VALUES};
static_assert(sizeof(kKeyValues) / sizeof(kKeyValues[0]) == 80, "the key table has five rows of sixteen values");

constexpr ScramblerKeyRow
make_row(int r)
{
	ScramblerKeyRow row{r, {}, r == 4};

	for (int i = 0; i < 16; i++)
		row.keys[i] = kKeyValues[r * 16 + i];
	return row;
}

constexpr std::array<ScramblerKeyRow, 5> kKeyTable = {make_row(0), make_row(1), make_row(2), make_row(3),
													  make_row(4)};

constexpr bool
key_values_are_small_integers()
{
	for (double v : kKeyValues)
		if (v < 0 || v > 127 || v != static_cast<double>(static_cast<int>(v)))
			return false;
	return true;
}
static_assert(key_values_are_small_integers(), "key values are integers from 0 to 127");

/*
 * The first byte of an additive payload is the random prefix d0 (33..125)
 * plus k[0] - 1.  With k[0] at least 15 it is never '.', which would make
 * the unscrambler take the payload for the AES variant's.
 */
constexpr bool
additive_rows_never_start_with_dot()
{
	for (const ScramblerKeyRow &row : kKeyTable)
		if (!row.aes && row.keys[0] < 15)
			return false;
	return true;
}
static_assert(additive_rows_never_start_with_dot(), "k[0] of the additive rows is at least 15");

int
key_at(const ScramblerKeyRow &row, int p)
{
	return static_cast<int>(row.keys[p % 16]);
}

/* x mod 255 in 0..254 for any sign of x. */
int
mod255(int x)
{
	const int	r = x % 255;

	return r < 0 ? r + 255 : r;
}

/* The stamped text: c7, t[0], c6, t[1..m-1], c5 .. c0. */
std::string
stamp_text(std::string_view text, uint32_t time_stamp)
{
	static const char hex[] = "0123456789ABCDEF";
	char		c[8];

	for (int i = 0; i < 8; i++)
		c[i] = hex[(time_stamp >> (28 - 4 * i)) & 0xF];	/* c[0] most significant */
	std::string stamped;

	stamped.reserve(text.size() + 8);
	stamped.push_back(c[7]);
	stamped.push_back(text[0]);
	stamped.push_back(c[6]);
	stamped.append(text.substr(1));
	for (int i = 5; i >= 0; i--)
		stamped.push_back(c[i]);
	return stamped;
}

/* Key and vector of the AES variant from a row's key values. */
bool
derive_aes_key(const ScramblerKeyRow &row, unsigned char key[32], unsigned char iv[16])
{
	unsigned char data[16];

	for (int i = 0; i < 16; i++)
		data[i] = static_cast<unsigned char>(key_at(row, i));
	return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), nullptr, data, sizeof(data), 5, key, iv) == 32;
}

struct CipherContextFree
{
	void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct EncodeContextFree
{
	void operator()(EVP_ENCODE_CTX *ctx) const { EVP_ENCODE_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using EncodeContext = std::unique_ptr<EVP_ENCODE_CTX, EncodeContextFree>;

/* AES-256-CBC with PKCS #7 padding, one direction; false on any failure. */
bool
aes_run(const ScramblerKeyRow &row, bool encrypt, const unsigned char *in, size_t in_len,
		std::vector<unsigned char> *out)
{
	unsigned char key[32];
	unsigned char iv[16];

	if (!derive_aes_key(row, key, iv) || in_len > 0x7fffff00)
		return false;
	CipherContext ctx(EVP_CIPHER_CTX_new());
	int			len1 = 0;
	int			len2 = 0;

	if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
		return false;
	out->assign(in_len + 32, 0);
	if (EVP_CipherUpdate(ctx.get(), out->data(), &len1, in, static_cast<int>(in_len)) != 1 ||
		EVP_CipherFinal_ex(ctx.get(), out->data() + len1, &len2) != 1)
		return false;
	out->resize(static_cast<size_t>(len1) + static_cast<size_t>(len2));
	return true;
}

int
scramble_additive(const ScramblerKeyRow &row, const std::string &stamped, uint32_t seed, std::string *out)
{
	Mt19937First generator(seed);
	const int	L = static_cast<int>(stamped.size());
	std::vector<unsigned char> d(static_cast<size_t>(L) + 1);
	std::string result(static_cast<size_t>(L) + 2, '\0');

	d[0] = static_cast<unsigned char>(33 + generator.next() % 93);
	memcpy(d.data() + 1, stamped.data(), stamped.size());
	for (int p = 0; p <= L; p++)
	{
		const int	previous = p > 0 ? static_cast<unsigned char>(result[p - 1]) - 1 : 0;

		result[p] = static_cast<char>(mod255(d[p] - 2 + p + key_at(row, p) + previous) + 1);
	}
	result[L + 1] = static_cast<char>('A' + generator.next() % 26);
	*out = std::move(result);
	return L + 2;
}

int
scramble_aes(const ScramblerKeyRow &row, int version, const std::string &stamped, std::string *out)
{
	std::vector<unsigned char> cipher;

	if (!aes_run(row, true, reinterpret_cast<const unsigned char *>(stamped.data()), stamped.size(), &cipher))
		return kScrambleFailed;

	/* The buffer the format allows: the encoded text, its line ends, '.' and the version. */
	const size_t L = stamped.size();
	const size_t a = ((L / 16 + 1) * 16 + 2) / 3 * 4;
	const size_t size = a + (a + 63) / 64 + 2;

	EncodeContext ectx(EVP_ENCODE_CTX_new());
	std::vector<unsigned char> encoded((cipher.size() / 48 + 2) * 65 + 1);
	int			len1 = 0;
	int			len2 = 0;

	if (!ectx)
		return kScrambleOutOfMemory;
	EVP_EncodeInit(ectx.get());
	if (EVP_EncodeUpdate(ectx.get(), encoded.data(), &len1, cipher.data(), static_cast<int>(cipher.size())) != 1)
		return kScrambleFailed;
	EVP_EncodeFinal(ectx.get(), encoded.data() + len1, &len2);

	std::string result;

	result.reserve(size);
	result.push_back('.');
	result.push_back(static_cast<char>(version + 100));
	for (int i = 0; i < len1 + len2; i++)
		result.push_back(encoded[i] == '\n' ? '*' : static_cast<char>(encoded[i]));
	if (result.size() > size)
		return kScrambleFailed;
	*out = std::move(result);
	return static_cast<int>(out->size());
}

bool
unscramble_additive(const ScramblerKeyRow &row, std::string_view s, std::string *stamped)
{
	const int	len = static_cast<int>(s.size());

	stamped->clear();
	for (int p = 1; p <= len - 2; p++)
	{
		const int	a = static_cast<unsigned char>(s[p]) - p - key_at(row, p) - static_cast<unsigned char>(s[p - 1]) + 1;

		stamped->push_back(static_cast<char>(255 - mod255(254 - a)));
	}
	return true;
}

bool
unscramble_aes(const ScramblerKeyRow &row, std::string_view s, std::string *stamped)
{
	std::string text(s.size() >= 2 ? s.substr(2) : std::string_view());

	for (char &c : text)
		if (c == '*')
			c = '\n';
	if (text.size() > 0x7fffff00)
		return false;

	EncodeContext dctx(EVP_ENCODE_CTX_new());
	std::vector<unsigned char> decoded(text.size() / 4 * 3 + 4);
	int			len1 = 0;
	int			len2 = 0;

	if (!dctx)
		return false;
	EVP_DecodeInit(dctx.get());
	if (EVP_DecodeUpdate(dctx.get(), decoded.data(), &len1, reinterpret_cast<const unsigned char *>(text.data()),
						 static_cast<int>(text.size())) < 0 ||
		EVP_DecodeFinal(dctx.get(), decoded.data() + len1, &len2) < 0)
		return false;

	std::vector<unsigned char> plain;

	if (!aes_run(row, false, decoded.data(), static_cast<size_t>(len1 + len2), &plain))
		return false;
	stamped->assign(plain.begin(), plain.end());
	return true;
}

}								/* namespace */

const ScramblerKeyRow &
scrambler_key_row(int version)
{
	for (int r = 4; r > 0; r--)
		if (kKeyTable[r].minimum_version <= version)
			return kKeyTable[r];
	return kKeyTable[0];
}

/* ---- The generator ---- */

Mt19937First::Mt19937First(uint32_t seed) : index_(kStateWords)
{
	state_[0] = seed;
	for (int i = 1; i < kStateWords; i++)
		state_[i] = 69069u * state_[i - 1];
}

void
Mt19937First::twist()
{
	constexpr int kShift = 397;
	constexpr uint32_t kMatrix = 0x9908b0dfu;
	constexpr uint32_t kUpper = 0x80000000u;
	constexpr uint32_t kLower = 0x7fffffffu;

	for (int k = 0; k < kStateWords; k++)
	{
		const uint32_t y = (state_[k] & kUpper) | (state_[(k + 1) % kStateWords] & kLower);

		state_[k] = state_[(k + kShift) % kStateWords] ^ (y >> 1) ^ ((y & 1) ? kMatrix : 0);
	}
	index_ = 0;
}

uint32_t
Mt19937First::temper(uint32_t y)
{
	y ^= y >> 11;
	y ^= (y << 7) & 0x9d2c5680u;
	y ^= (y << 15) & 0xefc60000u;
	y ^= y >> 18;
	return y;
}

uint32_t
Mt19937First::next()
{
	if (index_ >= kStateWords)
		twist();
	return temper(state_[index_++]);
}

/* ---- Scramble and unscramble ---- */

int
password_scramble_with(std::string_view text, int version, uint32_t seed, uint32_t time_stamp, std::string *out)
{
	out->clear();
	if (text.empty())
		return 0;
	try
	{
		const std::string stamped = stamp_text(text, time_stamp);
		const ScramblerKeyRow &row = scrambler_key_row(version);

		return row.aes ? scramble_aes(row, version, stamped, out) : scramble_additive(row, stamped, seed, out);
	}
	catch (const std::bad_alloc &)
	{
		return kScrambleOutOfMemory;
	}
}

/*
 * The time stamp of a protection: the current second, or one past the
 * stamp the process used last when that is later.  The AES variant's key
 * and vector are fixed, so the stamp is all that tells two protections of
 * one password apart; with the clock alone, two made within one second
 * (or, for the additive variant, within one millisecond at one address)
 * would be the same text.  Readers do not use the stamp.
 */
static uint32_t
next_time_stamp(uint32_t now)
{
	static std::atomic<uint32_t> last{0};
	uint32_t	previous = last.load();
	uint32_t	stamp;

	do
		stamp = static_cast<int32_t>(now - previous) > 0 ? now : previous + 1;
	while (!last.compare_exchange_weak(previous, stamp));
	return stamp;
}

int
password_scramble(std::string_view text, int version, std::string *out)
{
	/* The seed mixes a fresh heap address, the clock's milliseconds and the process and thread ids. */
	auto	   *block = new (std::nothrow) unsigned char[1];

	if (block == nullptr)
		return kScrambleOutOfMemory;
	const auto	address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));

	delete[] block;
	struct timespec now;

	clock_gettime(CLOCK_REALTIME, &now);
	const auto	milliseconds = static_cast<uint32_t>(now.tv_nsec / 1000000);
	const auto	ids = static_cast<uint32_t>(getpid()) * 1024u + static_cast<uint32_t>(gettid());

	return password_scramble_with(text, version, address ^ milliseconds ^ ids,
								  next_time_stamp(static_cast<uint32_t>(now.tv_sec)), out);
}

int
password_unscramble(std::string_view s, std::string *password, uint32_t *time_stamp)
{
	password->clear();
	if (s.empty())
		return 0;
	try
	{
		const int	version = (s[0] == '.' && s.size() >= 2) ? static_cast<unsigned char>(s[1]) - 100 : 0;
		const ScramblerKeyRow &row = scrambler_key_row(version);
		std::string stamped;

		if (!(row.aes ? unscramble_aes(row, s, &stamped) : unscramble_additive(row, s, &stamped)))
			return kScrambleFailed;

		/* The stamp takes eight bytes; a stamped text with no character besides is no password. */
		const size_t L = stamped.size();

		if (L < 9)
			return kScrambleFailed;
		password->push_back(stamped[1]);
		password->append(stamped, 3, L - 9);
		if (time_stamp != nullptr)
		{
			const char	c[8] = {stamped[L - 1], stamped[L - 2], stamped[L - 3], stamped[L - 4],
								stamped[L - 5], stamped[L - 6], stamped[2], stamped[0]};
			uint32_t	value = 0;

			for (char digit : c)
				value = (value << 4) | static_cast<uint32_t>(std::max(scrambler_hex_digit(static_cast<unsigned char>(digit)), 0));
			*time_stamp = value;
		}
		return static_cast<int>(password->size());
	}
	catch (const std::bad_alloc &)
	{
		return kScrambleOutOfMemory;
	}
}
