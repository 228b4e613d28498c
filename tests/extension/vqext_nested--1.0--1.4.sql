SELECT vq_extension_config_dump(987654::oid::regclass, '');
