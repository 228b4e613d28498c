/*
 * encrypt_test.cpp
 *	  Protected passwords: the hexadecimal forms of format 2, payloads that
 *	  must be refused, argument checks, and format 1 read back from values
 *	  made with the build's legacy key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "encrypt.h"

namespace
{

/* The hexadecimal text of a value, "" when ToString fails. */
std::u16string
hex_of(Encrypt &encrypt, const VARIANT &value)
{
	VqComStringOwner text;

	if (encrypt.ToString(value, text.out()) != 0)
		return u"";
	return std::u16string(text.view());
}

/* The value of a hexadecimal text (which must be well-formed). */
void
value_of(Encrypt &encrypt, const std::u16string &hex, VqVariantOwner *value)
{
	// A failed ASSERT in a helper leaves the helper but not the calling test, which would go on
	// with an empty value.
	ASSERT_EQ(encrypt.FromString(hex.c_str(), value->out()), 0);
}

/* Decrypts a value: the result code and, on success, the text. */
HRESULT
decrypt(Encrypt &encrypt, const VARIANT &value, std::u16string *text)
{
	VqComStringOwner clear;
	const HRESULT result = encrypt.DecryptString(value, clear.out());

	*text = std::u16string(clear.view());
	// After a failure the owner holds no text and its view is empty, so whatever the caller had in
	// the output is replaced by "".
	return result;
}

// An empty password has the same form whichever protection is asked for, and no stamp or vector
// goes into it, so the hexadecimal text is fixed.
TEST(Encrypt, EmptyPasswordIsOneZeroByteOfFormatTwo)
{
	Encrypt		encrypt;

	for (bool versionZero : {false, true})
	{
		VqVariantOwner value;

		ASSERT_EQ(encrypt.EncryptString(u"", value.out(), versionZero), 0);
		EXPECT_EQ(value.get().vt, VT_ARRAY | VT_UI1);
		// 8 header bytes and the single zero byte. The hexadecimal text leaves out the length:
		// 0002 for the format, 00 for the payload.
		EXPECT_EQ(value.get().array->size, 9u);
		EXPECT_EQ(hex_of(encrypt, value.get()), u"000200");
		// Starts as "x" so that the empty result must come from the call.
		std::u16string text = u"x";

		EXPECT_EQ(decrypt(encrypt, value.get(), &text), 0);
		EXPECT_EQ(text, u"");
	}
}

TEST(Encrypt, DefaultProtectionIsTheAesVariantInHex)
{
	// One letter, plain ASCII, characters of two, three and four UTF-8 bytes, and a long text of
	// 200 letters.
	const std::u16string texts[] = {u"a", u"secret", u"caf\u00e9 \u20ac \U0001F600", std::u16string(200, u'k')};
	Encrypt		encrypt;

	for (const std::u16string &text : texts)
	{
		VqVariantOwner first;
		VqVariantOwner second;

		ASSERT_EQ(encrypt.EncryptString(text.c_str(), first.out()), 0);
		// Passing false is the same as leaving the argument out.
		ASSERT_EQ(encrypt.EncryptString(text.c_str(), second.out(), false), 0);
		const std::u16string hex = hex_of(encrypt, first.get());

		// The prefix and the last two bytes are fixed; the text between them differs from one
		// protection to the next.
		EXPECT_EQ(hex.substr(0, 8), u"00022e68");
		EXPECT_EQ(hex.substr(hex.size() - 4), u"2a00");
		/* Both protections differ (time stamp or vector), both decrypt. */
		EXPECT_NE(hex, hex_of(encrypt, second.get()));
		for (const VqVariantOwner *value : {&first, &second})
		{
			std::u16string clear;

			EXPECT_EQ(decrypt(encrypt, value->get(), &clear), 0);
			EXPECT_EQ(clear, text);
		}
	}
}

TEST(Encrypt, AdditiveProtectionsDifferAndBothDecryptThroughTheirHexText)
{
	Encrypt		encrypt;
	VqVariantOwner first;
	VqVariantOwner second;

	ASSERT_EQ(encrypt.EncryptString(u"s3cret", first.out(), true), 0);
	ASSERT_EQ(encrypt.EncryptString(u"s3cret", second.out(), true), 0);
	/* 8 header bytes, the text, its 8-byte stamp, prefix, letter and zero. */
	EXPECT_EQ(first.get().array->size, 8u + 6 + 8 + 2 + 1);
	const std::u16string hex1 = hex_of(encrypt, first.get());
	const std::u16string hex2 = hex_of(encrypt, second.get());

	// The same password protected twice must not give the same text, which would show that two
	// values are equal.
	EXPECT_NE(hex1, hex2);
	for (const std::u16string &hex : {hex1, hex2})
	{
		VqVariantOwner value;
		std::u16string clear;

		value_of(encrypt, hex, &value);
		ASSERT_EQ(decrypt(encrypt, value.get(), &clear), 0);
		EXPECT_EQ(clear, u"s3cret");
		// The way from text to value and back loses nothing, though the length is not in the text.
		EXPECT_EQ(hex_of(encrypt, value.get()), hex);
	}
}

