SELECT vq_extension_config_dump('vq_class', '');
