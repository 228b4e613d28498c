/*
 * range_test_support.h
 *	  Range values for the range tests: read and written through the range
 *	  type's own I/O routines by the function manager, and a range type
 *	  over text that the tests write into the cluster copy's catalogs (no
 *	  built-in range type has a collatable element or lacks a difference
 *	  function).
 */
#ifndef VQ_TEST_RANGE_TEST_SUPPORT_H
#define VQ_TEST_RANGE_TEST_SUPPORT_H

#include "vq_test.h"
#include "vq_test_catalog.h"

#include <map>
#include <string>

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "utils/fmgroids.h"
#include "utils/rangetypes.h"

/* The text range type the tests write: textrange over text in the default collation, no subtype difference. */
constexpr Oid kTextRangeType = 45300;

static inline void
make_text_range_type()
{
	(void) TypeCreate(kTextRangeType, "textrange", namespace_oid::vq_catalog, InvalidOid, 0,
					  role_oid::bootstrap_superuser, -1, 'r', 'R', false, ',', fn_oid::range_in, fn_oid::range_out,
					  fn_oid::range_recv, fn_oid::range_send, InvalidOid, InvalidOid, fn_oid::range_typanalyze,
					  InvalidOid, false, InvalidOid, InvalidOid, nullptr, nullptr, false, 'i', 'x', -1, 0, false,
					  InvalidOid);
	vq_test_catalog_add_row(relation_oid::vq_range, InvalidOid,
							{{"rngtypid", ObjectIdGetDatum(kTextRangeType)},
							 {"rngsubtype", ObjectIdGetDatum(type_oid::text)},
							 {"rngcollation", ObjectIdGetDatum(collation_oid::default_)},
							 {"rngsubopc", ObjectIdGetDatum(vq_test_btree_opclass(type_oid::text))}});
	CommandCounterIncrement();
}

static inline Datum
range_from_text(Oid type, const std::string &text)
{
	return OidFunctionCall3(fn_oid::range_in, CStringGetDatum(text.c_str()), ObjectIdGetDatum(type),
							Int32GetDatum(-1));
}

static inline std::string
range_text(Datum range)
{
	return DatumGetCString(OidFunctionCall1(fn_oid::range_out, range));
}

/* The binary form's bytes (without the bytea header). */
static inline std::string
range_binary(Datum range)
{
	bytea	   *b = reinterpret_cast<bytea *>(DatumGetPointer(OidFunctionCall1(fn_oid::range_send, range)));

	return std::string(VARDATA(b), VARSIZE(b) - VARHDRSZ);
}

static inline Datum
range_from_binary(Oid type, const std::string &bytes)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, bytes.data(), static_cast<int>(bytes.size()));
	return OidFunctionCall3(fn_oid::range_recv, PointerGetDatum(&buf), ObjectIdGetDatum(type), Int32GetDatum(-1));
}

/* The stored bytes of a range value, header included. */
static inline std::string
range_stored(Datum range)
{
	const RangeValue *r = DatumGetRangeValue(range);

	return std::string(reinterpret_cast<const char *>(r), VARSIZE(r));
}

#endif							/* VQ_TEST_RANGE_TEST_SUPPORT_H */