// These texts are well-formed hexadecimal, so FromString takes them and the refusal comes from
// DecryptString. In the first row, 0002 is the format and 41 42 43 44 00 the 5-byte payload.
TEST(Encrypt, RefusedValuesGiveEFail)
{
	const struct
	{
		const char *what;
		std::u16string hex;
	}			cases[] = {
		{"5-byte payload with a nonzero first byte", u"00024142434400"},
		{"9-byte payload with a nonzero first byte", u"0002414243444546474800"},
		{"format 3", u"000300"},
		{"format 0", u"000000"},
		{"payload without its zero byte", u"00024142434445464748494a4b4c"},
		{"no payload at all", u"0002"},
		{"scrambled text too short for its stamp", u"00022e6841414100"},
		{"aes text that is not Base64", u"00022e68212121212121212100"},
		{"format 1 that is not RC2 ciphertext", u"0001010203"},
	};
	Encrypt		encrypt;

	for (const auto &c : cases)
	{
		VqVariantOwner value;
		std::u16string clear;

		value_of(encrypt, c.hex, &value);
		EXPECT_EQ(decrypt(encrypt, value.get(), &clear), E_FAIL) << c.what;
		EXPECT_EQ(clear, u"") << c.what;
	}
}

// The length is a little-endian 32-bit number in bytes 4 to 7 of the array, after the format. Both
// calls must compare it with the array's real size before they read the payload.
TEST(Encrypt, LengthFieldsBeyondTheArrayAreRefused)
{
	Encrypt		encrypt;
	VqVariantOwner value;
	VqComStringOwner text;

	value_of(encrypt, u"00024100", &value);
	value.get().array->data[4] = 9;	/* claims 9 payload bytes, holds 2 */
	EXPECT_EQ(encrypt.ToString(value.get(), text.out()), E_FAIL);
	EXPECT_EQ(encrypt.DecryptString(value.get(), text.out()), E_FAIL);
	// Byte 7 is the highest of the length, so 0x80 sets its sign bit.
	value.get().array->data[7] = 0x80;	/* a negative length */
	EXPECT_EQ(encrypt.ToString(value.get(), text.out()), E_FAIL);
	// The refusing paths must unlock the array too, as a locked array is not destroyed and would
	// leak.
	EXPECT_EQ(value.get().array->locks, 0u);
}

TEST(Encrypt, ArgumentsAndVariantTypesAreChecked)
{
	Encrypt		encrypt;
	VqVariantOwner value;
	VqComStringOwner text;

	EXPECT_EQ(encrypt.EncryptString(nullptr, value.out()), E_POINTER);
	EXPECT_EQ(encrypt.EncryptString(u"x", nullptr, true), E_POINTER);
	EXPECT_EQ(encrypt.FromString(nullptr, value.out()), E_POINTER);
	EXPECT_EQ(encrypt.FromString(u"000200", nullptr), E_POINTER);
	// value is still empty here, yet the result is E_POINTER: the output pointer is checked before
	// the variant's type.
	EXPECT_EQ(encrypt.DecryptString(value.get(), nullptr), E_POINTER);
	EXPECT_EQ(encrypt.ToString(value.get(), nullptr), E_POINTER);

	VARIANT		number;

	vq_variant_init(&number);
	number.vt = kVtInt32;
	number.int32_value = 7;
	// An integer and an empty variant, neither a byte array. The two calls report this
	// differently, E_INVALIDARG from ToString and E_FAIL from DecryptString, and both leave the
	// output null.
	for (const VARIANT *v : {&number, &value.get()})
	{
		EXPECT_EQ(encrypt.ToString(*v, text.out()), E_INVALIDARG);
		EXPECT_EQ(text.get(), nullptr);
		EXPECT_EQ(encrypt.DecryptString(*v, text.out()), E_FAIL);
		EXPECT_EQ(text.get(), nullptr);
	}
	/* A text that has no form in the ANSI code page is not protected. */
	const char16_t lone[] = {u'a', 0xD800, u'\0'};

	// The high surrogate is followed by the terminator and not by a low one, so the strict
	// conversion fails and nothing is protected.
	EXPECT_EQ(encrypt.EncryptString(lone, value.out()), E_FAIL);
}

