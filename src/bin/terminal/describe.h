/*
 * describe.h
 *	  The describe commands: listings of one kind of object each, the
 *	  detailed description of relations, text-search objects and
 *	  extensions, and the role, database and privilege listings.
 *
 * Every routine builds its catalog query for the connected server's
 * version, runs it without starting a transaction and prints a titled
 * table.  They return false only when a query failed (the error has been
 * reported); a refusal message for an old server is a true return.
 */
#ifndef VQ_TERMINAL_DESCRIBE_H
#define VQ_TERMINAL_DESCRIBE_H

#include "c.h"

#include "libwq.h"

#include <cstdarg>

struct PrintTableData;

/* Listings */
extern bool show_aggregates(const char *pattern, bool verbose, bool show_system);
extern bool show_functions(const char *letters, const char *pattern, bool verbose, bool show_system);
extern bool show_operators(const char *pattern, bool show_system);
extern bool show_object_comments(const char *pattern, bool show_system);
extern bool show_relations(const char *kinds, const char *pattern, bool verbose, bool show_system);
extern bool show_conversions(const char *pattern, bool verbose, bool show_system);
extern bool show_event_triggers(const char *pattern, bool verbose);
extern bool show_casts(const char *pattern, bool verbose);
extern bool show_collations(const char *pattern, bool verbose, bool show_system);
extern bool show_ts_parsers(const char *pattern, bool verbose);
extern bool show_ts_dictionaries(const char *pattern, bool verbose);
extern bool show_ts_templates(const char *pattern, bool verbose);
extern bool show_ts_configs(const char *pattern, bool verbose);
extern bool show_user_mappings(const char *pattern, bool verbose);
extern bool show_foreign_tables(const char *pattern, bool verbose);
extern bool show_foreign_data_wrappers(const char *pattern, bool verbose);
extern bool show_foreign_servers(const char *pattern, bool verbose);
extern bool show_extensions(const char *pattern);
extern bool show_tablespaces(const char *pattern, bool verbose);
extern bool show_types(const char *pattern, bool verbose, bool show_system);
extern bool show_domains(const char *pattern, bool verbose, bool show_system);
extern bool show_schemas(const char *pattern, bool verbose, bool show_system);
extern bool show_languages(const char *pattern, bool verbose, bool show_system);

/* Details */
extern bool show_relation_details(const char *pattern, bool verbose, bool show_system);
extern bool show_relation_detail(const char *schema, const char *name, const char *oid, bool verbose);
extern void tablespace_footer(PrintTableData *table, char kind, Oid tablespace_oid, bool own_line);
extern bool show_ts_parser_details(const char *pattern);
extern bool show_ts_parser_detail(const char *oid, const char *schema, const char *name);
extern bool show_ts_config_details(const char *pattern);
extern bool show_ts_config_detail(const char *oid, const char *schema, const char *name,
								  const char *parser_schema, const char *parser_name);
extern bool show_extension_details(const char *pattern);
extern bool show_extension_objects(const char *name, const char *oid);

/* Roles, databases and privileges */
extern bool show_roles(const char *pattern, bool verbose);
extern bool show_role_settings(const char *role_pattern, const char *database_pattern);
extern bool show_databases(const char *pattern, bool verbose);
extern bool show_privileges(const char *pattern);
extern bool show_default_privileges(const char *pattern);

/* Shared by the describe modules */
extern bool describe_refuse(const char *feature);
extern void describe_system_filter(WQbuffer buf, bool where);
extern void describe_acl_column(WQbuffer buf, const char *column);
extern void describe_options_column(WQbuffer buf, const char *column, const char *header);
extern bool describe_pattern(WQbuffer buf, const char *pattern, bool where_present, bool force_escape,
							 const char *schema_column, const char *name_column,
							 const char *alternative_column, const char *visibility);
extern WQresult *describe_run(WQbuffer buf);
extern char *describe_printf(const char *fmt, ...) vq_attribute_printf(1, 2);
extern char *describe_vprintf(const char *fmt, va_list args) vq_attribute_printf(1, 0);
extern bool describe_print(WQresult *result, const char *title, const bool *translated);

#endif							/* VQ_TERMINAL_DESCRIBE_H */
