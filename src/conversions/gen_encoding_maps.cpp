/*
 * gen_encoding_maps.cpp
 *	  Writes the byte maps of the conversion plug-in: for every encoding
 *	  but SQL_ASCII and UTF8, the sorted maps between its characters and
 *	  UTF-8 (with the maps of characters written as two code points), taken
 *	  from the C library's iconv converters.
 *
 *	  vq_gen_encoding_maps OUTDIR SHARDS
 *
 * writes OUTDIR/encoding_maps_<i>.cpp for i below SHARDS (the encodings'
 * maps, spread so that the files are of about one size and compile side
 * by side) and OUTDIR/encoding_map_table.cpp (the table by encoding).  A
 * file whose text has not changed is left alone, so a run that changes
 * nothing recompiles nothing.
 *
 * A local character is every byte sequence of one to four bytes, as long
 * as the encoding's length rule makes it (vq_encoding_mblen), that the
 * converter reads as exactly one character (only its last byte completes
 * it: after each shorter prefix the converter asks for more), giving one
 * code point, or two for the characters some encodings write as a base
 * and a combining mark.  The map back from UTF-8 holds every code point so
 * reached; where several local characters give one code point, the one
 * the converter itself writes for it is kept.  Bytes below 80 hexadecimal
 * are never mapped: the table-driven routines copy them.
 *
 * MULE internal code has no converter: its characters are those of the
 * character sets below, each written behind its leading byte, and are
 * read through the converters of encodings that hold those sets.  A code
 * point found in several sets is written in the one with the lowest code.
 */
#include "c.h"

#include "mb/vq_wchar.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

/* The converter of each encoding's characters. */
struct Source
{
	vq_enc		encoding;
	const char *charset;
};

constexpr Source kSources[] = {
	{VQ_EUC_JP, "EUC-JP"},
	{VQ_EUC_CN, "EUC-CN"},
	{VQ_EUC_KR, "EUC-KR"},
	{VQ_EUC_TW, "EUC-TW"},
	{VQ_EUC_JIS_2004, "EUC-JISX0213"},
	{VQ_LATIN1, "ISO-8859-1"},
	{VQ_LATIN2, "ISO-8859-2"},
	{VQ_LATIN3, "ISO-8859-3"},
	{VQ_LATIN4, "ISO-8859-4"},
	{VQ_LATIN5, "ISO-8859-9"},
	{VQ_LATIN6, "ISO-8859-10"},
	{VQ_LATIN7, "ISO-8859-13"},
	{VQ_LATIN8, "ISO-8859-14"},
	{VQ_LATIN9, "ISO-8859-15"},
	{VQ_LATIN10, "ISO-8859-16"},
	{VQ_WIN1256, "CP1256"},
	{VQ_WIN1258, "CP1258"},
	{VQ_WIN866, "CP866"},
	{VQ_WIN874, "CP874"},
	{VQ_KOI8R, "KOI8-R"},
	{VQ_WIN1251, "CP1251"},
	{VQ_WIN1252, "CP1252"},
	{VQ_ISO_8859_5, "ISO-8859-5"},
	{VQ_ISO_8859_6, "ISO-8859-6"},
	{VQ_ISO_8859_7, "ISO-8859-7"},
	{VQ_ISO_8859_8, "ISO-8859-8"},
	{VQ_WIN1250, "CP1250"},
	{VQ_WIN1253, "CP1253"},
	{VQ_WIN1254, "CP1254"},
	{VQ_WIN1255, "CP1255"},
	{VQ_WIN1257, "CP1257"},
	{VQ_KOI8U, "KOI8-U"},
	{VQ_SJIS, "CP932"},
	{VQ_BIG5, "BIG5"},
	{VQ_GBK, "GBK"},
	{VQ_UHC, "CP949"},
	{VQ_GB18030, "GB18030"},
	{VQ_JOHAB, "JOHAB"},
	{VQ_SHIFT_JIS_2004, "SHIFT_JISX0213"},
};

/*
 * The character sets of MULE internal code: a character of the set is its
 * leading bytes followed by its own bytes, and is the character that the
 * converter reads from the converter prefix followed by the same bytes.
 * Single-byte sets take the bytes 80 to FF (hexadecimal), double-byte sets
 * two bytes of A1 to FE each.
 */
struct MuleSet
{
	const char *charset;
	std::vector<unsigned char> leading;
	std::vector<unsigned char> prefix;
	int			width;			/* 1 or 2 bytes after the leading bytes */
	unsigned char first;		/* lowest byte of the set */
	unsigned char last;
};

