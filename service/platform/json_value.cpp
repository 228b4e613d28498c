/*
 * json_value.cpp
 *	  Reading and writing the small JSON values of json_value.h.
 */
#include "json_value.h"

#include <cstdio>

namespace
{

const JsonValue null_value;

class Reader
{
public:
	explicit Reader(std::string_view text) : text_(text) {}

	std::optional<JsonValue> document()
	{
		auto value = read_value(0);
		skip_space();
		if (!value || pos_ != text_.size())
			return std::nullopt;
		return value;
	}

private:
	static constexpr int kMaxDepth = 64;
	std::string_view text_;
	size_t		pos_ = 0;

	void		skip_space()
	{
		while (pos_ < text_.size() &&
			   (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
			pos_++;
	}

	bool		take(char c)
	{
		skip_space();
		if (pos_ < text_.size() && text_[pos_] == c)
		{
			pos_++;
			return true;
		}
		return false;
	}

	bool		take_word(std::string_view word)
	{
		if (text_.substr(pos_, word.size()) != word)
			return false;
		pos_ += word.size();
		return true;
	}

	std::optional<JsonValue> read_value(int depth)
	{
		if (depth > kMaxDepth)
			return std::nullopt;
		skip_space();
		if (pos_ >= text_.size())
			return std::nullopt;
		const char	c = text_[pos_];

		if (c == '{')
			return read_object(depth);
		if (c == '[')
			return read_array(depth);
		if (c == '"')
		{
			auto s = read_string();
			if (!s)
				return std::nullopt;
			return JsonValue::make_string(std::move(*s));
		}
		if (take_word("true"))
			return JsonValue::make_bool(true);
		if (take_word("false"))
			return JsonValue::make_bool(false);
		if (take_word("null"))
			return JsonValue();
		return read_integer();
	}

	std::optional<JsonValue> read_integer()
	{
		const size_t start = pos_;
		bool		negative = false;

		if (pos_ < text_.size() && text_[pos_] == '-')
		{
			negative = true;
			pos_++;
		}
		if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9')
			return std::nullopt;
		if (text_[pos_] == '0' && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9')
			return std::nullopt;
		uint64_t	magnitude = 0;

		while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
		{
			const unsigned digit = static_cast<unsigned>(text_[pos_] - '0');

			if (magnitude > (static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0) - digit) / 10)
				return std::nullopt;
			magnitude = magnitude * 10 + digit;
			pos_++;
		}
		if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
			return std::nullopt;
		if (pos_ == start)
			return std::nullopt;
		const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);

		return JsonValue::make_int(value);
	}

	static void append_utf8(std::string &out, uint32_t cp)
	{
		if (cp < 0x80)
			out += static_cast<char>(cp);
		else if (cp < 0x800)
		{
			out += static_cast<char>(0xC0 | (cp >> 6));
			out += static_cast<char>(0x80 | (cp & 0x3F));
		}
		else if (cp < 0x10000)
		{
			out += static_cast<char>(0xE0 | (cp >> 12));
			out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
			out += static_cast<char>(0x80 | (cp & 0x3F));
		}
		else
		{
			out += static_cast<char>(0xF0 | (cp >> 18));
			out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
			out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
			out += static_cast<char>(0x80 | (cp & 0x3F));
		}
	}

	std::optional<uint32_t> read_hex4()
	{
		if (pos_ + 4 > text_.size())
			return std::nullopt;
		uint32_t	v = 0;

		for (int i = 0; i < 4; i++)
		{
			const char	h = text_[pos_++];

			v <<= 4;
			if (h >= '0' && h <= '9')
				v |= static_cast<uint32_t>(h - '0');
			else if (h >= 'a' && h <= 'f')
				v |= static_cast<uint32_t>(h - 'a' + 10);
			else if (h >= 'A' && h <= 'F')
				v |= static_cast<uint32_t>(h - 'A' + 10);
			else
				return std::nullopt;
		}
		return v;
	}

	std::optional<std::string> read_string()
	{
		if (!take('"'))
			return std::nullopt;
		std::string out;

		while (pos_ < text_.size())
		{
			const char	c = text_[pos_++];

			if (c == '"')
				return out;
			if (static_cast<unsigned char>(c) < 0x20)
				return std::nullopt;
			if (c != '\\')
			{
				out += c;
				continue;
			}
			if (pos_ >= text_.size())
				return std::nullopt;
			const char	e = text_[pos_++];

			switch (e)
			{
				case '"':
				case '\\':
				case '/':
					out += e;
					break;
				case 'b':
					out += '\b';
					break;
				case 'f':
					out += '\f';
					break;
				case 'n':
					out += '\n';
					break;
				case 'r':
					out += '\r';
					break;
				case 't':
					out += '\t';
					break;
				case 'u':
					{
						auto cp = read_hex4();
						if (!cp)
							return std::nullopt;
						if (*cp >= 0xD800 && *cp < 0xDC00)
						{
							if (!take_word("\\u"))
								return std::nullopt;
							auto low = read_hex4();
							if (!low || *low < 0xDC00 || *low >= 0xE000)
								return std::nullopt;
							*cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
						}
						else if (*cp >= 0xDC00 && *cp < 0xE000)
							return std::nullopt;
						append_utf8(out, *cp);
						break;
					}
				default:
					return std::nullopt;
			}
		}
		return std::nullopt;
	}

	std::optional<JsonValue> read_array(int depth)
	{
		take('[');
		JsonValue	array = JsonValue::make_array();

		if (take(']'))
			return array;
		for (;;)
		{
			auto item = read_value(depth + 1);
			if (!item)
				return std::nullopt;
			array.push(std::move(*item));
			if (take(']'))
				return array;
			if (!take(','))
				return std::nullopt;
		}
	}

	std::optional<JsonValue> read_object(int depth)
	{
		take('{');
		JsonValue	object = JsonValue::make_object();

		if (take('}'))
			return object;
		for (;;)
		{
			skip_space();
			auto key = read_string();
			if (!key || !take(':'))
				return std::nullopt;
			auto value = read_value(depth + 1);
			if (!value)
				return std::nullopt;
			object.set(*key, std::move(*value));
			if (take('}'))
				return object;
			if (!take(','))
				return std::nullopt;
		}
	}
};

}								/* namespace */

JsonValue
JsonValue::make_bool(bool value)
{
	JsonValue	v;

	v.kind_ = Kind::boolean;
	v.bool_ = value;
	return v;
}

JsonValue
JsonValue::make_int(int64_t value)
{
	JsonValue	v;

	v.kind_ = Kind::integer;
	v.int_ = value;
	return v;
}

JsonValue
JsonValue::make_string(std::string value)
{
	JsonValue	v;

	v.kind_ = Kind::string;
	v.string_ = std::move(value);
	return v;
}

JsonValue
JsonValue::make_array()
{
	JsonValue	v;

	v.kind_ = Kind::array;
	return v;
}

JsonValue
JsonValue::make_object()
{
	JsonValue	v;

	v.kind_ = Kind::object;
	return v;
}

const JsonValue &
JsonValue::operator[](std::string_view key) const
{
	for (const auto &[k, v] : members_)
		if (k == key)
			return v;
	return null_value;
}

void
JsonValue::push(JsonValue value)
{
	items_.push_back(std::move(value));
}

void
JsonValue::set(const std::string &key, JsonValue value)
{
	for (auto &[k, v] : members_)
		if (k == key)
		{
			v = std::move(value);
			return;
		}
	members_.emplace_back(key, std::move(value));
}

std::optional<JsonValue>
JsonValue::parse(std::string_view text)
{
	return Reader(text).document();
}

std::string
vq_json_quote(std::string_view text)
{
	std::string out = "\"";

	for (const char c : text)
	{
		switch (c)
		{
			case '"':
				out += "\\\"";
				break;
			case '\\':
				out += "\\\\";
				break;
			case '\n':
				out += "\\n";
				break;
			case '\r':
				out += "\\r";
				break;
			case '\t':
				out += "\\t";
				break;
			default:
				if (static_cast<unsigned char>(c) < 0x20)
				{
					char		buf[8];

					snprintf(buf, sizeof(buf), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
					out += buf;
				}
				else
					out += c;
		}
	}
	return out + "\"";
}

void
JsonValue::dump_to(std::string &out, int indent) const
{
	const std::string pad(static_cast<size_t>(indent + 2), ' ');

	switch (kind_)
	{
		case Kind::null:
			out += "null";
			break;
		case Kind::boolean:
			out += bool_ ? "true" : "false";
			break;
		case Kind::integer:
			out += std::to_string(int_);
			break;
		case Kind::string:
			out += vq_json_quote(string_);
			break;
		case Kind::array:
			if (items_.empty())
			{
				out += "[]";
				break;
			}
			out += "[\n";
			for (size_t i = 0; i < items_.size(); i++)
			{
				out += pad;
				items_[i].dump_to(out, indent + 2);
				out += i + 1 < items_.size() ? ",\n" : "\n";
			}
			out += std::string(static_cast<size_t>(indent), ' ') + "]";
			break;
		case Kind::object:
			if (members_.empty())
			{
				out += "{}";
				break;
			}
			out += "{\n";
			for (size_t i = 0; i < members_.size(); i++)
			{
				out += pad + vq_json_quote(members_[i].first) + ": ";
				members_[i].second.dump_to(out, indent + 2);
				out += i + 1 < members_.size() ? ",\n" : "\n";
			}
			out += std::string(static_cast<size_t>(indent), ' ') + "}";
			break;
	}
}

std::string
JsonValue::dump() const
{
	std::string out;

	dump_to(out, 0);
	return out + "\n";
}
