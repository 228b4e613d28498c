/*
 * tuple_test_support.h
 *	  Helpers of the tuple-layer tests: descriptors built from type lists,
 *	  column values of the built-in types, and their comparison.
 */
#ifndef VQ_TUPLE_TEST_SUPPORT_H
#define VQ_TUPLE_TEST_SUPPORT_H

#include "vq_test.h"

#include <cstring>
#include <string>
#include <vector>

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "port/vq_snprintf.h"
#include "utils/builtins.h"

namespace tuple_test
{

/* A descriptor with one column per type, named c1, c2, ... */
inline TupleDesc
make_desc(const std::vector<Oid> &types, bool hasoid = false)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(types.size()), hasoid);

	for (size_t i = 0; i < types.size(); i++)
		TupleDescInitEntry(desc, static_cast<int>(i) + 1, ("c" + std::to_string(i + 1)).c_str(), types[i], -1, 0);
	return desc;
}

/* A text value with a 4-byte header holding the bytes of s. */
inline Datum
text_value(const std::string &s)
{
	return PointerGetDatum(cstring_to_text_with_len(s.data(), static_cast<int>(s.size())));
}

/* The i-th test value of a type: distinct per i, of every form the type allows. */
inline Datum
sample_value(Oid type, int i)
{
	switch (type)
	{
		case type_oid::bool_:
			return BoolGetDatum(i % 2 == 0);
		case type_oid::int2:
			return Int16GetDatum(static_cast<int16>(-300 + i));
		case type_oid::int4:
			return Int32GetDatum(-70000 * i + 3);
		case type_oid::int8:
			return Int64GetDatum(static_cast<int64>(i) * 10000000000LL - 7);
		case type_oid::float4:
			return Float4GetDatum(1.5f * i);
		case type_oid::float8:
			return Float8GetDatum(-2.25 * i);
		case type_oid::internal:
			return static_cast<Datum>(0x0102030405060708ULL + i);
		case type_oid::name:
		{
			NameData   *n = palloc0_object<NameData>();

			vq_snprintf(n->data, NAMEDATALEN, "name%d", i);
			return PointerGetDatum(n);
		}
		case type_oid::cstring:
			return CStringGetDatum(pstrdup(("cs" + std::string(i, 'z')).c_str()));
		case type_oid::text:
		{
			/* long values (4-byte header), short ones converted on forming, and ones that arrive short */
			std::string s(i % 3 == 0 ? 200 + i : 1 + i, static_cast<char>('a' + i % 26));

			if (i % 3 != 2)
				return text_value(s);

			char	   *p = static_cast<char *>(palloc(s.size() + 1));

			p[0] = static_cast<char>(((s.size() + 1) << 1) | 1);
			memcpy(p + 1, s.data(), s.size());
			return PointerGetDatum(p);
		}
		default:
			ADD_FAILURE() << "no sample for type " << type;
			return 0;
	}
}

/* Whether a value read back equals the value formed. */
inline bool
same_value(const AttributeRecord *att, Datum a, Datum b)
{
	if (att->attbyval)
	{
		/* compare the stored width only */
		uint64		mask = att->attlen >= 8 ? ~0ULL : ((1ULL << (8 * att->attlen)) - 1);

		return (static_cast<uint64>(a) & mask) == (static_cast<uint64>(b) & mask);
	}
	if (att->attlen > 0)
		return memcmp(DatumGetPointer(a), DatumGetPointer(b), att->attlen) == 0;
	if (att->attlen == -2)
		return strcmp(DatumGetCString(a), DatumGetCString(b)) == 0;

	const void *pa = DatumGetPointer(a);
	const void *pb = DatumGetPointer(b);

	return VARSIZE_ANY_EXHDR(pa) == VARSIZE_ANY_EXHDR(pb) &&
		memcmp(VARDATA_ANY(pa), VARDATA_ANY(pb), VARSIZE_ANY_EXHDR(pa)) == 0;
}

/* The bytes of a tuple's data part, as a vector. */
inline std::vector<uint8>
data_bytes(HeapTuple tuple)
{
	const uint8 *p = reinterpret_cast<const uint8 *>(tuple->t_data);

	return std::vector<uint8>(p + tuple->t_data->t_hoff, p + tuple->t_len);
}

/* Forgets every cached offset, as a fresh descriptor would have. */
inline void
reset_cache(TupleDesc desc)
{
	for (int i = 0; i < desc->natts; i++)
		desc->attrs[i]->attcacheoff = -1;
}

}								/* namespace tuple_test */

#endif							/* VQ_TUPLE_TEST_SUPPORT_H */