const std::vector<MuleSet> &
mule_sets()
{
	static const std::vector<MuleSet> sets = {
		{"ISO-8859-1", {0x81}, {}, 1, 0x80, 0xff},
		{"ISO-8859-2", {0x82}, {}, 1, 0x80, 0xff},
		{"ISO-8859-3", {0x83}, {}, 1, 0x80, 0xff},
		{"ISO-8859-4", {0x84}, {}, 1, 0x80, 0xff},
		{"TIS-620", {0x85}, {}, 1, 0xa0, 0xff},
		{"ISO-8859-7", {0x86}, {}, 1, 0x80, 0xff},
		{"ISO-8859-6", {0x87}, {}, 1, 0x80, 0xff},
		{"ISO-8859-8", {0x88}, {}, 1, 0x80, 0xff},
		{"EUC-JP", {0x89}, {0x8e}, 1, 0xa1, 0xdf},	/* JIS X 0201 katakana */
		{"ISO-8859-5", {0x8c}, {}, 1, 0x80, 0xff},
		{"ISO-8859-9", {0x8d}, {}, 1, 0x80, 0xff},
		{"EUC-CN", {0x91}, {}, 2, 0xa1, 0xfe},	/* GB 2312 */
		{"EUC-JP", {0x92}, {}, 2, 0xa1, 0xfe},	/* JIS X 0208 */
		{"EUC-KR", {0x93}, {}, 2, 0xa1, 0xfe},	/* KS C 5601 */
		{"EUC-JP", {0x94}, {0x8f}, 2, 0xa1, 0xfe},	/* JIS X 0212 */
		{"EUC-TW", {0x95}, {}, 2, 0xa1, 0xfe},	/* CNS 11643 plane 1 */
		{"EUC-TW", {0x96}, {0x8e, 0xa2}, 2, 0xa1, 0xfe},	/* plane 2 */
		{"EUC-TW", {0x9d, 0xf5}, {0x8e, 0xa3}, 2, 0xa1, 0xfe},	/* planes 3 to 7 */
		{"EUC-TW", {0x9d, 0xf6}, {0x8e, 0xa4}, 2, 0xa1, 0xfe},
		{"EUC-TW", {0x9d, 0xf7}, {0x8e, 0xa5}, 2, 0xa1, 0xfe},
		{"EUC-TW", {0x9d, 0xf8}, {0x8e, 0xa6}, 2, 0xa1, 0xfe},
		{"EUC-TW", {0x9d, 0xf9}, {0x8e, 0xa7}, 2, 0xa1, 0xfe},
	};

	return sets;
}

using Bytes = std::vector<unsigned char>;

uint32
pack(const unsigned char *p, size_t n)
{
	uint32		code = 0;

	for (size_t i = 0; i < n; i++)
		code = (code << 8) | p[i];
	return code;
}

[[noreturn]] void
die(const std::string &msg)
{
	fprintf(stderr, "vq_gen_encoding_maps: %s\n", msg.c_str());
	exit(1);
}

/* One iconv converter, reset before every character. */
class Converter
{
public:
	Converter(const char *to, const char *from)
	{
		cd_ = iconv_open(to, from);
		if (cd_ == reinterpret_cast<iconv_t>(-1))
			die(std::string("the C library cannot convert from ") + from + " to " + to);
	}
	~Converter()
	{
		iconv_close(cd_);
	}
	Converter(const Converter &) = delete;
	Converter &operator=(const Converter &) = delete;

	/*
	 * Converts all of in, flushing any shift state: true with the output,
	 * false on bad input; *incomplete tells whether the input stopped in
	 * the middle of a character.
	 */
	bool convert(const Bytes &in, Bytes *out, bool *incomplete = nullptr)
	{
		char		buf[64];
		char	   *inp = const_cast<char *>(reinterpret_cast<const char *>(in.data()));
		size_t		inleft = in.size();
		char	   *outp = buf;
		size_t		outleft = sizeof buf;

		iconv(cd_, nullptr, nullptr, nullptr, nullptr);
		if (incomplete != nullptr)
			*incomplete = false;
		if (iconv(cd_, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1))
		{
			if (incomplete != nullptr)
				*incomplete = (errno == EINVAL);
			return false;
		}
		if (inleft != 0 || iconv(cd_, nullptr, nullptr, &outp, &outleft) == static_cast<size_t>(-1))
			return false;
		out->assign(buf, outp);
		return true;
	}

private:
	iconv_t		cd_;
};

