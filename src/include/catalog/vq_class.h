/*
 * vq_class.h
 *	  The relation catalog's row, as far as code outside the catalogs reads
 *	  it so far: the name and the persistence letter.  The column names are
 *	  the catalog's.
 */
#ifndef VQ_CATALOG_VQ_CLASS_H
#define VQ_CATALOG_VQ_CLASS_H

#include "c.h"

/* relpersistence */
#ifndef RELPERSISTENCE_PERMANENT
#define RELPERSISTENCE_PERMANENT 'p'
#define RELPERSISTENCE_UNLOGGED 'u'
#define RELPERSISTENCE_TEMP 't'
#endif

/* stand-in [vq-class-row] until the relation cache */
struct FormData_vq_class
{
	NameData	relname;
	char		relpersistence;
};
typedef FormData_vq_class *Form_vq_class;

#endif /* VQ_CATALOG_VQ_CLASS_H */
