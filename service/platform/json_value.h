/*
 * json_value.h
 *	  A small JSON value for the fake platform's state file: null, booleans,
 *	  integers, strings, arrays and objects (members kept in their order).
 *	  Text is UTF-8; reading refuses anything that is not JSON of this kind
 *	  (fractions and exponents included), writing escapes what JSON needs.
 */
#ifndef VQ_JSON_VALUE_H
#define VQ_JSON_VALUE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JsonValue
{
public:
	enum class Kind
	{
		null,
		boolean,
		integer,
		string,
		array,
		object
	};

	JsonValue() = default;
	static JsonValue make_bool(bool value);
	static JsonValue make_int(int64_t value);
	static JsonValue make_string(std::string value);
	static JsonValue make_array();
	static JsonValue make_object();

	Kind		kind() const { return kind_; }
	bool		as_bool(bool fallback = false) const { return kind_ == Kind::boolean ? bool_ : fallback; }
	int64_t		as_int(int64_t fallback = 0) const { return kind_ == Kind::integer ? int_ : fallback; }
	std::string as_string(const std::string &fallback = "") const
	{
		return kind_ == Kind::string ? string_ : fallback;
	}
	const std::vector<JsonValue> &items() const { return items_; }
	const std::vector<std::pair<std::string, JsonValue>> &members() const { return members_; }

	/* The member of an object (null when absent or not an object). */
	const JsonValue &operator[](std::string_view key) const;

	/* Appends to an array, or sets a member of an object (replacing one of the same key). */
	void		push(JsonValue value);
	void		set(const std::string &key, JsonValue value);

	/* The value of a JSON text; nothing when it is not valid. */
	static std::optional<JsonValue> parse(std::string_view text);

	/* The value as indented JSON text. */
	std::string dump() const;

private:
	Kind		kind_ = Kind::null;
	bool		bool_ = false;
	int64_t		int_ = 0;
	std::string string_;
	std::vector<JsonValue> items_;
	std::vector<std::pair<std::string, JsonValue>> members_;

	void		dump_to(std::string &out, int indent) const;
};

/* A JSON string literal of the UTF-8 text (quotes included). */
extern std::string vq_json_quote(std::string_view text);

#endif							/* VQ_JSON_VALUE_H */