TEST(Encrypt, FromStringReadsHexTextAndRefusesMalformedText)
{
	Encrypt		encrypt;

	{
		VqVariantOwner value;

		// FromString does not judge the format: 00Af is stored as af 00 00 00, then the length 3,
		// then the bytes 00 ff 7e.
		ASSERT_EQ(encrypt.FromString(u"00Af00ff7E", value.out()), 0);
		const VqByteArray &array = *value.get().array;
		const uint8_t expected[] = {0xaf, 0, 0, 0, 3, 0, 0, 0, 0x00, 0xff, 0x7e};

		// Must stop the test on a mismatch, or memcmp could read beyond a shorter array.
		ASSERT_EQ(array.size, sizeof(expected));
		EXPECT_EQ(memcmp(array.data, expected, sizeof(expected)), 0);
		/* Written back in lowercase. */
		EXPECT_EQ(hex_of(encrypt, value.get()), u"00af00ff7e");
	}
	// No text, fewer than the four format digits, an odd number of digits, and characters that are
	// not hexadecimal, a blank among them.
	const char16_t *malformed[] = {u"", u"000", u"00020", u"000200f", u"0g0200", u"0002zz", u"0002 0"};

	for (const char16_t *text : malformed)
	{
		VqVariantOwner value;

		EXPECT_EQ(encrypt.FromString(text, value.out()), E_INVALIDARG) << vq_ansi_from_wide(text);
		EXPECT_EQ(value.get().vt, kVtEmpty);
	}
}

#ifdef VQ_CONFIGCORE_LEGACY_RC2

TEST(EncryptLegacy, FormatOneReadsBackAndCopiesKeepTheirOwnProvider)
{
	// The lengths sit around the block size: "secret" and its zero byte fill 7 of 8 bytes, while
	// "exactly8" needs a second block for its zero byte.
	const std::string passwords[] = {"", "a", "secret", "exactly8", std::string(57, 'q'), "caf\xc3\xa9"};
	Encrypt		encrypt;

	for (const std::string &password : passwords)
	{
		VqVariantOwner value;
		std::u16string clear;

		ASSERT_EQ(vq_legacy_protect(password, value.out()), 0);
		const std::u16string hex = hex_of(encrypt, value.get());

		// The next check takes off these four digits and counts two digits a byte. For "secret" it
		// expects 7 / 8 * 8 + 8 = 8 bytes, for "exactly8" 9 / 8 * 8 + 8 = 16.
		EXPECT_EQ(hex.substr(0, 4), u"0001");
		/* RC2 blocks of 8 bytes, the zero byte included. */
		EXPECT_EQ((hex.size() - 4) / 2, (password.size() + 1) / 8 * 8 + 8);
		ASSERT_EQ(decrypt(encrypt, value.get(), &clear), 0) << password;
		EXPECT_EQ(vq_ansi_from_wide(clear), password);

		/* A copy made after the provider was acquired reads on its own. */
		Encrypt		copy(encrypt);
		// Assignment is tested apart from copy construction, because its target already exists as
		// an object of its own.
		Encrypt		assigned;

		assigned = encrypt;
		ASSERT_EQ(decrypt(copy, value.get(), &clear), 0);
		EXPECT_EQ(vq_ansi_from_wide(clear), password);
		ASSERT_EQ(decrypt(assigned, value.get(), &clear), 0);
		EXPECT_EQ(vq_ansi_from_wide(clear), password);
	}
}

TEST(EncryptLegacy, DamagedCiphertextIsRefused)
{
	Encrypt		encrypt;
	VqVariantOwner value;
	std::u16string clear;

	ASSERT_EQ(vq_legacy_protect("secret", value.out()), 0);
	/* Ciphertext that is not whole blocks: the length field claims one byte less. */
	VqByteArray &array = *value.get().array;

	// 8 header bytes and one block: "secret" with its zero byte is 7 bytes, padded to 8.
	ASSERT_EQ(array.size, 16u);
	// Byte 4 is the low byte of the length, so this turns 8 into 7, still within the array; the
	// refusal is due to the broken block.
	array.data[4] = 7;
	EXPECT_EQ(decrypt(encrypt, value.get(), &clear), E_FAIL);
	EXPECT_EQ(clear, u"");
}

#endif

}								/* namespace */
