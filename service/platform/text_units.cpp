/*
 * text_units.cpp
 *	  Character counting, cutting and lower-casing of UTF-8 text.
 */
#include "text_units.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

namespace
{

// Handles UTF-8 as bytes: a character is counted at its one byte that is not of the form 10xxxxxx,
// without decoding or validating the rest. Counting, cutting and formatted text rest on that test,
// lower-casing decodes through the C locale instead, and replacing compares plain bytes.
bool
continues_character(unsigned char c)
{
	return (c & 0xC0) == 0x80;
}

}								/* namespace */

size_t
vq_text_characters(const std::string &text)
{
	size_t		count = 0;

	for (const char c : text)
		if (!continues_character(static_cast<unsigned char>(c)))
			count++;
	return count;
}

std::string
vq_text_prefix(const std::string &text, size_t characters)
{
	size_t		count = 0;

	// The count rises only on a character's first byte, and the cut falls before the one that
	// exceeds the limit: "aéb" cut to 2 ends at byte 3, keeping "aé".
	for (size_t i = 0; i < text.size(); i++)
		if (!continues_character(static_cast<unsigned char>(text[i])) && count++ == characters)
			return text.substr(0, i);
	return text;
}

std::string
vq_text_lower(const std::string &text)
{
	std::string out;
	std::mbstate_t state {};
	size_t		i = 0;

	out.reserve(text.size());
	while (i < text.size())
	{
		wchar_t		wc;
		const size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);

		// 0 stands for a NUL byte, which must take this path too, or i would not advance.
		if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
		{
			/* not a character of the locale's code set: the byte stays, lowered when ASCII */
			const unsigned char c = static_cast<unsigned char>(text[i]);

			out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
			// A failed conversion leaves the state unusable for the next byte.
			state = std::mbstate_t {};
			i++;
			continue;
		}
		char		buffer[MB_LEN_MAX];
		std::mbstate_t out_state {};
		const size_t m = std::wcrtomb(buffer, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc))), &out_state);

		if (m == static_cast<size_t>(-1))
			out.append(text, i, n);
		else
			out.append(buffer, m);
		i += n;
	}
	return out;
}

std::string
vq_text_vformat(size_t characters, const char *format, va_list args)
{
	char	   *text = nullptr;

	if (vasprintf(&text, format, args) < 0)
		return "";
	// A buffer of 20 holds 19 characters; 0 is tested first because 0 - 1 would wrap.
	std::string out = vq_text_prefix(text, characters == 0 ? 0 : characters - 1);

	free(text);
	return out;
}

std::string
vq_text_replace_all(std::string text, const std::string &from, const std::string &to)
{
	// An empty `from` matches everywhere, so the loop would not end.
	if (from.empty())
		return text;
	for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
		text.replace(pos, from.size(), to);
	return text;
}
