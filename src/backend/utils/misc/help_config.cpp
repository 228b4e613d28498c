/*
 * help_config.cpp
 *	  The configuration listing ("vortaq --describe-config").
 *
 * One line per listed variable, nine tab-separated fields: name, context,
 * group, type, boot value, minimum, maximum, short and long description.
 * Only the static fields of the table are used: the records are not
 * initialised and no hook runs, so the listing works in any directory,
 * without a data directory or a configuration file.
 */
#include "vortaq.h"

#include <libintl.h>

#include "port/vq_snprintf.h"
#include "utils/guc_tables.h"
#include "utils/help_config.h"

namespace
{
const char *
translated(const char *text)
{
	/* An empty text would look up the catalogue header. */
	return (text != nullptr && *text != '\0') ? dgettext(VQ_TEXTDOMAIN_SERVER, text) : "";
}

void
print_record(const ConfigVariableCommon *gen)
{
	vq_printf("%s\t%s\t%s\t", gen->name, GucContext_Names[gen->context],
			  translated(config_group_names[gen->group]));

	switch (gen->vartype)
	{
		case VQC_BOOL:
		{
			const auto *conf = reinterpret_cast<const ConfigBoolVariable *>(gen);

			vq_printf("BOOLEAN\t%s\t\t\t", conf->boot_val ? "TRUE" : "FALSE");
			break;
		}
		case VQC_INT:
		{
			const auto *conf = reinterpret_cast<const ConfigIntVariable *>(gen);

			vq_printf("INTEGER\t%d\t%d\t%d\t", conf->boot_val, conf->min, conf->max);
			break;
		}
		case VQC_REAL:
		{
			const auto *conf = reinterpret_cast<const ConfigRealVariable *>(gen);

			vq_printf("REAL\t%g\t%g\t%g\t", conf->boot_val, conf->min, conf->max);
			break;
		}
		case VQC_STRING:
		{
			const auto *conf = reinterpret_cast<const ConfigStringVariable *>(gen);

			vq_printf("STRING\t%s\t\t\t", conf->boot_val ? conf->boot_val : "");
			break;
		}
		case VQC_ENUM:
		{
			const auto *conf = reinterpret_cast<const config_enum *>(gen);

			vq_printf("ENUM\t%s\t\t\t", config_enum_lookup_by_value(conf, conf->boot_val));
			break;
		}
		default:
			write_stderr("internal error: unrecognized run-time parameter type\n");
			break;
	}

	vq_printf("%s\t%s\n", translated(gen->short_desc), translated(gen->long_desc));
}
}

void
GucInfoMain(void)
{
	build_guc_variables();

	ConfigVariableCommon **vars = get_guc_variables();
	const int	numOpts = GetNumConfigOptions();

	for (int i = 0; i < numOpts; i++)
	{
		const ConfigVariableCommon *gen = vars[i];

		if (gen->flags & (CVF_NO_SHOW_ALL | CVF_UNLISTED | CVF_NO_FILE))
			continue;
		print_record(gen);
	}

	exit(0);
}