/* UTF-8 text split into packed characters; empty when it is not one or two characters. */
std::vector<uint32>
utf8_chars(const Bytes &utf)
{
	std::vector<uint32> chars;

	for (size_t i = 0; i < utf.size();)
	{
		int			l = vq_utf_mblen(&utf[i]);

		if (i + l > utf.size() || !vq_utf8_islegal(&utf[i], l) || utf[i] < 0x80)
			return {};
		chars.push_back(pack(&utf[i], l));
		i += l;
	}
	if (chars.size() > 2)
		return {};
	return chars;
}

/* The characters of one encoding: local code to one or two packed UTF-8 characters. */
using Characters = std::map<uint32, std::vector<uint32>>;

/*
 * One local character: bytes the converter reads as one character that
 * only the last byte completes (it asks for more after each shorter
 * prefix).
 */
bool
read_character(Converter &decode, const Bytes &bytes, std::vector<uint32> *chars)
{
	Bytes		utf;

	if (!decode.convert(bytes, &utf))
		return false;
	for (size_t n = 1; n < bytes.size(); n++)
	{
		Bytes		prefix(bytes.begin(), bytes.begin() + n);
		Bytes		ignored;
		bool		incomplete;

		if (decode.convert(prefix, &ignored, &incomplete) || !incomplete)
			return false;
	}
	*chars = utf8_chars(utf);
	return !chars->empty();
}

/* Calls fn for every byte sequence of the shapes local characters take. */
template <typename Fn>
void
for_each_candidate(int maxlen, Fn fn)
{
	for (int b1 = 0x80; b1 <= 0xff; b1++)
	{
		fn(Bytes{static_cast<unsigned char>(b1)});
		if (maxlen < 2)
			continue;
		for (int b2 = 0x21; b2 <= 0xfe; b2++)
			if (b2 != 0x7f)
				fn(Bytes{static_cast<unsigned char>(b1), static_cast<unsigned char>(b2)});
	}
	if (maxlen >= 3)
	{
		/* EUC single shifts with two more bytes. */
		for (int b1 : {0x8e, 0x8f})
			for (int b2 = 0xa1; b2 <= 0xfe; b2++)
				for (int b3 = 0xa1; b3 <= 0xfe; b3++)
					fn(Bytes{static_cast<unsigned char>(b1), static_cast<unsigned char>(b2),
							 static_cast<unsigned char>(b3)});
	}
	if (maxlen >= 4)
	{
		/* The planes of EUC-TW: single shift 2, plane, two bytes. */
		for (int b2 = 0xa1; b2 <= 0xb0; b2++)
			for (int b3 = 0xa1; b3 <= 0xfe; b3++)
				for (int b4 = 0xa1; b4 <= 0xfe; b4++)
					fn(Bytes{0x8e, static_cast<unsigned char>(b2), static_cast<unsigned char>(b3),
							 static_cast<unsigned char>(b4)});
		/*
		 * The four-byte codes of GB18030 for the basic multilingual plane;
		 * those of the other planes follow from the code point and are not
		 * mapped.
		 */
		for (int b1 = 0x81; b1 <= 0x84; b1++)
			for (int b2 = 0x30; b2 <= 0x39; b2++)
				for (int b3 = 0x81; b3 <= 0xfe; b3++)
					for (int b4 = 0x30; b4 <= 0x39; b4++)
						fn(Bytes{static_cast<unsigned char>(b1), static_cast<unsigned char>(b2),
								 static_cast<unsigned char>(b3), static_cast<unsigned char>(b4)});
	}
}

Characters
characters_of(const Source &src)
{
	Converter	decode("UTF-8", src.charset);
	Characters	chars;

	for_each_candidate(vq_encoding_max_length(src.encoding), [&](const Bytes &bytes) {
		std::vector<uint32> utf;
		Bytes		padded = bytes;

		/* The length rule may look at the second byte. */
		padded.resize(bytes.size() + 1, 0);
		if (vq_encoding_mblen(src.encoding, reinterpret_cast<const char *>(padded.data())) ==
			static_cast<int>(bytes.size()) &&
			read_character(decode, bytes, &utf))
			chars[pack(bytes.data(), bytes.size())] = utf;
	});
	return chars;
}

