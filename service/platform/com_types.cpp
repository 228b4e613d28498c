/*
 * com_types.cpp
 *	  COM strings, byte arrays, variants and the ANSI conversions.
 */
#include "com_types.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

/* ---- COM strings: a 32-bit unit count, the units, a zero unit ---- */

static uint32_t *
com_string_header(const char16_t *text)
{
	return reinterpret_cast<uint32_t *>(const_cast<char16_t *>(text)) - 1;
}

VqComString
vq_com_string_alloc(std::u16string_view text)
{
	if (text.size() >= (std::numeric_limits<uint32_t>::max() - 8) / sizeof(char16_t))
		return nullptr;
	const size_t bytes = sizeof(uint32_t) + (text.size() + 1) * sizeof(char16_t);
	auto	   *block = static_cast<uint32_t *>(malloc(bytes));

	if (block == nullptr)
		return nullptr;
	block[0] = static_cast<uint32_t>(text.size());
	auto	   *units = reinterpret_cast<char16_t *>(block + 1);

	if (!text.empty())
		memcpy(units, text.data(), text.size() * sizeof(char16_t));
	units[text.size()] = u'\0';
	return units;
}

void
vq_com_string_free(VqComString text)
{
	if (text != nullptr)
		free(com_string_header(text));
}

size_t
vq_com_string_length(const char16_t *text)
{
	return text == nullptr ? 0 : *com_string_header(text);
}

std::u16string_view
vq_com_string_view(const char16_t *text)
{
	if (text == nullptr)
		return {};
	return std::u16string_view(text, vq_com_string_length(text));
}

/* ---- Byte arrays ---- */

VqByteArray *
vq_byte_array_create(size_t size)
{
	if (size > std::numeric_limits<uint32_t>::max())
		return nullptr;
	auto	   *array = static_cast<VqByteArray *>(malloc(sizeof(VqByteArray)));

	if (array == nullptr)
		return nullptr;
	/* One byte more, so that an empty array still has its own data. */
	array->data = static_cast<uint8_t *>(calloc(size + 1, 1));
	if (array->data == nullptr)
	{
		free(array);
		return nullptr;
	}
	array->size = static_cast<uint32_t>(size);
	array->locks = 0;
	return array;
}

HRESULT
vq_byte_array_lock(VqByteArray *array, uint8_t **data)
{
	if (array == nullptr || data == nullptr || array->locks == std::numeric_limits<uint32_t>::max())
		return E_FAIL;
	array->locks++;
	*data = array->data;
	return 0;
}

HRESULT
vq_byte_array_unlock(VqByteArray *array)
{
	if (array == nullptr || array->locks == 0)
		return E_FAIL;
	array->locks--;
	return 0;
}

HRESULT
vq_byte_array_destroy(VqByteArray *array)
{
	if (array == nullptr)
		return 0;
	if (array->locks != 0)
		return E_FAIL;
	free(array->data);
	free(array);
	return 0;
}

/* ---- Variants ---- */

void
vq_variant_init(VARIANT *value)
{
	value->vt = kVtEmpty;
	value->int32_value = 0;
	value->array = nullptr;
}

void
vq_variant_clear(VARIANT *value)
{
	if (value->vt == (VT_ARRAY | VT_UI1))
		vq_byte_array_destroy(value->array);
	vq_variant_init(value);
}

/* ---- UTF-16 and UTF-8 ---- */

static void
append_utf8(std::string *out, uint32_t c)
{
	if (c < 0x80)
		out->push_back(static_cast<char>(c));
	else if (c < 0x800)
	{
		out->push_back(static_cast<char>(0xC0 | (c >> 6)));
		out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
	}
	else if (c < 0x10000)
	{
		out->push_back(static_cast<char>(0xE0 | (c >> 12)));
		out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
		out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
	}
	else
	{
		out->push_back(static_cast<char>(0xF0 | (c >> 18)));
		out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
		out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
		out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
	}
}

/* UTF-16 to UTF-8; an unpaired surrogate fails (strict) or becomes '?'. */
static bool
utf16_to_utf8(std::u16string_view text, std::string *out, bool strict)
{
	out->clear();
	out->reserve(text.size());
	for (size_t i = 0; i < text.size(); i++)
	{
		const uint32_t u = text[i];

		if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
			text[i + 1] <= 0xDFFF)
		{
			append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
			i++;
		}
		else if (u >= 0xD800 && u <= 0xDFFF)
		{
			if (strict)
				return false;
			out->push_back('?');
		}
		else
			append_utf8(out, u);
	}
	return true;
}

bool
vq_ansi_from_wide_strict(std::u16string_view text, std::string *out)
{
	std::string result;

	if (!utf16_to_utf8(text, &result, true))
		return false;
	*out = std::move(result);
	return true;
}

std::string
vq_ansi_from_wide(std::u16string_view text)
{
	std::string result;

	utf16_to_utf8(text, &result, false);
	return result;
}

/*
 * The length of the well-formed UTF-8 sequence at text[i] and its code
 * point, or 0 when the bytes there are not one (overlong forms, encoded
 * surrogates and values past U+10FFFF are not).
 */
static size_t
utf8_sequence(std::string_view text, size_t i, uint32_t *code)
{
	const auto	b0 = static_cast<unsigned char>(text[i]);
	size_t		len;
	uint32_t	c;
	uint32_t	min;

	if (b0 < 0x80)
	{
		*code = b0;
		return 1;
	}
	if (b0 >= 0xC2 && b0 <= 0xDF)
		len = 2, c = b0 & 0x1F, min = 0x80;
	else if (b0 >= 0xE0 && b0 <= 0xEF)
		len = 3, c = b0 & 0x0F, min = 0x800;
	else if (b0 >= 0xF0 && b0 <= 0xF4)
		len = 4, c = b0 & 0x07, min = 0x10000;
	else
		return 0;
	if (text.size() - i < len)
		return 0;
	for (size_t k = 1; k < len; k++)
	{
		const auto	b = static_cast<unsigned char>(text[i + k]);

		if ((b & 0xC0) != 0x80)
			return 0;
		c = (c << 6) | (b & 0x3F);
	}
	if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
		return 0;
	*code = c;
	return len;
}

bool
vq_ansi_is_well_formed(std::string_view text)
{
	for (size_t i = 0; i < text.size();)
	{
		uint32_t	c = 0;
		const size_t len = utf8_sequence(text, i, &c);

		if (len == 0)
			return false;
		i += len;
	}
	return true;
}

std::u16string
vq_wide_from_ansi(std::string_view text)
{
	std::u16string out;

	out.reserve(text.size());
	for (size_t i = 0; i < text.size();)
	{
		uint32_t	c = 0;
		const size_t len = utf8_sequence(text, i, &c);

		if (len == 0)
		{
			out.push_back(u'\uFFFD');
			i++;
			continue;
		}
		if (c >= 0x10000)
		{
			out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
			out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
		}
		else
			out.push_back(static_cast<char16_t>(c));
		i += len;
	}
	return out;
}
