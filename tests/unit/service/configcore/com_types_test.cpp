/*
 * com_types_test.cpp
 *	  The COM-style layer under the configuration core: COM strings where
 *	  null and empty are alike, byte arrays with their locks, and the ANSI
 *	  (UTF-8) conversions in both directions.
 */
#include <gtest/gtest.h>

#include "com_types.h"

namespace
{

// Exercises the string, byte array, variant and code page helpers, with no state passed between
// tests. Strings are allocated into an owner through out() and read through get() or view(); a
// byte array goes from create through lock and unlock to destroy. The conversion tests run tables
// of text, wide to bytes and bytes to wide.
TEST(ComString, NullAndEmptyAreAlikeAndLengthsCountZeroUnits)
{
	EXPECT_EQ(vq_com_string_length(nullptr), 0u);
	EXPECT_TRUE(vq_com_string_view(nullptr).empty());

	VqComStringOwner empty;

	*empty.out() = vq_com_string_alloc(u"");
	ASSERT_NE(empty.get(), nullptr);
	EXPECT_EQ(vq_com_string_view(empty.get()), vq_com_string_view(nullptr));
	EXPECT_EQ(empty.get()[0], u'\0');

	// The explicit length keeps the zero inside the text; built from the pointer alone it would
	// end after "a".
	const std::u16string with_zero(u"a\0b", 3);
	VqComStringOwner text;

	*text.out() = vq_com_string_alloc(with_zero);
	EXPECT_EQ(vq_com_string_length(text.get()), 3u);
	EXPECT_EQ(text.view(), with_zero);
	// The length is 3, so index 3 is the terminator that follows the counted units.
	EXPECT_EQ(text.get()[3], u'\0');
}

TEST(ByteArray, LocksAreCountedAndALockedArrayIsNotDestroyed)
{
	VqByteArray *array = vq_byte_array_create(3);
	uint8_t    *data = nullptr;

	ASSERT_NE(array, nullptr);
	EXPECT_EQ(array->size, 3u);
	// An unlock without a lock before it is an error, so the count cannot fall below zero.
	EXPECT_EQ(vq_byte_array_unlock(array), E_FAIL);
	ASSERT_EQ(vq_byte_array_lock(array, &data), 0);
	// The OR is zero just when the three bytes are: a new array starts zeroed.
	EXPECT_EQ(data[0] | data[1] | data[2], 0);
	// The refused destroy must leave the array usable, since the next two calls still work on it.
	EXPECT_EQ(vq_byte_array_destroy(array), E_FAIL);
	EXPECT_EQ(vq_byte_array_unlock(array), 0);
	EXPECT_EQ(vq_byte_array_destroy(array), 0);
	EXPECT_EQ(vq_byte_array_lock(nullptr, &data), E_FAIL);
}

TEST(Variant, ClearFreesTheArrayAndLeavesAnEmptyVariant)
{
	VARIANT		value;

	vq_variant_init(&value);
	EXPECT_EQ(value.vt, kVtEmpty);
	value.vt = VT_ARRAY | VT_UI1;
	value.array = vq_byte_array_create(16);
	vq_variant_clear(&value);	/* the sanitizer build sees a leak otherwise */
	EXPECT_EQ(value.vt, kVtEmpty);
	EXPECT_EQ(value.array, nullptr);
}

struct AnsiCase
{
	const char *what;
	std::u16string wide;
	std::string ansi;
	bool		strict_ok;
};

TEST(AnsiCodePage, WideTextConvertsToUtf8)
{
	const AnsiCase cases[] = {
		{"ascii", u"Tirmano", "Tirmano", true},
		{"two-byte form", u"caf\u00e9", "caf\xc3\xa9", true},
		{"three-byte form", u"\u20ac", "\xe2\x82\xac", true},
		{"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80", true},
		{"lone high surrogate", std::u16string(1, char16_t(0xD800)) + u"x", "?x", false},
		{"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "?", false},
	};

	for (const AnsiCase &c : cases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_EQ(vq_ansi_from_wide(c.wide), c.ansi);
		// A marker value: a failed strict conversion must not touch its output.
		std::string strict = "unchanged";

		EXPECT_EQ(vq_ansi_from_wide_strict(c.wide, &strict), c.strict_ok);
		EXPECT_EQ(strict, c.strict_ok ? c.ansi : "unchanged");
		// A '?' cannot be turned back into the lone surrogate it replaced, so the way back is
		// checked for lossless rows.
		if (c.strict_ok)
		{
			EXPECT_EQ(vq_wide_from_ansi(c.ansi), c.wide);
		}
	}
}

// One U+FFFD stands for each refused byte, not for each broken sequence: the four bytes f4 90 80
// 80 give four of them.
TEST(AnsiCodePage, BytesThatAreNotUtf8ReadAsReplacementCharacters)
{
	const struct
	{
		const char *what;
		std::string ansi;
		std::u16string wide;
	}			cases[] = {
		{"stray continuation byte", "a\x80z", u"a\uFFFDz"},
		{"overlong slash", "\xc0\xaf", u"\uFFFD\uFFFD"},
		{"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
		{"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
		{"cut short at the end", "ok\xe2\x82", u"ok\uFFFD\uFFFD"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_EQ(vq_wide_from_ansi(c.ansi), c.wide);
	}
}

}								/* namespace */
