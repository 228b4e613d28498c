/*
 * protected_password_fuzz.cpp
 *	  Arbitrary hexadecimal text through Encrypt::FromString, and what it
 *	  accepts through ToString and DecryptString.
 *
 * Each input byte is one UTF-16 unit of the text.  FromString must answer
 * 0 or E_INVALIDARG; an accepted text must make an array of the header
 * and one byte per digit pair, written back by ToString as the same text
 * in lowercase; DecryptString must answer 0 or E_FAIL and leave the array
 * unlocked.  A read outside the text or the array is AddressSanitizer's
 * finding, any other disagreement aborts.
 */
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encrypt.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::u16string text(data, data + size);
	/* The text is read up to its first zero unit. */
	const size_t length = text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0');

	Encrypt		encrypt;
	VqVariantOwner value;
	const HRESULT result = encrypt.FromString(text.c_str(), value.out());

	if (result == E_INVALIDARG)
		return 0;
	if (result != 0 || value.get().vt != (VT_ARRAY | VT_UI1) || length < 4 ||
		value.get().array->size != kProtectedHeaderSize + (length - 4) / 2)
		abort();

	VqComStringOwner hex;

	if (encrypt.ToString(value.get(), hex.out()) != 0 || hex.view().size() != length)
		abort();
	for (size_t i = 0; i < length; i++)
		if (hex.view()[i] != std::tolower(text[i]))
			abort();

	VqComStringOwner clear;
	const HRESULT decrypted = encrypt.DecryptString(value.get(), clear.out());

	if ((decrypted != 0 && decrypted != E_FAIL) || (decrypted != 0 && clear.get() != nullptr) ||
		value.get().array->locks != 0)
		abort();
	return 0;
}
