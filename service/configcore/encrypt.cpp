/*
 * encrypt.cpp
 *	  Protected passwords: format 2 through the scrambler, format 1 (read
 *	  only) through RC2, and the hexadecimal text form.
 *
 * Format 1 was made by the cipher provider of the system the product first
 * ran on: an RC2 session key derived from the MD5 hash of a 16-byte
 * passphrase (its first five bytes, the provider's default 40 bits),
 * salted with 4 bytes, in cipher-block chaining with a zero vector and
 * PKCS #5 padding.  Here the same steps run through OpenSSL's legacy
 * provider: the RC2 key is the five hash bytes followed by the salt, with
 * 40 effective bits.  Passphrase and salt are the build's settings.
 */
#include "encrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "configcore_key_material.h"
#include "scrambler.h"

#ifdef VQ_CONFIGCORE_LEGACY_RC2
#include <openssl/provider.h>
#endif

constexpr uintptr_t kNoProvider = ~static_cast<uintptr_t>(0);

/* The RC2 key of format 1: five bytes of the passphrase's hash, then the salt. */
struct VqLegacyKey
{
	unsigned char bytes[9];
};

namespace
{

void
put_int32(uint8_t *p, int32_t value)
{
	const auto	v = static_cast<uint32_t>(value);

	p[0] = static_cast<uint8_t>(v);
	p[1] = static_cast<uint8_t>(v >> 8);
	p[2] = static_cast<uint8_t>(v >> 16);
	p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t
get_int32(const uint8_t *p)
{
	return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
								(static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

/*
 * A new protected value [format][n][payload] in out, which must be empty;
 * not_created is the result when the array cannot be had.
 */
HRESULT
make_protected(int32_t format, const uint8_t *payload, size_t n, VARIANT *out, HRESULT not_created)
{
	VqByteArray *array = n <= 0x7fffffff - kProtectedHeaderSize ? vq_byte_array_create(kProtectedHeaderSize + n)
		: nullptr;

	if (array == nullptr)
		return not_created;
	{
		VqByteArrayLock lock(array);

		if (!lock.ok())
		{
			vq_byte_array_destroy(array);
			return E_FAIL;
		}
		put_int32(lock.data(), format);
		put_int32(lock.data() + 4, static_cast<int32_t>(n));
		if (n > 0)
			memcpy(lock.data() + kProtectedHeaderSize, payload, n);
	}
	out->vt = VT_ARRAY | VT_UI1;
	out->array = array;
	return 0;
}

/*
 * The protected value a reading operation was given, its array locked for
 * one scope, with its format and payload.  result() is E_POINTER for a
 * null out (which is set to null otherwise), wrong_type for a variant that
 * is not a byte array, E_FAIL for an array that cannot be locked or whose
 * length field does not fit it, and 0 otherwise.
 */
class ProtectedValue
{
public:
	ProtectedValue(const VARIANT &in, VqComString *out, HRESULT wrong_type)
		: lock_(in.vt == (VT_ARRAY | VT_UI1) ? in.array : nullptr)
	{
		if (out == nullptr)
		{
			result_ = E_POINTER;
			return;
		}
		*out = nullptr;
		if (in.vt != (VT_ARRAY | VT_UI1))
		{
			result_ = wrong_type;
			return;
		}
		if (!lock_.ok() || lock_.size() < kProtectedHeaderSize)
			return;
		const int32_t length = get_int32(lock_.data() + 4);

		if (length < 0 || static_cast<size_t>(length) > lock_.size() - kProtectedHeaderSize)
			return;
		format = get_int32(lock_.data());
		payload = lock_.data() + kProtectedHeaderSize;
		n = static_cast<size_t>(length);
		result_ = 0;
	}

	HRESULT		result() const { return result_; }

	int32_t		format = 0;
	const uint8_t *payload = nullptr;
	size_t		n = 0;

private:
	VqByteArrayLock lock_;
	HRESULT		result_ = E_FAIL;
};

/* A new COM string of the multibyte text, converted to wide. */
HRESULT
return_com_string(const std::string &text, VqComString *out)
{
	*out = vq_com_string_alloc(vq_wide_from_ansi(text));
	return *out == nullptr ? E_OUTOFMEMORY : 0;
}

#ifdef VQ_CONFIGCORE_LEGACY_RC2

/* A library context with the legacy provider (RC2, MD5) and the default one. */
struct LegacyProvider
{
	OSSL_LIB_CTX *context = nullptr;
	OSSL_PROVIDER *legacy = nullptr;
	OSSL_PROVIDER *base = nullptr;
	EVP_CIPHER *rc2 = nullptr;
	EVP_MD	   *md5 = nullptr;

	~LegacyProvider()
	{
		EVP_MD_free(md5);
		EVP_CIPHER_free(rc2);
		if (base != nullptr)
			OSSL_PROVIDER_unload(base);
		if (legacy != nullptr)
			OSSL_PROVIDER_unload(legacy);
		OSSL_LIB_CTX_free(context);
	}
};

LegacyProvider *
legacy_provider_open()
{
	auto		provider = std::make_unique<LegacyProvider>();

	provider->context = OSSL_LIB_CTX_new();
	if (provider->context == nullptr)
		return nullptr;
	provider->legacy = OSSL_PROVIDER_load(provider->context, "legacy");
	provider->base = OSSL_PROVIDER_load(provider->context, "default");
	if (provider->legacy == nullptr || provider->base == nullptr)
		return nullptr;
	provider->rc2 = EVP_CIPHER_fetch(provider->context, "RC2-CBC", nullptr);
	provider->md5 = EVP_MD_fetch(provider->context, "MD5", nullptr);
	if (provider->rc2 == nullptr || provider->md5 == nullptr)
		return nullptr;
	return provider.release();
}

bool
legacy_session_key(const LegacyProvider &provider, VqLegacyKey *key)
{
	/* Passphrase and salt are put together on the stack and wiped after use. */
	unsigned char passphrase[16] = {VQ_CONFIGCORE_LEGACY_PASSPHRASE_BYTES};
	unsigned char salt[4] = {VQ_CONFIGCORE_LEGACY_SALT_BYTES};
	unsigned char hash[EVP_MAX_MD_SIZE];
	unsigned int hash_len = 0;
	const bool	ok = EVP_Digest(passphrase, sizeof(passphrase), hash, &hash_len, provider.md5, nullptr) == 1 &&
		hash_len >= 5;

	if (ok)
	{
		memcpy(key->bytes, hash, 5);
		memcpy(key->bytes + 5, salt, 4);
	}
	OPENSSL_cleanse(passphrase, sizeof(passphrase));
	OPENSSL_cleanse(salt, sizeof(salt));
	OPENSSL_cleanse(hash, sizeof(hash));
	return ok;
}

struct CipherContextFree
{
	void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

bool
legacy_cipher(const LegacyProvider &provider, const VqLegacyKey &key, bool encrypt, const uint8_t *in,
			  size_t in_len, std::vector<uint8_t> *out)
{
	std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
	const unsigned char iv[8] = {0};
	int			len1 = 0;
	int			len2 = 0;

	if (!ctx || in_len > 0x7fffff00 ||
		EVP_CipherInit_ex2(ctx.get(), provider.rc2, nullptr, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
		EVP_CIPHER_CTX_set_key_length(ctx.get(), sizeof(key.bytes)) != 1 ||
		EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_SET_RC2_KEY_BITS, 40, nullptr) <= 0 ||
		EVP_CipherInit_ex2(ctx.get(), nullptr, key.bytes, iv, encrypt ? 1 : 0, nullptr) != 1)
		return false;
	out->assign(in_len + 16, 0);
	if (EVP_CipherUpdate(ctx.get(), out->data(), &len1, in, static_cast<int>(in_len)) != 1 ||
		EVP_CipherFinal_ex(ctx.get(), out->data() + len1, &len2) != 1)
		return false;
	out->resize(static_cast<size_t>(len1 + len2));
	return true;
}

#endif							/* VQ_CONFIGCORE_LEGACY_RC2 */

}								/* namespace */

Encrypt::Encrypt() : provider_(kNoProvider) {}

Encrypt::~Encrypt()
{
#ifdef VQ_CONFIGCORE_LEGACY_RC2
	if (provider_ != kNoProvider)
		delete reinterpret_cast<LegacyProvider *>(provider_);
#endif
}

Encrypt::Encrypt(const Encrypt &) : provider_(kNoProvider) {}

Encrypt &
Encrypt::operator=(const Encrypt &)
{
	/* Each object keeps its own provider: nothing to take over. */
	return *this;
}

bool
Encrypt::AcquireCSP()
{
#ifdef VQ_CONFIGCORE_LEGACY_RC2
	LegacyProvider *provider = legacy_provider_open();

	if (provider == nullptr)
		return false;
	provider_ = reinterpret_cast<uintptr_t>(provider);
	return true;
#else
	return false;
#endif
}

bool
Encrypt::GenSessionKey([[maybe_unused]] VqLegacyKey *key) const
{
#ifdef VQ_CONFIGCORE_LEGACY_RC2
	return provider_ != kNoProvider && legacy_session_key(*reinterpret_cast<LegacyProvider *>(provider_), key);
#else
	return false;
#endif
}

HRESULT
Encrypt::decrypt_legacy([[maybe_unused]] const uint8_t *payload, [[maybe_unused]] size_t n,
						[[maybe_unused]] std::string *password)
{
#ifdef VQ_CONFIGCORE_LEGACY_RC2
	if (provider_ == kNoProvider && !AcquireCSP())
		return E_FAIL;
	VqLegacyKey key;

	if (!GenSessionKey(&key))
		return E_FAIL;
	std::vector<uint8_t> plain;
	const bool	ok = legacy_cipher(*reinterpret_cast<LegacyProvider *>(provider_), key, false, payload, n, &plain);

	OPENSSL_cleanse(key.bytes, sizeof(key.bytes));
	if (!ok)
		return E_FAIL;
	const auto	end = std::find(plain.begin(), plain.end(), 0);

	password->assign(plain.begin(), end);
	OPENSSL_cleanse(plain.data(), plain.size());
	return 0;
#else
	return E_FAIL;
#endif
}

HRESULT
Encrypt::EncryptString(const char16_t *text, VARIANT *out, bool versionZero)
{
	if (text == nullptr || out == nullptr)
		return E_POINTER;
	vq_variant_init(out);
	try
	{
		std::string multibyte;

		/* Conversion stops at the text's zero unit, as for any C string. */
		if (!vq_ansi_from_wide_strict(std::u16string_view(text), &multibyte))
			return E_FAIL;
		std::string scrambled;
		const int	length = password_scramble(multibyte,
											   versionZero ? kScrambleVersionAdditive : kScrambleVersionDefault,
											   &scrambled);

		OPENSSL_cleanse(multibyte.data(), multibyte.size());
		if (length == kScrambleOutOfMemory)
			return E_OUTOFMEMORY;
		if (length < 0)
			return E_FAIL;
		scrambled.push_back('\0');
		return make_protected(kProtectedFormatScrambled, reinterpret_cast<const uint8_t *>(scrambled.data()),
							  scrambled.size(), out, E_FAIL);
	}
	catch (const std::bad_alloc &)
	{
		return E_OUTOFMEMORY;
	}
}

HRESULT
Encrypt::EncryptString(const char16_t *text, VARIANT *out)
{
	return EncryptString(text, out, false);
}

HRESULT
Encrypt::DecryptString(const VARIANT &in, VqComString *out)
{
	const ProtectedValue value(in, out, E_FAIL);

	if (value.result() != 0)
		return value.result();
	try
	{
		std::string password;

		if (value.format == kProtectedFormatLegacy)
		{
			const HRESULT result = decrypt_legacy(value.payload, value.n, &password);

			if (result != 0)
				return result;
		}
		else if (value.format == kProtectedFormatScrambled)
		{
			const auto *end = static_cast<const uint8_t *>(memchr(value.payload, 0, value.n));

			/* A payload without its zero byte, or too short for any scrambled text, is refused. */
			if (end == nullptr || (value.n < 10 && value.payload[0] != 0))
				return E_FAIL;
			const std::string_view text(reinterpret_cast<const char *>(value.payload),
										static_cast<size_t>(end - value.payload));
			const int	length = password_unscramble(text, &password, nullptr);

			if (length == kScrambleOutOfMemory)
				return E_OUTOFMEMORY;
			if (length < 0)
				return E_FAIL;
		}
		else
			return E_FAIL;
		const HRESULT result = return_com_string(password, out);

		OPENSSL_cleanse(password.data(), password.size());
		return result;
	}
	catch (const std::bad_alloc &)
	{
		return E_OUTOFMEMORY;
	}
}

HRESULT
Encrypt::ToString(const VARIANT &in, VqComString *out)
{
	const ProtectedValue value(in, out, E_INVALIDARG);

	if (value.result() != 0)
		return value.result();
	try
	{
		static const char16_t digits[] = u"0123456789abcdef";
		std::u16string text;
		const auto	f = static_cast<uint32_t>(value.format);

		/* At least four digits, more for a format above 0xffff. */
		int			width = 4;

		while (width < 8 && (f >> (4 * width)) != 0)
			width++;
		for (int i = width - 1; i >= 0; i--)
			text.push_back(digits[(f >> (4 * i)) & 0xF]);
		for (size_t i = 0; i < value.n; i++)
		{
			text.push_back(digits[value.payload[i] >> 4]);
			text.push_back(digits[value.payload[i] & 0xF]);
		}
		*out = vq_com_string_alloc(text);
		return *out == nullptr ? E_OUTOFMEMORY : 0;
	}
	catch (const std::bad_alloc &)
	{
		return E_OUTOFMEMORY;
	}
}

HRESULT
Encrypt::FromString(const char16_t *text, VARIANT *out)
{
	if (text == nullptr || out == nullptr)
		return E_POINTER;
	vq_variant_init(out);
	const std::u16string_view hex(text);

	/* Four format digits and whole pairs after them, hexadecimal throughout. */
	if (hex.size() < 4 || (hex.size() - 4) % 2 != 0)
		return E_INVALIDARG;
	for (char16_t c : hex)
		if (scrambler_hex_digit(c) < 0)
			return E_INVALIDARG;
	int32_t		format = 0;

	for (size_t i = 0; i < 4; i++)
		format = format * 16 + scrambler_hex_digit(hex[i]);
	try
	{
		std::vector<uint8_t> payload((hex.size() - 4) / 2);

		for (size_t i = 0; i < payload.size(); i++)
			payload[i] = static_cast<uint8_t>(scrambler_hex_digit(hex[4 + 2 * i]) * 16 + scrambler_hex_digit(hex[5 + 2 * i]));
		return make_protected(format, payload.data(), payload.size(), out, E_OUTOFMEMORY);
	}
	catch (const std::bad_alloc &)
	{
		return E_OUTOFMEMORY;
	}
}

HRESULT
vq_legacy_protect([[maybe_unused]] const std::string &password, [[maybe_unused]] VARIANT *out)
{
#ifdef VQ_CONFIGCORE_LEGACY_RC2
	std::unique_ptr<LegacyProvider> provider(legacy_provider_open());
	VqLegacyKey key;

	vq_variant_init(out);
	if (!provider || !legacy_session_key(*provider, &key))
		return E_FAIL;
	std::vector<uint8_t> plain(password.begin(), password.end());
	std::vector<uint8_t> cipher;

	plain.push_back(0);
	if (!legacy_cipher(*provider, key, true, plain.data(), plain.size(), &cipher))
		return E_FAIL;
	return make_protected(kProtectedFormatLegacy, cipher.data(), cipher.size(), out, E_FAIL);
#else
	return E_FAIL;
#endif
}
