/*
 * encrypt.h
 *	  Protected passwords: the form in which the service account's password
 *	  is kept in the user configuration file.
 *
 * A protected value is a byte-array variant (VT_ARRAY | VT_UI1) laid out as
 * format (int32, little-endian), payload length n (int32) and n payload
 * bytes.  Format 2 is the scrambler's text followed by one zero byte;
 * format 1, the legacy form, is RC2 ciphertext of the password with its
 * zero byte, and is only read (and only in builds with
 * VQ_CONFIGCORE_LEGACY_RC2; without it a format-1 value is E_FAIL).  In
 * files a value is hexadecimal text: the format as four lowercase digits,
 * then two per payload byte.
 *
 * The object's one member is the handle of the legacy cipher provider, all
 * bits set until the first format-1 value is read.  A copy of an object
 * does not share the handle (the copy acquires its own when it needs one),
 * so no provider is released twice.
 */
#ifndef VQ_CONFIGCORE_ENCRYPT_H
#define VQ_CONFIGCORE_ENCRYPT_H

#include <cstdint>
#include <string>

#include "com_types.h"

/* The header of a protected value's byte array. */
constexpr size_t kProtectedHeaderSize = 8;
constexpr int32_t kProtectedFormatLegacy = 1;
constexpr int32_t kProtectedFormatScrambled = 2;

struct VqLegacyKey;

class Encrypt
{
public:
	Encrypt();
	~Encrypt();
	Encrypt(const Encrypt &other);
	Encrypt &operator=(const Encrypt &other);

	/* Protects text (format 2); versionZero picks the additive variant instead of AES. */
	HRESULT		EncryptString(const char16_t *text, VARIANT *out, bool versionZero);
	HRESULT		EncryptString(const char16_t *text, VARIANT *out);

	/* The password a protected value holds, as a new COM string in *out. */
	HRESULT		DecryptString(const VARIANT &in, VqComString *out);

	/* The hexadecimal text of a protected value, and the value of such a text. */
	HRESULT		ToString(const VARIANT &in, VqComString *out);
	HRESULT		FromString(const char16_t *text, VARIANT *out);

private:
	bool		AcquireCSP();
	bool		GenSessionKey(VqLegacyKey *key) const;
	HRESULT		decrypt_legacy(const uint8_t *payload, size_t n, std::string *password);

	uintptr_t	provider_;
};

/*
 * Builds a format-1 value of a password with the build's legacy key, as
 * the old product stored it (for tests of the reader: nothing here writes
 * format 1).  E_FAIL in builds without VQ_CONFIGCORE_LEGACY_RC2.
 */
extern HRESULT vq_legacy_protect(const std::string &password, VARIANT *out);

#endif							/* VQ_CONFIGCORE_ENCRYPT_H */