Characters
mule_characters()
{
	Characters	chars;

	for (const MuleSet &set : mule_sets())
	{
		Converter	decode("UTF-8", set.charset);
		auto		add = [&](const Bytes &own) {
			Bytes		bytes = set.prefix;
			std::vector<uint32> utf;

			bytes.insert(bytes.end(), own.begin(), own.end());
			if (!read_character(decode, bytes, &utf) || utf.size() != 1)
				return;

			Bytes		mule = set.leading;

			mule.insert(mule.end(), own.begin(), own.end());
			chars[pack(mule.data(), mule.size())] = utf;
		};

		for (int b1 = set.first; b1 <= set.last; b1++)
		{
			if (set.width == 1)
				add(Bytes{static_cast<unsigned char>(b1)});
			else
				for (int b2 = set.first; b2 <= set.last; b2++)
					add(Bytes{static_cast<unsigned char>(b1), static_cast<unsigned char>(b2)});
		}
	}
	return chars;
}

Bytes
packed_bytes(uint32 code)
{
	Bytes		b;

	for (int shift = 24; shift >= 0; shift -= 8)
		if ((code >> shift) & 0xff)
			b.push_back((code >> shift) & 0xff);
	return b;
}

/* The maps of one encoding, each sorted by its key. */
struct Maps
{
	std::vector<std::pair<uint32, uint32>> to_utf;	/* local, UTF-8 */
	std::vector<std::pair<uint32, uint32>> from_utf;	/* UTF-8, local */
	std::vector<std::array<uint32, 3>> to_utf_combined;	/* local, UTF-8, UTF-8 */
	std::vector<std::array<uint32, 3>> from_utf_combined;	/* UTF-8, UTF-8, local */

	size_t		rows() const
	{
		return to_utf.size() + from_utf.size() + to_utf_combined.size() + from_utf_combined.size();
	}
};

/*
 * The maps of the characters.  encode, when given, is the converter from
 * UTF-8 whose choice among several local characters of one code point is
 * kept; else the lowest local code is.
 */
Maps
maps_of(const Characters &chars, Converter *encode)
{
	Maps		m;
	std::map<uint32, std::vector<uint32>> single;
	std::map<std::pair<uint32, uint32>, std::vector<uint32>> pairs;

	for (const auto &[code, utf] : chars)
	{
		if (utf.size() == 1)
		{
			m.to_utf.push_back({code, utf[0]});
			single[utf[0]].push_back(code);
		}
		else
		{
			m.to_utf_combined.push_back({code, utf[0], utf[1]});
			pairs[{utf[0], utf[1]}].push_back(code);
		}
	}

	auto		choose = [&](const Bytes &utf, const std::vector<uint32> &codes) {
		Bytes		local;

		if (codes.size() > 1 && encode != nullptr && encode->convert(utf, &local) &&
			!local.empty() && local.size() <= 4)
		{
			uint32		preferred = pack(local.data(), local.size());

			if (std::find(codes.begin(), codes.end(), preferred) != codes.end())
				return preferred;
		}
		return *std::min_element(codes.begin(), codes.end());
	};

	for (const auto &[utf, codes] : single)
		m.from_utf.push_back({utf, choose(packed_bytes(utf), codes)});
	for (const auto &[utf, codes] : pairs)
	{
		Bytes		both = packed_bytes(utf.first);
		Bytes		second = packed_bytes(utf.second);

		both.insert(both.end(), second.begin(), second.end());
		m.from_utf_combined.push_back({utf.first, utf.second, choose(both, codes)});
	}
	return m;
}

std::string
lower_name(vq_enc encoding)
{
	std::string name = vq_encoding_to_char(encoding);

	for (char &c : name)
		c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	return name;
}

const char kGenerated[] =
	"/* Generated by src/conversions/gen_encoding_maps.cpp from the C library's converters; do not edit. */\n";

template <typename Row>
void
write_array(std::ostringstream &out, const char *type, const char *name, const std::vector<Row> &rows)
{
	if (rows.empty())
		return;
	out << "const " << type << " " << name << "[] = {\n";
	for (const Row &r : rows)
	{
		out << "\t{";
		for (size_t i = 0; i < std::tuple_size<Row>::value; i++)
		{
			char		num[16];

			snprintf(num, sizeof num, "%s0x%x", i ? ", " : "", static_cast<unsigned>(r[i]));
			out << num;
		}
		out << "},\n";
	}
	out << "};\n";
}

