/*
 * catversion.h
 *	  The catalog version: changes whenever the system catalogs change in a
 *	  way that makes an older cluster unreadable.  Stored in the control
 *	  file and checked at start-up.
 */
#ifndef VQ_CATALOG_CATVERSION_H
#define VQ_CATALOG_CATVERSION_H

#define CATALOG_VERSION_NO 201306122

#endif /* VQ_CATALOG_CATVERSION_H */