/* The maps of one encoding as C++: its record vq_maps_<name>. */
std::string
maps_source(vq_enc encoding, const Maps &m)
{
	std::ostringstream out;
	std::string name = lower_name(encoding);
	std::vector<std::array<uint32, 2>> to_utf, from_utf;

	for (const auto &[a, b] : m.to_utf)
		to_utf.push_back({a, b});
	for (const auto &[a, b] : m.from_utf)
		from_utf.push_back({a, b});

	out << "\n/* " << vq_encoding_to_char(encoding) << " */\nnamespace " << name << "\n{\n\n";
	write_array(out, "vq_local_to_utf", "to_utf", to_utf);
	write_array(out, "vq_utf_to_local", "from_utf", from_utf);
	write_array(out, "vq_local_to_utf_combined", "to_utf_combined", m.to_utf_combined);
	write_array(out, "vq_utf_to_local_combined", "from_utf_combined", m.from_utf_combined);
	out << "\n}\n\nextern const VqEncodingMaps vq_maps_" << name << " = {\n";

	auto		field = [&](const char *array, size_t n) {
		if (n == 0)
			out << "\tnullptr, 0,\n";
		else
			out << "\t" << name << "::" << array << ", " << n << ",\n";
	};

	field("to_utf", to_utf.size());
	field("from_utf", from_utf.size());
	field("to_utf_combined", m.to_utf_combined.size());
	field("from_utf_combined", m.from_utf_combined.size());
	out << "};\n";
	return out.str();
}

void
write_if_changed(const std::string &path, const std::string &text)
{
	{
		std::ifstream in(path, std::ios::binary);
		std::ostringstream old;

		old << in.rdbuf();
		if (in && old.str() == text)
			return;
	}

	std::string tmp = path + ".tmp";
	std::ofstream out(tmp, std::ios::binary | std::ios::trunc);

	out << text;
	out.close();
	if (!out || rename(tmp.c_str(), path.c_str()) != 0)
		die("cannot write " + path);
}

}							/* namespace */

int
main(int argc, char **argv)
{
	if (argc != 3 || atoi(argv[2]) < 1)
	{
		fprintf(stderr, "usage: vq_gen_encoding_maps OUTDIR SHARDS\n");
		return 2;
	}

	std::string outdir = argv[1];
	int			nshards = atoi(argv[2]);
	std::vector<std::pair<vq_enc, Maps>> all;

	for (const Source &src : kSources)
	{
		Converter	encode(src.charset, "UTF-8");

		all.emplace_back(src.encoding, maps_of(characters_of(src), &encode));
	}
	all.emplace_back(VQ_MULE_INTERNAL, maps_of(mule_characters(), nullptr));
	std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

	/* The largest first, each to the file with the fewest rows so far. */
	std::vector<const std::pair<vq_enc, Maps> *> by_size;

	for (const auto &e : all)
		by_size.push_back(&e);
	std::stable_sort(by_size.begin(), by_size.end(),
					 [](const auto *a, const auto *b) { return a->second.rows() > b->second.rows(); });

	std::vector<std::vector<const std::pair<vq_enc, Maps> *>> shards(nshards);
	std::vector<size_t> load(nshards, 0);

	for (const auto *e : by_size)
	{
		size_t		i = std::min_element(load.begin(), load.end()) - load.begin();

		shards[i].push_back(e);
		load[i] += e->second.rows();
	}

	for (int i = 0; i < nshards; i++)
	{
		std::sort(shards[i].begin(), shards[i].end(),
				  [](const auto *a, const auto *b) { return a->first < b->first; });

		std::string text = std::string(kGenerated) + "#include \"encoding_maps.h\"\n";

		for (const auto *e : shards[i])
			text += maps_source(e->first, e->second);
		write_if_changed(outdir + "/encoding_maps_" + std::to_string(i) + ".cpp", text);
	}

	std::string table = std::string(kGenerated) + "#include \"encoding_maps.h\"\n\n";

	for (const auto &e : all)
		table += "extern const VqEncodingMaps vq_maps_" + lower_name(e.first) + ";\n";
	table += "\nextern \"C\" const VqEncodingMaps *const vq_encoding_maps[_VQ_LAST_ENCODING_] = {\n";
	for (int enc = 0; enc < _VQ_LAST_ENCODING_; enc++)
	{
		bool		found = false;

		for (const auto &e : all)
			found |= e.first == enc;
		table += found ? "\t&vq_maps_" + lower_name(static_cast<vq_enc>(enc)) + ",\n" : "\tnullptr,\n";
	}
	table += "};\n";
	write_if_changed(outdir + "/encoding_map_table.cpp", table);
	return 0;
}
